/*
 * Turns pixel values into ZRLE rectangle data in two stages. Tiles cuts the rectangle up, and Tile
 * writes each part in the chosen subencoding with the help of CPixel and RunLength; then Compress
 * runs the result through a deflate stream the object keeps. Since a piece can refer back to
 * earlier ones, a decoder must get the pieces in the order they were compressed, until Reset
 * starts afresh. The tile stage does not touch the stream and can be used alone.
 */
#include "support/ZrleEncoder.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include <zlib.h>

// Kept on the heap because zlib's state points back at its z_stream, which must therefore stay
// where it is.
struct TZrleEncoder::TStream {
    z_stream z{};
};

TZrleEncoder::TZrleEncoder(int iBytesPerPixel, int iLevel) : FBytesPerPixel(iBytesPerPixel), FLevel(iLevel) {
    Reset();
}

TZrleEncoder::~TZrleEncoder() {
    if (FStream)
        deflateEnd(&FStream->z);
}

void TZrleEncoder::Reset() {
    if (FStream)
        deflateEnd(&FStream->z);
    FStream = std::make_unique<TStream>();
    if (deflateInit(&FStream->z, FLevel) != Z_OK)
        throw std::runtime_error("deflateInit failed");
}

void TZrleEncoder::CPixel(std::vector<uint8_t>& vOut, uint32_t iValue) const {
    vOut.push_back(uint8_t(iValue));
    if (FBytesPerPixel == 4) {
        vOut.push_back(uint8_t(iValue >> 8));
        vOut.push_back(uint8_t(iValue >> 16));
    }
}

// The run minus one goes out as bytes that add up, and the first below 255 ends it: 600 gives 255,
// 255, 89, and 256 gives 255, 0. iRun must be at least 1, or the subtraction wraps.
void TZrleEncoder::RunLength(std::vector<uint8_t>& vOut, size_t iRun) {
    size_t n = iRun - 1;
    for (; n >= 255; n -= 255)
        vOut.push_back(255);
    vOut.push_back(uint8_t(n));
}

void TZrleEncoder::Tile(std::vector<uint8_t>& vOut, int tw, int th, const uint32_t* pPixels, int iStride,
                        TZrleTileKind Kind) const {
    // Compact pixels compare without the bits they drop.
    const uint32_t iMask = FBytesPerPixel == 4 ? 0xFFFFFFu : 0xFFu;
    std::vector<uint32_t> v;
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x)
            v.push_back(pPixels[size_t(y) * size_t(iStride) + size_t(x)] & iMask);
    std::map<uint32_t, int> Palette;
    for (uint32_t c : v)
        Palette.emplace(c, 0);
    int k = 0;
    // The map is sorted, so indices follow colour value, and the palette loops below write the
    // colours in that same order. Numbering waits until the map is full, as a later, smaller
    // colour would shift the rest.
    for (auto& [c, i] : Palette)
        i = k++;
    const int n = int(Palette.size());

    if (Kind == TZrleTileKind::Best) {
        std::vector<uint8_t> vBest;
        // Each kind that fits is really encoded and the shortest kept, the earlier one on a tie.
        // Skipped are those that would throw and, for a single colour, the packed palette. Raw is
        // never skipped, so vBest ends up filled.
        for (TZrleTileKind K : {TZrleTileKind::Raw, TZrleTileKind::Solid, TZrleTileKind::PackedPalette,
                                TZrleTileKind::PlainRle, TZrleTileKind::PaletteRle}) {
            if ((K == TZrleTileKind::Solid && n != 1) ||
                (K == TZrleTileKind::PackedPalette && (n < 2 || n > 16)) ||
                (K == TZrleTileKind::PaletteRle && n > 127))
                continue;
            std::vector<uint8_t> vTry;
            Tile(vTry, tw, th, pPixels, iStride, K);
            if (vBest.empty() || vTry.size() < vBest.size())
                vBest = std::move(vTry);
        }
        vOut.insert(vOut.end(), vBest.begin(), vBest.end());
        return;
    }

    switch (Kind) {
    case TZrleTileKind::Raw:
        vOut.push_back(0);
        for (uint32_t c : v)
            CPixel(vOut, c);
        break;
    case TZrleTileKind::Solid:
        if (n != 1)
            throw std::invalid_argument("solid tile of several colours");
        vOut.push_back(1);
        CPixel(vOut, v[0]);
        break;
    case TZrleTileKind::PackedPalette: {
        // A one-colour tile still makes a valid palette of two.
        const int iSize = std::max(n, 2);
        if (iSize > 16)
            throw std::invalid_argument("packed palette of more than 16 colours");
        vOut.push_back(uint8_t(iSize));
        for (const auto& [c, i] : Palette)
            CPixel(vOut, c);
        for (int i = n; i < iSize; ++i)
            CPixel(vOut, 0);
        const int iBits = iSize == 2 ? 1 : iSize <= 4 ? 2 : 4;
        // Each row starts on a new byte, and zero bits fill up its last one: indices 1, 2, 3 at 2
        // bits make 011011, written as 01101100. Widths 1, 2 and 4 divide 8, so iUsed hits 8
        // exactly.
        for (int y = 0; y < th; ++y) {
            unsigned iByte = 0;
            int iUsed = 0;
            for (int x = 0; x < tw; ++x) {
                iByte = (iByte << iBits) | unsigned(Palette[v[size_t(y * tw + x)]]);
                iUsed += iBits;
                if (iUsed == 8) {
                    vOut.push_back(uint8_t(iByte));
                    iByte = 0;
                    iUsed = 0;
                }
            }
            if (iUsed > 0)
                vOut.push_back(uint8_t(iByte << (8 - iUsed)));
        }
        break;
    }
    case TZrleTileKind::PlainRle:
        vOut.push_back(128);
        // Runs go on across row ends, as v is one flat list.
        for (size_t i = 0; i < v.size();) {
            size_t j = i + 1;
            while (j < v.size() && v[j] == v[i])
                ++j;
            CPixel(vOut, v[i]);
            RunLength(vOut, j - i);
            i = j;
        }
        break;
    case TZrleTileKind::PaletteRle:
        if (n > 127)
            throw std::invalid_argument("RLE palette of more than 127 colours");
        // A palette of one is subencoding 129, which is not defined.
        vOut.push_back(uint8_t(128 + std::max(n, 2)));
        for (const auto& [c, i] : Palette)
            CPixel(vOut, c);
        if (n < 2)
            CPixel(vOut, 0);
        for (size_t i = 0; i < v.size();) {
            size_t j = i + 1;
            while (j < v.size() && v[j] == v[i])
                ++j;
            // With at most 127 colours an index stays below 128, which leaves the top bit to
            // announce a run length: one pixel of index 3 is 3, five are 131, 4.
            const uint8_t iIndex = uint8_t(Palette[v[i]]);
            if (j - i == 1) {
                vOut.push_back(iIndex);
            } else {
                vOut.push_back(uint8_t(iIndex | 128));
                RunLength(vOut, j - i);
            }
            i = j;
        }
        break;
    case TZrleTileKind::Best:
        break;
    }
}

