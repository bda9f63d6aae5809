#pragma once

#include "Catalogue.h"
#include "platform/FileDescriptor.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace orv::devapi {

// A stand-in game server on 127.0.0.1 that answers the game's status ping for one server of the
// catalogue: the handshake, the status request (its version, players and message of the day),
// then the ping with its pong. One connection at a time, each bounded in time and size.
class StatusResponder {
public:
    explicit StatusResponder(Server server);
    ~StatusResponder();
    StatusResponder(const StatusResponder&) = delete;
    StatusResponder& operator=(const StatusResponder&) = delete;

    // Listens on `port` (any free one for 0); false with a reason when it cannot.
    bool listen(int port, std::string& error);
    int port() const { return m_port; }
    // Answers on a thread of its own until the object goes.
    void start();

    // The JSON of the status answer.
    std::string statusJson() const;

    // A port on 127.0.0.1 that nothing listens on: one the system just gave out and took back.
    static int closedPort();

private:
    void serve();
    void converse(int fd);

    Server m_server;
    std::unique_ptr<platform::FileDescriptor> m_listener;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace orv::devapi
