#include "app/App.h"

#include "core/Config.h"
#include "core/ManifestManager.h"
#include "models/JsonValue.h"
#include "models/QtText.h"
#include "network/HttpClient.h"
#include "platform/Paths.h"
#include "ui/ConnectionScreen.h"
#include "ui/DownloadScreen.h"
#include "ui/LoginScreen.h"
#include "ui/MainWindow.h"
#include "ui/ServerListScreen.h"
#include "ui/SettingsDialog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVersionNumber>

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>
#include <utility>

namespace orv::app {

namespace {

using models::qtText;
using ui::MainWindow;

constexpr int kConnectionRetryMs = 5000;
constexpr int kAccessCheckDelayMs = 50;
constexpr int kTokenRefreshIntervalMs = 600000;
// Downloads report every few KiB; the screen shows the latest state at most this often.
constexpr qint64 kProgressIntervalMs = 50;
constexpr int kVersionCheckTimeoutSeconds = 5;
constexpr int kHealthTimeoutSeconds = 5;
constexpr std::int64_t kRefreshMarginSeconds = 60;
constexpr const char* kCommunitySite = "https://orv.example";

std::string endpointUrl(const std::string& path) {
    return core::Config::instance().endpoints.base_url + path;
}

// The string member `key` of a JSON object; empty when missing. Throws for anything else.
std::string stringMember(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        throw nlohmann::json::type_error::create(302, "answer is not an object", &object);
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return {};
    return found->get<std::string>();
}

} // namespace

App::App(QObject* parent)
    : QObject(parent) {
    m_progressTimer = new QTimer(this);
    m_progressTimer->setSingleShot(true);
    connect(m_progressTimer, &QTimer::timeout, this, &App::showLatestProgress);
    m_window = std::make_unique<MainWindow>();
}

App::~App() {
    stopServices();
}

void App::init() {
    spdlog::info("App initializing");
    connectSignals();

    if (!checkRequiredVersion()) {
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        return;
    }
    // The start-up checks run before the window exists, so they may block; from here on the
    // services belong to their thread.
    const bool reachable = checkHealth();
    const bool restored = reachable && m_auth.restoreSession();
    if (restored)
        m_profile = m_auth.profile();
    startServiceThread();

    if (!reachable) {
        showScreen(MainWindow::ConnectionIndex);
        m_window->connectionScreen()->startRetrying(kConnectionRetryMs);
    } else if (restored) {
        spdlog::info("Session restored, going to server list");
        showServerList();
    } else {
        showLogin();
    }
    m_window->show();
}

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
    connect(&m_auth, &core::AuthClient::loginSucceeded, this, &App::onLoginSucceeded);
    connect(&m_auth, &core::AuthClient::loginFailed, this, &App::onLoginFailed);
    connect(&m_auth, &core::AuthClient::sessionExpired, this, &App::onSessionExpired);
    connect(&m_auth, &core::AuthClient::rateLimited, this, &App::onRateLimited);
    connect(&m_serverListClient, &core::ServerListClient::serversLoaded, this,
            &App::onServersLoaded);
    connect(&m_serverListClient, &core::ServerListClient::fetchFailed, this,
            &App::onServersFetchFailed);
    connect(&m_packInstaller, &core::PackInstaller::progressUpdated, this, &App::onInstallProgress);
    connect(&m_packInstaller, &core::PackInstaller::installCompleted, this,
            &App::onInstallCompleted);
    connect(&m_packInstaller, &core::PackInstaller::installFailed, this, &App::onInstallFailed);
    connect(&m_launchService, &core::LaunchService::processStarted, this, &App::onProcessStarted);
    connect(&m_launchService, &core::LaunchService::processFinished, this, &App::onProcessFinished);
    // A runtime download can take minutes; the download screen shows it like pack files.
    connect(&m_javaManager, &core::JavaManager::downloadProgress, this,
            &App::onJavaDownloadProgress);
}

void App::startServiceThread() {
    m_auth.setStopToken(m_shutdownStop.get_token());
    m_serverListClient.setStopToken(m_shutdownStop.get_token());
    m_serviceThread.start({&m_auth, &m_serverListClient, &m_packInstaller, &m_javaManager});
}

void App::stopServices() {
    if (!m_serviceThread.isRunning())
        return;
    m_shutdownStop.request_stop();
    m_playStop.request_stop();
    m_serviceThread.stop([this] { m_packInstaller.cancel(); });
}

