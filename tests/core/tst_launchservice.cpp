/*
 * Drives LaunchService with fake `java` shell scripts written into a fresh temporary folder. Each
 * script records what it received (working folder, token from the environment, NUL-separated
 * arguments, its PID per run) and then behaves as the test asks: exit with a code, die by a
 * signal, wait for a go file, or print lines. The tests cover the command line built from a
 * LaunchConfig section and LaunchParams, placeholder expansion, classpath globbing and its log
 * lines, masking of the access token, how the game's end is reported and classified, and the
 * per-server GameLog files with header, output and footer. Signals are observed with QSignalSpy
 * and the launcher's log with LogCapture; init redirects the data folder into each test's own
 * temporary folder.
 */
#include "core/GameLog.h"
#include "core/LaunchService.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "support/ExecutableScript.h"
#include "support/FileTimes.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

using orv::core::GameLog;
using orv::core::LaunchParams;
using orv::core::LaunchService;
using orv::models::ErrorCode;
using orv::models::GameExit;
using orv::models::LaunchConfig;
using orv::platform::Paths;
using orv::platform::Platform;
using orv::test::LogCapture;
using orv::test::shellQuoted;
using orv::test::writeExecutableScript;
namespace fs = std::filesystem;
using orv::test::readText;

namespace {

// Creates missing parent folders first, then writes a single "x", replacing any earlier content.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// nlohmann's parse throws on malformed text, so a broken row fails loudly instead of giving an
// empty section.
LaunchConfig launchSection(const QString& json) {
    return nlohmann::json::parse(json.toStdString()).get<LaunchConfig>();
}

// Drops only one trailing empty piece, the one left by a separator that ends the text. Example:
// arguments "a" and "" are recorded as "a\0\0", which splits into "a", "", "", and removing the
// last piece keeps the empty argument. An empty text gives an empty list.
QStringList splitText(const std::string& text, char separator) {
    QStringList parts = QString::fromStdString(text).split(QLatin1Char(separator));
    if (!parts.isEmpty() && parts.back().isEmpty())
        parts.removeLast();
    return parts;
}

// getline drops each newline; a final line without one is still returned, and a trailing newline
// adds no empty line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Lists one level only, sorted so the comparison does not depend on directory order.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Uses local time in the form that kept run file names carry, so tests can build names the service
// would choose for a given second.
std::string stampOf(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
    return text;
}

// Reads the first argument of the index-th emission of gameEnded.
GameExit endOf(const QSignalSpy& spy, qsizetype index = 0) {
    return spy.at(index).at(0).value<GameExit>();
}

// A kept run's file in its three parts. The header ends at the first rule; the footer starts at
// the rule that "# Ended:" follows, and is missing while the game runs.
struct KeptRun {
    std::vector<std::string> header;
    std::vector<std::string> output;
    std::vector<std::string> footer;
};

// Example: seven header lines ending in the rule, then "a", then the rule, "# Ended: ...", and two
// more lines give a header of 7, output ["a"] and a footer of 4. With no rule at all, every line
// is output.
KeptRun keptRun(const fs::path& file) {
    const std::vector<std::string> lines = linesOf(readText(file));
    const std::string rule(GameLog::kRule);
    const auto headerEnd = std::find(lines.begin(), lines.end(), rule);
    KeptRun run;
    if (headerEnd == lines.end()) {
        run.output = lines;
        return run;
    }
    auto footerStart = lines.end();
    // Walks backwards from the last line down to the one just after the header's rule, so the last
    // matching rule wins. An output line that equals the rule but is not followed by "# Ended:"
    // stays in the output.
    for (auto it = lines.end(); it != headerEnd + 1;) {
        --it;
        if (*it == rule && it + 1 != lines.end() && (it + 1)->rfind("# Ended:", 0) == 0) {
            footerStart = it;
            break;
        }
    }
    // The header keeps its closing rule, and the footer starts with its own rule.
    run.header.assign(lines.begin(), headerEnd + 1);
    run.output.assign(headerEnd + 1, footerStart);
    run.footer.assign(footerStart, lines.end());
    return run;
}

// rfind with position 0 only tests whether the message starts with the prefix.
std::vector<std::string> prefixed(const std::vector<std::string>& messages, const char* prefix) {
    std::vector<std::string> result;
    for (const auto& message : messages) {
        if (message.rfind(prefix, 0) == 0)
            result.push_back(message);
    }
    return result;
}

} // namespace

// Each test gets its own temporary folder through init, so fake scripts, recorded files and kept
// runs never carry over between tests.
class LaunchServiceTest : public QObject {
    Q_OBJECT

private:
    // Held by pointer so that init can make a new folder for each test and cleanup can delete it,
    // since QTemporaryDir removes its folder when destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
    fs::path dir() const { return m_dir->path().toStdString(); }
    // With a space and Cyrillic letters, as a user's profile folder may have.
    fs::path gameDir() const { return dir() / "instances" / "мир 1"; }
    // Lies outside the game folder, so what the fake java records never mixes with files the
    // service or the tests put in the game folder.
    fs::path recordDir() const { return dir() / "record"; }
    // A scripted game blocks until this file exists; touching it lets the game go on, which gives
    // the test a window in which the game is known to run.
    fs::path goFile() const { return recordDir() / "go"; }

    // A `java` that records its working directory, token, arguments and each run, then does
    // `behaviour`.
    fs::path fakeJava(const std::string& behaviour) const {
        // Quoted, because the temporary path may hold characters the shell would split on.
        const std::string rec = shellQuoted(recordDir().string());
        const fs::path path = dir() / "jdk" / "bin" / "java";
        // `: > args` empties the arguments file on each start, while `runs` gets one PID per
        // start, so runs() counts launches. Each argument is written followed by a NUL, so
        // arguments holding spaces stay separate. With `exec` in the behaviour, the recorded $$ is
        // also the PID of the program that replaces the shell.
        const std::string body = "pwd > " + rec + "/cwd\n" +                                 //
                                 "printf '%s' \"$ORV_ACCESS_TOKEN\" > " + rec + "/token\n" + //
                                 ": > " + rec + "/args\n" +                                  //
                                 "for a in \"$@\"; do printf '%s\\0' \"$a\" >> " + rec +
                                 "/args; done\n" +                 //
                                 "echo $$ >> " + rec + "/runs\n" + //
                                 behaviour;
        // qFatal stops the whole test run, since no test can work without the script.
        if (!writeExecutableScript(path, body))
            qFatal("cannot write the fake java");
        return path;
    }

    std::string waitForGo() const {
        // Polls every 20 ms.
        return "while [ ! -e " + shellQuoted(goFile().string()) + " ]; do sleep 0.02; done\n";
    }

    // Fixed values that tests check: kept run files are named after serverId "alpha", and expected
    // rows use this username, uuid, token and client version 1.20.1; the display name is
    // non-ASCII.
    LaunchParams params(const fs::path& java) const {
        LaunchParams p;
        p.javaPath = java;
        p.gameDir = gameDir();
        p.uuid = "0f1e2d3c";
        p.username = "Steve";
        p.displayName = "Стив";
        p.accessToken = "tok-SECRET-42";
        p.clientVersion = "1.20.1";
        p.serverId = "alpha";
        return p;
    }

    QStringList recordedArguments() const {
        return splitText(readText(recordDir() / "args"), '\0');
    }
    // One line per start of the fake java.
    int runs() const { return splitText(readText(recordDir() / "runs"), '\n').size(); }

    // Applied only to expected values, so rows can be written without the temporary path.
    QString expand(QString text) const {
        return text.replace(QLatin1String("{G}"), QString::fromStdString(gameDir().string()))
            .replace(QLatin1String("{S}"), QString(QLatin1Char(Platform::classpathSeparator())));
    }

private slots:
    void init();
    void cleanup();

    void arguments_data();
    void arguments();
    void valuesHoldingPlaceholders_data();
    void valuesHoldingPlaceholders();
    void joinServer_data();
    void joinServer();
    void joinVersionRule_data();
    void joinVersionRule();
    void classpathWalksEveryDepth();
    void classpathLogLine_data();
    void classpathLogLine();
    void environmentAndTokenNeverLogged();
    void launcherDescriptorsStayOutOfTheGame();
    void outputIsRelayedLineByLine();
    void exitCodeOneIsANormalEnd();
    void crashIsReported();
    void killEndsTheGame();
    void terminateEndsTheGame_data();
    void terminateEndsTheGame();
    void secondLaunchRefusedWhileRunning();
    void programThatCannotStart();
    void destructionKillsWithoutReachingReceivers();
    void realJavaProgram();

    void gameEnds_data();
    void gameEnds();
    void gameEndReachesAnotherThread();
    void outputIsKeptAsItArrives();
    void crashReportOfThisRun_data();
    void crashReportOfThisRun();
    void keptRunsPerServer();
    void runsInOneSecondKeepTheirOwnFiles();
    void outputNotKeptStillStarts_data();
    void outputNotKeptStillStarts();
    void startFailures_data();
    void startFailures();
    void keptRunTellsWhatRanAndHowItEnded_data();
    void keptRunTellsWhatRanAndHowItEnded();
    void durationText_data();
    void durationText();
};

void LaunchServiceTest::init() {
    // QVERIFY inside init fails the test before its body runs.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    fs::create_directories(gameDir());
    fs::create_directories(recordDir());
    // Must come before Paths::init, so the data folder and its logs are created inside the
    // temporary folder instead of the user's.
    Paths::overrideDataDir(dir() / "data");
    Paths::init();
}

