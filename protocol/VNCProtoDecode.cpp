// FramebufferUpdate and the rectangle decoders.
//
// The true-colour path (4-byte little-endian pixel values, painted opaque)
// and the palette path (1-byte indices into the colour table) share one
// implementation, templated on the pixel size P. Every rectangle is clipped
// to the frame bitmap and painted a row at a time. Rectangle data is read in
// bounded slices, so what a server declares never decides how much memory
// the viewer takes.
//
// The inner loops are written for speed: a 1920 x 1080 frame is 2 million
// pixels, and Hextile alone paints tens of thousands of tiny areas per frame.
// Rows are filled and converted with 16-byte SSE2 stores where the compiler
// targets them (every x86-64 does), with plain loops as the fallback.
#include "protocol/VNCProto.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Largest piece of Raw rectangle data read and painted at once. Small enough
// to stay in the processor's second-level cache between being read from the
// transport and being painted, so the extra pass costs little.
constexpr uint64_t kRawSliceBytes = uint64_t(64) << 10;
// RRE subrectangles read and painted per batch.
constexpr uint32_t kRREBatchCount = 4096;

constexpr TAlphaColor kOpaqueAlpha = 0xFF000000u;
constexpr int kTileSize = 16;

uint16_t BE16(const uint8_t* p) { return uint16_t(uint16_t(p[0]) << 8 | p[1]); }
uint32_t BE32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
uint32_t LE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Row access to the frame bitmap, taken once per rectangle: asking the image
// for each row separately costs more than painting a short row. The pointers
// stay valid while the rectangle is painted, since nothing else touches the
// bitmap on this thread meanwhile.
struct TFrameRows {
    TAlphaColor* pFirst = nullptr;
    ptrdiff_t iStride = 0;  // in pixels
    int iWidth = 0;
    int iHeight = 0;

    explicit TFrameRows(TFrameBitmap* pBmp) {
        if (!pBmp || pBmp->Width() <= 0 || pBmp->Height() <= 0)
            return;
        pFirst = pBmp->ScanLine(0);
        iStride = pBmp->Height() > 1 ? pBmp->ScanLine(1) - pFirst : 0;
        iWidth = pBmp->Width();
        iHeight = pBmp->Height();
    }
    TAlphaColor* Row(int y) const { return pFirst + y * iStride; }
};

// The part of a rectangle that lies inside the bitmap, as half-open column
// and row ranges. Coordinates are 64-bit so that no sum of wire values
// (position + offset + size) can overflow.
struct TClippedRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Empty() const { return x0 >= x1 || y0 >= y1; }
};

TClippedRect ClipToBitmap(const TFrameRows& Rows, int64_t x, int64_t y, int64_t w, int64_t h) {
    TClippedRect r;
    if (w <= 0 || h <= 0 || !Rows.pFirst)
        return r;
    r.x0 = int(std::clamp<int64_t>(x, 0, Rows.iWidth));
    r.x1 = int(std::clamp<int64_t>(x + w, 0, Rows.iWidth));
    r.y0 = int(std::clamp<int64_t>(y, 0, Rows.iHeight));
    r.y1 = int(std::clamp<int64_t>(y + h, 0, Rows.iHeight));
    return r;
}

// Sets iCount pixels from pDest on. Decoders mostly fill a few pixels at a
// time (Hextile subrectangles are at most 16 wide), so the short case is
// the one that matters: whole 16-byte stores, the last one overlapping the
// one before it instead of a loop over the remainder.
inline void FillRow(TAlphaColor* pDest, int iCount, TAlphaColor Color) {
#if defined(__SSE2__)
    if (iCount >= 4) {
        const __m128i v = _mm_set1_epi32(int(Color));
        int i = 0;
        for (; i + 8 <= iCount; i += 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pDest + i), v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pDest + i + 4), v);
        }
        if (i + 4 <= iCount) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pDest + i), v);
            i += 4;
        }
        if (i < iCount)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pDest + iCount - 4), v);
        return;
    }
#endif
    for (int i = 0; i < iCount; ++i)
        pDest[i] = Color;
}

// Fills the half-open ranges [x0, x1) x [y0, y1), already inside the bitmap.
inline void FillClipped(const TFrameRows& Rows, int x0, int y0, int x1, int y1, TAlphaColor Color) {
    TAlphaColor* pLine = Rows.Row(y0) + x0;
    const int iCount = x1 - x0;
    for (int row = y0; row < y1; ++row, pLine += Rows.iStride)
        FillRow(pLine, iCount, Color);
}

