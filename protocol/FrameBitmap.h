#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include <QImage>

#include "protocol/FrameDamage.h"
#include "protocol/VNCTypes.h"
#include "transport/ByteOrder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The 256 colour-table entries that 8-bit pixel values index.
using TPaletteColors = std::span<const TAlphaColor, 256>;

// The local copy of the remote frame buffer: Width x Height pixels of
// TAlphaColor in a QImage::Format_ARGB32 image, row-major.
//
// Pixel/SetPixel are the per-pixel accessor: writes outside the bitmap are
// ignored and reads there give 0 (transparent black). The drawing operations
// below follow the same rule for whole areas: each clips its area to the
// bitmap once and then works on rows.
//
// The drawing operations are the inner loops of the decoders (a 1920 x 1080
// frame is 2 million pixels, and Hextile alone paints tens of thousands of
// tiny areas per frame), so they live here, inline. Rows are filled and
// converted with 16-byte SSE2 stores where the compiler targets them (every
// x86-64 does), with plain loops as the fallback.
//
// Every drawing operation also records the area it painted (cut to the
// bitmap) in Damage(), so that only the changed part of the view needs to
// be repainted; whoever repaints takes it and calls ClearDamage().
class TFrameBitmap {
  public:
    // Largest frame accepted, in pixels (a 16384 x 16384 desktop, 1 GiB).
    // A server announcing more is refused rather than allowed to exhaust memory.
    static constexpr int64_t kMaxPixels = int64_t(16384) * 16384;
    // Alpha of every true-colour pixel value drawn.
    static constexpr TAlphaColor kOpaqueAlpha = 0xFF000000u;
    // Widest area FillTileRect takes: a Hextile tile or subrectangle.
    static constexpr int kMaxTileFillWidth = 16;

