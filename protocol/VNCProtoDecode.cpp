// FramebufferUpdate: the message and its rectangle headers are read here;
// each rectangle's data goes to the decoder of its encoding (protocol/decoders),
// on the true-colour path (4-byte pixel values) or the palette path (1-byte
// indices into the colour table).
#include "protocol/VNCProto.h"

#include <span>

#include "protocol/RfbReader.h"
#include "transport/ByteOrder.h"

void TVNCProto::SetPaletteEntry(int i, TAlphaColor rgb) {
    if (i < 0 || i >= kColorTableSize)
        return;
    FFrameBufColors[size_t(i)] = rgb | TFrameBitmap::kOpaqueAlpha;
    FRepaintAll = true; // on the palette path every pixel may change colour
}

void TVNCProto::ReadFrameBufferUpdate() {
    if (!FTrueColor) {
        ReadFrameBufferUpdate8();
        return;
    }
    ReadFrameBufferUpdateT(FTrueColorDecoders);
}

void TVNCProto::ReadFrameBufferUpdate8() {
    ReadFrameBufferUpdateT(FPaletteDecoders);
}

template <int P> void TVNCProto::ReadFrameBufferUpdateT(TDecoderTable<P>& Decoders) {
    TRfbReader Input(*wskCli, FBytesReceived);
    uint8_t aHead[3]; // padding, number-of-rectangles
    Input.ReadBytes(aHead, sizeof aHead);
    const unsigned iRects = RfbBytes::LoadBE16(aHead + 1);

    // Without a bitmap the rectangles are read all the same and painted
    // into an empty frame, where every area clips to nothing.
    TFrameBitmap NoFrame(0, 0);
    TDecodeFrame Frame{FFrameBuf ? *FFrameBuf : NoFrame,
                       std::span<const TAlphaColor, kColorTableSize>(FFrameBufColors).template first<256>()};

    for (unsigned iRect = 0; iRect < iRects; ++iRect) {
        uint8_t aHeader[12];
        Input.ReadBytes(aHeader, sizeof aHeader);
        const TUpdateRect Rect{RfbBytes::LoadBE16(aHeader), RfbBytes::LoadBE16(aHeader + 2),
                               RfbBytes::LoadBE16(aHeader + 4), RfbBytes::LoadBE16(aHeader + 6)};
        const int32_t iEncoding = int32_t(RfbBytes::LoadBE32(aHeader + 8));
        // An encoding never asked for carries no length to skip by; only
        // its header is consumed.
        if (TDecoder<P>* pDecoder = Decoders.Find(iEncoding))
            pDecoder->Decode(Input, Frame, Rect);
    }
    ++FFramesReceived;
}
