/*
 * Tests JavaManager's lookup side: probeJavaVersion, findDistribution, findLocalJava, and
 * findSystemJava with its three sources (JAVA_HOME, installation roots and the `which` command
 * search). probeJavaVersion runs a candidate with --version, then with -version if that gives no
 * version, and parses the output. The fake java executables are shell scripts that append their
 * own path to runs.log and their arguments to arguments.log, so tests can check exactly which
 * programs ran and with which options. The "Java candidate:" debug lines captured by LogCapture
 * show the order in which candidates were probed. init clears JAVA_HOME, isolates PATH and
 * configures a single test-21 distribution, and cleanup restores all three. A few tests use the
 * machine's real JDK and are skipped when none is on the saved PATH.
 */
#include "core/Config.h"
#include "core/JavaManager.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "support/ExecutableScript.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

using orv::core::Config;
using orv::core::JavaManager;
using orv::models::JavaDistribution;
using orv::platform::Paths;
using orv::platform::Platform;
using orv::test::isolateSearchPath;
using orv::test::LogCapture;
using orv::test::shellQuoted;
using orv::test::writeExecutableScript;
namespace fs = std::filesystem;
using orv::test::readText;
using namespace std::chrono_literals;

namespace {

// Builds a distribution for this platform with binary_path jdk/bin/java, so a local runtime for id
// test-21 is expected at Paths::javaDir()/test-21/jdk/bin/java.
JavaDistribution distribution(const std::string& id, int version) {
    JavaDistribution d;
    d.id = id;
    d.os = Platform::osName();
    d.arch = Platform::archName();
    d.java_version = version;
    d.url = "https://java.example/" + id + ".tar.gz";
    d.archive_type = "tar.gz";
    d.binary_path = "jdk/bin/java";
    return d;
}

// Major version of an installed JDK as its "release" file states it, e.g. JAVA_VERSION="17.0.15".
int releaseMajor(const fs::path& javaHome) {
    // The optional "1." prefix maps the old numbering to the major: JAVA_VERSION="1.8.0_392"
    // captures 8, while "21.0.4" captures 21.
    static const std::regex versionLine("JAVA_VERSION=\"(?:1\\.)?(\\d+)");
    std::smatch match;
    const std::string text = readText(javaHome / "release");
    // Gives 0 when no line matches; the callers skip the test on 0.
    return std::regex_search(text, match, versionLine) ? std::stoi(match[1]) : 0;
}

// Converts QStringList test data into the std::string form in which the recorded arguments are
// read.
std::vector<std::string> stdStrings(const QStringList& list) {
    std::vector<std::string> strings;
    for (const QString& item : list)
        strings.push_back(item.toStdString());
    return strings;
}

} // namespace

class JavaManagerTest : public QObject {
    Q_OBJECT

private:
    // PATH as it stood before any test, captured once and restored in cleanup, because init
    // narrows it and some tests widen it again.
    QByteArray m_originalPath;
    std::unique_ptr<QTemporaryDir> m_dir;

    fs::path dir() const { return m_dir->path().toStdString(); }
    // Every fake java appends one line here per run. The file does not exist until something runs,
    // which localRuntimeIsUsedWithoutAnyChildProcess relies on.
    fs::path runsLog() const { return dir() / "runs.log"; }
    fs::path argumentsLog() const { return dir() / "arguments.log"; }
    // The one folder that init puts on PATH; tests add fake java or which scripts here.
    fs::path searchBin() const { return dir() / "search-bin"; }

    // Appends the script's own path to runs.log and its arguments to arguments.log.
    std::string recordRun() const {
        // $0 is the script's path and $* its arguments joined by spaces, so each run adds one line
        // to each log. The log paths are shell-quoted so each reaches the redirection as one word.
        return "printf '%s\\n' \"$0\" >> " + shellQuoted(runsLog().string()) +
               "\nprintf '%s\\n' \"$*\" >> " + shellQuoted(argumentsLog().string()) + "\n";
    }

    // A `java` that records its runs and answers only "--version".
    fs::path fakeJava(const fs::path& path, const std::string& versionOutput) const {
        // Any call other than a single --version argument exits with status 3 before printing. A
        // -version fallback is therefore recorded in the logs but answers nothing.
        const std::string body =
            recordRun() + "[ \"$#\" -eq 1 ] && [ \"$1\" = --version ] || exit 3\n" + versionOutput;
        if (!writeExecutableScript(path, body))
            qFatal("cannot write %s", path.c_str());
        return path;
    }

