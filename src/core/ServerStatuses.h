#pragma once

#include "models/ServerInfo.h"
#include "models/ServerStatus.h"
#include "network/ServerStatusPoller.h"

#include <QObject>
#include <QString>

#include <vector>

namespace orv::core {

// The live status of the listed game servers: each server with a usable address is asked on a
// thread of its own, and each answer comes back on the thread that owns this object. A server
// without an address is never asked. Destroying it stops every query.
class ServerStatuses : public QObject {
    Q_OBJECT

public:
    explicit ServerStatuses(QObject* parent = nullptr);

    void ask(const std::vector<models::ServerInfo>& servers);

signals:
    void statusReady(QString id, orv::models::ServerStatus status);

private:
    network::ServerStatusPoller m_poller;
};

} // namespace orv::core
