#pragma once

#include <cstdint>

#include <QImage>

#include "protocol/VNCTypes.h"

// The local copy of the remote frame buffer: Width x Height pixels of
// TAlphaColor in a QImage::Format_ARGB32 image, row-major.
//
// Pixel/SetPixel are the per-pixel accessor: writes outside the bitmap are
// ignored and reads there give 0 (transparent black). The decoders work on
// whole rows through ScanLine after clipping a rectangle once.
class TFrameBitmap {
public:
    // Largest frame accepted, in pixels (a 16384 x 16384 desktop, 1 GiB).
    // A server announcing more is refused rather than allowed to exhaust memory.
    static constexpr int64_t kMaxPixels = int64_t(16384) * 16384;

    // A bitmap of iWidth x iHeight opaque black pixels. Raises
    // std::bad_alloc when the size is refused or cannot be allocated.
    TFrameBitmap(int iWidth, int iHeight);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }

    TAlphaColor Pixel(int x, int y) const {
        if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
            return 0;
        return ScanLine(y)[x];
    }
    void SetPixel(int x, int y, TAlphaColor c) {
        if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
            return;
        ScanLine(y)[x] = c;
    }

    // Row y, 0 <= y < Height.
    TAlphaColor* ScanLine(int y) { return reinterpret_cast<TAlphaColor*>(FImage.scanLine(y)); }
    const TAlphaColor* ScanLine(int y) const {
        return reinterpret_cast<const TAlphaColor*>(FImage.constScanLine(y));
    }

    // The image itself, for painting and saving. Shares the pixel memory;
    // copy it before keeping it beyond the next update.
    const QImage& Image() const { return FImage; }

private:
    int FWidth;
    int FHeight;
    QImage FImage;
};