std::vector<uint8_t> TZrleEncoder::Tiles(int w, int h, const std::vector<uint32_t>& vPixels,
                                         TZrleTileKind Kind) const {
    std::vector<uint8_t> vOut;
    // Tiles at the right and bottom edges are cut short: a width of 100 gives 64 and 36.
    for (int ty = 0; ty < h; ty += kTileSize)
        for (int tx = 0; tx < w; tx += kTileSize)
            Tile(vOut, std::min(kTileSize, w - tx), std::min(kTileSize, h - ty),
                 vPixels.data() + size_t(ty) * size_t(w) + size_t(tx), w, Kind);
    return vOut;
}

// After bFinish the stream is over, and Reset must come before more data.
std::vector<uint8_t> TZrleEncoder::Compress(const std::vector<uint8_t>& vUnpacked, bool bFinish) {
    z_stream& z = FStream->z;
    std::vector<uint8_t> vOut(deflateBound(&z, uLong(vUnpacked.size())) + 64);
    z.next_in = const_cast<Bytef*>(vUnpacked.data());
    z.avail_in = uInt(vUnpacked.size());
    size_t iDone = 0;
    for (;;) {
        z.next_out = vOut.data() + iDone;
        z.avail_out = uInt(vOut.size() - iDone);
        const int r = deflate(&z, bFinish ? Z_FINISH : Z_SYNC_FLUSH);
        if (r == Z_STREAM_END)
            break;
        if (r != Z_OK && r != Z_BUF_ERROR)
            throw std::runtime_error("deflate failed");
        iDone = vOut.size() - z.avail_out;
        // A full buffer may mean that flushed output is still waiting, so the piece is complete
        // only when room is left over. Otherwise the buffer doubles and deflate carries on;
        // Z_BUF_ERROR on that extra call means there was nothing left.
        if (!bFinish && z.avail_in == 0 && z.avail_out > 0)
            break;
        vOut.resize(vOut.size() * 2);
    }
    vOut.resize(vOut.size() - z.avail_out);
    return vOut;
}

void TZrleEncoder::RectFromUnpacked(TRfbStreamBuilder& b, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                    const std::vector<uint8_t>& vUnpacked) {
    const std::vector<uint8_t> vData = Compress(vUnpacked);
    b.RectHeader(x, y, w, h, 16).U32(uint32_t(vData.size())).Bytes(vData);
}

void TZrleEncoder::Rect(TRfbStreamBuilder& b, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                        const std::vector<uint32_t>& vPixels, TZrleTileKind Kind) {
    RectFromUnpacked(b, x, y, w, h, Tiles(w, h, vPixels, Kind));
}