    // A `java` that records its runs and answers "--version" and "-version" each in its own way.
    fs::path twoOptionJava(const fs::path& path, const std::string& doubleDash,
                           const std::string& singleDash) const {
        // The case matches on "$*", so only a lone --version or -version reaches a branch;
        // anything else exits with status 3.
        const std::string body = recordRun() + "case \"$*\" in\n--version)\n" + doubleDash +
                                 "\n;;\n-version)\n" + singleDash + "\n;;\n*) exit 3 ;;\nesac";
        if (!writeExecutableScript(path, body))
            qFatal("cannot write %s", path.c_str());
        return path;
    }

    // Returns one entry per line of the file, without the line breaks.
    static std::vector<std::string> linesOf(const fs::path& file) {
        std::vector<std::string> lines;
        std::istringstream text(readText(file));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    }

    std::vector<std::string> probedPaths() const { return linesOf(runsLog()); }
    std::vector<std::string> probedArguments() const { return linesOf(argumentsLog()); }

    // rfind at position 0 tests for the prefix; only candidate lines are kept, in the order they
    // were logged.
    static std::vector<std::string> candidateLines(const LogCapture& log) {
        std::vector<std::string> lines;
        for (const auto& message : log.messages(spdlog::level::debug)) {
            if (message.rfind("Java candidate: ", 0) == 0)
                lines.push_back(message);
        }
        return lines;
    }

    // Searches no installation folder, so only JAVA_HOME and the search path count.
    static std::unique_ptr<JavaManager> quietManager() {
        auto manager = std::make_unique<JavaManager>();
        manager->setInstallationRoots({});
        return manager;
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void probeVersion_data();
    void probeVersion();
    void probeFallsBackToTheSingleDashOption_data();
    void probeFallsBackToTheSingleDashOption();
    void probeOfProgramThatCannotRun();
    void hangingProbeGivesZeroAfterItsLimit_data();
    void hangingProbeGivesZeroAfterItsLimit();
    void probeOfTheMachinesJdk();
    void machinesJdkThroughTheSingleDashOption();
    void java8IsFoundBySystemSearch();

    void findDistribution_data();
    void findDistribution();
    void localRuntimeIsUsedWithoutAnyChildProcess();
    void localRuntimeIsAcceptedOnItsPathAlone();
    void javaHomeOfAnotherVersionIsProbedAndSkipped();
    void javaHomeWithoutJavaGivesNoCandidate();
    void installationRootYieldsOnlyRuntimeFolders();
    void commandSearchListsLinkTargetThenLink();
    void commandSearchOutput_data();
    void commandSearchOutput();
    void everySourceIsProbedOnItsOwn();
    void sourcesAreSearchedInOrder();
    void linuxInstallationFolders();
    void emptyDistributionListStillFindsSystemJava();
};

void JavaManagerTest::initTestCase() {
    Paths::init();
    m_originalPath = qgetenv("PATH");
}

// Every test starts with no JAVA_HOME and a search path that holds nothing but `which`, so only
// what the test puts there can be found.
void JavaManagerTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qunsetenv("JAVA_HOME");
    QVERIFY(isolateSearchPath(searchBin()));
    // A single distribution with id test-21 for Java 21; the local runtime path depends on that
    // id.
    Config::instance().java_distributions = {distribution("test-21", 21)};
}

void JavaManagerTest::cleanup() {
    qputenv("PATH", m_originalPath);
    // Tests set JAVA_HOME, so it is cleared here as well as in init, and none leaks past the last
    // test.
    qunsetenv("JAVA_HOME");
    // Restores the singleton's list, which init and several tests replace.
    Config::instance().java_distributions = Config::defaultJavaDistributions();
    m_dir.reset();
}

