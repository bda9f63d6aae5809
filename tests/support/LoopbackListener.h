#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace orv::test {

// A TCP server's plumbing: a listener on 127.0.0.1 at a port the system picks, and a thread of
// its own for every connection it accepts. stop() (the destructor too) shuts every socket down
// and joins every thread; an owner calls it before what its serve function uses goes away.
class LoopbackListener {
public:
    // Serves one connection; the listener closes `fd` afterwards. `index` counts the connections
    // in the order they were accepted, from 0.
    using Serve = std::function<void(int fd, int index)>;

    LoopbackListener() = default;
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    ~LoopbackListener();

    // Listens and starts accepting; false when no socket could be made.
    bool start(Serve serve);
    void stop();

    bool isListening() const { return m_port > 0; }
    int port() const { return m_port; }
    int connectionCount() const;
    // True once stop() began: a serve function ends its loops.
    bool stopping() const { return m_stopping; }

    // A socket a serve function opened itself (an upstream connection), shut down by stop() too.
    void track(int fd);
    void untrack(int fd);

private:
    void acceptLoop();

    Serve m_serve;
    int m_listenFd = -1;
    int m_port = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;

    mutable std::mutex m_mutex;
    std::vector<std::thread> m_threads;
    std::set<int> m_openFds;
    int m_connections = 0;
};

} // namespace orv::test