void LaunchServiceTest::cleanup() {
    // Deletes the temporary folder, with the fake java and every kept run file.
    m_dir.reset();
}

// {G} stands for the game folder, {S} for the classpath separator.
void LaunchServiceTest::arguments_data() {
    QTest::addColumn<QString>("launch");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("minRam");
    QTest::addColumn<int>("maxRam");
    QTest::addColumn<QStringList>("expected");

    // The rows below pass 512 and 4096, so these are the -Xms and -Xmx built from minRam and
    // maxRam.
    const QStringList memoryDefaults{"-Xms512m", "-Xmx4096m"};

    // Shows the order: memory, the two library path properties made from natives_dir under the
    // game folder, the pack's JVM arguments, -cp when there is a classpath, the main class, then
    // the game arguments.
    QTest::newRow("memory and natives")
        << R"({"main_class":"net.minecraft.client.main.Main","natives_dir":"natives"})"
        << QStringList{} << 2048 << 4096
        << QStringList{"-Xms2048m", "-Xmx4096m", "-Djava.library.path={G}/natives",
                       "-Dorg.lwjgl.librarypath={G}/natives", "net.minecraft.client.main.Main"};
    // A missing natives_dir still gives both properties with the bare game folder and a trailing
    // slash, and an empty main class is still passed as an empty argument.
    QTest::newRow("empty section")
        << "{}" << QStringList{} << 512 << 4096
        << QStringList{"-Xms512m", "-Xmx4096m", "-Djava.library.path={G}/",
                       "-Dorg.lwjgl.librarypath={G}/", ""};
    // The main class is passed as written, while JVM and game arguments are expanded.
    // ${assets_dir} becomes the game folder plus "/assets", ${asset_index} falls back to the
    // client version, and ${natives_dir} becomes the full path. Unknown, upper-case and brace-less
    // forms are left untouched.
    QTest::newRow("placeholders") << R"({"main_class":"${username}","natives_dir":"bin/natives",
               "jvm_args":["-Dplayer=${username}","-Dtoken=${access_token}","-XX:+UseG1GC"],
               "game_args":["--username","${username}","--uuid","${uuid}","--gameDir",
                            "${game_dir}","--assetsDir=${assets_dir}","--assetIndex",
                            "${asset_index}","--version","${client_version}","${natives_dir}",
                            "${username}/${username}","${unknown}","${USERNAME}","$username"]})"
                                  << QStringList{} << 1024 << 2048
                                  << QStringList{"-Xms1024m",
                                                 "-Xmx2048m",
                                                 "-Djava.library.path={G}/bin/natives",
                                                 "-Dorg.lwjgl.librarypath={G}/bin/natives",
                                                 "-Dplayer=Steve",
                                                 "-Dtoken=tok-SECRET-42",
                                                 "-XX:+UseG1GC",
                                                 "${username}",
                                                 "--username",
                                                 "Steve",
                                                 "--uuid",
                                                 "0f1e2d3c",
                                                 "--gameDir",
                                                 "{G}",
                                                 "--assetsDir={G}/assets",
                                                 "--assetIndex",
                                                 "1.20.1",
                                                 "--version",
                                                 "1.20.1",
                                                 "{G}/bin/natives",
                                                 "Steve/Steve",
                                                 "${unknown}",
                                                 "${USERNAME}",
                                                 "$username"};
    // An asset_index in the section takes the place of the client version.
    QTest::newRow("asset index given")
        << R"({"main_class":"M","game_args":["${asset_index}"],"asset_index":"17"})"
        << QStringList{} << 512 << 4096
        << (memoryDefaults +
            QStringList{"-Djava.library.path={G}/", "-Dorg.lwjgl.librarypath={G}/", "M", "17"});
    QTest::newRow("wildcard and plain entries")
        << R"({"main_class":"M","classpath":["libraries/**/*.jar","client.jar","classes"]})"
        << QStringList{"libraries/org/lwjgl/lwjgl.jar", "client.jar", "classes/"} << 512 << 4096
        << (memoryDefaults +
            QStringList{"-Djava.library.path={G}/", "-Dorg.lwjgl.librarypath={G}/", "-cp",
                        "{G}/libraries/org/lwjgl/lwjgl.jar{S}{G}/client.jar{S}{G}/classes", "M"});
    QTest::newRow("nothing resolves, no -cp")
        << R"({"main_class":"M","jvm_args":["-Da=1"],"classpath":["missing.jar",
               "libraries/*.jar","libraries/**","libraries/**/*","libraries/**/x.jar",
               "absent/**/*.jar","libraries/**/*.JAR"],"game_args":["--demo"]})"
        << QStringList{"libraries/x.jar"} << 512 << 4096
        << (memoryDefaults + QStringList{"-Djava.library.path={G}/", "-Dorg.lwjgl.librarypath={G}/",
                                         "-Da=1", "M", "--demo"});
}

void LaunchServiceTest::arguments() {
    QFETCH(QString, launch);
    QFETCH(QStringList, files);
    QFETCH(int, minRam);
    QFETCH(int, maxRam);
    QFETCH(QStringList, expected);

    // Names ending in "/" are made as folders, others as one-byte files.
    for (const auto& file : files) {
        if (file.endsWith('/'))
            fs::create_directories(gameDir() / file.toStdString());
        else
            touch(gameDir() / file.toStdString());
    }
    LaunchParams p = params(fakeJava("exit 0"));
    p.launch = launchSection(launch);
    p.minRamMb = minRam;
    p.maxRamMb = maxRam;

    LaunchService service;
    QSignalSpy finished(&service, &LaunchService::processFinished);
    QVERIFY(service.launch(p));
    // The script writes its arguments before exiting, so the file is complete once processFinished
    // has come.
    QVERIFY(finished.wait(5000));
    for (auto& argument : expected)
        argument = expand(argument);
    QCOMPARE(recordedArguments(), expected);
}

// An inserted value is not searched again by its own row, but later rows do apply to it.
void LaunchServiceTest::valuesHoldingPlaceholders_data() {
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("expected");

    // The username holds its own placeholder; each occurrence is replaced once, and the inserted
    // text is not expanded again.
    QTest::newRow("own placeholder") << "${username}x"
                                     << "u"
                                     << "${username}-${username}"
                                     << "${username}x-${username}x";
    // The username is replaced before the uuid, so a username holding ${uuid} gets the uuid.
    QTest::newRow("later row's placeholder") << "${uuid}"
                                             << "u"
                                             << "--name=${username}"
                                             << "--name=u";
    // The uuid row runs after the username row, so a ${username} brought in by the uuid is left as
    // it is.
    QTest::newRow("earlier row's placeholder stays") << "n"
                                                     << "${username}"
                                                     << "${uuid}"
                                                     << "${username}";
    // ${game_dir} is replaced after ${username}, so a username holding it ends up as the game
    // folder.
    QTest::newRow("game folder inside a value") << "${game_dir}"
                                                << "u"
                                                << "${username}"
                                                << "{G}";
    // An empty value removes each occurrence of the placeholder.
    QTest::newRow("empty value") << ""
                                 << "u"
                                 << "a${username}b${username}"
                                 << "ab";
}

void LaunchServiceTest::valuesHoldingPlaceholders() {
    QFETCH(QString, username);
    QFETCH(QString, uuid);
    QFETCH(QString, argument);
    QFETCH(QString, expected);
    // No java path, since expandPlaceholders is static and starts nothing.
    LaunchParams p = params({});
    p.username = username.toStdString();
    p.uuid = uuid.toStdString();
    QCOMPARE(QString::fromStdString(LaunchService::expandPlaceholders(argument.toStdString(), p)),
             expand(expected));
}

// The demo game's command line: the pack's game arguments, then the join arguments. {G} is the
// game folder.
void LaunchServiceTest::joinServer_data() {
    QTest::addColumn<QString>("clientVersion");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("join");
    QTest::addColumn<QString>("gameArgs");
    QTest::addColumn<QStringList>("expectedGameArgs");
    QTest::addColumn<QString>("warning");

    // ${server_host} and ${server_port} are filled from the address whether or not joining is
    // asked for.
    const QString placeholders = R"(["--gameDir","${game_dir}","--host=${server_host}",
                                      "--port=${server_port}"])";
    // From 1.20 on, the join is one --quickPlayMultiplayer host:port argument, added after the
    // pack's game arguments.
    QTest::newRow("1.20.1 quick play") << "1.20.1"
                                       << "play.orv.example:25570" << true << placeholders
                                       << QStringList{"--gameDir",
                                                      "{G}",
                                                      "--host=play.orv.example",
                                                      "--port=25570",
                                                      "--quickPlayMultiplayer",
                                                      "play.orv.example:25570"}
                                       << "";
    // Older versions get --server and --port as separate arguments.
    QTest::newRow("1.19.2 server and port")
        << "1.19.2"
        << "play.orv.example:25570" << true << placeholders
        << QStringList{"--gameDir",    "{G}",      "--host=play.orv.example",
                       "--port=25570", "--server", "play.orv.example",
                       "--port",       "25570"}
        << "";
    // An address without a port gets 25565.
    QTest::newRow("default port") << "1.20.1"
                                  << "play.orv.example" << true << "[]"
                                  << QStringList{"--quickPlayMultiplayer", "play.orv.example:25565"}
                                  << "";
    // The host placeholder gets the address without brackets, while the quick-play argument keeps
    // them.
    QTest::newRow("IPv6, new form keeps brackets")
        << "1.21"
        << "[2001:db8::7]:25571" << true << R"(["${server_host}"])"
        << QStringList{"2001:db8::7", "--quickPlayMultiplayer", "[2001:db8::7]:25571"} << "";
    QTest::newRow("IPv6, old form the bare host")
        << "1.8.9"
        << "[2001:db8::7]:25571" << true << "[]"
        << QStringList{"--server", "2001:db8::7", "--port", "25571"} << "";
    // Without join_server, placeholders are still filled, but no join arguments are added.
    QTest::newRow("not asked: placeholders only")
        << "1.20.1"
        << "play.orv.example" << false << placeholders
        << QStringList{"--gameDir", "{G}", "--host=play.orv.example", "--port=25565"} << "";
    // An empty address gives empty placeholders, no join arguments and one warning.
    QTest::newRow("no address: no join, empty placeholders")
        << "1.20.1"
        << "" << true << placeholders << QStringList{"--gameDir", "{G}", "--host=", "--port="}
        << "join_server is set, but the server has no usable address";
    // Port 99999 is out of range, so the whole address counts as unusable and the port placeholder
    // is empty too.
    QTest::newRow("invalid address: no join")
        << "1.19.2"
        << "play.orv.example:99999" << true << R"(["--port=${server_port}"])"
        << QStringList{"--port="} << "join_server is set, but the server has no usable address";
    // The pack's own --server is not added a second time; a warning says so.
    QTest::newRow("pack joins by itself: not twice")
        << "1.19.2"
        << "play.orv.example" << true << R"(["--server","${server_host}"])"
        << QStringList{"--server", "play.orv.example"}
        << "join_server is set, but the game arguments already hold --server";
}

