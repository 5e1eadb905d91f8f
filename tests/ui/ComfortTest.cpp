// The main window's opt-in comforts: view-only switched while connected,
// the frame scaled to fit (pixels on screen, repaint of changed regions,
// pointer positions), and reconnecting after the server ended a connection.
#include <algorithm>

#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>

#include "MainWindowClientMessages.h"
#include "MainWindowFixture.h"
#include "protocol/VNCProto.h"
#include "session/ReconnectController.h"
#include "support/RfbStreamBuilder.h"
#include "support/ScriptedRfbServer.h"
#include "tests/protocol/DecodeTestSupport.h"
#include "ui/ScaledView.h"
#include "ui/Viewport.h"
#include "ui/frmVNCPasswordDlg.h"
#include "ui/frmVelkVNCWnd.h"

namespace {

using namespace uitest;

constexpr uint8_t kKeyEvent = 4;
constexpr uint8_t kPointerEvent = 5;
constexpr uint8_t kClientCutText = 6;

class ComfortTest : public TFormsTest {
  protected:
    TVelkVNCWnd& Wnd() { return *VelkVNCWnd; }

    void ConnectTo(uint16_t iWidth, uint16_t iHeight) {
        TRfbHandshake hs;
        hs.ServerInit.iWidth = iWidth;
        hs.ServerInit.iHeight = iHeight;
        Srv = std::make_unique<TScriptedRfbServer>(hs);
        ASSERT_TRUE(RunConnect(QStringLiteral("127.0.0.1"), Srv->Port()));
        ASSERT_TRUE(Wnd().vncCli->Connected());
        // The server marks the end of its handshake on its own thread; until
        // then it counts the whole stream, version reply included, as after it.
        ASSERT_TRUE(Srv->WaitForHandshake());
        ASSERT_TRUE(WaitUntil([&] { return CountOf(3) > 0; }));
    }

    void ShowWindow() {
        Wnd().show();
        ASSERT_TRUE(WaitExposed(&Wnd()));
        Wnd().activateWindow();
        ASSERT_TRUE(WaitActive(&Wnd()));
        Settle(kKeyEvent);
    }

    // Waits until no message of a type has arrived for a while (bounded).
    void Settle(uint8_t iType) {
        size_t iLast = CountOf(iType);
        QElapsedTimer Quiet;
        Quiet.start();
        WaitUntil(
            [&] {
                const size_t iNow = CountOf(iType);
                if (iNow != iLast) {
                    iLast = iNow;
                    Quiet.restart();
                }
                return Quiet.elapsed() >= 300;
            },
            5000);
    }

    size_t CountOf(uint8_t iType) { return MessagesOfType(Srv->ReceivedAfterHandshake(), iType).size(); }
    std::vector<TClientMsg> MessagesSince(uint8_t iType, size_t iSkip) {
        std::vector<TClientMsg> v = MessagesOfType(Srv->ReceivedAfterHandshake(), iType);
        v.erase(v.begin(), v.begin() + long(std::min(iSkip, v.size())));
        return v;
    }

