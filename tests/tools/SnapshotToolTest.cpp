// velkvnc-snapshot end to end against the scripted server: exit codes, the
// reason line, the bytes it sends, and the picture files it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "ImageDifference.h"
#include "support/ProgramRun.h"
#include "support/RealVncServers.h"
#include "support/RfbStreamBuilder.h"
#include "support/ScriptedRfbServer.h"

namespace {

// The scene's rectangles are placed for this size, and it must match what the scripted server
// announces by default. Both sides also go into the expected update requests as single low bytes,
// so they have to stay below 256.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
// SetEncodings with all three optional encodings (20 bytes) and SetPixelFormat (20).
constexpr size_t kSetupBytes = 20 + 20;
// One type byte, one incremental flag and four 16-bit fields (x, y, width, height): 1 + 1 + 4 * 2
// = 10.
constexpr size_t kRequestBytes = 10;

std::string ToolPath() {
    return std::string(VELK_BINARY_DIR) + "/velkvnc-snapshot";
}

// The tool's path goes first, as the program to run, and vArgs follow it. sInput becomes the
// tool's standard input. The default limit of 60 s lies well above the bounds the tests put on
// Run.dSeconds, so those checks judge slowness first.
TProgramRun RunTool(std::vector<std::string> vArgs, std::string sInput = {}, int iTimeoutMS = 60000) {
    TProgramRun Run;
    Run.vArgs = {ToolPath()};
    Run.vArgs.insert(Run.vArgs.end(), vArgs.begin(), vArgs.end());
    Run.sInput = std::move(sInput);
    Run.iTimeoutMS = iTimeoutMS;
    Run.Run();
    return Run;
}

// A double colon gives the port itself. A single colon counts displays instead, as in the --via
// test, where vnc.lan:1 means port 5901.
std::string ServerArg(const TScriptedRfbServer& Server) {
    return "127.0.0.1::" + std::to_string(Server.Port());
}

// The tool's stderr holds exactly one line.
::testing::AssertionResult OneLine(const std::string& s) {
    // The empty check comes first because back() needs a character. Text without a final newline
    // fails, and so does a second line, so a message that let a server's newline through would be
    // caught.
    if (s.empty() || s.back() != '\n' || std::count(s.begin(), s.end(), '\n') != 1)
        return ::testing::AssertionFailure() << "not one line: '" << s << "'";
    return ::testing::AssertionSuccess();
}

// --- the scene: one update with every encoding, and the picture it makes ---

// Colours as the server sends them (the top byte is ignored by the viewer).
constexpr uint32_t kGrey = 0x00202020, kRed = 0x00FF0000, kGreen = 0x0000C000, kBlue = 0x000000FF,
                   kYellow = 0x00FFFF00;

// The largest product, 63 * 0x0F1F2F, still fits an int. The mask drops what runs past 24 bits: i
// = 17 gives 0x0101121F and so 0x01121F. The multiplier is odd, so the 64 pixels all differ and a
// swapped or shifted one shows.
uint32_t RawPixel(int i) {
    return uint32_t(i * 0x0F1F2F) & 0xFFFFFF;
}

// The order of the four rectangles matters. CopyRect reads what RRE has just drawn: from (4, 4) it
// takes ten red rows and six grey ones to (0, 30). The Hextile tile then covers a corner of the
// green area. ExpectedScene has to repeat any change made here.
std::vector<uint8_t> TrueColourScene() {
    TRfbStreamBuilder b(4);
    b.FramebufferUpdate(4);
    b.RRERect(0, 0, kWidth, kHeight, kGrey, {{kRed, 4, 4, 20, 10}, {kGreen, 30, 20, 30, 20}});
    std::vector<uint32_t> vRaw;
    for (int i = 0; i < 64; ++i)
        vRaw.push_back(RawPixel(i));
    b.RawRect(40, 0, 8, 8, vRaw);
    b.CopyRect(0, 30, 16, 16, 4, 4);
    THextileTile Tile;
    // Hextile flags: 2 says a background colour follows, 4 a foreground colour, 8 subrectangles.
    // Without 16 the subrectangles carry no colour of their own and take the foreground, so the
    // one below is yellow and its leading 0 goes unused.
    Tile.S = 2 | 4 | 8;
    Tile.iBackground = kBlue;
    Tile.iForeground = kYellow;
    Tile.vSubrects = {{0, 2, 3, 5, 2}};
    b.HextileRect(48, 32, 16, 16, {Tile});
    return b.Take();
}

// The same picture painted pixel by pixel, without the viewer's code.
QImage ExpectedScene() {
    QImage Image(kWidth, kHeight, QImage::Format_ARGB32);
    // The scene's colours have a zero top byte, so the alpha is set here to make each pixel
    // opaque, as in a saved picture.
    const auto Fill = [&](int x, int y, int w, int h, uint32_t c) {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                Image.setPixel(i, j, 0xFF000000u | c);
    };
    // From here on the steps follow the order of the rectangles in TrueColourScene, since later
    // ones paint over earlier ones.
    Fill(0, 0, kWidth, kHeight, kGrey);
    Fill(4, 4, 20, 10, kRed);
    Fill(30, 20, 30, 20, kGreen);
    for (int i = 0; i < 64; ++i)
        Image.setPixel(40 + i % 8, i / 8, 0xFF000000u | RawPixel(i));
    // The copy keeps the pixels as they were before the CopyRect step, so the result would stay
    // right even if source and target were moved to overlap.
    const QImage Before = Image.copy();
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i)
            Image.setPixel(i, 30 + j, Before.pixel(4 + i, 4 + j));
    Fill(48, 32, 16, 16, kBlue);
    // Subrectangle positions count from the tile's corner: (48 + 2, 32 + 3) = (50, 35).
    Fill(50, 35, 5, 2, kYellow);
    return Image;
}