void LaunchServiceTest::joinServer() {
    QFETCH(QString, clientVersion);
    QFETCH(QString, address);
    QFETCH(bool, join);
    QFETCH(QString, gameArgs);
    QFETCH(QStringList, expectedGameArgs);
    QFETCH(QString, warning);

    // The version, the address and the game arguments come from the row; join_server is set only
    // when the row asks for it.
    LaunchParams p = params(fakeJava("exit 0"));
    p.clientVersion = clientVersion.toStdString();
    p.serverAddress = address.toStdString();
    nlohmann::json section{{"main_class", "net.minecraft.client.main.Main"},
                           {"game_args", nlohmann::json::parse(gameArgs.toStdString())},
                           {"jvm_args", {"-Dpack=1"}}};
    if (join)
        section["join_server"] = true;
    p.launch = section.get<LaunchConfig>();
    // Extra JVM arguments follow the pack's; the one with a space must arrive as a single
    // argument.
    p.extraJvmArgs = {"-XX:+UseG1GC", "-Dname=a b"};

    LogCapture log;
    LaunchService service;
    QSignalSpy finished(&service, &LaunchService::processFinished);
    QVERIFY(service.launch(p));
    QVERIFY(finished.wait(5000));

    // The pack's JVM arguments come before the extra ones, and every game argument comes after the
    // main class.
    QStringList expected{"-Xms512m",
                         "-Xmx4096m",
                         expand("-Djava.library.path={G}/"),
                         expand("-Dorg.lwjgl.librarypath={G}/"),
                         "-Dpack=1",
                         "-XX:+UseG1GC",
                         "-Dname=a b",
                         "net.minecraft.client.main.Main"};
    for (const auto& argument : expectedGameArgs)
        expected << expand(argument);
    QCOMPARE(recordedArguments(), expected);
    // Only warnings starting with "join_server" count, so unrelated warnings do not affect the
    // rows.
    const auto warnings = prefixed(log.messages(spdlog::level::warn), "join_server");
    if (warning.isEmpty()) {
        // The message shows the first unexpected warning.
        QVERIFY2(warnings.empty(), warnings.empty() ? "" : warnings.front().c_str());
    } else {
        QCOMPARE(warnings.size(), std::size_t(1));
        // Only the start of the warning is fixed; what follows it is not checked.
        QVERIFY2(QString::fromStdString(warnings.front()).startsWith(warning),
                 warnings.front().c_str());
    }
}

// New form only for a version that reads as 1.20 or later; anything unreadable gets the old.
void LaunchServiceTest::joinVersionRule_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("quickPlay");

    // Pre-release suffixes after a dash are accepted from 1.20 on, as is a higher major version.
    for (const char* version :
         {"1.20", "1.20.1", "1.20.4", "1.21", "1.21.4", "1.20-pre1", "1.20.1-rc1", "2.0"})
        QTest::newRow(version) << version << true;
    // Lower versions and their pre-releases get the old form, and so does text that does not start
    // with digits, dots and digits, or that has letters right after the number.
    for (const char* version : {"1.19.2", "1.19", "1.8.9", "1.19.4-pre2", "1.2", "0.30", "",
                                "24w14a", "1", "1.", "v1.20", " 1.20", "1.20w", "1.x"})
        QTest::newRow(*version ? version : "empty") << version << false;
}

void LaunchServiceTest::joinVersionRule() {
    QFETCH(QString, version);
    QFETCH(bool, quickPlay);
    QCOMPARE(LaunchService::joinsByQuickPlay(version.toStdString()), quickPlay);
}

// Jars at depths from zero to three under libraries are found. A .txt file, an upper-case .JAR, a
// file named "jar" without extension and a folder named "folder.jar" are all left out.
void LaunchServiceTest::classpathWalksEveryDepth() {
    const QStringList jars{"libraries/a.jar", "libraries/org/b.jar", "libraries/org/deep/er/c.jar",
                           "libraries/com/d.jar", "libraries/com/e.jar"};
    for (const auto& jar : jars)
        touch(gameDir() / jar.toStdString());
    touch(gameDir() / "libraries/org/readme.txt");
    touch(gameDir() / "libraries/org/UPPER.JAR");
    touch(gameDir() / "libraries/jar");
    fs::create_directories(gameDir() / "libraries/folder.jar");
    // A link to a folder is not descended into.
    touch(dir() / "linked/hidden.jar");
    fs::create_directory_symlink(dir() / "linked", gameDir() / "libraries/link");
    touch(gameDir() / "client.jar");

    LaunchConfig launch;
    launch.classpath = {"libraries/**/*.jar", "client.jar"};
    LogCapture log;
    const QStringList entries =
        splitText(LaunchService::buildClasspath(launch, gameDir()), Platform::classpathSeparator());

    // Five walked jars plus client.jar; the linked folder's jar is not among them.
    QCOMPARE(entries.size(), 6);
    // Entries keep the order of the patterns, so the plain entry given last comes last.
    QCOMPARE(entries.back(), expand("{G}/client.jar"));
    // Walk order follows the directory listing, so only the set of walked jars is compared.
    QStringList walked = entries.mid(0, 5);
    walked.sort();
    QStringList expected;
    for (const auto& jar : jars)
        expected << expand("{G}/" + jar);
    expected.sort();
    QCOMPARE(walked, expected);
    // Beyond five entries the debug line shows the first one and the count of the rest.
    QCOMPARE(log.messages(spdlog::level::debug),
             std::vector<std::string>{"Classpath (6 entries): " + entries.front().toStdString() +
                                      " ... +5 more"});
}

void LaunchServiceTest::classpathLogLine_data() {
    QTest::addColumn<QStringList>("classpath");
    QTest::addColumn<QString>("debug");
    QTest::addColumn<QStringList>("warnings");

    // The debug line is written even for an empty classpath.
    QTest::newRow("none") << QStringList{} << "Classpath (0 entries): " << QStringList{};
    QTest::newRow("five in full")
        << QStringList{"1.jar", "2.jar", "3.jar", "4.jar", "5.jar"}
        << "Classpath (5 entries): {G}/1.jar{S}{G}/2.jar{S}{G}/3.jar{S}{G}/4.jar{S}{G}/5.jar"
        << QStringList{};
    // Six entries: the first in full, then 6 - 1 = 5 more.
    QTest::newRow("six abbreviated")
        << QStringList{"1.jar", "2.jar", "3.jar", "4.jar", "5.jar", "6.jar"}
        << "Classpath (6 entries): {G}/1.jar ... +5 more" << QStringList{};
    // Each missing plain entry warns once; the single-star entry yields nothing although lib/a.jar
    // exists, and it does not warn. The count has no singular form.
    QTest::newRow("missing entries warn, single star is silent")
        << QStringList{"missing.jar", "1.jar", "lib/*.jar", "gone/x.jar"}
        << "Classpath (1 entries): {G}/1.jar"
        << QStringList{"Classpath entry not found: {G}/missing.jar",
                       "Classpath entry not found: {G}/gone/x.jar"};
}

void LaunchServiceTest::classpathLogLine() {
    QFETCH(QStringList, classpath);
    QFETCH(QString, debug);
    QFETCH(QStringList, warnings);
    // The same files exist for every row, so only the row's classpath decides what is found.
    for (int i = 1; i <= 6; ++i)
        touch(gameDir() / (std::to_string(i) + ".jar"));
    touch(gameDir() / "lib" / "a.jar");

    LaunchConfig launch;
    for (const auto& entry : classpath)
        launch.classpath.push_back(entry.toStdString());
    LogCapture log;
    // Only the log is checked here; the returned classpath is ignored.
    LaunchService::buildClasspath(launch, gameDir());
    QCOMPARE(log.messages(spdlog::level::debug),
             std::vector<std::string>{expand(debug).toStdString()});
    std::vector<std::string> expectedWarnings;
    for (const auto& warning : warnings)
        expectedWarnings.push_back(expand(warning).toStdString());
    QCOMPARE(log.messages(spdlog::level::warn), expectedWarnings);
}

