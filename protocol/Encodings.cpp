/*
 * Keeps one constant table of encodings and answers from it: finding the row of a number, wording
 * a number for messages, and turning a comma-separated list into the switches of TEncodingChoice.
 * FindEncoding goes by number range, while ParseEncodingList goes by list name and then switches
 * on the number of the row found. A row that gains a list name therefore needs a case in that
 * switch too, or naming it is accepted without effect.
 */
#include "protocol/Encodings.h"

#include <array>

namespace {

// In the order --encodings lists them in its messages.
constexpr std::array kTable = {
    TEncodingInfo{RfbEncoding::kHextile, "Hextile", false, 1, "hextile"},
    TEncodingInfo{RfbEncoding::kRRE, "RRE", false, 1, "rre"},
    TEncodingInfo{RfbEncoding::kCopyRect, "CopyRect", false, 1, "copyrect"},
    TEncodingInfo{RfbEncoding::kZRLE, "ZRLE", false, 1, "zrle"},
    TEncodingInfo{RfbEncoding::kTight, "Tight", false, 1, "tight"},
    TEncodingInfo{RfbEncoding::kRaw, "Raw", false, 1, "raw"},
    TEncodingInfo{RfbEncoding::kJpegQuality0, "JPEG quality", true, 10, "jpeg=Q"},
    TEncodingInfo{RfbEncoding::kCompressLevel0, "compression level", true, 10, nullptr},
    TEncodingInfo{RfbEncoding::kCursor, "Cursor", true, 1, "cursor"},
    TEncodingInfo{RfbEncoding::kDesktopSize, "DesktopSize", true, 1, "resize"},
    TEncodingInfo{RfbEncoding::kExtendedDesktopSize, "ExtendedDesktopSize", true, 1, nullptr},
    TEncodingInfo{RfbEncoding::kExtendedClipboard, "ExtendedClipboard", true, 1, nullptr},
    TEncodingInfo{RfbEncoding::kFence, "Fence", true, 1, nullptr},
    TEncodingInfo{RfbEncoding::kContinuousUpdates, "ContinuousUpdates", true, 1, nullptr},
    TEncodingInfo{RfbEncoding::kExtendedMouseButtons, "ExtendedMouseButtons", true, 1, "buttons"},
    TEncodingInfo{RfbEncoding::kDesktopName, "DesktopName", true, 1, "name"},
    TEncodingInfo{RfbEncoding::kQemuExtendedKeyEvent, "QEMUExtendedKeyEvent", true, 1, nullptr},
    TEncodingInfo{RfbEncoding::kQemuLedState, "QEMULEDState", true, 1, nullptr},
    TEncodingInfo{RfbEncoding::kVMwareLedState, "VMwareLEDState", true, 1, nullptr},
};

// "jpeg=Q": the quality is part of the name given.
constexpr std::string_view kJpegPrefix = "jpeg=";

// Changes A to Z only, so the result does not depend on the locale and other bytes pass unchanged.
std::string Lower(std::string_view s) {
    std::string sLower(s);
    for (char& c : sLower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return sLower;
}

} // namespace

std::span<const TEncodingInfo> EncodingTable() {
    return kTable;
}

const TEncodingInfo* FindEncoding(int32_t iNumber) {
    // The sum is taken in 64 bits so that it cannot overflow near the top of int32_t. The JPEG
    // row, from -32 with a count of 10, answers for -32 to -23.
    for (const TEncodingInfo& Info : kTable)
        if (int64_t(iNumber) >= Info.iNumber && int64_t(iNumber) < int64_t(Info.iNumber) + Info.iCount)
            return &Info;
    return nullptr;
}

std::string EncodingText(int32_t iNumber) {
    const TEncodingInfo* pInfo = FindEncoding(iNumber);
    if (pInfo == nullptr)
        return std::to_string(iNumber);
    std::string s = pInfo->szName;
    // The level is the distance from the row's first number: -250 is 6 above -256, giving
    // "compression level 6 (-250)".
    if (pInfo->iCount > 1)
        s += ' ' + std::to_string(iNumber - pInfo->iNumber);
    return s + " (" + std::to_string(iNumber) + ')';
}

std::string EncodingListNames() {
    std::string s;
    for (const TEncodingInfo& Info : kTable) {
        // Raw is always on: naming it is allowed, offering it is not needed.
        if (Info.szListName == nullptr || Info.iNumber == RfbEncoding::kRaw)
            continue;
        if (!s.empty())
            s += ", ";
        s += Info.szListName;
    }
    return s;
}

std::string ParseEncodingList(std::string_view sList, TEncodingChoice& Choice) {
    // Settings from an earlier call are cleared first. After an error, Choice still holds the
    // items read before the bad one, so it is complete only when the returned text is empty.
    Choice = TEncodingChoice();
    if (sList.empty())
        return {};
    size_t iStart = 0;
    for (;;) {
        // One item per pass, the last being the one with no comma after it. Spaces are not
        // trimmed, and a trailing comma leaves an empty item; both end as an unknown encoding.
        const size_t iComma = sList.find(',', iStart);
        const std::string_view sItem =
            sList.substr(iStart, iComma == std::string_view::npos ? std::string_view::npos : iComma - iStart);
        const std::string sName = Lower(sItem);
        // The quality varies, so comparing with the table's "jpeg=Q" could not find the row; the
        // prefix selects it, and the loop below then leaves pInfo alone.
        const bool bJpeg = sName.starts_with(kJpegPrefix);
        const TEncodingInfo* pInfo = bJpeg ? FindEncoding(RfbEncoding::kJpegQuality0) : nullptr;
        for (const TEncodingInfo& Info : kTable)
            if (pInfo == nullptr && Info.szListName != nullptr && sName == Info.szListName)
                pInfo = &Info;
        // Quotes the item as it was typed, not the lower-case copy.
        if (pInfo == nullptr)
            return "unknown encoding '" + std::string(sItem) + "' in --encodings (choose from " +
                   EncodingListNames() + ")";
        TProtocolExtensions& Ext = Choice.Extensions;
        switch (pInfo->iNumber) {
        case RfbEncoding::kHextile:
            Choice.bHextile = true;
            break;
        case RfbEncoding::kRRE:
            Choice.bRRE = true;
            break;
        case RfbEncoding::kCopyRect:
            Choice.bCopyRect = true;
            break;
        case RfbEncoding::kZRLE:
            Ext.bZRLE = true;
            break;
        case RfbEncoding::kTight:
            Ext.bTight = true;
            break;
        case RfbEncoding::kCursor:
            Ext.bLocalCursor = true;
            break;
        case RfbEncoding::kDesktopSize:
            Ext.bRemoteResize = true;
            break;
        case RfbEncoding::kExtendedMouseButtons:
            Ext.bExtendedMouseButtons = true;
            break;
        case RfbEncoding::kDesktopName:
            Ext.bDesktopName = true;
            break;
        case RfbEncoding::kJpegQuality0: {
            const std::string sQuality = sName.substr(kJpegPrefix.size());
            // Exactly one digit is taken: "jpeg=8" leaves "8" and stores 8, while "jpeg=" and
            // "jpeg=10" are turned down.
            if (sQuality.size() != 1 || sQuality[0] < '0' || sQuality[0] > '9')
                return "JPEG quality '" + sQuality + "' in --encodings must be 0 to 9";
            Ext.iTightJpegQuality = sQuality[0] - '0';
            break;
        }
        // The other rows without a case have no list name, so they cannot be selected here.
        default: // Raw, always on
            break;
        }
        if (iComma == std::string_view::npos)
            return {};
        iStart = iComma + 1;
    }
}
