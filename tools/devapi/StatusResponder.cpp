/*
 * Answers game-server status pings on a loopback port, one client at a time, on one background
 * thread. listen binds and records the port, start runs serve on the thread, and the destructor
 * sets m_stopping and joins. Every wait polls in 100 ms slices and checks m_stopping between them.
 * Each conversation has a five-second deadline, so a stalled client does not hold the thread.
 */
#include "StatusResponder.h"

#include "network/StatusPacket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <utility>

namespace orv::devapi {

namespace {

constexpr int kPollMs = 100;
// A client that stalls is dropped after this, so the next one is answered.
constexpr auto kConversationLimit = std::chrono::seconds(5);
// A handshake names a host of at most 255 bytes; nothing a client may send is longer.
constexpr std::uint32_t kMaxPacketBytes = 1024;
// The protocol of the game version the demo packs name.
constexpr int kProtocol = 763;

using Clock = std::chrono::steady_clock;

std::string varInt(std::uint32_t value) {
    return network::StatusPacket::varInt(value);
}

std::string packet(const std::string& body) {
    return network::StatusPacket::frame(body);
}

// A poll error is treated like a timeout and polled again until the deadline or a stop.
bool waitReadable(int fd, Clock::time_point deadline, const std::atomic<bool>& stopping) {
    while (!stopping && Clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, kPollMs) > 0)
            return true;
    }
    return false;
}

bool readByte(int fd, char& byte, Clock::time_point deadline, const std::atomic<bool>& stopping) {
    return waitReadable(fd, deadline, stopping) && ::recv(fd, &byte, 1, 0) == 1;
}

bool readPacket(int fd, std::string& body, Clock::time_point deadline,
                const std::atomic<bool>& stopping) {
    std::uint32_t length = 0;
    // The length is a VarInt: 7 bits per byte, lowest first, with 0x80 meaning more bytes follow.
    // For example, 0x81 0x01 gives 1 + (1 << 7) = 129. A sixth byte would need shift 35 and is
    // refused.
    for (int shift = 0;; shift += 7) {
        if (shift >= 35)
            return false;
        char byte = 0;
        if (!readByte(fd, byte, deadline, stopping))
            return false;
        length |= static_cast<std::uint32_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0)
            break;
    }
    // A zero length or one over 1024 ends the conversation before any buffer is sized.
    if (length == 0 || length > kMaxPacketBytes)
        return false;
    body.assign(length, '\0');
    for (std::size_t got = 0; got < length;) {
        if (!waitReadable(fd, deadline, stopping))
            return false;
        const ssize_t n = ::recv(fd, body.data() + got, length - got, 0);
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool sendAll(int fd, const std::string& data) {
    for (std::size_t sent = 0; sent < data.size();) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// A TCP socket bound to 127.0.0.1:`port` (any free port for 0); null when none could be made.
std::unique_ptr<platform::FileDescriptor> loopbackSocket(int port, int& boundPort) {
    auto socket = std::make_unique<platform::FileDescriptor>(
        ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket->valid())
        return nullptr;
    const int yes = 1;
    ::setsockopt(socket->get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(socket->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return nullptr;
    socklen_t length = sizeof address;
    if (::getsockname(socket->get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return nullptr;
    // getsockname gives the port the system chose when 0 was asked for.
    boundPort = ntohs(address.sin_port);
    return socket;
}

} // namespace

StatusResponder::StatusResponder(Server server)
    : m_server(std::move(server)) {}

StatusResponder::~StatusResponder() {
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
}

bool StatusResponder::listen(int port, std::string& error) {
    int bound = 0;
    auto socket = loopbackSocket(port, bound);
    if (!socket || ::listen(socket->get(), 16) != 0) {
        error = "cannot listen for the status of '" + m_server.id +
                "' on 127.0.0.1:" + std::to_string(port);
        return false;
    }
    m_listener = std::move(socket);
    m_port = bound;
    return true;
}

void StatusResponder::start() {
    // Does nothing without a successful listen, or when the thread is already running.
    if (m_listener && !m_thread.joinable())
        m_thread = std::thread([this] { serve(); });
}

int StatusResponder::closedPort() {
    int port = 0;
    // The socket is closed when the temporary pointer is destroyed, so nothing listens on the
    // returned port when it comes back. The result is 0 when no socket could be made.
    return loopbackSocket(0, port) ? port : 0;
}

std::string StatusResponder::statusJson() const {
    // The colour codes are what a real server sends; the launcher strips them.
    const nlohmann::json status{
        {"version", {{"name", m_server.clientVersion}, {"protocol", kProtocol}}},
        {"players", {{"max", m_server.playersMax}, {"online", m_server.playersOnline}}},
        {"description",
         "\u00a7aДобро пожаловать на сервер \u00a7l" + m_server.name + "\u00a7r\u00a7a!"}};
    return status.dump();
}

void StatusResponder::serve() {
    while (!m_stopping) {
        // With no deadline, only m_stopping ends this wait, and serve then returns.
        if (!waitReadable(m_listener->get(), Clock::time_point::max(), m_stopping))
            return;
        platform::FileDescriptor client(
            ::accept4(m_listener->get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (client.valid())
            converse(client.get());
    }
}

// Handshake (next state 1: status), status request, the answer; then the ping, echoed as the
// pong. Anything else ends the conversation.
void StatusResponder::converse(int fd) {
    const Clock::time_point deadline = Clock::now() + kConversationLimit;
    std::string handshake;
    std::string request;
    // readPacket never yields an empty body, so handshake[0] exists. It must be packet id 0, and
    // the last byte must be next state 1, status.
    if (!readPacket(fd, handshake, deadline, m_stopping) || handshake[0] != 0x00 ||
        handshake.back() != 0x01)
        return;
    // The status request is a packet holding only id 0.
    if (!readPacket(fd, request, deadline, m_stopping) || request != std::string(1, '\0'))
        return;
    const std::string json = statusJson();
    // The answer is packet id 0, then the JSON's byte length as a VarInt, then the JSON.
    if (!sendAll(fd, packet(std::string(1, '\0') + varInt(static_cast<std::uint32_t>(json.size())) +
                            json)))
        return;
    std::string ping;
    // A ping is id 1 plus an 8-byte payload, 9 bytes in all. The body is sent back unchanged, id
    // included, as the pong.
    if (readPacket(fd, ping, deadline, m_stopping) && ping.size() == 9 && ping[0] == 0x01)
        sendAll(fd, packet(ping));
}

} // namespace orv::devapi
