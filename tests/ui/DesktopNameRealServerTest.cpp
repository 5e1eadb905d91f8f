// The desktop's new name from a real server: with "Show the server's new
// desktop name in the title" on, Xvnc renamed through vncconfig while the
// viewer is connected gives the window the new name.
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include "MainWindowClientMessages.h"
#include "MainWindowFixture.h"
#include "protocol/VNCProto.h"
#include "settings/MoreSettings.h"
#include "support/RealVncServers.h"
#include "ui/frmVelkVNCWnd.h"

namespace {

using namespace uitest;

using DesktopNameRealServer = TFormsTest;

TEST_F(DesktopNameRealServer, XvncRenamedThroughVncconfigRenamesTheWindow) {
    std::string sMissing;
    // Available names the absent part in sMissing for the skip message. Server and tool are both
    // looked for before anything starts, so a machine lacking either skips instead of failing.
    if (!TRealVncServer::Available(TRealVncServer::TKind::Xvnc, &sMissing))
        GTEST_SKIP() << "not installed: " << sMissing;
    if (QStandardPaths::findExecutable(QStringLiteral("vncconfig")).isEmpty())
        GTEST_SKIP() << "not installed: vncconfig";

    TRealVncServer::TOptions Options;
    Options.sDesktopName = "velk-first";
    TRealVncServer Srv(Options);
    ASSERT_TRUE(Srv.Ready()) << Srv.Error();

    // Set before connecting, so the preference already holds while the connection is set up.
    VelkVNCWnd->moreSettings->DesktopName = true;
    ASSERT_TRUE(RunConnect(QStringLiteral("127.0.0.1"), Srv.Port()));
    ASSERT_TRUE(VelkVNCWnd->vncCli->Connected());
    const QString sApp = QCoreApplication::applicationName();
    // Seeing the first name here shows that the later title comes from the rename.
    EXPECT_EQ(VelkVNCWnd->windowTitle(), sApp + QStringLiteral(" - velk-first"));

    // vncconfig talks to the X display, not to the VNC port, hence Display() here and Port()
    // above.
    QProcess Rename;
    Rename.start(QStringLiteral("vncconfig"),
                 {QStringLiteral("-display"), QStringLiteral(":") + QString::number(Srv.Display()),
                  QStringLiteral("-set"), QStringLiteral("desktop=velk-second")});
    // False on a timeout or a failed start, so the exit code is read only after a real finish.
    ASSERT_TRUE(Rename.waitForFinished(10000));
    ASSERT_EQ(Rename.exitCode(), 0) << Rename.readAllStandardError().toStdString();
    // The new name arrives asynchronously, so the title is polled for up to 15 seconds.
    EXPECT_TRUE(WaitUntil(
        [&] { return VelkVNCWnd->windowTitle() == sApp + QStringLiteral(" - velk-second"); }, 15000))
        << VelkVNCWnd->windowTitle().toStdString();
    VelkVNCWnd->cmdDisconnectClick();
}

} // namespace
