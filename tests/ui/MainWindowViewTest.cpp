// The interactive side of the main window: pointer and key forwarding, the
// modifier release on activation, and full-screen mode with its bar.
#include <algorithm>
#include <iterator>
#include <utility>

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QToolButton>

#include "MainWindowClientMessages.h"
#include "MainWindowFixture.h"
#include "protocol/VNCProto.h"
#include "support/ScriptedRfbServer.h"
#include "ui/Viewport.h"
#include "ui/frmConnectDlg.h"
#include "ui/frmVNCLogWnd.h"
#include "ui/frmVelkVNCWnd.h"

namespace {

using namespace uitest;

class MainWindowViewTest : public TFormsTest {
  protected:
    TVelkVNCWnd& Wnd() { return *VelkVNCWnd; }

    // Shows and activates the window; while connected, waits until the
    // modifier releases of the activation have arrived, so that they do not
    // mix with what a test sends next.
    void ShowWindow() {
        Wnd().show();
        ASSERT_TRUE(WaitExposed(&Wnd()));
        Wnd().activateWindow();
        ASSERT_TRUE(WaitActive(&Wnd()));
        if (Srv)
            SettleKeys();
    }

    // Waits until no key message has arrived for a while (bounded).
    void SettleKeys() {
        size_t iLast = CountOf(4);
        QElapsedTimer Quiet;
        Quiet.start();
        WaitUntil(
            [&] {
                const size_t iNow = CountOf(4);
                if (iNow != iLast) {
                    iLast = iNow;
                    Quiet.restart();
                }
                return Quiet.elapsed() >= 300;
            },
            5000);
    }

    // Connects to a fresh scripted server of iWidth x iHeight named sName
    // and waits for the first update request.
    void ConnectToServer(const std::string& sName = "Desk", uint16_t iWidth = 320, uint16_t iHeight = 200) {
        TRfbHandshake hs;
        hs.ServerInit.sName = sName;
        hs.ServerInit.iWidth = iWidth;
        hs.ServerInit.iHeight = iHeight;
        Srv = std::make_unique<TScriptedRfbServer>(hs);
        ASSERT_TRUE(RunConnect(QStringLiteral("127.0.0.1"), Srv->Port()));
        ASSERT_TRUE(Wnd().vncCli->Connected());
        ASSERT_TRUE(Srv->WaitForHandshake());
        ASSERT_TRUE(WaitUntil([&] { return !MessagesOfType(Srv->ReceivedAfterHandshake(), 3).empty(); }));
    }

    // Messages of a type that arrive from now on, waiting until at least
    // iCount have come.
    std::vector<TClientMsg> NewMessages(uint8_t iType, size_t iCount, size_t iSkip) {
        std::vector<TClientMsg> vMsgs;
        WaitUntil([&] {
            vMsgs = MessagesSince(iType, iSkip);
            return vMsgs.size() >= iCount;
        });
        return vMsgs;
    }
    // The messages of a type that have arrived, without the first iSkip.
    std::vector<TClientMsg> MessagesSince(uint8_t iType, size_t iSkip) {
        std::vector<TClientMsg> vMsgs = MessagesOfType(Srv->ReceivedAfterHandshake(), iType);
        vMsgs.erase(vMsgs.begin(), vMsgs.begin() + long(std::min(iSkip, vMsgs.size())));
        return vMsgs;
    }
    size_t CountOf(uint8_t iType) { return MessagesOfType(Srv->ReceivedAfterHandshake(), iType).size(); }

