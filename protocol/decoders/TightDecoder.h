#pragma once

#include <array>
#include <vector>

#include "protocol/EncodingNumbers.h"
#include "protocol/decoders/Decoder.h"

// Tight (encoding 7): a compression-control byte, then the rectangle as one
// colour (fill), as a JPEG image (true colour only), or as pixel data run
// through a filter (copy, palette, gradient) and, from 12 bytes on, through
// one of the connection's four zlib streams (or, at compression level 0,
// as it is after its length). True-colour pixels travel as
// 3 bytes, red, green, blue; on the palette path as 1-byte indices.
//
// Every byte of a rectangle is taken before anything else happens, so that
// a rectangle read again once more of it has arrived finds the streams as
// they were; the stream resets of the control byte come only then.
// Inflated data is painted in bands of rows, so the memory taken does not
// follow the size a server declares.
template <int P> class TTightDecoder final : public TDecoder<P> {
  public:
    static constexpr int32_t kEncoding = RfbEncoding::kTight;
    TTightDecoder();
    ~TTightDecoder() override;
    TTightDecoder(const TTightDecoder&) = delete;
    TTightDecoder& operator=(const TTightDecoder&) = delete;

    void Decode(TRfbReader& Input, TDecodeFrame& Frame, const TUpdateRect& Rect) override;

  private:
    void DecodeJpeg(TDecodeFrame& Frame, const TUpdateRect& Rect, const uint8_t* pData, size_t iSize);

    // TurboJPEG's decompressor, made on first use and kept.
    void* FJpeg = nullptr;
    // Inflated rows of one band; the previous row for the gradient filter;
    // a whole JPEG image when it cannot go straight into the frame.
    std::vector<uint8_t> FBand;
    std::vector<uint8_t> FPrevRow;
    std::vector<uint8_t> FImage;
    std::array<TAlphaColor, 256> FPalette{};
};
