#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv::network {

// Where a game server listens, as a player writes it: "host", "host:port" or "[v6]:port".
struct ServerAddress {
    static constexpr std::uint16_t kDefaultPort = 25565;

    std::string host;
    std::uint16_t port = kDefaultPort;
    // Whether the text named the port; only an address without one is looked up as an SRV record,
    // as the game does.
    bool explicitPort = false;

    bool operator==(const ServerAddress&) const = default;

    // Nothing for an empty host, a port outside 1..65535, or a host that is neither a name nor
    // an IP address. Surrounding blanks are ignored.
    static std::optional<ServerAddress> parse(std::string_view text);
    // "host:port", with an IPv6 host in brackets.
    std::string toString() const;
};

} // namespace orv::network
