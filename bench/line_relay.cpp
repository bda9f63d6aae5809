// A TCP relay on 127.0.0.1 that makes the loopback a far line, for bench/run-downloads:
//   line_relay LISTEN_PORT UPSTREAM_PORT RTT_MS RATE_MBIT
// Every accepted connection gets a connection of its own to 127.0.0.1:UPSTREAM_PORT. Bytes in each
// direction cross one line shared by all connections (RATE_MBIT megabits per second, taken in
// turns, a small chunk each) and then travel RTT_MS / 2 before they are written out; a connection's
// first bytes also wait the round trip its TCP handshake would have cost. Being TCP-level, it
// passes TLS and any HTTP version untouched, so a client pays the round trips a real line makes it
// pay. A side is not read while its connection holds more than a line's worth in flight, so the
// sender's TCP flow control still feels a slow receiver. Half-closes pass on after the delay.
// Prints "ready" once it listens; runs until killed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using Nanos = std::int64_t;

constexpr std::size_t kChunk = 64 * 1024;
// The line may be booked this far ahead: enough to keep it busy between wake-ups, short enough
// that the connections' turns stay fine-grained.
constexpr Nanos kLineSlack = 1'000'000;
// Items due this soon go out with the ones due now: fewer wake-ups, no visible change in timing.
constexpr Nanos kCoalesce = 100'000;

