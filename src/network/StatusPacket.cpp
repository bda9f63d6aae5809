/*
 * Encodes VarInts and length-prefixed packets for the status protocol.
 */
#include "network/StatusPacket.h"

namespace orv::network {

std::string StatusPacket::varInt(std::uint32_t value) {
    std::string out;
    do {
        // For 300 the bytes are 0xAC, which is the low seven bits 0x2C plus the continuation bit,
        // and then 0x02.
        auto byte = static_cast<unsigned char>(value & 0x7f);
        value >>= 7;
        if (value != 0)
            byte |= 0x80;
        out.push_back(static_cast<char>(byte));
    } while (value != 0);
    return out;
}

std::string StatusPacket::frame(const std::string& body) {
    return varInt(static_cast<std::uint32_t>(body.size())) + body;
}

} // namespace orv::network
