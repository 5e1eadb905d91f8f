/*
 * Builds each client message in a local buffer, with every number at a fixed big-endian offset,
 * and passes it whole to Send, the one place that touches the transport and the byte counter.
 * Positions and sizes are cut to 16 bits without a range check. Fence and SetDesktopSize shorten a
 * list that is too long, while the two clipboard forms throw before anything is sent.
 */
#include "protocol/RfbMessageWriter.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "protocol/RfbWire.h"
#include "transport/ByteOrder.h"

namespace {

// Client-to-server message types.
enum : uint8_t {
    kSetPixelFormat = 0,
    kSetEncodings = 2,
    kFramebufferUpdateRequest = 3,
    kKeyEvent = 4,
    kPointerEvent = 5,
    kClientCutText = 6,
    kEnableContinuousUpdates = 150,
    kClientFence = 248,
    kSetDesktopSize = 251,
    kQemuClientMessage = 255,
};
// Submessages of kQemuClientMessage.
constexpr uint8_t kQemuExtendedKey = 0;

// Each version reply is 11 characters and a newline; the literal's NUL is not sent.
constexpr size_t kVersionLength = 12;

// The type, the mask and the position (their low 16 bits): the six bytes
// both forms of PointerEvent begin with.
void StorePointerHead(uint8_t* pMsg, uint8_t iButtonMask, int x, int y) {
    pMsg[0] = kPointerEvent;
    pMsg[1] = iButtonMask;
    // The casts wrap instead of clamping: -1 goes out as 65535.
    RfbBytes::StoreBE16(pMsg + 2, uint16_t(x));
    RfbBytes::StoreBE16(pMsg + 4, uint16_t(y));
}

} // namespace

void TRfbMessageWriter::Send(const uint8_t* pData, size_t iCount, bool bCounted) {
    FTransport.Write(pData, iCount);
    if (bCounted)
        FBytesSent += int64_t(iCount);
}

void TRfbMessageWriter::ProtocolVersion(TRFBVer Version) {
    // Any version other than 3.3 and 3.7 is answered as 3.8.
    const char* sReply = Version == TRFBVer::VER3_3   ? "RFB 003.003\n"
                         : Version == TRFBVer::VER3_7 ? "RFB 003.007\n"
                                                      : "RFB 003.008\n";
    Send(reinterpret_cast<const uint8_t*>(sReply), kVersionLength, true);
}

void TRfbMessageWriter::SecurityType(uint8_t iType) {
    Send(&iType, 1, false);
}

void TRfbMessageWriter::VncAuthResponse(const TRfbAuthResponse& Response) {
    Send(Response.data(), Response.size(), false);
}

void TRfbMessageWriter::Md5Digest(const TRfbAuthResponse& Digest) {
    Send(Digest.data(), Digest.size(), false);
}

void TRfbMessageWriter::ClientInit(bool bShared) {
    const uint8_t iShared = bShared ? 1 : 0;
    Send(&iShared, 1, false);
}

void TRfbMessageWriter::SetPixelFormat(const TRfbPixelFormat& Format) {
    std::array<uint8_t, 20> vMsg{}; // padding included
    vMsg[0] = kSetPixelFormat;
    // The 16-byte format starts at offset 4, after three bytes of padding, and itself ends in
    // three more (17 to 19).
    vMsg[4] = Format.iBitsPerPixel;
    vMsg[5] = Format.iDepth;
    vMsg[6] = Format.bBigEndian ? 1 : 0;
    vMsg[7] = Format.bTrueColour ? 1 : 0;
    RfbBytes::StoreBE16(&vMsg[8], Format.iRedMax);
    RfbBytes::StoreBE16(&vMsg[10], Format.iGreenMax);
    RfbBytes::StoreBE16(&vMsg[12], Format.iBlueMax);
    vMsg[14] = Format.iRedShift;
    vMsg[15] = Format.iGreenShift;
    vMsg[16] = Format.iBlueShift;
    Send(vMsg.data(), vMsg.size(), true);
}

