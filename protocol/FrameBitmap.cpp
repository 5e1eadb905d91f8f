#include "protocol/FrameBitmap.h"

#include <algorithm>
#include <cstring>
#include <new>

TFrameBitmap::TFrameBitmap(int iWidth, int iHeight)
    : FWidth(iWidth < 0 ? 0 : iWidth), FHeight(iHeight < 0 ? 0 : iHeight) {
    if (int64_t(FWidth) * FHeight > kMaxPixels)
        throw std::bad_alloc();
    if (FWidth == 0 || FHeight == 0)
        return; // an empty frame: nothing to allocate, every access is outside
    FImage = QImage(FWidth, FHeight, QImage::Format_ARGB32);
    if (FImage.isNull())
        throw std::bad_alloc();
    FImage.fill(0xFF000000u);
    FPixels = reinterpret_cast<TAlphaColor*>(FImage.bits());
    FStride = FImage.bytesPerLine() / ptrdiff_t(sizeof(TAlphaColor));
}

void TFrameBitmap::Unshare() {
    FImageLent = false;
    if (FImage.isNull())
        return;
    // bits() of a shared image copies the pixels first.
    FPixels = reinterpret_cast<TAlphaColor*>(FImage.bits());
}

std::unique_ptr<TFrameBitmap> TFrameBitmap::Resized(int iWidth, int iHeight) const {
    auto pResized = std::make_unique<TFrameBitmap>(iWidth, iHeight);
    const int iKeptWidth = std::min(FWidth, pResized->FWidth);
    const int iKeptHeight = std::min(FHeight, pResized->FHeight);
    if (iKeptWidth <= 0 || iKeptHeight <= 0)
        return pResized; // an empty bitmap has no pixel memory to copy
    // Both bitmaps are written only through their own pointers, so the new
    // one's rows can be filled directly: nothing shares them yet.
    for (int row = 0; row < iKeptHeight; ++row)
        std::memcpy(pResized->FPixels + pResized->Offset(0, row), FPixels + Offset(0, row),
                    size_t(iKeptWidth) * sizeof(TAlphaColor));
    return pResized;
}

void TFrameBitmap::MakeRawPixelsOpaque(int y, size_t iFirst, size_t iCount) {
    if (y < 0 || y >= FHeight || FStride != FWidth)
        return;
    const size_t iPixels = size_t(FHeight - y) * size_t(FWidth);
    if (iFirst >= iPixels)
        return;
    iCount = std::min(iCount, iPixels - iFirst);
    TAlphaColor* p = WritablePixels() + Offset(0, y) + iFirst;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i Alpha = _mm_set1_epi32(int(kOpaqueAlpha));
    for (; i + 8 <= iCount; i += 8) {
        __m128i* q = reinterpret_cast<__m128i*>(p + i);
        const __m128i a = _mm_loadu_si128(q);
        const __m128i b = _mm_loadu_si128(q + 1);
        _mm_storeu_si128(q, _mm_or_si128(a, Alpha));
        _mm_storeu_si128(q + 1, _mm_or_si128(b, Alpha));
    }
#endif
    for (; i < iCount; ++i)
        p[i] |= kOpaqueAlpha;
}

// Rows are walked away from the direction of the move so an overlapping
// source is read before it is overwritten; memmove covers the overlap within
// a row.
void TFrameBitmap::CopyFrameRect(int x, int y, int w, int h, int sx, int sy) {
    const TArea d = Clip(x, y, w, h);
    if (d.Empty())
        return;
    RecordDamage(d);
    TAlphaColor* const pPixels = WritablePixels();
    const int64_t dx = int64_t(sx) - x;
    const int64_t dy = int64_t(sy) - y;
    // Destination columns whose source column lies inside the bitmap.
    const int c0 = int(std::clamp<int64_t>(-dx, d.x0, d.x1));
    const int c1 = int(std::clamp<int64_t>(int64_t(FWidth) - dx, c0, d.x1));

    auto CopyRow = [&](int row) {
        TAlphaColor* pDest = pPixels + Offset(0, row);
        const int64_t srcRow = row + dy;
        if (srcRow < 0 || srcRow >= FHeight || c0 >= c1) {
            std::fill(pDest + d.x0, pDest + d.x1, 0u);
            return;
        }
        const TAlphaColor* pSrc = pPixels + Offset(0, int(srcRow));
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

void TFrameBitmap::DrawBitRect(int x, int y, int w, int h, const uint8_t* pBits, TAlphaColor Color0,
                               TAlphaColor Color1) {
    const TArea a = Clip(x, y, w, h);
    if (a.Empty())
        return;
    RecordDamage(a);
    const size_t iRowBytes = (size_t(w) + 7) / 8;
    const int iSkip = int(int64_t(a.x0) - x); // columns left of the bitmap
    const TAlphaColor aColors[2] = {Color0, Color1};
    const uint8_t* pRow = pBits + size_t(int64_t(a.y0) - y) * iRowBytes;
    TAlphaColor* pLine = WritablePixels() + Offset(a.x0, a.y0);
    const int iCount = a.x1 - a.x0;
    for (int row = a.y0; row < a.y1; ++row, pRow += iRowBytes, pLine += FStride) {
        int i = 0;
        int iBit = iSkip;
        // Whole bytes of eight pixels where the row is aligned to them.
        if ((iBit & 7) == 0) {
            const uint8_t* p = pRow + iBit / 8;
            for (; i + 8 <= iCount; i += 8, ++p) {
                const unsigned b = *p;
                for (int k = 0; k < 8; ++k)
                    pLine[i + k] = aColors[(b >> (7 - k)) & 1];
            }
            iBit += i;
        }
        for (; i < iCount; ++i, ++iBit)
            pLine[i] = aColors[(pRow[iBit >> 3] >> (7 - (iBit & 7))) & 1];
    }
}
