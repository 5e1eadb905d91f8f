// The Extended Clipboard extension against a scripted server: the caps
// exchange, notify -> request -> provide in both directions, peek, text in
// any script, and hostile messages that must be dropped without losing the
// connection or its place in the stream.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include <zlib.h>

#include "protocol/ExtendedClipboard.h"
#include "protocol/VNCProto.h"
#include "support/ScriptedRfbServer.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kServerCaps = ExtClip::kCaps | ExtClip::kRequest | ExtClip::kPeek | ExtClip::kNotify |
                                 ExtClip::kProvide | ExtClip::kText;

class TRecordingSink : public TClipboardSink {
  public:
    std::vector<QString> vTexts;
    void SetClipboardText(const QString& sText) override { vTexts.push_back(sText); }
};

// ServerCutText in the extended form: the length field holds -size.
TRfbBytes ExtendedCutText(const TRfbBytes& vPayload) {
    TRfbBytes v = {3, 0, 0, 0};
    AppendS32BE(v, -int32_t(vPayload.size()));
    AppendBytes(v, vPayload);
    return v;
}

TRfbBytes Flags(uint32_t iFlags) {
    TRfbBytes v;
    AppendU32BE(v, iFlags);
    return v;
}

TRfbBytes Caps(uint32_t iFlags, uint32_t iTextSize) {
    TRfbBytes v = Flags(iFlags);
    AppendU32BE(v, iTextSize);
    return v;
}

TRfbBytes Deflate(const TRfbBytes& vPlain) {
    uLongf iSize = compressBound(uLong(vPlain.size()));
    TRfbBytes v(iSize);
    EXPECT_EQ(compress2(v.data(), &iSize, vPlain.data(), uLong(vPlain.size()), 6), Z_OK);
    v.resize(iSize);
    return v;
}

// A provide message whose compressed part holds the size word iDeclared
// followed by vText.
TRfbBytes Provide(const TRfbBytes& vText, std::optional<uint32_t> iDeclared = std::nullopt) {
    TRfbBytes vPlain;
    AppendU32BE(vPlain, iDeclared.value_or(uint32_t(vText.size())));
    AppendBytes(vPlain, vText);
    TRfbBytes v = Flags(ExtClip::kProvide | ExtClip::kText);
    AppendBytes(v, Deflate(vPlain));
    return v;
}

TRfbBytes Utf8Z(const QString& s) {
    const QByteArray v = s.toUtf8();
    TRfbBytes vOut(v.begin(), v.end());
    vOut.push_back(0);
    return vOut;
}

// One cut-text message the client sent: the payload of an extended one
// (flags onwards), or the text bytes of a plain one.
struct TClientCut {
    bool bExtended = false;
    TRfbBytes vData;
    uint32_t Flags() const { return vData.size() >= 4 ? RfbLoad(0) : 0; }
    uint32_t RfbLoad(size_t i) const {
        return uint32_t(vData[i]) << 24 | uint32_t(vData[i + 1]) << 16 | uint32_t(vData[i + 2]) << 8 |
               vData[i + 3];
    }
    // The text of a provide, inflated.
    QString ProvidedText() const {
        QString sWhy;
        const std::optional<QString> s =
            TExtendedClipboard::ProvidedText(vData.data() + 4, vData.size() - 4, sWhy);
        EXPECT_TRUE(s.has_value()) << sWhy.toStdString();
        return s.value_or(QString());
    }
};

