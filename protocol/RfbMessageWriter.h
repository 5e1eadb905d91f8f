#pragma once

#include <array>
#include <cstdint>
#include <span>

#include <QString>

#include "protocol/RemoteScreen.h"
#include "protocol/VNCTypes.h"
#include "transport/TCPClient.h"

// A pixel format as RFB carries it in SetPixelFormat and ServerInit.
struct TRfbPixelFormat {
    uint8_t iBitsPerPixel = 0;
    uint8_t iDepth = 0;
    bool bBigEndian = false;
    bool bTrueColour = false;
    uint16_t iRedMax = 0, iGreenMax = 0, iBlueMax = 0;
    uint8_t iRedShift = 0, iGreenShift = 0, iBlueShift = 0;
};

// The 16 bytes a client answers an authentication challenge with.
using TRfbAuthResponse = std::array<uint8_t, 16>;

// Every message the client sends, each built in byte order and written to
// the transport in one write.
//
// Counting: the version reply and every message after the handshake add
// their length to the counter given at construction, after the write has
// succeeded; the security messages and ClientInit are not counted. A failed
// write raises the transport's error and counts nothing.
//
// Not thread-safe: it writes on the thread that owns the transport.
class TRfbMessageWriter {
  public:
    // Writes through Transport and counts into iBytesSent; both must outlive
    // the writer.
    TRfbMessageWriter(TTCPClient& Transport, int64_t& iBytesSent)
        : FTransport(Transport), FBytesSent(iBytesSent) {}
    TRfbMessageWriter(const TRfbMessageWriter&) = delete;
    TRfbMessageWriter& operator=(const TRfbMessageWriter&) = delete;

    // --- handshake ---
    // "RFB 003.003\n", "RFB 003.007\n" or "RFB 003.008\n"; counted.
    void ProtocolVersion(TRFBVer Version);
    // The chosen security type, one byte (3.7 and 3.8 only).
    void SecurityType(uint8_t iType);
    // The DES-encrypted challenge of VNC Authentication.
    void VncAuthResponse(const TRfbAuthResponse& Response);
    // The MD5 digest of MD5 hash authentication.
    void Md5Digest(const TRfbAuthResponse& Digest);
    // One byte: 1 to share the desktop with other clients, 0 for exclusive use.
    void ClientInit(bool bShared);

    // --- client messages ---
    // Type 0, 20 bytes.
    void SetPixelFormat(const TRfbPixelFormat& Format);
    // Type 2, 4 + 4 * n bytes, the encodings in the order given.
    void SetEncodings(std::span<const int32_t> vEncodings);
    // Type 3, 10 bytes; the position and size go out as their low 16 bits.
    void FramebufferUpdateRequest(bool bIncremental, int x, int y, int w, int h);
    // Type 4, 8 bytes.
    void KeyEvent(bool bDown, uint32_t iKeysym);
    // Type 255 (QEMU client message) submessage 0, the QEMU Extended Key
    // Event, 12 bytes: a U16 down flag, the keysym and the XT scan code
    // (0xE0-prefixed codes with the high bit of the low byte set).
    void QemuExtendedKeyEvent(bool bDown, uint32_t iKeysym, uint32_t iXtCode);
    // Type 5, 6 bytes; the coordinates go out as their low 16 bits, unclamped.
    void PointerEvent(uint8_t iButtonMask, int x, int y);
    // Type 5 in its ExtendedMouseButtons form, 7 bytes: buttons 1 to 7 at
    // bits 0 to 6 of the mask with bit 7 set, the position, then buttons 8
    // to 15 in one more byte (iExtraButtons, button 8 at bit 0).
    void ExtendedPointerEvent(uint8_t iButtonMask, uint8_t iExtraButtons, int x, int y);
    // Type 6, 8 + L bytes: one byte per UTF-16 code unit, its low 8 bits
    // (Latin-1, the encoding of RFB cut text, up to U+00FF). Raises
    // std::length_error for a text whose length does not fit the message.
    void ClientCutText(const QString& sText);
    // Type 6 in its Extended Clipboard form, 8 + n bytes: the length field
    // holds -n, followed by the n bytes of vPayload (flags word onwards).
    void ClientCutTextExtended(std::span<const uint8_t> vPayload);
    // Type 150, 10 bytes: the server sends the area's changes by itself
    // (bEnable) or stops doing so.
    void EnableContinuousUpdates(bool bEnable, int x, int y, int w, int h);
    // Type 251, 8 + 16 * n bytes: the desktop size and its screens asked
    // for; sizes and positions go out as their low 16 bits, at most 255
    // screens.
    void SetDesktopSize(int iWidth, int iHeight, std::span<const TRemoteScreen> vScreens);
    // Type 248, 9 + n bytes (n at most 64).
    void Fence(uint32_t iFlags, std::span<const uint8_t> vPayload);

  private:
    void Send(const uint8_t* pData, size_t iCount, bool bCounted);

    TTCPClient& FTransport;
    int64_t& FBytesSent;
};
