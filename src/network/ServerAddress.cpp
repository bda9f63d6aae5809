/*
 * Turns the address text a player typed into a host and a port, and back. parse accepts three
 * shapes: a bracketed IPv6 address with an optional port, a bare IPv6 address (more than one
 * colon) without one, and a name or IPv4 address with an optional ":port". inet_pton and a label
 * check validate the host. toString restores the brackets for any host containing a colon.
 */
#include "network/ServerAddress.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace orv::network {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) {
        return std::isspace(static_cast<unsigned char>(c)) != 0;
    };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Only plain digits are accepted, five at most, so the value cannot overflow before the range
// check. "+80", "0" and "65536" are all refused.
std::optional<std::uint16_t> parsePort(std::string_view text) {
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool isIpv6(std::string_view host) {
    in6_addr address{};
    // inet_pton needs a terminated string, hence the copy.
    return ::inet_pton(AF_INET6, std::string(host).c_str(), &address) == 1;
}

// Letters, digits, '-', '_' and dots between non-empty labels: a DNS name or an IPv4 address.
bool isHostName(std::string_view host) {
    // The whole name is limited to 253 characters and each label to 63, and one trailing dot is
    // allowed. "a..b" fails at its second dot, and "." fails because nothing is left after the dot
    // is dropped.
    if (host.empty() || host.size() > 253)
        return false;
    if (host.back() == '.')
        host.remove_suffix(1);
    std::size_t label = 0;
    for (const char c : host) {
        if (c == '.') {
            if (label == 0)
                return false;
            label = 0;
            continue;
        }
        const bool allowed = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
        if (!allowed || ++label > 63)
            return false;
    }
    return label > 0;
}

} // namespace

std::optional<ServerAddress> ServerAddress::parse(std::string_view text) {
    text = trimmed(text);
    ServerAddress address;
    std::string_view host = text;
    std::string_view port;
    bool hasPort = false;
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        // "[::1]:8080" gives the host "::1" and the rest ":8080".
        host = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return std::nullopt;
            port = rest.substr(1);
            hasPort = true;
        }
        if (!isIpv6(host))
            return std::nullopt;
    } else if (std::count(text.begin(), text.end(), ':') > 1) {
        // A bare IPv6 address cannot carry a port: its last group would be taken for one.
        if (!isIpv6(text))
            return std::nullopt;
    } else {
        // At most one colon can be present here, so "example.org:25566" splits into the name and
        // "25566".
        const std::size_t colon = text.find(':');
        if (colon != std::string_view::npos) {
            host = text.substr(0, colon);
            port = text.substr(colon + 1);
            hasPort = true;
        }
        if (!isHostName(host))
            return std::nullopt;
    }
    // "host:" names a port that is empty, so parsePort refuses it and the whole text is refused.
    if (hasPort) {
        const auto number = parsePort(port);
        if (!number)
            return std::nullopt;
        address.port = *number;
        address.explicitPort = true;
    }
    address.host = std::string(host);
    return address;
}

std::string ServerAddress::toString() const {
    // parse only keeps colons in an IPv6 host, so a colon decides the brackets. The port is always
    // written, even the default one.
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

} // namespace orv::network
