/*
 * Accepts TCP connections on a loopback port and runs the caller's serve function on one thread
 * per connection. start() opens the socket and launches the accept thread. stop() sets m_stopping
 * once and shuts the listening socket so accept4 fails. It then joins the acceptor, shuts down
 * every socket in m_openFds (accepted or tracked) and joins every connection thread. m_mutex
 * guards the thread list, the socket set and the count, so registering a connection cannot
 * interleave with stop() collecting the threads.
 */
#include "support/LoopbackListener.h"

#include "support/LoopbackSocket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace orv::test {

LoopbackListener::~LoopbackListener() {
    stop();
}

bool LoopbackListener::start(Serve serve) {
    m_serve = std::move(serve);
    int port = -1;
    m_listenFd = listenOnLoopback(port);
    if (m_listenFd < 0)
        return false;
    m_port = port;
    m_acceptor = std::thread([this] { acceptLoop(); });
    return true;
}

void LoopbackListener::stop() {
    // exchange makes a second stop(), such as the destructor's after an explicit call, return at
    // once.
    if (m_stopping.exchange(true))
        return;
    if (m_listenFd >= 0)
        ::shutdown(m_listenFd, SHUT_RDWR);
    if (m_acceptor.joinable())
        m_acceptor.join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    std::vector<std::thread> threads;
    {
        const std::lock_guard lock(m_mutex);
        for (const int fd : m_openFds)
            ::shutdown(fd, SHUT_RDWR);
        threads = std::move(m_threads);
    }
    for (std::thread& thread : threads)
        thread.join();
}

int LoopbackListener::connectionCount() const {
    const std::lock_guard lock(m_mutex);
    return m_connections;
}

void LoopbackListener::track(int fd) {
    const std::lock_guard lock(m_mutex);
    m_openFds.insert(fd);
    if (m_stopping)
        ::shutdown(fd, SHUT_RDWR);
}

void LoopbackListener::untrack(int fd) {
    const std::lock_guard lock(m_mutex);
    m_openFds.erase(fd);
}

void LoopbackListener::acceptLoop() {
    while (!m_stopping) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // the listening socket was shut down
        }
        const std::lock_guard lock(m_mutex);
        // Rechecked under the lock: a connection accepted just as stop() began is closed here,
        // because stop() may already have moved the thread list out.
        if (m_stopping) {
            ::close(fd);
            return;
        }
        const int index = m_connections++;
        m_openFds.insert(fd);
        m_threads.emplace_back([this, fd, index] {
            m_serve(fd, index);
            untrack(fd);
            ::close(fd);
        });
    }
}

} // namespace orv::test
