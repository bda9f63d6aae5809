/*
 * Connects the main window's screens to the sign-in, server list, status poller, pack installer,
 * Java manager and game launch services, and keeps those services on one service thread. Blocking
 * work is posted to `m_serviceThread`. Its answers come back on this thread, either as service
 * signals or as the result callback of a `post` given a context object. `init` runs the start-up
 * checks before the thread exists and then picks the connection, login or server-list screen. A
 * Play is a `PlayJob` that the service thread adopts, and at most one exists at a time.
 * `m_lastPlay`, `m_servers`, `m_linkServerId` and `m_gameRunning` tie together Play, retry, play
 * links and the running game.
 */
#include "app/App.h"

#include "app/LauncherVersions.h"
#include "app/PlayLink.h"
#include "app/Startup.h"
#include "core/Config.h"
#include "core/ManifestManager.h"
#include "models/QtText.h"
#include "network/HttpClient.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "ui/ConnectionScreen.h"
#include "ui/DownloadScreen.h"
#include "ui/ErrorText.h"
#include "ui/GameConsoleWindow.h"
#include "ui/GameFailureDialog.h"
#include "ui/GameRunningScreen.h"
#include "ui/LoginScreen.h"
#include "ui/MainWindow.h"
#include "ui/ServerListScreen.h"
#include "ui/SettingsDialog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <spdlog/spdlog.h>

#include <optional>
#include <utility>

