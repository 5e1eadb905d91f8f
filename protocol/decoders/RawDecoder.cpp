#include "protocol/decoders/RawDecoder.h"

template <int P>
void TRawDecoder<P>::Decode(TRfbReader& Input, TDecodeFrame& Frame, const TUpdateRect& Rect) {
    const uint64_t iBytes = uint64_t(Rect.w) * P * uint64_t(std::max(Rect.h, 0));
    if (iBytes == 0)
        return;
    // Painted straight from the receive buffer: the rows are there whole
    // (Take raises before anything is painted otherwise).
    if (!Frame.Bitmap.Overlaps(Rect.x, Rect.y, Rect.w, Rect.h)) {
        Input.Skip(iBytes);
        return;
    }
    TPixels<P>::Draw(Frame, Rect.x, Rect.y, Rect.w, Rect.h, Input.Take(size_t(iBytes)));
}

template class TRawDecoder<4>;
template class TRawDecoder<1>;
