// TRfbMessageWriter: the bytes of every client message, and which of them
// the byte counter takes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "protocol/RfbMessageWriter.h"
#include "support/ScriptedRfbServer.h"

namespace {

// One row pairs a call on the writer with the exact bytes it must put on the wire. The rows run in
// table order over a single connection and are walked twice: first to write and check the counter,
// then to cut the received stream back into messages.
struct TWriterCase {
    const char* sWhat;
    std::function<void(TRfbMessageWriter&)> Write;
    TRfbBytes vExpected;
    // False for the security type, both 16-byte responses and ClientInit: their bytes still reach
    // the server but leave the counter alone.
    bool bCounted;
};

} // namespace

TEST(RfbMessageWriter, BytesAndCountOfEveryMessage) {
    const TRfbAuthResponse Response = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xFF};
    // A 16-bit big-endian format, so that every field shows at its offset.
    const TRfbPixelFormat Rgb565{16, 16, true, true, 31, 63, 31, 11, 5, 0};
    // The negative value must go out as two's complement, most significant byte first: -239 is
    // 0xFFFFFF11.
    const int32_t vEncodings[] = {5, -239, 0};
    // Some rows capture the locals above by reference, so those must stay alive until the write
    // loop has run.
    const TWriterCase kCases[] = {
        {"version 3.3", [](auto& w) { w.ProtocolVersion(TRFBVer::VER3_3); }, ToBytes("RFB 003.003\n"), true},
        {"version 3.7", [](auto& w) { w.ProtocolVersion(TRFBVer::VER3_7); }, ToBytes("RFB 003.007\n"), true},
        {"version 3.8", [](auto& w) { w.ProtocolVersion(TRFBVer::VER3_8); }, ToBytes("RFB 003.008\n"), true},
        {"security type", [](auto& w) { w.SecurityType(21); }, {21}, false},
        {"VNC response", [&](auto& w) { w.VncAuthResponse(Response); },
         TRfbBytes(Response.begin(), Response.end()), false},
        {"MD5 digest", [&](auto& w) { w.Md5Digest(Response); }, TRfbBytes(Response.begin(), Response.end()),
         false},
        {"ClientInit shared", [](auto& w) { w.ClientInit(true); }, {1}, false},
        {"ClientInit exclusive", [](auto& w) { w.ClientInit(false); }, {0}, false},
        {"SetPixelFormat",
         [&](auto& w) { w.SetPixelFormat(Rgb565); },
         {0, 0, 0, 0, 16, 16, 1, 1, 0, 31, 0, 63, 0, 31, 11, 5, 0, 0, 0, 0},
         true},
        {"SetEncodings, a negative one among them",
         [&](auto& w) { w.SetEncodings(vEncodings); },
         {2, 0, 0, 3, 0, 0, 0, 5, 0xFF, 0xFF, 0xFF, 0x11, 0, 0, 0, 0},
         true},
        {"SetEncodings, none", [](auto& w) { w.SetEncodings({}); }, {2, 0, 0, 0}, true},
        {"FramebufferUpdateRequest, incremental",
         [](auto& w) { w.FramebufferUpdateRequest(true, 0x102, 0x304, 0x506, 0x708); },
         {3, 1, 1, 2, 3, 4, 5, 6, 7, 8},
         true},
        {"FramebufferUpdateRequest, full, low 16 bits",
         [](auto& w) { w.FramebufferUpdateRequest(false, -1, 0x10000, 65535, 0); },
         {3, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0},
         true},
        {"KeyEvent press", [](auto& w) { w.KeyEvent(true, 0xFFE1); }, {4, 1, 0, 0, 0, 0, 0xFF, 0xE1}, true},
        {"KeyEvent release, 32-bit keysym",
         [](auto& w) { w.KeyEvent(false, 0x01000041); },
         {4, 0, 0, 0, 1, 0, 0, 0x41},
         true},
        {"PointerEvent", [](auto& w) { w.PointerEvent(5, 300, -2); }, {5, 5, 0x01, 0x2C, 0xFF, 0xFE}, true},
        {"ExtendedPointerEvent, forward with left and right",
         [](auto& w) { w.ExtendedPointerEvent(5, 2, 300, -2); },
         {5, 0x85, 0x01, 0x2C, 0xFF, 0xFE, 2},
         true},
        {"SetDesktopSize, one screen",
         [](auto& w) {
             // Nearly every byte differs, so swapped fields or a wrong byte order show up. The
             // size 0x514 by 0x384 appears twice in the message, once for the desktop and once for
             // the screen.
             const TRemoteScreen Screen{0x01020304, 1, 2, 0x514, 0x384, 0x0A0B0C0D};
             w.SetDesktopSize(0x514, 0x384, std::span(&Screen, 1));
         },
         {251, 0, 0x05, 0x14, 0x03, 0x84, 1,    0,    1,    2,    3,    4,
          0,   1, 0,    2,    0x05, 0x14, 0x03, 0x84, 0x0A, 0x0B, 0x0C, 0x0D},
         true},
        {"SetDesktopSize, no screens",
         [](auto& w) { w.SetDesktopSize(1, 1, {}); },
         {251, 0, 0, 1, 0, 1, 0, 0},
         true},
        {"ClientCutText",
         [](auto& w) { w.ClientCutText(QString::fromUtf16(u"a\u00E9\u20AC")); },
         {6, 0, 0, 0, 0, 0, 0, 3, 0x61, 0xE9, 0xAC},
         true},
        {"ClientCutText, empty", [](auto& w) { w.ClientCutText(QString()); }, {6, 0, 0, 0, 0, 0, 0, 0}, true},
    };

    TRfbHandshake hs;
    hs.bRawOnly = true;
    TScriptedRfbServer Server(hs);
    TTCPClient Transport;
    Transport.Host = "127.0.0.1";
    Transport.Port = Server.Port();
    Transport.Connect();
    // The writer adds to this variable itself, so it has to outlive the writer.
    int64_t iBytesSent = 0;
    TRfbMessageWriter Writer(Transport, iBytesSent);

    TRfbBytes vExpectedStream;
    int64_t iExpectedCount = 0;
    for (const TWriterCase& c : kCases) {
        c.Write(Writer);
        // Uncounted messages are appended too, since the stream holds everything that was written.
        AppendBytes(vExpectedStream, c.vExpected);
        if (c.bCounted)
            iExpectedCount += int64_t(c.vExpected.size());
        // The total is cumulative: 36 after the three 12-byte version lines, still 36 through
        // ClientInit, then 56 after the 20 bytes of SetPixelFormat. One miscount therefore makes
        // the later rows fail as well.
        EXPECT_EQ(iBytesSent, iExpectedCount) << c.sWhat;
    }
    // The server receives on its own schedule, so wait for the full length before taking the copy.
    ASSERT_TRUE(Server.WaitForReceived(vExpectedStream.size()));
    const TRfbBytes vReceived = Server.Received();
    // This must stop the test on a mismatch, because the slices below would otherwise run past the
    // end of the copy.
    ASSERT_EQ(vReceived.size(), vExpectedStream.size());
    size_t iOffset = 0;
    for (const TWriterCase& c : kCases) {
        // The slice starts where the previous rows end: the security type sits at offset 36 and
        // the VNC response fills 37 to 52.
        EXPECT_EQ(TRfbBytes(vReceived.begin() + long(iOffset),
                            vReceived.begin() + long(iOffset + c.vExpected.size())),
                  c.vExpected)
            << c.sWhat;
        iOffset += c.vExpected.size();
    }
}

TEST(RfbMessageWriter, AFailedWriteRaisesAndCountsNothing) {
    TTCPClient Transport; // never connected: no I/O handler
    // Starting from 7 instead of 0 lets a reset show as well as an increment.
    int64_t iBytesSent = 7;
    TRfbMessageWriter Writer(Transport, iBytesSent);
    // All three messages are of kinds that count when they succeed, so an unchanged total can only
    // come from the failure.
    EXPECT_THROW(Writer.ProtocolVersion(TRFBVer::VER3_8), ETCPError);
    EXPECT_THROW(Writer.KeyEvent(true, 0x61), ETCPError);
    EXPECT_THROW(Writer.ClientCutText(QStringLiteral("abc")), ETCPError);
    EXPECT_EQ(iBytesSent, 7);
}
