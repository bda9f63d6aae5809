#include "app/App.h"

#include "app/ConnectionFlow.h"
#include "app/GameFlow.h"
#include "app/LinkFlow.h"
#include "app/PlayFlow.h"
#include "app/ServerListFlow.h"
#include "app/SessionFlow.h"
#include "app/SettingsFlow.h"
#include "app/VersionFlow.h"
#include "core/ApiHealth.h"
#include "ui/MainWindow.h"
#include "ui/ServerListScreen.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <utility>

namespace orv::app {

using ui::MainWindow;

App::App(QObject* parent)
    : QObject(parent)
    , m_window(std::make_unique<MainWindow>()) {
    MainWindow& window = *m_window;
    m_session = std::make_unique<SessionFlow>(m_auth, m_serviceThread, *window.loginScreen());
    m_list = std::make_unique<ServerListFlow>(m_serverListClient, m_auth, m_serviceThread,
                                              *window.serverListScreen());
    m_play = std::make_unique<PlayFlow>(
        core::PlayJob::Services{m_auth, m_packInstaller, m_javaManager, m_launchService},
        m_serviceThread, *m_list, *window.downloadScreen());
    m_game = std::make_unique<GameFlow>(m_launchService, m_serviceThread, window, m_opener);
    m_links = std::make_unique<LinkFlow>(*m_list, window, [this] { return busyReason(); });
    m_versions = std::make_unique<VersionFlow>(m_auth, m_serviceThread, window, m_opener);
    m_settings = std::make_unique<SettingsFlow>(
        SettingsFlow::Services{m_auth, m_javaManager, m_serviceThread, m_shutdownStop.get_token()},
        *m_list, window, m_opener);
    m_connection = std::make_unique<ConnectionFlow>(m_serviceThread, *window.connectionScreen());
    wireFlows();
    // After the game flow's: a running game is its case.
    window.installEventFilter(this);
}

App::~App() {
    stopServices();
}

void App::setUrlOpener(DesktopOpener::Handler opener) {
    m_opener.setHandler(std::move(opener));
}

void App::wireFlows() {
    auto* list = m_window->serverListScreen();
    connect(list, &ui::ServerListScreen::playRequested, m_play.get(), &PlayFlow::play);
    connect(list, &ui::ServerListScreen::settingsRequested, m_settings.get(), &SettingsFlow::exec);
    connect(list, &ui::ServerListScreen::logoutRequested, this, &App::onSignedOut);

    connect(m_connection.get(), &ConnectionFlow::reachable, m_versions.get(),
            &VersionFlow::checkRequired);
    connect(m_versions.get(), &VersionFlow::allowed, m_session.get(),
            &SessionFlow::restoreAfterReconnect);

    connect(m_session.get(), &SessionFlow::signedIn, this, &App::showServerList);
    connect(m_session.get(), &SessionFlow::signInNeeded, this, &App::showLogin);
    connect(m_session.get(), &SessionFlow::sessionExpired, this, &App::onSessionExpired);

    connect(m_list.get(), &ServerListFlow::loaded, m_links.get(), &LinkFlow::onListLoaded);
    connect(m_links.get(), &LinkFlow::playRequested, m_play.get(), &PlayFlow::play);

    connect(m_play.get(), &PlayFlow::started, this,
            [this] { m_window->showScreen(MainWindow::DownloadIndex); });
    connect(m_play.get(), &PlayFlow::leftToList, this, &App::onLeftToList);
    connect(m_play.get(), &PlayFlow::launching, m_game.get(), &GameFlow::prepare);
    connect(m_play.get(), &PlayFlow::launchFailed, m_game.get(), &GameFlow::showFailure);
    connect(m_settings.get(), &SettingsFlow::repairRequested, m_play.get(), &PlayFlow::repair);

    connect(m_game.get(), &GameFlow::started, m_session.get(), &SessionFlow::startGameRefresh);
    connect(m_game.get(), &GameFlow::finished, this, &App::onGameFinished);
}

void App::init() {
    spdlog::info("App initializing");
    if (!m_versions->checkRequiredNow()) {
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        return;
    }
    // The start-up checks run before the window exists, so they may block; from here on the
    // services belong to their thread.
    const models::HealthStatus health = checkHealth();
    const bool reachable = health == models::HealthStatus::Reachable;
    const bool restored = reachable && m_session->restoreNow();
    startServiceThread();

    if (!reachable) {
        m_window->showScreen(MainWindow::ConnectionIndex);
        m_connection->wait(health);
    } else if (restored) {
        spdlog::info("Session restored, going to server list");
        showServerList();
    } else {
        showLogin();
    }
    m_window->show();
}

models::HealthStatus App::checkHealth() {
    return core::ApiHealth::check();
}

void App::startServiceThread() {
    m_auth.setStopToken(m_shutdownStop.get_token());
    m_serverListClient.setStopToken(m_shutdownStop.get_token());
    m_serviceThread.start(
        {&m_auth, &m_serverListClient, &m_packInstaller, &m_javaManager, &m_launchService});
}

void App::stopServices() {
    if (!m_serviceThread.isRunning())
        return;
    m_shutdownStop.request_stop();
    core::PlayJob* job = m_play->abandon();
    m_serviceThread.stop([this, job] {
        m_packInstaller.cancel();
        delete job;
    });
}

void App::showLogin() {
    m_window->showScreen(MainWindow::LoginIndex);
}

void App::showServerList() {
    m_window->showScreen(MainWindow::ServerListIndex);
    m_list->enter(m_session->profile());
    m_versions->checkForUpdate();
}

void App::onSignedOut() {
    m_session->signOut();
    showLogin();
}

void App::onSessionExpired() {
    m_play->drop();
    m_links->closeQuestion();
    showLogin();
}

void App::onLeftToList(const QString& status) {
    m_session->stopGameRefresh();
    showServerList();
    if (!status.isEmpty())
        m_list->sayAfterFetch(status);
}

void App::onGameFinished() {
    m_session->refreshAfterGame([this](bool signedIn) {
        if (signedIn)
            showServerList();
        else
            showLogin();
        // Over the screen the player comes back to, so it is the first thing they read.
        m_game->showPendingFailure();
    });
}

std::string App::busyReason() const {
    if (m_game->isRunning())
        return "a game is running";
    if (m_play->isBusy())
        return "a Play is in progress";
    return {};
}

void App::openLink(const QString& link) {
    m_links->open(link);
}

void App::onAnotherStart() {
    m_game->bringToFront();
}

void App::onLinkReceived(const QString& link) {
    onAnotherStart();
    openLink(link);
}

bool App::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window.get() || event->type() != QEvent::Close || m_game->isRunning() ||
        !m_play->isBusy())
        return QObject::eventFilter(watched, event);
    // The question waits in a loop of its own, while the Play goes on: it may have started the
    // game meanwhile, and a running game only hides the window.
    if (m_play->mayClose() && !m_game->isRunning())
        return QObject::eventFilter(watched, event);
    event->ignore();
    if (m_game->isRunning())
        m_window->hide();
    return true;
}

} // namespace orv::app