void LaunchServiceTest::environmentAndTokenNeverLogged() {
    // The launcher's own variable holds a different value, so the recorded token proves the child
    // gets the value from params instead of an inherited one.
    qputenv("ORV_ACCESS_TOKEN", "inherited-value");
    const fs::path java = fakeJava("echo \"token=$ORV_ACCESS_TOKEN\"\n"
                                   "echo \"again $ORV_ACCESS_TOKEN\" >&2");
    LaunchParams p = params(java);
    p.launch.main_class = "M";
    p.launch.game_args = {"--accessToken", "${access_token}"};

    LaunchService service;
    QSignalSpy output(&service, &LaunchService::processOutput);
    QSignalSpy finished(&service, &LaunchService::processFinished);
    LogCapture log;
    QVERIFY(service.launch(p));
    QVERIFY(finished.wait(5000));
    // Removed again, so later tests do not inherit it.
    qunsetenv("ORV_ACCESS_TOKEN");

    QCOMPARE(readText(recordDir() / "token"), p.accessToken);
    // pwd prints the folder followed by a newline.
    QCOMPARE(readText(recordDir() / "cwd"), gameDir().string() + "\n");
    QCOMPARE(recordedArguments().back(), QString::fromStdString(p.accessToken));

    const auto info = log.messages(spdlog::level::info);
    QVERIFY(info.size() >= 2);
    // The first two info lines name the program and the working folder.
    QCOMPARE(info[0], "Launching Java: " + java.string());
    QCOMPARE(info[1], "Working dir: " + gameDir().string());
    // Eight stars replace the token everywhere the tests look.
    const std::string masked = "********";
    // The debug line must be exactly the recorded arguments joined by spaces, with the token, the
    // last argument, masked.
    QStringList shown = recordedArguments();
    shown.last() = QString::fromStdString(masked);
    QVERIFY2(log.contains(spdlog::level::debug, "Args: " + shown.join(' ').toStdString()),
             log.dump().c_str());
    // The script's own PID is what the service reports, because the script is the program it
    // started.
    const QString pid = splitText(readText(recordDir() / "runs"), '\n').value(0);
    QVERIFY(log.contains(spdlog::level::info,
                         "Minecraft process started (PID: " + pid.toStdString() + ")"));
    QVERIFY2(log.dump().find(p.accessToken) == std::string::npos, log.dump().c_str());
    // The output is in the game's own file, masked there too.
    const std::string kept = readText(GameLog::runFiles(Paths::gameLogsDir(), "alpha").at(0));
    // Newlines on both sides make the match a whole line; lines from stderr carry the "[err] "
    // prefix.
    QVERIFY(kept.find("\ntoken=" + masked + "\n") != std::string::npos);
    QVERIFY(kept.find("\n[err] again " + masked + "\n") != std::string::npos);
    QVERIFY2(kept.find(p.accessToken) == std::string::npos, kept.c_str());

    // The signal feeds the game console, which others may be watching: masked too.
    QStringList lines;
    for (const auto& call : output)
        lines << call.at(0).toString();
    QVERIFY(lines.contains(QString::fromStdString("token=" + masked)));
    QVERIFY(!lines.join('\n').contains(QStringLiteral("tok-SECRET-42")));
}

// A descriptor the launcher holds without close-on-exec (libcurl's sockets are like that) must
// not reach the game.
void LaunchServiceTest::launcherDescriptorsStayOutOfTheGame() {
    const int leaked = ::open("/dev/null", O_RDONLY); // deliberately without O_CLOEXEC
    // Above 2, so it is not one of the three standard descriptors the child must keep.
    QVERIFY(leaked > 2);
    // Lists the shell's open descriptors through /proc on Linux.
    const fs::path java =
        fakeJava("ls /proc/$$/fd > " + shellQuoted((recordDir() / "fds").string()) + "\n");
    LaunchService service;
    QSignalSpy finished(&service, &LaunchService::processFinished);
    QVERIFY(service.launch(params(java)));
    QVERIFY(finished.wait(5000));
    ::close(leaked);

    // 0, 1 and 2 must be there, which shows the listing really belongs to the game.
    const QStringList fds = splitText(readText(recordDir() / "fds"), '\n');
    QVERIFY(fds.contains("0") && fds.contains("1") && fds.contains("2"));
    QVERIFY2(!fds.contains(QString::number(leaked)), qPrintable(fds.join(' ')));
}

void LaunchServiceTest::outputIsRelayedLineByLine() {
    // The first two lines come before the wait, so one can arrive while the game runs. After it:
    // an empty line, a Cyrillic line, a whitespace-only stderr line, and a last line without
    // newline.
    const fs::path java = fakeJava("echo first\n"
                                   "printf 'err line\\r\\n' >&2\n" +
                                   waitForGo() +
                                   "echo\n"
                                   "echo 'Привет, мир'\n"
                                   "printf '  \\t ' >&2\n"
                                   "printf 'last without newline'");
    LaunchService service;
    QSignalSpy started(&service, &LaunchService::processStarted);
    QSignalSpy output(&service, &LaunchService::processOutput);
    QSignalSpy finished(&service, &LaunchService::processFinished);
    LogCapture log;
    QVERIFY(service.launch(params(java)));
    // processStarted has already come by the time launch returns.
    QCOMPARE(started.size(), 1);

    // The first line arrives while the game still runs.
    QTRY_VERIFY_WITH_TIMEOUT(output.size() >= 1, 5000);
    // The script is still waiting for the go file, so no end may have been reported.
    QCOMPARE(finished.size(), 0);
    QCOMPARE(output.at(0).at(0).toString(), QStringLiteral("first"));
    touch(goFile());
    QVERIFY(finished.wait(5000));

    QStringList lines;
    for (const auto& call : output)
        lines << call.at(0).toString();
    // stdout and stderr come through separate pipes, so the stderr line's place among the others
    // is not fixed; it is taken out before the order is compared. Its carriage return is gone.
    lines.removeOne(QStringLiteral("err line"));
    QCOMPARE(lines, (QStringList{"first", "", "Привет, мир", "last without newline"}));
    // Four stdout lines plus one stderr line: the whitespace-only stderr line is not relayed,
    // while the empty stdout line is.
    QCOMPARE(output.size(), 5);
    // The launcher's log names the game's file instead of repeating the game's lines: a game
    // writes thousands of them.
    const fs::path kept = GameLog::runFiles(Paths::gameLogsDir(), "alpha").at(0);
    QVERIFY2(log.contains(spdlog::level::info, "Game output goes to " + kept.string()),
             log.dump().c_str());
    QVERIFY2(!log.containsFragment(spdlog::level::info, "first") &&
                 !log.containsFragment(spdlog::level::warn, "err line") &&
                 !log.containsFragment(spdlog::level::info, "[MC"),
             log.dump().c_str());
    QVERIFY(log.messages(spdlog::level::warn).empty());
    std::vector<std::string> out;
    std::vector<std::string> err;
    // Lines are split by the "[err] " prefix, since the order between the two channels is not
    // fixed.
    for (const auto& line : keptRun(kept).output)
        (line.rfind("[err] ", 0) == 0 ? err : out).push_back(line);
    QCOMPARE(out, (std::vector<std::string>{"first", "", "Привет, мир", "last without newline"}));
    QCOMPARE(err, std::vector<std::string>{"[err] err line"});
    QCOMPARE(finished.at(0).at(0).toInt(), 0);
    // An exit code and an empty error text.
    QCOMPARE(finished.at(0).at(1).toString(), QString());
    QVERIFY(log.contains(spdlog::level::info, "Minecraft process exited with code 0"));
}

// Exit code 1 is logged as info, with no error line, even though GameExit counts it as an
// exit-code end.
void LaunchServiceTest::exitCodeOneIsANormalEnd() {
    LaunchService service;
    QSignalSpy finished(&service, &LaunchService::processFinished);
    LogCapture log;
    QVERIFY(service.launch(params(fakeJava("exit 1"))));
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.at(0).at(0).toInt(), 1);
    QCOMPARE(finished.at(0).at(1).toString(), QString());
    QVERIFY(log.contains(spdlog::level::info, "Minecraft process exited with code 1"));
    QVERIFY(log.messages(spdlog::level::err).empty());
}

void LaunchServiceTest::crashIsReported() {
    LaunchService service;
    QSignalSpy finished(&service, &LaunchService::processFinished);
    LogCapture log;
    QVERIFY(service.launch(params(fakeJava("echo dying\nkill -SEGV $$"))));
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("Process crashed"));
    // Two error lines: the process error, then the crash.
    QCOMPARE(log.messages(spdlog::level::err),
             (std::vector<std::string>{"Process error: Crashed", "Minecraft process crashed"}));
    // A failure repeats the game's last lines, so the launcher's log alone shows what happened.
    const std::string kept = GameLog::runFiles(Paths::gameLogsDir(), "alpha").at(0).string();
    QCOMPARE(log.messages(spdlog::level::warn),
             (std::vector<std::string>{"The game failed (crashed, signal 11 (SIGSEGV)); its last "
                                       "1 lines follow, the whole output is in " +
                                           kept,
                                       "[MC] dying"}));
}