namespace orv::app {

namespace {

using models::qtStrings;
using models::qtText;
using models::stdStrings;
using ui::MainWindow;

// Period handed to the connection screen's retry ticks. Each tick reaches `onConnectionRetry`,
// which skips ticks that arrive while a check is still running.
constexpr int kConnectionRetryMs = 5000;
// Ten-minute tick while the game runs. A tick only leads to a refresh when `isTokenDue` holds at
// that moment.
constexpr int kTokenRefreshIntervalMs = 600000;
// Downloads report every few KiB; the screen shows the latest state at most this often.
constexpr qint64 kProgressIntervalMs = 50;
// The health check in `init` blocks for at most this long before the window appears.
constexpr int kHealthTimeoutSeconds = 5;
// A token counts as due this many seconds before `expires_at`. For example, with `expires_at` at
// 1000 it is due from 940 on.
constexpr std::int64_t kRefreshMarginSeconds = 60;
// Period between status rounds. `pollServerStatuses` restarts the timer each time it runs.
constexpr int kStatusIntervalMs = 30000;
// Site shown in the required-update box and passed to `downloadPage` when a release's download
// page is opened.
constexpr const char* kCommunitySite = "https://orv.example";

// Plain string concatenation of the configured base URL and the path, so any separator between
// them must already be in one of the two.
std::string endpointUrl(const std::string& path) {
    return core::Config::instance().endpoints.base_url + path;
}

} // namespace

// The timers take `this` as parent and the window is owned through `m_window`. The progress timer
// is single-shot, so each start gives exactly one call to `showLatestProgress`.
App::App(QObject* parent)
    : QObject(parent) {
    m_progressTimer = new QTimer(this);
    m_progressTimer->setSingleShot(true);
    connect(m_progressTimer, &QTimer::timeout, this, &App::showLatestProgress);
    m_statusTimer = new QTimer(this);
    m_statusTimer->setInterval(kStatusIntervalMs);
    connect(m_statusTimer, &QTimer::timeout, this, &App::pollServerStatuses);
    m_window = std::make_unique<MainWindow>();
    // Lets `eventFilter` see the window's close event, so closing the window while a game runs
    // hides it instead.
    m_window->installEventFilter(this);
    // Default opener for the update page. `setUrlOpener` replaces it, and only `showUpdateNotice`
    // goes through `m_urlOpener`.
    m_urlOpener = [](const QUrl& url) {
        QDesktopServices::openUrl(url);
    };
}

void App::setUrlOpener(UrlOpener opener) {
    m_urlOpener = std::move(opener);
}

// Stops the service thread and its work before the services it runs are destroyed along with this
// object's members.
App::~App() {
    stopServices();
    delete m_console.data(); // a window of its own, with no parent to take it along
}

// Signals are connected before any check, so every later screen change already reaches its
// handler.
void App::init() {
    spdlog::info("App initializing");
    connectSignals();

    // An outdated launcher never starts the services. `quit` is queued so that it takes effect
    // once the event loop runs.
    if (!checkRequiredVersion()) {
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        return;
    }
    // The start-up checks run before the window exists, so they may block; from here on the
    // services belong to their thread.
    const models::HealthStatus health = checkHealth();
    const bool reachable = health == models::HealthStatus::Reachable;
    // A session restore is only attempted when the API answered. The profile is taken only from a
    // restored session.
    const bool restored = reachable && m_auth.restoreSession();
    if (restored)
        m_profile = m_auth.profile();
    // Started after the blocking checks and before any `post` below or in a handler.
    startServiceThread();

    // No answer or maintenance leads to the connection screen, which keeps retrying. A restored
    // session goes to the list. Anything else goes to login.
    if (!reachable) {
        showScreen(MainWindow::ConnectionIndex);
        m_window->connectionScreen()->setReason(health);
        m_window->connectionScreen()->startRetrying(kConnectionRetryMs);
    } else if (restored) {
        spdlog::info("Session restored, going to server list");
        showServerList();
    } else {
        showLogin();
    }
    m_window->show();
}

// Called once from `init`. Every handler named here runs on this thread.
void App::connectSignals() {
    auto* login = m_window->loginScreen();
    auto* list = m_window->serverListScreen();
    auto* download = m_window->downloadScreen();
    auto* connection = m_window->connectionScreen();

    connect(login, &ui::LoginScreen::loginRequested, this, &App::onLoginRequested);
    connect(list, &ui::ServerListScreen::playRequested, this, &App::onPlayRequested);
    connect(list, &ui::ServerListScreen::settingsRequested, this, &App::onSettingsRequested);
    connect(list, &ui::ServerListScreen::logoutRequested, this, &App::onLogout);
    connect(list, &ui::ServerListScreen::refreshRequested, this, &App::refreshServers);
    connect(download, &ui::DownloadScreen::cancelRequested, this, &App::onDownloadCancelled);
    connect(download, &ui::DownloadScreen::backRequested, this, &App::onDownloadBack);
    connect(connection, &ui::ConnectionScreen::retryRequested, this, &App::onConnectionRetry);
    connect(connection, &ui::ConnectionScreen::closeRequested, this, &App::onConnectionClose);
    connect(m_window->gameRunningScreen(), &ui::GameRunningScreen::endGameRequested, this,
            &App::onEndGameRequested);
    connect(&m_auth, &core::AuthClient::loginSucceeded, this, &App::onLoginSucceeded);
    connect(&m_auth, &core::AuthClient::loginFailed, this, &App::onLoginFailed);
    connect(&m_auth, &core::AuthClient::sessionExpired, this, &App::onSessionExpired);
    connect(&m_auth, &core::AuthClient::rateLimited, this, &App::onRateLimited);
    connect(&m_serverListClient, &core::ServerListClient::serversLoaded, this,
            &App::onServersLoaded);
    connect(&m_serverListClient, &core::ServerListClient::fetchFailed, this,
            &App::onServersFetchFailed);
    connect(&m_statusPoller, &network::ServerStatusPoller::statusReady, this, &App::onServerStatus);
    connect(download, &ui::DownloadScreen::retryRequested, this, &App::onDownloadRetry);
    connect(&m_launchService, &core::LaunchService::processStarted, this, &App::onProcessStarted);
    connect(&m_launchService, &core::LaunchService::processFinished, this, &App::onProcessFinished);
    connect(&m_launchService, &core::LaunchService::gameEnded, this, &App::onGameEnded);
    // Connected for good: the output's first lines are queued right behind processStarted,
    // which opens the console.
    connect(&m_launchService, &core::LaunchService::processOutput, this,
            [this](const QString& line) {
                // Lines that arrive with the console closed, or with no console opened, are
                // dropped.
                if (m_console != nullptr)
                    m_console->appendLine(line);
            });
}

// Both clients get a token from the shared stop source before the thread starts, so `stopServices`
// can end their blocking requests.
void App::startServiceThread() {
    m_auth.setStopToken(m_shutdownStop.get_token());
    m_serverListClient.setStopToken(m_shutdownStop.get_token());
    // These five services are the objects that live on the service thread.
    m_serviceThread.start(
        {&m_auth, &m_serverListClient, &m_packInstaller, &m_javaManager, &m_launchService});
}

// Does nothing when the thread never started, as when the version check failed. The stop is
// requested first so blocking requests can end. The job is cancelled and `m_playJob` cleared, and
// the captured job is deleted in the callback handed to `stop`.
void App::stopServices() {
    if (!m_serviceThread.isRunning())
        return;
    m_shutdownStop.request_stop();
    core::PlayJob* job = m_playJob;
    if (job != nullptr)
        job->cancel();
    m_playJob = nullptr;
    m_serviceThread.stop([this, job] {
        m_packInstaller.cancel();
        delete job;
    });
}

// Any screen other than the server list ends status polling. The list restarts it through
// `pollServerStatuses`.
void App::showScreen(int index) {
    if (index != MainWindow::ServerListIndex)
        m_statusTimer->stop();
    m_window->showScreen(index);
}

void App::showLogin() {
    showScreen(MainWindow::LoginIndex);
}

// --- Start-up, health check and reconnect ---------------------------------------------------

models::HealthStatus App::checkHealth() {
    // Uses its own client with the short time-out, independent of the services' clients.
    network::HttpClient http;
    http.timeoutSeconds = kHealthTimeoutSeconds;
    const auto response = http.get(endpointUrl(core::Config::instance().endpoints.health));
    // Only 503 means maintenance and only 0 (no HTTP answer) means no answer. Every other status
    // counts as reachable: a 500, for example, returns Reachable.
    if (response.status_code == 503 || response.status_code == 0) {
        spdlog::error("Health check failed: status={} error={}", response.status_code,
                      response.error);
        return response.status_code == 503 ? models::HealthStatus::Maintenance
                                           : models::HealthStatus::NoAnswer;
    }
    return models::HealthStatus::Reachable;
}

void App::onConnectionRetry() {
    // A check can take up to its time-out; ticks that come meanwhile add nothing.
    if (m_healthCheckRunning)
        return;
    // Cleared only in the result callback, so at most one check is in flight.
    m_healthCheckRunning = true;
    spdlog::info("Retrying server connection...");

    // Carries the check's results from the service thread back to this thread in one value.
    struct Outcome {
        // Starts as NoAnswer. It is overwritten by the check's own result.
        models::HealthStatus health = models::HealthStatus::NoAnswer;
        bool restored = false;
        models::UserProfile profile;
    };
    // The first callable runs on the service thread, where the blocking check and the auth client
    // belong. The second receives its result on this thread.
    m_serviceThread.post(
        this,
        [this] {
            Outcome outcome;
            outcome.health = checkHealth();
            if (outcome.health == models::HealthStatus::Reachable) {
                outcome.restored = m_auth.restoreSession();
                // Read whether or not the restore worked. The callback uses it only when
                // `restored` is true.
                outcome.profile = m_auth.profile();
            }
            return outcome;
        },
        [this](Outcome outcome) {
            m_healthCheckRunning = false;
            // The API may go from no answer to maintenance and back while the player waits.
            m_window->connectionScreen()->setReason(outcome.health);
            // Still unreachable: the retry ticks go on, and since the flag was cleared the next
            // tick checks again.
            if (outcome.health != models::HealthStatus::Reachable)
                return;
            m_window->connectionScreen()->stopRetrying();
            // Reachable but without a valid session goes to login.
            if (!outcome.restored) {
                showLogin();
                return;
            }
            m_profile = outcome.profile;
            spdlog::info("Session restored after reconnect");
            showServerList();
        });
}

void App::onConnectionClose() {
    m_window->connectionScreen()->stopRetrying();
    QCoreApplication::quit();
}

// --- Sign-in and the server list -------------------------------------------------------------

void App::onLoginRequested(const QString& email, const QString& password) {
    // The screen stays busy until `loginSucceeded`, `loginFailed` or `rateLimited` clears it.
    m_window->loginScreen()->setLoading(true);
    m_window->loginScreen()->setError(QString());
    // The credentials are copied into the task as `std::string`s, so it does not depend on the
    // caller's `QString`s.
    m_serviceThread.post([this, email = email.toStdString(), password = password.toStdString()] {
        m_auth.login(email, password);
    });
}

void App::onLoginSucceeded(const models::UserProfile& profile) {
    m_profile = profile;
    m_window->loginScreen()->setLoading(false);
    spdlog::info("Login succeeded: {}", profile.display_name);
    showServerList();
}

void App::onLoginFailed(const models::Error& error) {
    m_window->loginScreen()->setLoading(false);
    m_window->loginScreen()->setError(ui::ErrorText::loginFailure(error));
}

void App::onRateLimited(int retryAfterSeconds) {
    m_window->loginScreen()->setLoading(false);
    m_window->loginScreen()->startRateLimitCountdown(retryAfterSeconds);
}

// The token is gone, so a Play in progress is cancelled before the login screen appears.
void App::onSessionExpired() {
    spdlog::warn("Session expired, redirecting to login");
    dropPlay();
    m_window->loginScreen()->clearPassword();
    showLogin();
}

void App::onLogout() {
    // Posted and not awaited: the login screen appears at once, without waiting for the logout to
    // finish.
    m_serviceThread.post([this] { m_auth.logout(); });
    m_window->loginScreen()->clearPassword();
    showLogin();
}

// Every time the list is shown it fetches the servers again and checks for a newer launcher.
void App::showServerList() {
    showScreen(MainWindow::ServerListIndex);
    m_window->serverListScreen()->setUserText(qtText(m_profile.display_name));
    refreshServers();
    checkLauncherUpdate();
}

void App::refreshServers() {
    m_window->serverListScreen()->setStatusText(tr("Загрузка серверов..."));
    // Uses the access token current when the task runs. The answer comes back as `serversLoaded`
    // or `fetchFailed`.
    m_serviceThread.post([this] { m_serverListClient.fetchServers(m_auth.accessToken()); });
}

void App::onServersLoaded(const std::vector<models::ServerInfo>& servers) {
    // Kept so that `findServer`, status polling, play links and Play retries all use the list last
    // received.
    m_servers = servers;
    m_window->serverListScreen()->setServers(servers);
    m_window->serverListScreen()->setStatusText(tr("Доступно серверов: %1").arg(servers.size()));
    pollServerStatuses();
    // A link that waited for a list is asked about as soon as one arrives.
    if (!m_linkServerId.empty())
        askLinkedServer();
}

void App::pollServerStatuses() {
    // Hidden with the window too; the next showServerList asks again.
    if (!m_window->serverListScreen()->isVisible()) {
        m_statusTimer->stop();
        return;
    }
    std::vector<std::pair<std::string, network::ServerAddress>> servers;
    for (const models::ServerInfo& server : m_servers) {
        // Servers whose address does not parse are left out of the round and get no status.
        if (auto address = network::ServerAddress::parse(server.address))
            servers.emplace_back(server.id, std::move(*address));
    }
    m_statusPoller.queryAll(servers);
    // `start` restarts a running timer, so a manual refresh pushes the next round out too.
    m_statusTimer->start(); // the next round half a minute after this one, also after a refresh
}

void App::onServerStatus(const QString& id, const models::ServerStatus& status) {
    // An answer that arrives after the player left the list belongs to a list no longer shown.
    if (!m_window->serverListScreen()->isVisible())
        return;
    m_window->serverListScreen()->setServerStatus(id, status);
}

void App::onServersFetchFailed(const models::Error& error) {
    m_window->serverListScreen()->setStatusText(ui::ErrorText::serverListFailure(error));
}

// --- Launcher version checks -----------------------------------------------------------------

bool App::checkRequiredVersion() {
    const std::string required = LauncherVersions::requiredInstead();
    // Empty means the running version is acceptable.
    if (required.empty())
        return true;
    const std::string& current = core::Config::instance().settings.launcher_version;
    const QString site = QString::fromLatin1(kCommunitySite);
    QMessageBox box(QMessageBox::Warning, tr("Требуется обновление"),
                    tr("Ваша версия лаунчера (%1) устарела.\n\nТребуется версия: "
                       "%2\n\nСкачайте новую версию на сайте:\n%3")
                        .arg(qtText(current), qtText(required), site));
    QPushButton* goToSite = box.addButton(tr("Перейти на сайт"), QMessageBox::ActionRole);
    box.addButton(tr("Закрыть"), QMessageBox::RejectRole);
    box.exec();
    if (box.clickedButton() == goToSite)
        QDesktopServices::openUrl(QUrl(site));
    // False whichever button was pressed, so `init` quits after the box.
    return false;
}

void App::checkLauncherUpdate() {
    // With the setting off, no request is made.
    if (!core::Config::instance().settings.check_launcher_updates)
        return;
    m_serviceThread.post(
        this, [this] { return LauncherVersions::unannouncedRelease(m_auth.accessToken()); },
        [this](std::optional<LauncherVersions::Release> release) {
            // No release to announce means nothing is shown.
            if (release)
                showUpdateNotice(*release);
        });
}

void App::showUpdateNotice(const LauncherVersions::Release& release) {
    QString text = tr("Доступна новая версия лаунчера (%1).\nПожалуйста, скачайте её с сайта.")
                       .arg(qtText(release.version));
    if (!release.releaseNotes.empty())
        text += QStringLiteral("\n\n") + qtText(release.releaseNotes);
    QMessageBox box(QMessageBox::Information, tr("Обновление доступно"), text,
                    QMessageBox::NoButton, m_window.get());
    QPushButton* download = box.addButton(tr("Скачать"), QMessageBox::AcceptRole);
    box.setDefaultButton(box.addButton(tr("Закрыть"), QMessageBox::RejectRole));
    box.exec();
    // Close, Escape or the window's close button all skip the download page.
    if (box.clickedButton() != download)
        return;
    const std::string page = LauncherVersions::downloadPage(release, kCommunitySite);
    spdlog::info("Opening the launcher download page {}", page);
    m_urlOpener(QUrl(qtText(page)));
}

// --- Play ------------------------------------------------------------------------------------

const models::ServerInfo* App::findServer(const std::string& id) const {
    // Linear search. The returned pointer points into `m_servers` and is invalid once
    // `onServersLoaded` replaces the vector, so callers use it at once or copy the server.
    for (const auto& server : m_servers)
        if (server.id == id)
            return &server;
    return nullptr;
}

void App::onPlayRequested(const QString& serverId) {
    // Stored even when the server is not found. `startRepair` later repairs this id.
    m_currentServerId = serverId.toStdString();
    const models::ServerInfo* server = findServer(m_currentServerId);
    if (server == nullptr) {
        spdlog::error("Server {} not found", m_currentServerId);
        return;
    }
    auto* download = m_window->downloadScreen();
    download->reset();
    download->showBusy(tr("Проверка доступа..."));
    showScreen(MainWindow::DownloadIndex);
    // Starts with a copy of the server, so a later list replacing `m_servers` does not affect the
    // Play.
    startPlay({*server, false});
}

void App::startPlay(core::PlayRequest request) {
    // Cancels any earlier job, so at most one Play is attached to this object.
    dropPlay();
    // Remembered so that Retry and the launch-failure dialog know what was played.
    m_lastPlay = request;
    auto* job = new core::PlayJob({m_auth, m_packInstaller, m_javaManager, m_launchService},
                                  std::move(request));
    connect(job, &core::PlayJob::stepStarted, this, &App::onPlayStep);
    connect(job, &core::PlayJob::progress, this, &App::onPlayProgress);
    connect(job, &core::PlayJob::finished, this, &App::onPlayFinished);
    // If the service thread does not take the job, it is deleted here and no Play starts, leaving
    // `m_playJob` null.
    if (!m_serviceThread.adopt(job)) {
        delete job;
        return;
    }
    m_playJob = job;
    // `start` runs on the service thread, after the adoption that precedes it.
    m_serviceThread.post([job] { job->start(); });
}

// The job lives on the service thread; only this thread lets go of it, through deleteLater,
// which runs there after every call already queued to it.
void App::dropPlay() {
    // A pending pack report would otherwise be shown after the Play ended.
    m_progressTimer->stop();
    if (m_playJob == nullptr)
        return;
    // Disconnected first, so signals the cancelled job still emits never reach `onPlayStep`,
    // `onPlayProgress` or `onPlayFinished`.
    m_playJob->disconnect(this);
    m_playJob->cancel();
    m_playJob->deleteLater();
    m_playJob = nullptr;
}

void App::onPlayStep(models::PlayStep step) {
    // Remembered for routing: `onPlayProgress` sends Java-step reports elsewhere, and
    // `showLatestProgress` only shows reports from the Install step.
    m_playStep = step;
    auto* download = m_window->downloadScreen();
    switch (step) {
    case models::PlayStep::Access:
        download->showBusy(tr("Проверка доступа..."));
        break;
    case models::PlayStep::Install:
        download->showBusy(tr("Проверка обновлений..."));
        break;
    case models::PlayStep::Java:
        // Stopping the timer keeps a pending pack report off the Java screen. Clearing the flag
        // makes the first Java report reset the screen.
        m_progressTimer->stop();
        m_javaDownloadShown = false;
        download->showBusy(tr("Запуск игры..."));
        download->setStatus(tr("Проверка Java..."));
        break;
    case models::PlayStep::Launch:
        download->showBusy(tr("Запуск Minecraft..."));
        break;
    }
}

void App::onPlayProgress(const models::DownloadProgress& progress) {
    if (m_playStep == models::PlayStep::Java) {
        showJavaProgress(progress);
        return;
    }
    // A large pack reports thousands of times a second, and each report repaints the bars: the
    // latest one is shown at once when the screen is idle, else once the interval is over.
    m_latestProgress = progress;
    if (m_progressTimer->isActive())
        return;
    // Example: last shown 20 ms ago gives a 30 ms wait, and last shown 80 ms ago gives 0. A screen
    // never shown counts as a full interval ago, so its first report is shown on the next
    // event-loop pass.
    const qint64 sinceShown =
        m_progressShown.isValid() ? m_progressShown.elapsed() : kProgressIntervalMs;
    m_progressTimer->start(static_cast<int>(std::max<qint64>(0, kProgressIntervalMs - sinceShown)));
}

void App::showLatestProgress() {
    // A timer that fires after the job was dropped or the step changed shows nothing.
    if (m_playJob == nullptr || m_playStep != models::PlayStep::Install)
        return;
    // Restarts the clock that `onPlayProgress` measures the interval from.
    m_progressShown.start();
    m_window->downloadScreen()->updateProgress(m_latestProgress);
    m_window->downloadScreen()->setStatus(tr("Загрузка файлов..."));
}

void App::showJavaProgress(const models::DownloadProgress& progress) {
    auto* download = m_window->downloadScreen();
    // The first report starts the screen's counts and speed afresh: the pack's are over.
    if (!m_javaDownloadShown) {
        m_javaDownloadShown = true;
        download->reset();
        download->setStatus(tr("Загрузка Java..."));
    }
    // Java reports are shown as they come, without the pack's throttling.
    download->updateProgress(progress);
}

void App::onPlayFinished(const core::PlayResult& result) {
    // The job lives on the service thread, so it is released with `deleteLater` and not deleted
    // here.
    if (m_playJob != nullptr) {
        m_playJob->deleteLater();
        m_playJob = nullptr;
    }
    m_progressTimer->stop();
    // Success and a cancel both leave the screen as it is, with no message.
    if (result.succeeded() || result.error.code == models::ErrorCode::Cancelled)
        return;
    // A refused access returns to the list with the server's reason, instead of showing the
    // download screen's failure view.
    if (result.refused) {
        showAccessRefused(result.error.serverMessage);
        return;
    }
    spdlog::warn("Play failed in the {} step: {}", models::playStepName(result.step),
                 result.error.describe());
    // The last argument lets the failure view offer Retry only for errors that are retryable.
    m_window->downloadScreen()->showFailure(
        ui::ErrorText::playFailureTitle(result.step),
        ui::ErrorText::playFailure(result.step, result.error, result.javaVersion),
        result.error.retryable());
    // A game that failed to start also opens the game-failure dialog, as a game that crashed
    // would.
    if (result.step == models::PlayStep::Launch) {
        models::GameExit exit;
        exit.kind = models::GameExit::Kind::StartFailed;
        exit.startError = result.error;
        exit.serverId = m_lastPlay.server.id;
        showGameFailure(exit);
    }
}

void App::showAccessRefused(const std::string& reason) {
    // Blocks this thread until the player closes the warning. Only then is the list shown.
    QMessageBox::warning(m_window.get(), tr("Доступ запрещён"), qtText(reason));
    showServerList();
    // After the list that showServerList fetches has arrived, so the status stays.
    m_serviceThread.post(
        this, [] {},
        [this] { m_window->serverListScreen()->setStatusText(tr("Доступ запрещён")); });
}

void App::onDownloadRetry() {
    // Retries what was last played, including whether it was a repair.
    core::PlayRequest request = m_lastPlay;
    // The latest list knows best where the pack is now.
    if (const models::ServerInfo* server = findServer(request.server.id))
        request.server = *server;
    m_window->downloadScreen()->reset();
    startPlay(std::move(request));
}

void App::onProcessStarted() {
    // Read by `eventFilter`, `onAnotherStart` and `openLink` while the game runs.
    m_gameRunning = true;
    m_gameClock.start();
    m_window->hide();
    // The refresh timer is created on the first game and restarted for every game after that.
    if (m_tokenRefreshTimer == nullptr) {
        m_tokenRefreshTimer = new QTimer(this);
        connect(m_tokenRefreshTimer, &QTimer::timeout, this, &App::onTokenRefreshTick);
    }
    m_tokenRefreshTimer->start(kTokenRefreshIntervalMs);
    if (core::Config::instance().settings.show_game_console)
        openGameConsole();
}

// A window of its own per run: the output and the "ended" line of the last game would only
// confuse the next one.
void App::openGameConsole() {
    if (m_console != nullptr)
        m_console->close();
    // The window title falls back to the server id when the server is no longer in the list.
    const models::ServerInfo* server = findServer(m_lastPlay.server.id);
    m_console =
        new ui::GameConsoleWindow(qtText(server != nullptr ? server->name : m_lastPlay.server.id));
    // Deleted when the player closes it. `openGameConsole` also closes the previous console before
    // making a new one.
    m_console->setAttribute(Qt::WA_DeleteOnClose);
    // The main window is hidden while the game runs: closing the console must not end the
    // launcher, and the game with it.
    m_console->setAttribute(Qt::WA_QuitOnClose, false);
    m_console->show();
    m_console->raise();
}

bool App::isTokenDue(const core::AuthClient& auth) {
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    // Never due without a session. Otherwise due once `now` is within the margin of expiry or past
    // it.
    return auth.authenticated() && now >= auth.tokens().expires_at - kRefreshMarginSeconds;
}

void App::onTokenRefreshTick() {
    // The check and the refresh run on the service thread, where the auth client lives.
    m_serviceThread.post([this] {
        if (!isTokenDue(m_auth))
            return;
        spdlog::info("Periodic token refresh while game is running");
        m_auth.refreshToken();
    });
}

void App::stopTokenRefresh() {
    if (m_tokenRefreshTimer != nullptr)
        m_tokenRefreshTimer->stop();
}

// The window comes back at once. The next screen is chosen only after the token check on the
// service thread.
void App::onProcessFinished(int /*exitCode*/, const QString& error) {
    m_gameRunning = false;
    m_window->gameRunningScreen()->gameEnded();
    stopTokenRefresh();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    if (!error.isEmpty())
        spdlog::warn("Minecraft exited with error: {}", error.toStdString());

    // Result of that check, carried back to this thread.
    enum class Refresh { NotNeeded, Done, Failed };
    m_serviceThread.post(
        this,
        [this] {
            if (!isTokenDue(m_auth))
                return Refresh::NotNeeded;
            spdlog::info("Access token expired during gameplay, refreshing...");
            return m_auth.refreshToken() ? Refresh::Done : Refresh::Failed;
        },
        [this](Refresh refresh) {
            // A token that could not be renewed sends the player to login. Otherwise they return
            // to the server list, which is fetched afresh.
            if (refresh == Refresh::Failed) {
                spdlog::warn("Post-game token refresh failed");
                m_window->loginScreen()->clearPassword();
                showLogin();
            } else {
                showServerList();
            }
            // Over the screen the player comes back to, so it is the first thing they read.
            if (m_gameFailure) {
                showGameFailure(*m_gameFailure);
                m_gameFailure.reset();
            }
        });
}

// Arrives right after processFinished, before the screen the player comes back to is chosen.
void App::onGameEnded(const models::GameExit& exit) {
    // The console stays open and only marks the game as ended.
    if (m_console != nullptr)
        m_console->setFinished();
    // Only a failed exit is kept, for the processFinished callback to show over the chosen screen.
    if (exit.failed())
        m_gameFailure = exit;
}

void App::showGameFailure(const models::GameExit& exit) {
    // Opened without blocking. The dialog deletes itself when closed.
    auto* dialog = new ui::GameFailureDialog(exit, m_window.get());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &ui::GameFailureDialog::openFileRequested, this, &App::openFile);
    dialog->open();
}

