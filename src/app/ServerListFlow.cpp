/*
 * Drives the server-list screen from the GUI thread. refresh() posts a fetch to the service
 * thread, and the client's serversLoaded or fetchFailed signal then updates the screen. A
 * successful load stores the list and starts status polling. Polling goes through ServerStatuses
 * on a 30-second timer, which stops whenever the screen is hidden, either through the event filter
 * or when a tick finds the screen invisible. Other flows read the stored list through find() and
 * selected().
 */
#include "app/ServerListFlow.h"

#include "app/ServiceThread.h"
#include "core/AuthClient.h"
#include "core/ServerListClient.h"
#include "models/QtText.h"
#include "ui/ErrorText.h"
#include "ui/ServerListScreen.h"

#include <QEvent>
#include <QTimer>

#include <utility>

namespace orv::app {

namespace {

constexpr int kStatusIntervalMs = 30000;

} // namespace

ServerListFlow::ServerListFlow(core::ServerListClient& client, core::AuthClient& auth,
                               ServiceThread& thread, ui::ServerListScreen& screen, QObject* parent)
    : QObject(parent)
    , m_client(client)
    , m_auth(auth)
    , m_thread(thread)
    , m_screen(screen) {
    // Parented to this flow, so the timer is deleted with it.
    m_statusTimer = new QTimer(this);
    m_statusTimer->setInterval(kStatusIntervalMs);
    connect(m_statusTimer, &QTimer::timeout, this, &ServerListFlow::pollStatuses);
    connect(&m_screen, &ui::ServerListScreen::refreshRequested, this, &ServerListFlow::refresh);
    connect(&m_client, &core::ServerListClient::serversLoaded, this,
            &ServerListFlow::onServersLoaded);
    connect(&m_client, &core::ServerListClient::fetchFailed, this, &ServerListFlow::onFetchFailed);
    connect(&m_statuses, &core::ServerStatuses::statusReady, this, &ServerListFlow::onStatus);
    // Lets eventFilter() see the screen's Hide event and stop the timer at once, not only at the
    // next tick.
    m_screen.installEventFilter(this);
}

void ServerListFlow::enter(const models::UserProfile& player) {
    m_screen.setUserText(models::qtText(player.display_name));
    refresh();
}

void ServerListFlow::refresh() {
    m_screen.setStatusText(tr("Загрузка серверов..."));
    m_thread.post([this] { m_client.fetchServers(m_auth.accessToken()); });
}

void ServerListFlow::sayAfterFetch(const QString& text) {
    // The empty job queues behind the fetch that refresh() posted. Jobs run in order, and the
    // fetch's signal is queued to the GUI thread before this answer. So the text lands after the
    // status line that onServersLoaded sets. Nothing is shown if this flow is gone by then.
    m_thread.post(
        this, [] {}, [this, text] { m_screen.setStatusText(text); });
}

void ServerListFlow::onServersLoaded(const std::vector<models::ServerInfo>& servers) {
    m_servers = servers;
    m_screen.setServers(servers);
    m_screen.setStatusText(tr("Доступно серверов: %1").arg(servers.size()));
    pollStatuses();
    emit loaded();
}

void ServerListFlow::onFetchFailed(const models::Error& error) {
    // What the last answers said may no longer hold: a server shown online could be down.
    m_screen.clearServerStatuses();
    m_screen.setStatusText(ui::ErrorText::serverListFailure(error), true);
}

void ServerListFlow::pollStatuses() {
    // Hidden with the window too; the next enter() asks again.
    if (!m_screen.isVisible()) {
        m_statusTimer->stop();
        return;
    }
    m_statuses.ask(m_servers);
    m_statusTimer->start(); // the next round half a minute after this one, also after a refresh
}

void ServerListFlow::onStatus(const QString& id, const models::ServerStatus& status) {
    // An answer that arrives after the player left the list belongs to a list no longer shown.
    if (!m_screen.isVisible())
        return;
    m_screen.setServerStatus(id, status);
}

bool ServerListFlow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_screen && event->type() == QEvent::Hide)
        m_statusTimer->stop();
    return QObject::eventFilter(watched, event);
}

// Points into m_servers. The next loaded list replaces the vector, so the pointer must not be kept
// past that.
const models::ServerInfo* ServerListFlow::find(const std::string& id) const {
    for (const auto& server : m_servers)
        if (server.id == id)
            return &server;
    return nullptr;
}

const models::ServerInfo* ServerListFlow::selected() const {
    // An empty or unknown selection id gives nullptr.
    return find(m_screen.selectedServerId().toStdString());
}

void ServerListFlow::select(const std::string& id) {
    m_screen.selectServer(models::qtText(id));
}

bool ServerListFlow::isShown() const {
    // isVisibleTo(window) judges the screen relative to its own window, so this still holds while
    // the whole window is hidden, unlike the isVisible() check in pollStatuses().
    return m_screen.isVisibleTo(m_screen.window()) && !m_servers.empty();
}

} // namespace orv::app
