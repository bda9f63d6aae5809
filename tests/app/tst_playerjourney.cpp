#include "BuildInfo.h"
#include "app/App.h"
#include "core/Config.h"
#include "core/GameLog.h"
#include "core/ManifestManager.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "support/DevApi.h"
#include "support/LogCapture.h"
#include "support/TestArchive.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"
#include "support/WindowDriver.h"
#include "ui/ConnectionScreen.h"
#include "ui/DownloadScreen.h"
#include "ui/LoginScreen.h"
#include "ui/MainWindow.h"
#include "ui/ServerListScreen.h"
#include "ui/ServerRowDelegate.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>

using orv::app::App;
using orv::models::HealthStatus;
using orv::ui::MainWindow;
using spdlog::level::err;
using spdlog::level::info;

Q_DECLARE_METATYPE(orv::models::HealthStatus)

namespace {

constexpr int kStepLimitMs = 30000;

const QString kNoAnswerText =
    QStringLiteral("Сервер сообщества не отвечает. Проверьте подключение к интернету.");
const QString kMaintenanceText = QStringLiteral(
    "На сервере сообщества идут технические работы. Лаунчер подключится сам, как только они "
    "закончатся.");

// Modal boxes and dialogs run their own event loop inside the call that opens them, so a test
// cannot wait for them after that call: this acts on the next modal widget from a timer.
class ModalWatcher : public QObject {
public:
    // `act` gets the active modal widget and returns true once it has dealt with it.
    explicit ModalWatcher(std::function<bool(QWidget*)> act)
        : m_act(std::move(act)) {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal != nullptr && m_act(modal)) {
                m_timer.stop();
                m_done = true;
            }
        });
        m_timer.start(20);
    }

    // Records the next message box's title and text, then presses its button labelled
    // `buttonText` (its default button when empty).
    static std::unique_ptr<ModalWatcher> closingMessageBox(QString* title, QString* text,
                                                           const QString& buttonText = {},
                                                           std::function<void()> whileShown = {}) {
        return std::make_unique<ModalWatcher>([=](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box == nullptr)
                return false;
            if (whileShown)
                whileShown();
            *title = box->windowTitle();
            *text = box->text();
            QAbstractButton* button = box->defaultButton();
            for (QAbstractButton* candidate : box->buttons())
                if (candidate->text() == buttonText)
                    button = candidate;
            if (button == nullptr)
                button = box->buttons().value(0);
            button->click();
            return true;
        });
    }

    // Presses "Восстановить установку" in the settings dialog.
    static std::unique_ptr<ModalWatcher> pressingRepair() {
        return std::make_unique<ModalWatcher>([](QWidget* modal) {
            auto* button = modal->findChild<QPushButton*>(QStringLiteral("repairButton"));
            if (button == nullptr)
                return false;
            button->click();
            return true;
        });
    }

    bool done() const { return m_done; }

private:
    std::function<bool(QWidget*)> m_act;
    QTimer m_timer;
    bool m_done = false;
};

// Every update notice shown, answered with the button labelled `press`; other boxes are left
// alone.
class UpdateNotices : public QObject {
public:
    UpdateNotices() {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || box->windowTitle() != QStringLiteral("Обновление доступно"))
                return;
            m_texts << box->text();
            m_buttons.clear();
            QAbstractButton* chosen = nullptr;
            for (QAbstractButton* button : box->buttons()) {
                m_buttons << button->text();
                if (button->text() == m_press)
                    chosen = button;
            }
            if (chosen == nullptr)
                chosen = box->defaultButton();
            chosen->click();
        });
        m_timer.start(20);
    }

    void press(const QString& button) { m_press = button; }
    const QStringList& texts() const { return m_texts; }
    const QStringList& buttons() const { return m_buttons; }

private:
    QTimer m_timer;
    QString m_press = QStringLiteral("Закрыть");
    QStringList m_texts;
    QStringList m_buttons;
};

// With ORV_JOURNEY_SHOTS naming a folder, the journey leaves pictures of its main moments there:
// the whole screen on a real (or virtual) X display, the window alone otherwise.
void snapshot(QWidget* window, const char* name) {
    const QString folder = qEnvironmentVariable("ORV_JOURNEY_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(QString::fromLatin1(name) + ".png");
    QTest::qWait(300); // let the window manager and the painting settle
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        QProcess::execute(QStringLiteral("import"), {"-window", "root", file});
    else
        window->grab().save(file);
}

} // namespace

