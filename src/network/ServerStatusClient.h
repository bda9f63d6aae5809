#pragma once

#include "models/ServerStatus.h"
#include "network/ServerAddress.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace orv::network {

// Asks a game server for its status with the game's own Server List Ping: handshake, status
// request, the JSON answer, then ping and pong for the round trip. Everything the server sends is
// untrusted and bounded in size, depth and time.
class ServerStatusClient {
public:
    // Where `_minecraft._tcp.<host>` points, or nothing when there is no such record.
    using SrvLookup = std::function<std::optional<ServerAddress>(const std::string& host)>;

    static constexpr std::size_t kMaxStatusBytes = 64 * 1024;

    // Looks SRV records up in the system's DNS.
    ServerStatusClient();
    explicit ServerStatusClient(SrvLookup lookup);

    // Blocks for at most `limit` in all (name, connection, both exchanges) and returns early when
    // `stop` is requested. Never throws.
    models::ServerStatus query(const ServerAddress& address,
                               std::chrono::milliseconds limit = std::chrono::milliseconds(3000),
                               const std::stop_token& stop = {}) const;

    // The system resolver's answer for `_minecraft._tcp.<host>`: the record of the lowest
    // priority, then the highest weight.
    static std::optional<ServerAddress> lookupSrv(const std::string& host);
    // The SRV target of a DNS answer message, as lookupSrv() chooses it.
    static std::optional<ServerAddress> parseSrvAnswer(const unsigned char* message, int length);

private:
    SrvLookup m_lookup;
};

} // namespace orv::network
