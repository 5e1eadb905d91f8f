// Raw key codes (the QEMU Extended Key Event pseudo-encoding -258) and the
// server's lock keys (QEMU LED State -261, VMware LED State 0x574D5668):
// what is announced with each switch, the exact bytes of the QEMU key
// message once a scripted server confirms, nothing sent while it has not
// (the caller then sends keysyms), the confirmation ending with its
// connection, both LED forms with their bit order, and every such rectangle
// without its extension read as an encoding never asked for.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "DecodeTestSupport.h"
#include "protocol/Encodings.h"
#include "protocol/VNCProto.h"
#include "support/RfbStreamBuilder.h"
#include "support/ScriptedRfbServer.h"

namespace {

// Runs a client, TVNCProto, over a local connection against a scripted server and compares its
// bytes and reported state with hand-written expectations. The fixture's Open connects, announces
// the encodings and reads that message back; Confirm and Play then deliver server updates, and
// Next takes the client's bytes. Next continues from the shared iOffset, so a test has to take
// each message before it looks for the following one. The closing test does without the scripted
// server and compares two viewers fed the same rectangle under different encoding numbers.
const QString kLocalHost = QStringLiteral("127.0.0.1");

// Raw, then what the switches add.
const TRfbBytes kEncodingsOff = {2, 0, 0, 1, 0, 0, 0, 0};
// Message type 2, a padding byte, the count 2 in two bytes, then one signed big-endian number per
// encoding: 0 for Raw and FF FF FE FE for -258.
const TRfbBytes kEncodingsRawKeys = {2, 0, 0, 2, 0, 0, 0, 0, 0xFF, 0xFF, 0xFE, 0xFE};
// One switch announces both LED forms: FF FF FE FB is -261, and 57 4D 56 68 is the VMware number
// as it stands. The comparison is by bytes, so the order of the encodings counts too.
const TRfbBytes kEncodingsLeds = {2, 0, 0, 3, 0, 0, 0, 0, 0xFF, 0xFF, 0xFE, 0xFB, 0x57, 0x4D, 0x56, 0x68};

// Twelve bytes: type 255, subtype 0, the down flag in two bytes, then keysym and code in four
// bytes each. 'a' pressed with 0x1E gives FF 00 00 01 00 00 00 61 00 00 00 1E.
TRfbBytes QemuKey(bool bDown, uint32_t iKeysym, uint32_t iCode) {
    TRfbBytes v = {255, 0, 0, uint8_t(bDown ? 1 : 0)};
    AppendU32BE(v, iKeysym);
    AppendU32BE(v, iCode);
    return v;
}

// The plain key message has eight bytes and starts with 4, so its first byte already tells it from
// the QEMU one.
TRfbBytes KeyMessage(bool bDown, uint32_t iKeysym) {
    TRfbBytes v = {4, uint8_t(bDown ? 1 : 0), 0, 0};
    AppendU32BE(v, iKeysym);
    return v;
}

// Ignores painted areas and only counts the lock key notices. The count is never reset, so
// expectations against it are running totals.
class TLockView : public TViewTarget {
  public:
    int ViewWidth() const override { return 64; }
    int ViewHeight() const override { return 48; }
    void InvalidateRect(int, int, int, int) override {}
    void LockKeysChanged() override { ++iChanged; }
    int iChanged = 0;
};

class RawKeys : public testing::Test {
  protected:
    // May be called again in one test: the same client then meets a new server, whose record of
    // received bytes starts empty, hence iOffset back at 0. The extensions are set before
    // SetEncodings because the announced list depends on them.
    void Open(const TProtocolExtensions& Extensions, const TRfbBytes& vEncodings) {
        Server = std::make_unique<TScriptedRfbServer>();
        iOffset = 0;
        ASSERT_TRUE(vnc.Connect(kLocalHost, Server->Port()));
        ASSERT_TRUE(Server->WaitForHandshake());
        vnc.SetExtensions(Extensions);
        ASSERT_TRUE(vnc.SetEncodings());
        EXPECT_EQ(Next(vEncodings.size()), vEncodings);
    }

    // Returns a value, so it has to use EXPECT, as gtest's ASSERT macros need a void function.
    // When too little arrives, the caller's comparison fails as well.
    TRfbBytes Next(size_t iCount) {
        TRfbBytes vNext = Server->NextReceivedAfterHandshake(iOffset, iCount);
        EXPECT_GE(vNext.size(), iCount) << "the client's bytes did not come";
        return vNext;
    }

