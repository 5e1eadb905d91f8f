#include "protocol/ExtendedClipboard.h"

#include <span>

#include <zlib.h>

#include "protocol/decoders/ZlibInflater.h"
#include "transport/ByteOrder.h"

namespace {

// The size word of the one format in a provide payload, and the NUL the
// text carries on the wire.
constexpr size_t kSizeWord = 4;

void AppendBE32(TExtClipPayload& v, uint32_t i) {
    v.push_back(uint8_t(i >> 24));
    v.push_back(uint8_t(i >> 16));
    v.push_back(uint8_t(i >> 8));
    v.push_back(uint8_t(i));
}

// The text as it goes on the wire: line ends as CR LF, whatever they were
// locally, then UTF-8 with a terminating NUL.
QByteArray WireText(const QString& sText) {
    QString sCrLf = sText;
    sCrLf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    sCrLf.replace(u'\n', QStringLiteral("\r\n"));
    QByteArray vUtf8 = sCrLf.toUtf8();
    vUtf8.append('\0');
    return vUtf8;
}

// The local form of received text: up to the first NUL, UTF-8 (invalid
// sequences become U+FFFD), line ends as LF.
QString LocalText(const uint8_t* pText, size_t iSize) {
    size_t iLength = 0;
    while (iLength < iSize && pText[iLength] != 0)
        ++iLength;
    QString sText = QString::fromUtf8(reinterpret_cast<const char*>(pText), qsizetype(iLength));
    sText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return sText;
}

// Every fault of a provide payload's compressed part reads the same to the
// user.
const TZlibReasons kClipboardZlibReasons = {
    "the compressed clipboard data is damaged or cut short",
    false,
    "the compressed clipboard data is damaged or cut short",
    "the compressed clipboard data is damaged or cut short",
    "the compressed clipboard data is damaged or cut short",
};

} // namespace

void TExtendedClipboard::Reset() {
    FActive = false;
    FServerFlags = 0;
    FServerMaxText = 0;
    FLastReceived.reset();
}

TExtClipPayload TExtendedClipboard::FlagsPayload(uint32_t iFlags) {
    TExtClipPayload v;
    AppendBE32(v, iFlags);
    return v;
}

TExtClipPayload TExtendedClipboard::CapsPayload() {
    TExtClipPayload v = FlagsPayload(ExtClip::kCaps | ExtClip::kRequest | ExtClip::kPeek | ExtClip::kNotify |
                                     ExtClip::kProvide | ExtClip::kText);
    AppendBE32(v, 0); // text: announce, never push
    return v;
}