// Splits the client's stream into messages and keeps the cut-text ones.
std::vector<TClientCut> ClientCuts(const TRfbBytes& v) {
    std::vector<TClientCut> vCuts;
    size_t i = 0;
    auto Be32 = [&](size_t k) {
        return uint32_t(v[k]) << 24 | uint32_t(v[k + 1]) << 16 | uint32_t(v[k + 2]) << 8 | v[k + 3];
    };
    while (i < v.size()) {
        switch (v[i]) {
        case 0:
            i += 20;
            break;
        case 2:
            i += 4 + 4 * size_t(uint16_t(v[i + 2] << 8 | v[i + 3]));
            break;
        case 3:
            i += 10;
            break;
        case 4:
            i += 8;
            break;
        case 5:
            i += 6;
            break;
        case 6: {
            const uint32_t iLength = Be32(i + 4);
            TClientCut Cut;
            Cut.bExtended = int32_t(iLength) < 0;
            const size_t iSize = Cut.bExtended ? size_t(0u - iLength) : iLength;
            Cut.vData.assign(v.begin() + long(i + 8), v.begin() + long(i + 8 + iSize));
            vCuts.push_back(std::move(Cut));
            i += 8 + iSize;
            break;
        }
        default:
            ADD_FAILURE() << "unknown client message " << int(v[i]);
            return vCuts;
        }
    }
    return vCuts;
}

class ExtendedClipboard : public testing::Test {
  protected:
    void Open(bool bExtension) {
        Server = std::make_unique<TScriptedRfbServer>();
        ASSERT_TRUE(Vnc.Connect("127.0.0.1", Server->Port()));
        ASSERT_TRUE(Server->WaitForHandshake());
        TProtocolExtensions Ext;
        Ext.bExtendedClipboard = bExtension;
        Vnc.SetExtensions(Ext);
        Vnc.SetClipboardSink(&Sink);
        ASSERT_TRUE(Vnc.SetEncodings());
    }

    // Server caps, then turns until the client's caps reply arrived.
    void OpenActive(uint32_t iServerTextSize = 0) {
        Open(true);
        ASSERT_TRUE(Server->Send(ExtendedCutText(Caps(kServerCaps, iServerTextSize))));
        ASSERT_TRUE(TurnUntil([&] { return Vnc.ExtendedClipboard().Active(); }));
        ASSERT_TRUE(CutsUntil(1));
        EXPECT_EQ(Cuts()[0].vData, Caps(kServerCaps, 0));
        iSeen = 1;
    }

    bool Turn() { return Vnc.UpdateFrameBuffer(0, 0, 64, 48, true); }

    template <class F> testing::AssertionResult TurnUntil(F bDone) {
        const auto tEnd = std::chrono::steady_clock::now() + 10s;
        while (!bDone()) {
            if (!Turn())
                return testing::AssertionFailure() << "a turn failed";
            if (std::chrono::steady_clock::now() > tEnd)
                return testing::AssertionFailure() << "gave up after 10 s";
            std::this_thread::sleep_for(5ms);
        }
        return testing::AssertionSuccess();
    }

    std::vector<TClientCut> Cuts() const { return ClientCuts(Server->ReceivedAfterHandshake()); }
    // Turns until the client has sent iCount cut-text messages in all.
    testing::AssertionResult CutsUntil(size_t iCount) {
        return TurnUntil([&] { return Cuts().size() >= iCount; });
    }
    // The cut-text messages sent since the last call.
    std::vector<TClientCut> NewCuts() {
        std::vector<TClientCut> v = Cuts();
        std::vector<TClientCut> vNew(v.begin() + long(std::min(iSeen, v.size())), v.end());
        iSeen = v.size();
        return vNew;
    }

    // A Bell and a provide of sMarker behind a message: the client is still
    // in step with the stream when the marker text arrives.
    void ExpectInStepAfter(const TRfbBytes& vHostile, const QString& sMarker) {
        const size_t iBefore = Sink.vTexts.size();
        TRfbBytes v = vHostile;
        AppendU8(v, 2); // Bell
        AppendBytes(v, ExtendedCutText(Provide(Utf8Z(sMarker))));
        Server->SendAsync(v);
        ASSERT_TRUE(TurnUntil([&] { return Sink.vTexts.size() > iBefore; }));
        EXPECT_EQ(Sink.vTexts.size(), iBefore + 1) << "the hostile message gave text";
        EXPECT_EQ(Sink.vTexts.back(), sMarker);
    }