// The rows trace the parsing rules. A lower-case java or openjdk word, white space and then the
// number gives a version, and a quoted 1.x number after "version" counts as x. stdout is used when
// it prints anything, otherwise stderr. The first match wins, and the exit status is ignored.
void JavaManagerTest::probeVersion_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("expected");

    QTest::newRow("openjdk 21") << "echo 'openjdk 21.0.4 2024-07-16 LTS'" << 21;
    QTest::newRow("java 17") << "echo 'java 17.0.10 2024-01-16 LTS'" << 17;
    QTest::newRow("Java 8 banner on stderr")
        << "echo 'java version \"1.8.0_402\"' >&2\necho 'Java(TM) SE Runtime Environment' >&2" << 8;
    QTest::newRow("OpenJDK 8 banner") << "echo 'openjdk version \"1.8.0_392\"'" << 8;
    QTest::newRow("Java 7 banner") << "echo 'java version \"1.7.0_80\"'" << 7;
    QTest::newRow("quoted modern number") << "echo 'openjdk version \"17.0.9\" 2023-10-17'" << 17;
    // Without quotes, the 1.8.0 after "version" is not accepted.
    QTest::newRow("unquoted number after version") << "echo 'java version 1.8.0'" << 0;
    // A quoted number counts only when it follows the word "version".
    QTest::newRow("quoted number after another word") << "echo 'java runtime \"1.8.0\"'" << 0;
    QTest::newRow("full three-line output")
        << "echo 'openjdk 17.0.15 2025-04-15'\necho 'OpenJDK Runtime Environment (build 17)'" << 17;
    QTest::newRow("stderr when stdout is empty") << "echo 'openjdk 11.0.2' >&2" << 11;
    // stdout printed something, so stderr is never read, even though only stderr holds a version.
    QTest::newRow("stdout wins over stderr")
        << "echo 'no version here'\necho 'openjdk 21' >&2" << 0;
    // Worked: "java 8 compatible" matches first and gives 8, so the later openjdk 21 is never
    // reached.
    QTest::newRow("first match wins") << "echo 'java 8 compatible'\necho 'openjdk 21'" << 8;
    QTest::newRow("any white space") << "printf 'openjdk\\t\\n 21.0.1\\n'" << 21;
    // The capitalised Java and OpenJDK words do not match.
    QTest::newRow("capitalised word") << "echo 'Java 21'\necho 'OpenJDK 21'" << 0;
    QTest::newRow("javac is not java") << "echo 'javac 17.0.2'" << 0;
    // Exit code 1 does not discard the parsed 21.
    QTest::newRow("exit code ignored") << "echo 'openjdk 21'\nexit 1" << 21;
    QTest::newRow("prints nothing") << "true" << 0;
}

// This fake refuses "-version", so an answer without a version costs a second, fruitless run.
void JavaManagerTest::probeVersion() {
    QFETCH(QString, output);
    QFETCH(int, expected);
    const fs::path exe = fakeJava(dir() / "jre" / "bin" / "java", output.toStdString());
    QCOMPARE(quietManager()->probeJavaVersion(exe), expected);
    // A found version ends the probe after --version; an answer of 0 means the -version fallback
    // also ran.
    const std::vector<std::string> runs = expected != 0
                                              ? std::vector<std::string>{"--version"}
                                              : std::vector<std::string>{"--version", "-version"};
    QCOMPARE(probedArguments(), runs);
    // Each recorded run was this executable, one run per argument.
    QCOMPARE(probedPaths(), std::vector<std::string>(runs.size(), exe.string()));
}

// Imitations of real runtimes: what each prints for "--version" and for "-version".
void JavaManagerTest::probeFallsBackToTheSingleDashOption_data() {
    QTest::addColumn<QString>("doubleDash");
    QTest::addColumn<QString>("singleDash");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QStringList>("runs");

    // Imitates a runtime that rejects --version on stderr and exits with status 1.
    const QString refusal = "echo 'Unrecognized option: --version' >&2\n"
                            "echo 'Error: Could not create the Java Virtual Machine.' >&2\n"
                            "echo 'Error: A fatal exception has occurred. Program will exit.' >&2\n"
                            "exit 1";
    const QStringList both{"--version", "-version"};
    QTest::newRow("Oracle Java 8")
        << refusal
        << "echo 'java version \"1.8.0_392\"' >&2\n"
           "echo 'Java(TM) SE Runtime Environment (build 1.8.0_392-b08)' >&2\n"
           "echo 'Java HotSpot(TM) 64-Bit Server VM (build 25.392-b08, mixed mode)' >&2"
        << 8 << both;
    QTest::newRow("OpenJDK 8")
        << refusal
        << "echo 'openjdk version \"1.8.0_392\"' >&2\n"
           "echo 'OpenJDK Runtime Environment (build 1.8.0_392-8u392-ga-1-b08)' >&2"
        << 8 << both;
    QTest::newRow("Java 17 answers the first")
        << "echo 'openjdk 17.0.9 2023-10-17'\necho 'OpenJDK Runtime Environment (build 17)'"
        << "echo 'openjdk version \"17.0.9\" 2023-10-17' >&2" << 17 << QStringList{"--version"};
    // The fallback follows from finding no version, not from the exit status: this refusal exits
    // with status 0.
    QTest::newRow("refusal without exit code")
        << "echo 'Unrecognized option: --version' >&2"
        << "echo 'openjdk version \"1.8.0_392\"' >&2" << 8 << both;
    // Both options fail, so the probe answers 0 after both runs.
    QTest::newRow("nothing parsable for either")
        << "echo 'Usage: java [options]'\nexit 1"
        << "echo 'Usage: java [options]' >&2\nexit 1" << 0 << both;
}

