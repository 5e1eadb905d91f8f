// The remote desktop following the window on a real server: with "Resize
// the remote desktop to the window" on, Xvnc's screen (as xdpyinfo reports
// it) takes the view's size after the window is resized, in full-screen
// mode, and again after full-screen mode ends.
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStandardPaths>

#include "MainWindowClientMessages.h"
#include "MainWindowFixture.h"
#include "protocol/VNCProto.h"
#include "settings/MoreSettings.h"
#include "support/RealVncServers.h"
#include "ui/frmVelkVNCWnd.h"

namespace {

using namespace uitest;

using RemoteResizeRealServer = TFormsTest;

// The size of the X display's screen, from xdpyinfo; empty when it cannot
// be had.
QSize DisplaySize(int iDisplay) {
    QProcess Info;
    Info.start(QStringLiteral("xdpyinfo"),
               {QStringLiteral("-display"), QStringLiteral(":") + QString::number(iDisplay)});
    if (!Info.waitForFinished(10000) || Info.exitCode() != 0)
        return {};
    const QRegularExpressionMatch Match =
        QRegularExpression(QStringLiteral("dimensions:\\s+(\\d+)x(\\d+) pixels"))
            .match(QString::fromLocal8Bit(Info.readAllStandardOutput()));
    return Match.hasMatch() ? QSize(Match.captured(1).toInt(), Match.captured(2).toInt()) : QSize();
}

TEST_F(RemoteResizeRealServer, XvncTakesTheViewsSizeInAWindowAndInFullScreen) {
    std::string sMissing;
    if (!TRealVncServer::Available(TRealVncServer::TKind::Xvnc, &sMissing))
        GTEST_SKIP() << "not installed: " << sMissing;
    if (QStandardPaths::findExecutable(QStringLiteral("xdpyinfo")).isEmpty())
        GTEST_SKIP() << "not installed: xdpyinfo";

    TRealVncServer Srv(TRealVncServer::TOptions{});
    ASSERT_TRUE(Srv.Ready()) << Srv.Error();
    ASSERT_EQ(DisplaySize(Srv.Display()), QSize(320, 240));

    TVelkVNCWnd& Wnd = *VelkVNCWnd;
    Wnd.moreSettings->ResizeRemoteToWindow = true;
    Wnd.show();
    ASSERT_TRUE(WaitExposed(&Wnd));
    ASSERT_TRUE(RunConnect(QStringLiteral("127.0.0.1"), Srv.Port()));
    ASSERT_TRUE(Wnd.vncCli->Connected());
    const auto ViewSize = [&] { return Wnd.sbxClient->maximumViewportSize(); };
    // The server's screen and the viewer's frame both have the view's size.
    const auto Followed = [&] {
        return WaitUntil(
            [&] {
                return DisplaySize(Srv.Display()) == ViewSize() &&
                       Wnd.vncCli->Width() == ViewSize().width() &&
                       Wnd.vncCli->Height() == ViewSize().height();
            },
            15000);
    };

    Wnd.resize(1300, 900);
    QElapsedTimer Clock;
    Clock.start();
    EXPECT_TRUE(Followed()) << "view " << ViewSize().width() << "x" << ViewSize().height() << ", server "
                            << DisplaySize(Srv.Display()).width() << "x"
                            << DisplaySize(Srv.Display()).height();
    RecordProperty("ResizeToServerMS", int(Clock.elapsed()));
    const QSize szWindowView = ViewSize();
    EXPECT_EQ(Wnd.sbxClient->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);

    Wnd.cmdFullScreenClick();
    ASSERT_TRUE(WaitUntil([&] { return ViewSize() != szWindowView; }));
    EXPECT_TRUE(Followed()) << "full screen: view " << ViewSize().width() << "x" << ViewSize().height();
    ASSERT_EQ(Wnd.vncCli->RemoteScreens().size(), 1u);

    Wnd.cmdRestoreClick();
    ASSERT_TRUE(WaitUntil([&] { return ViewSize() == szWindowView; }));
    EXPECT_TRUE(Followed()) << "after full screen: server " << DisplaySize(Srv.Display()).width() << "x"
                            << DisplaySize(Srv.Display()).height();
    Wnd.cmdDisconnectClick();
    EXPECT_TRUE(vMessages.empty());
}

} // namespace