// The player's whole journey through the real controller and window, clicked and typed as a
// player would, against the local community API. The slots run in order and share one launcher.
class PlayerJourneyTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dataRoot;
    std::unique_ptr<orv::test::DevApi> m_api;
    std::unique_ptr<App> m_app;
    std::unique_ptr<orv::test::LogCapture> m_log;
    int m_apiPort = 0;
    QTemporaryDir m_served; // files the API serves at /files/
    std::string m_runtimeName;
    QList<QUrl> m_openedUrls; // what the launcher would have opened in the browser
    bool m_urlsOpen = true;   // whether the desktop could open them

    void useFreshDataFolder() {
        m_dataRoot = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", m_dataRoot->path().toUtf8());
        orv::platform::Paths::init();
    }

    static void pointAt(const QString& baseUrl) {
        orv::core::Config::instance().endpoints.base_url = baseUrl.toStdString();
    }

    // Replaces the running API, on the same port, with one started with `arguments`.
    void restartApi(QStringList arguments) {
        m_api.reset();
        arguments << "--port" << QString::number(m_apiPort);
        m_api = std::make_unique<orv::test::DevApi>(arguments);
        QVERIFY2(m_api->isRunning(), qPrintable(m_api->errorOutput()));
    }

    // From the server list: signs out, replaces the API (its sessions go with it) and signs in.
    void signInAfresh(const QStringList& apiArguments) {
        if (screen() == MainWindow::ServerListIndex)
            clickOnList("logoutButton");
        restartApi(apiArguments);
        signIn(QStringLiteral("player@orv.example"), QStringLiteral("orv-demo"));
        QTRY_COMPARE(screen(), int(MainWindow::ServerListIndex));
        QTRY_COMPARE(listStatus(), QStringLiteral("Доступно серверов: 3"));
    }

    // A runtime for Java `version` as a tar.gz served at /files/: its java runs the machine's
    // own, and incompressible padding makes the archive `paddingBytes` large. The configuration
    // offers it for this machine.
    void offerJavaRuntime(int version, std::size_t paddingBytes) {
        const QString realJava =
            QFileInfo(QStandardPaths::findExecutable("java")).canonicalFilePath();
        QVERIFY(!realJava.isEmpty());
        std::string padding(paddingBytes, '\0');
        std::mt19937 random(version);
        for (char& byte : padding)
            byte = static_cast<char>(random());
        const std::string name = "jre-" + std::to_string(version) + ".tar.gz";
        const std::filesystem::path archive =
            m_served.filePath(QString::fromStdString(name)).toStdString();
        QVERIFY(orv::test::writeArchive(
            archive, orv::test::ArchiveFormat::TarGz,
            {orv::test::ArchiveItem::file(
                 "jre/bin/java", "#!/bin/sh\nexec '" + realJava.toStdString() + "' \"$@\"\n", 0755),
             orv::test::ArchiveItem::file("jre/lib/padding.bin", padding)}));

        orv::models::JavaDistribution runtime;
        runtime.id = "test-jre-" + std::to_string(version);
        runtime.os = orv::platform::Platform::osName();
        runtime.arch = orv::platform::Platform::archName();
        runtime.java_version = version;
        runtime.sha256 = orv::core::ManifestManager::sha256File(archive);
        runtime.archive_type = "tar.gz";
        runtime.binary_path = "jre/bin/java";
        m_runtimeName = name;
        orv::core::Config::instance().java_distributions = {runtime};
    }

    // Points the offered runtime at the API that now runs.
    void serveOfferedRuntime() {
        auto& runtime = orv::core::Config::instance().java_distributions.front();
        runtime.url = m_api->url("/files/" + m_runtimeName);
    }

    QString downloadText(const char* label) const {
        return find<QLabel>(window()->downloadScreen(), label)->text();
    }

    void startLauncher() {
        m_app.reset();
        m_app = std::make_unique<App>();
        m_app->setUrlOpener([this](const QUrl& url) {
            m_openedUrls << url;
            return m_urlsOpen;
        });
        m_app->init();
    }

    MainWindow* window() const { return m_app->window(); }

    int screen() const { return window()->findChild<QStackedWidget*>()->currentIndex(); }

    template <typename T>
    static T* find(QWidget* parent, const char* name) {
        return orv::test::namedChild<T>(parent, name);
    }

    QString listStatus() const { return orv::test::listStatus(window()); }

    void signIn(const QString& email, const QString& password) {
        orv::test::typeCredentials(window(), email, password);
        QTest::mouseClick(find<QPushButton>(window()->loginScreen(), "loginButton"),
                          Qt::LeftButton);
    }

    void clickOnList(const char* buttonName) {
        QTest::mouseClick(find<QPushButton>(window()->serverListScreen(), buttonName),
                          Qt::LeftButton);
    }

    // Selects the row showing `serverName` and presses "Играть".
    void play(const QString& serverName) {
        auto* list = find<QListWidget>(window()->serverListScreen(), "serverList");
        const auto rows = list->findItems(serverName, Qt::MatchContains);
        QVERIFY2(!rows.isEmpty(), qPrintable(serverName));
        list->setCurrentItem(rows.first());
        clickOnList("playButton");
    }

    // Waits for the game to start (the window hides) and to end (the window is back on the list).
    void waitForGameToRunAndEnd() {
        QTRY_VERIFY2_WITH_TIMEOUT(!window()->isVisible(), m_log->dump().c_str(), kStepLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(window()->isVisible(), kStepLimitMs);
        QTRY_COMPARE_WITH_TIMEOUT(screen(), int(MainWindow::ServerListIndex), kStepLimitMs);
    }

    // The output of the newest game run on `server`, from its own file, without the header.
    static std::string lastGameOutput(const std::string& server) {
        const auto runs = orv::core::GameLog::runFiles(orv::platform::Paths::gameLogsDir(), server);
        if (runs.empty())
            return {};
        const std::string text = orv::test::readText(runs.back());
        const std::string rule = std::string(orv::core::GameLog::kRule) + "\n";
        const std::size_t at = text.find(rule);
        // Led by a line end, so that every line can be looked for as "\n<line>\n".
        return "\n" + (at == std::string::npos ? text : text.substr(at + rule.size()));
    }
    // The game's own lines go to its file, not to the launcher's log.
    static bool gameSaid(const std::string& server, const std::string& fragment) {
        return lastGameOutput(server).find(fragment) != std::string::npos;
    }

    static std::filesystem::path instanceFile(const std::string& server, const std::string& path) {
        return orv::platform::Paths::instanceDir(server) / path;
    }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void startsOnConnectionScreenWhileApiIsDown();
    void maintenanceIsToldApartAndRetryNowChecksAtOnce();
    void reachesLoginOnceApiIsUp();
    void wrongPasswordShowsErrorThenSignInShowsList();
    void settingsSaveMemoryAndRepairBeforePlayOnlyCloses();
    void refusedServerShowsReasonAndReturnsToList();
    void playInstallsPackAndRunsGame();
    void secondPlayDownloadsNothing();
    void repairRestoresDeletedFile();
    void gameJoinsItsServerOnStart();
    void restartWithStoredSessionGoesStraightToList();
    void signOutThenRestartShowsLogin();
    void cancelDuringDownloadReturnsToListAndAppliesNothing();
    void closingDuringDownloadAsksFirst();
    void javaRuntimeDownloadShowsProgressThenGameRuns();
    void cancelDuringJavaDownloadStopsIt();
    void tokenDueAfterGameIsRefreshed();
    void failedRefreshAfterGameLeadsToLogin();
    void closingLauncherWhileGameRunsEndsGame();
    void windowKeepsPaintingDuringSlowSignIn();
    void newerLauncherIsAnnouncedOncePerVersion();
    void requiredVersionStopsBeforeWindowAndHealthCheck();
    void requiredVersionIsCheckedWhenTheConnectionReturns();
    void healthCheck_data();
    void healthCheck();
};