void LaunchServiceTest::killEndsTheGame() {
    LaunchService service;
    QSignalSpy finished(&service, &LaunchService::processFinished);
    {
        LogCapture log;
        // Nothing is logged here because no game was started yet.
        service.kill(); // idle: nothing at all
        QVERIFY(log.lines().empty());
    }
    // Created after the idle kill, so it only counts the game launched next.
    QSignalSpy ended(&service, &LaunchService::gameEnded);
    // exec makes sleep take the script's PID, so the kill reaches the sleeping process itself.
    QVERIFY(service.launch(params(fakeJava("exec sleep 30"))));
    LogCapture log;
    service.kill();
    QCOMPARE(log.messages(spdlog::level::info),
             std::vector<std::string>{"Killing Minecraft process"});
    QCOMPARE(finished.size(), 0); // the end is reported later, through the event loop
    QVERIFY(finished.wait(5000));
    // processFinished still reports a crash, as Qt does for a killed process, while gameEnded
    // counts it as a normal end.
    QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("Process crashed"));
    QCOMPARE(ended.size(), 1);
    const GameExit end = endOf(ended);
    QCOMPARE(end.kind, GameExit::Kind::Normal);
    QVERIFY(!end.failed());
    QCOMPARE(end.signal, SIGKILL);
    QCOMPARE(end.signalName, std::string("SIGKILL"));
    // The end the player asked for is no error in the log either.
    QVERIFY2(log.messages(spdlog::level::err).empty() && log.messages(spdlog::level::warn).empty(),
             log.dump().c_str());
    QVERIFY2(log.contains(spdlog::level::info, "Minecraft process ended as asked (signal 9)"),
             log.dump().c_str());

    // Cleared so the check below sees only what the second kill logs.
    log.clear();
    service.kill(); // ended: nothing again
    QVERIFY(log.lines().empty());
}

void LaunchServiceTest::terminateEndsTheGame_data() {
    QTest::addColumn<QString>("setup"); // how the game takes SIGTERM
    QTest::addColumn<QString>("then");  // what it does once ready for it
    QTest::addColumn<bool>("killed");   // SIGKILL after the grace period was needed
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exitCode");

    // The default action of SIGTERM ends the process by the signal, with exit code 0.
    QTest::newRow("dies of SIGTERM") << ""
                                     << "exec sleep 60" << false << SIGTERM << 0;
    // As Java does: its shutdown hooks run, then it exits with 128 + 15.
    QTest::newRow("exits with a code of its own")
        << "trap 'exit 143' TERM"
        << "while :; do sleep 0.05; done" << false << 0 << 143;
    // An ignored signal stays ignored across exec: the sleep itself is deaf to SIGTERM.
    QTest::newRow("ignores SIGTERM") << "trap '' TERM"
                                     << "exec sleep 60" << true << SIGKILL << 0;
}

// However the game takes the request, it ends, and the end is no failure; a game deaf to it is
// killed once the grace period is over, never before. The call itself never waits.
void LaunchServiceTest::terminateEndsTheGame() {
    QFETCH(QString, setup);
    QFETCH(QString, then);
    QFETCH(bool, killed);
    QFETCH(int, signal);
    QFETCH(int, exitCode);

    // A terminate call made while no game runs leaves nothing in the log, like kill.
    LaunchService service;
    {
        LogCapture log;
        service.terminate(); // idle: nothing at all
        QVERIFY(log.lines().empty());
    }
    QSignalSpy ended(&service, &LaunchService::gameEnded);
    // The signal must not come before the game has set up how it takes it.
    const fs::path ready = recordDir() / "ready";
    QVERIFY(
        service.launch(params(fakeJava(setup.toStdString() + "\n: > " +
                                       shellQuoted(ready.string()) + "\n" + then.toStdString()))));
    QTRY_VERIFY(fs::exists(ready));

    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    service.terminate();
    // The grace period runs on the event loop, not inside this call.
    QVERIFY(clock.elapsed() < 500);
    QCOMPARE(log.messages(spdlog::level::info),
             std::vector<std::string>{"Asking Minecraft process to end"});
    // Long enough for the full grace period, the kill and its report.
    QVERIFY(ended.wait(LaunchService::kTerminateGraceMs + 3000));
    const qint64 endedAfter = clock.elapsed();
    const GameExit end = endOf(ended);
    QCOMPARE(end.kind, GameExit::Kind::Normal);
    QVERIFY(!end.failed());
    QCOMPARE(end.signal, signal);
    QCOMPARE(end.exitCode, exitCode);
    if (killed) {
        // 100 ms of slack for timer precision; the warning text names 5000 ms.
        QVERIFY2(endedAfter >= LaunchService::kTerminateGraceMs - 100,
                 qPrintable(QString::number(endedAfter)));
        QVERIFY(log.contains(spdlog::level::warn,
                             "Minecraft process did not end within 5000 ms, killing it"));
        return;
    }
    // A game that answers the request ends well before the grace period.
    QVERIFY2(endedAfter < 2000, qPrintable(QString::number(endedAfter)));
    QVERIFY(!log.containsFragment(spdlog::level::warn, "did not end"));

    // The next game outlives this one's grace period untouched.
    QSignalSpy nextEnded(&service, &LaunchService::gameEnded);
    // The next game sleeps until 500 ms after the first request's grace period would have ended.
    // Example: with a grace period of 5000 ms and a first end after 300 ms, it sleeps 5.2 s. If
    // that timer still fired, this game would end by SIGKILL instead of with signal 0.
    const qint64 pastGrace = LaunchService::kTerminateGraceMs - endedAfter + 500;
    QVERIFY(service.launch(params(fakeJava("sleep " + std::to_string(pastGrace / 1000.0)))));
    QVERIFY(nextEnded.wait(LaunchService::kTerminateGraceMs + 3000));
    QCOMPARE(endOf(nextEnded).signal, 0);
    QVERIFY(!log.containsFragment(spdlog::level::warn, "did not end"));
}

void LaunchServiceTest::secondLaunchRefusedWhileRunning() {
    LaunchService service;
    QSignalSpy started(&service, &LaunchService::processStarted);
    QSignalSpy finished(&service, &LaunchService::processFinished);
    // The first game waits for the go file, so it runs for the whole refusal below.
    QVERIFY(service.launch(params(fakeJava(waitForGo()))));
    // One recorded PID shows the first game has really started before the second launch is tried.
    QTRY_COMPARE_WITH_TIMEOUT(runs(), 1, 5000);

    LogCapture log;
    const auto refused = service.launch(params(fakeJava("exit 0")));
    QVERIFY(!refused);
    QCOMPARE(refused.error().code, ErrorCode::GameStartFailed);
    QCOMPARE(refused.error().detail, std::string("A game is already running"));
    // The refusal writes exactly this warning and nothing else.
    QCOMPARE(log.messages(spdlog::level::warn),
             std::vector<std::string>{"Process already running"});
    QCOMPARE(log.lines().size(), size_t(1));
    // Still one: the refused launch emits no processStarted.
    QCOMPARE(started.size(), 1);

    touch(goFile()); // the first game is untouched and ends on its own
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.at(0).at(0).toInt(), 0);
    // Still one run: the refused launch never started its script.
    QCOMPARE(runs(), 1);

    // Once it has ended, the next launch starts normally.
    QVERIFY(service.launch(params(fakeJava("exit 3"))));
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.at(1).at(0).toInt(), 3);
    QCOMPARE(started.size(), 2);
    QCOMPARE(runs(), 2);
}

void LaunchServiceTest::programThatCannotStart() {
    LaunchService service;
    QSignalSpy started(&service, &LaunchService::processStarted);
    QSignalSpy finished(&service, &LaunchService::processFinished);
    QSignalSpy ended(&service, &LaunchService::gameEnded);
    LogCapture log;
    // The path does not exist, so launch reports the failure itself and returns an error.
    QVERIFY(!service.launch(params(dir() / "no-jdk" / "bin" / "java")));
    QCOMPARE(
        log.messages(spdlog::level::err),
        (std::vector<std::string>{"Process error: FailedToStart", "Failed to start Java process"}));
    // Gives any queued emission time to arrive.
    QTest::qWait(200); // nothing may follow through the event loop either
    QCOMPARE(started.size(), 0);
    QCOMPARE(finished.size(), 0);
    QCOMPARE(ended.size(), 0);
    // A start that failed leaves no kept output behind.
    QVERIFY(GameLog::runFiles(Paths::gameLogsDir(), "alpha").empty());

    // The same service can launch again after a failed start, and its gameEnded comes once.
    QVERIFY(service.launch(params(fakeJava("exit 0"))));
    QVERIFY(finished.wait(5000));
    QCOMPARE(ended.size(), 1);
}

// Without cutting the receivers off first, the end reported inside the destructor's wait would
// reach them.
void LaunchServiceTest::destructionKillsWithoutReachingReceivers() {
    // Held by pointer so that the service can be destroyed at a chosen moment while its game still
    // runs.
    auto service = std::make_unique<LaunchService>();
    QObject receiver;
    bool reached = false;
    connect(service.get(), &LaunchService::processFinished, &receiver,
            [&reached] { reached = true; });
    connect(service.get(), &LaunchService::processOutput, &receiver,
            [&reached] { reached = true; });
    QVERIFY(service->launch(params(fakeJava("exec sleep 30"))));
    // The script has written its PID before the test reads it, so the file is not empty.
    QTRY_COMPARE_WITH_TIMEOUT(runs(), 1, 5000);
    // With exec, this PID is also that of the sleep.
    const pid_t pid = std::stoi(readText(recordDir() / "runs"));

    LogCapture log;
    QElapsedTimer timer;
    timer.start();
    service.reset();
    // The destructor ends the game well within this time.
    QVERIFY(timer.elapsed() < 5000);
    QVERIFY(!reached);
    // Destruction writes nothing to the launcher's log.
    QVERIFY2(log.lines().empty(), log.dump().c_str());
    errno = 0;
    // kill with signal 0 only checks whether the process exists; a zombie would still answer 0, so
    // ESRCH means the child was also reaped.
    QCOMPARE(::kill(pid, 0), -1); // gone and reaped
    QCOMPARE(errno, ESRCH);
    // The kept output still says how the game ended.
    const KeptRun kept = keptRun(GameLog::runFiles(Paths::gameLogsDir(), "alpha").at(0));
    // The footer has the same four lines as after any other end.
    QCOMPARE(kept.footer.size(), size_t(4));
    QCOMPARE(kept.footer.at(2), std::string("# Result:   killed as the launcher closed"));
}

