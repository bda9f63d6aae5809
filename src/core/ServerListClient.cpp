/*
 * Fetches the server list with the session token, parses it and reports through serversLoaded or
 * fetchFailed before fetchServers returns. Only a successful fetch replaces m_servers, so a
 * failure keeps the last list.
 */
#include "core/ServerListClient.h"

#include "core/Config.h"
#include "models/JsonValue.h"
#include "network/HttpError.h"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

namespace orv::core {

using models::JsonValue;

namespace {

// A missing "servers" key gives an empty list; text that is not JSON, a non-object answer, a
// non-array list or a bad entry throws, which fetchServers reports as BadAnswer.
std::vector<models::ServerInfo> parseServers(const std::string& body) {
    const auto answer = JsonValue::parse(body);
    std::vector<models::ServerInfo> servers;
    const auto list = JsonValue::requireObject(answer).find("servers");
    if (list == answer.end())
        return servers;
    for (const auto& element : JsonValue::requireArray(*list))
        servers.push_back(element.get<models::ServerInfo>());
    return servers;
}

} // namespace

ServerListClient::ServerListClient(QObject* parent)
    : QObject(parent) {
    // Lets the vector travel through queued signal connections.
    qRegisterMetaType<std::vector<models::ServerInfo>>();
}

void ServerListClient::fetchServers(const std::string& accessToken) {
    const auto& endpoints = Config::instance().endpoints;
    // The token is set on each fetch, so the one passed last is sent.
    m_http.token = accessToken;
    m_http.tokenOrigin = endpoints.base_url;
    const std::string url = endpoints.base_url + endpoints.server_list;
    const auto response = m_http.get(url);

    if (!response.succeeded()) {
        const std::string message =
            "Failed to fetch server list (HTTP " + std::to_string(response.status_code) + ")";
        spdlog::error("{}", message);
        models::Error error = network::httpError(response, url);
        if (!response.error.empty())
            spdlog::error("Server list transfer failed: {}", response.error);
        // Replaces whatever detail httpError gave with the status line; the code and subject stay.
        error.detail = message;
        emit fetchFailed(std::move(error));
        return;
    }

    std::vector<models::ServerInfo> servers;
    try {
        servers = parseServers(response.body);
    } catch (const std::exception& e) {
        spdlog::error("Failed to parse server list: {}", e.what());
        emit fetchFailed(
            models::Error::make(models::ErrorCode::BadAnswer, "Invalid server list format", url));
        return;
    }
    m_servers = std::move(servers);
    spdlog::info("Loaded {} servers", m_servers.size());
    emit serversLoaded(m_servers);
}

} // namespace orv::core