void JavaManagerTest::probeFallsBackToTheSingleDashOption() {
    QFETCH(QString, doubleDash);
    QFETCH(QString, singleDash);
    QFETCH(int, expected);
    QFETCH(QStringList, runs);
    const fs::path exe = twoOptionJava(dir() / "jre" / "bin" / "java", doubleDash.toStdString(),
                                       singleDash.toStdString());
    QCOMPARE(quietManager()->probeJavaVersion(exe), expected);
    QCOMPARE(probedArguments(), stdStrings(runs));
}

void JavaManagerTest::probeOfProgramThatCannotRun() {
    const auto manager = quietManager();
    // A missing path probes as 0.
    QCOMPARE(manager->probeJavaVersion(dir() / "absent" / "java"), 0);

    const fs::path notExecutable = dir() / "plain" / "java";
    fs::create_directories(notExecutable.parent_path());
    // std::ofstream creates the file without execute permission, so the valid script cannot be run
    // and the probe answers 0.
    std::ofstream(notExecutable) << "#!/bin/sh\necho 'openjdk 21'\n";
    QCOMPARE(manager->probeJavaVersion(notExecutable), 0);
}

// One limit covers both runs: a slow refusal leaves the second run only what remains of it.
void JavaManagerTest::hangingProbeGivesZeroAfterItsLimit_data() {
    QTest::addColumn<QString>("doubleDash");
    QTest::addColumn<QString>("singleDash");
    QTest::addColumn<QStringList>("runs");

    // The script prints a version and then hangs. The run is stopped at the limit and the answer
    // is 0, with no time left for -version.
    QTest::newRow("--version hangs, no second run")
        << "echo 'openjdk 21'\nexec /bin/sleep 30"
        << "echo 'openjdk version \"21\"'" << QStringList{"--version"};
    // Worked: the refusal uses 1.6 s of the 2 s limit, leaving about 0.4 s for -version, which
    // hangs. The probe therefore ends near 2 s rather than 3.6 s.
    QTest::newRow("slow refusal, then -version hangs")
        << "/bin/sleep 1.6\nexit 1"
        << "echo 'openjdk version \"1.8.0\"'\nexec /bin/sleep 30"
        << QStringList{"--version", "-version"};
}

void JavaManagerTest::hangingProbeGivesZeroAfterItsLimit() {
    QFETCH(QString, doubleDash);
    QFETCH(QString, singleDash);
    QFETCH(QStringList, runs);
    const fs::path exe =
        twoOptionJava(dir() / "hang" / "java", doubleDash.toStdString(), singleDash.toStdString());
    // The first limit bounds the probe runs; commandSearchOutput shows that the second bounds the
    // search command.
    auto manager = quietManager();
    // Two limits one after the other would take 3.6 s on the slow refusal.
    manager->setTimeLimits(2000ms, 5000ms);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(manager->probeJavaVersion(exe), 0);
    // The elapsed time must be at least the limit and less than a second beyond it.
    QVERIFY2(timer.elapsed() >= 2000 && timer.elapsed() < 3000,
             QByteArray::number(timer.elapsed()).constData());
    QCOMPARE(probedArguments(), stdStrings(runs));
}

// The real JDK that the set-up script installs; its "release" file says which major it is.
void JavaManagerTest::probeOfTheMachinesJdk() {
    // The real java is looked up on the saved PATH, which init had replaced.
    qputenv("PATH", m_originalPath);
    const QString java = QStandardPaths::findExecutable(QStringLiteral("java"));
    if (java.isEmpty())
        QSKIP("no java on the search path");
    // Resolving links reaches the JDK's own bin/java, whose grandparent folder holds the release
    // file.
    const fs::path exe = fs::canonical(java.toStdString());
    const int major = releaseMajor(exe.parent_path().parent_path());
    if (major == 0)
        QSKIP("the JDK has no release file");

    JavaManager manager; // the platform's usual installation folders
    QCOMPARE(manager.probeJavaVersion(exe), major);
    // The unresolved entry from the search path probes to the same major.
    QCOMPARE(manager.probeJavaVersion(java.toStdString()), major);

    LogCapture log;
    // With the platform's folders, no JAVA_HOME and the saved PATH, the search must still find a
    // runtime of that major.
    const auto found = manager.findSystemJava(major);
    QVERIFY2(found.has_value(), log.dump().c_str());
    QCOMPARE(manager.probeJavaVersion(*found), major);
}

