#pragma once

#include "app/LauncherVersions.h"
#include "app/ServiceThread.h"
#include "core/AuthClient.h"
#include "core/JavaManager.h"
#include "core/LaunchService.h"
#include "core/PackInstaller.h"
#include "core/PlayJob.h"
#include "core/ServerListClient.h"
#include "models/Error.h"
#include "models/GameExit.h"
#include "models/HealthStatus.h"
#include "models/ServerInfo.h"
#include "models/UserProfile.h"
#include "network/DownloadProgress.h"
#include "network/ServerStatusPoller.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

class QMessageBox;
class QTimer;
class QUrl;

namespace orv::ui {
class GameConsoleWindow;
class MainWindow;
class SettingsDialog;
} // namespace orv::ui

namespace orv::app {

// The controller: owns every service and the main window, receives all their signals and decides
// which screen shows, through start-up, sign-in, the server list, play and settings.
//
// The blocking services (auth, server list, pack installer, Java) live on one service thread once
// init() has made its start-up checks; the controller posts their calls there and takes their
// answers back as queued signals or results, so the window keeps painting while the network,
// hashing, archives or child processes work. Calls are posted in the order the flows make them
// and run one after the other, so every flow keeps its order of steps, texts and log lines.
class App : public QObject {
    Q_OBJECT

public:
    explicit App(QObject* parent = nullptr);
    // Stops the service thread (downloads and exchanges in progress end at once), then the
    // members go in reverse order: a game still running is killed, the window goes last.
    ~App() override;

    App(const App&) = delete;
    App& operator=(const App&) = delete;

    void init();
    // Reachable on any answer but 503; Maintenance on 503; NoAnswer when nothing answered.
    // Any thread.
    static models::HealthStatus checkHealth();
    void showServerList();
    // False when the API requires another launcher version; the player has been told then.
    bool checkRequiredVersion();
    void checkLauncherUpdate();

    // Ends every exchange and download in progress and stops the service thread; later calls
    // into the services are dropped. Idempotent; the destructor calls it too.
    void stopServices();

    ui::MainWindow* window() const { return m_window.get(); }

    // A play link (orv://play/<id>), from this start's command line or another start's. Once a
    // server list has loaded, the server is selected and the player is asked whether to play on
    // it; until then the link waits, and a newer one takes its place. While a game runs or a
    // Play is in progress the link is ignored. Anything but a good link is logged and ignored.
    void openLink(const QString& link);

    // Opens a web page for the player; the desktop's URL handler unless replaced (tests).
    using UrlOpener = std::function<void(const QUrl&)>;
    void setUrlOpener(UrlOpener opener);

public slots:
    void onLoginRequested(const QString& email, const QString& password);
    void onLoginSucceeded(const orv::models::UserProfile& profile);
    void onLoginFailed(const orv::models::Error& error);
    void onLogout();
    void onSessionExpired();
    void onRateLimited(int retryAfterSeconds);
    void onServersLoaded(const std::vector<orv::models::ServerInfo>& servers);
    void onServersFetchFailed(const orv::models::Error& error);
    void onPlayRequested(const QString& serverId);
    void onProcessStarted();
    void onProcessFinished(int exitCode, const QString& error);
    void onGameEnded(const orv::models::GameExit& exit);
    void onSettingsRequested();
    void onDownloadCancelled();
    void onDownloadBack();
    void onDownloadRetry();
    void onConnectionRetry();
    void onConnectionClose();
    void refreshServers();
    // Another start with the same data folder: the window comes to the front; while a game
    // runs, on the face that can end it.
    void onAnotherStart();
    void onEndGameRequested();
    // Another start with the same data folder and a link: the window comes forward, as for
    // onAnotherStart, and the link is opened.
    void onLinkReceived(const QString& link);

protected:
    // Closing the window while a game runs only hides it: the game goes on.
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onPlayStep(orv::models::PlayStep step);
    void onPlayProgress(const orv::models::DownloadProgress& progress);
    void onPlayFinished(const orv::core::PlayResult& result);
    void showLatestProgress();

private:
    void connectSignals();
    void startServiceThread();
    void showScreen(int index);
    void showLogin();
    // Asks every server of the list that has an address for its status, while the list shows,
    // and again every half minute.
    void pollServerStatuses();
    void onServerStatus(const QString& id, const models::ServerStatus& status);

    const models::ServerInfo* findServer(const std::string& id) const;
    void startPlay(core::PlayRequest request);
    // Forgets the Play in progress: it is cancelled, and nothing it still reports is shown.
    void dropPlay();
    void startRepair();
    void showAccessRefused(const std::string& reason);
    void showJavaProgress(const models::DownloadProgress& progress);
    void showGameFailure(const models::GameExit& exit);
    void showUpdateNotice(const LauncherVersions::Release& release);
    void openGameConsole();
    void openFile(const QString& path);
    void stopTokenRefresh();
    void onTokenRefreshTick();
    void openDataDir();
    // Selects the server the waiting link names and asks whether to play on it.
    void askLinkedServer();
    void playLinkedServer(const std::string& id);
    void closeLinkQuestion();
    // Fills the dialog's optional groups once they are known; `shown` is set then.
    void showOptionalGroups(ui::SettingsDialog* dialog, const models::ServerInfo& server,
                            std::shared_ptr<bool> shown);

    // Runs on the service thread.
    static bool isTokenDue(const core::AuthClient& auth);

    std::unique_ptr<ui::MainWindow> m_window;
    core::AuthClient m_auth;
    core::ServerListClient m_serverListClient;
    core::PackInstaller m_packInstaller;
    core::JavaManager m_javaManager;
    core::LaunchService m_launchService;
    std::vector<models::ServerInfo> m_servers;
    std::string m_currentServerId;
    QTimer* m_tokenRefreshTimer = nullptr;

    // The signed-in player as the last sign-in or session restore gave it; the auth client
    // itself belongs to the service thread.
    models::UserProfile m_profile;
    // The Play in progress (it lives on the service thread), and what it was asked, for a retry.
    core::PlayJob* m_playJob = nullptr;
    core::PlayRequest m_lastPlay;
    models::PlayStep m_playStep = models::PlayStep::Access;
    QPointer<ui::GameConsoleWindow> m_console;
    bool m_gameRunning = false;
    QElapsedTimer m_gameClock; // since the running game started
    UrlOpener m_urlOpener;
    // How the last game failed, shown once the window is back.
    std::optional<models::GameExit> m_gameFailure;
    std::stop_source m_shutdownStop; // every exchange, when the launcher ends
    QTimer* m_progressTimer = nullptr;
    QElapsedTimer m_progressShown;
    network::DownloadProgress m_latestProgress;
    bool m_healthCheckRunning = false;
    bool m_javaDownloadShown = false;
    QTimer* m_statusTimer = nullptr;
    // Its queries run on threads of their own; gone before the window its answers go to.
    network::ServerStatusPoller m_statusPoller;
    // The server a link names, waiting for a server list; empty when no link waits.
    std::string m_linkServerId;
    QPointer<QMessageBox> m_linkQuestion;
    ServiceThread m_serviceThread;
};

} // namespace orv::app