// A tiny program compiled with the machine's JDK, started through a "**" classpath entry.
void LaunchServiceTest::realJavaProgram() {
    const QString javac = QStandardPaths::findExecutable(QStringLiteral("javac"));
    if (javac.isEmpty())
        QSKIP("no JDK on this machine");
    // canonical resolves a link to javac, so jar and java are looked for in the JDK's own bin
    // folder.
    const fs::path jdkBin = fs::canonical(javac.toStdString()).parent_path();
    if (!fs::exists(jdkBin / "jar") || !fs::exists(jdkBin / "java"))
        QSKIP("the JDK lacks jar or java");

    const fs::path source = dir() / "src" / "orv" / "demo" / "Hello.java";
    fs::create_directories(source.parent_path());
    // The program prints a greeting with its first argument and, on stderr, only the length of the
    // token from its environment, so the check never needs the token in the output.
    std::ofstream(source)
        << "package orv.demo;\n"
           "public class Hello {\n"
           "  public static void main(String[] args) {\n"
           "    System.out.println(\"Hello, \" + args[0]);\n"
           "    System.err.println(\"token \" + System.getenv(\"ORV_ACCESS_TOKEN\")"
           ".length());\n"
           "  }\n"
           "}\n";
    // True only when the program ends normally with code 0 within 60 s.
    const auto run = [](const fs::path& program, const QStringList& arguments) {
        QProcess process;
        process.start(QString::fromStdString(program.string()), arguments);
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    };
    const QString classes = QString::fromStdString((dir() / "classes").string());
    QVERIFY(run(jdkBin / "javac", {"-d", classes, QString::fromStdString(source.string())}));
    // Two folders below libraries, so the "**" entry has to descend to find the jar.
    const fs::path jar = gameDir() / "libraries" / "orv" / "demo" / "hello.jar";
    fs::create_directories(jar.parent_path());
    QVERIFY(run(jdkBin / "jar", {"cf", QString::fromStdString(jar.string()), "-C", classes, "."}));

    // The real java from the same JDK.
    LaunchParams p = params(jdkBin / "java");
    p.minRamMb = 32;
    p.maxRamMb = 128;
    p.launch = launchSection(
        R"({"main_class":"orv.demo.Hello","classpath":["libraries/**/*.jar"],
            "game_args":["${username}"],"jvm_args":["-Xshare:auto"]})");

    LaunchService service;
    QSignalSpy output(&service, &LaunchService::processOutput);
    QSignalSpy finished(&service, &LaunchService::processFinished);
    LogCapture log;
    QVERIFY(service.launch(p));
    // A real JVM start takes longer than the scripts.
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.at(0).at(0).toInt(), 0);
    QStringList lines;
    for (const auto& call : output)
        lines << call.at(0).toString();
    QVERIFY2(lines.contains(QStringLiteral("Hello, Steve")), log.dump().c_str());
    // 13 is the length of the token set in params, so the token reached the JVM's environment.
    QVERIFY(lines.contains(QStringLiteral("token 13")));
}

void LaunchServiceTest::gameEnds_data() {
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<int>("kindNumber");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("signalName");

    // Only exit 0 counts as a normal end; any other code is an exit-code end.
    QTest::newRow("exit 0") << "exit 0" << int(GameExit::Kind::Normal) << 0 << 0 << "";
    QTest::newRow("exit 3") << "exit 3" << int(GameExit::Kind::ExitCode) << 3 << 0 << "";
    QTest::newRow("exit 255") << "exit 255" << int(GameExit::Kind::ExitCode) << 255 << 0 << "";
    // A signal end keeps exit code 0 and carries the signal's number and name.
    QTest::newRow("SIGKILL") << "kill -9 $$" << int(GameExit::Kind::Signal) << 0 << 9 << "SIGKILL";
    QTest::newRow("SIGSEGV") << "kill -SEGV $$" << int(GameExit::Kind::Signal) << 0 << 11
                             << "SIGSEGV";
    QTest::newRow("SIGTERM") << "kill -TERM $$" << int(GameExit::Kind::Signal) << 0 << 15
                             << "SIGTERM";
    QTest::newRow("SIGABRT") << "kill -ABRT $$" << int(GameExit::Kind::Signal) << 0 << 6
                             << "SIGABRT";
}

// Real children end each way; the signal number is what Qt reports for a crash exit.
void LaunchServiceTest::gameEnds() {
    QFETCH(QString, behaviour);
    QFETCH(int, kindNumber);
    // The kind is passed through the data table as an int and cast back here.
    const auto kind = static_cast<GameExit::Kind>(kindNumber);
    QFETCH(int, exitCode);
    QFETCH(int, signal);
    QFETCH(QString, signalName);

    LaunchService service;
    QStringList order;
    // The service itself is the context object, so both slots run directly and record the order in
    // which the two signals come.
    connect(&service, &LaunchService::processFinished, &service,
            [&order] { order << QStringLiteral("finished"); });
    connect(&service, &LaunchService::gameEnded, &service,
            [&order] { order << QStringLiteral("ended"); });
    QSignalSpy ended(&service, &LaunchService::gameEnded);
    QVERIFY(service.launch(params(fakeJava("echo bye\n" + behaviour.toStdString()))));
    QVERIFY(ended.wait(5000));
    // Gives a repeated emission time to arrive.
    QTest::qWait(50); // nothing more may follow
    QCOMPARE(order, (QStringList{"finished", "ended"}));

    const GameExit end = endOf(ended);
    QCOMPARE(end.kind, kind);
    QCOMPARE(end.failed(), kind != GameExit::Kind::Normal);
    QCOMPARE(end.exitCode, exitCode);
    QCOMPARE(end.signal, signal);
    QCOMPARE(QString::fromStdString(end.signalName), signalName);
    QCOMPARE(end.serverId, std::string("alpha"));
    QCOMPARE(end.lastLines, std::vector<std::string>{"bye"});
    QVERIFY(!end.logFile.empty());
    QCOMPARE(keptRun(end.logFile).output, std::vector<std::string>{"bye"});
    // No crash-reports folder exists, so no report is named.
    QCOMPARE(end.crashReport, std::string());
}

void LaunchServiceTest::gameEndReachesAnotherThread() {
    QThread thread;
    QObject receiver;
    // The lambda runs in the worker thread because the receiver lives there and the connection is
    // queued.
    receiver.moveToThread(&thread);
    thread.start();
    LaunchService service;
    std::vector<std::string> lines;
    // Atomic, because the worker writes it while the main thread polls it.
    std::atomic<Qt::HANDLE> receivedOn = nullptr;
    connect(
        &service, &LaunchService::gameEnded, &receiver,
        [&](const GameExit& end) {
            lines = end.lastLines;
            receivedOn = QThread::currentThreadId();
        },
        Qt::QueuedConnection);
    QVERIFY(service.launch(params(fakeJava("echo across"))));
    QTRY_VERIFY_WITH_TIMEOUT(receivedOn.load() != nullptr, 5000);
    // Stopping and joining the worker before reading lines keeps the main thread from reading them
    // while the worker writes.
    thread.quit();
    thread.wait();
    QVERIFY(receivedOn != QThread::currentThreadId());
    QCOMPARE(lines, std::vector<std::string>{"across"});
}

