// GIF output through giflib.
#include "imaging/GifWriter.h"

#include <cstdint>
#include <vector>

#include <QIODevice>
#include <QImage>
#include <QString>

#include <gif_lib.h>

#include "imaging/ColorQuantizer.h"

namespace {

void SetError(QString* psError, const QString& sText) {
    if (psError)
        *psError = sText;
}

// Handed to giflib as user data. It lives on the stack of Write, so it has to outlast the GIF
// handle. bFailed separates a device failure from an error of giflib itself.
struct TGifSink {
    QIODevice* pDevice;
    bool bFailed = false;
};

// Output callback of giflib, which compares the returned count with the one it asked for. A short
// write therefore counts as a failure, just like the -1 that write returns on error.
int WriteGifBytes(GifFileType* pGif, const GifByteType* pData, int iCount) {
    auto* pSink = static_cast<TGifSink*>(pGif->UserData);
    if (iCount <= 0)
        return 0;
    if (pSink->pDevice->write(reinterpret_cast<const char*>(pData), iCount) != iCount) {
        pSink->bFailed = true;
        return 0;
    }
    return iCount;
}

QString GifError(int iError) {
    const char* s = GifErrorString(iError);
    return s ? QString::fromLatin1(s) : QStringLiteral("GIF error %1").arg(iError);
}

} // namespace

bool TGifWriter::Write(const QImage& Image, QIODevice& Device, QString* psError) {
    if (Image.width() > kMaxSide || Image.height() > kMaxSide) {
        SetError(psError,
                 QStringLiteral("A GIF picture can be at most %1 by %1 pixels; this one is %2 by %3.")
                     .arg(kMaxSide)
                     .arg(Image.width())
                     .arg(Image.height()));
        return false;
    }
    // The quantiser and the row loop read scan lines as QRgb, so other formats, such as indexed
    // ones, are converted to 32 bits per pixel first.
    const QImage Src = (Image.format() == QImage::Format_ARGB32 || Image.format() == QImage::Format_RGB32)
                           ? Image
                           : Image.convertToFormat(QImage::Format_ARGB32);
    if (Src.isNull()) {
        SetError(psError, QStringLiteral("Out of memory while preparing the GIF picture."));
        return false;
    }
    const int w = Src.width(), h = Src.height();

    // Built from the same Src that the row loop maps later, so each pixel looked up there has
    // already been seen here.
    TColorQuantizer Quantizer(Src);
    const std::vector<uint32_t>& vPalette = Quantizer.Palette();

    // Doubles until the palette fits: 5 colours give a table of 8, 256 give 256. Entries past the
    // palette stay black and no pixel refers to them.
    int iMapSize = 2; // GIF colour tables have a power-of-two size, 2 at least
    while (iMapSize < int(vPalette.size()))
        iMapSize *= 2;
    std::vector<GifColorType> vMapColors(size_t(iMapSize), GifColorType{0, 0, 0});
    for (size_t i = 0; i < vPalette.size(); ++i)
        vMapColors[i] = GifColorType{GifByteType(qRed(vPalette[i])), GifByteType(qGreen(vPalette[i])),
                                     GifByteType(qBlue(vPalette[i]))};

    TGifSink Sink{&Device};
    int iError = 0;
    GifFileType* pGif = EGifOpen(&Sink, WriteGifBytes, &iError);
    if (!pGif) {
        SetError(psError, QStringLiteral("Unable to start the GIF picture: %1").arg(GifError(iError)));
        return false;
    }
    // Ends a started GIF after a failed step. The reason is fetched before closing, because
    // EGifCloseFile frees pGif. It returns false so that callers can return its result directly.
    auto Fail = [&](const QString& sStep) {
        const QString sWhy = Sink.bFailed ? Device.errorString() : GifError(pGif->Error);
        int iCloseError = 0;
        EGifCloseFile(pGif, &iCloseError);
        SetError(psError, QStringLiteral("Unable to write the GIF %1: %2").arg(sStep, sWhy));
        return false;
    };

    ColorMapObject* pMap = GifMakeMapObject(iMapSize, vMapColors.data());
    if (!pMap)
        return Fail(QStringLiteral("colour table"));
    // giflib keeps its own copy of the colour map, so ours is freed at once, before the result is
    // checked, and both outcomes release it.
    const int iScreen = EGifPutScreenDesc(pGif, w, h, 8, 0, pMap);
    GifFreeMapObject(pMap);
    if (iScreen == GIF_ERROR)
        return Fail(QStringLiteral("header"));
    // The null map makes the image use the global colour table; false means not interlaced, so
    // rows must follow from top to bottom.
    if (EGifPutImageDesc(pGif, 0, 0, w, h, false, nullptr) == GIF_ERROR)
        return Fail(QStringLiteral("image header"));

    std::vector<GifPixelType> vLine(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        Quantizer.MapRow(reinterpret_cast<const QRgb*>(Src.constScanLine(y)), w, vLine.data());
        if (EGifPutLine(pGif, vLine.data(), w) == GIF_ERROR)
            return Fail(QStringLiteral("pixels"));
    }
    // Closing still writes the GIF trailer and can fail on a full device. The error comes back
    // through iError, since pGif is no longer usable.
    if (EGifCloseFile(pGif, &iError) == GIF_ERROR) {
        SetError(psError, QStringLiteral("Unable to finish the GIF picture: %1")
                              .arg(Sink.bFailed ? Device.errorString() : GifError(iError)));
        return false;
    }
    return true;
}