Nanos now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return Nanos{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

class Fd {
public:
    explicit Fd(int fd = -1)
        : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    void reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

struct Chunk {
    std::vector<char> bytes;
    Nanos arrived = 0;
    Nanos due = 0;
    std::size_t sent = 0;
};

// One direction of a connection: what was read from one side, on its way to the other. The first
// `booked` chunks have their time on the line; the rest wait for their turn.
struct Flow {
    std::deque<Chunk> queue;
    std::size_t booked = 0;
    std::size_t queued = 0;
    bool eof = false;       // the source finished; its end follows the last chunk
    bool eofBooked = false; // ... and has crossed the line, due at eofDue
    Nanos eofArrived = 0;
    Nanos eofDue = 0;
    bool shutDown = false; // the end was passed on
};

struct Connection;

struct Endpoint {
    Connection* connection = nullptr;
    int index = 0; // 0: the client, 1: the upstream server
    Fd fd;
    bool readable = false;
    bool writable = false;
};

struct Connection {
    Endpoint ends[2];
    Flow flows[2]; // flows[i] carries what ends[i] sends
    Nanos firstDue = 0;
    bool dead = false;
};

struct Line {
    Nanos freeAt = 0;
};

class Relay {
public:
    Relay(int listenPort, int upstreamPort, Nanos rtt, double rateMbit)
        : m_upstreamPort(upstreamPort)
        , m_halfRtt(rtt / 2)
        , m_rtt(rtt)
        , m_bytesPerNano(rateMbit * 1e6 / 8 / 1e9)
        , m_limit(static_cast<std::size_t>(rateMbit * 1e6 / 8 * (rtt / 1e9)) + (1u << 20)) {
        m_epoll.reset(epoll_create1(EPOLL_CLOEXEC));
        m_timer.reset(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
        m_listen.reset(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (m_epoll.get() < 0 || m_timer.get() < 0 || m_listen.get() < 0)
            fail("setup");
        const int on = 1;
        setsockopt(m_listen.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in address = loopback(listenPort);
        if (bind(m_listen.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
                0 ||
            listen(m_listen.get(), 512) != 0)
            fail("listen");
        watch(m_listen.get(), EPOLLIN, &m_listenTag);
        watch(m_timer.get(), EPOLLIN, &m_timerTag);
    }

    [[noreturn]] void run() {
        std::printf("ready\n");
        std::fflush(stdout);
        std::vector<epoll_event> events(256);
        for (;;) {
            pump();
            arm(nextWakeUp());
            const int count =
                epoll_wait(m_epoll.get(), events.data(), static_cast<int>(events.size()), -1);
            if (count < 0 && errno != EINTR)
                fail("epoll_wait");
            for (int i = 0; i < count; ++i)
                dispatch(events[i]);
            reap();
        }
    }

private:
    static sockaddr_in loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    [[noreturn]] static void fail(const char* what) {
        std::fprintf(stderr, "line_relay: %s: %s\n", what, std::strerror(errno));
        std::exit(1);
    }

    void watch(int fd, std::uint32_t events, void* tag) {
        epoll_event event{};
        event.events = events;
        event.data.ptr = tag;
        if (epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, fd, &event) != 0)
            fail("epoll_ctl");
    }

    void dispatch(const epoll_event& event) {
        if (event.data.ptr == &m_listenTag) {
            acceptAll();
            return;
        }
        if (event.data.ptr == &m_timerTag) {
            std::uint64_t expirations = 0;
            [[maybe_unused]] auto ignored = read(m_timer.get(), &expirations, sizeof expirations);
            return;
        }
        auto* end = static_cast<Endpoint*>(event.data.ptr);
        if (end->connection->dead)
            return;
        if (event.events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP))
            end->readable = true;
        if (event.events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) {
            if (end->index == 1 && !end->writable && !connected(*end)) {
                kill(*end->connection);
                return;
            }
            end->writable = true;
        }
    }

    static bool connected(const Endpoint& end) {
        int error = 0;
        socklen_t length = sizeof error;
        return getsockopt(end.fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }

    void acceptAll() {
        for (;;) {
            const int client =
                accept4(m_listen.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client < 0)
                return;
            auto connection = std::make_unique<Connection>();
            connection->ends[0].fd.reset(client);
            connection->ends[0].writable = true;
            const int upstream = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            connection->ends[1].fd.reset(upstream);
            const sockaddr_in address = loopback(m_upstreamPort);
            if (upstream < 0 || (connect(upstream, reinterpret_cast<const sockaddr*>(&address),
                                         sizeof address) != 0 &&
                                 errno != EINPROGRESS))
                continue; // the client sees its connection closed
            // The handshake a real line would have made the client wait for.
            connection->firstDue = now() + m_rtt + m_halfRtt;
            for (int i = 0; i < 2; ++i) {
                Endpoint& end = connection->ends[i];
                end.connection = connection.get();
                end.index = i;
                const int on = 1;
                setsockopt(end.fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                watch(end.fd.get(), EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET, &end);
            }
            m_connections.push_back(std::move(connection));
        }
    }

    static void kill(Connection& connection) {
        connection.dead = true;
        connection.ends[0].fd.reset();
        connection.ends[1].fd.reset();
    }

    void reap() {
        std::erase_if(m_connections, [](const auto& connection) { return connection->dead; });
    }

    bool wantsToRead(const Connection& connection, int direction) const {
        const Flow& flow = connection.flows[direction];
        return !connection.dead && connection.ends[direction].readable && !flow.eof &&
               flow.queued < m_limit;
    }

    // Reads what the side `direction` has, up to the connection's share: the relay, not the
    // sender's scheduling, must decide when bytes take the line.
    void readAhead(Connection& connection, int direction, Nanos at) {
        Endpoint& source = connection.ends[direction];
        Flow& flow = connection.flows[direction];
        while (wantsToRead(connection, direction)) {
            const ssize_t got = read(source.fd.get(), m_buffer, sizeof m_buffer);
            if (got < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    source.readable = false;
                else if (errno != EINTR)
                    kill(connection);
                continue;
            }
            if (got == 0) {
                flow.eof = true;
                flow.eofArrived = at;
                source.readable = false;
                continue;
            }
            flow.queue.push_back(Chunk{std::vector<char>(m_buffer, m_buffer + got), at});
            flow.queued += static_cast<std::size_t>(got);
        }
    }

    // Puts the next waiting chunk of the flow (or its end) on the line; false if nothing waits.
    // A chunk that waited takes the line the moment it was free, even if the relay woke late: a
    // real line does not idle while bytes queue for it.
    bool bookNext(Connection& connection, int direction) {
        Flow& flow = connection.flows[direction];
        Line& line = m_lines[direction];
        if (flow.booked < flow.queue.size()) {
            Chunk& chunk = flow.queue[flow.booked++];
            const Nanos start = std::max(chunk.arrived, line.freeAt);
            line.freeAt = start + static_cast<Nanos>(static_cast<double>(chunk.bytes.size()) /
                                                     m_bytesPerNano);
            chunk.due = std::max(line.freeAt + m_halfRtt, connection.firstDue);
            return true;
        }
        if (!flow.eof || flow.eofBooked)
            return false;
        flow.eofBooked = true;
        flow.eofDue =
            std::max(std::max(flow.eofArrived, line.freeAt) + m_halfRtt, connection.firstDue);
        return false;
    }

    // Gives the line of a direction to the connections with something waiting, a chunk each in
    // turn, as far ahead as the slack allows.
    void bookTurns(int direction, Nanos at) {
        const std::size_t count = m_connections.size();
        bool any = true;
        while (any && m_lines[direction].freeAt < at + kLineSlack) {
            any = false;
            for (std::size_t i = 0; i < count && m_lines[direction].freeAt < at + kLineSlack; ++i) {
                Connection& connection = *m_connections[(m_turn[direction] + i) % count];
                if (!connection.dead && bookNext(connection, direction))
                    any = true;
            }
            if (count > 0)
                m_turn[direction] = (m_turn[direction] + 1) % count;
        }
    }

    // Writes out what has crossed the line; passes an end on once everything before it is out.
    void deliver(Connection& connection, int direction, Nanos at) {
        Flow& flow = connection.flows[direction];
        Endpoint& target = connection.ends[1 - direction];
        while (!connection.dead && target.writable && flow.booked > 0 &&
               flow.queue.front().due <= at + kCoalesce) {
            Chunk& chunk = flow.queue.front();
            const ssize_t put = send(target.fd.get(), chunk.bytes.data() + chunk.sent,
                                     chunk.bytes.size() - chunk.sent, MSG_NOSIGNAL);
            if (put < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    target.writable = false;
                else if (errno != EINTR)
                    kill(connection);
                return;
            }
            chunk.sent += static_cast<std::size_t>(put);
            flow.queued -= static_cast<std::size_t>(put);
            if (chunk.sent < chunk.bytes.size())
                continue;
            flow.queue.pop_front();
            --flow.booked;
        }
        if (connection.dead || !flow.eofBooked || flow.shutDown || !flow.queue.empty() ||
            flow.eofDue > at + kCoalesce || !target.writable)
            return;
        shutdown(target.fd.get(), SHUT_WR);
        flow.shutDown = true;
        if (connection.flows[1 - direction].shutDown)
            kill(connection);
    }

    void pump() {
        const Nanos at = now();
        for (auto& connection : m_connections) {
            for (int direction = 0; direction < 2; ++direction) {
                deliver(*connection, direction, at);
                readAhead(*connection, direction, at);
            }
        }
        bookTurns(0, at);
        bookTurns(1, at);
    }

    Nanos nextWakeUp() const {
        Nanos next = INT64_MAX;
        for (const auto& connection : m_connections) {
            if (connection->dead)
                continue;
            for (int direction = 0; direction < 2; ++direction) {
                const Flow& flow = connection->flows[direction];
                if (flow.booked < flow.queue.size() || (flow.eof && !flow.eofBooked))
                    next = std::min(next, m_lines[direction].freeAt - kLineSlack);
                if (!connection->ends[1 - direction].writable)
                    continue;
                if (flow.booked > 0)
                    next = std::min(next, flow.queue.front().due);
                else if (flow.eofBooked && !flow.shutDown && flow.queue.empty())
                    next = std::min(next, flow.eofDue);
            }
        }
        return next;
    }

    void arm(Nanos at) {
        itimerspec due{};
        if (at != INT64_MAX) {
            at = std::max<Nanos>(at, 1);
            due.it_value.tv_sec = at / 1'000'000'000;
            due.it_value.tv_nsec = at % 1'000'000'000;
        }
        timerfd_settime(m_timer.get(), TFD_TIMER_ABSTIME, &due, nullptr);
    }

    int m_upstreamPort;
    Nanos m_halfRtt;
    Nanos m_rtt;
    double m_bytesPerNano;
    std::size_t m_limit;
    Fd m_epoll;
    Fd m_timer;
    Fd m_listen;
    char m_listenTag = 0;
    char m_timerTag = 0;
    Line m_lines[2];
    std::size_t m_turn[2] = {0, 0};
    std::vector<std::unique_ptr<Connection>> m_connections;
    char m_buffer[kChunk];
};

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s LISTEN_PORT UPSTREAM_PORT RTT_MS RATE_MBIT\n", argv[0]);
        return 2;
    }
    const int listenPort = std::atoi(argv[1]);
    const int upstreamPort = std::atoi(argv[2]);
    const double rttMs = std::atof(argv[3]);
    const double rateMbit = std::atof(argv[4]);
    if (listenPort <= 0 || upstreamPort <= 0 || rttMs < 0 || rateMbit <= 0) {
        std::fprintf(stderr, "line_relay: bad arguments\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    Relay relay(listenPort, upstreamPort, static_cast<Nanos>(rttMs * 1e6), rateMbit);
    relay.run();
}
