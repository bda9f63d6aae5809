/*
 * Builds game-protocol byte strings for tests from network::StatusPacket's VarInt and framing
 * helpers. statusPacket puts a zero packet id and the JSON's VarInt length in front of the JSON
 * before framing.
 */
#include "support/StatusResponder.h"

#include "network/StatusPacket.h"

namespace orv::test {

std::string varInt(std::uint32_t value) {
    return network::StatusPacket::varInt(value);
}

std::string packet(const std::string& body) {
    return network::StatusPacket::frame(body);
}

std::string statusPacket(const std::string& json) {
    return packet(std::string(1, '\0') + varInt(static_cast<std::uint32_t>(json.size())) + json);
}

int closedPort() {
    int port = 0;
    // The descriptor is destroyed on return, so the port the system handed out is no longer
    // listened on when the caller gets it.
    platform::FileDescriptor socket(listenOnLoopback(port));
    return port;
}

StatusResponder::Script answering(const std::string& json) {
    StatusResponder::Script script;
    script.reply = statusPacket(json);
    return script;
}

} // namespace orv::test
