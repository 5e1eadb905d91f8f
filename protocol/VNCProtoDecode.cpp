// FramebufferUpdate's rectangles as TServerMessageReader hands them over:
// each goes to its pseudo-encoding or to the decoder of its encoding
// (TDecodeManager), on the true-colour path (4-byte pixel values) or the
// palette path (1-byte indices into the colour table), whichever was in force
// when the update began.
#include "protocol/VNCProto.h"

#include <algorithm>
#include <span>

#include "protocol/RfbReader.h"
#include "protocol/decoders/DecodeError.h"
#include "protocol/decoders/RawDecoder.h"

void TVNCProto::SetPaletteEntry(int i, TAlphaColor rgb) {
    if (i < 0 || i >= kColorTableSize)
        return;
    FFrameBufColors[size_t(i)] = rgb | TFrameBitmap::kOpaqueAlpha;
    FRenderer.NoteRepaintAll(); // on the palette path every pixel may change colour
}

bool TVNCProto::DataRect(TRfbReader& Input, const TUpdateRect& Rect, int32_t iEncoding, int iPixelSize,
                         TDecodeProgress& Progress) {
    if (iPixelSize == 4)
        return ReadRect<4>(Input, Rect, iEncoding, Progress);
    return ReadRect<1>(Input, Rect, iEncoding, Progress);
}

void TVNCProto::RawRows(TRfbReader& Input, const TUpdateRect& Band, int iPixelSize) {
    if (iPixelSize == 4)
        FDecoders.Decode<4>(TRawDecoder<4>::kEncoding, Input, FFrameBuf.get(), PaletteColors(), Band);
    else
        FDecoders.Decode<1>(TRawDecoder<1>::kEncoding, Input, FFrameBuf.get(), PaletteColors(), Band);
}

TPaletteColors TVNCProto::PaletteColors() const {
    return std::span<const TAlphaColor, kColorTableSize>(FFrameBufColors).first<256>();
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

template <int P>
bool TVNCProto::ReadRect(TRfbReader& Input, const TUpdateRect& Rect, int32_t iEncoding,
                         TDecodeProgress& Progress) {
    if (ReadPseudoRect<P>(Input, Rect, iEncoding))
        return true;
    // An encoding never asked for carries no length to skip by; only its
    // header is consumed.
    if (!Decodable(iEncoding))
        return true;
    try {
        return FDecoders.DecodeArrived<P>(iEncoding, Input, FFrameBuf.get(), PaletteColors(), Rect, Progress);
    } catch (const ERfbDecodeError& Error) {
        // The stream cannot be followed past this rectangle.
        FFailureReason = QString::fromUtf8(Error.what());
        throw;
    }
}

// A Raw rectangle as wide as the frame, on the true-colour path, carries
// whole rows of the frame back to back in the frame's own byte order, so its
// bytes are received straight into the pixels instead of through the receive
// buffer, and made opaque there. As with the bands of the reader, only whole
// rows count as received and painted; the start of a row whose end has not
// arrived goes back into the receive buffer to wait for the rest, as it would
// have waited there, and is received again with it.
TVNCProto::TInPlace TVNCProto::ReceiveRawRowsInPlace() {
    const TUpdateRect& Rect = *FReader.PendingRawRows();
    if (FReader.UpdatePixelSize() != 4 || !FFrameBuf || Rect.x != 0 || Rect.w != FFrameBuf->Width())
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
    FReader.RawRowsTaken(iRows);
    return TInPlace::Progress;
}
