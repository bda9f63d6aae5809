/*
 * Answers the SOCKS5 handshake for one accepted client. It offers no authentication, then reads a
 * request naming an IPv4 address or a host name and records it as host:port. It then either relays
 * to that target or replies with an error status. Any malformed or short read simply ends the
 * exchange without a reply.
 */
#include "support/Socks5TestProxy.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <string>

namespace orv::test {

namespace {

constexpr std::uint8_t kVersion = 0x05;
constexpr std::uint8_t kConnect = 0x01;
constexpr std::uint8_t kIpv4 = 0x01;
constexpr std::uint8_t kDomainName = 0x03;
constexpr std::uint8_t kSucceeded = 0x00;
constexpr std::uint8_t kConnectionRefused = 0x05;
constexpr std::uint8_t kHostUnreachable = 0x04;
constexpr std::uint8_t kCommandNotSupported = 0x07;

} // namespace

Socks5TestProxy::Socks5TestProxy() {
    listen();
}

Socks5TestProxy::~Socks5TestProxy() {
    stop();
}

void Socks5TestProxy::handle(int client) {
    std::array<std::uint8_t, 2> greeting{};
    // The greeting is version then a method count; the listed methods are read and discarded,
    // since no-authentication (0x00) is chosen whatever they are.
    if (!readExactly(client, greeting.data(), greeting.size()) || greeting[0] != kVersion)
        return;
    std::array<std::uint8_t, 255> methods{};
    if (!readExactly(client, methods.data(), greeting[1]))
        return;
    const std::array<std::uint8_t, 2> noAuthentication{kVersion, 0x00};
    if (!writeAll(client, noAuthentication.data(), noAuthentication.size()))
        return;

    std::array<std::uint8_t, 4> request{};
    if (!readExactly(client, request.data(), request.size()) || request[0] != kVersion)
        return;
    std::string host;
    if (request[3] == kIpv4) {
        std::array<std::uint8_t, 4> address{};
        if (!readExactly(client, address.data(), address.size()))
            return;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, address.data(), text, sizeof text);
        host = text;
    } else if (request[3] == kDomainName) {
        std::uint8_t length = 0;
        if (!readExactly(client, &length, 1))
            return;
        host.resize(length);
        if (!readExactly(client, host.data(), length))
            return;
    } else {
        return; // IPv6 is not needed here
    }
    std::array<std::uint8_t, 2> portBytes{};
    if (!readExactly(client, portBytes.data(), portBytes.size()))
        return;
    // The port arrives big-endian: bytes 0x1F 0x90 give 8080.
    const int port = portBytes[0] << 8 | portBytes[1];
    recordTarget(host + ":" + std::to_string(port));

    std::array<std::uint8_t, 10> reply{kVersion, kSucceeded, 0x00, kIpv4, 127, 0, 0, 1, 0, 0};
    int upstream = -1;
    // The status is decided in order: a non-CONNECT command, then refuses(), then a failed
    // connect, so connectTo runs only when the first two pass.
    if (request[1] != kConnect)
        reply[1] = kCommandNotSupported;
    else if (refuses())
        reply[1] = kConnectionRefused;
    else if ((upstream = connectTo(host, port)) < 0)
        reply[1] = kHostUnreachable;
    if (upstream < 0)
        return static_cast<void>(writeAll(client, reply.data(), reply.size()));
    if (!writeAll(client, reply.data(), reply.size()))
        return release(upstream);
    relay(client, upstream);
}

} // namespace orv::test