void PlayerJourneyTest::initTestCase() {
    m_log = std::make_unique<orv::test::LogCapture>();
    useFreshDataFolder();
    m_apiPort = orv::test::DevApi::reservePort();
    QVERIFY(m_apiPort > 0);
    pointAt(QStringLiteral("http://127.0.0.1:%1").arg(m_apiPort));
}

void PlayerJourneyTest::cleanupTestCase() {
    m_app.reset();
    m_api.reset();
}

void PlayerJourneyTest::startsOnConnectionScreenWhileApiIsDown() {
    startLauncher();
    QVERIFY(window()->isVisible());
    QCOMPARE(screen(), int(MainWindow::ConnectionIndex));
    QVERIFY(m_log->containsFragment(err, "Health check failed: status=0 error="));

    auto* connection = window()->connectionScreen();
    QCOMPARE(find<QLabel>(connection, "reasonLabel")->text(), kNoAnswerText);
    QVERIFY(find<QLabel>(connection, "reasonLabel")->isVisible());
    QVERIFY(find<QLabel>(connection, "countdownLabel")
                ->text()
                .startsWith(QStringLiteral("Следующая попытка через ")));
    auto* retryNow = find<QPushButton>(connection, "retryNowButton");
    QVERIFY(retryNow->isVisible());
    QCOMPARE(retryNow->text(), QStringLiteral("Повторить сейчас"));
}

