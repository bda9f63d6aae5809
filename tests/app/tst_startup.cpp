#include "BuildInfo.h"
#include "app/QtMessageLog.h"
#include "app/Startup.h"
#include "core/Config.h"
#include "network/ConnectionSettings.h"
#include "platform/Paths.h"
#include "support/LauncherProcess.h"
#include "support/LogCapture.h"
#include "support/TestMain.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <spdlog/spdlog.h>

#include <csignal>

// Runs the real launcher executable, each time with a fresh data folder.
class StartupTest : public QObject {
    Q_OBJECT

private:
    struct Run {
        int exitCode = -1;
        QString console;
        QString dataDir;
        QStringList logLines;
    };

    // Starts the launcher with `dataDir` as its data folder against an API that cannot be
    // reached, waits until it shows the connection screen (its failed health check is on the
    // console), then ends it with `signalNumber` as a desktop log-out or Ctrl+C would.
    static Run runLauncher(const QString& executable, const QString& dataDir,
                           int signalNumber = SIGTERM, QStringList arguments = {},
                           QProcessEnvironment env = {}) {
        QTemporaryDir runtime;
        if (env.isEmpty())
            env = orv::test::LauncherProcess::environment(runtime.path());
        orv::test::LauncherProcess process(executable, env);
        Run run;
        if (!process.start(arguments << QStringLiteral("--data-dir") << dataDir))
            return run;
        process.waitForOutput(QStringLiteral("Health check failed"));
        run.exitCode = process.stop(signalNumber);
        run.console = process.output();
        run.dataDir = dataDir;
        QFile log(
            QDir(run.dataDir)
                .filePath(QStringLiteral("logs/orv_%1.log")
                              .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")))));
        if (log.open(QIODevice::ReadOnly))
            run.logLines = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
        return run;
    }

    static QString copyLauncherInto(const QString& folder) {
        QDir().mkpath(folder);
        const QString copy = QDir(folder).filePath(QStringLiteral("OrvLauncher"));
        if (!QFile::copy(QStringLiteral(ORV_LAUNCHER_EXE), copy))
            return {};
        QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOwner);
        return copy;
    }

    static void writeFile(const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    static bool hasLine(const QStringList& lines, const QString& level, const QString& text) {
        const QString suffix = QStringLiteral("] [%1] [:] %2").arg(level, text);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QString& line) { return line.endsWith(suffix); });
    }

private slots:
    void freshStartLaysOutDataFolderAndLog();
    void terminationSignalsEndCleanly_data();
    void terminationSignalsEndCleanly();
    void unwritableDataFolderStillStarts();
    void builtInDefaultsWhenNothingLoads();
    void configurationSources_data();
    void configurationSources();
    void connectionSettingsLoggedOnce_data();
    void connectionSettingsLoggedOnce();
    void qtMessagesReachTheLogFile_data();
    void qtMessagesReachTheLogFile();
    void bringWindowToFront_data();
    void bringWindowToFront();
    void debugLinesOnlyWhenAsked_data();
    void debugLinesOnlyWhenAsked();
    void languageFromTheEnvironment_data();
    void languageFromTheEnvironment();
};

void StartupTest::freshStartLaysOutDataFolderAndLog() {
    QTemporaryDir root;
    // --data-dir wins over the environment's data folder, which stays untouched.
    auto env = orv::test::LauncherProcess::environment(root.filePath("runtime"));
    env.insert("XDG_DATA_HOME", root.filePath("xdg"));
    const Run run =
        runLauncher(QStringLiteral(ORV_LAUNCHER_EXE), root.filePath("data"), SIGTERM, {}, env);
    QCOMPARE(run.exitCode, 0);
    QVERIFY(!QFileInfo::exists(root.filePath("xdg")));

    QDir data(run.dataDir);
    QCOMPARE(data.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList({"cache", "instances", "java", "logs"}));
    const QString logName =
        QStringLiteral("orv_%1.log").arg(QDate::currentDate().toString("yyyy-MM-dd"));
    QCOMPARE(QDir(data.filePath("logs")).entryList(QDir::Files), QStringList{logName});

    QVERIFY(run.logLines.size() >= 3);
    const QRegularExpression start(
        R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] \[info\] \[:\] OrvLauncher starting$)");
    QVERIFY2(start.match(run.logLines.first()).hasMatch(), qPrintable(run.logLines.first()));
    QVERIFY(
        run.logLines.at(1).endsWith("[info] [:] Log file: " + data.filePath("logs/" + logName)));
    QVERIFY2(run.logLines.at(2).endsWith(QStringLiteral("[info] [:] Version ") + orv::kVersion),
             qPrintable(run.logLines.at(2)));
    QVERIFY2(run.logLines.last().endsWith("[info] [:] OrvLauncher shutting down (exit code 0)"),
             qPrintable(run.logLines.last()));

    QVERIFY(hasLine(run.logLines, "info", "Config loaded from embedded resource"));
    QVERIFY(!run.logLines.join('\n').contains("No config.json found"));
    QVERIFY(!run.logLines.join('\n').contains("Data directory"));
    QVERIFY(run.console.contains("Data directory: " + run.dataDir));
    QVERIFY(run.console.contains("OrvLauncher starting"));
}