// Fills [x0, x1) x [y0, y1), already inside the bitmap and at most 16 pixels
// wide, as Hextile tiles and subrectangles are. Their widths are as good as
// random, so a loop over a row's pixels mispredicts its exit nearly every
// time; instead every row gets the same few stores, overlapping as needed:
// four 16-byte stores cover 4 to 16 pixels, three single ones 1 to 3. What
// branches remain are one on the width class and the loop over the rows.
inline void FillNarrow(const TFrameRows& Rows, int x0, int y0, int x1, int y1, TAlphaColor Color) {
    TAlphaColor* pLine = Rows.Row(y0) + x0;
    const int iCount = x1 - x0;
#if defined(__SSE2__)
    if (iCount >= 4) {
        const __m128i v = _mm_set1_epi32(int(Color));
        const int iLast = iCount - 4;
        const int i1 = std::min(4, iLast), i2 = std::min(8, iLast);
        for (int row = y0; row < y1; ++row, pLine += Rows.iStride) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pLine), v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pLine + i1), v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pLine + i2), v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pLine + iLast), v);
        }
        return;
    }
    const int iMiddle = iCount / 2, iLast = iCount - 1;
    for (int row = y0; row < y1; ++row, pLine += Rows.iStride) {
        pLine[0] = Color;
        pLine[iMiddle] = Color;
        pLine[iLast] = Color;
    }
#else
    for (int row = y0; row < y1; ++row, pLine += Rows.iStride)
        FillRow(pLine, iCount, Color);
#endif
}

// Fills an area whose corner is known not to be negative, as every position
// the decoders build from unsigned 16-bit wire values is: clipping is then
// only a cut at the right and bottom edges, in plain int arithmetic (the
// largest sum, 65535 + 65535 + 65535, fits). Without a bitmap the frame
// counts as 0 x 0 and nothing is filled.
inline void FillFromCorner(const TFrameRows& Rows, int x, int y, int w, int h, TAlphaColor Color) {
    const int x0 = std::min(x, Rows.iWidth);
    const int y0 = std::min(y, Rows.iHeight);
    const int x1 = std::min(x + w, Rows.iWidth);
    const int y1 = std::min(y + h, Rows.iHeight);
    if (x0 < x1 && y0 < y1)
        FillClipped(Rows, x0, y0, x1, y1, Color);
}

void FillArea(const TFrameRows& Rows, int64_t x, int64_t y, int64_t w, int64_t h, TAlphaColor Color) {
    const TClippedRect r = ClipToBitmap(Rows, x, y, w, h);
    if (!r.Empty())
        FillClipped(Rows, r.x0, r.y0, r.x1, r.y1, Color);
}

// Paints iCount pixel values from pSrc: true colour is copied with the alpha
// forced opaque, palette indices are looked up in pColors.
template <int P>
inline void PaintRow(TAlphaColor* pDest, const uint8_t* pSrc, int iCount, const TAlphaColor* pColors) {
    static_assert(P == 1 || P == 4);
    int i = 0;
    if constexpr (P == 4) {
#if defined(__SSE2__)
        // x86 is little-endian, so four wire bytes load as the pixel value.
        const __m128i Alpha = _mm_set1_epi32(int(kOpaqueAlpha));
        for (; i + 8 <= iCount; i += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + 4 * i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + 4 * i + 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pDest + i), _mm_or_si128(a, Alpha));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pDest + i + 4), _mm_or_si128(b, Alpha));
        }
#endif
        for (; i < iCount; ++i)
            pDest[i] = LE32(pSrc + 4 * i) | kOpaqueAlpha;
    } else {
        // A table look-up per pixel does not vectorise without gathers; four
        // per step keep the loads independent, and go out as one store.
        for (; i + 4 <= iCount; i += 4) {
            const TAlphaColor c0 = pColors[pSrc[i]], c1 = pColors[pSrc[i + 1]];
            const TAlphaColor c2 = pColors[pSrc[i + 2]], c3 = pColors[pSrc[i + 3]];
#if defined(__SSE2__)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pDest + i),
                             _mm_set_epi32(int(c3), int(c2), int(c1), int(c0)));
#else
            pDest[i] = c0;
            pDest[i + 1] = c1;
            pDest[i + 2] = c2;
            pDest[i + 3] = c3;
#endif
        }
        for (; i < iCount; ++i)
            pDest[i] = pColors[pSrc[i]];
    }
}