// A 503 is maintenance, told apart from no answer; "Повторить сейчас" checks at once, and the
// check that finds the API moves on without waiting for the next tick.
void PlayerJourneyTest::maintenanceIsToldApartAndRetryNowChecksAtOnce() {
    restartApi({"--health-status", "503"});
    auto* connection = window()->connectionScreen();
    auto* reason = find<QLabel>(connection, "reasonLabel");
    auto* retryNow = find<QPushButton>(connection, "retryNowButton");

    m_log->clear();
    QTest::mouseClick(retryNow, Qt::LeftButton);
    // Asked in the click itself, not at the next tick.
    QVERIFY(m_log->contains(info, "Retrying server connection..."));
    QCOMPARE(find<QLabel>(connection, "countdownLabel")->text(),
             QStringLiteral("Следующая попытка через 5 с"));
    QTRY_COMPARE_WITH_TIMEOUT(reason->text(), kMaintenanceText, 3000);
    QVERIFY(m_log->containsFragment(err, "Health check failed: status=503 error="));
    QCOMPARE(screen(), int(MainWindow::ConnectionIndex));

    m_api->stop();
    m_log->clear();
    QTest::mouseClick(retryNow, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(reason->text(), kNoAnswerText, 3000);
    QCOMPARE(screen(), int(MainWindow::ConnectionIndex));
}

// The next retry tick (5 s after the start) finds the API and moves on to the login screen.
void PlayerJourneyTest::reachesLoginOnceApiIsUp() {
    restartApi({"--game-seconds", "1"});
    QTRY_COMPARE_WITH_TIMEOUT(screen(), int(MainWindow::LoginIndex), 15000);
    QVERIFY(m_log->contains(info, "Retrying server connection..."));
    auto* login = window()->loginScreen();
    QTest::keyClicks(find<QLineEdit>(login, "emailEdit"), QStringLiteral("player@orv.example"));
    QTest::keyClicks(find<QLineEdit>(login, "passwordEdit"), QStringLiteral("orv-demo"));
    snapshot(window(), "1-login");
}

void PlayerJourneyTest::wrongPasswordShowsErrorThenSignInShowsList() {
    auto* errorLabel = find<QLabel>(window()->loginScreen(), "errorLabel");
    signIn(QStringLiteral("player@orv.example"), QStringLiteral("not-the-password"));
    QTRY_VERIFY(errorLabel->isVisible() && !errorLabel->text().isEmpty());
    QVERIFY(find<QPushButton>(window()->loginScreen(), "loginButton")->isEnabled());
    QCOMPARE(screen(), int(MainWindow::LoginIndex));

    signIn(QStringLiteral("player@orv.example"), QStringLiteral("orv-demo"));
    QTRY_COMPARE(screen(), int(MainWindow::ServerListIndex));
    QTRY_COMPARE(listStatus(), QStringLiteral("Доступно серверов: 3"));
    QCOMPARE(find<QLabel>(window()->serverListScreen(), "userLabel")->text(),
             QStringLiteral("Demo Player"));
    QCOMPARE(find<QListWidget>(window()->serverListScreen(), "serverList")->count(), 3);
    QVERIFY(m_log->contains(info, "Login succeeded: Demo Player"));
    auto* list = find<QListWidget>(window()->serverListScreen(), "serverList");
    list->setCurrentRow(0);
    // The demo's game servers answer their status ping, but that of "events", which is down.
    const auto status = [list](int row) {
        return list->item(row)->data(orv::ui::ServerRowDelegate::StatusTextRole).toString();
    };
    const QRegularExpression answered(QStringLiteral("^\\d+/\\d+ · \\d+ мс$"));
    QTRY_VERIFY2(answered.match(status(0)).hasMatch(), qPrintable(status(0)));
    QTRY_VERIFY2(answered.match(status(1)).hasMatch(), qPrintable(status(1)));
    QTRY_COMPARE(status(2), QStringLiteral("Не в сети"));
    snapshot(window(), "2-server-list");
}

// Accepting writes the selected server's memory values to the data folder's config.json; repair
// before any Play has nothing to repair and only closes the dialog.
void PlayerJourneyTest::settingsSaveMemoryAndRepairBeforePlayOnlyCloses() {
    const auto configFile = orv::platform::Paths::configFile();
    QVERIFY(!std::filesystem::exists(configFile));
    // The values below fit whatever machine runs the test.
    qputenv("ORV_TEST_PHYSICAL_MEMORY_MB", "16384");
    const std::string serverId = window()->serverListScreen()->selectedServerId().toStdString();
    QVERIFY(!serverId.empty());
    ModalWatcher accept([](QWidget* modal) {
        auto* maxRam = modal->findChild<QSpinBox*>(QStringLiteral("maxRamSpin"));
        auto* minRam = modal->findChild<QSpinBox*>(QStringLiteral("minRamSpin"));
        auto* buttons = modal->findChild<QDialogButtonBox*>();
        if (maxRam == nullptr || minRam == nullptr || buttons == nullptr)
            return false;
        maxRam->setValue(6144);
        minRam->setValue(1024);
        buttons->button(QDialogButtonBox::Ok)->click();
        return true;
    });
    clickOnList("settingsButton");
    qunsetenv("ORV_TEST_PHYSICAL_MEMORY_MB");
    QVERIFY(accept.done());
    auto& config = orv::core::Config::instance();
    QCOMPARE(config.memoryForServer(serverId, 0), (orv::core::Config::Memory{1024, 6144}));
    const auto saved = nlohmann::json::parse(orv::test::readText(configFile));
    QCOMPARE(QString::fromStdString(saved["server_overrides"][serverId].dump()),
             QStringLiteral(R"({"min_ram_mb":1024,"ram_mb":6144})"));

    auto repair = ModalWatcher::pressingRepair();
    clickOnList("settingsButton");
    QVERIFY(repair->done());
    QCOMPARE(screen(), int(MainWindow::ServerListIndex));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);

    // The next games get the server's recommendation back.
    config.server_overrides.erase(serverId);
}

void PlayerJourneyTest::refusedServerShowsReasonAndReturnsToList() {
    QString title;
    QString text;
    auto watcher = ModalWatcher::closingMessageBox(
        &title, &text, {}, [this] { snapshot(window(), "3-access-refused"); });
    play(QStringLiteral("Ивенты"));
    QTRY_VERIFY_WITH_TIMEOUT(watcher->done(), kStepLimitMs);
    QCOMPARE(title, QStringLiteral("Доступ запрещён"));
    QCOMPARE(text, QStringLiteral("Сервер открыт только для участников ивента"));
    QCOMPARE(screen(), int(MainWindow::ServerListIndex));
    // Set after the list fetched on the way back, so that fetch cannot overwrite it.
    QTRY_COMPARE(listStatus(), QStringLiteral("Доступ запрещён"));
    QVERIFY(!std::filesystem::exists(instanceFile("events", ".orv/manifest.json")));
}

void PlayerJourneyTest::playInstallsPackAndRunsGame() {
    m_log->clear();
    play(QStringLiteral("Выживание"));
    QCOMPARE(screen(), int(MainWindow::DownloadIndex));
    QTRY_VERIFY2_WITH_TIMEOUT(!window()->isVisible(), m_log->dump().c_str(), kStepLimitMs);

    // While the game runs: every file of the pack is in place, byte for byte.
    const auto installed = orv::core::ManifestManager().loadLocalManifest("survival");
    QVERIFY(installed.has_value());
    QVERIFY(!installed->files.empty());
    for (const auto& file : installed->files)
        QVERIFY2(orv::core::ManifestManager::verifyFile(instanceFile("survival", file.path),
                                                        file.sha256),
                 file.path.c_str());

    QTRY_VERIFY_WITH_TIMEOUT(window()->isVisible(), kStepLimitMs);
    QTRY_COMPARE_WITH_TIMEOUT(screen(), int(MainWindow::ServerListIndex), kStepLimitMs);
    QTRY_COMPARE(listStatus(), QStringLiteral("Доступно серверов: 3"));
    QVERIFY(m_log->containsFragment(info, "Need to download "));
    QVERIFY(m_log->contains(info, "Pack install completed for survival, launching..."));
    QVERIFY2(gameSaid("survival", "\nPlayer: demo_player\n"), lastGameOutput("survival").c_str());
    QVERIFY(gameSaid("survival", "\nSession token: received\n"));
    QVERIFY(m_log->contains(info, "Minecraft process exited with code 0"));
}