TExtClipPayload TExtendedClipboard::ProvidePayload(const QString& sText) {
    const QByteArray vText = WireText(sText);
    if (size_t(vText.size()) > size_t(kMaxTextBytes))
        return {};
    TExtClipPayload vPlain;
    vPlain.reserve(kSizeWord + size_t(vText.size()));
    AppendBE32(vPlain, uint32_t(vText.size()));
    vPlain.insert(vPlain.end(), vText.begin(), vText.end());

    uLongf iPacked = compressBound(uLong(vPlain.size()));
    TExtClipPayload v = FlagsPayload(ExtClip::kProvide | ExtClip::kText);
    v.resize(kSizeWord + iPacked);
    if (compress2(v.data() + kSizeWord, &iPacked, vPlain.data(), uLong(vPlain.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    v.resize(kSizeWord + iPacked);
    return v;
}

std::optional<QString> TExtendedClipboard::ProvidedText(const uint8_t* pData, size_t iSize, QString& sWhy) {
    // Formats the server adds after the text are left unread.
    TZlibInflater Inflater(kClipboardZlibReasons, TZlibStreamEnd::Checked);
    try {
        Inflater.Begin(std::span<const uint8_t>(pData, iSize));
        uint8_t aSize[kSizeWord];
        Inflater.ReadExactly(aSize, sizeof aSize);
        const uint32_t iTextSize = RfbBytes::LoadBE32(aSize);
        // The terminating NUL may come on top of the largest text.
        if (iTextSize > kMaxTextBytes + 1) {
            sWhy = QStringLiteral("the clipboard text is larger than this viewer accepts");
            return std::nullopt;
        }
        std::vector<uint8_t> vText(iTextSize);
        Inflater.ReadExactly(vText.data(), vText.size());
        return LocalText(vText.data(), vText.size());
    } catch (const ERfbDecodeError& e) {
        sWhy = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

TExtendedClipboard::TResult TExtendedClipboard::Receive(const uint8_t* pData, size_t iSize, bool bShare,
                                                        const QString& sLocal) {
    TResult Result;
    if (iSize < kSizeWord) {
        Result.sDropped = QStringLiteral("the clipboard message has no flags");
        return Result;
    }
    const uint32_t iFlags = RfbBytes::LoadBE32(pData);
    pData += kSizeWord;
    iSize -= kSizeWord;

    if (iFlags & ExtClip::kCaps) {
        FActive = true;
        FServerFlags = iFlags;
        // One size per announced format, lowest bit first; text is bit 0.
        FServerMaxText = (iFlags & ExtClip::kText) && iSize >= kSizeWord ? RfbBytes::LoadBE32(pData) : 0;
        Result.vReplies.push_back(CapsPayload());
        // What the clipboard held before the server was known to speak the
        // extension is announced again, now in full.
        if (bShare && !sLocal.isEmpty()) {
            FLastReceived.reset();
            for (TExtClipPayload& v : Offer(sLocal))
                Result.vReplies.push_back(std::move(v));
        }
        return Result;
    }
    if (!FActive) {
        Result.sDropped = QStringLiteral("the server did not announce the clipboard extension");
        return Result;
    }

    switch (iFlags & ExtClip::kActionMask) {
    case ExtClip::kRequest:
        if (bShare && (iFlags & ExtClip::kText)) {
            TExtClipPayload v = ProvidePayload(sLocal);
            if (!v.empty())
                Result.vReplies.push_back(std::move(v));
        }
        break;
    case ExtClip::kPeek:
        Result.vReplies.push_back(
            FlagsPayload(ExtClip::kNotify | (bShare && !sLocal.isEmpty() ? ExtClip::kText : 0)));
        break;
    case ExtClip::kNotify:
        if (bShare && (iFlags & ExtClip::kText))
            Result.vReplies.push_back(FlagsPayload(ExtClip::kRequest | ExtClip::kText));
        break;
    case ExtClip::kProvide:
        if (iFlags & ExtClip::kText) {
            Result.sText = ProvidedText(pData, iSize, Result.sDropped);
            if (Result.sText)
                FLastReceived = Result.sText;
        }
        break;
    default:
        Result.sDropped = QStringLiteral("the clipboard message has no single action");
        break;
    }
    return Result;
}

std::vector<TExtClipPayload> TExtendedClipboard::Offer(const QString& sText) {
    std::vector<TExtClipPayload> vSend;
    if (!FActive || (FLastReceived && *FLastReceived == sText))
        return vSend;
    FLastReceived.reset();
    const size_t iWireSize = size_t(WireText(sText).size());
    const bool bHasText = !sText.isEmpty() && iWireSize <= size_t(kMaxTextBytes);
    // Pushed whole only where the server asked for that and the text fits
    // what it said it takes; otherwise it is announced and sent on request.
    if (bHasText && (FServerFlags & ExtClip::kProvide) && (FServerFlags & ExtClip::kText) &&
        iWireSize <= FServerMaxText) {
        TExtClipPayload v = ProvidePayload(sText);
        if (!v.empty()) {
            vSend.push_back(std::move(v));
            return vSend;
        }
    }
    if (FServerFlags & ExtClip::kNotify)
        vSend.push_back(FlagsPayload(ExtClip::kNotify | (bHasText ? ExtClip::kText : 0)));
    return vSend;
}