// GoogleTest builds a new fixture for each test, so each has its own directory, which goes away
// with the fixture. Within one test the files stay, and cases that reuse a name write to the same
// path.
class SnapshotTool : public ::testing::Test {
  protected:
    QTemporaryDir FDir;
    std::string Output(const char* sName) const { return FDir.filePath(sName).toStdString(); }
};

} // namespace

TEST_F(SnapshotTool, WritesEveryFormat) {
    ASSERT_TRUE(FDir.isValid());
    // Names in capitals check that the ending is matched without regard to case. GIF can count as
    // lossless because the scene has at most 69 colours, five plain ones and 64 raw ones, which
    // fit its table of 256.
    const struct {
        const char* sName;
        const char* sQtFormat;
        bool bLossless;
    } Cases[] = {
        {"shot.png", "png", true}, {"SHOT.PNG", "png", true},   {"shot.bmp", "bmp", true},
        {"shot.gif", "gif", true}, {"shot.jpg", "jpeg", false}, {"shot.JPEG", "jpeg", false},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.sName);
        TScriptedRfbServer Server;
        Server.SendAsync(TrueColourScene());
        const TProgramRun Run = RunTool({ServerArg(Server), Output(Case.sName)});
        ASSERT_EQ(Run.iExitCode, 0) << Run.Describe();
        EXPECT_TRUE(Run.sError.empty()) << Run.sError;
        QImage Saved(QString::fromStdString(Output(Case.sName)), Case.sQtFormat);
        ASSERT_FALSE(Saved.isNull());
        // The loaders return different pixel layouts, such as an indexed one for GIF, so the
        // picture is brought to the layout of ExpectedScene before the two are compared.
        Saved = Saved.convertToFormat(QImage::Format_ARGB32);
        const TDifference d = Difference(Saved, ExpectedScene());
        // JPEG blurs the hard edges of the scene, so single pixels may be far off and just the
        // mean is bounded.
        if (Case.bLossless)
            EXPECT_EQ(d.iMax, 0);
        else
            EXPECT_LT(d.dMean, 8.0);
    }
}

