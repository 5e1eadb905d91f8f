#pragma once

#include "protocol/EncodingNumbers.h"
#include "protocol/decoders/Decoder.h"

// RRE (encoding 2): a background for the whole rectangle, then subrectangles
// of one colour each. The header (count and background) and then each
// subrectangle are the pieces the rectangle is read in: each is painted as
// soon as its bytes are there.
template <int P> class TRREDecoder final : public TPieceDecoder<P> {
  public:
    static constexpr int32_t kEncoding = RfbEncoding::kRRE;
    bool DecodeArrived(TRfbReader& Input, TDecodeFrame& Frame, const TUpdateRect& Rect,
                       TDecodeProgress& Progress) override;
};