    std::unique_ptr<TScriptedRfbServer> Server;
    TVNCProto Vnc;
    TRecordingSink Sink;
    size_t iSeen = 0;
};

const QString kCyrillic = QStringLiteral(u"Привет, мир");
const QString kCjk = QStringLiteral(u"你好，世界 こんにちは");
const QString kEmoji = QStringLiteral(u"smile \U0001F600 rocket \U0001F680");

TEST_F(ExtendedClipboard, WithoutTheServersCapsTheClientStaysLatin1) {
    Open(true);
    Vnc.SetCopyBuffer(QStringLiteral(u"abc\u00e9"));
    ASSERT_TRUE(CutsUntil(1));
    const std::vector<TClientCut> v = Cuts();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_FALSE(v[0].bExtended);
    EXPECT_EQ(v[0].vData, (TRfbBytes{'a', 'b', 'c', 0xE9}));
    EXPECT_FALSE(Vnc.ExtendedClipboard().Active());
}

TEST_F(ExtendedClipboard, CapsWhileSwitchedOffAreSkippedAsPlainCutText) {
    // Off, a negative length is a huge unsigned one: dropped as it arrives,
    // as any over-long cut text is; nothing is answered.
    Open(false);
    Server->SendAsync(ExtendedCutText(Caps(kServerCaps, 0)));
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(Turn());
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(Vnc.ExtendedClipboard().Active());
    EXPECT_TRUE(Cuts().empty());
}

TEST_F(ExtendedClipboard, LocalTextIsNotifiedThenProvidedOnRequest) {
    OpenActive();
    for (const QString& sText : {kCyrillic, kCjk, kEmoji, QStringLiteral("two\nlines")}) {
        SCOPED_TRACE(sText.toStdString());
        Vnc.SetCopyBuffer(sText);
        ASSERT_TRUE(CutsUntil(iSeen + 1));
        std::vector<TClientCut> v = NewCuts();
        ASSERT_EQ(v.size(), 1u);
        EXPECT_TRUE(v[0].bExtended);
        EXPECT_EQ(v[0].vData, Flags(ExtClip::kNotify | ExtClip::kText));

        ASSERT_TRUE(Server->Send(ExtendedCutText(Flags(ExtClip::kRequest | ExtClip::kText))));
        ASSERT_TRUE(CutsUntil(iSeen + 1));
        v = NewCuts();
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].Flags(), ExtClip::kProvide | ExtClip::kText);
        QString sWire = sText;
        sWire.replace(u'\n', QStringLiteral("\r\n"));
        // The NUL terminator went too; the local form drops it again.
        EXPECT_EQ(v[0].ProvidedText(), sText);
        TRfbBytes vPlain(4 + size_t(Utf8Z(sWire).size()));
        uLongf iSize = uLongf(vPlain.size());
        ASSERT_EQ(uncompress(vPlain.data(), &iSize, v[0].vData.data() + 4, uLong(v[0].vData.size() - 4)),
                  Z_OK);
        EXPECT_EQ(TRfbBytes(vPlain.begin() + 4, vPlain.end()), Utf8Z(sWire));
    }
}

