// The wheel against real VNC servers: with "Send mouse wheel to the server"
// on, wheel turns over the view arrive on the remote X display as presses
// and releases of buttons 4 and 5 (vertical) and, with Xvnc, 6 and 7
// (horizontal; x11vnc passes on buttons 1 to 5 only) where the pointer is. xev, selecting the button events
// of the remote root window (no other client runs there), shows what the X server received.
#include <QProcess>
#include <QStandardPaths>
#include <QWheelEvent>

#include "MainWindowClientMessages.h"
#include "MainWindowFixture.h"
#include "protocol/VNCProto.h"
#include "settings/MoreSettings.h"
#include "support/RealVncServers.h"
#include "ui/Viewport.h"
#include "ui/frmVelkVNCWnd.h"

namespace {

using namespace uitest;

class WheelRealServer : public TFormsTest, public testing::WithParamInterface<TRealVncServer::TKind> {};

// The buttons of the ButtonPress events in xev's output, in order.
std::vector<int> PressedButtons(const QString& sOutput) {
    std::vector<int> v;
    const QStringList vBlocks = sOutput.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    for (const QString& sBlock : vBlocks) {
        if (!sBlock.trimmed().startsWith(QStringLiteral("ButtonPress")))
            continue;
        const qsizetype i = sBlock.indexOf(QStringLiteral("button "));
        if (i >= 0)
            v.push_back(sBlock.mid(i + 7).section(u',', 0, 0).toInt());
    }
    return v;
}

TEST_P(WheelRealServer, WheelTurnsArriveAsButtons4To7) {
    std::string sMissing;
    if (!TRealVncServer::Available(GetParam(), &sMissing))
        GTEST_SKIP() << "not installed: " << sMissing;
    for (const char* szProgram : {"xev", "xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(szProgram)).isEmpty())
            GTEST_SKIP() << "not installed: " << szProgram;

    TRealVncServer::TOptions Options;
    Options.Kind = GetParam();
    TRealVncServer Srv(Options);
    ASSERT_TRUE(Srv.Ready()) << Srv.Error();
    const QString sRemote = QStringLiteral(":") + QString::number(Srv.Display());
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("DISPLAY"), sRemote);

    QProcess Xev;
    Xev.setProcessEnvironment(Env);
    Xev.start(QStringLiteral("xev"),
              {QStringLiteral("-root"), QStringLiteral("-event"), QStringLiteral("button")});
    ASSERT_TRUE(Xev.waitForStarted(5000));
    QString sOutput;
    const auto ReadXev = [&] { sOutput += QString::fromLocal8Bit(Xev.readAllStandardOutput()); };
    // xev is listening once a click made on the remote display shows up.
    const bool bListening = WaitUntil(
        [&] {
            QProcess Click;
            Click.setProcessEnvironment(Env);
            Click.start(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("8")});
            Click.waitForFinished(5000);
            ReadXev();
            return !PressedButtons(sOutput).empty();
        },
        20000);
    ASSERT_TRUE(bListening) << "xev saw nothing on " << sRemote.toStdString();
    Spin(200);
    ReadXev();
    sOutput.clear();

    VelkVNCWnd->moreSettings->SendWheel = true;
    ASSERT_TRUE(RunConnect(QStringLiteral("127.0.0.1"), Srv.Port()));
    ASSERT_TRUE(VelkVNCWnd->vncCli->Connected());
    const QPointF ptAt(50, 60);
    // Up twice (the second in two half steps, as a fine wheel turns), down,
    // left, right.
    std::vector<QPoint> vTurns = {{0, 120}, {0, 60}, {0, 60}, {0, -120}};
    std::vector<int> vExpected = {4, 4, 5};
    // x11vnc passes on buttons 1 to 5 only; the horizontal wheel is Xvnc's.
    if (GetParam() == TRealVncServer::TKind::Xvnc) {
        vTurns.insert(vTurns.end(), {{120, 0}, {-120, 0}});
        vExpected.insert(vExpected.end(), {6, 7});
    }
    for (const QPoint& ptAngle : vTurns) {
        QWheelEvent Event(ptAt, ptAt, QPoint(), ptAngle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(VelkVNCWnd->pnlClient, &Event);
    }
    WaitUntil(
        [&] {
            ReadXev();
            return PressedButtons(sOutput).size() >= vExpected.size();
        },
        15000);
    Spin(300);
    ReadXev();
    EXPECT_EQ(PressedButtons(sOutput), vExpected) << sOutput.toStdString();
    EXPECT_TRUE(sOutput.contains(QStringLiteral("(50,60)"))) << "at the pointer's position";
    VelkVNCWnd->cmdDisconnectClick();
    Xev.terminate();
    Xev.waitForFinished(3000);
}

INSTANTIATE_TEST_SUITE_P(Servers, WheelRealServer,
                         testing::Values(TRealVncServer::TKind::Xvnc, TRealVncServer::TKind::X11vnc),
                         [](const testing::TestParamInfo<TRealVncServer::TKind>& Info) {
                             return Info.param == TRealVncServer::TKind::Xvnc ? "Xvnc" : "X11vnc";
                         });

} // namespace