void TRfbMessageWriter::SetEncodings(std::span<const int32_t> vEncodings) {
    // Type, padding byte and 16-bit count take four bytes, then each encoding takes four: three
    // encodings make 16 bytes.
    std::vector<uint8_t> vMsg(4 + 4 * vEncodings.size(), 0);
    vMsg[0] = kSetEncodings;
    RfbBytes::StoreBE16(&vMsg[2], uint16_t(vEncodings.size()));
    size_t iOffset = 4;
    for (int32_t iEncoding : vEncodings) {
        // Pseudo-encodings can be negative; the cast keeps their two's-complement bits, so -239
        // goes out as FF FF FF 11.
        StoreUInt32BE(iOffset, vMsg, uint32_t(iEncoding));
        iOffset += 4;
    }
    Send(vMsg.data(), vMsg.size(), true);
}

void TRfbMessageWriter::FramebufferUpdateRequest(bool bIncremental, int x, int y, int w, int h) {
    // Needs no zeroing, because all ten bytes are stored below; the messages with padding do need
    // it.
    std::array<uint8_t, 10> vMsg;
    vMsg[0] = kFramebufferUpdateRequest;
    vMsg[1] = bIncremental ? 1 : 0;
    RfbBytes::StoreBE16(&vMsg[2], uint16_t(x));
    RfbBytes::StoreBE16(&vMsg[4], uint16_t(y));
    RfbBytes::StoreBE16(&vMsg[6], uint16_t(w));
    RfbBytes::StoreBE16(&vMsg[8], uint16_t(h));
    Send(vMsg.data(), vMsg.size(), true);
}

void TRfbMessageWriter::EnableContinuousUpdates(bool bEnable, int x, int y, int w, int h) {
    std::array<uint8_t, 10> vMsg;
    vMsg[0] = kEnableContinuousUpdates;
    vMsg[1] = bEnable ? 1 : 0;
    RfbBytes::StoreBE16(&vMsg[2], uint16_t(x));
    RfbBytes::StoreBE16(&vMsg[4], uint16_t(y));
    RfbBytes::StoreBE16(&vMsg[6], uint16_t(w));
    RfbBytes::StoreBE16(&vMsg[8], uint16_t(h));
    Send(vMsg.data(), vMsg.size(), true);
}

void TRfbMessageWriter::Fence(uint32_t iFlags, std::span<const uint8_t> vPayload) {
    // Bytes past the 64th are dropped, not refused: a 100-byte payload gives a 73-byte message
    // whose length byte says 64.
    const size_t iLength = std::min<size_t>(vPayload.size(), 64);
    std::vector<uint8_t> vMsg(9 + iLength, 0);
    vMsg[0] = kClientFence;
    RfbBytes::StoreBE32(&vMsg[4], iFlags);
    vMsg[8] = uint8_t(iLength);
    std::copy_n(vPayload.begin(), iLength, vMsg.begin() + 9);
    Send(vMsg.data(), vMsg.size(), true);
}

void TRfbMessageWriter::SetDesktopSize(int iWidth, int iHeight, std::span<const TRemoteScreen> vScreens) {
    // The count field is one byte wide. Limiting the count before the buffer is sized keeps byte 6
    // equal to the number of screen records that follow.
    const size_t iCount = std::min<size_t>(vScreens.size(), UINT8_MAX);
    std::vector<uint8_t> vMsg(8 + 16 * iCount, 0);
    vMsg[0] = kSetDesktopSize;
    RfbBytes::StoreBE16(&vMsg[2], uint16_t(iWidth));
    RfbBytes::StoreBE16(&vMsg[4], uint16_t(iHeight));
    vMsg[6] = uint8_t(iCount);
    for (size_t i = 0; i < iCount; ++i) {
        // Records of 16 bytes follow the 8-byte header, so the screen at index 2 starts at offset
        // 40.
        uint8_t* p = &vMsg[8 + 16 * i];
        const TRemoteScreen& Screen = vScreens[i];
        RfbBytes::StoreBE32(p, Screen.iId);
        RfbBytes::StoreBE16(p + 4, uint16_t(Screen.x));
        RfbBytes::StoreBE16(p + 6, uint16_t(Screen.y));
        RfbBytes::StoreBE16(p + 8, uint16_t(Screen.w));
        RfbBytes::StoreBE16(p + 10, uint16_t(Screen.h));
        RfbBytes::StoreBE32(p + 12, Screen.iFlags);
    }
    Send(vMsg.data(), vMsg.size(), true);
}