void App::showScreen(int index) {
    m_window->showScreen(index);
}

void App::showLogin() {
    showScreen(MainWindow::LoginIndex);
}

// --- Start-up, health check and reconnect ---------------------------------------------------

bool App::checkHealth() {
    network::HttpClient http;
    http.timeoutSeconds = kHealthTimeoutSeconds;
    const auto response = http.get(endpointUrl(core::Config::instance().endpoints.health));
    if (response.status_code == 503 || response.status_code == 0) {
        spdlog::error("Health check failed: status={} error={}", response.status_code,
                      response.error);
        return false;
    }
    return true;
}

void App::onConnectionRetry() {
    // A check can take up to its time-out; ticks that come meanwhile add nothing.
    if (m_healthCheckRunning)
        return;
    m_healthCheckRunning = true;
    spdlog::info("Retrying server connection...");

    struct Outcome {
        bool healthy = false;
        bool restored = false;
        models::UserProfile profile;
    };
    m_serviceThread.post(
        this,
        [this] {
            Outcome outcome;
            outcome.healthy = checkHealth();
            if (outcome.healthy) {
                outcome.restored = m_auth.restoreSession();
                outcome.profile = m_auth.profile();
            }
            return outcome;
        },
        [this](Outcome outcome) {
            m_healthCheckRunning = false;
            if (!outcome.healthy)
                return;
            m_window->connectionScreen()->stopRetrying();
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
    m_window->loginScreen()->setLoading(true);
    m_window->loginScreen()->setError(QString());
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

void App::onLoginFailed(const QString& error) {
    m_window->loginScreen()->setLoading(false);
    m_window->loginScreen()->setError(error);
}

void App::onRateLimited(int retryAfterSeconds) {
    m_window->loginScreen()->setLoading(false);
    m_window->loginScreen()->startRateLimitCountdown(retryAfterSeconds);
}

void App::onSessionExpired() {
    spdlog::warn("Session expired, redirecting to login");
    showLogin();
}

void App::onLogout() {
    m_serviceThread.post([this] { m_auth.logout(); });
    showLogin();
}

void App::showServerList() {
    showScreen(MainWindow::ServerListIndex);
    m_window->serverListScreen()->setUserText(qtText(m_profile.display_name));
    refreshServers();
    checkLauncherUpdate();
}

void App::refreshServers() {
    m_window->serverListScreen()->setStatusText(QStringLiteral("Загрузка серверов..."));
    m_serviceThread.post([this] { m_serverListClient.fetchServers(m_auth.accessToken()); });
}

void App::onServersLoaded(const std::vector<models::ServerInfo>& servers) {
    m_servers = servers;
    m_window->serverListScreen()->setServers(servers);
    m_window->serverListScreen()->setStatusText(
        QStringLiteral("Доступно серверов: %1").arg(servers.size()));
}

void App::onServersFetchFailed(const QString& error) {
    m_window->serverListScreen()->setStatusText(QStringLiteral("Ошибка: ") + error);
}

// --- Launcher version checks -----------------------------------------------------------------

bool App::checkRequiredVersion() {
    network::HttpClient http;
    http.timeoutSeconds = kVersionCheckTimeoutSeconds;
    const auto response = http.get(endpointUrl(core::Config::instance().endpoints.launcher_check));
    if (!response.succeeded())
        return true;

    std::string required;
    try {
        required = stringMember(models::JsonValue::parse(response.body), "required_version");
    } catch (const std::exception&) {
        return true;
    }
    const std::string& current = core::Config::instance().settings.launcher_version;
    if (required.empty() || required == current)
        return true;

    spdlog::warn("Version mismatch: current={} required={}", current, required);
    const QString site = QString::fromLatin1(kCommunitySite);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Требуется обновление"),
                    QStringLiteral("Ваша версия лаунчера (%1) устарела.\n\nТребуется версия: "
                                   "%2\n\nСкачайте новую версию на сайте:\n")
                            .arg(qtText(current), qtText(required)) +
                        site);
    QPushButton* goToSite =
        box.addButton(QStringLiteral("Перейти на сайт"), QMessageBox::ActionRole);
    box.addButton(QStringLiteral("Закрыть"), QMessageBox::RejectRole);
    box.exec();
    if (box.clickedButton() == goToSite)
        QDesktopServices::openUrl(QUrl(site));
    return false;
}

void App::checkLauncherUpdate() {
    if (!core::Config::instance().settings.check_launcher_updates)
        return;
    m_serviceThread.post(
        this, [this] { return fetchLauncherUpdate(m_auth.accessToken()); },
        [this](std::optional<LauncherUpdate> update) {
            if (!update)
                return;
            QString text = QStringLiteral("Доступна новая версия лаунчера (%1).\nПожалуйста, "
                                          "скачайте её с сайта.")
                               .arg(update->version);
            if (!update->releaseNotes.isEmpty())
                text += QStringLiteral("\n\n") + update->releaseNotes;
            QMessageBox::information(m_window.get(), QStringLiteral("Обновление доступно"), text);
        });
}

std::optional<App::LauncherUpdate> App::fetchLauncherUpdate(const std::string& accessToken) {
    if (accessToken.empty())
        return std::nullopt;
    network::HttpClient http;
    http.token = accessToken;
    http.tokenOrigin = core::Config::instance().endpoints.base_url;
    const auto response = http.get(endpointUrl(core::Config::instance().endpoints.launcher_latest));
    if (!response.succeeded())
        return std::nullopt;

    std::string version;
    std::string notes;
    try {
        const auto answer = models::JsonValue::parse(response.body);
        version = stringMember(answer, "version");
        stringMember(answer, "download_url");
        notes = stringMember(answer, "release_notes");
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::string& current = core::Config::instance().settings.launcher_version;
    const QVersionNumber published = QVersionNumber::fromString(qtText(version));
    if (published.segmentCount() == 0)
        return std::nullopt;
    if (QVersionNumber::compare(published, QVersionNumber::fromString(qtText(current))) <= 0)
        return std::nullopt;
    spdlog::info("Launcher update available: {} -> {}", current, version);
    return LauncherUpdate{qtText(version), qtText(notes)};
}

// --- Play ------------------------------------------------------------------------------------

const models::ServerInfo* App::findServer(const std::string& id) const {
    for (const auto& server : m_servers)
        if (server.id == id)
            return &server;
    return nullptr;
}

bool App::isCurrentPlay(std::uint64_t run, PlayStep step) const {
    return run == m_playRun && m_playStep == step;
}

// A new Play (or repair): answers of an earlier one no longer count, and its stop token is fresh.
void App::beginPlay() {
    ++m_playRun;
    m_playStop = std::stop_source();
    m_progressTimer->stop();
}

void App::endPlay() {
    ++m_playRun;
    m_progressTimer->stop();
    m_playStep = PlayStep::Idle;
    m_playStop.request_stop();
}

void App::onPlayRequested(const QString& serverId) {
    m_currentServerId = serverId.toStdString();
    const models::ServerInfo* found = findServer(m_currentServerId);
    if (found == nullptr) {
        spdlog::error("Server {} not found", m_currentServerId);
        return;
    }
    const models::ServerInfo server = *found;
    auto* download = m_window->downloadScreen();
    download->reset();
    download->showBusy(QStringLiteral("Проверка доступа..."));
    showScreen(MainWindow::DownloadIndex);

    beginPlay();
    m_playStep = PlayStep::AccessCheck;
    const std::uint64_t run = m_playRun;
    QTimer::singleShot(kAccessCheckDelayMs, this, [this, run, server] {
        if (isCurrentPlay(run, PlayStep::AccessCheck))
            runAccessCheck(server);
    });
}

void App::runAccessCheck(const models::ServerInfo& server) {
    const std::uint64_t run = m_playRun;
    m_serviceThread.post(
        this, [this, id = server.id] { return m_auth.checkServerAccess(id); },
        [this, run, server](core::AccessResult access) {
            if (!isCurrentPlay(run, PlayStep::AccessCheck))
                return;
            if (access.allowed) {
                m_window->downloadScreen()->showBusy(QStringLiteral("Проверка обновлений..."));
                startInstall(server);
                return;
            }
            m_playStep = PlayStep::Idle;
            QMessageBox::warning(m_window.get(), QStringLiteral("Доступ запрещён"),
                                 qtText(access.reason));
            showServerList();
            // After the list that showServerList fetches has arrived, so the status stays.
            m_serviceThread.post(
                this, [] {},
                [this] {
                    m_window->serverListScreen()->setStatusText(QStringLiteral("Доступ запрещён"));
                });
        });
}

void App::startInstall(const models::ServerInfo& server) {
    m_playStep = PlayStep::Install;
    m_serviceThread.post([this, server, stop = m_playStop.get_token()] {
        m_packInstaller.setStopToken(stop);
        m_packInstaller.install(server, m_auth.accessToken());
    });
}

// A large pack reports thousands of times a second, and each report repaints the bars: the
// latest one is shown at once when the screen is idle, else once the interval is over.
void App::onInstallProgress(const network::DownloadProgress& progress) {
    if (m_playStep != PlayStep::Install)
        return;
    m_latestProgress = progress;
    if (m_progressTimer->isActive())
        return;
    const qint64 sinceShown =
        m_progressShown.isValid() ? m_progressShown.elapsed() : kProgressIntervalMs;
    m_progressTimer->start(static_cast<int>(std::max<qint64>(0, kProgressIntervalMs - sinceShown)));
}

void App::showLatestProgress() {
    if (m_playStep != PlayStep::Install)
        return;
    m_progressShown.start();
    m_window->downloadScreen()->updateProgress(m_latestProgress);
    m_window->downloadScreen()->setStatus(QStringLiteral("Загрузка файлов..."));
}

void App::onInstallFailed(const QString& serverId, const QString& error) {
    if (m_playStep != PlayStep::Install)
        return;
    m_playStep = PlayStep::Idle;
    spdlog::error("Install failed for {}: {}", serverId.toStdString(), error.toStdString());
    m_window->downloadScreen()->showResult(false, QStringLiteral("Установка не удалась: ") + error);
}

void App::onInstallCompleted(const QString& serverId) {
    if (m_playStep != PlayStep::Install)
        return;
    const std::string id = serverId.toStdString();
    spdlog::info("Pack install completed for {}, launching...", id);
    m_window->downloadScreen()->showBusy(QStringLiteral("Запуск игры..."));
    const models::ServerInfo* server = findServer(id);
    if (server == nullptr) {
        m_playStep = PlayStep::Idle;
        return;
    }
    loadInstalledManifest(*server);
}

void App::loadInstalledManifest(const models::ServerInfo& server) {
    m_playStep = PlayStep::Manifest;
    const std::uint64_t run = m_playRun;
    m_serviceThread.post(
        this,
        [id = server.id] { return AfterInstall{core::ManifestManager().loadLocalManifest(id)}; },
        [this, run, server](AfterInstall installed) {
            if (!isCurrentPlay(run, PlayStep::Manifest))
                return;
            if (!installed.manifest) {
                m_playStep = PlayStep::Idle;
                m_window->downloadScreen()->showResult(
                    false, QStringLiteral("Не удалось загрузить манифест после установки"));
                return;
            }
            m_window->downloadScreen()->setStatus(QStringLiteral("Проверка Java..."));
            provideJava(server, *installed.manifest);
        });
}

void App::provideJava(const models::ServerInfo& server, const models::PackManifest& manifest) {
    m_playStep = PlayStep::Java;
    m_javaDownloadShown = false;
    const std::uint64_t run = m_playRun;
    const int version = manifest.java_version;
    m_serviceThread.post(
        this,
        [this, version, stop = m_playStop.get_token()] {
            m_javaManager.setStopToken(stop);
            JavaResult result;
            const auto java = m_javaManager.ensureJava(version);
            result.javaPath = java ? *java : std::filesystem::path();
            if (!result.javaPath.empty()) {
                result.accessToken = m_auth.accessToken();
                result.profile = m_auth.profile();
            }
            return result;
        },
        [this, run, server, manifest](JavaResult java) {
            if (!isCurrentPlay(run, PlayStep::Java))
                return;
            if (java.javaPath.empty()) {
                m_playStep = PlayStep::Idle;
                m_window->downloadScreen()->showResult(
                    false,
                    QStringLiteral("Не удалось установить Java %1").arg(manifest.java_version));
                return;
            }
            launchGame(server, manifest, java);
        });
}

void App::onJavaDownloadProgress(std::int64_t downloaded, std::int64_t total) {
    if (m_playStep != PlayStep::Java)
        return;
    network::DownloadProgress progress;
    progress.totalFiles = 1;
    progress.completedFiles = total > 0 && downloaded >= total ? 1 : 0;
    progress.totalBytes = total;
    progress.downloadedBytes = downloaded;
    progress.currentFile = "Java";
    progress.currentFileBytes = downloaded;
    progress.currentFileTotal = total;
    auto* download = m_window->downloadScreen();
    // The first report starts the screen's counts and speed afresh: the pack's are over.
    if (!m_javaDownloadShown) {
        m_javaDownloadShown = true;
        download->reset();
        download->setStatus(QStringLiteral("Загрузка Java..."));
    }
    download->updateProgress(progress);
}

void App::launchGame(const models::ServerInfo& server, const models::PackManifest& manifest,
                     const JavaResult& java) {
    m_playStep = PlayStep::Launch;
    core::LaunchParams params;
    params.javaPath = java.javaPath;
    params.gameDir = platform::Paths::instanceDir(server.id);
    params.launch = manifest.launch;
    params.uuid = java.profile.uuid;
    params.username = java.profile.username;
    params.displayName = java.profile.display_name;
    params.accessToken = java.accessToken;
    params.clientVersion = server.client_version;
    params.maxRamMb = core::Config::instance().ramForServer(server.id, server.recommended_ram_mb);
    params.minRamMb = std::max(params.maxRamMb / 2, 512);

    m_window->downloadScreen()->showBusy(QStringLiteral("Запуск Minecraft..."));
    if (!m_launchService.launch(params)) {
        m_playStep = PlayStep::Idle;
        m_window->downloadScreen()->showResult(false,
                                               QStringLiteral("Не удалось запустить Minecraft"));
    }
}

void App::onProcessStarted() {
    m_playStep = PlayStep::Running;
    m_window->hide();
    if (m_tokenRefreshTimer == nullptr) {
        m_tokenRefreshTimer = new QTimer(this);
        connect(m_tokenRefreshTimer, &QTimer::timeout, this, &App::onTokenRefreshTick);
    }
    m_tokenRefreshTimer->start(kTokenRefreshIntervalMs);
}

bool App::isTokenDue(const core::AuthClient& auth) {
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    return auth.authenticated() && now >= auth.tokens().expires_at - kRefreshMarginSeconds;
}

void App::onTokenRefreshTick() {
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

void App::onProcessFinished(int /*exitCode*/, const QString& error) {
    stopTokenRefresh();
    m_playStep = PlayStep::Idle;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    if (!error.isEmpty())
        spdlog::warn("Minecraft exited with error: {}", error.toStdString());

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
            if (refresh == Refresh::Failed) {
                spdlog::warn("Post-game token refresh failed");
                showLogin();
                return;
            }
            showServerList();
        });
}

void App::onDownloadCancelled() {
    stopTokenRefresh();
    endPlay();
    m_serviceThread.post([this] { m_packInstaller.cancel(); });
    m_launchService.kill();
    showServerList();
}

void App::onDownloadBack() {
    endPlay();
    showServerList();
}

// --- Settings --------------------------------------------------------------------------------

void App::onSettingsRequested() {
    auto* dialog = new ui::SettingsDialog(m_window.get());
    auto& config = core::Config::instance();
    dialog->setRamRange(config.settings.min_ram_mb, config.settings.max_ram_mb);
    dialog->setRamValues(config.settings.min_ram_mb, config.settings.default_ram_mb);
    dialog->setDataDir(qtText(platform::Paths::dataDir().string()));
    connect(dialog, &ui::SettingsDialog::openDataDirRequested, dialog, [this] { openDataDir(); });
    connect(dialog, &ui::SettingsDialog::repairRequested, dialog, [this, dialog] {
        dialog->reject();
        startRepair();
    });

    if (dialog->exec() == QDialog::Accepted) {
        config.settings.default_ram_mb = dialog->maxRam();
        config.settings.min_ram_mb = dialog->minRam();
        config.save(platform::Paths::configFile());
    }
    dialog->deleteLater();
}

void App::openDataDir() {
    QDesktopServices::openUrl(QUrl::fromLocalFile(qtText(platform::Paths::dataDir().string())));
}

void App::startRepair() {
    if (m_currentServerId.empty())
        return;
    m_window->downloadScreen()->reset();
    showScreen(MainWindow::DownloadIndex);

    // The local manifest keeps no address: the latest server list knows where the pack is.
    const models::ServerInfo* server = findServer(m_currentServerId);
    const std::string manifestUrl = server != nullptr ? server->pack_manifest_url : std::string();
    beginPlay();
    m_playStep = PlayStep::Install;
    m_serviceThread.post(
        [this, id = m_currentServerId, manifestUrl, stop = m_playStop.get_token()] {
            m_packInstaller.setStopToken(stop);
            m_packInstaller.repair(id, m_auth.accessToken(), manifestUrl);
        });
}

} // namespace orv::app