TEST_F(ExtendedClipboard, ServerNotifyIsRequestedAndItsProvideReachesTheClipboard) {
    OpenActive();
    for (const QString& sText : {kCyrillic, kCjk, kEmoji}) {
        SCOPED_TRACE(sText.toStdString());
        ASSERT_TRUE(Server->Send(ExtendedCutText(Flags(ExtClip::kNotify | ExtClip::kText))));
        ASSERT_TRUE(CutsUntil(iSeen + 1));
        const std::vector<TClientCut> v = NewCuts();
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].vData, Flags(ExtClip::kRequest | ExtClip::kText));

        ASSERT_TRUE(Server->Send(ExtendedCutText(Provide(Utf8Z(sText)))));
        const size_t iBefore = Sink.vTexts.size();
        ASSERT_TRUE(TurnUntil([&] { return Sink.vTexts.size() > iBefore; }));
        EXPECT_EQ(Sink.vTexts.back(), sText);
        EXPECT_EQ(Vnc.CopyBuffer(), sText);
        // The clipboard taking the server's text over is not announced back:
        // the answer to a peek is the next thing the server gets.
        Vnc.SetCopyBuffer(sText);
        ASSERT_TRUE(Server->Send(ExtendedCutText(Flags(ExtClip::kPeek))));
        ASSERT_TRUE(CutsUntil(iSeen + 1));
        const std::vector<TClientCut> vAfter = NewCuts();
        ASSERT_EQ(vAfter.size(), 1u);
        EXPECT_EQ(vAfter[0].vData, Flags(ExtClip::kNotify | ExtClip::kText));
    }
    // CR LF becomes the local line end.
    ASSERT_TRUE(Server->Send(ExtendedCutText(Provide(Utf8Z(QStringLiteral("a\r\nb"))))));
    ASSERT_TRUE(TurnUntil([&] { return Sink.vTexts.back() == QStringLiteral("a\nb"); }));
}

TEST_F(ExtendedClipboard, PeekAnswersWhatTheClipboardHolds) {
    OpenActive();
    ASSERT_TRUE(Server->Send(ExtendedCutText(Flags(ExtClip::kPeek))));
    ASSERT_TRUE(CutsUntil(iSeen + 1));
    std::vector<TClientCut> v = NewCuts();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].vData, Flags(ExtClip::kNotify)); // nothing held

    Vnc.SetCopyBuffer(kCjk);
    ASSERT_TRUE(CutsUntil(iSeen + 1));
    NewCuts();
    ASSERT_TRUE(Server->Send(ExtendedCutText(Flags(ExtClip::kPeek))));
    ASSERT_TRUE(CutsUntil(iSeen + 1));
    v = NewCuts();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].vData, Flags(ExtClip::kNotify | ExtClip::kText));
}

TEST_F(ExtendedClipboard, ServerThatTakesPushesGetsTheTextAtOnce) {
    OpenActive(1024);
    Vnc.SetCopyBuffer(kEmoji);
    ASSERT_TRUE(CutsUntil(iSeen + 1));
    const std::vector<TClientCut> v = NewCuts();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].Flags(), ExtClip::kProvide | ExtClip::kText);
    EXPECT_EQ(v[0].ProvidedText(), kEmoji);
}

TEST_F(ExtendedClipboard, TextHeldBeforeTheCapsIsAnnouncedWithThem) {
    Open(true);
    Vnc.SetCopyBuffer(kCyrillic); // plain: the server has not spoken yet
    ASSERT_TRUE(Server->Send(ExtendedCutText(Caps(kServerCaps, 0))));
    ASSERT_TRUE(CutsUntil(3));
    const std::vector<TClientCut> v = Cuts();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_FALSE(v[0].bExtended);
    EXPECT_EQ(v[1].vData, Caps(kServerCaps, 0));
    EXPECT_EQ(v[2].vData, Flags(ExtClip::kNotify | ExtClip::kText));
}

TEST_F(ExtendedClipboard, SharingOffNeitherAsksNorGives) {
    OpenActive();
    Vnc.SetSharedCopyBuffer(false);
    Vnc.SetCopyBuffer(kCyrillic);
    ASSERT_TRUE(Server->Send(ExtendedCutText(Flags(ExtClip::kNotify | ExtClip::kText))));
    ASSERT_TRUE(Server->Send(ExtendedCutText(Flags(ExtClip::kRequest | ExtClip::kText))));
    ASSERT_TRUE(Server->Send(ExtendedCutText(Flags(ExtClip::kPeek))));
    // Only the peek is answered, and it shows no text.
    ASSERT_TRUE(CutsUntil(iSeen + 1));
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(Turn());
    const std::vector<TClientCut> v = NewCuts();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].vData, Flags(ExtClip::kNotify));
}

