#include "app/Startup.h"
#include "platform/Paths.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

#include <spdlog/spdlog.h>

#include <filesystem>
#include <string>

using orv::platform::Paths;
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
    void infoIsOnDiskWithinASecond();
    void warningsAndErrorsAreOnDiskAtOnce_data();
    void warningsAndErrorsAreOnDiskAtOnce();
};

void LoggingTest::initTestCase() {
    QVERIFY(m_root.isValid());
    Paths::overrideDataDir(m_root.filePath(QStringLiteral("data")).toStdString());
    orv::app::setupLogging();
    m_logFile = Paths::logFile();
    QTRY_VERIFY_WITH_TIMEOUT(inFile("OrvLauncher starting"), 2000);
}

void LoggingTest::infoIsOnDiskWithinASecond() {
    const std::string debug = marker("debug");
    const std::string info = marker("info");
    spdlog::debug(debug);
    spdlog::info(info);
    QTRY_VERIFY_WITH_TIMEOUT(inFile(info), 2000);
    QVERIFY(inFile(debug));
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

ORV_TEST_MAIN(LoggingTest)
#include "tst_logging.moc"