    // A bitmap of iWidth x iHeight opaque black pixels. Raises
    // std::bad_alloc when the size is refused or cannot be allocated.
    TFrameBitmap(int iWidth, int iHeight);
    // The drawing operations write through a cached pointer into the image,
    // which a copy of the bitmap would share.
    TFrameBitmap(const TFrameBitmap&) = delete;
    TFrameBitmap& operator=(const TFrameBitmap&) = delete;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }

    // A new bitmap of iWidth x iHeight that holds this one's pixels where
    // the two overlap (the top-left corner stays in place) and opaque black
    // elsewhere; for a remote screen that changed size. Raises
    // std::bad_alloc as the constructor does.
    std::unique_ptr<TFrameBitmap> Resized(int iWidth, int iHeight) const;

    TAlphaColor Pixel(int x, int y) const {
        if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
            return 0;
        return FPixels[Offset(x, y)];
    }
    void SetPixel(int x, int y, TAlphaColor c) {
        if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
            return;
        WritablePixels()[Offset(x, y)] = c;
        FDamage.Add({x, y, x + 1, y + 1});
    }

    // Row y, 0 <= y < Height. Writes through it are not recorded as damage.
    TAlphaColor* ScanLine(int y) { return WritablePixels() + ptrdiff_t(y) * FStride; }
    const TAlphaColor* ScanLine(int y) const { return FPixels + ptrdiff_t(y) * FStride; }

    // The image itself, for painting and saving. A copy of it shares the
    // pixel memory until the bitmap is next written; that write gives the
    // bitmap memory of its own, so the copy keeps the frame as it was.
    const QImage& Image() const {
        FImageLent = true;
        return FImage;
    }

    // What was painted since the last ClearDamage.
    const TFrameDamage& Damage() const { return FDamage; }
    void ClearDamage() { FDamage.Clear(); }

    // --- drawing ---

    // Stores w x h 4-byte little-endian pixel values from pData, rows top to
    // bottom and each row left to right, with the top byte forced to 0xFF.
    // Values that fall outside the bitmap are passed over.
    void DrawRawRect(int x, int y, int w, int h, const uint8_t* pData) {
        DrawRows<4>(x, y, w, h, pData, nullptr);
    }
    // The same for 1-byte indices: each paints its colour-table entry as stored.
    void DrawRawRect8(int x, int y, int w, int h, const uint8_t* pData, TPaletteColors Colors) {
        DrawRows<1>(x, y, w, h, pData, Colors.data());
    }
    // Stores w x h 3-byte pixel values from pData (blue, green, red: the low
    // three bytes of a little-endian value), rows top to bottom, painted
    // opaque. Values that fall outside the bitmap are passed over.
    void DrawRawRect24(int x, int y, int w, int h, const uint8_t* pData);
    // Stores w x h colours as they are, from rows of w entries at pColors.
    void DrawColorRect(int x, int y, int w, int h, const TAlphaColor* pColors);
    // Stores w x h colours given as 3 bytes each, red, green, blue (Tight's
    // true-colour pixels), rows top to bottom, painted opaque.
    void DrawRgbRect(int x, int y, int w, int h, const uint8_t* pData) {
        DrawRows<3>(x, y, w, h, pData, nullptr);
    }
    // Paints w x h pixels of two colours from rows of bits, the leftmost
    // pixel in the top bit and each row padded to whole bytes: a clear bit
    // paints Color0, a set one Color1, as given.
    void DrawBitRect(int x, int y, int w, int h, const uint8_t* pBits, TAlphaColor Color0,
                     TAlphaColor Color1);
    // The area's rows for writing in place when all of it lies inside the
    // bitmap (recorded as painted), with the row length in pixels; null when
    // any of it lies outside.
    TAlphaColor* WritableArea(int x, int y, int w, int h, ptrdiff_t& iStride) {
        if (x < 0 || y < 0 || w <= 0 || h <= 0 || int64_t(x) + w > FWidth || int64_t(y) + h > FHeight)
            return nullptr;
        RecordDamage(Clip(x, y, w, h));
        iStride = FStride;
        return WritablePixels() + Offset(x, y);
    }
    // Paints the area with a pixel value, its top byte forced to 0xFF.
    void FillFrameRect(int x, int y, int w, int h, uint32_t iPixel) {
        FillRect(x, y, w, h, iPixel | kOpaqueAlpha);
    }
    // Paints the area with the colour-table entry of an index, as stored.
    void FillFrameRect8(int x, int y, int w, int h, uint8_t iIndex, TPaletteColors Colors) {
        FillRect(x, y, w, h, Colors[iIndex]);
    }
    // Paints a small area with a colour as stored. For Hextile tiles and
    // subrectangles only: x and y at least 0, w 1 to kMaxTileFillWidth, h at
    // least 1. The area is cut at the right and bottom edges.
    void FillTileRect(int x, int y, int w, int h, TAlphaColor Color) {
        RecordDamage(Clip(x, y, w, h));
        UnrecordedPainter().FillTileRect(x, y, w, h, Color);
    }

    // FillTileRect for many areas in a row, as one Hextile rectangle paints
    // them: the painter holds the bitmap's geometry itself, where the
    // compiler keeps it in registers instead of reading it back from the
    // bitmap after every store. Valid while the bitmap is drawn on only
    // through its own operations; take a new one for each rectangle.
    //
    // Its fills record no damage one by one (there are tens of thousands per
    // frame): taking the painter records the rectangle's area at once, grown
    // right and down by kTileOverhang, the farthest a subrectangle of its
    // last tile can reach past it.
    class TTilePainter {
      public:
        void FillTileRect(int x, int y, int w, int h, TAlphaColor Color) const {
            const int x1 = std::min(x + w, FWidth);
            const int y1 = std::min(y + h, FHeight);
            if (x < x1 && y < y1)
                FillNarrowRows(FPixels + ptrdiff_t(y) * FStride + x, FStride, x1 - x, y1 - y, Color);
        }

      private:
        friend class TFrameBitmap;
        TTilePainter(TAlphaColor* pPixels, ptrdiff_t iStride, int iWidth, int iHeight)
            : FPixels(pPixels), FStride(iStride), FWidth(iWidth), FHeight(iHeight) {}
        TAlphaColor* FPixels;
        ptrdiff_t FStride;
        int FWidth;
        int FHeight;
    };
    static constexpr int kTileOverhang = 2 * kMaxTileFillWidth - 2;
    TTilePainter TilePainter(int x, int y, int w, int h) {
        RecordDamage(Clip(x, y, int64_t(w) + kTileOverhang, int64_t(h) + kTileOverhang));
        return UnrecordedPainter();
    }
    // The area (x, y, w, h) receives what the area at (sx, sy) held before the
    // copy, also when the two overlap; source pixels outside the bitmap read
    // as 0. Colours are copied as stored, alpha included.
    void CopyFrameRect(int x, int y, int w, int h, int sx, int sy);

    // --- Raw rows received in place ---
    //
    // Whole rows of the bitmap lie back to back, each its width's pixels of
    // 4 bytes, just as a Raw rectangle as wide as the frame carries them in
    // true colour: such rows can be received straight into the pixels, with
    // no copy in between, and made opaque afterwards.

    // Where rows y to y + h - 1 begin, all of them inside the bitmap, for
    // storing their 4-byte little-endian values there; nullptr when they are
    // not all inside or their rows are not back to back. Writes through it
    // are not recorded as damage.
    uint8_t* RowsForRawBytes(int y, int h) {
        // The wire's values are the pixels' own bytes only on a little-endian
        // machine.
        if constexpr (std::endian::native != std::endian::little)
            return nullptr;
        if (h <= 0 || y < 0 || y >= FHeight || h > FHeight - y || FStride != FWidth)
            return nullptr;
        return reinterpret_cast<uint8_t*>(WritablePixels() + Offset(0, y));
    }
    // Forces the top byte of iCount pixels to 0xFF, from pixel iFirst on
    // counted from the start of row y (so across rows), as DrawRawRect does
    // for the values it stores: for values RowsForRawBytes took in. Pixels
    // past the last row are left alone.
    void MakeRawPixelsOpaque(int y, size_t iFirst, size_t iCount);
    // Records rows y to y + h - 1, cut to the bitmap, as painted.
    void RowsPainted(int y, int h) { RecordDamage(Clip(0, y, FWidth, h)); }

    // Whether any pixel of the area lies inside the bitmap.
    bool Overlaps(int64_t x, int64_t y, int64_t w, int64_t h) const { return !Clip(x, y, w, h).Empty(); }
    // A hint that rows y to y + h - 1 are written from column x on soon: asking
    // for them early hides the memory latency of a frame that is not in the
    // cache. Rows outside the bitmap are left alone.
    void PrefetchForWriting(int x, int y, int h) const {
        if (x < 0 || x >= FWidth)
            return;
        for (int row = std::max(y, 0); row < std::min(y + h, FHeight); ++row)
            __builtin_prefetch(FPixels + Offset(x, row), 1, 3);
    }

  private:
    // The part of an area that lies inside the bitmap, as half-open column
    // and row ranges. Coordinates are 64-bit so that no sum of positions and
    // sizes can overflow.
    struct TArea {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool Empty() const { return x0 >= x1 || y0 >= y1; }
    };
    TArea Clip(int64_t x, int64_t y, int64_t w, int64_t h) const {
        TArea a;
        if (w <= 0 || h <= 0)
            return a;
        a.x0 = int(std::clamp<int64_t>(x, 0, FWidth));
        a.x1 = int(std::clamp<int64_t>(x + w, 0, FWidth));
        a.y0 = int(std::clamp<int64_t>(y, 0, FHeight));
        a.y1 = int(std::clamp<int64_t>(y + h, 0, FHeight));
        return a;
    }

    TTilePainter UnrecordedPainter() { return TTilePainter(WritablePixels(), FStride, FWidth, FHeight); }
    void RecordDamage(const TArea& a) {
        if (!a.Empty())
            FDamage.Add({a.x0, a.y0, a.x1, a.y1});
    }

    ptrdiff_t Offset(int x, int y) const { return ptrdiff_t(y) * FStride + x; }
    // The pixels, unshared first if a copy of the image may still be around.
    TAlphaColor* WritablePixels() {
        if (FImageLent) [[unlikely]]
            Unshare();
        return FPixels;
    }
    void Unshare();

    void FillRect(int64_t x, int64_t y, int64_t w, int64_t h, TAlphaColor Color);
    template <int P>
    void DrawRows(int x, int y, int w, int h, const uint8_t* pData, const TAlphaColor* pColors);

    static void FillRow(TAlphaColor* pDest, int iCount, TAlphaColor Color);
    static void FillNarrowRows(TAlphaColor* pLine, ptrdiff_t iStride, int iCount, int iRows,
                               TAlphaColor Color);
    template <int P>
    static void PaintRow(TAlphaColor* pDest, const uint8_t* pSrc, int iCount, const TAlphaColor* pColors);

    int FWidth;
    int FHeight;
    QImage FImage;
    // The image's first pixel and its row length in pixels, taken once: asking
    // the image for a row costs more than painting a short one.
    TAlphaColor* FPixels = nullptr;
    ptrdiff_t FStride = 0;
    // Set when the image has been handed out, and so may be shared.
    mutable bool FImageLent = false;
    TFrameDamage FDamage;
};