// The player's own files in the instance folder are left alone.
void PlayerJourneyTest::secondPlayDownloadsNothing() {
    const std::map<std::string, std::string> playerFiles{
        {"options.txt", "key_key.jump:key.keyboard.space\n"},
        {"saves/Мой мир/level.dat", "a world"},
        {"screenshots/2026-12-13_04.00.00.png", "a picture"}};
    for (const auto& [path, text] : playerFiles)
        orv::test::writeText(instanceFile("survival", path), text);

    m_log->clear();
    play(QStringLiteral("Выживание"));
    waitForGameToRunAndEnd();
    for (const auto& [path, text] : playerFiles)
        QCOMPARE(orv::test::readText(instanceFile("survival", path)), text);
    QVERIFY(m_log->contains(info, "All files up to date for survival"));
    QVERIFY(!m_log->containsFragment(info, "Need to download"));
    QVERIFY(gameSaid("survival", "\nPlayer: demo_player\n"));
}

// Repair, from the settings dialog, puts back a pack file that went missing and starts the game.
void PlayerJourneyTest::repairRestoresDeletedFile() {
    const auto installed = orv::core::ManifestManager().loadLocalManifest("survival");
    QVERIFY(installed.has_value());
    const std::string path = installed->files.front().path;
    QVERIFY(std::filesystem::remove(instanceFile("survival", path)));

    m_log->clear();
    auto repair = ModalWatcher::pressingRepair();
    clickOnList("settingsButton");
    QVERIFY(repair->done());
    waitForGameToRunAndEnd();
    QVERIFY(std::filesystem::exists(instanceFile("survival", path)));
    QVERIFY(m_log->contains(info, "Pack install completed for survival, launching..."));
}

// Both demo packs ask the game to join their server on start: 1.20.1 by quick play, 1.19.2 by
// the older --server/--port pair, at the address the list gives.
void PlayerJourneyTest::gameJoinsItsServerOnStart() {
    QVERIFY(gameSaid("survival", "\nJoining server: 127.0.0.1:"));
    QVERIFY(gameSaid("survival", " (--quickPlayMultiplayer)\n"));

    m_log->clear();
    play(QStringLiteral("Творческий"));
    waitForGameToRunAndEnd();
    QVERIFY(gameSaid("creative", "\nClient version: 1.19.2\n"));
    QVERIFY(gameSaid("creative", "\nJoining server: 127.0.0.1:"));
    QVERIFY(gameSaid("creative", " (--server, --port)\n"));
    // The cancel below starts from a creative pack not yet installed.
    std::filesystem::remove_all(orv::platform::Paths::instanceDir("creative"));
}

void PlayerJourneyTest::restartWithStoredSessionGoesStraightToList() {
    m_log->clear();
    startLauncher();
    QCOMPARE(screen(), int(MainWindow::ServerListIndex));
    QVERIFY(window()->isVisible());
    QVERIFY(m_log->contains(info, "Session restored, going to server list"));
    QTRY_COMPARE(listStatus(), QStringLiteral("Доступно серверов: 3"));
    QCOMPARE(find<QLabel>(window()->serverListScreen(), "userLabel")->text(),
             QStringLiteral("Demo Player"));
}

void PlayerJourneyTest::signOutThenRestartShowsLogin() {
    clickOnList("logoutButton");
    QCOMPARE(screen(), int(MainWindow::LoginIndex));
    // The restored session never went through the form, yet the form keeps its e-mail, as after
    // a sign-in typed there; the password is gone.
    QCOMPARE(find<QLineEdit>(window()->loginScreen(), "emailEdit")->text(),
             QStringLiteral("player@orv.example"));
    QVERIFY(find<QLineEdit>(window()->loginScreen(), "passwordEdit")->text().isEmpty());
    startLauncher();
    QCOMPARE(screen(), int(MainWindow::LoginIndex));
}

// Cancel stops the downloads for good: the list shows at once, nothing of the pack is applied
// and no game starts afterwards.
void PlayerJourneyTest::cancelDuringDownloadReturnsToListAndAppliesNothing() {
    // Slow enough that the creative pack's largest file (under 3 KiB) takes over a second.
    restartApi({"--throttle", "2048", "--game-seconds", "1"});
    signIn(QStringLiteral("player@orv.example"), QStringLiteral("orv-demo"));
    QTRY_COMPARE(screen(), int(MainWindow::ServerListIndex));
    QTRY_COMPARE(listStatus(), QStringLiteral("Доступно серверов: 3"));

    m_log->clear();
    play(QStringLiteral("Творческий"));
    auto* download = window()->downloadScreen();
    QTRY_COMPARE_WITH_TIMEOUT(find<QLabel>(download, "statusLabel")->text(),
                              QStringLiteral("Загрузка файлов..."), kStepLimitMs);
    QTest::mouseClick(find<QPushButton>(download, "cancelButton"), Qt::LeftButton);
    QCOMPARE(screen(), int(MainWindow::ServerListIndex));
    // Said once the refreshed list is in, so the list's own count does not overwrite it.
    QTRY_COMPARE(listStatus(), QStringLiteral("Загрузка отменена"));
    QVERIFY(m_log->contains(info, "Loaded 3 servers")); // the refresh has come and gone

    // Long enough for the transfers to have ended, and the game to have started, had they gone on.
    QTest::qWait(4000);
    QVERIFY(window()->isVisible());
    QCOMPARE(screen(), int(MainWindow::ServerListIndex));
    QCOMPARE(listStatus(), QStringLiteral("Загрузка отменена"));
    QVERIFY(!m_log->containsFragment(info, "Pack install completed"));
    QVERIFY(!m_log->containsFragment(info, "Launching Java"));
    QVERIFY(!std::filesystem::exists(instanceFile("creative", ".orv/manifest.json")));
    QVERIFY(!std::filesystem::exists(instanceFile("creative", "config/orv-demo.toml")));
}