// Destination (x, y, w, h) receives what the source at (sx, sy) held before
// the copy, source pixels outside the bitmap reading as 0. Rows are walked
// away from the direction of the move so an overlapping source is read before
// it is overwritten; memmove covers the overlap within a row.
void CopyArea(const TFrameRows& Rows, int64_t x, int64_t y, int64_t w, int64_t h, int64_t sx, int64_t sy) {
    const TClippedRect d = ClipToBitmap(Rows, x, y, w, h);
    if (d.Empty())
        return;
    const int64_t dx = sx - x;
    const int64_t dy = sy - y;
    // Destination columns whose source column lies inside the bitmap.
    const int c0 = int(std::clamp<int64_t>(-dx, d.x0, d.x1));
    const int c1 = int(std::clamp<int64_t>(int64_t(Rows.iWidth) - dx, c0, d.x1));

    auto CopyRow = [&](int row) {
        TAlphaColor* pDest = Rows.Row(row);
        const int64_t srcRow = row + dy;
        if (srcRow < 0 || srcRow >= Rows.iHeight || c0 >= c1) {
            std::fill(pDest + d.x0, pDest + d.x1, 0u);
            return;
        }
        const TAlphaColor* pSrc = Rows.Row(int(srcRow));
        std::memmove(pDest + c0, pSrc + (c0 + dx), size_t(c1 - c0) * sizeof(TAlphaColor));
        std::fill(pDest + d.x0, pDest + c0, 0u);
        std::fill(pDest + c1, pDest + d.x1, 0u);
    };
    if (dy >= 0) {
        for (int row = d.y0; row < d.y1; ++row)
            CopyRow(row);
    } else {
        for (int row = d.y1 - 1; row >= d.y0; --row)
            CopyRow(row);
    }
}

}  // namespace

void TVNCProto::SetPaletteEntry(int i, TAlphaColor rgb) {
    if (i < 0 || i >= kColorTableSize)
        return;
    FFrameBufColors[size_t(i)] = rgb | kOpaqueAlpha;
}

void TVNCProto::ReadFrameBufferUpdate() {
    if (!FTrueColor) {
        ReadFrameBufferUpdate8();
        return;
    }
    ReadFrameBufferUpdateT<4>();
}

void TVNCProto::ReadFrameBufferUpdate8() { ReadFrameBufferUpdateT<1>(); }

void TVNCProto::DrawRawRect(int x, int y, int w, int h, const uint8_t* pData) {
    DrawRawRectT<4>(x, y, w, h, pData);
}
void TVNCProto::DrawRawRect8(int x, int y, int w, int h, const uint8_t* pData) {
    DrawRawRectT<1>(x, y, w, h, pData);
}

// Both paths copy stored colours; the palette is not consulted.
void TVNCProto::CopyFrameRect(int x, int y, int w, int h, int sx, int sy) {
    CopyArea(TFrameRows(FFrameBuf.get()), x, y, w, h, sx, sy);
}
void TVNCProto::CopyFrameRect8(int x, int y, int w, int h, int sx, int sy) {
    CopyArea(TFrameRows(FFrameBuf.get()), x, y, w, h, sx, sy);
}

void TVNCProto::FillFrameRect(int x, int y, int w, int h, uint32_t iPixel) {
    FillArea(TFrameRows(FFrameBuf.get()), x, y, w, h, iPixel | kOpaqueAlpha);
}
void TVNCProto::FillFrameRect8(int x, int y, int w, int h, uint8_t iIndex) {
    FillArea(TFrameRows(FFrameBuf.get()), x, y, w, h, FFrameBufColors[iIndex]);
}

void TVNCProto::DecodeHextile(int x, int y, int w, int h) { DecodeHextileT<4>(x, y, w, h); }
void TVNCProto::DecodeHextile8(int x, int y, int w, int h) { DecodeHextileT<1>(x, y, w, h); }

template <int P> TAlphaColor TVNCProto::PixelColor(const uint8_t* pValue) const {
    static_assert(P == 1 || P == 4);
    if constexpr (P == 4)
        return LE32(pValue) | kOpaqueAlpha;
    else
        return FFrameBufColors[*pValue];
}

