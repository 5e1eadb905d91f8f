// Saving frames as picture files: Qt's writers for BMP, JPEG and PNG,
// TGifWriter for GIF.
#include "imaging/ImageFileWriter.h"

#include <QFileInfo>
#include <QIODevice>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

#include "imaging/GifWriter.h"

namespace {

void SetError(QString* psError, const QString& sText) {
    if (psError)
        *psError = sText;
}

// The name serves both as the format passed to QImageWriter and, in upper case, as the one shown
// in error messages.
const char* QtFormatName(TImageFileFormat Format) {
    switch (Format) {
    case TImageFileFormat::BMP:
        return "bmp";
    case TImageFileFormat::JPEG:
        return "jpeg";
    case TImageFileFormat::PNG:
        return "png";
    case TImageFileFormat::GIF:
        return "gif";
    }
    // Reached only by a value outside the enumerators handled above.
    return "";
}

} // namespace

std::optional<TImageFileFormat> TImageFileWriter::FormatFromFileName(const QString& sFileName) {
    // suffix() is the part after the last dot, so "a.b.PNG" gives "png". A name without a dot
    // gives an empty suffix and ends in nullopt.
    const QString sSuffix = QFileInfo(sFileName).suffix().toLower();
    if (sSuffix == QLatin1String("bmp"))
        return TImageFileFormat::BMP;
    if (sSuffix == QLatin1String("jpg") || sSuffix == QLatin1String("jpeg"))
        return TImageFileFormat::JPEG;
    if (sSuffix == QLatin1String("png"))
        return TImageFileFormat::PNG;
    if (sSuffix == QLatin1String("gif"))
        return TImageFileFormat::GIF;
    return std::nullopt;
}

bool TImageFileWriter::SaveToDevice(const QImage& Image, QIODevice& Device, TImageFileFormat Format,
                                    QString* psError) {
    if (Image.isNull() || Image.width() <= 0 || Image.height() <= 0) {
        SetError(psError, QStringLiteral("The picture is empty; there is nothing to save."));
        return false;
    }
    if (!Device.isWritable()) {
        SetError(psError, QStringLiteral("The picture's destination is not open for writing."));
        return false;
    }
    if (Format == TImageFileFormat::GIF)
        return TGifWriter::Write(Image, Device, psError);

    // The format is named explicitly, so the suffix of a file behind Device has no say in what is
    // written.
    QImageWriter Writer(&Device, QtFormatName(Format));
    // Set for JPEG alone: Qt's PNG writer would take the quality as a compression setting.
    if (Format == TImageFileFormat::JPEG)
        Writer.setQuality(kJpegQuality);
    if (!Writer.write(Image)) {
        SetError(psError,
                 QStringLiteral("Unable to write the %1 picture: %2")
                     .arg(QString::fromLatin1(QtFormatName(Format)).toUpper(), Writer.errorString()));
        return false;
    }
    return true;
}

bool TImageFileWriter::SaveToFile(const QImage& Image, const QString& sFileName, TImageFileFormat Format,
                                  QString* psError) {
    // Checked here as well as in SaveToDevice, so that an empty picture is refused before any file
    // is opened.
    if (Image.isNull() || Image.width() <= 0 || Image.height() <= 0) {
        SetError(psError, QStringLiteral("The picture is empty; there is nothing to save."));
        return false;
    }
    // Written beside the target and renamed over it when complete, so a
    // failure leaves an existing file as it was.
    QSaveFile File(sFileName);
    // Where no temporary file can be created in the directory, open() may then fall back to
    // writing the target in place, without the rename.
    File.setDirectWriteFallback(true);
    if (!File.open(QIODevice::WriteOnly)) {
        SetError(psError, QStringLiteral("Unable to write to %1: %2").arg(sFileName, File.errorString()));
        return false;
    }
    // Collects the reason separately, so that the caller's message can name the file as well as
    // the cause.
    QString sWhy;
    if (!SaveToDevice(Image, File, Format, &sWhy)) {
        // Drops what was written so far; the rename happens only in commit().
        File.cancelWriting();
        SetError(psError, QStringLiteral("Unable to write to %1: %2").arg(sFileName, sWhy));
        return false;
    }
    // Write errors held back until now, such as a full disk, surface here together with a failed
    // rename, so the picture counts as saved only after this succeeds.
    if (!File.commit()) {
        SetError(psError, QStringLiteral("Unable to write to %1: %2").arg(sFileName, File.errorString()));
        return false;
    }
    return true;
}