    std::unique_ptr<TScriptedRfbServer> Srv;
};

// --- view-only, live ---

TEST_F(ComfortTest, ViewOnlySwitchedLiveSendsNothingUntilSwitchedBack) {
    ConnectTo(320, 200);
    ShowWindow();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    ASSERT_TRUE(WaitUntil([&] { return CountOf(kClientCutText) > 0; }));
    // Messages of the start still on their way to the server (on a busy
    // machine) are in before the counts below are taken.
    Settle(kClientCutText);
    Settle(kPointerEvent);

    const size_t iKeys = CountOf(kKeyEvent);
    ASSERT_FALSE(Wnd().mnuViewOnly->isChecked());
    Wnd().mnuViewOnly->trigger();
    ASSERT_TRUE(Wnd().ViewOnly());
    EXPECT_TRUE(Wnd().windowTitle().endsWith(QStringLiteral(" (view only)")));
    // Switching on lets go of the six modifier keys first.
    ASSERT_TRUE(WaitUntil([&] { return CountOf(kKeyEvent) >= iKeys + 6; }));
    Settle(kKeyEvent);
    const std::vector<TClientMsg> vReleases = MessagesSince(kKeyEvent, iKeys);
    ASSERT_EQ(vReleases.size(), 6u);
    for (const TClientMsg& m : vReleases)
        EXPECT_FALSE(m.Down());

    const size_t iKeysOn = CountOf(kKeyEvent);
    const size_t iPointerOn = CountOf(kPointerEvent);
    const size_t iCutOn = CountOf(kClientCutText);
    WindowKey(&Wnd(), QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    WindowKey(&Wnd(), QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    WindowMouse(Wnd().pnlClient, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPointF(10, 10));
    WindowMouse(Wnd().pnlClient, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPointF(10, 10));
    QGuiApplication::clipboard()->setText(QStringLiteral("while view only"));
    Spin(1200); // more than two clipboard polls

    // The shortcut switches it off again; what follows goes out.
    WindowKey(&Wnd(), QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier,
              QStringLiteral("V"));
    ASSERT_FALSE(Wnd().ViewOnly());
    EXPECT_FALSE(Wnd().mnuViewOnly->isChecked());
    EXPECT_EQ(CountOf(kKeyEvent), iKeysOn);
    EXPECT_EQ(CountOf(kPointerEvent), iPointerOn);
    EXPECT_EQ(CountOf(kClientCutText), iCutOn);

    WindowKey(&Wnd(), QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    ASSERT_TRUE(WaitUntil([&] { return CountOf(kKeyEvent) > iKeysOn; }));
    const std::vector<TClientMsg> vAfter = MessagesSince(kKeyEvent, iKeysOn);
    ASSERT_FALSE(vAfter.empty());
    EXPECT_EQ(vAfter.front().Keysym(), uint32_t('b'));
    EXPECT_TRUE(vAfter.front().Down());
    // The clipboard that changed meanwhile goes out once sending resumes.
    ASSERT_TRUE(WaitUntil([&] { return CountOf(kClientCutText) > iCutOn; }));
    const std::vector<TClientMsg> vCut = MessagesSince(kClientCutText, iCutOn);
    const std::string sSent(vCut.back().vBytes.begin() + 8, vCut.back().vBytes.end());
    EXPECT_EQ(sSent, "while view only");
}

// --- scale to fit ---

// The frame shown at 50 % and 200 % in a 640 x 400 view: every view pixel
// has the colour of the frame pixel it stands for, the scroll bars are gone,
// and a click lands on the frame pixel under it.
TEST_F(ComfortTest, ScaledFrameFillsTheViewAndClicksLandOnFramePixels) {
    struct TCase {
        const char* szName;
        uint16_t iFrameW, iFrameH;
        // View pixel (x, y) shows frame pixel (x * iNum / iDen, ...).
        int iNum, iDen;
    };
    const TCase Cases[] = {{"50 %", 1280, 800, 2, 1}, {"200 %", 320, 200, 1, 2}};
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.szName);
        ConnectTo(c.iFrameW, c.iFrameH);
        ShowWindow();
        WindowKey(&Wnd(), QEvent::KeyPress, Qt::Key_S,
                  Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, QStringLiteral("S"));
        ASSERT_TRUE(Wnd().ScaleToFit());
        EXPECT_TRUE(Wnd().mnuScaleToFit->isChecked());
        // A view of exactly 640 x 400 (without scroll bars now).
        const QSize Area = Wnd().sbxClient->viewport()->size();
        Wnd().resize(Wnd().width() + 640 - Area.width(), Wnd().height() + 400 - Area.height());
        ASSERT_TRUE(WaitUntil([&] { return Wnd().sbxClient->viewport()->size() == QSize(640, 400); }));
        ASSERT_TRUE(WaitUntil([&] { return Wnd().pnlClient->size() == QSize(640, 400); }));
        EXPECT_FALSE(Wnd().sbxClient->horizontalScrollBar()->isVisible());
        EXPECT_FALSE(Wnd().sbxClient->verticalScrollBar()->isVisible());

        // 2 x 2 blocks of one colour, each block unlike its neighbours, so
        // that halving (smooth) and doubling (nearest) both give exact colours.
        std::vector<uint32_t> vPixels(size_t(c.iFrameW) * c.iFrameH);
        for (int y = 0; y < c.iFrameH; ++y)
            for (int x = 0; x < c.iFrameW; ++x) {
                const int bx = x / 2, by = y / 2;
                vPixels[size_t(y) * c.iFrameW + size_t(x)] = uint32_t((bx * 47) & 255) << 16 |
                                                             uint32_t((by * 29) & 255) << 8 |
                                                             uint32_t(((bx ^ by) & 1) * 255);
            }
        TRfbStreamBuilder Update;
        Update.FramebufferUpdate(1).RawRect(0, 0, c.iFrameW, c.iFrameH, vPixels);
        Srv->SendAsync(Update.Take());

        TVNCProto& Cli = *Wnd().vncCli;
        const int iLastX = c.iFrameW - 1, iLastY = c.iFrameH - 1;
        ASSERT_TRUE(WaitUntil([&] {
            return (Cli.FFrameBuf->Pixel(iLastX, iLastY) & 0xFFFFFFu) ==
                   (vPixels[size_t(iLastY) * c.iFrameW + size_t(iLastX)] & 0xFFFFFFu);
        }));
        int iDiffering = 0;
        QString sFirst;
        WaitUntil([&] {
            const QImage Shown = Wnd().screen()->grabWindow(Wnd().winId()).toImage();
            const QPoint ptOrigin = Wnd().pnlClient->mapTo(&Wnd(), QPoint(0, 0));
            iDiffering = 0;
            for (int y = 0; y < 400; ++y)
                for (int x = 0; x < 640; ++x) {
                    const QRgb Want =
                        Cli.FFrameBuf->Pixel(x * c.iNum / c.iDen, y * c.iNum / c.iDen) & 0xFFFFFFu;
                    const QRgb Got = Shown.pixel(ptOrigin.x() + x, ptOrigin.y() + y) & 0xFFFFFFu;
                    if (Want != Got && iDiffering++ == 0)
                        sFirst = QStringLiteral("view (%1, %2): %3 instead of %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(Got, 6, 16, QLatin1Char('0'))
                                     .arg(Want, 6, 16, QLatin1Char('0'));
                }
            return iDiffering == 0;
        });
        EXPECT_EQ(iDiffering, 0) << sFirst.toStdString();

        // View position / view width x frame width, truncated: 50.5 is 50.
        const size_t iBefore = CountOf(kPointerEvent);
        WindowMouse(Wnd().pnlClient, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton,
                    QPointF(101, 51));
        WindowMouse(Wnd().pnlClient, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton,
                    QPointF(101, 51));
        std::vector<TClientMsg> vMsgs;
        auto itPress = vMsgs.end();
        ASSERT_TRUE(WaitUntil([&] {
            vMsgs = MessagesSince(kPointerEvent, iBefore);
            itPress =
                std::find_if(vMsgs.begin(), vMsgs.end(), [](const TClientMsg& m) { return m.Mask() == 1; });
            return itPress != vMsgs.end();
        }));
        EXPECT_EQ(itPress->X(), 101 * c.iFrameW / 640);
        EXPECT_EQ(itPress->Y(), 51 * c.iFrameH / 400);

        // Off again: one view unit per frame pixel, scroll bars as needed.
        Wnd().mnuScaleToFit->trigger();
        EXPECT_FALSE(Wnd().ScaleToFit());
        EXPECT_EQ(Wnd().pnlClient->size(), QSize(c.iFrameW, c.iFrameH));
        EXPECT_FALSE(Wnd().pnlClient->Scaled());
        Wnd().cmdDisconnectClick();
    }
}

// Only the changed regions are repainted while scaled, at whole and at
// fractional factors: what the window holds after each turn must equal a
// full repaint of the frame.
TEST(ScaledRegionRepaint, TheWindowShowsTheScaledFrameAfterEveryTurn) {
    App();
    constexpr int kFrameW = 96, kFrameH = 72;
    for (const QSize& View : {QSize(192, 144), QSize(144, 108), QSize(48, 36)}) {
        SCOPED_TRACE(View.width());
        TMemoryViewer Viewer;
        ASSERT_TRUE(Viewer.Open(kFrameW, kFrameH, 4));
        QScrollArea Area;
        Area.setFrameShape(QFrame::NoFrame);
        auto* pPanel = new TViewport;
        pPanel->FrameSource = [&] { return &Viewer.Vnc.FFrameBuf->Image(); };
        Area.setWidget(pPanel);
        TScaledView Scaled(&Area, pPanel);
        Scaled.SetFrameSize(kFrameW, kFrameH);
        Area.resize(View);
        Scaled.SetOn(true);
        Area.show();
        ASSERT_TRUE(WaitExposed(&Area));
        ASSERT_TRUE(WaitUntil([&] { return pPanel->size() == View; }));
        EXPECT_EQ(pPanel->ViewWidth(), kFrameW);

        auto Compare = [&](const char* szStep) {
            for (int i = 0; i < 5; ++i)
                QApplication::processEvents();
            const QImage Shown = Area.screen()->grabWindow(Area.winId()).toImage();
            QImage Full(View, QImage::Format_RGB32);
            {
                QPainter Canvas(&Full);
                pPanel->DrawScaledFrame(Canvas, Viewer.Vnc.FFrameBuf->Image(), QRect(QPoint(0, 0), View));
            }
            const QPoint ptOrigin = pPanel->mapTo(&Area, QPoint(0, 0));
            int iDiffering = 0;
            for (int y = 0; y < View.height(); ++y)
                for (int x = 0; x < View.width(); ++x)
                    iDiffering += (Shown.pixel(ptOrigin.x() + x, ptOrigin.y() + y) & 0xFFFFFFu) !=
                                  (Full.pixel(x, y) & 0xFFFFFFu);
            EXPECT_EQ(iDiffering, 0) << szStep;
        };
        auto Turn = [&](const TRfbStreamBuilder& Stream, const char* szStep) {
            ASSERT_TRUE(Viewer.Play(Stream.Data())) << szStep;
            Viewer.Vnc.RenderFrameBuffer(pPanel);
            Compare(szStep);
        };

        std::vector<uint32_t> vAll(size_t(kFrameW) * kFrameH);
        for (size_t i = 0; i < vAll.size(); ++i)
            vAll[i] = uint32_t(i * 2654435761u) & 0xFFFFFFu;
        TRfbStreamBuilder First;
        First.FramebufferUpdate(1).RawRect(0, 0, kFrameW, kFrameH, vAll);
        Turn(First, "whole frame");
        TRfbStreamBuilder Small;
        Small.FramebufferUpdate(3)
            .RawRect(33, 17, 3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0, 0x808080})
            .RRERect(0, 0, 5, 5, 0x123456, {{0xABCDEF, 1, 1, 2, 2}})
            .CopyRect(60, 40, 20, 20, 10, 10);
        Turn(Small, "small areas across the frame");
    }
}

// --- reconnect ---

TEST(ReconnectBackOff, DoublesUpToThirtySeconds) {
    const int vWant[] = {1, 2, 4, 8, 16, 30, 30, 30};
    for (int i = 0; i < int(std::size(vWant)); ++i)
        EXPECT_EQ(TReconnectController::DelayForAttempt(i + 1), vWant[i]) << "attempt " << i + 1;
}

class ReconnectTest : public ComfortTest {
  protected:
    void PrepareSettings() override {
        QFile Ini(QStringLiteral("VelkVNC.ini"));
        ASSERT_TRUE(Ini.open(QIODevice::WriteOnly));
        Ini.write("[MoreSettings]\nReconnect=1\n");
    }
};

TEST_F(ReconnectTest, ServerClosingIsFollowedByAnotherConnectWithTheSamePassword) {
    TRfbHandshake hs;
    hs.vSecurityTypes = {2};
    hs.sPassword = "s3cret";
    Srv = std::make_unique<TScriptedRfbServer>(std::vector<TRfbHandshake>{hs, hs, hs});
    int iAsked = 0;
    ASSERT_TRUE(RunConnect(QStringLiteral("127.0.0.1"), Srv->Port(), [&](TVNCPasswordDlg& Dlg) {
        ++iAsked;
        Dlg.txtPassword->setText(QStringLiteral("s3cret"));
        Dlg.cmdOK->click();
    }));
    ASSERT_TRUE(Wnd().vncCli->Connected());
    ASSERT_TRUE(Srv->WaitForHandshake(10000, 1));

    // The server ends the connection: a countdown, then a new connection
    // with the password of this run, without asking again.
    Srv->Close();
    ASSERT_TRUE(WaitUntil([&] { return Wnd().Reconnector->Waiting(); }, 10000));
    EXPECT_TRUE(Wnd().statusBar()->currentMessage().contains(QStringLiteral("Reconnecting in")))
        << Wnd().statusBar()->currentMessage().toStdString();
    ASSERT_TRUE(
        WaitUntil([&] { return Srv->HandshakesCompleted() >= 2 && Wnd().vncCli->Connected(); }, 15000));
    EXPECT_TRUE(Srv->HandshakeError().empty()) << Srv->HandshakeError();
    EXPECT_EQ(iAsked, 1);
    EXPECT_FALSE(Wnd().Reconnector->Waiting());
    EXPECT_EQ(Wnd().Reconnector->Attempt(), 0);

    // The user's own disconnect is not followed by anything.
    Wnd().cmdDisconnectClick();
    Spin(1500);
    EXPECT_EQ(Srv->ConnectionCount(), 2);
    EXPECT_FALSE(Wnd().Reconnector->Waiting());
}

TEST_F(ReconnectTest, CancelStopsTheCountdown) {
    ConnectTo(64, 48);
    Srv->Close();
    ASSERT_TRUE(WaitUntil([&] { return Wnd().Reconnector->Waiting(); }, 10000));
    ASSERT_NE(Wnd().cmdCancelReconnect, nullptr);
    Wnd().cmdCancelReconnect->click();
    EXPECT_FALSE(Wnd().Reconnector->Waiting());
    Spin(1500);
    EXPECT_EQ(Srv->ConnectionCount(), 1);
    EXPECT_TRUE(Wnd().statusBar()->currentMessage().startsWith(QStringLiteral("Disconnected from")));
}

} // namespace
