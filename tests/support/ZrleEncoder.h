#pragma once

// A ZRLE encoder for tests: it packs pixel values into tiles of the
// subencoding asked for and compresses them with zlib into one stream that
// runs from rectangle to rectangle, as a server does.

#include <cstdint>
#include <memory>
#include <vector>

#include "support/RfbStreamBuilder.h"

enum class TZrleTileKind {
    Raw,           // 0
    Solid,         // 1: every pixel of the tile must be the same
    PackedPalette, // 2 to 16: at most 16 colours
    PlainRle,      // 128
    PaletteRle,    // 130 to 255: at most 127 colours
    Best,          // the smallest of those that fit the tile
};

class TZrleEncoder {
  public:
    static constexpr int kTileSize = 64;

    // Pixels of iBytesPerPixel (4 or 1) become compact pixels of 3 or 1
    // bytes.
    explicit TZrleEncoder(int iBytesPerPixel, int iLevel = 6);
    ~TZrleEncoder();
    TZrleEncoder(const TZrleEncoder&) = delete;
    TZrleEncoder& operator=(const TZrleEncoder&) = delete;

    // Starts a new zlib stream, as a server does for a new connection.
    void Reset();
    // Pixels of the new size from now on; the stream goes on, as a
    // server's does when the client asks for another pixel format.
    void SetBytesPerPixel(int iBytesPerPixel) { FBytesPerPixel = iBytesPerPixel; }

    // The unpacked tile data of a w x h rectangle of pixel values (rows top
    // to bottom), every tile in Kind.
    std::vector<uint8_t> Tiles(int w, int h, const std::vector<uint32_t>& vPixels, TZrleTileKind Kind) const;
    // One tile of tw x th pixels as Kind, appended to vOut.
    void Tile(std::vector<uint8_t>& vOut, int tw, int th, const uint32_t* pPixels, int iStride,
              TZrleTileKind Kind) const;

    // The next piece of the stream: vUnpacked compressed and flushed, or
    // with bFinish the stream's end.
    std::vector<uint8_t> Compress(const std::vector<uint8_t>& vUnpacked, bool bFinish = false);

    // A whole rectangle on b: header, length and compressed tiles.
    void Rect(TRfbStreamBuilder& b, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
              const std::vector<uint32_t>& vPixels, TZrleTileKind Kind = TZrleTileKind::Best);
    // A rectangle whose unpacked data is given as it stands.
    void RectFromUnpacked(TRfbStreamBuilder& b, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                          const std::vector<uint8_t>& vUnpacked);

  private:
    void CPixel(std::vector<uint8_t>& vOut, uint32_t iValue) const;
    static void RunLength(std::vector<uint8_t>& vOut, size_t iRun);

    int FBytesPerPixel;
    int FLevel;
    struct TStream;
    std::unique_ptr<TStream> FStream;
};
