#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <zlib.h>

// Encodes Tight rectangles for tests, as a server would: the data after a
// rectangle's header, from the compression-control byte on. It keeps four
// deflate streams like a connection's.
//
// Pixels are given as values: 0x00RRGGBB in true colour (P = 4), colour
// table indices on the palette path (P = 1). True-colour pixels go on the
// wire as 3 bytes, red, green, blue; indices as 1 byte.
class TTightEncoder {
  public:
    enum class TFilter { Copy, Palette, Gradient };

    explicit TTightEncoder(int P, int iLevel = 6);
    ~TTightEncoder();
    TTightEncoder(const TTightEncoder&) = delete;
    TTightEncoder& operator=(const TTightEncoder&) = delete;

    // One colour.
    std::vector<uint8_t> Fill(uint32_t iPixel, unsigned iResets = 0);
    // A JPEG image of w x h true-colour pixels.
    std::vector<uint8_t> Jpeg(const std::vector<uint32_t>& vPixels, int w, int h, int iQuality,
                              unsigned iResets = 0);
    // Basic compression through stream iStream. The palette filter takes the
    // distinct values of vPixels (2 to 256). bExplicit false leaves the copy
    // filter implied. The streams whose bits are set in iResets are reset
    // first, here and (through the control byte) in the decoder.
    std::vector<uint8_t> Basic(int iStream, TFilter Filter, const std::vector<uint32_t>& vPixels, int w,
                               int h, unsigned iResets = 0, bool bExplicit = true);
    // The same without zlib, as servers send at compression level 0: the
    // data from 12 bytes on after its compact length.
    std::vector<uint8_t> Uncompressed(TFilter Filter, const std::vector<uint32_t>& vPixels, int w, int h,
                                      bool bExplicit = true);

    // The pixel data a filter makes of w x h pixels (before zlib).
    std::vector<uint8_t> Filtered(TFilter Filter, const std::vector<uint32_t>& vPixels, int w, int h,
                                  std::vector<uint32_t>* pPalette = nullptr) const;
    // Deflates through stream iStream with a sync flush, as a server ends
    // each rectangle.
    std::vector<uint8_t> Deflate(int iStream, const std::vector<uint8_t>& vData);
    void ResetStream(int iStream);

    static void AppendCompactLength(std::vector<uint8_t>& v, uint32_t iLength);
    // The encoded pixel: 3 bytes or 1.
    void AppendPixel(std::vector<uint8_t>& v, uint32_t iPixel) const;

  private:
    int FP;
    int FLevel;
    std::array<z_stream, 4> FStreams{};
    std::array<bool, 4> FOpen{};
};
