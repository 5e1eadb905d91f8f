#include "protocol/decoders/HextileDecoder.h"

#include <algorithm>
#include <cstring>

namespace {

// Bits of a tile's subencoding byte; bits 5 to 7 mean nothing.
enum : uint8_t {
    kRaw = 1,
    kBackgroundSpecified = 2,
    kForegroundSpecified = 4,
    kAnySubrects = 8,
    kSubrectsColoured = 16,
};

// The bytes of the tile at p, of which iLeft (at least 1) have arrived: all
// of the tile's once its head (subencoding byte, background, foreground,
// count) is there, else the head's, more than iLeft.
template <int P> size_t TileBytes(const uint8_t* p, size_t iLeft, size_t iRawBytes) {
    const uint8_t S = p[0];
    if (S & kRaw)
        return 1 + iRawBytes;
    const size_t iHead = 1 + ((S & kBackgroundSpecified) ? P : 0) + ((S & kForegroundSpecified) ? P : 0) +
                         ((S & kAnySubrects) ? 1 : 0);
    if (!(S & kAnySubrects) || iHead > iLeft)
        return iHead;
    return iHead + size_t(p[iHead - 1]) * ((S & kSubrectsColoured) ? P + 2 : 2);
}

} // namespace

template <int P>
bool THextileDecoder<P>::DecodeArrived(TRfbReader& Input, TDecodeFrame& Frame, const TUpdateRect& Rect,
                                       TDecodeProgress& Progress) {
    using Pixels = TPixels<P>;
    // At most 4096 x 4096 tiles.
    const uint32_t iColumns = (uint32_t(Rect.w) + kTileSize - 1) / kTileSize;
    const uint32_t iTiles = iColumns * ((uint32_t(Rect.h) + kTileSize - 1) / kTileSize);
    const uint64_t iFirst = Progress.iDone;
    if (iFirst >= iTiles)
        return true; // an empty rectangle

    uint32_t iColumn = uint32_t(iFirst % iColumns);
    int ty = Rect.y + int(iFirst / iColumns) * kTileSize;
    const int iRight = Rect.x + Rect.w;
    const int iBottom = Rect.y + Rect.h;
    TFrameBitmap& Bitmap = Frame.Bitmap;
    const TFrameBitmap::TTilePainter Painter = Bitmap.TilePainter(Rect.x, ty, Rect.w, iBottom - ty);

    // The carried pixel values where they lie: in Progress, or in the input
    // once a tile names new ones. The colour table does not change while
    // the reads of one part go on, so colours are resolved once a value.
    const uint8_t* pBackground = Progress.aBackground;
    const uint8_t* pForeground = Progress.aForeground;
    TAlphaColor iBackground = Pixels::Color(Frame, pBackground);
    TAlphaColor iForeground = Pixels::Color(Frame, pForeground);

    uint64_t iTile = iFirst;
    size_t iTileBytes = 0;
    for (; iTile < iTiles; ++iTile) {
        const int tx = Rect.x + int(iColumn) * kTileSize;
        const int tw = std::min(kTileSize, iRight - tx);
        const int th = std::min(kTileSize, iBottom - ty);

        // Only whole tiles are read: the tile's size, from its head, first.
        const size_t iLeft = Input.Left();
        iTileBytes = iLeft == 0 ? 1 : TileBytes<P>(Input.Peek(), iLeft, size_t(tw) * size_t(th) * P);
        if (iTileBytes > iLeft)
            break;
        const uint8_t* p = Input.Take(iTileBytes);
        const uint8_t S = *p++;

        // The tile below this one is painted one tile row from now; its
        // lines are asked for early so that the small scattered stores
        // need not wait for them.
        Bitmap.PrefetchForWriting(tx, ty + kTileSize, kTileSize);
        if (S & kRaw) {
            Pixels::Draw(Frame, tx, ty, tw, th, p);
        } else {
            if (S & kBackgroundSpecified) {
                pBackground = p;
                iBackground = Pixels::Color(Frame, p);
                p += P;
            }
            if (S & kForegroundSpecified) {
                pForeground = p;
                iForeground = Pixels::Color(Frame, p);
                p += P;
            }
            const size_t iCount = (S & kAnySubrects) ? *p++ : 0;
            const bool bColoured = (S & kSubrectsColoured) != 0;
            const size_t iSubrectBytes = bColoured ? P + 2 : 2;

            Painter.FillTileRect(tx, ty, tw, th, iBackground);

            // Subrectangles are painted at full size: one may reach up to
            // 15 + 16 pixels past the tile's corner, beyond a narrow tile,
            // and is cut only by the bitmap.
            const uint8_t* const pEnd = p + iCount * iSubrectBytes;
            for (const uint8_t* s = p; s < pEnd; s += iSubrectBytes) {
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
        if (++iColumn == iColumns) {
            iColumn = 0;
            ty += kTileSize;
        }
    }
    if (iTile == iTiles)
        return true;
    if (iTile == iFirst)
        throw ERfbIncomplete{Input.Consumed() + iTileBytes};

    // The tiles read so far are done with; the values they carry over are
    // kept, as they point into input that is about to be consumed.
    Progress.iDone = iTile;
    if (pBackground != Progress.aBackground)
        std::memcpy(Progress.aBackground, pBackground, P);
    if (pForeground != Progress.aForeground)
        std::memcpy(Progress.aForeground, pForeground, P);
    return false;
}

template class THextileDecoder<4>;
template class THextileDecoder<1>;
