// FramebufferUpdate: each rectangle's header is read here and its data goes
// to the decoder of its encoding (TDecodeManager), on the true-colour path
// (4-byte pixel values) or the palette path (1-byte indices into the colour
// table), whichever was in force when the update began.
#include "protocol/VNCProto.h"

#include <algorithm>
#include <span>

#include "protocol/RfbReader.h"
#include "protocol/decoders/DecodeError.h"
#include "protocol/decoders/RawDecoder.h"
#include "transport/ByteOrder.h"

void TVNCProto::SetPaletteEntry(int i, TAlphaColor rgb) {
    if (i < 0 || i >= kColorTableSize)
        return;
    FFrameBufColors[size_t(i)] = rgb | TFrameBitmap::kOpaqueAlpha;
    FRenderer.NoteRepaintAll(); // on the palette path every pixel may change colour
}

void TVNCProto::ReadFrameBufferUpdate(TRfbReader& Input) {
    if (FUpdate.bTrueColor)
        ReadFrameBufferUpdateT<4>(Input);
    else
        ReadFrameBufferUpdateT<1>(Input);
}

bool TVNCProto::Decodable(int32_t iEncoding) const {
    // An extension's encoding is decoded once it was announced on this
    // connection: after it is switched off, the server may still use it
    // until it has read the new list, and its compression stream runs on.
    if ((iEncoding == RfbEncoding::kZRLE && !FAnnounced.bZRLE) ||
        (iEncoding == RfbEncoding::kTight && !FAnnounced.bTight))
        return false;
    return FDecoders.Decodes(iEncoding);
}

template <int P> void TVNCProto::ReadFrameBufferUpdateT(TRfbReader& Input) {
    const TPaletteColors Colors =
        std::span<const TAlphaColor, kColorTableSize>(FFrameBufColors).template first<256>();

    if (FUpdate.bRawRows) {
        // The rows of a Raw rectangle go to its decoder in bands of the whole
        // rows that have arrived; the rest stays for later.
        TUpdateRect& Rect = FUpdate.RawRect;
        const uint64_t iRowBytes = uint64_t(Rect.w) * P;
        const int iRows = int(std::min<uint64_t>(uint64_t(Rect.h), Input.Left() / iRowBytes));
        if (iRows == 0)
            Input.Require(iRowBytes);
        FDecoders.Decode<P>(TRawDecoder<P>::kEncoding, Input, FFrameBuf.get(), Colors,
                            TUpdateRect{Rect.x, Rect.y, Rect.w, iRows});
        Rect.y += iRows;
        Rect.h -= iRows;
        if (Rect.h == 0)
            RectDone();
        return;
    }

    uint8_t aHeader[12];
    Input.ReadBytes(aHeader, sizeof aHeader);
    const TUpdateRect Rect{RfbBytes::LoadBE16(aHeader), RfbBytes::LoadBE16(aHeader + 2),
                           RfbBytes::LoadBE16(aHeader + 4), RfbBytes::LoadBE16(aHeader + 6)};
    const int32_t iEncoding = int32_t(RfbBytes::LoadBE32(aHeader + 8));
    if (ReadPseudoRect<P>(Input, Rect, iEncoding)) {
        RectDone();
        return;
    }
    const bool bDecodable = Decodable(iEncoding);
    if (iEncoding == TRawDecoder<P>::kEncoding && bDecodable && Rect.w > 0 && Rect.h > 0) {
        // The header is a unit of its own; the rows follow.
        FUpdate.bRawRows = true;
        FUpdate.RawRect = Rect;
        return;
    }
    // An encoding never asked for carries no length to skip by; only its
    // header is consumed.
    if (bDecodable) {
        try {
            FDecoders.Decode<P>(iEncoding, Input, FFrameBuf.get(), Colors, Rect);
        } catch (const ERfbDecodeError& Error) {
            // The stream cannot be followed past this rectangle.
            FFailureReason = QString::fromUtf8(Error.what());
            throw;
        }
    }
    RectDone();
}

// A Raw rectangle as wide as the frame, on the true-colour path, carries
// whole rows of the frame back to back in the frame's own byte order, so its
// bytes are received straight into the pixels instead of through the receive
// buffer, and made opaque there. As with the bands of the reader, only whole
// rows count as received and painted; the start of a row whose end has not
// arrived goes back into the receive buffer to wait for the rest, as it would
// have waited there, and is received again with it.
TVNCProto::TInPlace TVNCProto::ReceiveRawRowsInPlace() {
    TUpdateRect& Rect = FUpdate.RawRect;
    if (!FUpdate.bTrueColor || !FFrameBuf || Rect.x != 0 || Rect.w != FFrameBuf->Width())
        return TInPlace::No;
    // Rows below the frame are the decoder's to read and drop.
    const int iRowsInside = std::min(Rect.h, FFrameBuf->Height() - Rect.y);
    uint8_t* const pRows = FFrameBuf->RowsForRawBytes(Rect.y, iRowsInside);
    if (!pRows)
        return TInPlace::No;
    const size_t iRowBytes = size_t(Rect.w) * 4;
    const size_t iGot = wskCli->ReceiveArrived(pRows, size_t(iRowsInside) * iRowBytes);
    // The pixels it wrote are opaque at once, also in a row not yet whole:
    // nobody looking at the frame in between sees the wire's top bytes.
    FFrameBuf->MakeRawPixelsOpaque(Rect.y, 0, iGot / 4);
    const int iRows = int(iGot / iRowBytes);
    const size_t iWhole = size_t(iRows) * iRowBytes;
    wskCli->PutBack(pRows + iWhole, iGot - iWhole);
    // Everything that has arrived was taken: without a whole row there is
    // nothing to do until more comes.
    if (iRows == 0)
        return TInPlace::NoWholeRow;
    FFrameBuf->RowsPainted(Rect.y, iRows);
    FBytesReceived += int64_t(iWhole);
    Rect.y += iRows;
    Rect.h -= iRows;
    if (Rect.h == 0)
        RectDone();
    return TInPlace::Progress;
}

void TVNCProto::RectDone() {
    FUpdate.bRawRows = false;
    if (--FUpdate.iRectsLeft == 0)
        UpdateDone();
}