    // The server's update, read without a request.
    void Play(const TRfbBytes& vUpdate) {
        ASSERT_TRUE(Server->Send(vUpdate));
        const int64_t iFrames = vnc.FramesReceived();
        // Ends as soon as a frame is counted; 2000 turns of 5 ms give the update at least ten
        // seconds to arrive.
        for (int i = 0; i < 2000 && vnc.FramesReceived() == iFrames; ++i) {
            ASSERT_TRUE(vnc.ReadArrived()) << vnc.FailureReason().toStdString();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Exactly one more frame: this catches an update that never completed as well as one
        // counted twice.
        ASSERT_EQ(vnc.FramesReceived(), iFrames + 1);
    }

    void Confirm() {
        TRfbStreamBuilder b(4);
        // The confirmation is an empty rectangle that carries only the encoding number, with no
        // data after its header.
        b.FramebufferUpdate(1).RectHeader(0, 0, 0, 0, RfbEncoding::kQemuExtendedKeyEvent);
        Play(b.Take());
    }

    // A marker key: proof that nothing went out since the last look.
    void ExpectNothingSentSinceLastLook() {
        // The connection keeps the order of bytes, so anything sent earlier would stand before the
        // marker and spoil the comparison. This needs no waiting for silence.
        ASSERT_TRUE(vnc.KeyEvent(0xFF1B, 0, 0, false));
        EXPECT_EQ(Next(8), KeyMessage(false, 0xFF1B));
    }

    static TProtocolExtensions WithRawKeys() {
        TProtocolExtensions e;
        e.bRawKeyCodes = true;
        return e;
    }
    static TProtocolExtensions WithLeds() {
        TProtocolExtensions e;
        e.bLockKeyLeds = true;
        return e;
    }

    std::unique_ptr<TScriptedRfbServer> Server;
    // Declared after Server and so destroyed before it.
    TVNCProto vnc;
    size_t iOffset = 0;
};

TEST(RawKeysNames, TheLogNamesThePseudoEncodings) {
    EXPECT_EQ(EncodingText(-258), "QEMUExtendedKeyEvent (-258)");
    EXPECT_EQ(EncodingText(-261), "QEMULEDState (-261)");
    // The top bit of this number is clear, so it prints as a positive value, unlike the other two.
    EXPECT_EQ(EncodingText(int32_t(0x574D5668)), "VMwareLEDState (1464686184)");
    EXPECT_TRUE(FindEncoding(-258)->bPseudo);
}

TEST_F(RawKeys, OffAnnouncesNothingAndSendsNoQemuMessage) {
    Open(TProtocolExtensions{}, kEncodingsOff);
    EXPECT_FALSE(vnc.RawKeysActive());
    EXPECT_FALSE(vnc.RawKeyEvent(true, 'a', 0x1E));
    // -1 stands for no state known, which differs from 0, where the server has said that no lock
    // is on.
    EXPECT_EQ(vnc.ServerLockKeys(), -1);
    ExpectNothingSentSinceLastLook();
}

TEST_F(RawKeys, AServerThatNeverConfirmsGetsNoQemuMessage) {
    Open(WithRawKeys(), kEncodingsRawKeys);
    // An ordinary update is no confirmation.
    TRfbStreamBuilder b(4);
    b.FramebufferUpdate(1).RawRect(0, 0, 1, 1, {0x123456});
    Play(b.Take());
    EXPECT_FALSE(vnc.RawKeysActive());
    EXPECT_FALSE(vnc.RawKeyEvent(true, 'a', 0x1E));
    ExpectNothingSentSinceLastLook();
}

TEST_F(RawKeys, ConfirmedKeysGoOutAsQemuMessagesWithTheirScanCodes) {
    Open(WithRawKeys(), kEncodingsRawKeys);
    Confirm();
    ASSERT_TRUE(vnc.RawKeysActive());
    // Keys with an E0 prefix carry it as bit 7 of the code: E0 1D becomes 0x1D + 0x80 = 0x9D, and
    // E0 4B becomes 0xCB. The keysym follows the layout while the code names the physical key, so
    // '@' goes out with 0x10.
    const struct {
        bool bDown;
        uint32_t iKeysym;
        uint32_t iCode;
    } vKeys[] = {
        {true, 'a', 0x1E},    {false, 'a', 0x1E},    // A
        {true, 0xFE03, 0xB8}, {true, '@', 0x10},     // AltGr, then Q as '@' on a German layout
        {false, '@', 0x10},   {false, 0xFE03, 0xB8}, //
        {true, 0xFFE4, 0x9D}, {false, 0xFFE4, 0x9D}, // right Ctrl: E0 1D
        {true, 0xFF51, 0xCB}, {false, 0xFF51, 0xCB}, // Left: E0 4B
        {true, '<', 0x56},    {false, '<', 0x56},    // the ISO key <LSGT>
        {true, 0xFFB7, 0x47}, {false, 0xFFB7, 0x47}, // KP_7
    };
    for (const auto& Key : vKeys) {
        const int64_t iBefore = vnc.BytesSent();
        ASSERT_TRUE(vnc.RawKeyEvent(Key.bDown, Key.iKeysym, Key.iCode));
        EXPECT_EQ(Next(12), QemuKey(Key.bDown, Key.iKeysym, Key.iCode));
        EXPECT_EQ(vnc.BytesSent(), iBefore + 12);
    }
    // Scan code 0 is no key: nothing goes out.
    EXPECT_FALSE(vnc.RawKeyEvent(true, 'x', 0));
    ExpectNothingSentSinceLastLook();
    // Keysyms still go as they did.
    ASSERT_TRUE(vnc.KeyEvent(0, 0, U'b', true));
    // The keysym comes from the character argument here, as the first argument is 0: U'b' is sent
    // as 0x62.
    EXPECT_EQ(Next(8), KeyMessage(true, 'b'));
}

TEST_F(RawKeys, SwitchedOffAfterTheConfirmationSendsKeysymsAgain) {
    Open(WithRawKeys(), kEncodingsRawKeys);
    Confirm();
    ASSERT_TRUE(vnc.RawKeysActive());
    vnc.SetExtensions(TProtocolExtensions{});
    ASSERT_TRUE(vnc.SetEncodings());
    // The new list has to be taken first, or the marker check below would read it in place of its
    // key.
    EXPECT_EQ(Next(kEncodingsOff.size()), kEncodingsOff);
    EXPECT_FALSE(vnc.RawKeysActive());
    EXPECT_FALSE(vnc.RawKeyEvent(true, 'a', 0x1E));
    ExpectNothingSentSinceLastLook();
}

TEST_F(RawKeys, TheConfirmationEndsWithTheConnection) {
    Open(WithRawKeys(), kEncodingsRawKeys);
    Confirm();
    ASSERT_TRUE(vnc.RawKeysActive());
    vnc.Disconnect();
    ASSERT_TRUE(Server->WaitForClientClose());
    // The switch is on again, so the refusals below can only come from the missing confirmation.
    Open(WithRawKeys(), kEncodingsRawKeys);
    EXPECT_FALSE(vnc.RawKeysActive());
    EXPECT_FALSE(vnc.RawKeyEvent(true, 'a', 0x1E));
    ExpectNothingSentSinceLastLook();
}

TEST_F(RawKeys, BothLedFormsGiveTheLockKeysAndTheViewHearsEachChange) {
    Open(WithLeds(), kEncodingsLeds);
    TLockView View;
    EXPECT_EQ(vnc.ServerLockKeys(), -1);
    // The rows build on each other, as one connection and one view serve them all. The first goes
    // from -1 to Caps Lock and counts 1, the repeated 0x03 stays at 2, and 0xF8 has no known bit,
    // so the state falls to 0 and counts as change 3.
    struct {
        const char* sWhat;
        bool bVMware;
        uint32_t iState;
        int iExpected;
        int iChanges; // the view's count after the render
    } vCases[] = {
        {"QEMU: Caps Lock", false, 0x04, TVNCProto::kLedCapsLock, 1},
        {"QEMU: Num and Scroll Lock", false, 0x03, TVNCProto::kLedNumLock | TVNCProto::kLedScrollLock, 2},
        {"QEMU: the same again is no change", false, 0x03, TVNCProto::kLedNumLock | TVNCProto::kLedScrollLock,
         2},
        {"QEMU: unknown bits are ignored", false, 0xF8, 0, 3},
        {"VMware: Caps Lock", true, 0x00000004, TVNCProto::kLedCapsLock, 4},
        {"VMware: all three, unknown bits ignored", true, 0xFFFF0007, 7, 5},
        {"VMware: Num Lock", true, 0x00000002, TVNCProto::kLedNumLock, 6},
    };
    for (const auto& c : vCases) {
        SCOPED_TRACE(c.sWhat);
        TRfbStreamBuilder b(4);
        b.FramebufferUpdate(1).RectHeader(
            0, 0, 0, 0, c.bVMware ? RfbEncoding::kVMwareLedState : RfbEncoding::kQemuLedState);
        // The forms differ in length: VMware's state takes four bytes, QEMU's a single one.
        if (c.bVMware)
            b.U32(c.iState);
        else
            b.U8(uint8_t(c.iState));
        Play(b.Take());
        EXPECT_EQ(vnc.ServerLockKeys(), c.iExpected);
        // The view is handed over only in this call, so this is where it can hear of the change.
        vnc.RenderFrameBuffer(&View);
        EXPECT_EQ(View.iChanged, c.iChanges);
    }
    vnc.Disconnect();
    EXPECT_EQ(vnc.ServerLockKeys(), -1) << "the state belongs to its connection";
}

TEST_F(RawKeys, ALedStateInPiecesWaitsForItsByte) {
    Open(WithLeds(), kEncodingsLeds);
    TRfbStreamBuilder b(4);
    b.FramebufferUpdate(1).RectHeader(0, 0, 0, 0, RfbEncoding::kVMwareLedState).U32(0x00000004);
    Server->SendSplit(b.Take(), 4, 100);
    for (int i = 0; i < 2000 && vnc.FramesReceived() == 0; ++i) {
        ASSERT_TRUE(vnc.ReadArrived()) << vnc.FailureReason().toStdString();
        // Until the update is complete, the state has to read as unknown, however much of the
        // rectangle has arrived.
        if (vnc.FramesReceived() == 0) {
            EXPECT_EQ(vnc.ServerLockKeys(), -1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(vnc.ServerLockKeys(), TVNCProto::kLedCapsLock);
}

// Without its extension each rectangle is an encoding never asked for: the
// update fails exactly as it does for an unknown number.
TEST(RawKeysOff, TheRectanglesWithoutTheirExtensionAreEncodingsNeverAskedFor) {
    // The yardstick: a number the client does not know, sent with the same header and data as each
    // case.
    constexpr int32_t kUnknown = 0x7E57AB1E;
    // Two rows turn on the other extension, to show that one switch does not admit the other's
    // rectangles.
    struct {
        const char* sWhat;
        int32_t iEncoding;
        TProtocolExtensions Ext;
        std::vector<uint8_t> vData;
    } vCases[] = {
        {"raw keys confirmation, all off", RfbEncoding::kQemuExtendedKeyEvent, {}, {}},
        {"QEMU LED state, raw keys on",
         RfbEncoding::kQemuLedState,
         [] {
             TProtocolExtensions e;
             e.bRawKeyCodes = true;
             return e;
         }(),
         {4}},
        {"VMware LED state, all off", RfbEncoding::kVMwareLedState, {}, {0, 0, 0, 4}},
        {"raw keys confirmation, LEDs on",
         RfbEncoding::kQemuExtendedKeyEvent,
         [] {
             TProtocolExtensions e;
             e.bLockKeyLeds = true;
             return e;
         }(),
         {}},
    };
    for (const auto& c : vCases) {
        SCOPED_TRACE(c.sWhat);
        // Both viewers get the same extensions and frame size, which leaves the encoding number as
        // the only difference.
        TMemoryViewer Pseudo, Unknown;
        Pseudo.Vnc.SetExtensions(c.Ext);
        Unknown.Vnc.SetExtensions(c.Ext);
        ASSERT_TRUE(Pseudo.Open(64, 48, 4));
        ASSERT_TRUE(Unknown.Open(64, 48, 4));
        auto Build = [&](int32_t iEncoding) {
            TRfbStreamBuilder b(4);
            b.FramebufferUpdate(1).RectHeader(0, 0, 0, 0, iEncoding).Bytes(c.vData);
            return b.Take();
        };
        Pseudo.Feed(Build(c.iEncoding));
        Unknown.Feed(Build(kUnknown));
        // Further turns without new data check that the two also agree after the first result.
        for (int iTurn = 0; iTurn < 3; ++iTurn)
            EXPECT_EQ(Pseudo.Update(), Unknown.Update());
        EXPECT_FALSE(Pseudo.Vnc.RawKeysActive());
        EXPECT_EQ(Pseudo.Vnc.ServerLockKeys(), -1);
    }
}

} // namespace
