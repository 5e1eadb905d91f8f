#pragma once

#include <cstdint>
#include <stdexcept>

#include "protocol/FrameBitmap.h"
#include "protocol/RfbReader.h"
#include "protocol/decoders/DecodeError.h"
#include "transport/ByteOrder.h"

// What a rectangle decoder works with: the rectangle from its header, the
// input it reads the rectangle's data from, and the frame it paints into.
// Decoders are templated on the pixel size P in bytes: 4 for true colour
// (little-endian values, painted opaque), 1 for the palette (indices into
// the colour table).

// A rectangle as its header gives it; each value is an unsigned 16-bit
// number from the wire.
struct TUpdateRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

struct TDecodeStreams;

// The frame bitmap and the colour table that 1-byte pixel values index, and
// the connection's compression streams.
struct TDecodeFrame {
    TFrameBitmap& Bitmap;
    TPaletteColors Colors;
    TDecodeStreams& Streams;
};

// How a pixel value of size P becomes paint.
template <int P> struct TPixels;

template <> struct TPixels<4> {
    static TAlphaColor Color(const TDecodeFrame&, const uint8_t* pValue) {
        return RfbBytes::LoadLE32(pValue) | TFrameBitmap::kOpaqueAlpha;
    }
    static void Draw(TDecodeFrame& Frame, int x, int y, int w, int h, const uint8_t* pData) {
        Frame.Bitmap.DrawRawRect(x, y, w, h, pData);
    }
    static void Fill(TDecodeFrame& Frame, int x, int y, int w, int h, const uint8_t* pValue) {
        Frame.Bitmap.FillFrameRect(x, y, w, h, RfbBytes::LoadLE32(pValue));
    }
};

template <> struct TPixels<1> {
    static TAlphaColor Color(const TDecodeFrame& Frame, const uint8_t* pValue) {
        return Frame.Colors[*pValue];
    }
    static void Draw(TDecodeFrame& Frame, int x, int y, int w, int h, const uint8_t* pData) {
        Frame.Bitmap.DrawRawRect8(x, y, w, h, pData, Frame.Colors);
    }
    static void Fill(TDecodeFrame& Frame, int x, int y, int w, int h, const uint8_t* pValue) {
        Frame.Bitmap.FillFrameRect8(x, y, w, h, *pValue, Frame.Colors);
    }
};

// How far a rectangle read in pieces has got: what its decoder needs to go
// on with the first piece not yet read. A rectangle starts from
// TDecodeProgress{}; the update cycle keeps it with the rectangle between
// reads and forgets it with the rectangle.
struct TDecodeProgress {
    // Pieces read and painted (Hextile's tiles; RRE's header, then its
    // subrectangles).
    uint64_t iDone = 0;
    // Pieces in all, where the data says so (RRE's subrectangles).
    uint32_t iCount = 0;
    // Pixel values carried from piece to piece, the first P bytes of each
    // (Hextile's background and foreground).
    uint8_t aBackground[4] = {};
    uint8_t aForeground[4] = {};
};

// One encoding's decoder. It reads all data that follows a rectangle's
// header and paints it. Reads never wait: when the rectangle's data has not
// all arrived, a read raises ERfbIncomplete and the update cycle runs the
// decoder again on the same rectangle later, so a decoder changes nothing
// but frame pixels before it has read everything that decides them (see
// TRfbReader). Other errors travel up to the update cycle, and what was
// painted before one stays painted.
template <int P> class TDecoder {
  public:
    static_assert(P == 1 || P == 4);
    virtual ~TDecoder() = default;
    virtual void Decode(TRfbReader& Input, TDecodeFrame& Frame, const TUpdateRect& Rect) = 0;

    // Reads as much of the rectangle as has arrived, going on where Progress
    // says. True once the rectangle has been read whole. A decoder whose
    // rectangles come in pieces (TPieceDecoder) may instead read and paint
    // the whole pieces that are there, note in Progress where it stopped and
    // return false; the update cycle then counts those bytes as consumed and
    // calls again with the same Rect and Progress once more bytes are there.
    // Raises ERfbIncomplete, reading nothing and leaving Progress as it was,
    // when not one piece is whole. Any other decoder reads the rectangle
    // whole here.
    virtual bool DecodeArrived(TRfbReader& Input, TDecodeFrame& Frame, const TUpdateRect& Rect,
                               TDecodeProgress& Progress) {
        (void)Progress;
        Decode(Input, Frame, Rect);
        return true;
    }
};

// A decoder whose rectangle is a run of pieces, each painted as soon as its
// bytes are there, so that a large rectangle arriving in many chunks has
// each byte read once. Reading a rectangle whole is reading its pieces one
// part after another.
template <int P> class TPieceDecoder : public TDecoder<P> {
  public:
    void Decode(TRfbReader& Input, TDecodeFrame& Frame, const TUpdateRect& Rect) final {
        TDecodeProgress Progress;
        // Each part reads at least one piece, or raises.
        while (!DecodeArrived(Input, Frame, Rect, Progress)) {
        }
    }
    bool DecodeArrived(TRfbReader& Input, TDecodeFrame& Frame, const TUpdateRect& Rect,
                       TDecodeProgress& Progress) override = 0;
};