template <int P> void TVNCProto::ReadFrameBufferUpdateT() {
    TTCPClient& io = *wskCli;
    io.ReadByte();  // padding
    const uint16_t iRects = io.ReadUInt16();
    FBytesReceived += 3;

    for (unsigned iRect = 0; iRect < iRects; ++iRect) {
        uint8_t header[12];
        io.ReadBytes(header, sizeof header);
        FBytesReceived += sizeof header;
        const int x = BE16(header);
        const int y = BE16(header + 2);
        const int w = BE16(header + 4);
        const int h = BE16(header + 6);
        const int32_t iEncoding = int32_t(BE32(header + 8));

        switch (iEncoding) {
        case 0:
            ReadRawRectT<P>(x, y, w, h);
            break;
        case 1: {
            const int sx = io.ReadUInt16();
            const int sy = io.ReadUInt16();
            FBytesReceived += 4;
            if constexpr (P == 4)
                CopyFrameRect(x, y, w, h, sx, sy);
            else
                CopyFrameRect8(x, y, w, h, sx, sy);
            break;
        }
        case 2:
            ReadRRERectT<P>(x, y, w, h);
            break;
        case 5:
            if constexpr (P == 4)
                DecodeHextile(x, y, w, h);
            else
                DecodeHextile8(x, y, w, h);
            break;
        default:
            // An encoding never asked for carries no length we could skip by;
            // only its header is consumed.
            break;
        }
    }
    ++FFramesReceived;
}

template <int P> void TVNCProto::ReadRawRectT(int x, int y, int w, int h) {
    const uint64_t iRowBytes = uint64_t(w) * P;
    if (iRowBytes == 0 || h <= 0)
        return;
    // A row is at most 65535 * 4 bytes; a slice holds at least one.
    const int iRowsPerSlice = int(std::max<uint64_t>(1, kRawSliceBytes / iRowBytes));
    const TFrameRows Rows(FFrameBuf.get());
    const bool bColumnsVisible = !ClipToBitmap(Rows, x, 0, w, 1).Empty();

    for (int iRow = 0; iRow < h;) {
        const int iRows = std::min(iRowsPerSlice, h - iRow);
        const size_t iBytes = size_t(iRowBytes * uint64_t(iRows));
        const bool bVisible = bColumnsVisible && !ClipToBitmap(Rows, x, int64_t(y) + iRow, w, iRows).Empty();
        if (bVisible) {
            if (FDecodeBuffer.size() < iBytes)
                FDecodeBuffer.resize(iBytes);
            wskCli->ReadBytes(FDecodeBuffer.data(), iBytes);
            FBytesReceived += int64_t(iBytes);
            DrawRawRectT<P>(x, y + iRow, w, iRows, FDecodeBuffer.data());
        } else {
            wskCli->Skip(iBytes);
            FBytesReceived += int64_t(iBytes);
        }
        iRow += iRows;
    }
}

template <int P> void TVNCProto::DrawRawRectT(int x, int y, int w, int h, const uint8_t* pData) {
    const TFrameRows Rows(FFrameBuf.get());
    const TClippedRect r = ClipToBitmap(Rows, x, y, w, h);
    if (r.Empty())
        return;
    const size_t iRowBytes = size_t(w) * P;
    const int iCount = r.x1 - r.x0;
    const uint8_t* pSrc = pData + size_t(r.y0 - y) * iRowBytes + size_t(r.x0 - x) * P;
    TAlphaColor* pDest = Rows.Row(r.y0) + r.x0;
    for (int row = r.y0; row < r.y1; ++row, pSrc += iRowBytes, pDest += Rows.iStride)
        PaintRow<P>(pDest, pSrc, iCount, FFrameBufColors.data());
}

template <int P> void TVNCProto::ReadRRERectT(int x, int y, int w, int h) {
    TTCPClient& io = *wskCli;
    const uint32_t iSubrects = ReadUInt32(io, true);
    uint8_t background[P];
    io.ReadBytes(background, P);
    FBytesReceived += 4 + P;

    const TFrameRows Rows(FFrameBuf.get());
    FillFromCorner(Rows, x, y, w, h, PixelColor<P>(background));

    constexpr size_t kSubrectBytes = P + 8;
    for (uint32_t iLeft = iSubrects; iLeft > 0;) {
        const uint32_t iBatch = std::min(iLeft, kRREBatchCount);
        const size_t iBytes = size_t(iBatch) * kSubrectBytes;
        if (FDecodeBuffer.size() < iBytes)
            FDecodeBuffer.resize(iBytes);
        io.ReadBytes(FDecodeBuffer.data(), iBytes);
        FBytesReceived += int64_t(iBytes);
        // Positions are unsigned 16-bit values, so no corner is negative.
        for (const uint8_t* p = FDecodeBuffer.data(); p < FDecodeBuffer.data() + iBytes; p += kSubrectBytes) {
            FillFromCorner(Rows, x + BE16(p + P), y + BE16(p + P + 2), BE16(p + P + 4), BE16(p + P + 6),
                           PixelColor<P>(p));
        }
        iLeft -= iBatch;
    }
}