// The real JDK's own single-dash banner, reached through a wrapper that refuses "--version" the
// way Java 8 does.
void JavaManagerTest::machinesJdkThroughTheSingleDashOption() {
    // PATH stays isolated here; the saved PATH is handed only to this lookup.
    const QString java = QStandardPaths::findExecutable(
        QStringLiteral("java"), QString::fromUtf8(m_originalPath).split(':'));
    if (java.isEmpty())
        QSKIP("no java on the search path");
    const fs::path real = fs::canonical(java.toStdString());
    const int major = releaseMajor(real.parent_path().parent_path());
    if (major == 0)
        QSKIP("the JDK has no release file");

    const fs::path wrapper = twoOptionJava(dir() / "wrapped" / "bin" / "java",
                                           "echo 'Unrecognized option: --version' >&2\nexit 1",
                                           "exec " + shellQuoted(real.string()) + " -version");
    QCOMPARE(quietManager()->probeJavaVersion(wrapper), major);
    QCOMPARE(probedArguments(), (std::vector<std::string>{"--version", "-version"}));
}

void JavaManagerTest::java8IsFoundBySystemSearch() {
    // Imitates Java 8: it refuses --version and answers -version on stderr.
    const fs::path exe = twoOptionJava(dir() / "jdk8" / "bin" / "java",
                                       "echo 'Unrecognized option: --version' >&2\nexit 1",
                                       "echo 'openjdk version \"1.8.0_392\"' >&2");
    qputenv("JAVA_HOME", QByteArray::fromStdString((dir() / "jdk8").string()));

    LogCapture log;
    // JAVA_HOME alone leads to this runtime, and its single candidate line shows that version 8
    // came from the fallback.
    QCOMPARE(quietManager()->findSystemJava(8), std::optional<fs::path>(exe));
    QCOMPARE(candidateLines(log),
             std::vector<std::string>{"Java candidate: " + exe.string() + " -> version 8"});
    QVERIFY(log.contains(spdlog::level::info, "Found system Java 8 at " + exe.string()));
}

void JavaManagerTest::findDistribution_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("expectedId");

    // OS and ARCH stand for this platform's strings.
    QTest::newRow("match") << R"([{"id":"a","os":"OS","arch":"ARCH","java_version":21}])"
                           << "a";
    QTest::newRow("first match wins") << R"([{"id":"a","os":"OS","arch":"ARCH","java_version":21},
               {"id":"b","os":"OS","arch":"ARCH","java_version":21}])"
                                      << "a";
    // Each of the first three entries differs from the wanted one in exactly one of os, arch and
    // version.
    QTest::newRow("later match after others")
        << R"([{"id":"w","os":"windows","arch":"ARCH","java_version":21},
               {"id":"o","os":"OS","arch":"other","java_version":21},
               {"id":"v","os":"OS","arch":"ARCH","java_version":17},
               {"id":"l","os":"OS","arch":"ARCH","java_version":21}])"
        << "l";
    QTest::newRow("other version") << R"([{"id":"a","os":"OS","arch":"ARCH","java_version":17}])"
                                   << "";
    QTest::newRow("other os") << R"([{"id":"a","os":"macos","arch":"ARCH","java_version":21}])"
                              << "";
    QTest::newRow("other arch") << R"([{"id":"a","os":"OS","arch":"arm","java_version":21}])"
                                << "";
    // "upper" is a marker: findDistribution upper-cases the OS name in the list and then expects
    // no match.
    QTest::newRow("case matters") << R"([{"id":"a","os":"OS","arch":"ARCH","java_version":21}])"
                                  << "upper";
    QTest::newRow("empty list") << "[]"
                                << "";
}

void JavaManagerTest::findDistribution() {
    QFETCH(QString, list);
    QFETCH(QString, expectedId);
    const bool upperCase = expectedId == QLatin1String("upper");
    QString os = QString::fromLatin1(Platform::osName());
    if (upperCase) {
        os = os.toUpper();
        expectedId.clear();
    }
    // Matching the markers with their quotes keeps them from touching the lower-case os and arch
    // keys or any other text.
    list.replace(QLatin1String("\"OS\""), '"' + os + '"');
    list.replace(QLatin1String("\"ARCH\""), '"' + QString::fromLatin1(Platform::archName()) + '"');
    // Parsed into the singleton through JavaDistribution's JSON conversion.
    Config::instance().java_distributions =
        nlohmann::json::parse(list.toStdString()).get<std::vector<JavaDistribution>>();

    LogCapture log;
    const auto found = quietManager()->findDistribution(21);
    const std::string noneLine = std::string("No Java 21 distribution configured for ") +
                                 Platform::osName() + "/" + Platform::archName();
    if (expectedId.isEmpty()) {
        QVERIFY(!found.has_value());
        QVERIFY2(log.contains(spdlog::level::debug, noneLine), log.dump().c_str());
    } else {
        QVERIFY(found.has_value());
        QCOMPARE(QString::fromStdString(found->id), expectedId);
        // A match logs nothing at all.
        QVERIFY(log.lines().empty());
    }
}

