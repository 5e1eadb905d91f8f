// Scene streams for the decoder benchmarks.
#include "BenchStreams.h"

#include <algorithm>
#include <string_view>

namespace {

using TBytes = TBenchStreams::TBytes;

// A small deterministic generator (xorshift32); scenes must not depend on
// the standard library's distributions, which differ between versions.
class TSceneRandom {
  public:
    // Zero is the one state xorshift cannot leave; it would return 0 for ever. A zero seed is
    // therefore replaced by 1.
    explicit TSceneRandom(uint32_t iSeed) : FState(iSeed ? iSeed : 1) {}
    uint32_t Next() {
        FState ^= FState << 13;
        FState ^= FState >> 17;
        FState ^= FState << 5;
        return FState;
    }
    // A number from 0 to iBound - 1.
    int Below(int iBound) { return int(Next() % uint32_t(iBound)); }
    // A number from iLow to iHigh.
    int Between(int iLow, int iHigh) { return iLow + Below(iHigh - iLow + 1); }

  private:
    // Never zero. Every scene starts its own generator from a fixed seed, so its bytes are the
    // same in each run and do not depend on which scenes were built before.
    uint32_t FState;
};

// Keeps the low eight bits and drops the rest silently, so counts and flags have to fit a byte.
void U8(TBytes& v, unsigned i) {
    v.push_back(uint8_t(i));
}
// High byte first, as RFB sends its integers: 0x1234 goes out as 12 34. U32 builds on this for the
// same order.
void U16(TBytes& v, unsigned i) {
    v.push_back(uint8_t(i >> 8));
    v.push_back(uint8_t(i));
}
void U32(TBytes& v, uint32_t i) {
    U16(v, i >> 16);
    U16(v, i & 0xFFFF);
}
void Text(TBytes& v, std::string_view s) {
    v.insert(v.end(), s.begin(), s.end());
}
// P is the number of bytes per pixel, and anything but 1 is written as four. Unlike the integers
// above, the low byte goes first, to match the pixel format in Handshake38: 0x123456 becomes 56 34
// 12 00.
void Pixel(TBytes& v, int P, uint32_t iValue) {
    if (P == 1) {
        v.push_back(uint8_t(iValue));
        return;
    }
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(iValue >> (8 * i)));
}
// iRects has to equal the number of rectangles that follow, or the decoder reads on past the end
// or stops short.
void UpdateHeader(TBytes& v, unsigned iRects) {
    U8(v, 0); // FramebufferUpdate
    U8(v, 0);
    U16(v, iRects);
}
void RectHeader(TBytes& v, int x, int y, int w, int h, uint32_t iEncoding) {
    U16(v, unsigned(x));
    U16(v, unsigned(y));
    U16(v, unsigned(w));
    U16(v, unsigned(h));
    U32(v, iEncoding);
}
// A pixel value of the colour mode: any 24-bit colour, or any index.
uint32_t RandomPixel(TSceneRandom& Random, int P) {
    // One draw in either mode, so a scene has the same layout of shapes for both pixel sizes and
    // only the colours differ.
    return P == 1 ? Random.Next() & 0xFF : Random.Next() & 0xFFFFFF;
}

} // namespace

// All the server's messages up to ServerInit in one run, with no gaps for the client's answers:
// the peer does not wait for them.
TBytes TBenchStreams::Handshake38(uint16_t iWidth, uint16_t iHeight) {
    TBytes v;
    Text(v, "RFB 003.008\n");
    U8(v, 1);  // one security type:
    U8(v, 1);  // None
    U32(v, 0); // SecurityResult OK
    U16(v, iWidth);
    U16(v, iHeight);
    // 32 bpp, depth 24, little-endian, true colour, maxima 255, shifts 16/8/0.
    for (unsigned b : {32u, 24u, 0u, 1u})
        U8(v, b);
    for (int i = 0; i < 3; ++i)
        U16(v, 255);
    // The three shifts, then the three padding bytes that fill the pixel format up to 16 bytes.
    for (unsigned b : {16u, 8u, 0u, 0u, 0u, 0u})
        U8(v, b);
    const std::string_view sName = "bench";
    U32(v, uint32_t(sName.size()));
    Text(v, sName);
    return v;
}

