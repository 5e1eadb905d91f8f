#pragma once

#include "protocol/EncodingNumbers.h"
#include "protocol/decoders/Decoder.h"

// CopyRect (encoding 1): a source corner; the area is copied inside the
// frame, colours as stored, so the palette is not consulted.
template <int P> class TCopyRectDecoder final : public TDecoder<P> {
  public:
    static constexpr int32_t kEncoding = RfbEncoding::kCopyRect;
    void Decode(TRfbReader& Input, TDecodeFrame& Frame, const TUpdateRect& Rect) override;
};
