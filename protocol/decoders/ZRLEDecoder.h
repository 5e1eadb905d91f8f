#pragma once

#include <array>
#include <memory>

#include "protocol/EncodingNumbers.h"
#include "protocol/decoders/DecodeStreams.h"
#include "protocol/decoders/Decoder.h"

// ZRLE (encoding 16): a 4-byte length and that many bytes of one zlib stream
// that runs through the whole connection. Unpacked, the rectangle is tiles
// of at most 64 x 64 pixels, left to right and top to bottom, each raw, one
// colour, packed indices into a palette of 2 to 16 colours, or runs of
// colours, given directly or through a palette of up to 127.
//
// Pixels inside ZRLE data are compact (CPIXEL): true-colour values lose
// their unused top byte (3 bytes: blue, green, red), palette indices stay 1
// byte.
//
// The stream lives in the connection's TDecodeStreams: the decoders of
// both pixel sizes go on with the same one.
//
// All compressed bytes of a rectangle are taken before any is inflated, so
// that a rectangle read again after its data had not all arrived finds the
// stream as it was. The stream is unpacked in pieces as the tiles are
// parsed: memory stays the same whatever size a rectangle declares.
template <int P> class TZRLEDecoder final : public TDecoder<P> {
  public:
    static constexpr int32_t kEncoding = RfbEncoding::kZRLE;
    static constexpr int kTileSize = 64;
    // Bytes of a compact pixel.
    static constexpr size_t kCPixel = P == 4 ? 3 : 1;

    TZRLEDecoder();
    void Decode(TRfbReader& Input, TDecodeFrame& Frame, const TUpdateRect& Rect) override;

    // Most compressed bytes a w x h rectangle can need: a longer declared
    // length is refused before anything is read.
    static uint64_t MaxDataLength(int w, int h);

  private:
    // The next iCount unpacked bytes (at most kBufferSize / 2), unpacking
    // more when needed.
    const uint8_t* Need(size_t iCount) {
        if (FEnd - FPos >= iCount) [[likely]] {
            const uint8_t* p = FBuffer.get() + FPos;
            FPos += iCount;
            return p;
        }
        return Refill(iCount);
    }
    uint8_t NeedByte() { return *Need(1); }
    const uint8_t* Refill(size_t iCount);
    // A run's length: 1 plus the sum of its bytes, the last of which is
    // below 255.
    size_t RunLength();

    void Tile(TDecodeFrame& Frame, int tx, int ty, int tw, int th);
    void PackedPaletteTile(TDecodeFrame& Frame, int tx, int ty, int tw, int th, int iPaletteSize);
    void PlainRleTile(TDecodeFrame& Frame, int tx, int ty, int tw, int th);
    void PaletteRleTile(TDecodeFrame& Frame, int tx, int ty, int tw, int th, int iPaletteSize);
    void ReadPalette(const TDecodeFrame& Frame, int iPaletteSize);
    static TAlphaColor Color(const TDecodeFrame& Frame, const uint8_t* p);

    static constexpr size_t kBufferSize = size_t(64) << 10;

    // The connection's stream, for the rectangle being decoded.
    TZlibInflater* FInflater = nullptr;
    // Unpacked bytes FPos to FEnd are yet to be parsed.
    std::unique_ptr<uint8_t[]> FBuffer;
    size_t FPos = 0;
    size_t FEnd = 0;
    // The tile being assembled, rows of its width, and the tile's palette.
    std::array<TAlphaColor, kTileSize * kTileSize> FTile{};
    std::array<TAlphaColor, 128> FPalette{};
};