void StartupTest::terminationSignalsEndCleanly_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// The event loop ends as after a normal quit: exit code 0, the signal and the shut-down line
// logged, the shut-down line last.
void StartupTest::terminationSignalsEndCleanly() {
    QFETCH(int, signalNumber);
    QTemporaryDir root;
    const Run run =
        runLauncher(QStringLiteral(ORV_LAUNCHER_EXE), root.filePath("data"), signalNumber);
    QCOMPARE(run.exitCode, 0);
    QVERIFY(hasLine(run.logLines, "info", "App initializing"));
    QVERIFY(hasLine(run.logLines, "info",
                    QStringLiteral("Received signal %1, quitting").arg(signalNumber)));
    QVERIFY2(run.logLines.last().endsWith("[info] [:] OrvLauncher shutting down (exit code 0)"),
             qPrintable(run.logLines.last()));
}

void StartupTest::unwritableDataFolderStillStarts() {
    QTemporaryDir root;
    const QString blocked = root.filePath("share");
    writeFile(blocked, "a file where the data folder should be");

    const Run run = runLauncher(QStringLiteral(ORV_LAUNCHER_EXE), blocked + "/OrvLauncher");
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.console.contains("Failed to create directory "), qPrintable(run.console));
    QVERIFY(run.console.contains("Cannot open the log file, logging to the console only: "));
    QVERIFY(run.console.contains("OrvLauncher shutting down (exit code 0)"));
}

// Without the embedded copy (and no file anywhere) the built-in defaults stay, with a warning.
void StartupTest::builtInDefaultsWhenNothingLoads() {
    orv::platform::Paths::init();
    QVERIFY(QFile::exists(":/config/config.json"));
    Q_CLEANUP_RESOURCE(orv_resources);
    QVERIFY(!QFile::exists(":/config/config.json"));

    auto& settings = orv::core::Config::instance().settings;
    settings.max_concurrent_downloads = 3;
    settings.proxy = "";
    settings.http2 = false;
    orv::test::LogCapture log;
    orv::app::loadConfig();
    Q_INIT_RESOURCE(orv_resources);
    // The network layer uses what the configuration says once it is loaded.
    QCOMPARE(orv::network::connectionSettings(), (orv::network::ConnectionSettings{"", false}));
    QVERIFY2(log.contains(spdlog::level::info, "Proxy: none; HTTP/2 off"), log.dump().c_str());

    QVERIFY2(
        log.contains(spdlog::level::warn, "No config.json found \u2014 using built-in defaults"),
        log.dump().c_str());
    QCOMPARE(orv::core::Config::instance().settings.max_concurrent_downloads, 3);
}

// Which configuration source wins: "beside" the executable, the "data" folder's, or the
// "embedded" copy. "broken" files fall through to the next source.
void StartupTest::configurationSources_data() {
    QTest::addColumn<QByteArray>("besideText");
    QTest::addColumn<QByteArray>("dataText");
    QTest::addColumn<QString>("winner");
    QTest::addColumn<bool>("parseError");

    const QByteArray good = R"({"settings":{"max_concurrent_downloads":2}})";
    const QByteArray broken = R"({"settings":)";
    QTest::newRow("none: embedded") << QByteArray() << QByteArray() << "embedded" << false;
    QTest::newRow("beside wins over data") << good << good << "beside" << false;
    QTest::newRow("data only") << QByteArray() << good << "data" << false;
    QTest::newRow("broken beside falls to data") << broken << good << "data" << true;
    QTest::newRow("both broken fall to embedded") << broken << broken << "embedded" << true;
}

