#pragma once

#include <array>

#include "protocol/decoders/Decoder.h"

// Hextile (encoding 5): the rectangle in tiles of at most 16 x 16 pixels,
// each raw or a background with up to 255 subrectangles whose position and
// size are packed into nibbles. Background and foreground carry over from
// tile to tile. Every read of a tile fits the fixed buffers below.
template <int P> class THextileDecoder final : public TDecoder<P> {
  public:
    static constexpr int32_t kEncoding = 5;
    void Decode(TRfbReader& Input, TDecodeFrame& Frame, const TUpdateRect& Rect) override;

  private:
    static constexpr int kTileSize = 16;
    std::array<uint8_t, kTileSize * kTileSize * P> FTile;
    std::array<uint8_t, 2 * P + 1> FHeader;
    std::array<uint8_t, 255 * (P + 2)> FSubrects;
};
