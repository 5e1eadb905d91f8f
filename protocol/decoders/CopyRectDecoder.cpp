/*
 * Paints a rectangle from pixels already in the frame, reading only their source corner.
 */
#include "protocol/decoders/CopyRectDecoder.h"

template <int P>
void TCopyRectDecoder<P>::Decode(TRfbReader& Input, TDecodeFrame& Frame, const TUpdateRect& Rect) {
    uint8_t aSource[4]; // src-x-position, src-y-position
    Input.ReadBytes(aSource, sizeof aSource);
    Frame.Bitmap.CopyFrameRect(Rect.x, Rect.y, Rect.w, Rect.h, RfbBytes::LoadBE16(aSource),
                               RfbBytes::LoadBE16(aSource + 2));
}

// Decode's body is not in the header, so other files link against these instantiations.
template class TCopyRectDecoder<4>;
template class TCopyRectDecoder<1>;
