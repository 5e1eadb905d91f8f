#pragma once

#include <algorithm>

#include "protocol/EncodingNumbers.h"
#include "protocol/decoders/Decoder.h"

// Raw (encoding 0): w x h pixel values, rows top to bottom, painted straight
// from the receive buffer. The update cycle hands a Raw rectangle over in
// bands of the whole rows that have arrived, so what a server declares never
// decides how much memory the viewer takes.
template <int P> class TRawDecoder final : public TDecoder<P> {
  public:
    static constexpr int32_t kEncoding = RfbEncoding::kRaw;
    void Decode(TRfbReader& Input, TDecodeFrame& Frame, const TUpdateRect& Rect) override;
};
