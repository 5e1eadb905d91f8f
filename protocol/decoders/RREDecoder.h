#pragma once

#include "protocol/EncodingNumbers.h"
#include "protocol/decoders/Decoder.h"

// RRE (encoding 2): a background for the whole rectangle, then subrectangles
// of one colour each, painted once all of them have arrived.
template <int P> class TRREDecoder final : public TDecoder<P> {
  public:
    static constexpr int32_t kEncoding = RfbEncoding::kRRE;
    void Decode(TRfbReader& Input, TDecodeFrame& Frame, const TUpdateRect& Rect) override;
};