// JAVA_HOME, the command search and the runtime itself all record any run in runs.log.
void JavaManagerTest::localRuntimeIsUsedWithoutAnyChildProcess() {
    // A fake runtime at the local path of the test-21 distribution.
    const fs::path exe =
        fakeJava(Paths::javaDir() / "test-21" / "jdk" / "bin" / "java", "echo 'openjdk 21'");
    fakeJava(dir() / "home" / "bin" / "java", "echo 'openjdk 21'");
    // JAVA_HOME also offers a valid Java 21, which would be run if the system search started.
    qputenv("JAVA_HOME", QByteArray::fromStdString((dir() / "home").string()));
    fs::remove(searchBin() / "which");
    // The replacement which records its run in the same log and finds nothing.
    writeExecutableScript(searchBin() / "which",
                          "echo which >> " + shellQuoted(runsLog().string()) + "\nexit 1");

    LogCapture log;
    JavaManager manager;
    const auto found = manager.ensureJava(21);
    QVERIFY2(found, found ? "" : found.error().describe().c_str());
    QCOMPARE(*found, exe);
    // There is no runs.log at all, so neither the local runtime, nor JAVA_HOME's java, nor which
    // was started.
    QVERIFY(!fs::exists(runsLog()));
    QVERIFY(log.contains(spdlog::level::info, "Found local Java 21: " + exe.string()));
    QVERIFY(!log.containsFragment(spdlog::level::info, "Searching for system Java"));
    // The java folder is shared rather than temporary, so the fake runtime is removed before later
    // tests.
    fs::remove_all(Paths::javaDir() / "test-21");
}

void JavaManagerTest::localRuntimeIsAcceptedOnItsPathAlone() {
    const auto manager = quietManager();
    LogCapture log;
    // With nothing at the path, the lookup fails without logging.
    QVERIFY(!manager->findLocalJava(21).has_value());
    QVERIFY2(log.lines().empty(), log.dump().c_str());

    // Any kind of object at the path will do: it is neither run nor probed.
    const fs::path exe = Paths::javaDir() / "test-21" / "jdk" / "bin" / "java";
    // create_directories makes a folder at the executable's path.
    fs::create_directories(exe);
    QCOMPARE(manager->findLocalJava(21), std::optional<fs::path>(exe));
    // No distribution is configured for 17, so there is no local path for it.
    QVERIFY(!manager->findLocalJava(17).has_value());
    fs::remove_all(Paths::javaDir() / "test-21");
}

void JavaManagerTest::javaHomeOfAnotherVersionIsProbedAndSkipped() {
    const fs::path exe = fakeJava(dir() / "home17" / "bin" / "java", "echo 'openjdk 17.0.2'");
    qputenv("JAVA_HOME", QByteArray::fromStdString((dir() / "home17").string()));
    const auto manager = quietManager();

    LogCapture log;
    // The JAVA_HOME candidate is probed, reports 17 and is passed over for 21.
    QVERIFY(!manager->findSystemJava(21).has_value());
    // Expected on most machines, which then download the runtime: no warning.
    QCOMPARE(
        log.messages(spdlog::level::info),
        (std::vector<std::string>{"Searching for system Java 21...", "No system Java 21 found"}));
    QCOMPARE(candidateLines(log),
             std::vector<std::string>{"Java candidate: " + exe.string() + " -> version 17"});
    QVERIFY2(log.messages(spdlog::level::warn).empty(), log.dump().c_str());

    log.clear();
    // The same candidate satisfies a search for 17.
    QCOMPARE(manager->findSystemJava(17), std::optional<fs::path>(exe));
    QVERIFY(log.contains(spdlog::level::info, "Found system Java 17 at " + exe.string()));
}

void JavaManagerTest::javaHomeWithoutJavaGivesNoCandidate() {
    fs::create_directories(dir() / "empty-home" / "bin");
    qputenv("JAVA_HOME", QByteArray::fromStdString((dir() / "empty-home").string()));
    LogCapture log;
    QVERIFY(!quietManager()->findSystemJava(21).has_value());
    // An empty bin folder yields no candidate line, and nothing is run.
    QVERIFY(candidateLines(log).empty());
    QVERIFY(probedPaths().empty());
}