    std::unique_ptr<TScriptedRfbServer> Srv;
};

TEST_F(MainWindowViewTest, ClickSendsLiveButtonMaskAtFrameBufferPosition) {
    ConnectToServer();
    ShowWindow();
    const size_t iBefore = CountOf(5);
    WindowMouse(Wnd().pnlClient, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPointF(10, 20));
    WindowMouse(Wnd().pnlClient, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPointF(12, 22));
    // Qt may put moves of its own before the press and before the release
    // (to the press and release positions), so wait for the message that
    // lets go of the button after holding it, not for a number of messages.
    std::vector<TClientMsg> vMsgs;
    auto itPress = vMsgs.end();
    auto itRelease = vMsgs.end();
    WaitUntil([&] {
        vMsgs = MessagesSince(5, iBefore);
        itPress = std::find_if(vMsgs.begin(), vMsgs.end(), [](const TClientMsg& m) { return m.Mask() != 0; });
        itRelease = itPress == vMsgs.end() ? vMsgs.end()
                                           : std::find_if(itPress, vMsgs.end(),
                                                          [](const TClientMsg& m) { return m.Mask() == 0; });
        return itRelease != vMsgs.end();
    });
    // The press carries the held left button; the release, taken from the
    // live state, no longer does.
    ASSERT_NE(itPress, vMsgs.end());
    ASSERT_NE(itRelease, vMsgs.end());
    const TClientMsg& Press = *itPress;
    const TClientMsg& Release = *itRelease;
    EXPECT_EQ(Press.Mask(), 1);
    EXPECT_EQ(Press.X(), 10);
    EXPECT_EQ(Press.Y(), 20);
    EXPECT_EQ(Release.Mask(), 0);
    EXPECT_EQ(Release.X(), 12);
    EXPECT_EQ(Release.Y(), 22);
}

TEST_F(MainWindowViewTest, DragWithTheRightButtonSendsMask4) {
    ConnectToServer();
    ShowWindow();
    const size_t iBefore = CountOf(5);
    WindowMouse(Wnd().pnlClient, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, QPointF(5, 5));
    WindowMouse(Wnd().pnlClient, QEvent::MouseMove, Qt::NoButton, Qt::RightButton, QPointF(30, 40));
    // The press (and any move Qt puts before it) may still be on its way,
    // so wait for the message at the drag's end rather than for a count.
    std::vector<TClientMsg> vMsgs;
    WaitUntil([&] {
        vMsgs = MessagesSince(5, iBefore);
        return std::any_of(vMsgs.begin(), vMsgs.end(), [](const TClientMsg& m) { return m.X() == 30; });
    });
    WindowMouse(Wnd().pnlClient, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, QPointF(30, 40));
    ASSERT_FALSE(vMsgs.empty());
    EXPECT_TRUE(std::any_of(vMsgs.begin(), vMsgs.end(),
                            [](const TClientMsg& m) { return m.Mask() == 4 && m.X() == 5 && m.Y() == 5; }));
    EXPECT_EQ(vMsgs.back().Mask(), 4);
    EXPECT_EQ(vMsgs.back().X(), 30);
    EXPECT_EQ(vMsgs.back().Y(), 40);
}

TEST_F(MainWindowViewTest, EveryKeyReachesTheServerWhereverItIsDelivered) {
    ConnectToServer();
    ShowWindow();
    struct TCase {
        const char* szWhat;
        QWidget* Target;
        Qt::Key Key;
        QString sText;
        uint32_t iKeysym;
    };
    const TCase vCases[] = {
        // Tab would otherwise move the focus.
        {"Tab", &Wnd(), Qt::Key_Tab, QStringLiteral("\t"), 0xFF09},
        {"letter", &Wnd(), Qt::Key_A, QStringLiteral("a"), 0x61},
        {"Return", &Wnd(), Qt::Key_Return, QStringLiteral("\r"), 0xFF0D},
        // The scroll box would otherwise scroll.
        {"Left arrow at the scroll box", Wnd().sbxClient->viewport(), Qt::Key_Left, QString(), 0xFF51},
        {"Page Down at the view", Wnd().pnlClient, Qt::Key_PageDown, QString(), 0xFF56},
    };
    for (const TCase& c : vCases) {
        SCOPED_TRACE(c.szWhat);
        const size_t iBefore = CountOf(4);
        SendKey(c.Target, QEvent::KeyPress, c.Key, Qt::NoModifier, c.sText);
        SendKey(c.Target, QEvent::KeyRelease, c.Key, Qt::NoModifier, c.sText);
        const std::vector<TClientMsg> vMsgs = NewMessages(4, 2, iBefore);
        ASSERT_EQ(vMsgs.size(), 2u);
        EXPECT_EQ(vMsgs[0].Keysym(), c.iKeysym);
        EXPECT_TRUE(vMsgs[0].Down());
        EXPECT_EQ(vMsgs[1].Keysym(), c.iKeysym);
        EXPECT_FALSE(vMsgs[1].Down());
    }
    EXPECT_EQ(Wnd().sbxClient->horizontalScrollBar()->value(), 0);
}

TEST_F(MainWindowViewTest, ShiftTabIsSentAsTabWithShift) {
    ConnectToServer();
    ShowWindow();
    const size_t iBefore = CountOf(4);
    // Through the window system, as a keyboard would: Shift, then Shift+Tab.
    WindowKey(&Wnd(), QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    WindowKey(&Wnd(), QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier, QStringLiteral("\t"));
    WindowKey(&Wnd(), QEvent::KeyRelease, Qt::Key_Backtab, Qt::ShiftModifier, QStringLiteral("\t"));
    WindowKey(&Wnd(), QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    const std::vector<TClientMsg> vMsgs = NewMessages(4, 4, iBefore);
    ASSERT_EQ(vMsgs.size(), 4u);
    EXPECT_EQ(vMsgs[0].Keysym(), 0xFFE1u);
    EXPECT_EQ(vMsgs[1].Keysym(), 0xFF09u);
    EXPECT_TRUE(vMsgs[1].Down());
    EXPECT_EQ(vMsgs[2].Keysym(), 0xFF09u);
    EXPECT_FALSE(vMsgs[2].Down());
    EXPECT_EQ(vMsgs[3].Keysym(), 0xFFE1u);
    EXPECT_FALSE(vMsgs[3].Down());
}

TEST_F(MainWindowViewTest, AutoRepeatGivesFurtherPressesWithoutReleases) {
    ConnectToServer();
    const size_t iBefore = CountOf(4);
    const auto Send = [&](QEvent::Type Type, bool bRepeat) {
        QKeyEvent Event(Type, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), bRepeat);
        QApplication::sendEvent(&Wnd(), &Event);
    };
    Send(QEvent::KeyPress, false);
    Send(QEvent::KeyRelease, true);
    Send(QEvent::KeyPress, true);
    Send(QEvent::KeyRelease, true);
    Send(QEvent::KeyPress, true);
    Send(QEvent::KeyRelease, false);
    const std::vector<TClientMsg> vMsgs = NewMessages(4, 4, iBefore);
    ASSERT_EQ(vMsgs.size(), 4u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(vMsgs[i].Down()) << i;
    EXPECT_FALSE(vMsgs[3].Down());
}

TEST_F(MainWindowViewTest, AReleaseIsSentOnlyForAPressTheViewForwarded) {
    ConnectToServer();
    ShowWindow();
    const size_t iBefore = CountOf(4);
    // A key event as X11 delivers it, with keysym and scan code.
    const auto SendNative = [](QWidget* Target, QEvent::Type Type, Qt::Key Key, uint32_t iKeysym,
                               const QString& sText, uint32_t iScanCode) {
        QKeyEvent Event(Type, Key, Qt::NoModifier, iScanCode, iKeysym, 0, sText);
        QApplication::sendEvent(Target, &Event);
    };
    // Enter goes down in another window (the connect dialog, which closes on
    // it) and comes up in this one.
    SendNative(VNCLogWnd, QEvent::KeyPress, Qt::Key_Return, 0xFF0D, QStringLiteral("\r"), 36);
    SendNative(&Wnd(), QEvent::KeyRelease, Qt::Key_Return, 0xFF0D, QStringLiteral("\r"), 36);
    // Lone releases of synthesised events and of a modifier.
    SendKey(&Wnd(), QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    WindowKey(&Wnd(), QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    // Pressed here, the same keys are released as before, once.
    SendNative(&Wnd(), QEvent::KeyPress, Qt::Key_Return, 0xFF0D, QStringLiteral("\r"), 36);
    SendNative(&Wnd(), QEvent::KeyRelease, Qt::Key_Return, 0xFF0D, QStringLiteral("\r"), 36);
    SendNative(&Wnd(), QEvent::KeyRelease, Qt::Key_Return, 0xFF0D, QStringLiteral("\r"), 36);
    KeyClick(&Wnd(), Qt::Key_A, {}, QStringLiteral("a"));
    WindowKey(&Wnd(), QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    WindowKey(&Wnd(), QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);

    const std::pair<uint32_t, bool> vExpected[] = {{0xFF0D, true}, {0xFF0D, false}, {0x61, true},
                                                   {0x61, false},  {0xFFE1, true},  {0xFFE1, false}};
    // Anything sent for the lone releases would come before these.
    const std::vector<TClientMsg> vMsgs = NewMessages(4, std::size(vExpected), iBefore);
    ASSERT_EQ(vMsgs.size(), std::size(vExpected));
    for (size_t i = 0; i < vMsgs.size(); ++i) {
        EXPECT_EQ(vMsgs[i].Keysym(), vExpected[i].first) << i;
        EXPECT_EQ(vMsgs[i].Down(), vExpected[i].second) << i;
    }
}

TEST_F(MainWindowViewTest, InputWhileDisconnectedSendsNothingAndRaisesNothing) {
    ShowWindow();
    KeyClick(&Wnd(), Qt::Key_A, {}, QStringLiteral("a"));
    WindowMouse(Wnd().pnlClient, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPointF(3, 3));
    WindowMouse(Wnd().pnlClient, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPointF(3, 3));
    Spin(50);
    EXPECT_TRUE(vMessages.empty());
}

TEST_F(MainWindowViewTest, ActivationWhileConnectedReleasesTheModifiers) {
    ConnectToServer();
    ShowWindow();
    Wnd().activateWindow();
    ASSERT_TRUE(WaitActive(&Wnd()));
    Spin(50);
    const size_t iBefore = CountOf(4);

    VNCLogWnd->show();
    VNCLogWnd->activateWindow();
    ASSERT_TRUE(WaitActive(VNCLogWnd));
    Wnd().activateWindow();
    ASSERT_TRUE(WaitActive(&Wnd()));

    const std::vector<TClientMsg> vMsgs = NewMessages(4, 6, iBefore);
    ASSERT_EQ(vMsgs.size(), 6u);
    const uint32_t vReleases[] = {0xFFE1, 0xFFE2, 0xFFE3, 0xFFE4, 0xFFE9, 0xFFEA};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(vMsgs[i].Keysym(), vReleases[i]);
        EXPECT_FALSE(vMsgs[i].Down());
    }
}

TEST_F(MainWindowViewTest, ToolbarButtonsTakeNoFocusAndTheirPicturesLetClicksThrough) {
    ShowWindow();
    for (QWidget* Button :
         {static_cast<QWidget*>(Wnd().cmdConnect), static_cast<QWidget*>(Wnd().cmdDisconnect),
          static_cast<QWidget*>(Wnd().cmdSettings), static_cast<QWidget*>(Wnd().cmdFullScreen),
          static_cast<QWidget*>(Wnd().cmdScreenshot), static_cast<QWidget*>(Wnd().cmdAbout)})
        EXPECT_EQ(Button->focusPolicy(), Qt::NoFocus) << Button->objectName().toStdString();
    EXPECT_EQ(Wnd().cmdAbout->parentWidget()->geometry().right(), Wnd().tbrMain->width() - 1)
        << "About sits at the toolbar's right edge";

    // A click on the middle of the connect picture opens the connect dialog.
    auto pbSeen = WhenModal(ConnectDlg, [](QWidget*) { ConnectDlg->cmdCancel->click(); });
    const QPoint ptIcon = Wnd().imgConnect->geometry().center();
    WindowMouse(Wnd().tbrMain, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, ptIcon);
    WindowMouse(Wnd().tbrMain, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, ptIcon);
    EXPECT_TRUE(WaitUntil([&] { return *pbSeen; }, 5000));
}

TEST_F(MainWindowViewTest, ToolbarReflectionShowsOnlyWhileDisconnected) {
    ShowWindow();
    // The band just below the toolbar: the reflection of the captions and
    // icons while disconnected, the plain view while connected.
    const auto Band = [&] {
        const QImage imgWindow = Wnd().grab().toImage();
        return imgWindow.copy(0, Wnd().tbrMain->height() + 2, 300, 24);
    };
    const auto Colours = [](const QImage& img) {
        QSet<QRgb> Seen;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                Seen.insert(img.pixel(x, y));
        return Seen.size();
    };
    EXPECT_TRUE(Wnd().ToolbarReflectionOn());
    EXPECT_GT(Colours(Band()), 10);

    ConnectToServer();
    EXPECT_FALSE(Wnd().ToolbarReflectionOn());
    EXPECT_TRUE(WaitUntil([&] { return Colours(Band()) <= 2; }, 5000))
        << "a plain black frame, no reflection";

    Wnd().cmdDisconnectClick();
    EXPECT_TRUE(Wnd().ToolbarReflectionOn());
    EXPECT_GT(Colours(Band()), 10);
}

class FullScreenTest : public MainWindowViewTest {
  protected:
    QFrame& Bar() { return *Wnd().pnlFullScreenBar; }
    bool BarShown() { return !Bar().isHidden() && Bar().y() == 0 && !Wnd().tmrShowFSPanel->isActive(); }
    bool BarGone() { return Bar().isHidden() && !Wnd().tmrHideFSPanel->isActive(); }
};

TEST_F(FullScreenTest, BarSlidesInAtOnceOutBelowTheBandAndInAgainAtTheTop) {
    ConnectToServer("Remote Desk");
    ShowWindow();
    EXPECT_EQ(Bar().x(), (Wnd().width() - 300) / 2);

    Wnd().cmdFullScreenClick();
    EXPECT_TRUE(Wnd().IsFullScreenMode());
    EXPECT_TRUE(Wnd().tbrMain->isHidden());
    EXPECT_TRUE(Wnd().tmrShowFSPanel->isActive());
    ASSERT_TRUE(WaitUntil([&] { return BarShown(); }, 5000));
    EXPECT_EQ(Wnd().lblDesktop->text(), QStringLiteral("Remote Desk"));
    EXPECT_EQ(Bar().size(), QSize(300, 19));
    EXPECT_EQ(Bar().x(), (Wnd().width() - 300) / 2) << "centred on every resize";

    // Below the band: slides out, and a running slide is not reversed.
    Wnd().pnlClientMouseMove(100, 50);
    EXPECT_TRUE(Wnd().tmrHideFSPanel->isActive());
    Wnd().pnlClientMouseMove(100, 1);
    EXPECT_FALSE(Wnd().tmrShowFSPanel->isActive());
    ASSERT_TRUE(WaitUntil([&] { return BarGone(); }, 5000));

    // Within 3 units of the view's top edge: in again.
    Wnd().pnlClientMouseMove(100, 3.0);
    EXPECT_TRUE(Wnd().tmrShowFSPanel->isActive());
    ASSERT_TRUE(WaitUntil([&] { return BarShown(); }, 5000));

    Wnd().cmdMinimizeClick();
    EXPECT_TRUE(Wnd().windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(Wnd().IsFullScreenMode()) << "still borderless";
}

TEST_F(FullScreenTest, RestoreWhileSlidingStopsTheSlideAndHidesTheBar) {
    ShowWindow();
    Wnd().cmdFullScreenClick();
    ASSERT_TRUE(WaitUntil([&] { return !Bar().isHidden() && Bar().y() > -19; }, 5000));
    EXPECT_TRUE(Wnd().lblDesktop->text().isEmpty()) << "no desktop while disconnected";

    Wnd().cmdRestoreClick();
    EXPECT_FALSE(Wnd().IsFullScreenMode());
    EXPECT_FALSE(Wnd().tbrMain->isHidden());
    EXPECT_TRUE(Bar().isHidden());
    EXPECT_FALSE(Wnd().tmrShowFSPanel->isActive());
    EXPECT_FALSE(Wnd().tmrHideFSPanel->isActive());
    Spin(100);
    EXPECT_TRUE(Bar().isHidden());

    // Outside full-screen mode the top band starts nothing.
    Wnd().pnlClientMouseMove(10, 0);
    EXPECT_FALSE(Wnd().tmrShowFSPanel->isActive());
}

TEST_F(FullScreenTest, CloseOnTheBarDisconnectsAndClosesTheWindow) {
    ConnectToServer();
    ShowWindow();
    Wnd().cmdFullScreenClick();
    Wnd().cmdCloseClick();
    EXPECT_FALSE(Wnd().isVisible());
    EXPECT_FALSE(Wnd().vncCli->Connected());
    EXPECT_TRUE(Srv->WaitForClientClose());
}

} // namespace
