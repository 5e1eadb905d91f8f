#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "protocol/RemoteScreen.h"

// One RRE subrectangle: its pixel value and its area relative to the rectangle.
struct TRfbSubrect {
    uint32_t iPixel = 0;
    uint16_t x = 0, y = 0, w = 0, h = 0;
};

// One Hextile subrectangle: pixel value (written only when the tile's
// SubrectsColoured bit is set), offset 0..15 and size 1..16 in the tile.
struct THextileSubrect {
    uint32_t iPixel = 0;
    uint8_t x = 0, y = 0, w = 1, h = 1;
};

// One Hextile tile as it goes on the wire. With the Raw bit set only vRaw is
// written (tw x th pixel values); otherwise the background, foreground and
// count are written as the bits of S ask, then the subrectangles.
struct THextileTile {
    uint8_t S = 0;
    std::vector<uint32_t> vRaw;
    uint32_t iBackground = 0;
    uint32_t iForeground = 0;
    std::vector<THextileSubrect> vSubrects;
};

// A 16-bit red, green and blue triple of SetColourMapEntries.
using TRfbColour16 = std::array<uint16_t, 3>;

// Encodes server-to-client RFB messages into a byte stream for tests.
//
// Pixel values are written in the pixel size given at construction: with 4
// bytes as a little-endian 32-bit value (the true-colour format the viewer
// asks for), with 1 byte as the value's low byte (a colour-table index).
// Every other multi-byte field is big-endian.
class TRfbStreamBuilder {
  public:
    explicit TRfbStreamBuilder(int iBytesPerPixel = 4);

    int BytesPerPixel() const { return FBytesPerPixel; }
    const std::vector<uint8_t>& Data() const { return FData; }
    size_t Size() const { return FData.size(); }
    // Hands the bytes over and leaves the builder empty.
    std::vector<uint8_t> Take();

    // --- fields ---
    TRfbStreamBuilder& U8(uint8_t iValue);
    TRfbStreamBuilder& U16(uint16_t iValue);
    TRfbStreamBuilder& U32(uint32_t iValue);
    TRfbStreamBuilder& Pixel(uint32_t iValue);
    TRfbStreamBuilder& Bytes(const std::vector<uint8_t>& vBytes);
    TRfbStreamBuilder& Text(std::string_view sText);

    // --- handshake of an RFB 3.3 server without authentication ---
    // Version line, security type 1 (None) and a ServerInit of a 32-bit
    // true-colour frame of the given size.
    TRfbStreamBuilder& Handshake33(uint16_t iWidth, uint16_t iHeight, std::string_view sName = "");

    // --- FramebufferUpdate ---
    // Message type 0, padding and the rectangle count; the rectangles follow.
    TRfbStreamBuilder& FramebufferUpdate(uint16_t iRects);
    TRfbStreamBuilder& RectHeader(uint16_t x, uint16_t y, uint16_t w, uint16_t h, int32_t iEncoding);
    // ExtendedDesktopSize: reason and status in the position, the size, the
    // screen count, padding and the screens.
    TRfbStreamBuilder& ExtendedDesktopSizeRect(uint16_t iReason, uint16_t iStatus, uint16_t w, uint16_t h,
                                               const std::vector<TRemoteScreen>& vScreens);
    // Screens as ExtendedDesktopSize and SetDesktopSize carry them: id,
    // position, size and flags, 16 bytes each.
    TRfbStreamBuilder& Screens(const std::vector<TRemoteScreen>& vScreens);
    // vPixels holds w x h values, rows top to bottom.
    TRfbStreamBuilder& RawRect(uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                               const std::vector<uint32_t>& vPixels);
    TRfbStreamBuilder& CopyRect(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint16_t sx, uint16_t sy);
    TRfbStreamBuilder& RRERect(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint32_t iBackground,
                               const std::vector<TRfbSubrect>& vSubrects);
    // The header and the tiles, which must be in grid order.
    TRfbStreamBuilder& HextileRect(uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                   const std::vector<THextileTile>& vTiles);
    TRfbStreamBuilder& HextileTile(const THextileTile& Tile);

    // --- the small messages ---
    TRfbStreamBuilder& SetColourMapEntries(uint16_t iFirst, const std::vector<TRfbColour16>& vColours);
    TRfbStreamBuilder& Bell();
    TRfbStreamBuilder& ServerCutText(std::string_view sText);
    // A ServerCutText header declaring iLength bytes, without the text.
    TRfbStreamBuilder& ServerCutTextHeader(uint32_t iLength);

  private:
    int FBytesPerPixel;
    std::vector<uint8_t> FData;
};
