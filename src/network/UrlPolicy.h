#pragma once

#include <optional>
#include <string>

namespace orv::network {

// Scheme, host and port of a URL, the port filled in from the scheme when the URL has none.
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const Origin&) const = default;

    // "https://host:port", the key under which transfers to one server are counted.
    std::string key() const { return scheme + "://" + host + ":" + port; }
};

std::optional<Origin> originOf(const std::string& url);
bool isHttps(const std::string& url);
// Why a POST must not follow a redirect from `from` to `to`; empty when it may.
std::string postRedirectRefusal(const std::string& from, const std::string& to);
// Whether a bearer token that belongs to `tokenOrigin` may travel with a request to `url`: to
// that origin, and to any https URL; never plain http elsewhere, where anyone on the way could
// read it off the wire.
bool mayCarryToken(const std::string& url, const std::string& tokenOrigin);

char lowerAscii(char c);
std::string lowerAscii(std::string text);

} // namespace orv::network
