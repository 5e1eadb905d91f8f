#include "protocol/decoders/HextileDecoder.h"

#include <algorithm>

namespace {

// Bits of a tile's subencoding byte; bits 5 to 7 mean nothing.
enum : uint8_t {
    kRaw = 1,
    kBackgroundSpecified = 2,
    kForegroundSpecified = 4,
    kAnySubrects = 8,
    kSubrectsColoured = 16,
};

} // namespace

template <int P>
void THextileDecoder<P>::Decode(TRfbReader& Input, TDecodeFrame& Frame, const TUpdateRect& Rect) {
    using Pixels = TPixels<P>;
    TFrameBitmap& Bitmap = Frame.Bitmap;
    const TFrameBitmap::TTilePainter Painter = Bitmap.TilePainter(Rect.x, Rect.y, Rect.w, Rect.h);

    // Pixel values 0 until a tile names others; the colour table does not
    // change while one rectangle is read, so colours are resolved once.
    const uint8_t aZero[P] = {};
    TAlphaColor iBackground = Pixels::Color(Frame, aZero);
    TAlphaColor iForeground = iBackground;

    const int iRight = Rect.x + Rect.w;
    const int iBottom = Rect.y + Rect.h;
    for (int ty = Rect.y; ty < iBottom; ty += kTileSize) {
        const int th = std::min(kTileSize, iBottom - ty);
        for (int tx = Rect.x; tx < iRight; tx += kTileSize) {
            const int tw = std::min(kTileSize, iRight - tx);
            // The tile below this one is painted one tile row from now; its
            // lines are asked for early so that the small scattered stores
            // need not wait for them.
            Bitmap.PrefetchForWriting(tx, ty + kTileSize, kTileSize);
            const uint8_t S = Input.ReadByte();

            if (S & kRaw) {
                Pixels::Draw(Frame, tx, ty, tw, th, Input.Take(size_t(tw) * size_t(th) * P));
                continue;
            }

            const size_t iHeaderBytes = ((S & kBackgroundSpecified) ? P : 0) +
                                        ((S & kForegroundSpecified) ? P : 0) + ((S & kAnySubrects) ? 1 : 0);
            const uint8_t* p = Input.Take(iHeaderBytes);
            if (S & kBackgroundSpecified) {
                iBackground = Pixels::Color(Frame, p);
                p += P;
            }
            if (S & kForegroundSpecified) {
                iForeground = Pixels::Color(Frame, p);
                p += P;
            }
            const size_t iCount = (S & kAnySubrects) ? *p : 0;
            const bool bColoured = (S & kSubrectsColoured) != 0;
            const size_t iSubrectBytes = bColoured ? P + 2 : 2;
            const uint8_t* const pSubrects = Input.Take(iCount * iSubrectBytes);

            Painter.FillTileRect(tx, ty, tw, th, iBackground);

            // Subrectangles are painted at full size: one may reach up to
            // 15 + 16 pixels past the tile's corner, beyond a narrow tile,
            // and is cut only by the bitmap.
            const uint8_t* const pEnd = pSubrects + iCount * iSubrectBytes;
            for (const uint8_t* s = pSubrects; s < pEnd; s += iSubrectBytes) {
                TAlphaColor iColor = iForeground;
                const uint8_t* pGeometry = s;
                if (bColoured) {
                    iColor = Pixels::Color(Frame, s);
                    pGeometry += P;
                }
                Painter.FillTileRect(tx + (pGeometry[0] >> 4), ty + (pGeometry[0] & 15),
                                     (pGeometry[1] >> 4) + 1, (pGeometry[1] & 15) + 1, iColor);
            }
        }
    }
}

template class THextileDecoder<4>;
template class THextileDecoder<1>;
