/*
 * Turns listed servers into parsed addresses for the poller and forwards each status it reports as
 * statusReady.
 */
#include "core/ServerStatuses.h"

#include "network/ServerAddress.h"

#include <string>
#include <utility>

namespace orv::core {

ServerStatuses::ServerStatuses(QObject* parent)
    : QObject(parent) {
    connect(&m_poller, &network::ServerStatusPoller::statusReady, this,
            &ServerStatuses::statusReady);
}

void ServerStatuses::ask(const std::vector<models::ServerInfo>& servers) {
    std::vector<std::pair<std::string, network::ServerAddress>> addressed;
    for (const models::ServerInfo& server : servers) {
        // A server whose address does not parse is left out and gets no statusReady.
        if (auto address = network::ServerAddress::parse(server.address))
            addressed.emplace_back(server.id, std::move(*address));
    }
    m_poller.queryAll(addressed);
}

} // namespace orv::core
