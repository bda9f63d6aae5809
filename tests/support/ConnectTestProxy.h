#pragma once

#include "support/TunnelProxy.h"

namespace orv::test {

// An HTTP proxy on 127.0.0.1 that opens tunnels with CONNECT host:port. Refusing, it answers
// 403 Forbidden.
class ConnectTestProxy : public TunnelProxy {
public:
    ConnectTestProxy();
    ~ConnectTestProxy() override;

private:
    void handle(int client) override;
};

} // namespace orv::test
