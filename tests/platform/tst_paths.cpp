/*
 * Checks how Paths finds the data folder (from XDG_DATA_HOME, HOME or a folder given on the
 * command line), what init creates and logs, the paths it composes for an instance, and the dated
 * log file name. Most cases set the environment through EnvOverride, which puts each variable back
 * when the case ends, so one row's settings never reach the next. The data-driven slots feed their
 * rows through QFETCH, and cases that call init first point XDG_DATA_HOME at a fresh temporary
 * folder, so Paths::dataDir() resolves inside it.
 */
#include "platform/Paths.h"
#include "support/LogCapture.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>

using orv::platform::Paths;
using orv::test::LogCapture;
namespace fs = std::filesystem;

namespace {

// Sorted, so the comparison against an expected list does not depend on the order in which the
// directory iterator happens to return entries.
std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Sets or clears one environment variable for the lifetime of the object.
class EnvOverride {
public:
    // Records whether the variable was set and its old value before touching it; passing set =
    // false unsets the variable instead of setting it to an empty value.
    EnvOverride(const char* name, const QByteArray& value, bool set = true)
        : m_name(name)
        , m_hadValue(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name)) {
        if (set)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    // Restores the variable to its earlier state: one that was unset before is unset again rather
    // than left set to an empty string.
    ~EnvOverride() {
        if (m_hadValue)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    // Needed besides m_old because qgetenv returns an empty array both for an unset variable and
    // for one set to the empty string.
    bool m_hadValue;
    QByteArray m_old;
};

} // namespace

class PathsTest : public QObject {
    Q_OBJECT

private slots:
    void resolveDataDir_data();
    void resolveDataDir();
    void overriddenDataDir_data();
    void overriddenDataDir();
    void initCreatesExactlyTheBaseFolders();
    void initReportsFoldersItCannotCreate();
    void serverPaths();
    void logFileNameUsesTheLocalDate();
};

// Each row gives XDG_DATA_HOME and HOME, each with a flag for whether it is set at all, and the
// folder resolveDataDir should return.
void PathsTest::resolveDataDir_data() {
    QTest::addColumn<QByteArray>("xdg");
    QTest::addColumn<bool>("xdgSet");
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<bool>("homeSet");
    QTest::addColumn<QString>("expected");

    QTest::newRow("XDG_DATA_HOME")
        << QByteArray("/x/data") << true << QByteArray("/h") << true << "/x/data/OrvLauncher";
    // Set but empty counts as not set, so the HOME fallback under .local/share applies.
    QTest::newRow("empty XDG_DATA_HOME falls back to HOME")
        << QByteArray() << true << QByteArray("/h") << true << "/h/.local/share/OrvLauncher";
    // Only an absolute XDG_DATA_HOME is used; "rel/data" yields the same HOME-based folder as the
    // unset case.
    QTest::newRow("relative XDG_DATA_HOME is ignored")
        << QByteArray("rel/data") << true << QByteArray("/h") << true
        << "/h/.local/share/OrvLauncher";
    QTest::newRow("no XDG_DATA_HOME")
        << QByteArray() << false << QByteArray("/h") << true << "/h/.local/share/OrvLauncher";
    // With neither variable set, the result is the bare folder name, which is relative to the
    // current directory.
    QTest::newRow("neither: relative folder")
        << QByteArray() << false << QByteArray() << false << "OrvLauncher";
}

void PathsTest::resolveDataDir() {
    QFETCH(QByteArray, xdg);
    QFETCH(bool, xdgSet);
    QFETCH(QByteArray, home);
    QFETCH(bool, homeSet);
    QFETCH(QString, expected);

    // Both overrides are restored when the case returns, in the reverse order of their
    // declaration.
    EnvOverride xdgVar("XDG_DATA_HOME", xdg, xdgSet);
    EnvOverride homeVar("HOME", home, homeSet);
    // resolveDataDir is called here without Paths::init, straight from the environment just set.
    QCOMPARE(QString::fromStdString(Paths::resolveDataDir().string()), expected);
}

// A folder named on the command line wins over the environment, is absolute and has no
// trailing separator or dot components.
void PathsTest::overriddenDataDir_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("expected"); // relative to the current directory unless absolute

    QTest::newRow("absolute") << "/srv/orv"
                              << "/srv/orv";
    QTest::newRow("trailing separator") << "/srv/orv/"
                                        << "/srv/orv";
    QTest::newRow("dot components") << "/srv/./a/../orv/."
                                    << "/srv/orv";
    QTest::newRow("root") << "/"
                          << "/";
    QTest::newRow("relative") << "portable/data"
                              << "portable/data";
    // The trailing separator is dropped and the ".." is kept, because lexical normalisation cannot
    // remove a leading parent step.
    QTest::newRow("relative with parent") << "../data/"
                                          << "../data";
}

