#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QRgb>

class QImage;

// A palette of at most kMaxColors colours for one picture, and the palette
// index of each of its pixels, for formats with a colour table (GIF).
//
// A picture of at most kMaxColors distinct colours keeps them exactly, in the
// order they first appear row by row. A picture with more gets a palette by
// variance-minimising median cut: the colour cloud is split, box by box,
// always the box with the largest squared error, and each palette colour is
// the mean of its box. Each pixel then takes the nearest palette colour
// (least squared RGB distance; among equally near ones the lowest index),
// without dithering. Alpha is ignored.
class TColorQuantizer {
  public:
    static constexpr int kMaxColors = 256;

    // Picture must be in QImage::Format_ARGB32 or Format_RGB32 and must
    // outlive the quantiser's use of MapRow.
    explicit TColorQuantizer(const QImage& Picture);
    ~TColorQuantizer();
    TColorQuantizer(const TColorQuantizer&) = delete;
    TColorQuantizer& operator=(const TColorQuantizer&) = delete;

    // Whether the palette holds the picture's colours exactly.
    bool Exact() const;
    // The palette, as 0xRRGGBB values; at least one colour for a non-empty
    // picture.
    const std::vector<uint32_t>& Palette() const;
    // Writes the palette index of each of the iWidth pixels of pRow, a row
    // of the picture, to pIndices.
    void MapRow(const QRgb* pRow, int iWidth, uint8_t* pIndices);

  private:
    class TExactColorTable;
    class TNearestColorMap;

    std::unique_ptr<TExactColorTable> FExact; // set while the colours are kept exactly
    std::vector<uint32_t> FPalette;
    std::unique_ptr<TNearestColorMap> FNearest; // set otherwise
};