TBytes TBenchStreams::ColourMap256() {
    TBytes v;
    U8(v, 1); // SetColourMapEntries
    U8(v, 0);
    U16(v, 0);
    U16(v, 256);
    for (unsigned i = 0; i < 256; ++i) {
        // The index is split into three bits of red, three of green and two of blue, each spread
        // over 0 to 65535. Index 36 gives red 1, green 1 and blue 0, so 9362, 9362 and 0.
        // Multiplying before dividing keeps the steps even and lets the highest value reach 65535.
        U16(v, ((i >> 5) & 7) * 0xFFFF / 7);
        U16(v, ((i >> 2) & 7) * 0xFFFF / 7);
        U16(v, (i & 3) * 0xFFFF / 3);
    }
    return v;
}

TBytes TBenchStreams::RawFrame(int iWidth, int iHeight, int P) {
    TSceneRandom Random(0x5EED0001);
    TBytes v;
    // 16 is the 4 bytes of the update header plus the 12 of the rectangle header.
    v.reserve(16 + size_t(iWidth) * size_t(iHeight) * size_t(P));
    UpdateHeader(v, 1);
    RectHeader(v, 0, 0, iWidth, iHeight, 0);
    for (int i = 0; i < iWidth * iHeight; ++i)
        Pixel(v, P, RandomPixel(Random, P));
    return v;
}

TBytes TBenchStreams::ScrollFrame(int iWidth, int iHeight, int iRows, bool bUp) {
    TBytes v;
    UpdateHeader(v, 1);
    if (bUp) {
        // The rectangle is where the rows land, and the two numbers after it are where they come
        // from. With 100 rows scrolled up by 10, rows 10 to 99 land at 0 to 89. iRows has to be
        // below iHeight, or no rows are left to copy.
        RectHeader(v, 0, 0, iWidth, iHeight - iRows, 1);
        U16(v, 0);
        U16(v, unsigned(iRows));
    } else {
        RectHeader(v, 0, iRows, iWidth, iHeight - iRows, 1);
        U16(v, 0);
        U16(v, 0);
    }
    return v;
}

TBytes TBenchStreams::RREFrame(int iWidth, int iHeight, int P) {
    // As a server's encoder gives them, the subrectangles do not overlap:
    // each 8 x 8 cell of the frame holds at most one, placed inside it.
    constexpr int kCell = 8;
    TSceneRandom Random(0x5EED0002);
    // Collected apart, because their count goes out before them and is known only at the end.
    TBytes vSubrects;
    uint32_t iCount = 0;
    // Only whole cells are used: at a width of 20 they start at 0 and 8, and the last four columns
    // show just the background.
    for (int cy = 0; cy + kCell <= iHeight; cy += kCell) {
        for (int cx = 0; cx + kCell <= iWidth; cx += kCell) {
            if (Random.Below(100) >= 60)
                continue;
            const int w = Random.Between(1, kCell), h = Random.Between(1, kCell);
            Pixel(vSubrects, P, RandomPixel(Random, P));
            // The offset leaves room for the width: a subrectangle 3 wide starts at 0 to 5 and so
            // ends within its cell.
            U16(vSubrects, unsigned(cx + Random.Below(kCell - w + 1)));
            U16(vSubrects, unsigned(cy + Random.Below(kCell - h + 1)));
            U16(vSubrects, unsigned(w));
            U16(vSubrects, unsigned(h));
            ++iCount;
        }
    }
    TBytes v;
    UpdateHeader(v, 1);
    RectHeader(v, 0, 0, iWidth, iHeight, 2);
    U32(v, iCount);
    // The background is drawn from the generator after all subrectangles, though it is sent before
    // them. Moving the call would change every colour and position of the scene.
    Pixel(v, P, RandomPixel(Random, P));
    v.insert(v.end(), vSubrects.begin(), vSubrects.end());
    return v;
}

