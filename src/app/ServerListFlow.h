#pragma once

#include "core/ServerStatuses.h"
#include "models/Error.h"
#include "models/ServerInfo.h"
#include "models/ServerStatus.h"
#include "models/UserProfile.h"

#include <QObject>
#include <QString>

#include <string>
#include <vector>

class QTimer;

namespace orv::core {
class AuthClient;
class ServerListClient;
} // namespace orv::core
namespace orv::ui {
class ServerListScreen;
}

namespace orv::app {

class ServiceThread;

// The server list: fetching it, the live status of every server while the list shows, and the
// selection. Keeps the latest list, which the other flows look servers up in.
class ServerListFlow : public QObject {
    Q_OBJECT

public:
    ServerListFlow(core::ServerListClient& client, core::AuthClient& auth, ServiceThread& thread,
                   ui::ServerListScreen& screen, QObject* parent = nullptr);

    // The list comes on screen for `player`: a fresh list is fetched, and its statuses after it.
    void enter(const models::UserProfile& player);
    void refresh();
    // Says `text` on the status line once the list being fetched has arrived, so that the
    // list's own status does not overwrite it.
    void sayAfterFetch(const QString& text);

    const models::ServerInfo* find(const std::string& id) const;
    const models::ServerInfo* selected() const;
    void select(const std::string& id);
    // The list is on screen and holds servers.
    bool isShown() const;

signals:
    void loaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onServersLoaded(const std::vector<models::ServerInfo>& servers);
    void onFetchFailed(const models::Error& error);
    // Asks every server of the list that has an address for its status, while the list shows,
    // and again every half minute.
    void pollStatuses();
    void onStatus(const QString& id, const models::ServerStatus& status);

    core::ServerListClient& m_client;
    core::AuthClient& m_auth;
    ServiceThread& m_thread;
    ui::ServerListScreen& m_screen;
    std::vector<models::ServerInfo> m_servers;
    QTimer* m_statusTimer = nullptr;
    // Its queries run on threads of their own; gone before the screen its answers go to.
    core::ServerStatuses m_statuses;
};

} // namespace orv::app
