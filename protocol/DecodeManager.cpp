/*
 * Passes the data of one rectangle to the decoder found under its encoding number. The template
 * argument carries the pixel size: Table turns it into the matching decoder table, and the decoder
 * gets a TDecodeFrame built for that one call from the bitmap, the colours and the compression
 * streams. Those streams outlive the call, so rectangles have to be decoded in the order the
 * server sent them.
 */
#include "protocol/DecodeManager.h"

TDecodeManager::TDecodeManager() = default;

TDecodeManager::~TDecodeManager() = default;

bool TDecodeManager::Decodes(int32_t iEncoding) const {
    return FTrueColor.Find(iEncoding) != nullptr;
}

// Table has no general body, only these two specializations, which have to come before the
// instantiations at the end that use them.
template <> TDecoderTable<4>& TDecodeManager::Table<4>() {
    return FTrueColor;
}

template <> TDecoderTable<1>& TDecodeManager::Table<1>() {
    return FPalette;
}

template <int P>
bool TDecodeManager::Decode(int32_t iEncoding, TRfbReader& Input, TFrameBitmap* pBitmap,
                            TPaletteColors Colors, const TUpdateRect& Rect) {
    TDecoder<P>* const pDecoder = Table<P>().Find(iEncoding);
    if (!pDecoder)
        return false;
    TDecodeFrame Frame{pBitmap ? *pBitmap : FNoFrame, Colors, FStreams};
    pDecoder->Decode(Input, Frame, Rect);
    return true;
}

template <int P>
bool TDecodeManager::DecodeArrived(int32_t iEncoding, TRfbReader& Input, TFrameBitmap* pBitmap,
                                   TPaletteColors Colors, const TUpdateRect& Rect,
                                   TDecodeProgress& Progress) {
    TDecoder<P>* const pDecoder = Table<P>().Find(iEncoding);
    // The opposite of Decode's answer: false would mean that more data is to come.
    if (!pDecoder)
        return true;
    TDecodeFrame Frame{pBitmap ? *pBitmap : FNoFrame, Colors, FStreams};
    return pDecoder->DecodeArrived(Input, Frame, Rect, Progress);
}

// The template bodies are visible only here, so these instantiations supply what the header
// declares extern; another pixel size needs entries in both places.
template bool TDecodeManager::Decode<4>(int32_t, TRfbReader&, TFrameBitmap*, TPaletteColors,
                                        const TUpdateRect&);
template bool TDecodeManager::Decode<1>(int32_t, TRfbReader&, TFrameBitmap*, TPaletteColors,
                                        const TUpdateRect&);
template bool TDecodeManager::DecodeArrived<4>(int32_t, TRfbReader&, TFrameBitmap*, TPaletteColors,
                                               const TUpdateRect&, TDecodeProgress&);
template bool TDecodeManager::DecodeArrived<1>(int32_t, TRfbReader&, TFrameBitmap*, TPaletteColors,
                                               const TUpdateRect&, TDecodeProgress&);