void StartupTest::configurationSources() {
    QFETCH(QByteArray, besideText);
    QFETCH(QByteArray, dataText);
    QFETCH(QString, winner);
    QFETCH(bool, parseError);

    QTemporaryDir root;
    const QString launcher = copyLauncherInto(root.filePath("bin"));
    QVERIFY(!launcher.isEmpty());
    const QString beside = root.filePath("bin/config.json");
    const QString dataConfig = root.filePath("share/OrvLauncher/config.json");
    if (!besideText.isEmpty())
        writeFile(beside, besideText);
    if (!dataText.isEmpty())
        writeFile(dataConfig, dataText);

    const Run run = runLauncher(launcher, root.filePath("share/OrvLauncher"));
    QCOMPARE(run.exitCode, 0);
    const QString all = run.logLines.join('\n');

    const bool fromBeside = hasLine(run.logLines, "info", "Config loaded from " + beside);
    const bool fromData = hasLine(run.logLines, "info", "Config loaded from " + dataConfig);
    const bool fromEmbedded = hasLine(run.logLines, "info", "Config loaded from embedded resource");
    QCOMPARE(fromBeside, winner == "beside");
    QCOMPARE(fromData, winner == "data");
    QCOMPARE(fromEmbedded, winner == "embedded");
    QCOMPARE(all.contains("[error] [:] Failed to parse config: "), parseError);
    if (besideText.isEmpty())
        QVERIFY(hasLine(run.logLines, "info",
                        "Config file not found at " + beside + ", using defaults"));
    QVERIFY(!all.contains("No config.json found"));
}

// The launcher says once which proxy its transfers use, never with the password of one.
void StartupTest::connectionSettingsLoggedOnce_data() {
    QTest::addColumn<QByteArray>("besideText"); // empty: the embedded copy
    QTest::addColumn<QString>("httpsProxy");    // the environment's https_proxy; empty: unset
    QTest::addColumn<QString>("line");

    const QString none = "Proxy: from the environment (none set); HTTP/2 on";
    QTest::newRow("environment, nothing set") << QByteArray() << QString() << none;
    QTest::newRow("environment with credentials")
        << QByteArray() << "http://user:secret@127.0.0.1:9"
        << "Proxy: from the environment (https_proxy=http://***@127.0.0.1:9); HTTP/2 on";
    QTest::newRow("none, HTTP/2 off") << QByteArray(R"({"settings":{"proxy":"","http2":false}})")
                                      << "http://user:secret@127.0.0.1:9"
                                      << "Proxy: none; HTTP/2 off";
    QTest::newRow("a proxy URL with credentials")
        << QByteArray(R"({"settings":{"proxy":"socks5h://user:secret@127.0.0.1:9"}})") << QString()
        << "Proxy: socks5h://***@127.0.0.1:9; HTTP/2 on";
    QTest::newRow("an unusable value falls back to the environment")
        << QByteArray(R"({"settings":{"proxy":"ftp://user:secret@127.0.0.1:9"}})") << QString()
        << none;
}

void StartupTest::connectionSettingsLoggedOnce() {
    QFETCH(QByteArray, besideText);
    QFETCH(QString, httpsProxy);
    QFETCH(QString, line);

    QTemporaryDir root;
    const QString launcher = copyLauncherInto(root.filePath("bin"));
    QVERIFY(!launcher.isEmpty());
    if (!besideText.isEmpty())
        writeFile(root.filePath("bin/config.json"), besideText);
    QProcessEnvironment env = orv::test::LauncherProcess::environment(root.filePath("runtime"));
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"})
        env.remove(QString::fromLatin1(name));
    if (!httpsProxy.isEmpty())
        env.insert(QStringLiteral("https_proxy"), httpsProxy);

    const Run run = runLauncher(launcher, root.filePath("data"), SIGTERM, {}, env);
    QCOMPARE(run.exitCode, 0);
    const QStringList proxyLines =
        run.logLines.filter(QRegularExpression(QStringLiteral("\\] Proxy: ")));
    QCOMPARE(proxyLines.size(), 1);
    QVERIFY2(hasLine(run.logLines, "info", line), qPrintable(proxyLines.join('\n')));
    QVERIFY(!run.logLines.join('\n').contains("secret"));
    QVERIFY(!run.console.contains("secret"));
}

Q_LOGGING_CATEGORY(orvTestCategory, "orv.test")

// Qt's messages of every kind land in the log file at the matching level, with their category
// when it is not the default one.
void StartupTest::qtMessagesReachTheLogFile_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("categorised");
    QTest::addColumn<QString>("line");

    QTest::newRow("debug") << int(QtDebugMsg) << false << "[debug] [:] Qt: a debug message";
    QTest::newRow("info") << int(QtInfoMsg) << false << "[info] [:] Qt: an info message";
    QTest::newRow("warning") << int(QtWarningMsg) << false << "[warning] [:] Qt: a warning";
    QTest::newRow("critical") << int(QtCriticalMsg) << false << "[error] [:] Qt: a critical";
    QTest::newRow("warning of a category")
        << int(QtWarningMsg) << true << "[warning] [:] Qt orv.test: a warning";
}

void StartupTest::qtMessagesReachTheLogFile() {
    QFETCH(int, type);
    QFETCH(bool, categorised);
    QFETCH(QString, line);

    QTemporaryDir root;
    orv::platform::Paths::overrideDataDir(root.filePath("data").toStdString());
    // With debug lines on, as --debug asks, so that Qt's debug messages are written too.
    orv::app::setupLogging(true);
    orv::platform::Paths::overrideDataDir({});
    {
        const orv::app::QtMessageLog qtMessages;
        const QString text = line.section(QStringLiteral(": "), -1);
        switch (QtMsgType(type)) {
        case QtDebugMsg:
            qDebug().noquote() << text;
            break;
        case QtInfoMsg:
            qInfo().noquote() << text;
            break;
        case QtWarningMsg:
            if (categorised)
                qCWarning(orvTestCategory).noquote() << text;
            else
                qWarning().noquote() << text;
            break;
        default:
            qCritical().noquote() << text;
            break;
        }
    }
    // Qt Test's own handler is back: it must see this one.
    QTest::ignoreMessage(QtWarningMsg, "after the handler is gone");
    qWarning("after the handler is gone");
    spdlog::default_logger()->flush();

    QFile log(QString::fromStdString(orv::platform::Paths::logFile().string()));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    QVERIFY2(std::any_of(lines.begin(), lines.end(),
                         [&](const QString& logged) { return logged.endsWith(line); }),
             qPrintable(lines.join('\n')));
    QVERIFY(!lines.join('\n').contains("after the handler is gone"));
}

void StartupTest::bringWindowToFront_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("visibleAfter");
    QTest::addColumn<QString>("logged");

    const QString raised = QStringLiteral("Another start brought the window to the front");
    QTest::newRow("shown") << "shown" << true << raised;
    QTest::newRow("minimised") << "minimised" << true << raised;
    QTest::newRow("hidden while a game runs")
        << "hidden" << false << "Another start while the window is hidden; it stays hidden";
}

