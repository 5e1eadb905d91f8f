#include "protocol/FrameBitmap.h"

#include <new>

TFrameBitmap::TFrameBitmap(int iWidth, int iHeight)
    : FWidth(iWidth < 0 ? 0 : iWidth), FHeight(iHeight < 0 ? 0 : iHeight) {
    if (int64_t(FWidth) * FHeight > kMaxPixels)
        throw std::bad_alloc();
    if (FWidth == 0 || FHeight == 0)
        return;  // an empty frame: nothing to allocate, every access is outside
    FImage = QImage(FWidth, FHeight, QImage::Format_ARGB32);
    if (FImage.isNull())
        throw std::bad_alloc();
    FImage.fill(0xFF000000u);
}
