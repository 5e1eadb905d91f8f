// SetEncodings and SetPixelFormat.
#include "protocol/VNCProto.h"

#include <algorithm>
#include <vector>

#include <QStringList>

#include "protocol/Encodings.h"

namespace {

// 32-bit little-endian true colour with 8-bit channels (red at 16, green at
// 8, blue at 0), or 8-bit indices into the server's colour map.
constexpr TRfbPixelFormat kTrueColourFormat{32, 24, false, true, 255, 255, 255, 16, 8, 0};
constexpr TRfbPixelFormat kIndexedFormat{8, 8, false, false, 0, 0, 0, 0, 0, 0};

} // namespace

bool TVNCProto::SetEncodings() {
    // Only the socket matters here: this message is what makes the
    // connection Ready, so the full connection test would always fail.
    if (!wskCli->IsOpen())
        return false;

    // Preferred first; Raw is always accepted and always last of the real
    // encodings. The compact extensions go ahead of the basic encodings,
    // the pseudo-encodings after Raw.
    std::vector<int32_t> vEncodings;
    if (FExtensions.bTight)
        vEncodings.push_back(RfbEncoding::kTight);
    if (FExtensions.bZRLE)
        vEncodings.push_back(RfbEncoding::kZRLE);
    if (FEncodingHextile)
        vEncodings.push_back(RfbEncoding::kHextile);
    if (FEncodingRRE)
        vEncodings.push_back(RfbEncoding::kRRE);
    if (FEncodingCopyRect)
        vEncodings.push_back(RfbEncoding::kCopyRect);
    vEncodings.push_back(RfbEncoding::kRaw);
    if (FExtensions.bTight) {
        // JPEG carries colours, not indices: never on the palette path.
        if (AnnouncedJpegQuality() >= 0 && FPixelFormat.bTrueColor)
            vEncodings.push_back(RfbEncoding::kJpegQuality0 + std::clamp(AnnouncedJpegQuality(), 0, 9));
        vEncodings.push_back(RfbEncoding::kCompressLevel0 +
                             std::clamp(FExtensions.iTightCompressLevel, 0, 9));
    }
    if (FExtensions.bLocalCursor)
        vEncodings.push_back(RfbEncoding::kCursor);
    // Asking for a size needs the server's sizes in return.
    const bool bResizeAnnounced = FExtensions.bRemoteResize || FExtensions.bResizeRemoteToWindow;
    if (bResizeAnnounced) {
        vEncodings.push_back(RfbEncoding::kExtendedDesktopSize);
        vEncodings.push_back(RfbEncoding::kDesktopSize);
    }
    if (FExtensions.bExtendedClipboard)
        vEncodings.push_back(RfbEncoding::kExtendedClipboard);
    if (FExtensions.bContinuousUpdates) {
        vEncodings.push_back(RfbEncoding::kFence);
        vEncodings.push_back(RfbEncoding::kContinuousUpdates);
    }
    if (FExtensions.bExtendedMouseButtons)
        vEncodings.push_back(RfbEncoding::kExtendedMouseButtons);
    if (FExtensions.bDesktopName)
        vEncodings.push_back(RfbEncoding::kDesktopName);
    if (FExtensions.bRawKeyCodes)
        vEncodings.push_back(RfbEncoding::kQemuExtendedKeyEvent);
    if (FExtensions.bLockKeyLeds) {
        vEncodings.push_back(RfbEncoding::kQemuLedState);
        vEncodings.push_back(RfbEncoding::kVMwareLedState);
    }

    FWriter.SetEncodings(vEncodings);
    bEncodingsSet = true;
    FAnnounced.bZRLE |= FExtensions.bZRLE;
    FAnnounced.bTight |= FExtensions.bTight;
    FAnnounced.bLocalCursor |= FExtensions.bLocalCursor;
    FAnnounced.bRemoteResize |= bResizeAnnounced;
    FAnnounced.bContinuousUpdates |= FExtensions.bContinuousUpdates;
    FAnnounced.bExtendedMouseButtons |= FExtensions.bExtendedMouseButtons;
    FAnnounced.bDesktopName |= FExtensions.bDesktopName;
    FAnnounced.bRawKeyCodes |= FExtensions.bRawKeyCodes;
    FAnnounced.bLockKeyLeds |= FExtensions.bLockKeyLeds;
    QStringList vNames;
    for (const int32_t iEncoding : vEncodings)
        vNames << QString::fromStdString(EncodingText(iEncoding));
    Log(QStringLiteral("Encodings announced: ") + vNames.join(QStringLiteral(", ")));
    return true;
}

bool TVNCProto::SetPixelFormat() {
    if (!Connected())
        return false;

    // The fields follow the request at once, even when the write fails.
    const TRfbPixelFormat& Format = FPixelFormat.bTrueColor ? kTrueColourFormat : kIndexedFormat;
    FPixelFormat.iBitsPerPixel = Format.iBitsPerPixel;
    FPixelFormat.iDepth = Format.iDepth;
    FPixelFormat.bBigEndian = Format.bBigEndian;

    FWriter.SetPixelFormat(Format);
    Log(FPixelFormat.bTrueColor ? QStringLiteral("Pixel format asked for: 32-bit true colour")
                                : QStringLiteral("Pixel format asked for: 256 colours (8-bit colour map)"));
    return true;
}

void TVNCProto::SwitchColourMode(bool bTrueColor) {
    SetTrueColor(bTrueColor);
    // Tight's JPEG is asked for in true colour only: the list announced
    // before was for the old colour mode.
    if (FExtensions.bTight && AnnouncedJpegQuality() >= 0)
        SetEncodings();
    SetPixelFormat();
}

void TVNCProto::LogColourModeSwitch(bool bTrueColor) const {
    Log(bTrueColor ? QStringLiteral("Colour mode switched to true colour")
                   : QStringLiteral("Colour mode switched to 256 colours"));
}