void JavaManagerTest::installationRootYieldsOnlyRuntimeFolders() {
    const fs::path root = dir() / "jvm";
    const fs::path runtime = fakeJava(root / "jdk-17" / "bin" / "java", "echo 'openjdk 17'");
    fs::create_directories(root / "no-java" / "bin");
    std::ofstream(root / "plain-file") << "not a folder";
    const fs::path fileRoot = dir() / "root-is-a-file";
    std::ofstream(fileRoot) << "x";

    JavaManager manager;
    // A missing root and a root that is a file are passed over. In the real root only the
    // subfolder with bin/java yields a candidate; no-java and plain-file do not.
    manager.setInstallationRoots({dir() / "missing-root", fileRoot, root});
    LogCapture log;
    QVERIFY(!manager.findSystemJava(21).has_value());
    QCOMPARE(candidateLines(log),
             std::vector<std::string>{"Java candidate: " + runtime.string() + " -> version 17"});

    // A link to a runtime folder counts as a folder of its own.
    fs::create_directory_symlink(root / "jdk-17", root / "current");
    log.clear();
    QCOMPARE(manager.findSystemJava(17).has_value(), true);
    QVERIFY(manager.findSystemJava(21) == std::nullopt);
    const auto lines = candidateLines(log);
    QCOMPARE(lines.size(), size_t(3)); // found at the first of two; then both probed for 21
    QVERIFY(std::find(lines.begin(), lines.end(),
                      "Java candidate: " + (root / "current" / "bin" / "java").string() +
                          " -> version 17") != lines.end());
}

void JavaManagerTest::commandSearchListsLinkTargetThenLink() {
    const fs::path target = fakeJava(dir() / "real" / "bin" / "java", "echo 'openjdk 17'");
    fs::create_symlink(target, searchBin() / "java");
    const fs::path plain = fakeJava(dir() / "second-bin" / "java", "echo 'openjdk 11'");
    // PATH holds the link to the 17 runtime in searchBin, then a second folder with an 11 runtime.
    qputenv("PATH",
            QByteArray::fromStdString(searchBin().string() + ":" + plain.parent_path().string()));

    LogCapture log;
    QVERIFY(!quietManager()->findSystemJava(21).has_value());
    // A link found by the search is listed as its resolved target first and then as the link
    // itself; the next PATH entry comes after both.
    const std::vector<std::string> expected{
        "Java candidate: " + target.string() + " -> version 17",
        "Java candidate: " + (searchBin() / "java").string() + " -> version 17",
        "Java candidate: " + plain.string() + " -> version 11",
    };
    QCOMPARE(candidateLines(log), expected);
}

// A stand-in `which` prints %1 (an existing fake java) in various ways.
void JavaManagerTest::commandSearchOutput_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("candidates");

    // Leading blank lines, spaces, a carriage return and trailing tabs around the one path are
    // trimmed or skipped.
    QTest::newRow("white space and CR trimmed, blank lines skipped")
        << "printf '\\n  %1\\r\\n\\n\\t\\n'" << 1;
    QTest::newRow("missing path skipped") << "echo %1\necho /nowhere/bin/java" << 1;
    // The printed path is discarded because the command failed.
    QTest::newRow("non-zero exit contributes nothing") << "echo %1\nexit 1" << 0;
    // The command is stopped at the 500 ms search limit, and its output is dropped.
    QTest::newRow("still running after the limit") << "echo %1\nexec /bin/sleep 30" << 0;
    // The shell kills itself with SIGKILL after printing, which also discards its output.
    QTest::newRow("crash contributes nothing") << "echo %1\nkill -9 $$" << 0;
    // No which exists at all.
    QTest::newRow("not found at all") << "" << 0;
}

void JavaManagerTest::commandSearchOutput() {
    QFETCH(QString, which);
    QFETCH(int, candidates);
    // The fake sits outside PATH, so only the search command's output can reach it.
    const fs::path exe = fakeJava(dir() / "elsewhere" / "java", "echo 'openjdk 17'");
    // Drops the which that isolateSearchPath put there.
    fs::remove(searchBin() / "which");
    if (!which.isEmpty())
        writeExecutableScript(searchBin() / "which",
                              which.arg(QString::fromStdString(exe.string())).toStdString());

    auto manager = quietManager();
    // A 10 s probe limit and a 500 ms search limit; finishing in under 5 s shows that the hanging
    // search was stopped by the latter.
    manager->setTimeLimits(10000ms, 500ms);
    LogCapture log;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!manager->findSystemJava(21).has_value());
    QVERIFY(timer.elapsed() < 5000);
    QCOMPARE(candidateLines(log).size(), size_t(candidates));
    if (candidates == 1)
        QCOMPARE(candidateLines(log).front(), "Java candidate: " + exe.string() + " -> version 17");
}