void App::openFile(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void App::onDownloadCancelled() {
    stopTokenRefresh();
    dropPlay();
    // Posted in case the Play had already started the game. The kill runs on the service thread.
    m_serviceThread.post([this] { m_launchService.kill(); });
    showServerList();
    // After the list that showServerList fetches has arrived, so the status stays.
    m_serviceThread.post(
        this, [] {},
        [this] { m_window->serverListScreen()->setStatusText(tr("Загрузка отменена")); });
}

void App::onAnotherStart() {
    // With no game running, the window is simply brought to the front.
    if (!m_gameRunning) {
        bringWindowToFront(*m_window);
        return;
    }
    spdlog::info("Another start while the game runs; showing the running game");
    const std::string& name =
        m_lastPlay.server.name.empty() ? m_lastPlay.server.id : m_lastPlay.server.name;
    // Shows the game's name, or its id when the name is empty, together with the clock started in
    // `onProcessStarted`.
    m_window->gameRunningScreen()->showGame(qtText(name), m_gameClock);
    showScreen(MainWindow::GameRunningIndex);
    m_window->show();
    // A minimized window is restored first; raising it alone would leave it minimized.
    if (m_window->isMinimized())
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->raise();
    m_window->activateWindow();
}

void App::onEndGameRequested() {
    spdlog::info("The player ends the running game");
    m_serviceThread.post([this] { m_launchService.terminate(); });
}

bool App::eventFilter(QObject* watched, QEvent* event) {
    // Closes of any other object, and closes when no game runs, get the default handling.
    if (watched != m_window.get() || event->type() != QEvent::Close || !m_gameRunning)
        return QObject::eventFilter(watched, event);
    // Ignoring the close and hiding the window keeps the launcher, and the game it watches,
    // running.
    event->ignore();
    m_window->hide();
    return true;
}

void App::onDownloadBack() {
    // Cancels the Play and returns to the list.
    dropPlay();
    showServerList();
}

// --- Settings --------------------------------------------------------------------------------

namespace {

// What the check of a player's Java found: the version it reports (0: it did not run or named
// none; -1: no such file) and the version the installed pack needs (0: not installed yet).
struct JavaCheckResult {
    // Positive values are a version, 0 means it did not run or named no version, and -1 means no
    // such file.
    int found = 0;
    // 0 or less means the version is not yet known, and any version found is accepted.
    int needed = 0;
};

// Sets `ok` to true in only two cases: a version found while none is known yet, and an exact
// match. Example: found 17 with needed 21 is refused, and found 21 with needed 0 is accepted.
QString javaCheckText(const JavaCheckResult& check, bool& ok) {
    ok = false;
    if (check.found < 0)
        return QCoreApplication::translate("App", "Файл не найден. Укажите полный путь к java.");
    if (check.found == 0)
        return QCoreApplication::translate("App", "Не запускается или не сообщает свою версию.");
    if (check.needed <= 0) {
        ok = true;
        return QCoreApplication::translate(
                   "App", "Java %1. Нужную версию лаунчер узнает при установке сборки.")
            .arg(check.found);
    }
    if (check.found != check.needed)
        return QCoreApplication::translate("App", "Java %1, а сборке нужна Java %2.")
            .arg(check.found)
            .arg(check.needed);
    ok = true;
    return QCoreApplication::translate("App", "Java %1 — подходит.").arg(check.found);
}

} // namespace

void App::onSettingsRequested() {
    // Below this the game does not start at all; above the machine's memory it swaps or dies.
    constexpr int kRamFloorMb = 512;
    auto* dialog = new ui::SettingsDialog(m_window.get());
    auto& config = core::Config::instance();
    const int physicalMb = platform::Platform::physicalMemoryMb();
    // The upper bound is the machine's memory. When the platform reports 0 or less, the configured
    // maximum is used instead.
    dialog->setRamRange(kRamFloorMb, physicalMb > 0 ? physicalMb : config.settings.max_ram_mb);
    // With a server selected the dialog edits that server's memory, else the defaults. A copy:
    // a list that arrives while the dialog runs replaces the servers vector.
    std::optional<models::ServerInfo> server;
    // The groups are saved only once the dialog has shown them: else Apply would turn them off.
    auto groupsShown = std::make_shared<bool>(false);
    // The selection is read once, when the dialog opens.
    if (const auto* selected =
            findServer(m_window->serverListScreen()->selectedServerId().toStdString()))
        server = *selected;
    if (server) {
        // The stored memory for this server, which the server's recommended amount may shape.
        const auto memory = config.memoryForServer(server->id, server->recommended_ram_mb);
        dialog->setServer(qtText(server->name), server->recommended_ram_mb);
        dialog->setRamValues(memory.minMb, memory.maxMb);
    } else {
        dialog->setRamValues(config.settings.min_ram_mb, config.settings.default_ram_mb);
    }
    dialog->setDataDir(qtText(platform::Paths::dataDir().string()));
    dialog->setShowGameConsole(config.settings.show_game_console);
    dialog->setLanguage(qtText(config.settings.language));
    // Java path, JVM arguments and optional groups exist only per server, so without a selection
    // the dialog does not set them.
    if (server) {
        // The probe runs a child process and may take seconds: never on this thread. A result
        // for a path the player has since changed is dropped.
        connect(dialog, &ui::SettingsDialog::javaPathChanged, dialog,
                [this, dialog, id = server->id](const QString& path) {
                    m_serviceThread.post(
                        dialog,
                        [this, id, exe = std::filesystem::path(path.toStdString())] {
                            JavaCheckResult check;
                            std::error_code ec;
                            // A relative path, or one that is not a regular file, gets -1 without
                            // running anything.
                            if (!exe.is_absolute() || !std::filesystem::is_regular_file(exe, ec))
                                check.found = -1;
                            else
                                check.found = m_javaManager.probeJavaVersion(exe);
                            // The needed version comes from the installed pack only, and stays 0
                            // for a pack not installed.
                            if (const auto manifest = core::ManifestManager().loadLocalManifest(id))
                                check.needed = manifest->java_version;
                            return check;
                        },
                        [dialog, path](const JavaCheckResult& check) {
                            if (dialog->javaPath() != path)
                                return;
                            bool ok = false;
                            const QString text = javaCheckText(check, ok);
                            dialog->setJavaCheck(ok, text);
                        });
                });
        dialog->setJavaSettings(qtText(config.javaPathForServer(server->id)),
                                qtText(config.jvmArgsForServer(server->id)));
        showOptionalGroups(dialog, *server, groupsShown);
    }
    connect(dialog, &ui::SettingsDialog::openDataDirRequested, dialog, [this] { openDataDir(); });
    // Rejecting discards the dialog's edits, then the repair starts for the server of the last
    // Play request.
    connect(dialog, &ui::SettingsDialog::repairRequested, dialog, [this, dialog] {
        dialog->reject();
        startRepair();
    });

    // Nothing is saved unless the dialog is accepted.
    if (dialog->exec() == QDialog::Accepted) {
        if (server) {
            config.setMemoryForServer(server->id, {dialog->minRam(), dialog->maxRam()});
            config.setJavaPathForServer(server->id, dialog->javaPath().toStdString());
            config.setJvmArgsForServer(server->id, dialog->jvmArgs().trimmed().toStdString());
            if (*groupsShown)
                config.setEnabledGroupsForServer(server->id, stdStrings(dialog->enabledGroups()));
        } else {
            // Without a server, the dialog's values become the defaults.
            config.settings.default_ram_mb = dialog->maxRam();
            config.settings.min_ram_mb = dialog->minRam();
        }
        config.settings.show_game_console = dialog->showGameConsole();
        config.settings.language = dialog->language().toStdString();
        // Written to the config file right away.
        config.save(platform::Paths::configFile());
    }
    // Deleted through the event loop after `exec` returns; the dialog was also the context for the
    // posted checks.
    dialog->deleteLater();
}

void App::showOptionalGroups(ui::SettingsDialog* dialog, const models::ServerInfo& server,
                             std::shared_ptr<bool> shown) {
    // The installed pack says which groups it offers; a server not installed yet asks its
    // published manifest. Either may take a while, so off this thread.
    m_serviceThread.post(
        dialog,
        [this, server] {
            core::ManifestManager manifests;
            // Shares the shutdown token, so a manifest fetch still running ends when the launcher
            // closes.
            manifests.setStopToken(m_shutdownStop.get_token());
            if (const auto local = manifests.loadLocalManifest(server.id))
                return core::ManifestManager::offeredGroups(*local);
            // A server with no manifest address offers no groups.
            if (server.pack_manifest_url.empty())
                return std::vector<std::string>{};
            const auto published =
                manifests.fetchManifest(server.pack_manifest_url, m_auth.accessToken());
            if (!published)
                return std::vector<std::string>{};
            return core::ManifestManager::offeredGroups(*published);
        },
        [dialog, id = server.id, shown](const std::vector<std::string>& offered) {
            // With no groups offered, the section stays as it is and `shown` stays false, so
            // accepting keeps the stored groups.
            if (offered.empty())
                return;
            dialog->setOptionalGroups(
                qtStrings(offered), qtStrings(core::Config::instance().enabledGroupsForServer(id)));
            *shown = true;
        });
}

void App::openDataDir() {
    // Opens the data folder in the desktop's file manager.
    QDesktopServices::openUrl(QUrl::fromLocalFile(qtText(platform::Paths::dataDir().string())));
}

// --- Play links ------------------------------------------------------------------------------

void App::onLinkReceived(const QString& link) {
    // Brings the launcher forward, or shows the running game, before the link is looked at.
    onAnotherStart();
    openLink(link);
}

void App::openLink(const QString& link) {
    const std::optional<std::string> id = PlayLink::serverId(link);
    // A link that names no server is ignored.
    if (!id)
        return;
    // A link never breaks into a game or a Play: the player is busy with one already.
    if (m_gameRunning || m_playJob != nullptr) {
        spdlog::info("Ignoring the link to server {}: {}", *id,
                     m_gameRunning ? "a game is running" : "a Play is in progress");
        return;
    }
    if (!m_linkServerId.empty())
        spdlog::info("The link to server {} replaces the one to {}", *id, m_linkServerId);
    // Closes the previous question before the new link replaces it.
    closeLinkQuestion();
    m_linkServerId = *id;
    // The list on screen is the one the player sees; anywhere else (sign-in, no connection, a
    // failed Play) the link waits for the next list.
    if (m_window->serverListScreen()->isVisibleTo(m_window.get()) && !m_servers.empty()) {
        askLinkedServer();
        return;
    }
    spdlog::info("The link to server {} waits for the server list", *id);
}

void App::askLinkedServer() {
    // Takes and clears the pending id, so each link is asked about at most once.
    const std::string id = std::exchange(m_linkServerId, std::string());
    const models::ServerInfo* server = findServer(id);
    // A link to a server missing from the list is dropped, not kept for a later list.
    if (server == nullptr) {
        spdlog::warn("Ignoring the link to server {}: it is not in the server list", id);
        return;
    }
    // Selected so that the list shows which server the question is about.
    m_window->serverListScreen()->selectServer(qtText(id));
    const QString name = qtText(server->name.empty() ? server->id : server->name);
    // Not modal in a loop of its own: a newer link, a session that expires or the end of the
    // launcher can close it.
    auto* box =
        new QMessageBox(QMessageBox::Question, tr("Игра по ссылке"), tr("Играть на %1?").arg(name),
                        QMessageBox::NoButton, m_window.get());
    box->setObjectName(QStringLiteral("playLinkQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* play = box->addButton(tr("Играть"), QMessageBox::AcceptRole);
    box->setDefaultButton(play);
    box->setEscapeButton(box->addButton(tr("Отмена"), QMessageBox::RejectRole));
    // Only a click on Play goes on. Cancel, Escape and `closeLinkQuestion`, which disconnects
    // first, all end here without playing.
    connect(box, &QMessageBox::finished, this, [this, box, play, id] {
        if (box->clickedButton() != play) {
            spdlog::info("The player declined the link to server {}", id);
            return;
        }
        playLinkedServer(id);
    });
    // Kept so a newer link can close this question through `closeLinkQuestion`.
    m_linkQuestion = box;
    box->open();
}

void App::playLinkedServer(const std::string& id) {
    // The answer may come after things moved on: the list may be gone or a Play begun.
    if (m_gameRunning || m_playJob != nullptr ||
        !m_window->serverListScreen()->isVisibleTo(m_window.get()) || findServer(id) == nullptr) {
        spdlog::info("Not playing on server {} from its link: the server list has changed", id);
        return;
    }
    // Selecting it makes the list and the settings dialog point at the linked server.
    m_window->serverListScreen()->selectServer(qtText(id));
    onPlayRequested(qtText(id));
}

void App::closeLinkQuestion() {
    if (m_linkQuestion == nullptr)
        return;
    // Disconnected before closing, so the `finished` that closing emits does not start a Play.
    m_linkQuestion->disconnect(this);
    m_linkQuestion->close();
}

void App::startRepair() {
    // Without a Play requested earlier there is no server to repair.
    if (m_currentServerId.empty())
        return;
    m_window->downloadScreen()->reset();
    showScreen(MainWindow::DownloadIndex);

    // The local manifest keeps no address: the latest server list knows where the pack is.
    core::PlayRequest request;
    request.repair = true;
    request.server.id = m_currentServerId;
    // When the server is no longer in the list, the request carries its id alone.
    if (const models::ServerInfo* server = findServer(m_currentServerId))
        request.server = *server;
    startPlay(std::move(request));
}

} // namespace orv::app
