// The remote-resize and local-cursor extensions end to end: velkvnc-snapshot
// on the scripted server saves the frame in its new size and asks for
// updates of that size, and TigerVNC's Xvnc, resized with xrandr while a
// connection runs, gives a frame of the new size equal to the X server's
// own screenshot, and a pointer shape.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <QImage>
#include <QTemporaryDir>

#include "ImageDifference.h"
#include "SnapshotCapture.h"
#include "protocol/VNCProto.h"
#include "support/RfbStreamBuilder.h"
#include "support/ScriptedRfbServer.h"

namespace {

using namespace std::chrono_literals;

constexpr size_t kRequestBytes = 10;

} // namespace

// The first update grows the 64 x 48 frame to 80 x 40 and paints it; the
// second, sent once the client has asked twice, paints the new corner.
TEST(SnapshotPseudo, SavesTheFrameInItsNewSizeAndAsksForThatSize) {
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const std::string sOutput = Dir.filePath("resized.png").toStdString();
    TScriptedRfbServer Server;
    TRfbStreamBuilder b(4);
    b.FramebufferUpdate(2).RectHeader(0, 0, 80, 40, RfbEncoding::kDesktopSize);
    b.RRERect(0, 0, 80, 40, 0x00FF0000, {});
    Server.SendAsync(b.Take());
    // 14 handshake bytes, SetEncodings of RRE, Raw and the two resize
    // pseudo-encodings, SetPixelFormat, the full and two incremental
    // requests: by the third request the resize has been read (it was there
    // from the start), so at least one request asks for the new size before
    // the second update can end the run. (After only two, both updates may
    // be read in one turn, before any request for the new size.)
    Server.AwaitReceived(14 + 20 + 20 + 3 * kRequestBytes);
    Server.SendAsync(b.FramebufferUpdate(1).RRERect(70, 30, 10, 10, 0x000000FF, {}).Take());

    const TProgramRun Run =
        RunProgram({SnapshotToolPath(), "--encodings", "rre,resize", "--frames", "2", "--fps", "20",
                    "127.0.0.1::" + std::to_string(Server.Port()), sOutput});
    ASSERT_EQ(Run.iExitCode, 0) << Run.Describe();
    const QImage Saved(QString::fromStdString(sOutput));
    ASSERT_EQ(Saved.size(), QSize(80, 40));
    EXPECT_EQ(Saved.pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(Saved.pixel(69, 39), 0xFFFF0000u);
    EXPECT_EQ(Saved.pixel(79, 39), 0xFF0000FFu);

    // Requests for the old size until the new one was read, then for the new.
    const TRfbBytes vSent = Server.ReceivedAfterHandshake();
    const size_t iRequests = 20 + 20;
    ASSERT_GE(vSent.size(), iRequests + 3 * kRequestBytes);
    ASSERT_EQ((vSent.size() - iRequests) % kRequestBytes, 0u);
    bool bNewSize = false;
    for (size_t i = iRequests; i < vSent.size(); i += kRequestBytes) {
        const int w = vSent[i + 6] << 8 | vSent[i + 7], h = vSent[i + 8] << 8 | vSent[i + 9];
        if (w == 80 && h == 40)
            bNewSize = true;
        else
            EXPECT_FALSE(bNewSize) << "a request for " << w << " x " << h << " after the resize";
        EXPECT_TRUE((w == 64 && h == 48) || (w == 80 && h == 40)) << w << " x " << h;
    }
    EXPECT_TRUE(bNewSize);
}

class XvncPseudo : public ::testing::Test {
  protected:
    TSnapshotCapture FCapture;
    TVNCProto FVnc;
    bool FFirstTurn = true;

    void SetUp() override {
        TRealVncServer::TOptions Options;
        Options.Kind = TRealVncServer::TKind::Xvnc;
        Options.iWidth = 320;
        Options.iHeight = 240;
        // The classic root stipple and X pointer: a newer X server starts
        // with a plain root and no pointer shape at all.
        Options.vExtraArgs = {"-retro"};
        FCapture.StartOrSkip(Options, {"xwd", "xrandr"});
    }

    std::string Display() const { return FCapture.Display(); }
    TRealVncServer& Server() { return FCapture.Server(); }

    // Connects with the extensions and all the basic encodings, true colour.
    void Open(const TProtocolExtensions& Extensions) {
        FVnc.SetExtensions(Extensions);
        ASSERT_TRUE(FVnc.Connect(QStringLiteral("127.0.0.1"), Server().Port())) << Server().Log();
        FVnc.SetEncodingHextile(true);
        FVnc.SetEncodingRRE(true);
        FVnc.SetEncodingCopyRect(true);
        ASSERT_TRUE(FVnc.SetEncodings());
        FVnc.SetTrueColor(true);
        ASSERT_TRUE(FVnc.SetPixelFormat());
    }

    // Update turns as the frame thread runs them, until Done() holds or the
    // time is up; false then, or when a turn fails.
    template <class F> bool TurnsUntil(F Done, std::chrono::seconds Limit) {
        const auto tGiveUp = std::chrono::steady_clock::now() + Limit;
        while (std::chrono::steady_clock::now() < tGiveUp) {
            if (!FVnc.UpdateFrameBuffer(0, 0, FVnc.Width(), FVnc.Height(), !FFirstTurn))
                return false;
            FFirstTurn = false;
            if (Done())
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
};

TEST_F(XvncPseudo, ResizedWithXrandrTheFrameTakesTheNewSizeAndEqualsTheScreen) {
    // The local cursor too: for a client that draws the pointer itself, and
    // has put it where it is, Xvnc leaves it out of the frame, as the
    // screenshot does.
    TProtocolExtensions Extensions;
    Extensions.bRemoteResize = true;
    Extensions.bLocalCursor = true;
    Open(Extensions);
    ASSERT_TRUE(FVnc.PointerEvent(0, 5, 5));
    ASSERT_TRUE(TurnsUntil([&] { return FVnc.FramesReceived() >= 1; }, 30s)) << Server().Log();
    ASSERT_EQ(FVnc.Width(), 320);

    const TProgramRun Resize = RunProgram({"xrandr", "-display", Display(), "-s", "640x480"}, 30000);
    ASSERT_EQ(Resize.iExitCode, 0) << Resize.Describe();
    ASSERT_TRUE(TurnsUntil([&] { return FVnc.Width() == 640 && FVnc.Height() == 480; }, 30s))
        << FVnc.Width() << " x " << FVnc.Height() << "; " << FVnc.FailureReason().toStdString();
    ASSERT_EQ(FVnc.FFrameBuf->Width(), 640);
    ASSERT_EQ(FVnc.FFrameBuf->Height(), 480);
    EXPECT_FALSE(FVnc.RemoteScreens().empty());

    const QImage Screen = FCapture.Screenshot();
    ASSERT_EQ(Screen.size(), QSize(640, 480));
    // The update of the new area may come a turn or two after the size.
    TDifference d;
    TurnsUntil(
        [&] {
            d = Difference(FVnc.FFrameBuf->Image().convertToFormat(QImage::Format_ARGB32), Screen);
            return d.iMax == 0;
        },
        30s);
    EXPECT_EQ(d.iMax, 0) << "differing area " << d.rcArea.x() << "," << d.rcArea.y() << " "
                         << d.rcArea.width() << " x " << d.rcArea.height();

    // And back down: the frame follows again.
    ASSERT_EQ(RunProgram({"xrandr", "-display", Display(), "-s", "320x240"}, 30000).iExitCode, 0);
    ASSERT_TRUE(TurnsUntil([&] { return FVnc.Width() == 320 && FVnc.Height() == 240; }, 30s));
    EXPECT_EQ(FVnc.FFrameBuf->Width(), 320);
}

TEST_F(XvncPseudo, LocalCursorBringsAPointerShape) {
    TProtocolExtensions Extensions;
    Extensions.bLocalCursor = true;
    Open(Extensions);
    // The pointer moves now and then, as a user's would, until a shape comes.
    int iTurn = 0;
    ASSERT_TRUE(TurnsUntil(
        [&] {
            if (iTurn++ % 10 == 0)
                FVnc.PointerEvent(0, 20 + iTurn % 100, 30);
            return FVnc.CursorShape().iWidth > 0;
        },
        30s))
        << FVnc.FailureReason().toStdString() << "\n"
        << Server().Log();
    const TCursorShape& Shape = FVnc.CursorShape();
    EXPECT_GT(Shape.iHeight, 0);
    EXPECT_LT(Shape.iHotX, Shape.iWidth);
    EXPECT_LT(Shape.iHotY, Shape.iHeight);
    ASSERT_EQ(Shape.vPixels.size(), size_t(Shape.iWidth) * size_t(Shape.iHeight));
    // The mask shows some pixels and hides others.
    size_t iShown = 0;
    for (TAlphaColor c : Shape.vPixels)
        iShown += (c >> 24) == 0xFF;
    EXPECT_GT(iShown, 0u);
    EXPECT_LT(iShown, Shape.vPixels.size());
}