// JAVA_HOME, an installation root and the search path all reach the same executable.
void JavaManagerTest::everySourceIsProbedOnItsOwn() {
    const fs::path home = dir() / "jvm" / "jdk-17";
    const fs::path exe = fakeJava(home / "bin" / "java", "echo 'openjdk 17'");
    qputenv("JAVA_HOME", QByteArray::fromStdString(home.string()));
    qputenv("PATH",
            QByteArray::fromStdString(searchBin().string() + ":" + exe.parent_path().string()));
    JavaManager manager;
    manager.setInstallationRoots({dir() / "jvm"});

    LogCapture log;
    QVERIFY(!manager.findSystemJava(21).has_value());
    const std::string line = "Java candidate: " + exe.string() + " -> version 17";
    // There is no deduplication: one probe and one candidate line per source, three in all.
    QCOMPARE(candidateLines(log), std::vector<std::string>(3, line));
    QCOMPARE(probedPaths(), std::vector<std::string>(3, exe.string()));
}

// JAVA_HOME, then the installation folders, then the command search.
void JavaManagerTest::sourcesAreSearchedInOrder() {
    const fs::path home = dir() / "home-jdk";
    const fs::path fromHome = fakeJava(home / "bin" / "java", "echo 'openjdk 17'");
    const fs::path fromRoot =
        fakeJava(dir() / "jvm" / "jdk-11" / "bin" / "java", "echo 'openjdk 11'");
    const fs::path fromPath = fakeJava(dir() / "path-bin" / "java", "echo 'openjdk 8'");
    qputenv("JAVA_HOME", QByteArray::fromStdString(home.string()));
    qputenv("PATH", QByteArray::fromStdString(searchBin().string() + ":" +
                                              fromPath.parent_path().string()));
    JavaManager manager;
    manager.setInstallationRoots({dir() / "jvm"});

    LogCapture log;
    QVERIFY(!manager.findSystemJava(21).has_value());
    // Candidates appear in source order: JAVA_HOME's 17, the root's 11, then the 8 from PATH.
    QCOMPARE(candidateLines(log),
             (std::vector<std::string>{"Java candidate: " + fromHome.string() + " -> version 17",
                                       "Java candidate: " + fromRoot.string() + " -> version 11",
                                       "Java candidate: " + fromPath.string() + " -> version 8"}));
    // Each version comes from the only source that has it. value_or gives an empty path, so a miss
    // fails the comparison instead of throwing.
    QCOMPARE(manager.findSystemJava(17).value_or(""), fromHome);
    QCOMPARE(manager.findSystemJava(11).value_or(""), fromRoot);
    QCOMPARE(manager.findSystemJava(8).value_or(""), fromPath);
}

void JavaManagerTest::linuxInstallationFolders() {
    const QByteArray home = qgetenv("HOME");
    // HOME is set to a fixed value for the call and restored at once, before any check can return
    // early, so the roots under the home folder are predictable.
    qputenv("HOME", "/home/steve");
    const auto roots = Platform::javaInstallationRoots();
    qputenv("HOME", home);
    QCOMPARE(roots,
             (std::vector<fs::path>{"/usr/lib/jvm", "/usr/lib64/jvm", "/usr/java", "/opt/java",
                                    "/home/steve/.jdks", "/home/steve/.sdkman/candidates/java"}));
    // The search runs which -a java, which lists every java on PATH rather than only the first.
    const auto search = Platform::javaSearchCommand();
    QCOMPARE(search.program, std::string("which"));
    QCOMPARE(search.arguments, (std::vector<std::string>{"-a", "java"}));
}

void JavaManagerTest::emptyDistributionListStillFindsSystemJava() {
    // An empty list only means nothing can be downloaded; the JAVA_HOME runtime is still found and
    // returned.
    Config::instance().java_distributions.clear();
    const fs::path exe = fakeJava(dir() / "home21" / "bin" / "java", "echo 'openjdk 21.0.4'");
    qputenv("JAVA_HOME", QByteArray::fromStdString((dir() / "home21").string()));

    LogCapture log;
    const auto found = quietManager()->ensureJava(21);
    QVERIFY2(found, found ? "" : found.error().describe().c_str());
    QCOMPARE(*found, exe);
    // The missing distribution is noted at debug level only.
    QVERIFY(
        log.contains(spdlog::level::debug, std::string("No Java 21 distribution configured for ") +
                                               Platform::osName() + "/" + Platform::archName()));
    QVERIFY(log.contains(spdlog::level::info, "Found system Java 21 at " + exe.string()));
}

ORV_TEST_MAIN(JavaManagerTest)
#include "tst_javamanager.moc"
