/*
 * Decodes a rectangle that arrives as a four-byte length and a piece of zlib data, inflating it
 * through a fixed-size buffer and painting it tile by tile. Decode checks the length, takes all
 * the compressed bytes and then walks the tiles left to right, top to bottom; Tile picks the
 * painting method from the subencoding byte. Refill keeps the buffer supplied from the inflater,
 * whose state belongs to the frame's streams and not to the decoder. The palette and run-length
 * tiles are built as colours in FTile and drawn only once they are complete and checked, so a
 * broken one of these paints nothing, though tiles before it stay painted.
 */
#include "protocol/decoders/ZRLEDecoder.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

namespace {

// Tile subencodings; 17 to 127 and 129 are not defined.
enum : uint8_t {
    // For palette tiles the byte also carries the palette size: 2 to 16 is the size itself, 130 to
    // 255 is the size plus 128.
    kRaw = 0,
    kSolid = 1,
    kPackedPaletteLast = 16,
    kPlainRle = 128,
    kPaletteRleFirst = 130,
};

std::string SizeText(int w, int h) {
    return std::to_string(w) + " x " + std::to_string(h);
}

} // namespace

template <int P> TZRLEDecoder<P>::TZRLEDecoder() : FBuffer(new uint8_t[kBufferSize]) {}

// Bounds the compressed length a rectangle may declare, so that Decode can refuse an absurd one
// before asking for its bytes. The products are 64-bit because width times height times bytes per
// pixel can pass 32 bits.
template <int P> uint64_t TZRLEDecoder<P>::MaxDataLength(int w, int h) {
    // The largest tile: a 127-colour palette and a run, index and length
    // byte, for every pixel (or a colour and a length byte: as large).
    const uint64_t iTiles =
        uint64_t((w + kTileSize - 1) / kTileSize) * uint64_t((h + kTileSize - 1) / kTileSize);
    const uint64_t iPixels = uint64_t(w) * uint64_t(h);
    const uint64_t iUnpacked = iTiles * (1 + 127 * kCPixel) + iPixels * (kCPixel + 1);
    // Deflate's stored blocks add 5 bytes to every 16 KiB or more; flushes
    // and the stream's header and trailer a few more.
    return iUnpacked + iUnpacked / 1024 + 4096;
}

// In true colour the first byte is the lowest: bytes 0x10, 0x20, 0x30 give 0x302010 plus opaque
// alpha. Otherwise the byte is an index into the frame's colour table.
template <int P> TAlphaColor TZRLEDecoder<P>::Color(const TDecodeFrame& Frame, const uint8_t* p) {
    if constexpr (P == 4)
        return TAlphaColor(p[0]) | TAlphaColor(p[1]) << 8 | TAlphaColor(p[2]) << 16 |
               TFrameBitmap::kOpaqueAlpha;
    else
        return Frame.Colors[*p];
}

// Makes iCount unread bytes contiguous at the front of the buffer and marks them as consumed. It
// overwrites the buffer, so pointers obtained earlier no longer hold their data afterwards. iCount
// must not exceed kBufferSize.
template <int P> const uint8_t* TZRLEDecoder<P>::Refill(size_t iCount) {
    // The rest moves to the front and the buffer is filled up behind it.
    const size_t iLeft = FEnd - FPos;
    // The old and new places can overlap, which memcpy would not allow.
    std::memmove(FBuffer.get(), FBuffer.get() + FPos, iLeft);
    FPos = 0;
    FEnd = iLeft + FInflater->Read(FBuffer.get() + iLeft, kBufferSize - iLeft);
    // Near the end of the data a read may fill less than the free space; that matters only if the
    // requested bytes are not there.
    if (FEnd < iCount)
        throw ERfbDecodeError("The ZRLE data ends inside a tile");
    FPos = iCount;
    return FBuffer.get();
}

// A length is one more than the sum of its bytes, and a byte of 255 means another follows: 255,
// 255, 10 gives 521, and a single 0 gives 1. The result is never 0, so the loops that use it
// always advance.
template <int P> size_t TZRLEDecoder<P>::RunLength() {
    size_t iLength = 1;
    uint8_t b;
    do {
        b = NeedByte();
        iLength += b;
    } while (b == 255);
    return iLength;
}

// Colours are converted into FPalette at once, because reading the indices that follow may refill
// the buffer under p.
template <int P> void TZRLEDecoder<P>::ReadPalette(const TDecodeFrame& Frame, int iPaletteSize) {
    const uint8_t* p = Need(size_t(iPaletteSize) * kCPixel);
    for (int i = 0; i < iPaletteSize; ++i, p += kCPixel)
        FPalette[size_t(i)] = Color(Frame, p);
}

