#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <QString>

#include "transport/TCPClient.h"

// Small wire helpers of the protocol engine, shared by its parts and tests;
// not part of the engine's public interface.

namespace RfbWire {
// Longest desktop name or reason text taken from the wire; a longer declared
// length fails the connection instead of being allocated.
inline constexpr uint32_t kMaxTextLength = 1u << 20;
} // namespace RfbWire

// Reads 4 bytes from the connection as an unsigned 32-bit number: big-endian
// (network order) when bConvert is true, little-endian otherwise (the byte
// order of the true-colour pixels the client asks for).
uint32_t ReadUInt32(TTCPClient& IOHandler, bool bConvert);

// Stores iValue's four bytes at iOffset of vBuffer, most significant first.
// Raises std::out_of_range when the four bytes do not fit.
void StoreUInt32BE(size_t iOffset, std::vector<uint8_t>& vBuffer, uint32_t iValue);

// Whether vList holds the byte iValue.
bool ListContains(const std::vector<uint8_t>& vList, uint8_t iValue);

// Reads a 32-bit big-endian length and then that many bytes of 8-bit text
// (Latin-1). A length of 0 or with its top bit set is no text, and nothing
// more is read: ServerInit's signed name-length is then 0 or negative, and a
// reason length that large is one no server sends. A length above
// RfbWire::kMaxTextLength raises ETCPProtocolError instead of allocating.
QString ReadLengthPrefixedText(TTCPClient& IOHandler);

// Writes vMessage, which holds a secret (a password), and zeroes it,
// whether the write succeeds or raises.
void WriteSecret(TTCPClient& IOHandler, std::vector<uint8_t>& vMessage);
