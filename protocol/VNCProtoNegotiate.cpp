// SetEncodings and SetPixelFormat.
#include "protocol/VNCProto.h"

#include <algorithm>
#include <vector>

#include <QStringList>

namespace {

// Encoding numbers of the RFB protocol.
constexpr int32_t kEncRaw = 0;
constexpr int32_t kEncCopyRect = 1;
constexpr int32_t kEncRRE = 2;
constexpr int32_t kEncHextile = 5;

// 32-bit little-endian true colour with 8-bit channels (red at 16, green at
// 8, blue at 0), or 8-bit indices into the server's colour map.
constexpr TRfbPixelFormat kTrueColourFormat{32, 24, false, true, 255, 255, 255, 16, 8, 0};
constexpr TRfbPixelFormat kIndexedFormat{8, 8, false, false, 0, 0, 0, 0, 0, 0};

// "Hextile (5)" for the log; the number alone for one without a name here.
QString EncodingText(int32_t iEncoding) {
    const char* sName = nullptr;
    switch (iEncoding) {
    case kEncRaw:
        sName = "Raw";
        break;
    case kEncCopyRect:
        sName = "CopyRect";
        break;
    case kEncRRE:
        sName = "RRE";
        break;
    case kEncHextile:
        sName = "Hextile";
        break;
    case RfbEncoding::kTight:
        sName = "Tight";
        break;
    case RfbEncoding::kZRLE:
        sName = "ZRLE";
        break;
    case RfbEncoding::kCursor:
        sName = "Cursor";
        break;
    case RfbEncoding::kDesktopSize:
        sName = "DesktopSize";
        break;
    case RfbEncoding::kExtendedDesktopSize:
        sName = "ExtendedDesktopSize";
        break;
    case RfbEncoding::kExtendedClipboard:
        sName = "ExtendedClipboard";
        break;
    default:
        if (iEncoding >= RfbEncoding::kJpegQuality0 && iEncoding <= RfbEncoding::kJpegQuality0 + 9)
            return QStringLiteral("JPEG quality %1 (%2)")
                .arg(iEncoding - RfbEncoding::kJpegQuality0)
                .arg(iEncoding);
        if (iEncoding >= RfbEncoding::kCompressLevel0 && iEncoding <= RfbEncoding::kCompressLevel0 + 9)
            return QStringLiteral("compression level %1 (%2)")
                .arg(iEncoding - RfbEncoding::kCompressLevel0)
                .arg(iEncoding);
        return QString::number(iEncoding);
    }
    return QStringLiteral("%1 (%2)").arg(QLatin1String(sName)).arg(iEncoding);
}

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
        vEncodings.push_back(kEncHextile);
    if (FEncodingRRE)
        vEncodings.push_back(kEncRRE);
    if (FEncodingCopyRect)
        vEncodings.push_back(kEncCopyRect);
    vEncodings.push_back(kEncRaw);
    if (FExtensions.bTight) {
        // JPEG carries colours, not indices: never on the palette path.
        if (FExtensions.iTightJpegQuality >= 0 && FPixelFormat.bTrueColor)
            vEncodings.push_back(RfbEncoding::kJpegQuality0 +
                                 std::clamp(FExtensions.iTightJpegQuality, 0, 9));
        vEncodings.push_back(RfbEncoding::kCompressLevel0 +
                             std::clamp(FExtensions.iTightCompressLevel, 0, 9));
    }
    if (FExtensions.bLocalCursor)
        vEncodings.push_back(RfbEncoding::kCursor);
    if (FExtensions.bRemoteResize) {
        vEncodings.push_back(RfbEncoding::kExtendedDesktopSize);
        vEncodings.push_back(RfbEncoding::kDesktopSize);
    }
    if (FExtensions.bExtendedClipboard)
        vEncodings.push_back(RfbEncoding::kExtendedClipboard);

    FWriter.SetEncodings(vEncodings);
    bEncodingsSet = true;
    FAnnounced.bZRLE |= FExtensions.bZRLE;
    FAnnounced.bTight |= FExtensions.bTight;
    FAnnounced.bLocalCursor |= FExtensions.bLocalCursor;
    FAnnounced.bRemoteResize |= FExtensions.bRemoteResize;
    QStringList vNames;
    for (const int32_t iEncoding : vEncodings)
        vNames << EncodingText(iEncoding);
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