template <int P>
void TZRLEDecoder<P>::Decode(TRfbReader& Input, TDecodeFrame& Frame, const TUpdateRect& Rect) {
    const uint8_t* pLength = Input.Take(4);
    const uint32_t iLength = RfbBytes::LoadBE32(pLength);
    if (iLength > MaxDataLength(Rect.w, Rect.h))
        throw ERfbDecodeError("A ZRLE rectangle of " + SizeText(Rect.w, Rect.h) + " pixels declares " +
                              std::to_string(iLength) + " bytes of data, more than it can need");
    // Every byte of the rectangle is there before the stream moves.
    const uint8_t* pData = Input.Take(iLength);

    // Starts with an empty buffer, which also drops what a rectangle that failed midway left
    // behind.
    FPos = FEnd = 0;
    FInflater = &Frame.Streams.Zrle;
    FInflater->Begin(std::span<const uint8_t>(pData, iLength));
    const int iRight = Rect.x + Rect.w;
    const int iBottom = Rect.y + Rect.h;
    for (int ty = Rect.y; ty < iBottom; ty += kTileSize) {
        const int th = std::min(kTileSize, iBottom - ty);
        for (int tx = Rect.x; tx < iRight; tx += kTileSize)
            Tile(Frame, tx, ty, std::min(kTileSize, iRight - tx), th);
    }
    // Refill reads ahead, so surplus data can already be inflated and waiting in the buffer here.
    if (FPos != FEnd)
        throw ERfbDecodeError("The ZRLE data holds more than its rectangle needs");
    FInflater->End();
}

template <int P> void TZRLEDecoder<P>::Tile(TDecodeFrame& Frame, int tx, int ty, int tw, int th) {
    TFrameBitmap& Bitmap = Frame.Bitmap;
    const uint8_t S = NeedByte();
    if (S == kRaw) {
        const uint8_t* p = Need(size_t(tw) * size_t(th) * kCPixel);
        if constexpr (P == 4)
            Bitmap.DrawRawRect24(tx, ty, tw, th, p);
        else
            Bitmap.DrawRawRect8(tx, ty, tw, th, p, Frame.Colors);
    } else if (S == kSolid) {
        const uint8_t* p = Need(kCPixel);
        if constexpr (P == 4)
            Bitmap.FillFrameRect(tx, ty, tw, th, Color(Frame, p));
        else
            Bitmap.FillFrameRect8(tx, ty, tw, th, *p, Frame.Colors);
    } else if (S <= kPackedPaletteLast) {
        // Raw and solid are handled above, so S is 2 to 16 here.
        PackedPaletteTile(Frame, tx, ty, tw, th, S);
    } else if (S == kPlainRle) {
        PlainRleTile(Frame, tx, ty, tw, th);
    } else if (S >= kPaletteRleFirst) {
        PaletteRleTile(Frame, tx, ty, tw, th, S - 128);
    } else {
        throw ERfbDecodeError("A ZRLE tile has the undefined subencoding " + std::to_string(S));
    }
}

namespace {

// Expands th rows of packed iBits-bit indices (rows start on a byte) into
// colours; returns the OR of all indices, at least the largest one. The bit width is fixed at compile
// time so that each byte unpacks without a branch per pixel.
template <int iBits>
unsigned UnpackIndices(const uint8_t* pRow, size_t iRowBytes, int tw, int th, const TAlphaColor* pPalette,
                       TAlphaColor* pOut) {
    constexpr int kPerByte = 8 / iBits;
    constexpr unsigned kMask = (1u << iBits) - 1;
    unsigned iAll = 0;
    const int iWhole = tw / kPerByte;
    const int iRest = tw % kPerByte;
    for (int row = 0; row < th; ++row, pRow += iRowBytes) {
        const uint8_t* p = pRow;
        for (int i = 0; i < iWhole; ++i) {
            const unsigned b = *p++;
            iAll |= b;
            for (int k = 0; k < kPerByte; ++k)
                *pOut++ = pPalette[(b >> (8 - iBits * (k + 1))) & kMask];
        }
        // With 2-bit indices and 5 pixels, one whole byte gives four and the top two bits of the
        // next give the fifth; the mask clears the other six so that they cannot reach iAll.
        if (iRest > 0) {
            // Bits past the row's last pixel mean nothing.
            const unsigned b = *p & ~((1u << (8 - iBits * iRest)) - 1);
            iAll |= b;
            for (int k = 0; k < iRest; ++k)
                *pOut++ = pPalette[(b >> (8 - iBits * (k + 1))) & kMask];
        }
    }
    // Folded, the OR of every byte is the OR of every index.
    for (int iShift = iBits; iShift < 8; iShift += iBits)
        iAll |= iAll >> iShift;
    return iAll & kMask;
}

// Finds the true maximum, which the OR cannot give: indices 1 and 2 are valid in a palette of 3,
// yet their OR is 3.
template <int iBits> unsigned LargestIndex(const uint8_t* pRow, size_t iRowBytes, int tw, int th) {
    constexpr unsigned kMask = (1u << iBits) - 1;
    unsigned iLargest = 0;
    for (int row = 0; row < th; ++row, pRow += iRowBytes)
        for (int i = 0; i < tw; ++i) {
            // With 4-bit indices, pixel 3 starts at bit 12: byte 1, shift 0, the low half.
            const int iBit = i * iBits;
            iLargest = std::max(iLargest, (unsigned(pRow[iBit / 8]) >> (8 - iBits - iBit % 8)) & kMask);
        }
    return iLargest;
}

} // namespace