TEST_F(SnapshotTool, PaletteModeDecodesThroughTheColourMap) {
    TScriptedRfbServer Server;
    TRfbStreamBuilder b(1);
    // The entries start at index 1, so these are colours 1 and 2, and 0 stays unset. Components
    // have 16 bits, of which the high byte counts: 0xFF00, 0x8000, 0x00FF must become FF, 80, 00,
    // which tells it from taking the low byte or rounding.
    b.SetColourMapEntries(1, {{0xFF00, 0x8000, 0x00FF}, {0x1200, 0x3400, 0x5600}});
    b.FramebufferUpdate(2);
    // Pixels are one-byte indices here: colour 1 everywhere, colour 2 in a square that covers (12,
    // 12). The raw rectangle then sets the first two pixels to 0 and 2.
    b.RRERect(0, 0, kWidth, kHeight, 1, {{2, 10, 10, 5, 5}});
    b.RawRect(0, 0, 2, 1, {0, 2});
    Server.SendAsync(b.Take());
    const TProgramRun Run = RunTool({"--colour-mode", "256", ServerArg(Server), Output("p.png")});
    ASSERT_EQ(Run.iExitCode, 0) << Run.Describe();
    const QImage Saved(QString::fromStdString(Output("p.png")));
    ASSERT_EQ(Saved.size(), QSize(kWidth, kHeight));
    EXPECT_EQ(Saved.pixel(0, 0), 0xFF000000u); // entry 0: opaque black
    EXPECT_EQ(Saved.pixel(1, 0), 0xFF123456u);
    EXPECT_EQ(Saved.pixel(12, 12), 0xFF123456u);
    EXPECT_EQ(Saved.pixel(40, 40), 0xFFFF8000u);
    // It asked for 8-bit colour-mapped pixels.
    const TRfbBytes vSent = Server.ReceivedAfterHandshake();
    ASSERT_GE(vSent.size(), kSetupBytes);
    // SetPixelFormat starts at byte 20, after SetEncodings. Its type and three padding bytes come
    // before the format, so bits per pixel is at 20 + 4 and the true-colour flag three bytes
    // further on.
    EXPECT_EQ(vSent[20], 0); // SetPixelFormat
    EXPECT_EQ(vSent[24], 8); // bits per pixel
    EXPECT_EQ(vSent[27], 0); // not true colour
}

// SetEncodings, SetPixelFormat, a full request, then incremental ones with
// the frame interval slept out between them; the file shows the Nth frame.
TEST_F(SnapshotTool, DrivesTheUpdateCycleLikeTheFrameThread) {
    TScriptedRfbServer Server;
    const auto SolidUpdate = [](uint32_t iColour) {
        return TRfbStreamBuilder(4).FramebufferUpdate(1).RRERect(0, 0, kWidth, kHeight, iColour, {}).Take();
    };
    Server.SendAsync(SolidUpdate(kRed));
    // The second frame goes out once the full request and the first
    // incremental one are in (14 handshake bytes, SetEncodings with RRE,
    // SetPixelFormat), so the next turn, one interval later, reads it.
    Server.AwaitReceived(14 + 12 + 20 + 2 * kRequestBytes);
    // The 14 handshake bytes are 12 of version, one security choice and one ClientInit, which
    // makes 14 + 12 + 20 + 20 = 66 bytes to wait for. Both frames are scripted before the tool
    // starts, since RunTool returns after the tool has ended.
    Server.SendAsync(SolidUpdate(kBlue));
    const TProgramRun Run =
        RunTool({"--encodings", "rre", "--frames", "2", "--fps", "5", ServerArg(Server), Output("n.bmp")});
    ASSERT_EQ(Run.iExitCode, 0) << Run.Describe();
    // Blue is the second frame. Red would mean that the tool saved the first one.
    EXPECT_EQ(QImage(QString::fromStdString(Output("n.bmp"))).pixel(5, 5), 0xFF0000FFu);
    // The second incremental request waited out one interval of 200 ms.
    EXPECT_GE(Run.dSeconds, 0.18);

    const TRfbBytes vSent = Server.ReceivedAfterHandshake();
    // Type 2, a padding byte and a 16-bit count, then four bytes for each encoding: RRE (2) and
    // Raw (0), which the tool adds itself.
    const TRfbBytes vEncodings = {2, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0};
    // Three requests at least: the full one and two incremental ones. More are accepted, but the
    // next check wants the rest to be whole requests.
    ASSERT_GE(vSent.size(), vEncodings.size() + 20 + 3 * kRequestBytes);
    EXPECT_TRUE(std::equal(vEncodings.begin(), vEncodings.end(), vSent.begin()));
    const size_t iFormat = vEncodings.size();
    EXPECT_EQ(vSent[iFormat], 0);
    EXPECT_EQ(vSent[iFormat + 4], 32);
    EXPECT_EQ(vSent[iFormat + 7], 1);
    const size_t iRequests = iFormat + 20;
    ASSERT_EQ((vSent.size() - iRequests) % kRequestBytes, 0u);
    // Just the first request has the incremental flag at 0, to get the whole picture. Each one
    // covers the full frame.
    for (size_t i = iRequests, n = 0; i < vSent.size(); i += kRequestBytes, ++n) {
        const TRfbBytes vExpected = {3, uint8_t(n == 0 ? 0 : 1), 0, 0, 0, 0, 0, kWidth, 0, kHeight};
        EXPECT_TRUE(std::equal(vExpected.begin(), vExpected.end(), vSent.begin() + std::ptrdiff_t(i)))
            << "request " << n;
    }
}

