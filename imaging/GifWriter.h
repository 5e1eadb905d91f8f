#pragma once

class QImage;
class QIODevice;
class QString;

// Writes a picture as a GIF file through giflib: one image with a global
// colour table made by TColorQuantizer (the picture's own colours when there
// are at most 256, the nearest of a reduced palette otherwise). GIF has no
// alpha channel, so alpha is ignored.
class TGifWriter {
  public:
    // GIF cannot describe a larger picture.
    static constexpr int kMaxSide = 65535;

    // Writes Image at the device's current position. Failures never throw:
    // the result is false and *psError (when given) describes the failure.
    static bool Write(const QImage& Image, QIODevice& Device, QString* psError = nullptr);
};