void PathsTest::overriddenDataDir() {
    QFETCH(QString, given);
    QFETCH(QString, expected);

    // XDG_DATA_HOME is set so that the override is shown to win over it.
    EnvOverride xdg("XDG_DATA_HOME", "/x/data");
    // Joining an absolute path replaces the left side, so "/srv/orv" stays "/srv/orv", while
    // "portable/data" becomes the current directory followed by portable/data; normalising then
    // drops dots and trailing separators.
    const fs::path wanted = (fs::current_path() / expected.toStdString()).lexically_normal();
    Paths::overrideDataDir(given.toStdString());
    const fs::path resolved = Paths::resolveDataDir();
    // The override is cleared before any comparison, because a failing QCOMPARE returns from the
    // function and would otherwise leave it in force for later cases.
    Paths::overrideDataDir({});
    QCOMPARE(QString::fromStdString(resolved.string()), QString::fromStdString(wanted.string()));
    // With the override cleared, the environment decides again.
    QCOMPARE(QString::fromStdString(Paths::resolveDataDir().string()),
             QStringLiteral("/x/data/OrvLauncher"));
}

// After init the data folder holds exactly the four base folders, all of them empty, and the log
// names the data folder.
void PathsTest::initCreatesExactlyTheBaseFolders() {
    QTemporaryDir root;
    // "fresh/share" does not exist yet, so init has to create the missing parents as well.
    EnvOverride xdg("XDG_DATA_HOME", root.filePath("fresh/share").toUtf8());
    const fs::path dataDir = fs::path(root.filePath("fresh/share").toStdString()) / "OrvLauncher";

    LogCapture log;
    Paths::init();
    QCOMPARE(Paths::dataDir(), dataDir);
    // Comparing the full sorted list also proves that init created nothing beyond these four.
    QCOMPARE(entriesOf(dataDir), (std::vector<std::string>{"cache", "instances", "java", "logs"}));
    for (const char* folder : {"cache", "instances", "java", "logs"})
        QVERIFY(fs::is_empty(dataDir / folder));
    QVERIFY(log.contains(spdlog::level::info, "Data directory: " + dataDir.string()));

    // A second start with everything in place says only where the data lives.
    log.clear();
    // The second run finds every folder in place, so the single log line means init reports only
    // folders it had to create.
    Paths::init();
    QCOMPARE(log.lines().size(), size_t(1));
    QCOMPARE(log.lines().front().text, "Data directory: " + dataDir.string());
}

// A regular file named java blocks that folder, so exactly one creation fails and is logged.
void PathsTest::initReportsFoldersItCannotCreate() {
    QTemporaryDir root;
    EnvOverride xdg("XDG_DATA_HOME", root.path().toUtf8());
    const fs::path dataDir = fs::path(root.path().toStdString()) / "OrvLauncher";
    fs::create_directories(dataDir);
    std::ofstream(dataDir / "java") << "a file where a folder belongs";

    LogCapture log;
    Paths::init();
    const auto errors = log.messages(spdlog::level::err);
    QCOMPARE(errors.size(), size_t(1));
    // rfind with position 0 is a prefix test; whatever follows the prefix is the system's reason,
    // which varies. The error text is printed if the check fails.
    QVERIFY2(errors.front().rfind(
                 "Failed to create directory " + (dataDir / "java").string() + ": ", 0) == 0,
             errors.front().c_str());
    // The folders after the failing one are still made.
    QVERIFY(fs::is_directory(dataDir / "logs"));
    // cache is checked as well, alongside logs, to show that folders other than the blocked one
    // are still created.
    QVERIFY(fs::is_directory(dataDir / "cache"));
}

void PathsTest::serverPaths() {
    QTemporaryDir root;
    EnvOverride xdg("XDG_DATA_HOME", root.path().toUtf8());
    // init is called first so that dataDir() points inside the temporary root.
    Paths::init();
    const fs::path instance = Paths::dataDir() / "instances" / "alpha";
    QCOMPARE(Paths::instanceDir("alpha"), instance);
    QCOMPARE(Paths::manifestFile("alpha"), instance / ".orv" / "manifest.json");
    QCOMPARE(Paths::stagingDir("alpha"), instance / ".orv" / "staging");
    QCOMPARE(Paths::backupDir("alpha"), instance / ".orv" / "backup");
    QCOMPARE(Paths::configFile(), Paths::dataDir() / "config.json");
    QCOMPARE(Paths::logFile().parent_path(), Paths::dataDir() / "logs");
    QVERIFY(!fs::exists(instance)); // composing a path creates nothing
}

void PathsTest::logFileNameUsesTheLocalDate() {
    // The empty braces zero every field that is not set below.
    std::tm day{};
    day.tm_year = 2026 - 1900;
    // tm_mon counts from 0, so 11 is December, and tm_year counts from 1900.
    day.tm_mon = 11;
    day.tm_mday = 5;
    // 23:59 is close to midnight, so on a machine west of UTC a name taken from the UTC date would
    // read 2026-12-06; the expected 12-05 shows that the local date is used.
    day.tm_hour = 23;
    day.tm_min = 59;
    // -1 lets mktime decide whether daylight saving time applies on that date.
    day.tm_isdst = -1;
    QCOMPARE(Paths::logFileName(std::mktime(&day)), std::string("orv_2026-12-05.log"));
}

ORV_TEST_MAIN(PathsTest)
#include "tst_paths.moc"
