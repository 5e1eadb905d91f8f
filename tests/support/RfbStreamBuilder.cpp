/*
 * Appends wire bytes to the end of one growing vector, so the order of the calls is the order on
 * the wire. Message and rectangle methods are put together from the U8, U16 and U32 primitives,
 * with Pixel for values whose width was chosen at construction. Nothing compares a declared count,
 * such as the one in FramebufferUpdate, with what is appended afterwards; keeping them in step is
 * up to the caller.
 */
#include "RfbStreamBuilder.h"

#include <stdexcept>
#include <utility>

TRfbStreamBuilder::TRfbStreamBuilder(int iBytesPerPixel) : FBytesPerPixel(iBytesPerPixel) {
    if (iBytesPerPixel != 1 && iBytesPerPixel != 4)
        throw std::invalid_argument("pixel size must be 1 or 4 bytes");
}

// The pixel size stays as it was, so the same builder can go on with the next part of a stream.
std::vector<uint8_t> TRfbStreamBuilder::Take() {
    return std::exchange(FData, {});
}

TRfbStreamBuilder& TRfbStreamBuilder::U8(uint8_t iValue) {
    FData.push_back(iValue);
    return *this;
}

TRfbStreamBuilder& TRfbStreamBuilder::U16(uint16_t iValue) {
    FData.push_back(uint8_t(iValue >> 8));
    FData.push_back(uint8_t(iValue));
    return *this;
}

// 0x01020304 goes out as 01 02 03 04. The shift is signed because the loop ends by going below
// zero.
TRfbStreamBuilder& TRfbStreamBuilder::U32(uint32_t iValue) {
    for (int iShift = 24; iShift >= 0; iShift -= 8)
        FData.push_back(uint8_t(iValue >> iShift));
    return *this;
}

// The byte order is the reverse of U32: 0x00FF8040 goes out as 40 80 FF 00. With 1-byte pixels the
// upper 24 bits are dropped.
TRfbStreamBuilder& TRfbStreamBuilder::Pixel(uint32_t iValue) {
    if (FBytesPerPixel == 1)
        return U8(uint8_t(iValue));
    for (int iShift = 0; iShift < 32; iShift += 8)
        FData.push_back(uint8_t(iValue >> iShift));
    return *this;
}

// vBytes must not be this builder's own Data(), as a vector cannot insert a range of itself.
TRfbStreamBuilder& TRfbStreamBuilder::Bytes(const std::vector<uint8_t>& vBytes) {
    FData.insert(FData.end(), vBytes.begin(), vBytes.end());
    return *this;
}

TRfbStreamBuilder& TRfbStreamBuilder::Text(std::string_view sText) {
    FData.insert(FData.end(), sText.begin(), sText.end());
    return *this;
}

// The announced format is 32 bits whatever the builder's pixel size. Its shifts and byte order
// match what Pixel writes with 4 bytes, so a value reads as 0x00RRGGBB.
TRfbStreamBuilder& TRfbStreamBuilder::Handshake33(uint16_t iWidth, uint16_t iHeight, std::string_view sName) {
    Text("RFB 003.003\n");
    U32(1); // security type None
    U16(iWidth).U16(iHeight);
    U8(32).U8(24).U8(0).U8(1);  // bits per pixel, depth, big-endian, true colour
    U16(255).U16(255).U16(255); // colour maxima
    U8(16).U8(8).U8(0);         // shifts
    U8(0).U8(0).U8(0);          // padding
    U32(uint32_t(sName.size()));
    return Text(sName);
}

TRfbStreamBuilder& TRfbStreamBuilder::FramebufferUpdate(uint16_t iRects) {
    return U8(0).U8(0).U16(iRects);
}

TRfbStreamBuilder& TRfbStreamBuilder::RectHeader(uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                                 int32_t iEncoding) {
    // The cast keeps the two's complement bits of negative encodings: -308 goes out as FF FF FE
    // CC.
    return U16(x).U16(y).U16(w).U16(h).U32(uint32_t(iEncoding));
}

TRfbStreamBuilder& TRfbStreamBuilder::ExtendedDesktopSizeRect(uint16_t iReason, uint16_t iStatus, uint16_t w,
                                                              uint16_t h,
                                                              const std::vector<TRemoteScreen>& vScreens) {
    constexpr int32_t kExtendedDesktopSize = -308;
    RectHeader(iReason, iStatus, w, h, kExtendedDesktopSize);
    // The count field is a single byte, so vScreens may hold at most 255 screens.
    return U8(uint8_t(vScreens.size())).U8(0).U8(0).U8(0).Screens(vScreens);
}

