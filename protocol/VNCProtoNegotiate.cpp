// SetEncodings and SetPixelFormat.
#include "protocol/VNCProto.h"

#include <stdexcept>

namespace {

// Encoding numbers of the RFB protocol.
constexpr uint32_t kEncRaw = 0;
constexpr uint32_t kEncCopyRect = 1;
constexpr uint32_t kEncRRE = 2;
constexpr uint32_t kEncHextile = 5;

} // namespace

void StoreUInt32BE(size_t iOffset, std::vector<uint8_t>& vBuffer, uint32_t iValue) {
    if (iOffset > vBuffer.size() || vBuffer.size() - iOffset < 4)
        throw std::out_of_range("StoreUInt32BE: offset beyond the buffer");
    vBuffer[iOffset] = uint8_t(iValue >> 24);
    vBuffer[iOffset + 1] = uint8_t(iValue >> 16);
    vBuffer[iOffset + 2] = uint8_t(iValue >> 8);
    vBuffer[iOffset + 3] = uint8_t(iValue);
}

bool TVNCProto::SetEncodings() {
    // Only the socket matters here: this message is what makes the
    // connection Ready, so the full connection test would always fail.
    bool bOpen = false;
    try {
        bOpen = wskCli->Connected();
    } catch (...) {
    }
    if (!bOpen)
        return false;

    const uint16_t iCount = uint16_t(1 + int(FEncodingHextile) + int(FEncodingRRE) + int(FEncodingCopyRect));
    std::vector<uint8_t> vMsg(4 + 4 * size_t(iCount), 0);
    vMsg[0] = 2; // SetEncodings
    vMsg[2] = uint8_t(iCount >> 8);
    vMsg[3] = uint8_t(iCount);
    size_t iOffset = 4;
    const auto Add = [&](uint32_t iEncoding) {
        StoreUInt32BE(iOffset, vMsg, iEncoding);
        iOffset += 4;
    };
    // Preferred first; Raw is always accepted and always last.
    if (FEncodingHextile)
        Add(kEncHextile);
    if (FEncodingRRE)
        Add(kEncRRE);
    if (FEncodingCopyRect)
        Add(kEncCopyRect);
    Add(kEncRaw);

    wskCli->Write(vMsg);
    FBytesSent += int64_t(vMsg.size());
    bEncodingsSet = true;
    return true;
}

bool TVNCProto::SetPixelFormat() {
    if (!Connected())
        return false;

    // 32-bit little-endian true colour with 8-bit channels (red at 16, green
    // at 8, blue at 0), or 8-bit indices into the server's colour map.
    std::vector<uint8_t> vMsg(20, 0); // message type 0 and padding included
    if (FTrueColor) {
        vMsg[4] = 32;
        vMsg[5] = 24;
        vMsg[7] = 1;
        vMsg[9] = 255;
        vMsg[11] = 255;
        vMsg[13] = 255;
        vMsg[14] = 16;
        vMsg[15] = 8;
        FBitsPerPixel = 32;
        FDepth = 24;
    } else {
        vMsg[4] = 8;
        vMsg[5] = 8;
        FBitsPerPixel = 8;
        FDepth = 8;
    }
    FBigEndian = false;

    wskCli->Write(vMsg);
    FBytesSent += 20;
    return true;
}
