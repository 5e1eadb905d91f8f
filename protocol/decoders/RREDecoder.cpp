#include "protocol/decoders/RREDecoder.h"

#include <algorithm>

namespace {

// Subrectangles read and painted per batch.
constexpr uint32_t kBatchCount = 4096;

} // namespace

template <int P>
void TRREDecoder<P>::Decode(TRfbReader& Input, TDecodeFrame& Frame, const TUpdateRect& Rect) {
    uint8_t aHeader[4 + P]; // number-of-subrectangles, background pixel value
    Input.ReadBytes(aHeader, sizeof aHeader);
    const uint32_t iSubrects = RfbBytes::LoadBE32(aHeader);
    TPixels<P>::Fill(Frame, Rect.x, Rect.y, Rect.w, Rect.h, aHeader + 4);

    // Pixel value, then x, y, width and height; positions are relative to the
    // rectangle and unsigned, so no corner is negative and no sum overflows.
    constexpr size_t kSubrectBytes = P + 8;
    for (uint32_t iLeft = iSubrects; iLeft > 0;) {
        const uint32_t iBatch = std::min(iLeft, kBatchCount);
        const size_t iBytes = size_t(iBatch) * kSubrectBytes;
        if (FBatch.size() < iBytes)
            FBatch.resize(iBytes);
        Input.ReadBytes(FBatch.data(), iBytes);
        for (const uint8_t* p = FBatch.data(); p < FBatch.data() + iBytes; p += kSubrectBytes) {
            TPixels<P>::Fill(Frame, Rect.x + RfbBytes::LoadBE16(p + P),
                             Rect.y + RfbBytes::LoadBE16(p + P + 2), RfbBytes::LoadBE16(p + P + 4),
                             RfbBytes::LoadBE16(p + P + 6), p);
        }
        iLeft -= iBatch;
    }
}

template class TRREDecoder<4>;
template class TRREDecoder<1>;
