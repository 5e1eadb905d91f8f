// Throughput figures, clipboard polling and screenshots of the main window.
#include "ui/frmVelkVNCWnd.h"

#include <algorithm>
#include <climits>
#include <optional>

#include <QClipboard>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QMimeData>

#include "imaging/ImageFileWriter.h"
#include "ui/MessageReport.h"
#include "ui/SavePicPrompt.h"

namespace {

// The growth of a counter since the previous tick, as a rate for one second.
// The byte counters restart at 0 with every connection while the previous
// sample belongs to the old one; such a tick shows 0 rather than a negative
// rate. A growth beyond the int range (which no link reaches in a second)
// shows as the largest rate instead of wrapping.
int RateSince(int64_t iNow, int64_t iLast) {
    const int64_t iDelta = iNow - iLast;
    return int(std::clamp<int64_t>(iDelta, 0, INT_MAX));
}

} // namespace

QString TVelkVNCWnd::FormatByteRate(int n) {
    // The user's decimal separator, but no thousands separator ("2048.00").
    QLocale Locale;
    Locale.setNumberOptions(Locale.numberOptions() | QLocale::OmitGroupSeparator);
    if (n < 1024)
        return QString::number(n) + tr(" B/s");
    if (n < 61440)
        return Locale.toString(n / 1024.0, 'f', 1) + tr(" KB/s");
    if (n < 1048576)
        return QString::number(n / 1024) + tr(" KB/s");
    return Locale.toString(n / 1048576.0, 'f', 2) + tr(" MB/s");
}

void TVelkVNCWnd::tmrThroughputTimer() {
    if (FConnection->Connecting())
        return;
    const int64_t iRecv = FConnection->BytesReceived();
    const int64_t iSent = FConnection->BytesSent();
    const int64_t iFrames = FConnection->FramesReceived();

    lblRecvBPS->setText(FormatByteRate(RateSince(iRecv, iLastRecv)));
    lblSendBPS->setText(FormatByteRate(RateSince(iSent, iLastSent)));
    lblRecvFPS->setText(QString::number(RateSince(iFrames, iLastFrames)) + tr(" FPS"));

    iLastRecv = iRecv;
    iLastSent = iSent;
    iLastFrames = iFrames;
}

void TVelkVNCWnd::tmrUglyPollClipboardTimer() {
    if (FConnection->Connecting())
        return;
    // Only text counts; an empty clipboard or a picture reads as "".
    if (FClipboardStale) {
        FClipboardStale = false;
        FClipboardText.clear();
        if (const QClipboard* Clipboard = QGuiApplication::clipboard()) {
            const QMimeData* Data = Clipboard->mimeData(QClipboard::Clipboard);
            if (Data != nullptr && Data->hasText())
                FClipboardText = Data->text();
        }
    }
    const QString& sText = FClipboardText;
    // While not connected the last text stays as it is, so the first poll of
    // the next connection sends whatever differs from it.
    if (sText == sLastClipboardText || !FConnection->Connected() || ViewOnly())
        return;
    FConnection->SendClipboardText(sText);
    sLastClipboardText = sText;
}

namespace {

void ReportScreenshotFailure(TVelkVNCWnd& Wnd, const QString& sText) {
    Wnd.LogLine(QStringLiteral("Screenshot not saved: ") + sText);
    ShowMessage(&Wnd, TVelkVNCWnd::tr("Save Screenshot"), sText, Wnd.ShowMessageHook);
}

} // namespace

void TVelkVNCWnd::cmdScreenshotClick() {
    if (dlgSavePic == nullptr || !FConnection->Connected())
        return;

    // The picture is the frame at the moment of the click, before the dialog
    // opens and while updates may still arrive.
    const QImage Picture = FConnection->Screenshot();
    if (Picture.isNull()) {
        ReportScreenshotFailure(*this, tr("The remote screen could not be captured."));
        return;
    }

    const QString sFileName = TSavePicPrompt::Run(*dlgSavePic);
    if (sFileName.isEmpty())
        return;

    const std::optional<TImageFileFormat> Format = TImageFileWriter::FormatFromFileName(sFileName);
    if (!Format) {
        const QString sSuffix = QFileInfo(sFileName).suffix();
        ReportScreenshotFailure(*this,
                                (sSuffix.isEmpty()
                                     ? tr("The file name %1 has no picture type.").arg(sFileName)
                                     : tr("\".%2\" is not a picture type this viewer writes.").arg(sSuffix)) +
                                    tr(" Choose a name ending in .bmp, .jpg, .jpeg, .png or .gif."));
        return;
    }

    QString sError;
    if (!TImageFileWriter::SaveToFile(Picture.convertToFormat(QImage::Format_ARGB32), sFileName, *Format,
                                      &sError)) {
        ReportScreenshotFailure(*this, tr("Unable to save the screenshot to %1.\n%2").arg(sFileName, sError));
        return;
    }
    LogLine(QStringLiteral("Screenshot saved to ") + sFileName);
}