TBytes TBenchStreams::HextileFrame(int iWidth, int iHeight, int P) {
    enum : uint8_t { kRaw = 1, kBackground = 2, kForeground = 4, kAnySubrects = 8, kColoured = 16 };
    TSceneRandom Random(0x5EED0003);
    TBytes v;
    UpdateHeader(v, 1);
    RectHeader(v, 0, 0, iWidth, iHeight, 5);

    // A few window colours, so solid tiles often repeat the background.
    const uint32_t Backgrounds[] = {RandomPixel(Random, P), RandomPixel(Random, P), RandomPixel(Random, P)};
    // Follows the background the decoder carries from tile to tile, so it has to change whenever a
    // background pixel is sent.
    uint32_t iBackground = 0;
    for (int ty = 0; ty < iHeight; ty += 16) {
        // Tiles at the right and bottom edge are cut to what is left: at a width of 100 the last
        // one starts at 96 and is 4 wide.
        const int th = std::min(16, iHeight - ty);
        for (int tx = 0; tx < iWidth; tx += 16) {
            const int tw = std::min(16, iWidth - tx);
            // One draw picks the kind of tile: of 100 values 45 give solid, 25 text, 15 widgets
            // and 15 raw tiles.
            const int iKind = Random.Below(100);
            if (iKind < 45) {
                // Solid: the carried background, or a new window colour.
                const uint32_t iWanted = Backgrounds[Random.Below(3)];
                if (iWanted == iBackground) {
                    // A tile without flags is this single byte and repeats the carried background.
                    U8(v, 0);
                } else {
                    U8(v, kBackground);
                    Pixel(v, P, iWanted);
                    iBackground = iWanted;
                }
            } else if (iKind < 70) {
                // Text: glyph strokes in one foreground colour.
                const int iCount = Random.Between(8, 40);
                U8(v, kBackground | kForeground | kAnySubrects);
                iBackground = Backgrounds[Random.Below(3)];
                Pixel(v, P, iBackground);
                Pixel(v, P, RandomPixel(Random, P));
                U8(v, unsigned(iCount));
                for (int i = 0; i < iCount; ++i) {
                    const int x = Random.Below(tw), y = Random.Below(th);
                    const int w = Random.Between(1, std::min(3, tw - x)),
                              h = Random.Between(1, std::min(6, th - y));
                    // Position and size take four bits each, the size less one so that 16 fits: x
                    // 3, y 5, w 3 and h 6 give 0x35 and 0x25.
                    U8(v, unsigned(x << 4 | y));
                    U8(v, unsigned((w - 1) << 4 | (h - 1)));
                }
            } else if (iKind < 85) {
                // Widgets: a few coloured areas.
                const int iCount = Random.Between(3, 12);
                U8(v, kBackground | kAnySubrects | kColoured);
                iBackground = Backgrounds[Random.Below(3)];
                Pixel(v, P, iBackground);
                U8(v, unsigned(iCount));
                for (int i = 0; i < iCount; ++i) {
                    const int x = Random.Below(tw), y = Random.Below(th);
                    const int w = Random.Between(1, tw - x), h = Random.Between(1, th - y);
                    // With kColoured set, each subrectangle brings its own pixel ahead of its
                    // position. They may overlap here, and later ones then cover earlier ones.
                    Pixel(v, P, RandomPixel(Random, P));
                    U8(v, unsigned(x << 4 | y));
                    U8(v, unsigned((w - 1) << 4 | (h - 1)));
                }
            } else {
                // A photo or an icon.
                U8(v, kRaw);
                // Counts the pixels of the cut tile, not always 256; the decoder expects exactly
                // that many.
                for (int i = 0; i < tw * th; ++i)
                    Pixel(v, P, RandomPixel(Random, P));
            }
        }
    }
    return v;
}
