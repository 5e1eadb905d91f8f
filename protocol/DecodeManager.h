#pragma once

#include <cstdint>

#include "protocol/FrameBitmap.h"
#include "protocol/RfbReader.h"
#include "protocol/decoders/DecodeStreams.h"
#include "protocol/decoders/Decoder.h"
#include "protocol/decoders/DecoderTable.h"

// The decoding side of one connection: a decoder for every encoding the
// viewer decodes, in both pixel sizes (true colour, P = 4, and palette,
// P = 1), and the compression streams they share. It hands the data of one
// rectangle to the decoder of its encoding; reading the rectangle's header,
// and deciding which encodings are in use, is the engine's.
class TDecodeManager {
  public:
    TDecodeManager();
    ~TDecodeManager();
    TDecodeManager(const TDecodeManager&) = delete;
    TDecodeManager& operator=(const TDecodeManager&) = delete;

    // Whether the viewer has a decoder for iEncoding (the same in both
    // pixel sizes).
    bool Decodes(int32_t iEncoding) const;

    // Reads the data of one rectangle of encoding iEncoding, its pixel values
    // P bytes each (indices into Colors when P = 1), and paints it into
    // pBitmap; without a bitmap into an empty frame, where every area clips
    // to nothing, so the data is read all the same. False, with nothing
    // read, for an encoding without a decoder. Raises what the decoder
    // raises: ERfbIncomplete when the data has not all arrived (run it again
    // on the same rectangle later), ERfbDecodeError or ERfbRefused when the
    // stream cannot be followed.
    template <int P>
    bool Decode(int32_t iEncoding, TRfbReader& Input, TFrameBitmap* pBitmap, TPaletteColors Colors,
                const TUpdateRect& Rect);

    // As Decode, for a rectangle that may be read in pieces as its data
    // arrives (see TDecoder::DecodeArrived): true once it has been read whole,
    // false after reading the pieces that were whole, Progress noting where
    // to go on. A rectangle starts from TDecodeProgress{}; Rect and Progress
    // stay the same from one call to the next. An encoding without a
    // decoder is done, with nothing read.
    template <int P>
    bool DecodeArrived(int32_t iEncoding, TRfbReader& Input, TFrameBitmap* pBitmap, TPaletteColors Colors,
                       const TUpdateRect& Rect, TDecodeProgress& Progress);

    // A new connection: the server starts its compression streams afresh.
    void ResetStreams() { FStreams.Reset(); }

  private:
    template <int P> TDecoderTable<P>& Table();

    TDecoderTable<4> FTrueColor;
    TDecoderTable<1> FPalette;
    // Shared by both pixel sizes: a server keeps one stream per encoding for
    // the whole connection, whatever pixel format the client asks for.
    TDecodeStreams FStreams;
    TFrameBitmap FNoFrame{0, 0};
};

extern template bool TDecodeManager::Decode<4>(int32_t, TRfbReader&, TFrameBitmap*, TPaletteColors,
                                               const TUpdateRect&);
extern template bool TDecodeManager::Decode<1>(int32_t, TRfbReader&, TFrameBitmap*, TPaletteColors,
                                               const TUpdateRect&);
extern template bool TDecodeManager::DecodeArrived<4>(int32_t, TRfbReader&, TFrameBitmap*, TPaletteColors,
                                                      const TUpdateRect&, TDecodeProgress&);
extern template bool TDecodeManager::DecodeArrived<1>(int32_t, TRfbReader&, TFrameBitmap*, TPaletteColors,
                                                      const TUpdateRect&, TDecodeProgress&);