// Closing the window while a pack downloads asks first: "Продолжить загрузку" keeps the window
// and the download; "Закрыть" closes it, and the next start resumes what had arrived.
void PlayerJourneyTest::closingDuringDownloadAsksFirst() {
    m_log->clear();
    play(QStringLiteral("Творческий"));
    auto* download = window()->downloadScreen();
    QTRY_COMPARE_WITH_TIMEOUT(find<QLabel>(download, "statusLabel")->text(),
                              QStringLiteral("Загрузка файлов..."), kStepLimitMs);

    const auto closeAnswering = [this](const QString& press) {
        QString title;
        QString text;
        auto watcher = ModalWatcher::closingMessageBox(&title, &text, press);
        window()->close();
        QVERIFY(watcher->done());
        QCOMPARE(title, QStringLiteral("Загрузка не завершена"));
    };
    closeAnswering(QStringLiteral("Продолжить загрузку"));
    QVERIFY(window()->isVisible());
    QCOMPARE(screen(), int(MainWindow::DownloadIndex));
    QCOMPARE(find<QLabel>(download, "statusLabel")->text(), QStringLiteral("Загрузка файлов..."));

    closeAnswering(QStringLiteral("Закрыть"));
    QVERIFY(!window()->isVisible());
    m_app.reset();
    QVERIFY(!std::filesystem::exists(instanceFile("creative", ".orv/manifest.json")));

    startLauncher();
    QTRY_COMPARE(listStatus(), QStringLiteral("Доступно серверов: 3"));
}

// A pack that needs a Java the computer lacks: the configured runtime is downloaded with its
// progress on the download screen, unpacked, and the game runs on it.
void PlayerJourneyTest::javaRuntimeDownloadShowsProgressThenGameRuns() {
    offerJavaRuntime(99, 2 << 20);
    signInAfresh({"--java-version", "99", "--files-dir", m_served.path(), "--throttle", "524288",
                  "--game-seconds", "1"});
    serveOfferedRuntime();

    m_log->clear();
    play(QStringLiteral("Выживание"));
    QTRY_COMPARE_WITH_TIMEOUT(downloadText("statusLabel"), QStringLiteral("Загрузка Java..."),
                              kStepLimitMs);
    QVERIFY(find<QWidget>(window()->downloadScreen(), "progressPanel")->isVisible());
    QCOMPARE(downloadText("filesLabel"), QStringLiteral("0/1 файл (0 ошибок)"));
    QTRY_VERIFY_WITH_TIMEOUT(downloadText("speedLabel").endsWith(QStringLiteral("/с")),
                             kStepLimitMs);
    snapshot(window(), "4-java-download");
    waitForGameToRunAndEnd();

    const auto java = orv::platform::Paths::javaDir() / "test-jre-99" / "jre/bin/java";
    QVERIFY(std::filesystem::exists(java));
    QVERIFY(m_log->contains(info, "Java 99 ready at " + java.string()));
    QVERIFY(gameSaid("survival", "\nPlayer: demo_player\n"));
}

// Cancel reaches the runtime download too: the transfer ends at once and nothing is unpacked.
void PlayerJourneyTest::cancelDuringJavaDownloadStopsIt() {
    offerJavaRuntime(98, 8 << 20); // 16 s at the throttled rate
    signInAfresh({"--java-version", "98", "--files-dir", m_served.path(), "--throttle", "524288"});
    serveOfferedRuntime();

    m_log->clear();
    play(QStringLiteral("Выживание"));
    QTRY_COMPARE_WITH_TIMEOUT(downloadText("statusLabel"), QStringLiteral("Загрузка Java..."),
                              kStepLimitMs);
    QTest::mouseClick(find<QPushButton>(window()->downloadScreen(), "cancelButton"),
                      Qt::LeftButton);
    QCOMPARE(screen(), int(MainWindow::ServerListIndex));
    QTRY_VERIFY(m_log->contains(err, "Failed to download Java: Transfer cancelled"));
    QVERIFY(!std::filesystem::exists(orv::platform::Paths::javaDir() / "test-jre-98"));
    QVERIFY(!m_log->containsFragment(info, "Launching Java"));
    QVERIFY(window()->isVisible());
}

// A token that expires within a minute when the game ends is refreshed before the list shows.
void PlayerJourneyTest::tokenDueAfterGameIsRefreshed() {
    orv::core::Config::instance().java_distributions.clear();
    signInAfresh({"--token-lifetime", "30", "--game-seconds", "1"});
    m_log->clear();
    play(QStringLiteral("Выживание"));
    waitForGameToRunAndEnd();
    QVERIFY(m_log->contains(info, "Access token expired during gameplay, refreshing..."));
    QVERIFY(!m_log->containsFragment(spdlog::level::warn, "Post-game token refresh failed"));
    QTRY_COMPARE(listStatus(), QStringLiteral("Доступно серверов: 3"));
}

