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