TEST_F(ExtendedClipboard, HostileMessagesAreDroppedAndTheStreamStaysInStep) {
    OpenActive();
    TRfbBytes vCorrupt = Flags(ExtClip::kProvide | ExtClip::kText);
    AppendBytes(vCorrupt, TRfbBytes{0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0x00, 0x13});
    TRfbBytes vCutShort = Provide(Utf8Z(kCyrillic));
    vCutShort.resize(vCutShort.size() - 6);
    // A size word beyond the bound, with little behind it.
    const TRfbBytes vHugeDeclared =
        Provide(Utf8Z(QStringLiteral("x")), TExtendedClipboard::kMaxTextBytes + 2);
    // Declares 10 bytes and carries fewer.
    const TRfbBytes vShortBody = Provide(Utf8Z(QStringLiteral("abc")), 10);
    // 24 MiB in about 24 KiB: only the declared size is inflated.
    TRfbBytes vBombPlain(size_t(24) << 20, 'A');
    vBombPlain[0] = 0, vBombPlain[1] = 0, vBombPlain[2] = 0, vBombPlain[3] = 5;
    TRfbBytes vBomb = Flags(ExtClip::kProvide | ExtClip::kText);
    AppendBytes(vBomb, Deflate(vBombPlain));
    // More than one action at once.
    const TRfbBytes vTwoActions = Flags(ExtClip::kNotify | ExtClip::kProvide | ExtClip::kText);

    struct TCase {
        const char* szName;
        TRfbBytes vMessage;
    };
    const TCase Cases[] = {
        {"corrupt zlib", ExtendedCutText(vCorrupt)},
        {"stream cut short", ExtendedCutText(vCutShort)},
        {"text size above 16 MiB", ExtendedCutText(vHugeDeclared)},
        {"text shorter than declared", ExtendedCutText(vShortBody)},
        {"no flags word", ExtendedCutText(TRfbBytes{0x10})},
        {"two actions", ExtendedCutText(vTwoActions)},
    };
    int iMarker = 0;
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.szName);
        ExpectInStepAfter(c.vMessage, QStringLiteral("marker %1").arg(++iMarker));
    }
    {
        // The bomb declares 5 bytes: "AAAAA" is all that is taken.
        SCOPED_TRACE("zlib bomb");
        const size_t iBefore = Sink.vTexts.size();
        Server->SendAsync(ExtendedCutText(vBomb));
        ASSERT_TRUE(TurnUntil([&] { return Sink.vTexts.size() > iBefore; }));
        EXPECT_EQ(Sink.vTexts.back(), QStringLiteral("AAAAA"));
    }
    {
        // A message above 16 MiB is dropped unread as it arrives.
        SCOPED_TRACE("message above 16 MiB");
        TRfbBytes vHead = {3, 0, 0, 0};
        const uint32_t iSize = (16u << 20) + 1;
        AppendS32BE(vHead, -int32_t(iSize));
        AppendBytes(vHead, Flags(ExtClip::kProvide | ExtClip::kText));
        vHead.resize(vHead.size() + iSize - 4, 0x5A);
        ExpectInStepAfter(vHead, QStringLiteral("after the big one"));
    }
    EXPECT_TRUE(Vnc.Connected());
}

TEST(ExtendedClipboardPayloads, TextTooLongIsNotOffered) {
    const QString sHuge(int(TExtendedClipboard::kMaxTextBytes), u'x'); // + NUL is one too many
    EXPECT_TRUE(TExtendedClipboard::ProvidePayload(sHuge).empty());
    EXPECT_FALSE(TExtendedClipboard::ProvidePayload(sHuge.left(sHuge.size() - 1)).empty());
}

} // namespace