// Fifty lines with the token among them: twenty from both channels, kept while the game runs,
// then thirty more from stdout alone, so the last thirty have one order.
void LaunchServiceTest::outputIsKeptAsItArrives() {
    std::string script;
    std::vector<std::string> expectedOut;
    std::vector<std::string> expectedErr;
    std::vector<std::string> expectedTail;
    for (int i = 1; i <= 50; ++i) {
        std::string text = "line " + std::to_string(i);
        if (i % 7 == 0)
            text += " token $ORV_ACCESS_TOKEN!";
        if (i % 10 == 0)
            text = "    at " + text; // a stack trace's indentation
        const bool toStderr = i <= 20 && i % 3 == 0;
        script += "printf '%s\\n' \"" + text + "\"" + (toStderr ? " >&2" : "") + "\n";
        if (i == 20)
            script += waitForGo();
        std::string shown = text;
        // The script expands the variable to the real token; the expected text has the mask in its
        // place.
        if (const auto at = shown.find("$ORV_ACCESS_TOKEN"); at != std::string::npos)
            shown.replace(at, std::string("$ORV_ACCESS_TOKEN").size(), "********");
        (toStderr ? expectedErr : expectedOut).push_back((toStderr ? "[err] " : "") + shown);
        if (i > 20)
            expectedTail.push_back(shown);
    }
    script += "exit 1";

    LaunchService service;
    QSignalSpy ended(&service, &LaunchService::gameEnded);
    QVERIFY(service.launch(params(fakeJava(script))));

    // The first twenty lines are on disk while the game still runs.
    const fs::path logs = Paths::gameLogsDir();
    // The run file exists while the game still runs.
    QTRY_COMPARE_WITH_TIMEOUT(GameLog::runFiles(logs, "alpha").size(), size_t(1), 5000);
    const fs::path file = GameLog::runFiles(logs, "alpha").front();
    // Waits until all twenty lines are on disk, because the service writes them as they come.
    QTRY_COMPARE_WITH_TIMEOUT(keptRun(file).output.size(), size_t(20), 5000);
    // A file without a footer shows that the end has not been written yet.
    QVERIFY(keptRun(file).footer.empty());
    QCOMPARE(ended.size(), 0);
    const QRegularExpression name(R"(^alpha_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.log$)");
    QVERIFY2(name.match(QString::fromStdString(file.filename().string())).hasMatch(), file.c_str());
    QCOMPARE(file.parent_path(), dir() / "data" / "logs" / "game");

    touch(goFile());
    QVERIFY(ended.wait(5000));
    const GameExit end = endOf(ended);
    QCOMPARE(end.kind, GameExit::Kind::ExitCode);
    QCOMPARE(end.exitCode, 1);
    QCOMPARE(end.logFile, file.string());
    QCOMPARE(end.lastLines, expectedTail);

    // Each channel keeps its own order; the two pipes are read as their data comes.
    const std::vector<std::string> kept = keptRun(file).output;
    QCOMPARE(kept.size(), size_t(50));
    std::vector<std::string> out;
    std::vector<std::string> err;
    for (const auto& line : kept)
        (line.rfind("[err] ", 0) == 0 ? err : out).push_back(line);
    QCOMPARE(out, expectedOut);
    QCOMPARE(err, expectedErr);
    // After the wait only stdout writes, so the last thirty kept lines have a fixed order.
    QCOMPARE(std::vector<std::string>(kept.end() - 30, kept.end()),
             std::vector<std::string>(expectedOut.end() - 30, expectedOut.end()));
    QVERIFY(readText(file).find("tok-SECRET-42") == std::string::npos);
}

void LaunchServiceTest::crashReportOfThisRun_data() {
    QTest::addColumn<bool>("writesReport");
    QTest::newRow("written during the run") << true;
    QTest::newRow("only an older one") << false;
}

void LaunchServiceTest::crashReportOfThisRun() {
    QFETCH(bool, writesReport);
    const fs::path reports = gameDir() / "crash-reports";
    const fs::path old = reports / "crash-old-client.txt";
    touch(old);
    // An hour back, so the old report predates the run.
    const auto hourAgo = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch() - std::chrono::hours(1));
    orv::test::setModifiedNs(old, hourAgo.count());

    const fs::path report = reports / "crash-new-client.txt";
    // A folder newer than any report is no report.
    std::string script = "mkdir -p " + shellQuoted((reports / "later").string()) +
                         " && touch -d '+1 hour' " + shellQuoted((reports / "later").string()) +
                         "\n";
    if (writesReport)
        script +=
            "echo '---- Minecraft Crash Report ----' > " + shellQuoted(report.string()) + "\n";
    script += "exit 255";

    LaunchService service;
    QSignalSpy ended(&service, &LaunchService::gameEnded);
    QVERIFY(service.launch(params(fakeJava(script))));
    QVERIFY(ended.wait(5000));
    // The folder exists, so the row really put it in the way.
    QVERIFY(fs::is_directory(reports / "later"));
    // Only a report written during this run is named; the older one gives an empty result.
    QCOMPARE(endOf(ended).crashReport, writesReport ? report.string() : std::string());
}

void LaunchServiceTest::keptRunsPerServer() {
    const fs::path logs = Paths::gameLogsDir();
    fs::create_directories(logs);
    std::vector<std::string> alpha;
    // Twenty-four runs one second apart.
    for (int second = 0; second < 24; ++second) {
        char name[64];
        std::snprintf(name, sizeof name, "alpha_2020-01-01_00-00-%02d.log", second);
        alpha.push_back(name);
    }
    // Same-second runs sort after their first one, by number.
    alpha.insert(alpha.begin() + 3, "alpha_2020-01-01_00-00-02_2.log");
    alpha.insert(alpha.begin() + 4, "alpha_2020-01-01_00-00-02_10.log");
    std::vector<std::string> others{"beta_2019-01-01_00-00-00.log",
                                    "alpha_beta_2019-01-01_00-00-00.log",
                                    "alpha_2019-01-01_00-00-00.log.bak",
                                    "alpha_2019-01-01_00-00-00_x.log",
                                    "alpha_2019-1-01_00-00-00.log",
                                    "alpha-2019-01-01_00-00-00.log",
                                    "notes.txt"};
    // Twenty-five runs of another server, more than one server keeps, are all left alone, since
    // only the launched server's runs are pruned.
    for (int i = 0; i < 25; ++i)
        others.push_back("beta_2018-01-01_00-00-" + std::string(i < 10 ? "0" : "") +
                         std::to_string(i) + ".log");
    for (const auto& name : alpha)
        touch(logs / name);
    for (const auto& name : others)
        touch(logs / name);
    // A folder named like a run is neither counted nor removed.
    fs::create_directories(logs / "alpha_2000-01-01_00-00-00.log"); // a folder is no run

    LaunchService service;
    QSignalSpy ended(&service, &LaunchService::gameEnded);
    QVERIFY(service.launch(params(fakeJava("exit 0"))));
    QVERIFY(ended.wait(5000));

    // The 19 newest of the 26 stay, with the new run the 20th.
    std::vector<std::string> expected(alpha.end() - 19, alpha.end());
    expected.push_back(fs::path(endOf(ended).logFile).filename().string());
    expected.insert(expected.end(), others.begin(), others.end());
    expected.push_back("alpha_2000-01-01_00-00-00.log");
    std::sort(expected.begin(), expected.end());
    QCOMPARE(namesIn(logs), expected);
    QCOMPARE(GameLog::runFiles(logs, "alpha").size(), GameLog::kKeptRuns);
    QCOMPARE(GameLog::runFiles(logs, "alpha").front().filename().string(),
             std::string("alpha_2020-01-01_00-00-05.log"));
}

// The names of the seconds the start can fall in are taken already.
void LaunchServiceTest::runsInOneSecondKeepTheirOwnFiles() {
    const fs::path logs = Paths::gameLogsDir();
    const std::time_t now = std::time(nullptr);
    std::vector<fs::path> taken;
    // Three seconds are taken, in case the start falls a second or two after now.
    for (std::time_t second = now; second < now + 3; ++second) {
        taken.push_back(logs / ("alpha_" + stampOf(second) + ".log"));
        orv::test::writeText(taken.back(), "earlier run\n");
    }
    LaunchService service;
    QSignalSpy ended(&service, &LaunchService::gameEnded);
    QVERIFY(service.launch(params(fakeJava("echo second run"))));
    QVERIFY(ended.wait(5000));

    const fs::path file = endOf(ended).logFile;
    QCOMPARE(file.parent_path(), logs);
    // The start second's name is taken, so the new run gets the _2 suffix.
    const QRegularExpression name(R"(^alpha_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_2\.log$)");
    QVERIFY2(name.match(QString::fromStdString(file.filename().string())).hasMatch(), file.c_str());
    QCOMPARE(keptRun(file).output, std::vector<std::string>{"second run"});
    // Taken files are never overwritten.
    for (const auto& path : taken)
        QCOMPARE(readText(path), std::string("earlier run\n"));
}

void LaunchServiceTest::outputNotKeptStillStarts_data() {
    QTest::addColumn<QString>("serverId");
    QTest::addColumn<bool>("logsFolderIsAFile");
    QTest::addColumn<QString>("warning");

    // The logs folder's path is occupied by a file, so it cannot be created.
    QTest::newRow("folder cannot be made") << "alpha" << true << "Cannot keep the game's output";
    // A slash, dots or an empty id would give a path outside the logs folder, or no name at all.
    QTest::newRow("id with a slash") << "../alpha" << false << "cannot name a file";
    QTest::newRow("id of dots") << ".." << false << "cannot name a file";
    QTest::newRow("empty id") << "" << false << "cannot name a file";
}

void LaunchServiceTest::outputNotKeptStillStarts() {
    QFETCH(QString, serverId);
    QFETCH(bool, logsFolderIsAFile);
    QFETCH(QString, warning);
    if (logsFolderIsAFile)
        orv::test::writeText(Paths::gameLogsDir(), "in the way");

    LaunchParams p = params(fakeJava("echo still runs"));
    p.serverId = serverId.toStdString();
    LaunchService service;
    QSignalSpy ended(&service, &LaunchService::gameEnded);
    LogCapture log;
    QVERIFY(service.launch(p));
    // The warning is logged during launch, before the game ends.
    QVERIFY(log.containsFragment(spdlog::level::warn, warning.toStdString()));
    QVERIFY(ended.wait(5000));
    const GameExit end = endOf(ended);
    QCOMPARE(end.kind, GameExit::Kind::Normal);
    QCOMPARE(end.logFile, std::string());
    QCOMPARE(end.serverId, p.serverId);
    // lastLines are still collected without a kept file.
    QCOMPARE(end.lastLines, std::vector<std::string>{"still runs"});
    // Nothing was written anywhere else either.
    std::vector<std::string> written;
    // Only the folders Paths::init makes remain, so a bad id such as "../alpha" wrote nothing
    // beside them.
    for (const auto& entry : fs::recursive_directory_iterator(dir() / "data"))
        written.push_back(fs::relative(entry.path(), dir() / "data").string());
    std::sort(written.begin(), written.end());
    std::vector<std::string> expected{"cache", "instances", "java", "logs"};
    if (logsFolderIsAFile)
        expected.push_back("logs/game");
    QCOMPARE(written, expected);
}

