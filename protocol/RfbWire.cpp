/*
 * Moves numbers, texts and secrets between memory and the connection, checking offsets and
 * declared lengths before any buffer is touched or grown.
 */
#include "protocol/RfbWire.h"

#include <stdexcept>
#include <string>

#include "crypto/SecretBytes.h"
#include "transport/ByteOrder.h"

uint32_t ReadUInt32(TTCPClient& IOHandler, bool bConvert) {
    // The transport reads network order.
    const uint32_t v = IOHandler.ReadUInt32();
    // Wire bytes 01 00 00 00 arrive as 0x01000000; swapped, they give 1.
    return bConvert ? v : RfbBytes::SwapBytes32(v);
}

void StoreUInt32BE(size_t iOffset, std::vector<uint8_t>& vBuffer, uint32_t iValue) {
    // Comparing the offset first keeps the subtraction from wrapping. In a 10-byte buffer offset 6
    // fits and 7 throws.
    if (iOffset > vBuffer.size() || vBuffer.size() - iOffset < 4)
        throw std::out_of_range("StoreUInt32BE: offset beyond the buffer");
    RfbBytes::StoreBE32(vBuffer.data() + iOffset, iValue);
}

bool ListContains(const std::vector<uint8_t>& vList, uint8_t iValue) {
    for (uint8_t b : vList)
        if (b == iValue)
            return true;
    return false;
}

QString ReadLengthPrefixedText(TTCPClient& IOHandler) {
    const uint32_t iLength = ReadUInt32(IOHandler, true);
    // Must stay ahead of the limit check, or a length with its top bit set would raise an error
    // instead of giving empty text.
    if (iLength == 0 || (iLength & 0x80000000u) != 0)
        return QString();
    if (iLength > RfbWire::kMaxTextLength)
        throw ETCPProtocolError("server text of " + std::to_string(iLength) + " bytes exceeds the limit of " +
                                std::to_string(RfbWire::kMaxTextLength));
    std::vector<uint8_t> vText;
    IOHandler.ReadBytes(vText, iLength);
    // The server's 8-bit text is Latin-1: one character per byte.
    return QString::fromLatin1(reinterpret_cast<const char*>(vText.data()), qsizetype(vText.size()));
}

void WriteSecret(TTCPClient& IOHandler, std::vector<uint8_t>& vMessage) {
    try {
        IOHandler.Write(vMessage);
    } catch (...) {
        WipeSecret(vMessage.data(), vMessage.size());
        throw;
    }
    // Only the bytes are zeroed; the vector keeps its size.
    WipeSecret(vMessage.data(), vMessage.size());
}
