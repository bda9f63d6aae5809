#pragma once

#include "support/TunnelProxy.h"

namespace orv::test {

// A SOCKS5 proxy on 127.0.0.1 (no authentication, CONNECT only) that takes its target as an
// IPv4 address or as a domain name it resolves itself (what socks5h:// sends). Refusing, it
// answers "connection refused" (0x05).
class Socks5TestProxy : public TunnelProxy {
public:
    Socks5TestProxy();
    ~Socks5TestProxy() override;

private:
    void handle(int client) override;
};

} // namespace orv::test
