#include "protocol/decoders/RREDecoder.h"

#include <algorithm>

template <int P>
bool TRREDecoder<P>::DecodeArrived(TRfbReader& Input, TDecodeFrame& Frame, const TUpdateRect& Rect,
                                   TDecodeProgress& Progress) {
    // The header is the first piece: number-of-subrectangles, background
    // pixel value.
    const bool bFirst = Progress.iDone == 0;
    uint32_t iSubrects = Progress.iCount;
    if (bFirst) {
        const uint8_t* pHeader = Input.Take(4 + P);
        iSubrects = RfbBytes::LoadBE32(pHeader);
        TPixels<P>::Fill(Frame, Rect.x, Rect.y, Rect.w, Rect.h, pHeader + 4);
    }
    const uint64_t iDone = bFirst ? 0 : Progress.iDone - 1;

    // Pixel value, then x, y, width and height; positions are relative to the
    // rectangle and unsigned, so no corner is negative and no sum overflows.
    constexpr size_t kSubrectBytes = P + 8;
    const uint64_t iWhole = std::min<uint64_t>(iSubrects - iDone, Input.Left() / kSubrectBytes);
    if (iWhole == 0 && !bFirst && iDone < iSubrects)
        Input.Require(kSubrectBytes); // raises: not one subrectangle is there
    const size_t iBytes = size_t(iWhole) * kSubrectBytes;
    const uint8_t* const pSubrects = Input.Take(iBytes);
    for (const uint8_t* p = pSubrects; p < pSubrects + iBytes; p += kSubrectBytes) {
        TPixels<P>::Fill(Frame, Rect.x + RfbBytes::LoadBE16(p + P), Rect.y + RfbBytes::LoadBE16(p + P + 2),
                         RfbBytes::LoadBE16(p + P + 4), RfbBytes::LoadBE16(p + P + 6), p);
    }
    if (iDone + iWhole == iSubrects)
        return true;
    Progress.iDone = 1 + iDone + iWhole;
    Progress.iCount = iSubrects;
    return false;
}

template class TRREDecoder<4>;
template class TRREDecoder<1>;
