#pragma once

#include <string>

namespace orv::network {

// How every exchange and download reaches the network. Process-wide: the launcher has one user,
// one desktop and one line, and a change applies to the transfers started after it.
struct ConnectionSettings {
    // "system": the desktop's proxy environment (https_proxy, http_proxy, all_proxy, no_proxy,
    // as the curl tool reads them); "": no proxy whatever the environment says; anything else is
    // the proxy's URL (http://, https://, socks5://, socks5h://).
    std::string proxy = "system";
    // Offer HTTP/2 to https servers (ALPN); false: HTTP/1.1 only.
    bool http2 = true;

    bool operator==(const ConnectionSettings&) const = default;
};

void setConnectionSettings(ConnectionSettings settings); // any thread
ConnectionSettings connectionSettings();                 // any thread

} // namespace orv::network
