#pragma once

#include "models/ServerStatus.h"
#include "network/ServerAddress.h"
#include "network/ServerStatusClient.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orv::network {

// Asks many game servers for their status at once, each on a thread of its own, and reports each
// answer on the thread that owns the poller. A server still being asked is not asked again, so
// that refreshes never pile up behind a slow one. Destroying the poller stops every query.
class ServerStatusPoller : public QObject {
    Q_OBJECT

public:
    explicit ServerStatusPoller(QObject* parent = nullptr);
    explicit ServerStatusPoller(ServerStatusClient client, QObject* parent = nullptr);
    ~ServerStatusPoller() override;

    // Servers by id; each answer comes as statusReady().
    void queryAll(const std::vector<std::pair<std::string, ServerAddress>>& servers,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

signals:
    void statusReady(QString id, orv::models::ServerStatus status);

private:
    struct Query {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void joinFinished();

    ServerStatusClient m_client;
    std::mutex m_mutex;
    std::set<std::string> m_inFlight;
    std::vector<Query> m_queries;
};

} // namespace orv::network