// Sets iCount pixels from pDest on. Most fills are a few pixels wide, so the
// short case is the one that matters: whole 16-byte stores, the last one
// overlapping the one before it instead of a loop over the remainder.
inline void TFrameBitmap::FillRow(TAlphaColor* pDest, int iCount, TAlphaColor Color) {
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

// Fills iRows rows of iCount pixels, 1 <= iCount <= 16, from pLine on. The
// widths of Hextile areas are as good as random, so a loop over a row's
// pixels mispredicts its exit nearly every time; instead every row gets the
// same few stores, overlapping as needed: four 16-byte stores cover 4 to 16
// pixels, three single ones 1 to 3. What branches remain are one on the
// width class and the loop over the rows.
inline void TFrameBitmap::FillNarrowRows(TAlphaColor* pLine, ptrdiff_t iStride, int iCount, int iRows,
                                         TAlphaColor Color) {
#if defined(__SSE2__)
    if (iCount >= 4) {
        const __m128i v = _mm_set1_epi32(int(Color));
        const int iLast = iCount - 4;
        const int i1 = std::min(4, iLast), i2 = std::min(8, iLast);
        for (int row = 0; row < iRows; ++row, pLine += iStride) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pLine), v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pLine + i1), v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pLine + i2), v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pLine + iLast), v);
        }
        return;
    }
    const int iMiddle = iCount / 2, iLast = iCount - 1;
    for (int row = 0; row < iRows; ++row, pLine += iStride) {
        pLine[0] = Color;
        pLine[iMiddle] = Color;
        pLine[iLast] = Color;
    }