template <int P> void TVNCProto::DecodeHextileT(int x, int y, int w, int h) {
    enum : uint8_t {
        kRaw = 1,
        kBackgroundSpecified = 2,
        kForegroundSpecified = 4,
        kAnySubrects = 8,
        kSubrectsColoured = 16,
    };
    TTCPClient& io = *wskCli;
    // Without a bitmap the frame counts as 0 x 0, so every area clips to nothing.
    const TFrameRows Rows(FFrameBuf.get());
    const int iFrameWidth = Rows.iWidth;
    const int iFrameHeight = Rows.iHeight;

    // Pixel values 0 until a tile names others; the colour table does not
    // change while one rectangle is read, so colours are resolved once.
    const uint8_t zero[P] = {};
    TAlphaColor iBackground = PixelColor<P>(zero);
    TAlphaColor iForeground = iBackground;

    uint8_t tile[kTileSize * kTileSize * P];
    uint8_t header[2 * P + 1];
    uint8_t subrects[255 * (P + 2)];

    const int iRight = x + w;
    const int iBottom = y + h;
    for (int ty = y; ty < iBottom; ty += kTileSize) {
        const int th = std::min(kTileSize, iBottom - ty);
        // Rows of this tile row inside the bitmap; x and y are never negative.
        const int iTileY1 = std::min(ty + th, iFrameHeight);
        for (int tx = x; tx < iRight; tx += kTileSize) {
            const int tw = std::min(kTileSize, iRight - tx);
            // The tile below this one is painted one tile row from now: asking
            // for its lines early hides the memory latency of a frame that is
            // not in the cache, which the small scattered stores would
            // otherwise wait for.
            if (tx < iFrameWidth)
                for (int row = ty + kTileSize; row < std::min(ty + 2 * kTileSize, iFrameHeight); ++row)
                    __builtin_prefetch(Rows.Row(row) + tx, 1, 3);
            const uint8_t S = io.ReadByte();
            FBytesReceived += 1;

            if (S & kRaw) {
                const size_t iBytes = size_t(tw) * size_t(th) * P;
                io.ReadBytes(tile, iBytes);
                FBytesReceived += int64_t(iBytes);
                DrawRawRectT<P>(tx, ty, tw, th, tile);
                continue;
            }

            const size_t iHeaderBytes = ((S & kBackgroundSpecified) ? P : 0) +
                                        ((S & kForegroundSpecified) ? P : 0) + ((S & kAnySubrects) ? 1 : 0);
            io.ReadBytes(header, iHeaderBytes);
            FBytesReceived += int64_t(iHeaderBytes);
            const uint8_t* p = header;
            if (S & kBackgroundSpecified) {
                iBackground = PixelColor<P>(p);
                p += P;
            }
            if (S & kForegroundSpecified) {
                iForeground = PixelColor<P>(p);
                p += P;
            }
            const size_t iCount = (S & kAnySubrects) ? *p : 0;
            const bool bColoured = (S & kSubrectsColoured) != 0;
            const size_t iSubrectBytes = bColoured ? P + 2 : 2;
            io.ReadBytes(subrects, iCount * iSubrectBytes);
            FBytesReceived += int64_t(iCount * iSubrectBytes);

            // The tile's background, cut by the bitmap.
            const int iTileX1 = std::min(tx + tw, iFrameWidth);
            if (tx < iTileX1 && ty < iTileY1)
                FillNarrow(Rows, tx, ty, iTileX1, iTileY1, iBackground);

            // Subrectangles are painted at full size: one may reach up to 15
            // + 16 pixels past the tile's corner, beyond a narrow tile, and is
            // cut only by the bitmap. Inlined here, the per-subrectangle cost
            // is a few comparisons and the stores.
            const uint8_t* const pEnd = subrects + iCount * iSubrectBytes;
            for (const uint8_t* s = subrects; s < pEnd; s += iSubrectBytes) {
                TAlphaColor iColor = iForeground;
                const uint8_t* pGeometry = s;
                if (bColoured) {
                    iColor = PixelColor<P>(s);
                    pGeometry += P;
                }
                const int sx = tx + (pGeometry[0] >> 4);
                const int sy = ty + (pGeometry[0] & 15);
                const int sx1 = std::min(sx + (pGeometry[1] >> 4) + 1, iFrameWidth);
                const int sy1 = std::min(sy + (pGeometry[1] & 15) + 1, iFrameHeight);
                if (sx < sx1 && sy < sy1)
                    FillNarrow(Rows, sx, sy, sx1, sy1, iColor);
            }
        }
    }
}
