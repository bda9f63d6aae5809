#include "support/StatusResponder.h"

namespace orv::test {

std::string varInt(std::uint32_t value) {
    std::string out;
    do {
        auto byte = static_cast<unsigned char>(value & 0x7f);
        value >>= 7;
        if (value != 0)
            byte |= 0x80;
        out.push_back(static_cast<char>(byte));
    } while (value != 0);
    return out;
}

std::string packet(const std::string& body) {
    return varInt(static_cast<std::uint32_t>(body.size())) + body;
}

std::string statusPacket(const std::string& json) {
    return packet(std::string(1, '\0') + varInt(static_cast<std::uint32_t>(json.size())) + json);
}

int closedPort() {
    int port = 0;
    platform::FileDescriptor socket(listenOnLoopback(port));
    return port;
}

StatusResponder::Script answering(const std::string& json) {
    StatusResponder::Script script;
    script.reply = statusPacket(json);
    return script;
}

} // namespace orv::test
