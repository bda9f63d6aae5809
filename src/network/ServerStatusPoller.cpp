/*
 * Each call to queryAll() starts one jthread per server id not already in m_inFlight. Each thread
 * calls the shared client, erases its id, and queues statusReady() onto the poller's thread unless
 * it was stopped. Finished threads are removed, and so joined, by joinFinished() at the next
 * queryAll(). The destructor stops and joins whatever threads remain.
 */
#include "network/ServerStatusPoller.h"

#include <QMetaObject>

#include <atomic>

namespace orv::network {

ServerStatusPoller::ServerStatusPoller(QObject* parent)
    : ServerStatusPoller(ServerStatusClient(), parent) {}

ServerStatusPoller::ServerStatusPoller(ServerStatusClient client, QObject* parent)
    : QObject(parent)
    , m_client(std::move(client)) {
    // Registers ServerStatus with Qt's meta-type system, so that statusReady() can carry it across
    // threads.
    qRegisterMetaType<models::ServerStatus>();
}

ServerStatusPoller::~ServerStatusPoller() {
    for (Query& query : m_queries)
        query.thread.request_stop();
    // The jthreads join as m_queries goes; every wait of a query notices the stop within ~50 ms.
    m_queries.clear();
}

void ServerStatusPoller::queryAll(const std::vector<std::pair<std::string, ServerAddress>>& servers,
                                  std::chrono::milliseconds limit) {
    joinFinished();
    for (const auto& [id, address] : servers) {
        {
            const std::lock_guard lock(m_mutex);
            // insert() fails for an id whose thread has not yet erased it, so that server is
            // skipped this round.
            if (!m_inFlight.insert(id).second)
                continue;
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::jthread thread([this, id, address, limit, done](std::stop_token stop) {
            models::ServerStatus status = m_client.query(address, limit, stop);
            {
                const std::lock_guard lock(m_mutex);
                m_inFlight.erase(id);
            }
            if (!stop.stop_requested()) {
                // Emitted on the poller's thread; dropped if the poller is gone by then.
                QMetaObject::invokeMethod(
                    this,
                    [this, id = QString::fromStdString(id), status = std::move(status)] {
                        emit statusReady(id, status);
                    },
                    Qt::QueuedConnection);
            }
            // Set last, after the emit is queued, so joinFinished() only destroys a jthread whose
            // work is over and whose join returns at once.
            done->store(true);
        });
        m_queries.push_back(Query{std::move(thread), std::move(done)});
    }
}

void ServerStatusPoller::joinFinished() {
    std::erase_if(m_queries, [](const Query& query) { return query.done->load(); });
}

} // namespace orv::network
