#pragma once

#include <optional>

#include <QString>

#include "imaging/GifWriter.h"

class QIODevice;
class QImage;

// The picture file formats a frame can be saved in.
enum class TImageFileFormat { BMP, JPEG, PNG, GIF };

// Saves a frame (a QImage, normally QImage::Format_ARGB32) as a picture file.
//
// BMP, JPEG and PNG go through Qt's image writers; JPEG is written at quality
// kJpegQuality. GIF is written with giflib: a frame of at most 256 distinct
// colours keeps its exact colours; a frame with more is reduced to a palette
// of at most 256 colours by variance-minimising median cut, and every pixel
// takes the nearest palette colour (no dithering). GIF has no alpha channel,
// so GIF output ignores alpha; the other formats keep what Qt's writer keeps.
//
// Failures never throw: the functions return false and describe the failure
// in *psError (when given). A file that already exists is replaced only when
// the new one has been written completely.
class TImageFileWriter {
  public:
    static constexpr int kJpegQuality = 85;
    // GIF cannot describe a larger picture.
    static constexpr int kMaxGifSide = TGifWriter::kMaxSide;

    // The format named by the file name's extension, in any letter case:
    // .bmp, .jpg, .jpeg, .png, .gif. Anything else (or no extension) gives
    // no format; the caller decides what to tell the user.
    static std::optional<TImageFileFormat> FormatFromFileName(const QString& sFileName);

    // Writes Image to sFileName in format Format.
    static bool SaveToFile(const QImage& Image, const QString& sFileName, TImageFileFormat Format,
                           QString* psError = nullptr);
    // Writes Image in format Format at the device's current position. The
    // device must be open for writing.
    static bool SaveToDevice(const QImage& Image, QIODevice& Device, TImageFileFormat Format,
                             QString* psError = nullptr);
};
