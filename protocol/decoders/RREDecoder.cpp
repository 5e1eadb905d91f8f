#include "protocol/decoders/RREDecoder.h"

#include <algorithm>

template <int P>
void TRREDecoder<P>::Decode(TRfbReader& Input, TDecodeFrame& Frame, const TUpdateRect& Rect) {
    uint8_t aHeader[4 + P]; // number-of-subrectangles, background pixel value
    Input.ReadBytes(aHeader, sizeof aHeader);
    const uint32_t iSubrects = RfbBytes::LoadBE32(aHeader);
    constexpr size_t kSubrectBytes = P + 8;
    // All of it or nothing: the rectangle is painted only once its data is
    // there, not again and again as it arrives.
    Input.Require(uint64_t(iSubrects) * kSubrectBytes);
    TPixels<P>::Fill(Frame, Rect.x, Rect.y, Rect.w, Rect.h, aHeader + 4);

    // Pixel value, then x, y, width and height; positions are relative to the
    // rectangle and unsigned, so no corner is negative and no sum overflows.
    const size_t iBytes = size_t(iSubrects) * kSubrectBytes;
    const uint8_t* const pSubrects = Input.Take(iBytes);
    for (const uint8_t* p = pSubrects; p < pSubrects + iBytes; p += kSubrectBytes) {
        TPixels<P>::Fill(Frame, Rect.x + RfbBytes::LoadBE16(p + P), Rect.y + RfbBytes::LoadBE16(p + P + 2),
                         RfbBytes::LoadBE16(p + P + 4), RfbBytes::LoadBE16(p + P + 6), p);
    }
}

template class TRREDecoder<4>;
template class TRREDecoder<1>;