void StartupTest::bringWindowToFront() {
    QFETCH(QString, state);
    QFETCH(bool, visibleAfter);
    QFETCH(QString, logged);

    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (state == "minimised")
        window.showMinimized();
    else if (state == "hidden")
        window.hide();

    orv::test::LogCapture log;
    orv::app::bringWindowToFront(window);
    QVERIFY2(log.contains(spdlog::level::info, logged.toStdString()), log.dump().c_str());
    QCOMPARE(window.isVisible(), visibleAfter);
    QVERIFY(!window.isMinimized());
    if (visibleAfter)
        QTRY_COMPARE(QApplication::activeWindow(), &window);
}

// The launcher's log keeps to info and above unless someone asks for more.
void StartupTest::debugLinesOnlyWhenAsked_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("logLevel"); // ORV_LOG_LEVEL; empty: unset
    QTest::addColumn<bool>("debugLines");

    QTest::newRow("neither") << QStringList() << "" << false;
    QTest::newRow("--debug") << QStringList{"--debug"} << "" << true;
    QTest::newRow("ORV_LOG_LEVEL=debug") << QStringList() << "debug" << true;
}

void StartupTest::debugLinesOnlyWhenAsked() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, logLevel);
    QFETCH(bool, debugLines);

    QTemporaryDir root;
    auto env = orv::test::LauncherProcess::environment(root.filePath("runtime"));
    env.remove(QStringLiteral("ORV_LOG_LEVEL"));
    if (!logLevel.isEmpty())
        env.insert(QStringLiteral("ORV_LOG_LEVEL"), logLevel);
    const Run run = runLauncher(QStringLiteral(ORV_LAUNCHER_EXE), root.filePath("data"), SIGTERM,
                                arguments, env);
    QCOMPARE(run.exitCode, 0);
    const QStringList debug = run.logLines.filter(QStringLiteral("] [debug] [:] "));
    // The health check's request is one of them.
    QCOMPARE(!debug.filter(QStringLiteral("[debug] [:] GET ")).isEmpty(), debugLines);
    QCOMPARE(!debug.isEmpty(), debugLines);
    QCOMPARE(hasLine(run.logLines, "info", "Debug lines are on"), debugLines);
}

