#pragma once

// A main window connected to a scripted server with its two status timers
// stopped, so that each test runs the throughput tick and the clipboard poll
// itself, at known moments.

#include <memory>
#include <string>
#include <vector>

#include <QImage>

#include "MainWindowClientMessages.h"
#include "MainWindowFixture.h"
#include "protocol/VNCProto.h"
#include "settings/RegSettings.h"
#include "support/RfbStreamBuilder.h"
#include "support/ScriptedRfbServer.h"
#include "ui/frmVelkVNCWnd.h"

namespace uitest {

class TStatusTest : public TFormsTest {
  protected:
    void SetUp() override {
        TFormsTest::SetUp();
        Wnd().tmrThroughput->stop();
        Wnd().tmrUglyPollClipboard->stop();
    }

    TVelkVNCWnd& Wnd() { return *VelkVNCWnd; }

    // Connects to a fresh scripted server and waits for the frame thread's
    // first update request.
    void Connect(uint16_t iWidth = 64, uint16_t iHeight = 48, bool bSharedClipboard = true) {
        TRfbHandshake hs;
        hs.ServerInit.iWidth = iWidth;
        hs.ServerInit.iHeight = iHeight;
        Srv = std::make_unique<TScriptedRfbServer>(hs);
        Wnd().regSettings->SetTrueColor(true);
        Wnd().regSettings->SetSharedClipboard(bSharedClipboard);
        ASSERT_TRUE(RunConnect(QStringLiteral("127.0.0.1"), Srv->Port()));
        ASSERT_TRUE(Wnd().vncCli->Connected());
        // The server marks the end of its handshake on its own thread; until
        // then it counts the whole stream as after it.
        ASSERT_TRUE(Srv->WaitForHandshake());
        ASSERT_TRUE(WaitUntil([&] { return !MessagesOfType(Srv->ReceivedAfterHandshake(), 3).empty(); }));
    }

    // Sends Frame (ARGB32, the server's size) as one Raw rectangle and waits
    // until the viewer has decoded it.
    void SendFrame(const QImage& Frame) {
        std::vector<uint32_t> vPixels;
        vPixels.reserve(size_t(Frame.width() * Frame.height()));
        for (int y = 0; y < Frame.height(); ++y)
            for (int x = 0; x < Frame.width(); ++x)
                vPixels.push_back(Frame.pixel(x, y) & 0xFFFFFFu);
        TRfbStreamBuilder Update;
        Update.FramebufferUpdate(1).RawRect(0, 0, uint16_t(Frame.width()), uint16_t(Frame.height()), vPixels);
        ASSERT_TRUE(Srv->Send(Update.Take()));
        ASSERT_TRUE(WaitUntil([&] { return SameRgb(ViewerFrame(), Frame); })) << "frame not decoded";
    }

    QImage ViewerFrame() const { return VelkVNCWnd->vncCli->FFrameBuf->Image(); }

    // Equal in size and in every pixel's red, green and blue.
    static bool SameRgb(const QImage& a, const QImage& b) {
        if (a.size() != b.size())
            return false;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if ((a.pixel(x, y) & 0xFFFFFFu) != (b.pixel(x, y) & 0xFFFFFFu))
                    return false;
        return true;
    }

    // A test picture of few colours (so GIF keeps it exactly) with edges in
    // both directions, fully opaque.
    static QImage TestPattern(int iWidth, int iHeight, int iSeed = 0) {
        QImage Image(iWidth, iHeight, QImage::Format_ARGB32);
        for (int y = 0; y < iHeight; ++y)
            for (int x = 0; x < iWidth; ++x) {
                const int iCell = ((x / 8) + (y / 6) * 3 + iSeed) % 12;
                Image.setPixel(x, y, qRgb(20 * iCell, 255 - 17 * iCell, (x * 4 + iSeed * 40) & 0xF0));
            }
        return Image;
    }

    std::vector<TClientMsg> CutTexts() const { return MessagesOfType(Srv->ReceivedAfterHandshake(), 6); }
    static QByteArray CutText(const TClientMsg& Msg) {
        return QByteArray(reinterpret_cast<const char*>(Msg.vBytes.data()) + 8,
                          qsizetype(Msg.vBytes.size() - 8));
    }

    std::unique_ptr<TScriptedRfbServer> Srv;
};

} // namespace uitest