TRfbStreamBuilder& TRfbStreamBuilder::Screens(const std::vector<TRemoteScreen>& vScreens) {
    for (const TRemoteScreen& s : vScreens)
        U32(s.iId).U16(uint16_t(s.x)).U16(uint16_t(s.y)).U16(uint16_t(s.w)).U16(uint16_t(s.h)).U32(s.iFlags);
    return *this;
}

TRfbStreamBuilder& TRfbStreamBuilder::RawRect(uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                              const std::vector<uint32_t>& vPixels) {
    // Widening w first keeps the product from overflowing int for large sizes. The check precedes
    // the header, so a refused call adds nothing to the stream.
    if (vPixels.size() != size_t(w) * h)
        throw std::invalid_argument("Raw rectangle needs w x h pixels");
    RectHeader(x, y, w, h, 0);
    for (uint32_t iValue : vPixels)
        Pixel(iValue);
    return *this;
}

TRfbStreamBuilder& TRfbStreamBuilder::CopyRect(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint16_t sx,
                                               uint16_t sy) {
    return RectHeader(x, y, w, h, 1).U16(sx).U16(sy);
}

TRfbStreamBuilder& TRfbStreamBuilder::RRERect(uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                              uint32_t iBackground,
                                              const std::vector<TRfbSubrect>& vSubrects) {
    // The subrectangle count is a 32-bit field and comes before the background pixel.
    RectHeader(x, y, w, h, 2).U32(uint32_t(vSubrects.size())).Pixel(iBackground);
    for (const TRfbSubrect& s : vSubrects)
        Pixel(s.iPixel).U16(s.x).U16(s.y).U16(s.w).U16(s.h);
    return *this;
}

TRfbStreamBuilder& TRfbStreamBuilder::HextileRect(uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                                  const std::vector<THextileTile>& vTiles) {
    // The number of tiles is not checked. Tiles are 16 x 16 with smaller ones at the right and
    // bottom edges, so a 20 x 16 rectangle needs two, 16 and 4 pixels wide.
    RectHeader(x, y, w, h, 5);
    for (const THextileTile& t : vTiles)
        HextileTile(t);
    return *this;
}

TRfbStreamBuilder& TRfbStreamBuilder::HextileTile(const THextileTile& Tile) {
    U8(Tile.S);
    // Raw ends the tile here: other bits set in S still go out in the flag byte, but their fields
    // are not written.
    if (Tile.S & 1) {
        for (uint32_t iValue : Tile.vRaw)
            Pixel(iValue);
        return *this;
    }
    if (Tile.S & 2)
        Pixel(Tile.iBackground);
    if (Tile.S & 4)
        Pixel(Tile.iForeground);
    // Without this bit not even a zero count is written, and vSubrects is ignored.
    if (!(Tile.S & 8))
        return *this;
    if (Tile.vSubrects.size() > 255)
        throw std::invalid_argument("a tile holds at most 255 subrectangles");
    U8(uint8_t(Tile.vSubrects.size()));
    for (const THextileSubrect& s : Tile.vSubrects) {
        // Each value must fit 4 bits once packed. The check runs per subrectangle, so a throw
        // leaves the earlier part of the tile in the stream.
        if (s.x > 15 || s.y > 15 || s.w < 1 || s.w > 16 || s.h < 1 || s.h > 16)
            throw std::invalid_argument("Hextile subrectangle geometry out of range");
        if (Tile.S & 16)
            Pixel(s.iPixel);
        U8(uint8_t(s.x << 4 | s.y));
        // Sizes are stored less one, so 16 fits: w = 16, h = 1 gives F0, while the position x = 3,
        // y = 2 gives 32 (both hexadecimal).
        U8(uint8_t((s.w - 1) << 4 | (s.h - 1)));
    }
    return *this;
}

TRfbStreamBuilder& TRfbStreamBuilder::SetColourMapEntries(uint16_t iFirst,
                                                          const std::vector<TRfbColour16>& vColours) {
    U8(1).U8(0).U16(iFirst).U16(uint16_t(vColours.size()));
    for (const TRfbColour16& c : vColours)
        U16(c[0]).U16(c[1]).U16(c[2]);
    return *this;
}

TRfbStreamBuilder& TRfbStreamBuilder::Bell() {
    return U8(2);
}

TRfbStreamBuilder& TRfbStreamBuilder::ServerCutText(std::string_view sText) {
    return ServerCutTextHeader(uint32_t(sText.size())).Text(sText);
}

TRfbStreamBuilder& TRfbStreamBuilder::ServerCutTextHeader(uint32_t iLength) {
    return U8(3).U8(0).U8(0).U8(0).U32(iLength);
}
