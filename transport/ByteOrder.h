#pragma once

#include <cstdint>

// Byte order of the RFB wire, in one place: the transport's network-order
// reads, the message writer and the decoders all use it. Every multi-byte
// integer of the protocol is big-endian; the one exception is the 32-bit
// true-colour pixel value, little-endian because that is the pixel format
// the client asks for.
namespace RfbBytes {

inline uint16_t LoadBE16(const uint8_t* p) {
    return uint16_t(uint16_t(p[0]) << 8 | p[1]);
}

inline uint32_t LoadBE32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline uint32_t LoadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void StoreBE16(uint8_t* p, uint16_t iValue) {
    p[0] = uint8_t(iValue >> 8);
    p[1] = uint8_t(iValue);
}

inline void StoreBE32(uint8_t* p, uint32_t iValue) {
    p[0] = uint8_t(iValue >> 24);
    p[1] = uint8_t(iValue >> 16);
    p[2] = uint8_t(iValue >> 8);
    p[3] = uint8_t(iValue);
}

// The value with its four bytes in the opposite order.
inline uint32_t SwapBytes32(uint32_t v) {
    return (v & 0xFFu) << 24 | (v & 0xFF00u) << 8 | (v >> 8 & 0xFF00u) | v >> 24;
}

} // namespace RfbBytes
