#pragma once

#include "app/DesktopOpener.h"
#include "app/ServiceThread.h"
#include "core/AuthClient.h"
#include "core/JavaManager.h"
#include "core/LaunchService.h"
#include "core/PackInstaller.h"
#include "core/ServerListClient.h"
#include "models/HealthStatus.h"

#include <QObject>
#include <QString>

#include <memory>
#include <stop_token>

namespace orv::ui {
class MainWindow;
}

namespace orv::app {

class ConnectionFlow;
class GameFlow;
class LinkFlow;
class PlayFlow;
class ServerListFlow;
class SessionFlow;
class SettingsFlow;
class VersionFlow;

// The composition root: builds the services, the window and the flows that drive it (session,
// server list, Play, running game, links, versions, settings, connection), wires the flows to
// each other and decides which screen shows.
//
// The blocking services (auth, server list, pack installer, Java, launch) live on one service
// thread once init() has made its start-up checks; the flows post their calls there and take the
// answers back as queued signals or results, so the window keeps painting while the network,
// hashing, archives or child processes work. Calls are posted in the order the flows make them
// and run one after the other, so every flow keeps its order of steps, texts and log lines.
class App : public QObject {
    Q_OBJECT

public:
    explicit App(QObject* parent = nullptr);
    // Stops the service thread (downloads and exchanges in progress end at once), then the
    // members go in reverse order: the flows, a game still running is killed, the window last.
    ~App() override;

    App(const App&) = delete;
    App& operator=(const App&) = delete;

    void init();
    // Reachable on any answer but 503; Maintenance on 503; NoAnswer when nothing answered.
    // Any thread.
    static models::HealthStatus checkHealth();

    // Ends every exchange and download in progress and stops the service thread; later calls
    // into the services are dropped. Idempotent; the destructor calls it too.
    void stopServices();

    ui::MainWindow* window() const { return m_window.get(); }

    // A play link (orv://play/<id>), from this start's command line or another start's.
    void openLink(const QString& link);

    // Opens files, folders and web pages for the player; the desktop's handler unless replaced
    // (tests). The handler says whether it could.
    void setUrlOpener(DesktopOpener::Handler opener);

public slots:
    // Another start with the same data folder: the window comes to the front; while a game
    // runs, on the face that can end it.
    void onAnotherStart();
    // Another start with the same data folder and a link: the window comes forward, as for
    // onAnotherStart, and the link is opened.
    void onLinkReceived(const QString& link);

protected:
    // Closing the window while a Play runs asks first.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void wireFlows();
    void startServiceThread();
    void showLogin();
    void showServerList();
    void onGameFinished();
    void onSessionExpired();
    void onSignedOut();
    void onLeftToList(const QString& status);
    std::string busyReason() const;

    std::unique_ptr<ui::MainWindow> m_window;
    core::AuthClient m_auth;
    core::ServerListClient m_serverListClient;
    core::PackInstaller m_packInstaller;
    core::JavaManager m_javaManager;
    core::LaunchService m_launchService;
    std::stop_source m_shutdownStop; // every exchange, when the launcher ends
    DesktopOpener m_opener;
    ServiceThread m_serviceThread;

    // Gone before the services and the window they use.
    std::unique_ptr<SessionFlow> m_session;
    std::unique_ptr<ServerListFlow> m_list;
    std::unique_ptr<PlayFlow> m_play;
    std::unique_ptr<GameFlow> m_game;
    std::unique_ptr<LinkFlow> m_links;
    std::unique_ptr<VersionFlow> m_versions;
    std::unique_ptr<SettingsFlow> m_settings;
    std::unique_ptr<ConnectionFlow> m_connection;
};

} // namespace orv::app
