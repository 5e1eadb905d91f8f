#include "protocol/Encodings.h"

#include <array>

namespace {

constexpr std::array kTable = {
    TEncodingInfo{RfbEncoding::kTight, "Tight", false, 1, "tight"},
    TEncodingInfo{RfbEncoding::kZRLE, "ZRLE", false, 1, "zrle"},
    TEncodingInfo{RfbEncoding::kHextile, "Hextile", false, 1, "hextile"},
    TEncodingInfo{RfbEncoding::kRRE, "RRE", false, 1, "rre"},
    TEncodingInfo{RfbEncoding::kCopyRect, "CopyRect", false, 1, "copyrect"},
    TEncodingInfo{RfbEncoding::kRaw, "Raw", false, 1, "raw"},
    TEncodingInfo{RfbEncoding::kJpegQuality0, "JPEG quality", true, 10, "jpeg=Q"},
    TEncodingInfo{RfbEncoding::kCompressLevel0, "compression level", true, 10, nullptr},
    TEncodingInfo{RfbEncoding::kCursor, "Cursor", true, 1, "cursor"},
    TEncodingInfo{RfbEncoding::kDesktopSize, "DesktopSize", true, 1, "resize"},
    TEncodingInfo{RfbEncoding::kExtendedDesktopSize, "ExtendedDesktopSize", true, 1, nullptr},
    TEncodingInfo{RfbEncoding::kExtendedClipboard, "ExtendedClipboard", true, 1, nullptr},
};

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
    if (pInfo->iCount > 1)
        s += ' ' + std::to_string(iNumber - pInfo->iNumber);
    return s + " (" + std::to_string(iNumber) + ')';
}

std::string EncodingListNames() {
    std::string s;
    // Raw is always on: naming it is allowed, offering it is not needed.
    for (const char* szName : {"hextile", "rre", "copyrect", "zrle", "tight", "jpeg=Q", "cursor", "resize"}) {
        if (!s.empty())
            s += ", ";
        s += szName;
    }
    return s;
}

std::string ParseEncodingList(std::string_view sList, TEncodingChoice& Choice) {
    Choice = TEncodingChoice();
    if (sList.empty())
        return {};
    size_t iStart = 0;
    for (;;) {
        const size_t iComma = sList.find(',', iStart);
        const std::string_view sItem =
            sList.substr(iStart, iComma == std::string_view::npos ? std::string_view::npos : iComma - iStart);
        const std::string sName = Lower(sItem);
        TProtocolExtensions& Ext = Choice.Extensions;
        if (sName == "hextile") {
            Choice.bHextile = true;
        } else if (sName == "rre") {
            Choice.bRRE = true;
        } else if (sName == "copyrect") {
            Choice.bCopyRect = true;
        } else if (sName == "zrle") {
            Ext.bZRLE = true;
        } else if (sName == "tight") {
            Ext.bTight = true;
        } else if (sName == "cursor") {
            Ext.bLocalCursor = true;
        } else if (sName == "resize") {
            Ext.bRemoteResize = true;
        } else if (sName.starts_with("jpeg=")) {
            const std::string sQuality = sName.substr(5);
            if (sQuality.size() != 1 || sQuality[0] < '0' || sQuality[0] > '9')
                return "JPEG quality '" + sQuality + "' in --encodings must be 0 to 9";
            Ext.iTightJpegQuality = sQuality[0] - '0';
        } else if (sName != "raw") {
            return "unknown encoding '" + std::string(sItem) + "' in --encodings (choose from " +
                   EncodingListNames() + ")";
        }
        if (iComma == std::string_view::npos)
            return {};
        iStart = iComma + 1;
    }
}