// Which catalogue the launcher opens with, from the environment alone or from the setting.
void StartupTest::languageFromTheEnvironment_data() {
    QTest::addColumn<QString>("lang");     // LANG; a null string: unset
    QTest::addColumn<QString>("lcAll");    // LC_ALL
    QTest::addColumn<QString>("language"); // LANGUAGE
    QTest::addColumn<QString>("setting");  // settings.language in the data folder's config.json
    QTest::addColumn<QString>("chosen");

    const QString unset;
    // A fresh container states no language: the community's own is the better guess.
    QTest::newRow("nothing set") << unset << unset << unset << unset << "ru";
    QTest::newRow("LANG=C") << "C" << unset << unset << unset << "ru";
    QTest::newRow("LANG=POSIX") << "POSIX" << unset << unset << unset << "ru";
    QTest::newRow("LANG=C.UTF-8") << "C.UTF-8" << unset << unset << unset << "ru";
    QTest::newRow("LANG=en_US.UTF-8") << "en_US.UTF-8" << unset << unset << unset << "en";
    QTest::newRow("LANG=ru_RU.UTF-8") << "ru_RU.UTF-8" << unset << unset << unset << "ru";
    QTest::newRow("LANG=de_DE.UTF-8") << "de_DE.UTF-8" << unset << unset << unset << "en";
    QTest::newRow("LC_ALL=C over LANG=en_US") << "en_US.UTF-8"
                                              << "C" << unset << unset << "ru";
    QTest::newRow("LC_ALL=en_US over LANG=ru_RU") << "ru_RU.UTF-8"
                                                  << "en_US.UTF-8" << unset << unset << "en";
    QTest::newRow("LANGUAGE=ru:en over LANG=en_US")
        << "en_US.UTF-8" << unset << "ru:en" << unset << "ru";
    QTest::newRow("LANGUAGE=de over LANG=ru_RU") << "ru_RU.UTF-8" << unset << "de" << unset << "en";
    QTest::newRow("setting en over nothing set") << unset << unset << unset << "en"
                                                 << "en";
    QTest::newRow("setting en over LANG=ru_RU") << "ru_RU.UTF-8" << unset << unset << "en"
                                                << "en";
    QTest::newRow("setting ru over LANG=en_US") << "en_US.UTF-8" << unset << unset << "ru"
                                                << "ru";
}

void StartupTest::languageFromTheEnvironment() {
    QFETCH(QString, lang);
    QFETCH(QString, lcAll);
    QFETCH(QString, language);
    QFETCH(QString, setting);
    QFETCH(QString, chosen);

    QTemporaryDir root;
    auto env = orv::test::LauncherProcess::environment(root.filePath("runtime"));
    const std::pair<const char*, QString> variables[] = {
        {"LANG", lang}, {"LC_ALL", lcAll}, {"LANGUAGE", language}};
    for (const auto& [name, value] : variables) {
        env.remove(QString::fromLatin1(name));
        if (!value.isNull())
            env.insert(QString::fromLatin1(name), value);
    }
    for (const char* name : {"LC_MESSAGES", "LC_CTYPE"})
        env.remove(QString::fromLatin1(name));
    if (!setting.isNull())
        writeFile(root.filePath("data/config.json"),
                  QStringLiteral(R"({"settings":{"language":"%1"}})").arg(setting).toUtf8());

    const Run run =
        runLauncher(QStringLiteral(ORV_LAUNCHER_EXE), root.filePath("data"), SIGTERM, {}, env);
    QCOMPARE(run.exitCode, 0);
    const QStringList lines = run.logLines.filter(QStringLiteral("] [info] [:] Language: "));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(QStringLiteral("] Language: %1 (").arg(chosen)),
             qPrintable(lines.first()));
}

ORV_TEST_MAIN(StartupTest)
#include "tst_startup.moc"
