/*
 * Runs a scripted game status server on loopback for tests, one connection at a time on a
 * background thread. Each accepted client either is drained in silence, or has its handshake and
 * status request read, then gets the scripted reply (whole or a byte per second), then an optional
 * pong, and is drained until it hangs up. The handshake's host, port and next state are stored for
 * the test thread to read, alongside a connection count. Every blocking wait polls the jthread's
 * stop token, so destruction stops and joins the thread before the listener is closed.
 */
#pragma once

#include "platform/FileDescriptor.h"
#include "support/LoopbackSocket.h"

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace orv::test {

// The game's encodings: a VarInt, a packet (its length, then its body), and the status answer
// packet carrying `json`.
std::string varInt(std::uint32_t value);
std::string packet(const std::string& body);
std::string statusPacket(const std::string& json);

// A port nothing listens on: one the system just gave out and took back.
int closedPort();

// A game server on 127.0.0.1 that answers each connection as the test scripts it.
class StatusResponder {
public:
    // Silent never answers and only reads; Trickle sends the reply one byte per second; Answer
    // sends it in one go.
    enum class Mode { Answer, Silent, Trickle };
    struct Script {
        Mode mode = Mode::Answer;
        std::string reply;            // sent after the status request
        bool closeAfterReply = false; // hang up instead of waiting for the ping
        bool answerPing = true;       // echo the ping as the pong
        std::string pong;             // sent instead of the echo when not empty
        // Waited before the pong, cut short if the responder is being destroyed.
        std::chrono::milliseconds pongDelay{0};
    };

    // Members start in declaration order: m_port is zero before listenOnLoopback fills it, and
    // m_thread starts last, after the listener exists. Being last, it is also destroyed first, so
    // the thread is stopped and joined while the listener is still open.
    explicit StatusResponder(Script script)
        : m_script(std::move(script))
        , m_listener(listenOnLoopback(m_port))
        , m_thread([this](std::stop_token stop) { serve(stop); }) {}

    int port() const { return m_port; }
    int connections() const { return m_connections; }
    std::string handshakeHost() const {
        const std::lock_guard lock(m_mutex);
        return m_host;
    }
    int handshakePort() const { return m_handshakePort; }
    int handshakeNextState() const { return m_nextState; }

private:
    // Connections are served strictly one after another: a client waits in the backlog until the
    // previous conversation ends.
    void serve(const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            if (!waitReadable(m_listener.get(), stop))
                return;
            platform::FileDescriptor client(
                ::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client.valid())
                continue;
            ++m_connections;
            converse(client.get(), stop);
        }
    }

    void converse(int fd, const std::stop_token& stop) {
        if (m_script.mode == Mode::Silent) {
            drain(fd, stop);
            return;
        }
        std::string handshake;
        std::string request;
        // The handshake and the status request must both arrive before anything is sent; a short
        // read or a stop leaves without replying.
        if (!readPacket(fd, handshake, stop) || !readPacket(fd, request, stop))
            return;
        recordHandshake(handshake);
        if (m_script.mode == Mode::Trickle) {
            for (const char byte : m_script.reply) {
                if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1 ||
                    !pause(std::chrono::seconds(1), stop))
                    return;
            }
        } else if (!sendAll(fd, m_script.reply)) {
            return;
        }
        if (m_script.closeAfterReply)
            return;
        std::string ping;
        // With no custom pong, the ping body is framed again, which echoes the client's packet
        // back unchanged.
        if (m_script.answerPing && readPacket(fd, ping, stop) && pause(m_script.pongDelay, stop))
            sendAll(fd, m_script.pong.empty() ? packet(ping) : m_script.pong);
        drain(fd, stop);
    }

    void recordHandshake(const std::string& body) {
        // id, protocol version (one to five bytes), host, port, next state
        std::size_t pos = 1;
        while (pos < body.size() && (static_cast<unsigned char>(body[pos]) & 0x80) != 0)
            ++pos;
        ++pos;
        if (pos >= body.size())
            return;
        const auto length = static_cast<unsigned char>(body[pos++]);
        // Three bytes must follow the host (two for the port, one for the state); a truncated body
        // records nothing.
        if (pos + length + 3 > body.size())
            return;
        const std::lock_guard lock(m_mutex);
        m_host = body.substr(pos, length);
        pos += length;
        m_handshakePort = (static_cast<unsigned char>(body[pos]) << 8) |
                          static_cast<unsigned char>(body[pos + 1]);
        m_nextState = static_cast<unsigned char>(body[pos + 2]);
    }

    // Polls in 20 ms slices, so a stop request is noticed within about that time. It returns false
    // only when stopped.
    static bool waitReadable(int fd, const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 20) > 0)
                return true;
        }
        return false;
    }

    // The length VarInt takes at most five bytes, so shift stops at 28. The body is then read
    // until complete; a hang-up or stop returns false.
    static bool readPacket(int fd, std::string& body, const std::stop_token& stop) {
        std::uint32_t length = 0;
        for (int shift = 0; shift < 35; shift += 7) {
            char byte = 0;
            if (!waitReadable(fd, stop) || ::recv(fd, &byte, 1, 0) != 1)
                return false;
            length |= static_cast<std::uint32_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0)
                break;
        }
        body.assign(length, '\0');
        for (std::size_t got = 0; got < length;) {
            if (!waitReadable(fd, stop))
                return false;
            const ssize_t n = ::recv(fd, body.data() + got, length - got, 0);
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

    static bool sendAll(int fd, const std::string& data) {
        for (std::size_t sent = 0; sent < data.size();) {
            // MSG_NOSIGNAL makes a client that has gone away an error return here instead of a
            // SIGPIPE that would end the test process.
            const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads until the client hangs up.
    static void drain(int fd, const std::stop_token& stop) {
        char chunk[512];
        while (waitReadable(fd, stop) && ::recv(fd, chunk, sizeof chunk, 0) > 0) {
        }
    }

    // Sleeps in 10 ms steps and returns false as soon as stop is requested; a zero duration
    // returns true at once.
    static bool pause(std::chrono::milliseconds duration, const std::stop_token& stop) {
        const auto until = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < until) {
            if (stop.stop_requested())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    Script m_script;
    int m_port = 0;
    platform::FileDescriptor m_listener;
    // Atomics because the server thread writes these while the test thread reads them; the host
    // string needs m_mutex instead.
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::string m_host;
    std::atomic<int> m_handshakePort{0};
    std::atomic<int> m_nextState{0};
    std::jthread m_thread;
};

// A responder that answers every status request with `json`.
StatusResponder::Script answering(const std::string& json);

} // namespace orv::test
