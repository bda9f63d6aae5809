#include "app/Startup.h"
#include "core/Config.h"
#include "platform/Paths.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

#include <spdlog/spdlog.h>

#include <filesystem>
#include <string>

using orv::platform::Paths;
using orv::test::LogCapture;
using orv::test::readText;
namespace fs = std::filesystem;

// The launcher's own log file, as setupLogging makes it, read while the logger keeps running: a
// crash or a kill must not take the last lines with it.
class LoggingTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;
    fs::path m_logFile;
    int m_count = 0;

    bool inFile(const std::string& text) const {
        return readText(m_logFile).find(text) != std::string::npos;
    }
    std::string marker(const char* kind) {
        return kind + std::string(" line ") + std::to_string(++m_count);
    }

private slots:
    void initTestCase();
    void cleanup();
    void infoIsOnDiskWithinASecond();
    void warningsAndErrorsAreOnDiskAtOnce_data();
    void warningsAndErrorsAreOnDiskAtOnce();
    void debugLinesOnlyWhenAsked_data();
    void debugLinesOnlyWhenAsked();
    void normalStartLogsNoWarningNorDebug();
};

void LoggingTest::initTestCase() {
    QVERIFY(m_root.isValid());
    Paths::overrideDataDir(m_root.filePath(QStringLiteral("data")).toStdString());
    orv::app::setupLogging();
    m_logFile = Paths::logFile();
    QTRY_VERIFY_WITH_TIMEOUT(inFile("OrvLauncher starting"), 2000);
}

void LoggingTest::cleanup() {
    qunsetenv("ORV_LOG_LEVEL");
    orv::app::setupLogging();
}

void LoggingTest::infoIsOnDiskWithinASecond() {
    const std::string info = marker("info");
    spdlog::info(info);
    QTRY_VERIFY_WITH_TIMEOUT(inFile(info), 2000);
}

void LoggingTest::warningsAndErrorsAreOnDiskAtOnce_data() {
    QTest::addColumn<int>("level");
    QTest::newRow("warning") << int(spdlog::level::warn);
    QTest::newRow("error") << int(spdlog::level::err);
    QTest::newRow("critical") << int(spdlog::level::critical);
}

void LoggingTest::warningsAndErrorsAreOnDiskAtOnce() {
    QFETCH(int, level);
    // Whatever came before goes with it.
    const std::string before = marker("info");
    const std::string line = marker("serious");
    spdlog::info(before);
    spdlog::log(static_cast<spdlog::level::level_enum>(level), line);
    QVERIFY(inFile(line));
    QVERIFY(inFile(before));
}

// --debug or ORV_LOG_LEVEL=debug; nothing else brings the debug lines.
void LoggingTest::debugLinesOnlyWhenAsked_data() {
    QTest::addColumn<bool>("option");
    QTest::addColumn<QString>("environment"); // ORV_LOG_LEVEL; empty: unset
    QTest::addColumn<bool>("debugLines");

    QTest::newRow("neither") << false << "" << false;
    QTest::newRow("--debug") << true << "" << true;
    QTest::newRow("ORV_LOG_LEVEL=debug") << false << "debug" << true;
    QTest::newRow("ORV_LOG_LEVEL=DEBUG") << false << "DEBUG" << true;
    QTest::newRow("ORV_LOG_LEVEL=info") << false << "info" << false;
    QTest::newRow("--debug beside ORV_LOG_LEVEL=info") << true << "info" << true;
}

void LoggingTest::debugLinesOnlyWhenAsked() {
    QFETCH(bool, option);
    QFETCH(QString, environment);
    QFETCH(bool, debugLines);
    if (!environment.isEmpty())
        qputenv("ORV_LOG_LEVEL", environment.toUtf8());

    QCOMPARE(orv::app::debugLoggingWanted(option), debugLines);
    orv::app::setupLogging(orv::app::debugLoggingWanted(option));
    const std::string debug = marker("debug");
    const std::string info = marker("info");
    spdlog::debug(debug);
    spdlog::info(info);
    QTRY_VERIFY_WITH_TIMEOUT(inFile(info), 2000);
    QCOMPARE(inFile(debug), debugLines);
}

// A start on a fresh install: no config.json beside the program nor in the data folder yet (the
// embedded copy is used), the language from the locale. Nothing in it is worth a warning, and
// debug lines stay out.
void LoggingTest::normalStartLogsNoWarningNorDebug() {
    LogCapture log(LogCapture::Levels::AsLogged);
    orv::app::loadConfig();
    orv::app::installTranslations();
    spdlog::debug("a debug line");
    QVERIFY2(log.containsFragment(spdlog::level::info, "Config file not found at "),
             log.dump().c_str());
    QVERIFY(log.contains(spdlog::level::info, "Config loaded from embedded resource"));
    QVERIFY2(log.messages(spdlog::level::warn).empty(), log.dump().c_str());
    QVERIFY2(log.messages(spdlog::level::err).empty(), log.dump().c_str());
    QVERIFY2(log.messages(spdlog::level::debug).empty(), log.dump().c_str());
    orv::test::pinLanguage();
}

ORV_TEST_MAIN(LoggingTest)
#include "tst_logging.moc"
