// The view's side of the extensions: the mouse wheel sent as wheel buttons
// (or scrolling the view), the back and forward buttons, the view following
// a new remote frame size, the remote desktop asked to follow the view's
// size, the server's pointer shape as the view's pointer, and the window
// title following the desktop's new name.
#include <algorithm>
#include <string>

#include <QImage>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include "StatusTestSupport.h"
#include "protocol/CursorShape.h"
#include "settings/MoreSettings.h"
#include "ui/AppForms.h"
#include "ui/StartupOptions.h"
#include "ui/Viewport.h"

namespace {

using namespace uitest;

class ExtensionsViewTest : public TStatusTest {
  protected:
    TMoreSettings& More() { return *VelkVNCWnd->moreSettings; }

    // A wheel event over the view at Pos, as the window system delivers it.
    // True when the view took it.
    bool Wheel(QPoint ptAngle, QPointF Pos, Qt::MouseButtons Buttons = Qt::NoButton) {
        QWheelEvent Event(Pos, Wnd().pnlClient->mapToGlobal(Pos), QPoint(), ptAngle, Buttons, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        return QApplication::sendEvent(Wnd().pnlClient, &Event) && Event.isAccepted();
    }

    // The view never sets bit 7 of the basic mask, so a mask with it is the
    // longer form of ExtendedMouseButtons.
    std::vector<TClientMsg> Pointers(size_t iSkip) {
        std::vector<TClientMsg> v = MessagesOfType(Srv->ReceivedAfterHandshake(), 5, true);
        v.erase(v.begin(), v.begin() + long(std::min(iSkip, v.size())));
        return v;
    }
    size_t PointerCount() { return MessagesOfType(Srv->ReceivedAfterHandshake(), 5, true).size(); }

    // Presses or releases Button over the view at (30, 40), Held afterwards,
    // and returns the pointer messages it sent.
    std::vector<TClientMsg> Click(QEvent::Type Type, Qt::MouseButton Button, Qt::MouseButtons Held) {
        const size_t iBefore = PointerCount();
        WindowMouse(Wnd().pnlClient, Type, Button, Held, QPointF(30, 40));
        EXPECT_TRUE(WaitUntil([&] { return Pointers(iBefore).size() >= 1; }));
        Spin(20);
        return Pointers(iBefore);
    }

    // An update of one rectangle of iEncoding, read by the viewer.
    void SendPseudoUpdate(int32_t iEncoding, const std::string& sData = {}) {
        const int64_t iFrames = Wnd().vncCli->FramesReceived();
        TRfbStreamBuilder b(4);
        b.FramebufferUpdate(1).RectHeader(0, 0, 0, 0, iEncoding);
        if (iEncoding == RfbEncoding::kDesktopName)
            b.U32(uint32_t(sData.size())).Bytes(std::vector<uint8_t>(sData.begin(), sData.end()));
        ASSERT_TRUE(Srv->Send(b.Take()));
        ASSERT_TRUE(WaitUntil([&] { return Wnd().vncCli->FramesReceived() > iFrames; }));
    }

    // A shape of w x h whose pixel (x, y) is Colour(x, y).
    static TCursorShape Shape(int w, int h, int iHotX, int iHotY) {
        TCursorShape s{w, h, iHotX, iHotY, {}};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                s.vPixels.push_back(Colour(x, y));
        return s;
    }
    static TAlphaColor Colour(int x, int y) {
        // Transparent where the mask would be clear (the right column).
        return x == 3 ? 0u : 0xFF000000u | uint32_t(x * 60) << 16 | uint32_t(y * 80) << 8 | 0x20u;
    }
};

TEST_F(ExtensionsViewTest, EachWheelNotchIsAClickOfItsButtonWithTheHeldButtons) {
    More().SendWheel = true;
    Connect(320, 200);
    struct TCase {
        const char* szWhat;
        QPoint ptAngle;
        Qt::MouseButtons Held;
        std::vector<uint8_t> vMasks;
    } vCases[] = {
        {"up", {0, 120}, Qt::NoButton, {8, 0}},
        {"down with the left button held", {0, -120}, Qt::LeftButton, {17, 1}},
        {"left", {120, 0}, Qt::NoButton, {32, 0}},
        {"right with the right button held", {-120, 0}, Qt::RightButton, {68, 4}},
        {"two notches down", {0, -240}, Qt::NoButton, {16, 0, 16, 0}},
    };
    for (const TCase& c : vCases) {
        SCOPED_TRACE(c.szWhat);
        const size_t iBefore = PointerCount();
        Wheel(c.ptAngle, QPointF(30.6, 40.2), c.Held);
        ASSERT_TRUE(WaitUntil([&] { return Pointers(iBefore).size() >= c.vMasks.size(); }));
        Spin(30);
        const std::vector<TClientMsg> v = Pointers(iBefore);
        ASSERT_EQ(v.size(), c.vMasks.size());
        for (size_t i = 0; i < v.size(); ++i) {
            EXPECT_EQ(v[i].Mask(), c.vMasks[i]) << i;
            EXPECT_EQ(v[i].X(), 30);
            EXPECT_EQ(v[i].Y(), 40);
        }
    }

    // A high-resolution wheel: three steps of 40 make one notch.
    const size_t iBefore = PointerCount();
    Wheel({0, 40}, QPointF(5, 5));
    Wheel({0, 40}, QPointF(5, 5));
    Spin(50);
    EXPECT_EQ(Pointers(iBefore).size(), 0u);
    Wheel({0, 40}, QPointF(5, 5));
    ASSERT_TRUE(WaitUntil([&] { return Pointers(iBefore).size() >= 2; }));
    EXPECT_EQ(Pointers(iBefore)[0].Mask(), 8);
    EXPECT_EQ(Wnd().sbxClient->verticalScrollBar()->value(), 0) << "the view did not scroll";
}

TEST_F(ExtensionsViewTest, WithoutThePreferenceTheWheelScrollsTheView) {
    Connect(2000, 1500);
    Wnd().show();
    ASSERT_TRUE(WaitExposed(&Wnd()));
    QScrollBar* Bar = Wnd().sbxClient->verticalScrollBar();
    ASSERT_GT(Bar->maximum(), 0);
    const size_t iBefore = PointerCount();
    // The view leaves the event to its parents, as before: Qt hands a wheel
    // event from the window system on to the scroll box, which scrolls.
    // (An event sent by hand is not handed on; the box gets its own here.)
    EXPECT_FALSE(Wheel({0, -120}, QPointF(10, 10)));
    QWheelEvent Passed(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Wnd().sbxClient->viewport(), &Passed);
    EXPECT_GT(Bar->value(), 0);
    Spin(100);
    EXPECT_EQ(Pointers(iBefore).size(), 0u);

    // With the preference the view keeps the event for the server.
    More().SendWheel = true;
    const int iScrolled = Bar->value();
    EXPECT_TRUE(Wheel({0, -120}, QPointF(10, 10)));
    ASSERT_TRUE(WaitUntil([&] { return Pointers(iBefore).size() >= 2; }));
    EXPECT_EQ(Bar->value(), iScrolled);
}

TEST_F(ExtensionsViewTest, ViewOnlySendsNoWheel) {
    TStartupOptions Startup;
    Startup.bViewOnly = true;
    FreeAppForms();
    CreateAppForms(Startup);
    VelkVNCWnd->ShowMessageHook = [this](const QString& s) { vMessages.push_back(s); };
    More().SendWheel = true;
    Connect();
    const size_t iBefore = PointerCount();
    EXPECT_FALSE(Wheel({0, 120}, QPointF(10, 10))) << "left to scroll the view";
    Spin(150);
    EXPECT_EQ(Pointers(iBefore).size(), 0u);
}

TEST_F(ExtensionsViewTest, DisconnectedTheWheelSendsNothingAndRaisesNothing) {
    More().SendWheel = true;
    Wheel({0, 120}, QPointF(10, 10));
    EXPECT_TRUE(vMessages.empty());
}

TEST_F(ExtensionsViewTest, TheViewAndItsScrollBarsFollowANewFrameSize) {
    Connect(320, 200);
    Wnd().resize(700, 500);
    Wnd().show();
    ASSERT_TRUE(WaitExposed(&Wnd()));
    EXPECT_EQ(Wnd().pnlClient->size(), QSize(320, 200));
    QScrollBar* HBar = Wnd().sbxClient->horizontalScrollBar();
    EXPECT_EQ(HBar->maximum(), 0);

    // As the engine does on a new desktop size: a new frame, then the hook.
    Wnd().vncCli->FFrameBuf = std::make_unique<TFrameBitmap>(1600, 1000);
    Wnd().pnlClient->FrameResized();
    EXPECT_EQ(Wnd().pnlClient->size(), QSize(1600, 1000));
    ASSERT_TRUE(WaitUntil([&] { return HBar->maximum() > 0; }, 2000));
    EXPECT_EQ(HBar->maximum(), 1600 - Wnd().sbxClient->viewport()->width());

    // Full screen as well, and smaller again: no scroll bar is left.
    Wnd().cmdFullScreenClick();
    Wnd().vncCli->FFrameBuf = std::make_unique<TFrameBitmap>(200, 100);
    Wnd().pnlClient->FrameResized();
    EXPECT_EQ(Wnd().pnlClient->size(), QSize(200, 100));
    ASSERT_TRUE(WaitUntil([&] { return HBar->maximum() == 0; }, 2000));
    Wnd().cmdRestoreClick();
}

// SetDesktopSize's width and height.
QSize RequestedSize(const TClientMsg& Msg) {
    return QSize((Msg.vBytes[2] << 8) | Msg.vBytes[3], (Msg.vBytes[4] << 8) | Msg.vBytes[5]);
}

TEST_F(ExtensionsViewTest, TheRemoteDesktopFollowsTheViewOnceItsSizeRests) {
    More().ResizeRemoteToWindow = true;
    Connect(320, 200);
    Wnd().resize(700, 500);
    Wnd().show();
    ASSERT_TRUE(WaitExposed(&Wnd()));
    const auto Requests = [&] { return MessagesOfType(Srv->ReceivedAfterHandshake(), 251); };
    const auto ServerLayout = [&](uint16_t iReason, uint16_t iStatus, QSize Size) {
        TRfbStreamBuilder b(4);
        b.FramebufferUpdate(1).RectHeader(iReason, iStatus, uint16_t(Size.width()), uint16_t(Size.height()),
                                          RfbEncoding::kExtendedDesktopSize);
        b.U8(1)
            .U8(0)
            .U8(0)
            .U8(0)
            .U32(3)
            .U16(0)
            .U16(0)
            .U16(uint16_t(Size.width()))
            .U16(uint16_t(Size.height()))
            .U32(0);
        return b.Take();
    };
    QScrollArea& Area = *Wnd().sbxClient;

    // Nothing before the server has shown that it takes the request.
    Spin(TVelkVNCWnd::kRemoteResizeSettleMS + 200);
    EXPECT_TRUE(Requests().empty());
    ASSERT_TRUE(Srv->Send(ServerLayout(0, 0, QSize(320, 200))));
    ASSERT_TRUE(WaitUntil([&] { return Requests().size() == 1; }));
    const QSize szView = Area.maximumViewportSize();
    EXPECT_EQ(RequestedSize(Requests()[0]), szView);
    EXPECT_EQ(Requests()[0].vBytes[6], 1) << "one screen";
    EXPECT_EQ(Requests()[0].vBytes[11], 3) << "the server's screen id";
    // Unanswered: no scroll bars come and go meanwhile.
    EXPECT_EQ(Area.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // Resizes in quick succession while it is unanswered: the last size
    // goes out at the answer, once.
    for (int i = 1; i <= 3; ++i) {
        Wnd().resize(700 + 20 * i, 500 + 10 * i);
        Spin(100);
    }
    Spin(TVelkVNCWnd::kRemoteResizeSettleMS + 200);
    EXPECT_EQ(Requests().size(), 1u);
    ASSERT_TRUE(Srv->Send(ServerLayout(1, 0, szView)));
    ASSERT_TRUE(WaitUntil([&] { return Requests().size() == 2; }));
    EXPECT_EQ(Wnd().vncCli->Width(), szView.width());
    EXPECT_EQ(RequestedSize(Requests()[1]), Area.maximumViewportSize());

    // A refusal (the engine's tests check its log line): the scroll bars
    // come back for the desktop that kept its size, and nothing is asked
    // again.
    ASSERT_TRUE(Srv->Send(ServerLayout(1, 1, szView)));
    EXPECT_TRUE(WaitUntil([&] { return Area.horizontalScrollBarPolicy() == Qt::ScrollBarAsNeeded; }));
    Spin(TVelkVNCWnd::kRemoteResizeSettleMS + 200);
    EXPECT_EQ(Requests().size(), 2u);
}

TEST_F(ExtensionsViewTest, WithoutThePreferenceNoRequestAndTheScrollBarsStay) {
    Connect(320, 200);
    Wnd().resize(700, 500);
    Wnd().show();
    ASSERT_TRUE(WaitExposed(&Wnd()));
    Wnd().resize(640, 480);
    EXPECT_EQ(Wnd().sbxClient->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    Spin(TVelkVNCWnd::kRemoteResizeSettleMS + 200);
    EXPECT_TRUE(MessagesOfType(Srv->ReceivedAfterHandshake(), 251).empty());
}

TEST_F(ExtensionsViewTest, TheServersPointerShapeIsThePointerUnlessThePreferenceAsksForAnother) {
    Connect();
    VelkVNCWnd->regSettings->SetCursor(0);
    Wnd().ShowRemoteCursor(Shape(4, 3, 1, 2));
    QCursor Cursor = Wnd().pnlClient->cursor();
    ASSERT_EQ(Cursor.shape(), Qt::BitmapCursor);
    EXPECT_EQ(Cursor.hotSpot(), QPoint(1, 2));
    const QImage Image = Cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(Image.size(), QSize(4, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(Image.pixel(x, y), Colour(x, y)) << x << "," << y;

    // A pointer preference other than the standard one wins, and gives way
    // again when set back.
    VelkVNCWnd->regSettings->SetCursor(2);
    Wnd().ApplyCursorSetting();
    EXPECT_EQ(Wnd().pnlClient->cursor().shape(), Qt::CrossCursor);
    Wnd().ShowRemoteCursor(Shape(4, 3, 0, 0));
    EXPECT_EQ(Wnd().pnlClient->cursor().shape(), Qt::CrossCursor);
    VelkVNCWnd->regSettings->SetCursor(0);
    Wnd().ApplyCursorSetting();
    EXPECT_EQ(Wnd().pnlClient->cursor().shape(), Qt::BitmapCursor);

    // The engine's hook with no shape received: an empty shape hides the
    // pointer.
    Wnd().pnlClient->CursorShapeChanged();
    EXPECT_EQ(Wnd().pnlClient->cursor().shape(), Qt::BlankCursor);

    // The shape belongs to the connection.
    Wnd().ShowRemoteCursor(Shape(4, 3, 1, 1));
    Wnd().cmdDisconnectClick();
    EXPECT_EQ(Wnd().pnlClient->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ExtensionsViewTest, BackAndForwardGoOutOnlyOnceTheServerConfirms) {
    for (const bool bOn : {false, true}) {
        SCOPED_TRACE(bOn ? "on" : "off");
        More().ExtendedMouseButtons = bOn;
        Connect(320, 200);
        Wnd().show();
        ASSERT_TRUE(WaitExposed(&Wnd()));
        const std::vector<TClientMsg> vSet = MessagesOfType(Srv->ReceivedAfterHandshake(), 2);
        ASSERT_EQ(vSet.size(), 1u);
        const TRfbBytes vMinus316 = {0xFF, 0xFF, 0xFE, 0xC4};
        EXPECT_EQ(std::search(vSet[0].vBytes.begin(), vSet[0].vBytes.end(), vMinus316.begin(),
                              vMinus316.end()) != vSet[0].vBytes.end(),
                  bOn);
        // The pointer is there first, so that each click below is one message.
        for (const QPointF Pos : {QPointF(31, 41), QPointF(30, 40)}) {
            const size_t iMoves = PointerCount();
            WindowMouse(Wnd().pnlClient, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, Pos);
            ASSERT_TRUE(WaitUntil([&] { return PointerCount() > iMoves; }));
        }
        // Not confirmed (or off): the press and the release say no button, as
        // they always did.
        const TRfbBytes vNone = {5, 0, 0, 30, 0, 40};
        for (const QEvent::Type Type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            const std::vector<TClientMsg> v =
                Click(Type, Qt::BackButton, Type == QEvent::MouseButtonPress ? Qt::BackButton : Qt::NoButton);
            ASSERT_EQ(v.size(), 1u);
            EXPECT_EQ(v[0].vBytes, vNone);
        }
        if (!bOn) {
            Wnd().cmdDisconnectClick();
            continue;
        }

        SendPseudoUpdate(RfbEncoding::kExtendedMouseButtons);
        struct TStep {
            QEvent::Type Type;
            Qt::MouseButton Button;
            Qt::MouseButtons Held;
            TRfbBytes vExpected;
        } vSteps[] = {
            {QEvent::MouseButtonPress, Qt::BackButton, Qt::BackButton, {5, 0x80, 0, 30, 0, 40, 1}},
            {QEvent::MouseButtonPress,
             Qt::ForwardButton,
             Qt::BackButton | Qt::ForwardButton,
             {5, 0x80, 0, 30, 0, 40, 3}},
            {QEvent::MouseButtonPress,
             Qt::LeftButton,
             Qt::LeftButton | Qt::ForwardButton | Qt::BackButton,
             {5, 0x81, 0, 30, 0, 40, 3}},
            {QEvent::MouseButtonRelease,
             Qt::BackButton,
             Qt::LeftButton | Qt::ForwardButton,
             {5, 0x81, 0, 30, 0, 40, 2}},
            {QEvent::MouseButtonRelease, Qt::ForwardButton, Qt::LeftButton, {5, 1, 0, 30, 0, 40}},
            {QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, vNone},
        };
        for (const TStep& s : vSteps) {
            const std::vector<TClientMsg> v = Click(s.Type, s.Button, s.Held);
            ASSERT_EQ(v.size(), 1u);
            EXPECT_EQ(v[0].vBytes, s.vExpected);
        }
        Wnd().cmdDisconnectClick();
    }
}

TEST_F(ExtensionsViewTest, TheTitleFollowsTheDesktopsNewName) {
    More().DesktopName = true;
    Connect();
    const QString sApp = QCoreApplication::applicationName();
    const QString sFirst = Wnd().windowTitle();
    ASSERT_TRUE(sFirst.startsWith(sApp + QStringLiteral(" - ")));
    SendPseudoUpdate(RfbEncoding::kDesktopName, "B\xC3\xBCro \xE2\x80\x93 2");
    EXPECT_TRUE(WaitUntil([&] {
        return Wnd().windowTitle() == sApp + QStringLiteral(" - B\u00FCro \u2013 2");
    })) << Wnd().windowTitle().toStdString();
    // View only keeps its mark behind the new name.
    Wnd().SetViewOnly(true);
    SendPseudoUpdate(RfbEncoding::kDesktopName, "Two");
    EXPECT_TRUE(WaitUntil([&] { return Wnd().windowTitle() == sApp + QStringLiteral(" - Two (view only)"); }))
        << Wnd().windowTitle().toStdString();
    // No name: the program's name alone.
    SendPseudoUpdate(RfbEncoding::kDesktopName, "");
    EXPECT_TRUE(WaitUntil([&] { return Wnd().windowTitle() == sApp + QStringLiteral(" (view only)"); }))
        << Wnd().windowTitle().toStdString();
}

TEST(CursorFromShape, BadShapesGiveNoPointerAndHotSpotsStayInside) {
    // Pointers need the application object.
    uitest::App();
    EXPECT_EQ(CursorFromShape(TCursorShape{})->shape(), Qt::BlankCursor);
    TCursorShape Short{2, 2, 0, 0, {0xFF000000u, 0xFF000000u, 0xFF000000u}};
    EXPECT_FALSE(CursorFromShape(Short).has_value());
    TCursorShape Negative{-1, 2, 0, 0, {}};
    EXPECT_FALSE(CursorFromShape(Negative).has_value());
    TCursorShape OnlyWidth{3, 0, 0, 0, {}};
    EXPECT_FALSE(CursorFromShape(OnlyWidth).has_value());
    TCursorShape FarHotSpot{2, 2, 50, -3, std::vector<TAlphaColor>(4, 0xFFFFFFFFu)};
    const std::optional<QCursor> Cursor = CursorFromShape(FarHotSpot);
    ASSERT_TRUE(Cursor.has_value());
    EXPECT_EQ(Cursor->hotSpot(), QPoint(1, 0));
}

} // namespace