// The tool sends its own order, whatever the order in the option: "copyrect,hextile" still gives
// Hextile (5) before CopyRect (1). Raw (0) comes last and is counted, so an empty list announces
// one encoding.
TEST_F(SnapshotTool, EncodingsOptionPicksTheList) {
    const struct {
        const char* sList;
        TRfbBytes vExpected;
    } Cases[] = {
        {"hextile,rre,copyrect", {2, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0}},
        {"copyrect,hextile", {2, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 0}},
        {"hextile", {2, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 0}},
        {"copyrect", {2, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0}},
        {"", {2, 0, 0, 1, 0, 0, 0, 0}},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.sList);
        TScriptedRfbServer Server;
        // An update without rectangles still counts as a frame, so it is enough to let the tool
        // finish with exit code 0.
        Server.SendAsync(TRfbStreamBuilder(4).FramebufferUpdate(0).Take());
        const TProgramRun Run = RunTool({"--encodings", Case.sList, ServerArg(Server), Output("e.png")});
        ASSERT_EQ(Run.iExitCode, 0) << Run.Describe();
        const TRfbBytes vSent = Server.ReceivedAfterHandshake();
        ASSERT_GE(vSent.size(), Case.vExpected.size());
        EXPECT_EQ(TRfbBytes(vSent.begin(), vSent.begin() + std::ptrdiff_t(Case.vExpected.size())),
                  Case.vExpected);
    }
}

TEST_F(SnapshotTool, PasswordFromStandardInput) {
    for (uint8_t iType : {uint8_t(2), uint8_t(21)}) {
        SCOPED_TRACE(int(iType));
        // The key bytes of a password are its Latin-1 bytes; the terminal
        // sends UTF-8, which the tool decodes.
        TRfbHandshake Handshake;
        Handshake.vSecurityTypes = {iType};
        // Eight bytes in Latin-1, while the input below has ten in UTF-8. Passing the input on
        // undecoded would give another key.
        Handshake.sPassword = "p\xE4ssw\xF6rd";
        TScriptedRfbServer Server(Handshake);
        Server.SendAsync(TrueColourScene());
        // The password ends at the first line break. Neither the carriage return nor the line
        // after it may become part of it.
        const TProgramRun Run = RunTool({"--password-stdin", ServerArg(Server), Output("pw.png")},
                                        "p\xC3\xA4ssw\xC3\xB6rd\r\nnext line\n");
        EXPECT_EQ(Run.iExitCode, 0) << Run.Describe() << "\n" << Server.HandshakeError();
    }
}