void LaunchServiceTest::startFailures_data() {
    QTest::addColumn<QString>("java");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing") << "no-jdk/bin/java"
                             << "the Java program does not exist";
    QTest::newRow("not executable") << "plain/java"
                                    << "the Java program is not executable";
    QTest::newRow("a folder") << "folder/java"
                              << "the Java path is a folder";
}

void LaunchServiceTest::startFailures() {
    QFETCH(QString, java);
    QFETCH(QString, reason);
    // Written as plain text without the executable bit.
    orv::test::writeText(dir() / "plain" / "java", "#!/bin/sh\nexit 0\n");
    fs::create_directories(dir() / "folder" / "java");
    const fs::path path = dir() / java.toStdString();

    LaunchService service;
    QSignalSpy ended(&service, &LaunchService::gameEnded);
    const auto result = service.launch(params(path));
    QVERIFY(!result);
    QCOMPARE(result.error().code, ErrorCode::GameStartFailed);
    // The error's subject is the path of the Java program.
    QCOMPARE(result.error().subject, path.string());
    const std::string& detail = result.error().detail;
    QVERIFY2(detail.rfind("Cannot start the Java program " + path.string() + ": " +
                              reason.toStdString() + "; ",
                          0) == 0,
             detail.c_str());
    // The system's own words follow.
    QVERIFY2(detail.size() > path.string().size() + reason.size() + 34, detail.c_str());
    // Gives a queued emission time to arrive; a start that fails emits no gameEnded.
    QTest::qWait(50);
    QCOMPARE(ended.size(), 0);
}

void LaunchServiceTest::keptRunTellsWhatRanAndHowItEnded_data() {
    QTest::addColumn<QString>("setup"); // before the first line
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<QString>("ending"); // "" on its own, "kill" or "terminate" by the player
    QTest::addColumn<QString>("serverName");
    QTest::addColumn<int>("javaVersion");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("minSeconds");

    // Runs 1.2 s, so the run time in the footer is at least 1 s.
    QTest::newRow("exit 0, after a second") << ""
                                            << "sleep 1.2"
                                            << ""
                                            << "Альфа" << 21 << "tok-SECRET-42"
                                            << "exit code 0" << 1;
    // An empty server name and Java version 0 leave out the parts in brackets from the header.
    QTest::newRow("exit 3, nothing known of name and Java") << ""
                                                            << "exit 3"
                                                            << ""
                                                            << "" << 0 << "tok-SECRET-42"
                                                            << "exit code 3" << 0;
    QTest::newRow("crash") << ""
                           << "kill -SEGV $$"
                           << ""
                           << "Альфа" << 17 << "tok-SECRET-42"
                           << "crashed, signal 11 (SIGSEGV)" << 0;
    // Quoting the command must not hide a token that holds a quote from the mask.
    QTest::newRow("killed by the player, token with a quote")
        << ""
        << "exec sleep 30"
        << "kill"
        << "Альфа" << 17 << "it's SECRET"
        << "ended by the player, signal 9 (SIGKILL)" << 0;
    // A request the game answers with its own code still counts as ended by the player.
    QTest::newRow("asked to end, answers with a code") << "trap 'exit 143' TERM"
                                                       << "while :; do sleep 0.05; done"
                                                       << "terminate"
                                                       << "Альфа" << 17 << "tok-SECRET-42"
                                                       << "ended by the player, exit code 143" << 0;
}

// The header says what ran, masked; the footer how and when it ended, and how long it ran.
void LaunchServiceTest::keptRunTellsWhatRanAndHowItEnded() {
    QFETCH(QString, setup);
    QFETCH(QString, behaviour);
    QFETCH(QString, ending);
    QFETCH(QString, serverName);
    QFETCH(int, javaVersion);
    QFETCH(QString, token);
    QFETCH(QString, result);
    QFETCH(int, minSeconds);

    // The token line comes first, after the setup, so a trap is in place once the line is seen.
    const fs::path java = fakeJava(setup.toStdString() + "\necho \"token=$ORV_ACCESS_TOKEN\"\n" +
                                   behaviour.toStdString() + "\n");
    LaunchParams p = params(java);
    p.serverName = serverName.toStdString();
    p.javaVersion = javaVersion;
    p.accessToken = token.toStdString();
    p.launch.main_class = "M";
    p.launch.natives_dir = "natives";
    p.launch.game_args = {"--accessToken", "${access_token}", "--gameDir", "${game_dir}"};

    LaunchService service;
    QSignalSpy ended(&service, &LaunchService::gameEnded);
    // Taken before launch, so the started time cannot be earlier.
    const std::time_t before = std::time(nullptr);
    QVERIFY(service.launch(p));
    // The file exists as soon as launch returns, with its header already written.
    const fs::path file = GameLog::runFiles(Paths::gameLogsDir(), "alpha").at(0);
    if (!ending.isEmpty()) {
        // The game's first line is out, so its trap, if any, is set.
        QTRY_VERIFY_WITH_TIMEOUT(!keptRun(file).output.empty(), 5000);
        // The row decides whether the player's end comes by kill or by terminate.
        if (ending == "kill")
            service.kill();
        else
            service.terminate();
    }
    // A game that ignored the request would be killed only after the grace period.
    QVERIFY(ended.wait(LaunchService::kTerminateGraceMs + 3000));
    const std::time_t after = std::time(nullptr);

    const KeptRun kept = keptRun(file);
    QCOMPARE(kept.output, std::vector<std::string>{"token=********"});
    const std::string folder = gameDir().string();
    const std::string name = serverName.isEmpty() ? "" : " (" + serverName.toStdString() + ")";
    const std::string version =
        javaVersion == 0 ? "" : " (Java " + std::to_string(javaVersion) + ")";
    // Seven header lines: title, start, server, Java, folder, command and the rule.
    QCOMPARE(kept.header.size(), size_t(7));
    QCOMPARE(kept.header.at(0), std::string("# OrvLauncher game log"));
    // Both times are local, followed by a numeric UTC offset.
    const QRegularExpression stamp(
        R"(^# (Started|Ended): +(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) [+-]\d{4}$)");
    const auto started = stamp.match(QString::fromStdString(kept.header.at(1)));
    QVERIFY2(started.hasMatch(), kept.header.at(1).c_str());
    QCOMPARE(kept.header.at(2), "# Server:   alpha" + name);
    QCOMPARE(kept.header.at(3), "# Java:     " + java.string() + version);
    QCOMPARE(kept.header.at(4), "# Folder:   " + folder);
    // Arguments with spaces or other letters are quoted as a shell would need them.
    QCOMPARE(kept.header.at(5), "# Command:  " + java.string() + " -Xms512m -Xmx4096m " +
                                    "'-Djava.library.path=" + folder + "/natives' " +
                                    "'-Dorg.lwjgl.librarypath=" + folder + "/natives' " +
                                    "M --accessToken '********' --gameDir '" + folder + "'");
    QCOMPARE(kept.header.at(6), std::string(GameLog::kRule));
    // Neither token shows anywhere in the file, not even partly.
    QVERIFY2(readText(file).find("SECRET") == std::string::npos, readText(file).c_str());

    QCOMPARE(kept.footer.size(), size_t(4));
    QCOMPARE(kept.footer.at(0), std::string(GameLog::kRule));
    const auto endedAt = stamp.match(QString::fromStdString(kept.footer.at(1)));
    QVERIFY2(endedAt.hasMatch(), kept.footer.at(1).c_str());
    // Without a zone, the text is read as local time, which makes it comparable with
    // time(nullptr).
    const auto toTime = [](const QString& text) {
        return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"))
            .toSecsSinceEpoch();
    };
    QVERIFY(toTime(started.captured(2)) >= before);
    QVERIFY(toTime(endedAt.captured(2)) <= after);
    QVERIFY(toTime(started.captured(2)) <= toTime(endedAt.captured(2)));
    QCOMPARE(kept.footer.at(2), "# Result:   " + result.toStdString());
    const QRegularExpression ran(R"(^# Ran for:  (\d+) s$)");
    const auto ranFor = ran.match(QString::fromStdString(kept.footer.at(3)));
    QVERIFY2(ranFor.hasMatch(), kept.footer.at(3).c_str());
    // Whole seconds, between minSeconds and the time the test measured around the run.
    QVERIFY(ranFor.captured(1).toInt() >= minSeconds);
    QVERIFY(ranFor.captured(1).toLongLong() <= after - before);
}

void LaunchServiceTest::durationText_data() {
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << 0 << "0 s";
    // Under a minute, only seconds.
    QTest::newRow("under a minute") << 59 << "59 s";
    // Minutes bring two-digit seconds.
    QTest::newRow("a minute") << 60 << "1 min 00 s";
    QTest::newRow("under an hour") << 3599 << "59 min 59 s";
    // 3 * 3600 + 2 * 60 + 5 = 10925 seconds; hours bring two-digit minutes as well.
    QTest::newRow("an evening") << 3 * 3600 + 2 * 60 + 5 << "3 h 02 min 05 s";
}

void LaunchServiceTest::durationText() {
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(GameLog::durationText(std::chrono::seconds(seconds))), text);
}

ORV_TEST_MAIN(LaunchServiceTest)
#include "tst_launchservice.moc"
