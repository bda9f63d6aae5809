#pragma once

#include "support/LoopbackListener.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace orv::test {

// The part the test proxies share: a listener on 127.0.0.1 with a free port, a thread per client,
// the relay of a tunnel's bytes both ways, and the record of the targets asked for. A subclass
// speaks the proxy's handshake (SOCKS5, HTTP CONNECT). The destructor of the subclass must call
// stop(), which closes every socket and joins every thread.
class TunnelProxy {
public:
    TunnelProxy(const TunnelProxy&) = delete;
    TunnelProxy& operator=(const TunnelProxy&) = delete;
    virtual ~TunnelProxy();

    bool isRunning() const { return m_listener.isListening(); }
    int port() const { return m_listener.port(); }

    // Refuses every tunnel the way the protocol says so, instead of opening it.
    void setRefuse(bool refuse) { m_refuse = refuse; }
    bool refuses() const { return m_refuse; }

    int tunnelCount() const;                  // tunnels opened to their target
    std::vector<std::string> targets() const; // "host:port" of every request, refused or not

protected:
    TunnelProxy();
    // Binds, listens and starts accepting; call at the end of the subclass's constructor.
    void listen();
    void stop();

    // Speaks the handshake with a client on `client`, which the caller closes afterwards.
    virtual void handle(int client) = 0;

    void recordTarget(const std::string& target);
    // Connects to `host` (a name or IPv4 address) on `port` over IPv4; -1 when it cannot.
    int connectTo(const std::string& host, int port);
    // Closes a socket connectTo opened.
    void release(int upstream);
    // Relays bytes between `client` and `upstream` until either side closes; closes `upstream`.
    void relay(int client, int upstream);

    // Reads exactly `size` bytes; false when the peer goes away first.
    static bool readExactly(int fd, void* buffer, std::size_t size);
    static bool writeAll(int fd, const void* data, std::size_t size);

private:
    std::atomic<bool> m_refuse{false};
    mutable std::mutex m_mutex;
    int m_tunnels = 0;
    std::vector<std::string> m_targets;
    LoopbackListener m_listener;
};

} // namespace orv::test