// Each failure: exit code 1 and one line on standard error that says why.
TEST_F(SnapshotTool, FailuresGiveExitCodeOneAndAReason) {
    // vSends goes out in order after the handshake, then the server closes if bClose is set.
    // sReasonPart has to appear somewhere in the error line.
    struct TCase {
        const char* sName;
        TRfbHandshake Handshake;
        std::vector<TRfbBytes> vSends;
        bool bClose = false;
        std::vector<std::string> vOptions;
        std::string sInput;
        std::string sReasonPart;
    };
    // An empty list of security types is how an RFB server refuses, and a reason text follows it.
    // The newline and the escape character must each come out as '?', so the server can neither
    // break the single line nor control the terminal.
    TRfbHandshake Refusing;
    Refusing.vSecurityTypes = {};
    Refusing.sReason = "too many\n\x1b[31mclients";
    TRfbHandshake WithPassword;
    WithPassword.vSecurityTypes = {2};
    WithPassword.sPassword = "right";
    TRfbHandshake NotRfb;
    NotRfb.bRawOnly = true;
    NotRfb.vScript = {TScriptStep::SendBytes(ToBytes("HTTP/1.1 400 Bad Request\r\n\r\n")),
                      TScriptStep::ClosePeer()};
    // At four bytes a pixel this frame would take about 17 GB, so the tool has to turn it down by
    // its size.
    TRfbHandshake HugeFrame;
    HugeFrame.ServerInit.iWidth = 65535;
    HugeFrame.ServerInit.iHeight = 65535;
    // The length is just under 2 GiB. It has to be rejected from the declared number, before that
    // much is allocated or awaited.
    TRfbHandshake LongName;
    LongName.ServerInit.iDeclaredNameLength = 0x7FFFFFF0u;
    const TRfbBytes vHalfUpdate = [] {
        TRfbBytes v = TRfbStreamBuilder(4).FramebufferUpdate(1).RectHeader(0, 0, 10, 10, 0).Take();
        v.resize(v.size() + 100); // 100 of 400 pixel bytes
        return v;
    }();

    const TCase Cases[] = {
        {"refusal with a reason",
         Refusing,
         {},
         false,
         {},
         "",
         "refused the connection: too many??[31mclients"},
        {"wrong password", WithPassword, {}, false, {"--password-stdin"}, "wrong\n", "scripted refusal"},
        {"password wanted", WithPassword, {}, false, {}, "", "--password-stdin"},
        {"no password on stdin",
         WithPassword,
         {},
         false,
         {"--password-stdin"},
         "",
         "standard input held none"},
        {"not an RFB server", NotRfb, {}, false, {}, "", "did not answer as a VNC server"},
        {"frame too large", HugeFrame, {}, false, {}, "", "65535 x 65535 pixels is larger than"},
        {"name too long", LongName, {}, false, {}, "", "exceeds the limit"},
        {"closed mid-update", {}, {vHalfUpdate}, true, {}, "", "closed the connection (0 of 1 frame read)"},
        {"unknown message type", {}, {{9, 1, 2, 3}}, false, {}, "", "a message this viewer does not know"},
        {"silent server", {}, {}, false, {"--timeout", "2"}, "", "timed out after 2 seconds"},
        {"frames short of the count",
         {},
         {TRfbStreamBuilder(4).FramebufferUpdate(0).FramebufferUpdate(0).Take()},
         false,
         {"--timeout", "2", "--frames", "3"},
         "",
         "(2 of 3 frames read)"},
    };
    // The sends and the close are scripted before the tool starts. All cases share the name
    // fail.png, so a picture left behind by one would fail the later ones too.
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.sName);
        TScriptedRfbServer Server(Case.Handshake);
        for (const TRfbBytes& v : Case.vSends)
            Server.SendAsync(v);
        if (Case.bClose)
            Server.Close();
        std::vector<std::string> vArgs = Case.vOptions;
        vArgs.push_back(ServerArg(Server));
        vArgs.push_back(Output("fail.png"));
        const TProgramRun Run = RunTool(vArgs, Case.sInput);
        EXPECT_EQ(Run.iExitCode, 1) << Run.Describe();
        EXPECT_TRUE(OneLine(Run.sError));
        // rfind with position 0 tries the start of the text alone, so this checks a prefix.
        EXPECT_EQ(Run.sError.rfind("velkvnc-snapshot: ", 0), 0u) << Run.sError;
        EXPECT_NE(Run.sError.find(Case.sReasonPart), std::string::npos) << Run.sError;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(Output("fail.png"))));
        EXPECT_LT(Run.dSeconds, 20.0);
    }
}

