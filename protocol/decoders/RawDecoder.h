#pragma once

#include <vector>

#include "protocol/decoders/Decoder.h"

// Raw (encoding 0): w x h pixel values, rows top to bottom. The data is read
// and painted in bounded slices of whole rows, so what a server declares
// never decides how much memory the viewer takes; slices that fall wholly
// outside the frame are skipped unread.
template <int P> class TRawDecoder final : public TDecoder<P> {
  public:
    static constexpr int32_t kEncoding = 0;
    void Decode(TRfbReader& Input, TDecodeFrame& Frame, const TUpdateRect& Rect) override;

  private:
    std::vector<uint8_t> FSlice;
};
