#pragma once

#include "protocol/EncodingNumbers.h"
#include "protocol/decoders/Decoder.h"

// Hextile (encoding 5): the rectangle in tiles of at most 16 x 16 pixels,
// each raw or a background with up to 255 subrectangles whose position and
// size are packed into nibbles. Background and foreground carry over from
// tile to tile. Tiles are painted straight from the receive buffer, each as
// soon as its bytes are there: a tile is the piece a rectangle is read in.
template <int P> class THextileDecoder final : public TPieceDecoder<P> {
  public:
    static constexpr int32_t kEncoding = RfbEncoding::kHextile;
    bool DecodeArrived(TRfbReader& Input, TDecodeFrame& Frame, const TUpdateRect& Rect,
                       TDecodeProgress& Progress) override;

  private:
    static constexpr int kTileSize = 16;
};