#else
    for (int row = 0; row < iRows; ++row, pLine += iStride)
        FillRow(pLine, iCount, Color);
#endif
}

// Paints iCount pixel values from pSrc: true colour (P = 4) is copied with
// the alpha forced opaque, red-green-blue triples (P = 3) are packed and made
// opaque, palette indices (P = 1) are looked up in pColors.
template <int P>
inline void TFrameBitmap::PaintRow(TAlphaColor* pDest, const uint8_t* pSrc, int iCount,
                                   const TAlphaColor* pColors) {
    static_assert(P == 1 || P == 3 || P == 4);
    int i = 0;
    if constexpr (P == 3) {
        // Red, green, blue bytes; a 4-byte load per pixel (the last one read
        // byte by byte so that nothing past the row is touched).
        for (; i + 1 < iCount; ++i) {
            const uint32_t v = RfbBytes::LoadLE32(pSrc + 3 * i);
            pDest[i] = kOpaqueAlpha | ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
        }
        for (; i < iCount; ++i)
            pDest[i] = kOpaqueAlpha | (uint32_t(pSrc[3 * i]) << 16) | (uint32_t(pSrc[3 * i + 1]) << 8) |
                       pSrc[3 * i + 2];
    } else if constexpr (P == 4) {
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
            pDest[i] = RfbBytes::LoadLE32(pSrc + 4 * i) | kOpaqueAlpha;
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

template <int P>
inline void TFrameBitmap::DrawRows(int x, int y, int w, int h, const uint8_t* pData,
                                   const TAlphaColor* pColors) {
    const TArea a = Clip(x, y, w, h);
    if (a.Empty())
        return;
    RecordDamage(a);
    const size_t iRowBytes = size_t(w) * P;
    const int iCount = a.x1 - a.x0;
    const uint8_t* pSrc = pData + size_t(int64_t(a.y0) - y) * iRowBytes + size_t(int64_t(a.x0) - x) * P;
    TAlphaColor* pDest = WritablePixels() + Offset(a.x0, a.y0);
    const ptrdiff_t iStride = FStride;
    for (int row = a.y0; row < a.y1; ++row, pSrc += iRowBytes, pDest += iStride)
        PaintRow<P>(pDest, pSrc, iCount, pColors);
}

inline void TFrameBitmap::DrawRawRect24(int x, int y, int w, int h, const uint8_t* pData) {
    const TArea a = Clip(x, y, w, h);
    if (a.Empty())
        return;
    RecordDamage(a);
    const size_t iRowBytes = size_t(w) * 3;
    const int iCount = a.x1 - a.x0;
    const uint8_t* pSrc = pData + size_t(int64_t(a.y0) - y) * iRowBytes + size_t(int64_t(a.x0) - x) * 3;
    TAlphaColor* pDest = WritablePixels() + Offset(a.x0, a.y0);
    const ptrdiff_t iStride = FStride;
    for (int row = a.y0; row < a.y1; ++row, pSrc += iRowBytes, pDest += iStride) {
        // A 4-byte load takes one byte of the next pixel along, which the
        // alpha overwrites; only the row's last pixel is loaded byte by
        // byte, as nothing may follow it.
        int i = 0;
        for (; i + 1 < iCount; ++i)
            pDest[i] = RfbBytes::LoadLE32(pSrc + 3 * i) | kOpaqueAlpha;
        const uint8_t* p = pSrc + 3 * i;
        pDest[i] = TAlphaColor(p[0]) | TAlphaColor(p[1]) << 8 | TAlphaColor(p[2]) << 16 | kOpaqueAlpha;
    }
}

inline void TFrameBitmap::DrawColorRect(int x, int y, int w, int h, const TAlphaColor* pColors) {
    const TArea a = Clip(x, y, w, h);
    if (a.Empty())
        return;
    RecordDamage(a);
    const TAlphaColor* pSrc = pColors + (int64_t(a.y0) - y) * w + (int64_t(a.x0) - x);
    TAlphaColor* pDest = WritablePixels() + Offset(a.x0, a.y0);
    const size_t iRowBytes = size_t(a.x1 - a.x0) * sizeof(TAlphaColor);
    for (int row = a.y0; row < a.y1; ++row, pSrc += w, pDest += FStride)
        std::memcpy(pDest, pSrc, iRowBytes);
}

inline void TFrameBitmap::FillRect(int64_t x, int64_t y, int64_t w, int64_t h, TAlphaColor Color) {
    const TArea a = Clip(x, y, w, h);
    if (a.Empty())
        return;
    RecordDamage(a);
    TAlphaColor* pLine = WritablePixels() + Offset(a.x0, a.y0);
    const ptrdiff_t iStride = FStride;
    const int iCount = a.x1 - a.x0;
    for (int row = a.y0; row < a.y1; ++row, pLine += iStride)
        FillRow(pLine, iCount, Color);
}
