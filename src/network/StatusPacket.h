#pragma once

#include <cstdint>
#include <string>

namespace orv::network {

// The framing of the game's status protocol: a VarInt is 7 bits a byte, low bits first, the top
// bit set on every byte but the last; a packet is its body's length as a VarInt, then the body.
// Negative numbers are sent as their 32-bit two's complement (five bytes).
struct StatusPacket {
    static std::string varInt(std::uint32_t value);
    static std::string frame(const std::string& body);
};

} // namespace orv::network