// Without --password-stdin the attempt is abandoned before any response is
// sent: a wrong guess could cost a lock-out on a real server.
TEST_F(SnapshotTool, NoResponseWithoutAPassword) {
    TRfbHandshake Handshake;
    Handshake.vSecurityTypes = {2};
    Handshake.sPassword = "right";
    TScriptedRfbServer Server(Handshake);
    const TProgramRun Run = RunTool({ServerArg(Server), Output("x.png")});
    EXPECT_EQ(Run.iExitCode, 1) << Run.Describe();
    // Received() is compared after the client has closed, when no late bytes can follow. The 13
    // bytes expected are the version line and the choice of type 2; a response would add 16 more.
    EXPECT_TRUE(Server.WaitForClientClose());
    TRfbBytes vExpected = ToBytes("RFB 003.008\n");
    vExpected.push_back(2);
    EXPECT_EQ(Server.Received(), vExpected);
}

TEST_F(SnapshotTool, ConnectionRefused) {
    // The port comes from FreeLoopbackPort and no server is started on it, so the connection
    // attempt itself has to fail.
    const TProgramRun Run = RunTool({"127.0.0.1::" + std::to_string(FreeLoopbackPort()), Output("x.png")});
    EXPECT_EQ(Run.iExitCode, 1) << Run.Describe();
    EXPECT_TRUE(OneLine(Run.sError));
    EXPECT_NE(Run.sError.find("cannot connect to 127.0.0.1:"), std::string::npos) << Run.sError;
}

TEST_F(SnapshotTool, UnwritableOutput) {
    TScriptedRfbServer Server;
    Server.SendAsync(TrueColourScene());
    // The parent directory is never created. The server delivers a complete picture, so the
    // failure comes from writing the file.
    const std::string sOutput = Output("no-such-dir") + "/x.png";
    const TProgramRun Run = RunTool({ServerArg(Server), sOutput});
    EXPECT_EQ(Run.iExitCode, 1) << Run.Describe();
    EXPECT_TRUE(OneLine(Run.sError));
    EXPECT_NE(Run.sError.find("cannot write"), std::string::npos) << Run.sError;
}

// A server that keeps a message alive by trickling it, a byte now and then,
// never lets a read time out; the run's own bound still ends it.
TEST_F(SnapshotTool, TimeoutBoundsATricklingServer) {
    TScriptedRfbServer Server;
    TRfbBytes vUpdate = TRfbStreamBuilder(4).FramebufferUpdate(1).RectHeader(0, 0, 10, 10, 0).Take();
    vUpdate.resize(vUpdate.size() + 400);
    // The message has 4 + 12 + 400 = 416 bytes. Sent one by one, 500 ms apart, it would take about
    // 208 s, far beyond both the tool's 2 s and the 15 s allowed below.
    Server.SendSplit(vUpdate, int(vUpdate.size()), 500);
    const TProgramRun Run = RunTool({"--timeout", "2", ServerArg(Server), Output("t.png")});
    EXPECT_EQ(Run.iExitCode, 1) << Run.Describe();
    EXPECT_TRUE(OneLine(Run.sError));
    EXPECT_NE(Run.sError.find("timed out after 2 seconds"), std::string::npos) << Run.sError;
    EXPECT_LT(Run.dSeconds, 15.0);
}

