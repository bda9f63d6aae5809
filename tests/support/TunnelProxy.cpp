/*
 * Shared plumbing of the test proxies: listen() hands each accepted client to the subclass's
 * handle(), which reads the handshake with readExactly, records the target, opens the upstream
 * with connectTo and then calls relay() to copy bytes both ways. Each upstream socket is tracked
 * by the listener from connectTo until release. The tunnel count and the target list sit behind
 * one mutex because handlers run on the listener's threads.
 */
#include "support/TunnelProxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace orv::test {

TunnelProxy::TunnelProxy() = default;

TunnelProxy::~TunnelProxy() {
    stop();
}

void TunnelProxy::listen() {
    // The listener's second callback argument is ignored; handle() works on the client socket
    // alone.
    m_listener.start([this](int client, int) { handle(client); });
}

void TunnelProxy::stop() {
    m_listener.stop();
}

int TunnelProxy::tunnelCount() const {
    const std::lock_guard lock(m_mutex);
    return m_tunnels;
}

std::vector<std::string> TunnelProxy::targets() const {
    const std::lock_guard lock(m_mutex);
    return m_targets;
}

void TunnelProxy::recordTarget(const std::string& target) {
    const std::lock_guard lock(m_mutex);
    m_targets.push_back(target);
}

int TunnelProxy::connectTo(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    // Tries each resolved address in turn and keeps the first socket that connects; a socket whose
    // connect fails is closed before the next try.
    for (const addrinfo* entry = found; entry && fd < 0; entry = entry->ai_next) {
        // SOCK_CLOEXEC keeps the socket from being inherited by programs that a test executes.
        fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, entry->ai_addr, entry->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    // Only a connected socket is tracked and counted, so tunnelCount() leaves out targets that
    // could not be reached.
    if (fd >= 0) {
        m_listener.track(fd);
        const std::lock_guard lock(m_mutex);
        ++m_tunnels;
    }
    return fd;
}

void TunnelProxy::relay(int client, int upstream) {
    std::array<pollfd, 2> ends{pollfd{client, POLLIN, 0}, pollfd{upstream, POLLIN, 0}};
    std::array<char, 65536> buffer{};
    bool open = true;
    // poll waits without a timeout, so the stop flag is seen only after some event wakes it; a
    // hang-up or error also counts as readable, and recv then returns 0 or -1, which ends the
    // relay.
    while (open && !m_listener.stopping()) {
        if (::poll(ends.data(), ends.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (std::size_t i = 0; i < ends.size() && open; ++i) {
            if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = ::recv(ends[i].fd, buffer.data(), buffer.size(), 0);
            // Bytes read from end i go to the other end, 1 - i; a closed read or a failed write
            // ends both directions at once.
            open = got > 0 && writeAll(ends[1 - i].fd, buffer.data(), std::size_t(got));
        }
    }
    release(upstream);
}

void TunnelProxy::release(int upstream) {
    m_listener.untrack(upstream);
    ::close(upstream);
}

bool TunnelProxy::readExactly(int fd, void* buffer, std::size_t size) {
    auto* at = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t got = ::recv(fd, at, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        size -= std::size_t(got);
    }
    return true;
}

bool TunnelProxy::writeAll(int fd, const void* data, std::size_t size) {
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the whole test executable.
        const ssize_t sent = ::send(fd, at, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        at += sent;
        size -= std::size_t(sent);
    }
    return true;
}

} // namespace orv::test