template <int P>
void TZRLEDecoder<P>::PackedPaletteTile(TDecodeFrame& Frame, int tx, int ty, int tw, int th,
                                        int iPaletteSize) {
    ReadPalette(Frame, iPaletteSize);
    const int iBits = iPaletteSize == 2 ? 1 : iPaletteSize <= 4 ? 2 : 4;
    const size_t iRowBytes = (size_t(tw) * size_t(iBits) + 7) / 8;
    // All rows are requested in one piece, so pRows stays valid for both the unpacking and the
    // second look at the indices.
    const uint8_t* pRows = Need(iRowBytes * size_t(th));
    unsigned iOr;
    switch (iBits) {
    case 1:
        iOr = UnpackIndices<1>(pRows, iRowBytes, tw, th, FPalette.data(), FTile.data());
        break;
    case 2:
        iOr = UnpackIndices<2>(pRows, iRowBytes, tw, th, FPalette.data(), FTile.data());
        break;
    default:
        iOr = UnpackIndices<4>(pRows, iRowBytes, tw, th, FPalette.data(), FTile.data());
        break;
    }
    // Only a tile whose indices together reach past the palette can hold
    // one that does; those are looked at one by one.
    if (iOr >= unsigned(iPaletteSize)) {
        // One-bit indices cannot exceed 1 and their palette has 2 colours, so that width never
        // gets here.
        const unsigned iLargest = iBits == 2   ? LargestIndex<2>(pRows, iRowBytes, tw, th)
                                  : iBits == 4 ? LargestIndex<4>(pRows, iRowBytes, tw, th)
                                               : 0;
        if (iLargest >= unsigned(iPaletteSize))
            throw ERfbDecodeError("A ZRLE tile uses colour " + std::to_string(iLargest) +
                                  " of a palette of " + std::to_string(iPaletteSize));
    }
    Frame.Bitmap.DrawColorRect(tx, ty, tw, th, FTile.data());
}

template <int P> void TZRLEDecoder<P>::PlainRleTile(TDecodeFrame& Frame, int tx, int ty, int tw, int th) {
    const size_t iCount = size_t(tw) * size_t(th);
    TAlphaColor* const pTile = FTile.data();
    size_t i = 0;
    while (i < iCount) {
        // The colour is converted before RunLength, which may refill the buffer.
        const TAlphaColor c = Color(Frame, Need(kCPixel));
        const size_t iRun = RunLength();
        // Runs may cross rows, since the tile is filled as one array, but not its end: with 60 of
        // 64 pixels done, a run of 4 fits and 5 is refused before anything is written.
        if (iRun > iCount - i)
            throw ERfbDecodeError("A ZRLE run goes past the end of its tile");
        std::fill_n(pTile + i, iRun, c);
        i += iRun;
    }
    Frame.Bitmap.DrawColorRect(tx, ty, tw, th, pTile);
}

template <int P>
void TZRLEDecoder<P>::PaletteRleTile(TDecodeFrame& Frame, int tx, int ty, int tw, int th, int iPaletteSize) {
    ReadPalette(Frame, iPaletteSize);
    const size_t iCount = size_t(tw) * size_t(th);
    TAlphaColor* const pTile = FTile.data();
    size_t i = 0;
    while (i < iCount) {
        const uint8_t b = NeedByte();
        const unsigned iIndex = b & 127u;
        if (iIndex >= unsigned(iPaletteSize))
            throw ERfbDecodeError("A ZRLE tile uses colour " + std::to_string(iIndex) + " of a palette of " +
                                  std::to_string(iPaletteSize));
        const TAlphaColor c = FPalette[iIndex];
        // Without the top bit the byte is a single pixel: 5 is one pixel of colour 5, while 133 is
        // colour 5 followed by a run length.
        if (!(b & 128)) {
            pTile[i++] = c;
            continue;
        }
        const size_t iRun = RunLength();
        if (iRun > iCount - i)
            throw ERfbDecodeError("A ZRLE run goes past the end of its tile");
        std::fill_n(pTile + i, iRun, c);
        i += iRun;
    }
    Frame.Bitmap.DrawColorRect(tx, ty, tw, th, pTile);
}

template class TZRLEDecoder<4>;
template class TZRLEDecoder<1>;
