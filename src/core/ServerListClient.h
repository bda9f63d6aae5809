#pragma once

#include "models/Error.h"
#include "models/ServerInfo.h"
#include "network/HttpClient.h"

#include <QObject>
#include <QString>

#include <stop_token>
#include <string>
#include <vector>

namespace orv::core {

// Fetches the community's server list and keeps the last one that loaded.
class ServerListClient : public QObject {
    Q_OBJECT

public:
    explicit ServerListClient(QObject* parent = nullptr);

    // The result arrives, before this returns, as serversLoaded or fetchFailed.
    void fetchServers(const std::string& accessToken);

    const std::vector<models::ServerInfo>& servers() const { return m_servers; }

    // Once a stop is requested, a fetch in progress ends at once as a failed one.
    void setStopToken(std::stop_token stop) { m_http.stopToken = std::move(stop); }

signals:
    void serversLoaded(std::vector<orv::models::ServerInfo> servers);
    void fetchFailed(orv::models::Error error);

private:
    network::HttpClient m_http;
    std::vector<models::ServerInfo> m_servers;
};

} // namespace orv::core