TEST_F(SnapshotTool, UsageErrorsAndHelp) {
    // In turn: no arguments, a missing output, a frame rate out of range, an unsupported file
    // ending, and a password on the command line, which is no option. Wrong usage has exit code 2,
    // apart from the 1 of a failed run, and keeps standard output empty.
    for (const auto& vArgs : std::vector<std::vector<std::string>>{{},
                                                                   {"host"},
                                                                   {"--fps", "99", "host", "o.png"},
                                                                   {"host", "o.tiff"},
                                                                   {"--password", "x", "h", "o.png"}}) {
        const TProgramRun Run = RunTool(vArgs);
        EXPECT_EQ(Run.iExitCode, 2) << Run.Describe();
        EXPECT_NE(Run.sError.find("Usage: velkvnc-snapshot [OPTIONS] SERVER OUTPUT"), std::string::npos);
        EXPECT_TRUE(Run.sOutput.empty());
    }
    const TProgramRun Help = RunTool({"--help"});
    EXPECT_EQ(Help.iExitCode, 0) << Help.Describe();
    // Help that was asked for goes to standard output with exit code 0, while the same text after
    // a mistake goes to standard error.
    EXPECT_EQ(Help.sOutput.rfind("Usage: velkvnc-snapshot [OPTIONS] SERVER OUTPUT\n", 0), 0u);
    EXPECT_TRUE(Help.sError.empty());
}

// --via runs the ssh found in PATH, in batch mode, and a failure of it is
// reported in its own words with exit code 1.
TEST_F(SnapshotTool, ViaReportsSshsFailure) {
    ASSERT_TRUE(FDir.isValid());
    const std::string sFake = Output("ssh");
    {
        std::FILE* pFile = std::fopen(sFake.c_str(), "w");
        ASSERT_NE(pFile, nullptr);
        std::fprintf(pFile,
                     "#!/bin/sh\n"
                     "printf '%%s\\n' \"$@\" > '%s'\n"
                     "echo 'ssh: connect to host gw.invalid port 2222: Connection refused' >&2\n"
                     "exit 255\n",
                     Output("args").c_str());
        // Closing writes out the buffered script. It has to come before the run also because Linux
        // can refuse to execute a file that is open for writing.
        std::fclose(pFile);
        ASSERT_EQ(chmod(sFake.c_str(), 0700), 0);
    }
    const char* szPath = std::getenv("PATH");
    TProgramRun Run;
    // env changes PATH for the tool alone, not for the test process. The test's directory comes
    // first so that its ssh is found before an installed one.
    Run.vArgs = {"/usr/bin/env",
                 "PATH=" + FDir.path().toStdString() + ":" + (szPath ? szPath : ""),
                 ToolPath(),
                 "--via",
                 "alice@gw.invalid:2222",
                 "vnc.lan:1",
                 Output("x.png")};
    Run.iTimeoutMS = 60000;
    Run.Run();
    EXPECT_EQ(Run.iExitCode, 1) << Run.Describe();
    EXPECT_TRUE(OneLine(Run.sError));
    EXPECT_NE(Run.sError.find(
                  "the SSH tunnel to vnc.lan:5901 through alice@gw.invalid:2222 failed: ssh: connect to "
                  "host gw.invalid port 2222: Connection refused"),
              std::string::npos)
        << Run.sError;
    std::FILE* pArgs = std::fopen(Output("args").c_str(), "r");
    ASSERT_NE(pArgs, nullptr);
    char szArgs[512] = {};
    // One byte less than the buffer is read, so the zeroed array stays terminated.
    const size_t n = std::fread(szArgs, 1, sizeof szArgs - 1, pArgs);
    std::fclose(pArgs);
    const std::string sArgs(szArgs, n);
    // The position must be 0, so these are the first arguments, with the port split off from the
    // host into -p. The match stops before the local port, which differs from run to run.
    EXPECT_EQ(sArgs.find("-N\n-o\nExitOnForwardFailure=yes\n-o\nBatchMode=yes\n-p\n2222\n-L\n127.0.0.1:"), 0u)
        << sArgs;
    // Display 1 has become port 5901. The "--" ends ssh's options, so a host name that starts with
    // a dash is not taken for one.
    EXPECT_NE(sArgs.find(":vnc.lan:5901\n--\nalice@gw.invalid\n"), std::string::npos) << sArgs;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Output("x.png"))));
}