// The API is gone when the game ends, so the due token cannot be refreshed: back to sign-in.
void PlayerJourneyTest::failedRefreshAfterGameLeadsToLogin() {
    signInAfresh({"--token-lifetime", "30", "--game-seconds", "2"});
    m_log->clear();
    play(QStringLiteral("Выживание"));
    QTRY_VERIFY_WITH_TIMEOUT(!window()->isVisible(), kStepLimitMs);
    m_api->stop();
    QTRY_VERIFY_WITH_TIMEOUT(window()->isVisible(), kStepLimitMs);
    QTRY_COMPARE_WITH_TIMEOUT(screen(), int(MainWindow::LoginIndex), kStepLimitMs);
    QVERIFY(m_log->contains(spdlog::level::warn, "Post-game token refresh failed"));
}

// Closing the launcher while a game runs ends the game too, and promptly.
void PlayerJourneyTest::closingLauncherWhileGameRunsEndsGame() {
    signInAfresh({"--game-seconds", "60"});
    m_log->clear();
    play(QStringLiteral("Выживание"));
    QTRY_VERIFY_WITH_TIMEOUT(!window()->isVisible(), kStepLimitMs);
    const QRegularExpression started(
        QStringLiteral("^Minecraft process started \\(PID: (\\d+)\\)$"));
    pid_t pid = 0;
    for (const auto& line : m_log->messages(info))
        if (const auto match = started.match(QString::fromStdString(line)); match.hasMatch())
            pid = match.captured(1).toInt();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid, 0), 0);

    QElapsedTimer closing;
    closing.start();
    m_app.reset();
    QVERIFY(closing.elapsed() < 5000);
    QCOMPARE(::kill(pid, 0), -1);
    QCOMPARE(errno, ESRCH);
}

// The sign-in answer takes 3 s; a 10 ms timer on the GUI thread keeps ticking all along, and
// the busy text is on the button meanwhile.
void PlayerJourneyTest::windowKeepsPaintingDuringSlowSignIn() {
    restartApi({"--login-delay-ms", "3000"});
    useFreshDataFolder();
    startLauncher();
    QCOMPARE(screen(), int(MainWindow::LoginIndex));

    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });
    clock.start();
    ticker.start(10);

    signIn(QStringLiteral("player@orv.example"), QStringLiteral("orv-demo"));
    const auto* button = find<QPushButton>(window()->loginScreen(), "loginButton");
    QCOMPARE(button->text(), QStringLiteral("Вход..."));
    QTRY_COMPARE_WITH_TIMEOUT(screen(), int(MainWindow::ServerListIndex), kStepLimitMs);
    ticker.stop();

    QVERIFY2(clock.elapsed() >= 3000, "the sign-in was not delayed");
    QVERIFY2(longestGap < 1000, qPrintable(QStringLiteral("longest gap %1 ms").arg(longestGap)));
}

// A newer launcher is announced once per version: not again after two games nor after a restart,
// but again for the next version; "Скачать" opens the page the API names.
void PlayerJourneyTest::newerLauncherIsAnnouncedOncePerVersion() {
    restartApi({"--latest-version", "2.0", "--release-notes", "Быстрее и надёжнее",
                "--game-seconds", "1"});
    useFreshDataFolder();
    startLauncher();

    UpdateNotices notices;
    signIn(QStringLiteral("player@orv.example"), QStringLiteral("orv-demo"));
    QTRY_COMPARE_WITH_TIMEOUT(notices.texts().size(), 1, kStepLimitMs);
    QCOMPARE(notices.texts().front(),
             QStringLiteral("Доступна новая версия лаунчера (2.0).\nПожалуйста, скачайте её "
                            "с сайта.\n\nБыстрее и надёжнее"));
    QStringList buttons = notices.buttons();
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"Закрыть", "Скачать"}));
    QVERIFY(m_log->contains(info, std::string("Launcher update available: ") + orv::kVersion +
                                      " -> 2.0"));
    QCOMPARE(screen(), int(MainWindow::ServerListIndex));
    QVERIFY(m_openedUrls.isEmpty()); // "Закрыть" opens nothing

    const std::string again = "Launcher update 2.0 was announced before";
    for (int game = 1; game <= 2; ++game) {
        m_log->clear();
        play(QStringLiteral("Выживание"));
        waitForGameToRunAndEnd();
        QTRY_VERIFY_WITH_TIMEOUT(m_log->contains(spdlog::level::debug, again), kStepLimitMs);
    }
    m_log->clear();
    startLauncher();
    QCOMPARE(screen(), int(MainWindow::ServerListIndex));
    QTRY_VERIFY_WITH_TIMEOUT(m_log->contains(spdlog::level::debug, again), kStepLimitMs);
    QCOMPARE(notices.texts().size(), 1);

    notices.press(QStringLiteral("Скачать"));
    signInAfresh({"--latest-version", "2.1"});
    QTRY_COMPARE_WITH_TIMEOUT(notices.texts().size(), 2, kStepLimitMs);
    QCOMPARE(notices.texts().back(), QStringLiteral("Доступна новая версия лаунчера (2.1).\n"
                                                    "Пожалуйста, скачайте её с сайта."));
    QCOMPARE(m_openedUrls, (QList<QUrl>{QUrl(QStringLiteral("https://orv.example/download"))}));
}