void TRfbMessageWriter::KeyEvent(bool bDown, uint32_t iKeysym) {
    std::array<uint8_t, 8> vMsg{};
    vMsg[0] = kKeyEvent;
    vMsg[1] = bDown ? 1 : 0;
    RfbBytes::StoreBE32(&vMsg[4], iKeysym);
    Send(vMsg.data(), vMsg.size(), true);
}

void TRfbMessageWriter::QemuExtendedKeyEvent(bool bDown, uint32_t iKeysym, uint32_t iXtCode) {
    std::array<uint8_t, 12> vMsg{};
    vMsg[0] = kQemuClientMessage;
    vMsg[1] = kQemuExtendedKey;
    // The down flag takes two bytes here, not one as in KeyEvent; the submessage number has taken
    // byte 1.
    RfbBytes::StoreBE16(&vMsg[2], bDown ? 1 : 0);
    RfbBytes::StoreBE32(&vMsg[4], iKeysym);
    RfbBytes::StoreBE32(&vMsg[8], iXtCode);
    Send(vMsg.data(), vMsg.size(), true);
}

void TRfbMessageWriter::PointerEvent(uint8_t iButtonMask, int x, int y) {
    std::array<uint8_t, 6> vMsg;
    StorePointerHead(vMsg.data(), iButtonMask, x, y);
    Send(vMsg.data(), vMsg.size(), true);
}

void TRfbMessageWriter::ExtendedPointerEvent(uint8_t iButtonMask, uint8_t iExtraButtons, int x, int y) {
    std::array<uint8_t, 7> vMsg;
    // Bit 7 tells the server that a seventh byte follows; without it that byte would be read as
    // the start of the next message. Buttons 1 and 3 held are 0x05 and go out as 0x85.
    StorePointerHead(vMsg.data(), uint8_t(iButtonMask | 0x80), x, y);
    vMsg[6] = iExtraButtons;
    Send(vMsg.data(), vMsg.size(), true);
}

void TRfbMessageWriter::ClientCutTextExtended(std::span<const uint8_t> vPayload) {
    // The length is sent negated as a signed 32-bit number, so its size must fit in 31 bits.
    if (vPayload.size() > size_t(INT32_MAX))
        throw std::length_error("Clipboard data too long for ClientCutText");
    std::vector<uint8_t> vMsg(8 + vPayload.size(), 0);
    vMsg[0] = kClientCutText;
    // The unsigned subtraction wraps to the two's complement: 20 bytes give 0xFFFFFFEC, which
    // reads as -20.
    StoreUInt32BE(4, vMsg, 0u - uint32_t(vPayload.size()));
    std::copy(vPayload.begin(), vPayload.end(), vMsg.begin() + 8);
    Send(vMsg.data(), vMsg.size(), true);
}

void TRfbMessageWriter::ClientCutText(const QString& sText) {
    const size_t iLength = size_t(sText.size());
    // Taking off the 8 header bytes also keeps the buffer size below from wrapping where size_t
    // has 32 bits.
    if (iLength > UINT32_MAX - 8)
        throw std::length_error("Clipboard text too long for ClientCutText");
    std::vector<uint8_t> vMsg(8 + iLength, 0);
    vMsg[0] = kClientCutText;
    StoreUInt32BE(4, vMsg, uint32_t(iLength));
    const char16_t* pText = reinterpret_cast<const char16_t*>(sText.utf16());
    // Each code unit gives exactly one byte, so the length already stored stays right. Characters
    // above U+00FF lose their high byte: U+20AC goes out as 0xAC.
    for (size_t i = 0; i < iLength; ++i)
        vMsg[8 + i] = uint8_t(pText[i] & 0xFF);
    Send(vMsg.data(), vMsg.size(), true);
}