// A launcher version the API does not accept: a box offers the web site, the window never
// shows and the health check is never made.
void PlayerJourneyTest::requiredVersionStopsBeforeWindowAndHealthCheck() {
    orv::test::TestHttpServer server;
    server.route("GET", "/api/launcher/check",
                 orv::test::TestHttpServer::respond(200, R"({"required_version":"9.9.9"})"));
    pointAt(QString::fromStdString(server.url("")));
    useFreshDataFolder();

    QString title;
    QString text;
    auto watcher = ModalWatcher::closingMessageBox(&title, &text, QStringLiteral("Закрыть"));
    startLauncher();
    QVERIFY(watcher->done());
    QCOMPARE(title, QStringLiteral("Требуется обновление"));
    QCOMPARE(text, QStringLiteral("Ваша версия лаунчера (%1) устарела.\n\nТребуется версия: "
                                  "9.9.9\n\nСкачайте новую версию на сайте:\nhttps://orv.example")
                       .arg(orv::kVersion));
    QVERIFY(!window()->isVisible());
    QTest::qWait(50);
    QVERIFY(!window()->isVisible());
    const auto requests = server.requests();
    QCOMPARE(requests.size(), std::size_t(1));
    QCOMPARE(requests.front().path, std::string("/api/launcher/check"));
    QVERIFY(m_log->contains(spdlog::level::warn, std::string("Version mismatch: current=") +
                                                     orv::kVersion + " required=9.9.9"));
    m_app.reset();
}

// Started while the API answered 503 (the version check could not be made), the launcher checks
// the version when the API comes back, before the list. A site the desktop cannot open keeps the
// notice and shows the address to copy; only "Закрыть" ends the launcher.
void PlayerJourneyTest::requiredVersionIsCheckedWhenTheConnectionReturns() {
    orv::test::TestHttpServer server;
    using Reply = orv::test::TestHttpServer;
    server.route("GET", "/api/launcher/check",
                 Reply::sequence({Reply::respond(503, "{}"),
                                  Reply::respond(200, R"({"required_version":"9.9.9"})")}));
    server.route("GET", "/api/health/",
                 Reply::sequence({Reply::respond(503, "{}"), Reply::respond(200, "{}")}));
    pointAt(QString::fromStdString(server.url("")));
    useFreshDataFolder();
    startLauncher();
    QCOMPARE(screen(), int(MainWindow::ConnectionIndex));

    // Each box as it comes: its name, and the button pressed on it.
    QStringList seen;
    QString failureText;
    m_urlsOpen = false;
    m_openedUrls.clear();
    ModalWatcher answer([&seen, &failureText](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr || !box->isVisible())
            return false;
        const QString press =
            seen.isEmpty() ? QStringLiteral("Перейти на сайт") : QStringLiteral("Закрыть");
        seen << box->objectName();
        if (box->objectName() == QStringLiteral("openFailedBox"))
            failureText = box->text();
        for (QAbstractButton* button : box->buttons())
            if (button->text() == press)
                button->click();
        return seen.size() == 3;
    });
    QTest::mouseClick(find<QPushButton>(window()->connectionScreen(), "retryNowButton"),
                      Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(answer.done(), kStepLimitMs);
    m_urlsOpen = true;
    QCOMPARE(seen,
             (QStringList{QStringLiteral("versionRequiredBox"), QStringLiteral("openFailedBox"),
                          QStringLiteral("versionRequiredBox")}));
    QVERIFY2(failureText.contains(QStringLiteral("https://orv.example")), qPrintable(failureText));
    QCOMPARE(m_openedUrls, QList<QUrl>{QUrl(QStringLiteral("https://orv.example"))});
    QTRY_VERIFY(!window()->isVisible());
    QVERIFY(screen() != int(MainWindow::ServerListIndex));
    std::vector<std::string> paths;
    for (const auto& request : server.requests())
        paths.push_back(request.path);
    QCOMPARE(paths, (std::vector<std::string>{"/api/launcher/check", "/api/health/", "/api/health/",
                                              "/api/launcher/check"}));
    m_app.reset();
}

void PlayerJourneyTest::healthCheck_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<HealthStatus>("health");
    QTest::newRow("200") << 200 << HealthStatus::Reachable;
    QTest::newRow("404 counts as reachable") << 404 << HealthStatus::Reachable;
    QTest::newRow("500 counts as reachable") << 500 << HealthStatus::Reachable;
    QTest::newRow("503 is maintenance") << 503 << HealthStatus::Maintenance;
    QTest::newRow("no answer") << 0 << HealthStatus::NoAnswer;
}

void PlayerJourneyTest::healthCheck() {
    QFETCH(int, status);
    QFETCH(HealthStatus, health);
    const bool reachable = health == HealthStatus::Reachable;
    orv::test::TestHttpServer server;
    if (status != 0)
        server.route("GET", "/api/health/", orv::test::TestHttpServer::respond(status, "{}"));
    pointAt(status != 0
                ? QString::fromStdString(server.url(""))
                : QStringLiteral("http://127.0.0.1:%1").arg(orv::test::DevApi::reservePort()));
    m_log->clear();
    QCOMPARE(App::checkHealth(), health);
    QCOMPARE(m_log->containsFragment(err, "Health check failed: status="), !reachable);
}

ORV_TEST_MAIN(PlayerJourneyTest)
#include "tst_playerjourney.moc"
