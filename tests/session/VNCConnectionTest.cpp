// The connection object on the scripted server: its questions reach the GUI
// thread as signals and their answers decide the attempt; how an attempt or
// a connection ended is told as an enum with the words to show; a live
// colour-mode change rests the updates without blocking its caller; a reply
// is drawn as soon as it arrives, not at the next turn.
#include <atomic>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QThread>

#include "pacing/FrameUpdateThrd.h"
#include "protocol/VNCProto.h"
#include "session/VNCConnection.h"
#include "support/CoreEventLoop.h"
#include "support/RfbStreamBuilder.h"
#include "support/ScriptedRfbServer.h"

namespace {

constexpr int kWaitMS = 20000;

TVNCConnection::TAttempt PlainAttempt() {
    TVNCConnection::TAttempt Attempt;
    Attempt.Options.bReleaseModifiers = false;
    return Attempt;
}

// Connects, the caller's wait returning at once as a dialog's would once
// the attempt is over.
bool ConnectAndWait(TVNCConnection& Connection, const TVNCConnection::TAttempt& Attempt) {
    return Connection.Connect(Attempt, [] { return true; });
}

// Connected to Srv and negotiated, ready for updates.
bool ConnectAndNegotiate(TVNCConnection& Connection, const TScriptedRfbServer& Srv) {
    Connection.SetServer(QStringLiteral("127.0.0.1"), Srv.Port());
    if (!ConnectAndWait(Connection, PlainAttempt()))
        return false;
    Connection.Negotiate();
    return true;
}

} // namespace

TEST(VNCConnection, PasswordIsAskedOnTheGuiThroughASignalAndKeptOnlyWhenAsked) {
    CoreTestApp();
    for (const bool bRemember : {false, true}) {
        SCOPED_TRACE(bRemember);
        TRfbHandshake hs;
        hs.vSecurityTypes = {2};
        hs.sPassword = "secret";
        TScriptedRfbServer Srv(hs);
        TVNCConnection Connection;
        Connection.SetServer(QStringLiteral("127.0.0.1"), Srv.Port());
        int iAsked = 0;
        bool bOnGuiThread = false;
        QObject::connect(&Connection, &TVNCConnection::passwordRequested,
                         [&](const QString& sHostPort, std::optional<QString>* pAnswer) {
                             ++iAsked;
                             bOnGuiThread = QThread::currentThread() == Connection.thread();
                             EXPECT_EQ(sHostPort, QStringLiteral("127.0.0.1:%1").arg(Srv.Port()));
                             *pAnswer = QStringLiteral("secret");
                         });
        TVNCConnection::TAttempt Attempt = PlainAttempt();
        Attempt.bRememberPassword = bRemember;
        ASSERT_TRUE(ConnectAndWait(Connection, Attempt)) << Connection.EndText().toStdString();
        EXPECT_EQ(iAsked, 1);
        EXPECT_TRUE(bOnGuiThread);
        EXPECT_EQ(Connection.End(), TConnectionEnd::None);
        EXPECT_EQ(Connection.ReconnectPassword(), bRemember ? QStringLiteral("secret") : QString());
        Connection.Disconnect();
        EXPECT_EQ(Connection.End(), TConnectionEnd::Closed);
    }
}

// A question answered with "no" ends the attempt as cancelled, with nothing
// to show; a refusal by the server is a failure with its reason.
TEST(VNCConnection, CancelledAndFailedAttemptsSayHowTheyEnded) {
    CoreTestApp();
    {
        TRfbHandshake hs;
        hs.vSecurityTypes = {2};
        TScriptedRfbServer Srv(hs);
        TVNCConnection Connection;
        Connection.SetServer(QStringLiteral("127.0.0.1"), Srv.Port());
        QObject::connect(&Connection, &TVNCConnection::passwordRequested,
                         [](const QString&, std::optional<QString>* pAnswer) { pAnswer->reset(); });
        EXPECT_FALSE(ConnectAndWait(Connection, PlainAttempt()));
        EXPECT_EQ(Connection.End(), TConnectionEnd::Cancelled);
        EXPECT_TRUE(Connection.EndText().isEmpty()) << Connection.EndText().toStdString();
    }
    {
        TRfbHandshake hs;
        hs.vSecurityTypes = {};
        hs.sReason = "too many clients";
        TScriptedRfbServer Srv(hs);
        TVNCConnection Connection;
        Connection.SetServer(QStringLiteral("127.0.0.1"), Srv.Port());
        EXPECT_FALSE(ConnectAndWait(Connection, PlainAttempt()));
        EXPECT_EQ(Connection.End(), TConnectionEnd::Failed);
        EXPECT_EQ(Connection.EndText(), QStringLiteral("too many clients"));
    }
    {
        // The caller's wait calls the attempt off (the dialog's Cancel).
        TRfbHandshake hs;
        hs.bRawOnly = true; // says nothing: the attempt waits
        TScriptedRfbServer Srv(hs);
        TVNCConnection Connection;
        Connection.SetServer(QStringLiteral("127.0.0.1"), Srv.Port());
        EXPECT_FALSE(Connection.Connect(PlainAttempt(), [] { return false; }));
        EXPECT_EQ(Connection.End(), TConnectionEnd::Cancelled);
        EXPECT_FALSE(Connection.Connecting());
    }
}

// The server closing the connection ends the frame thread by itself: the
// connection is closed, and the end is a loss with the server's words.
TEST(VNCConnection, ServerClosingIsALoss) {
    CoreTestApp();
    TScriptedRfbServer Srv;
    TVNCConnection Connection;
    ASSERT_TRUE(ConnectAndNegotiate(Connection, Srv));
    std::optional<bool> Lost;
    QObject::connect(&Connection, &TVNCConnection::frameThreadEnded,
                     [&](TFrameUpdateThrd*, bool bLost) { Lost = bLost; });
    ASSERT_NE(Connection.StartUpdates(nullptr, 50), nullptr);
    ASSERT_TRUE(Srv.WaitForHandshake());
    Srv.Close();
    ASSERT_TRUE(RunEventLoopUntil([&] { return Lost.has_value(); }, kWaitMS));
    EXPECT_TRUE(*Lost);
    EXPECT_EQ(Connection.End(), TConnectionEnd::Lost);
    EXPECT_EQ(Connection.EndText(), QStringLiteral("The server closed the connection"));
    EXPECT_FALSE(Connection.Connected());
    EXPECT_EQ(Connection.FrameThread(), nullptr);
}

// A live change of colour mode returns at once with the updates resting,
// and the new format goes out once they have rested.
TEST(VNCConnection, ColourModeChangeRestsTheUpdatesWithoutBlocking) {
    CoreTestApp();
    TScriptedRfbServer Srv;
    TVNCConnection Connection;
    ASSERT_TRUE(ConnectAndNegotiate(Connection, Srv));
    TFrameUpdateThrd* Thrd = Connection.StartUpdates(nullptr, 20);
    ASSERT_NE(Thrd, nullptr);
    TLivePreferences Preferences;
    Preferences.bTrueColor = false;
    Connection.ApplyPreferences(Preferences);
    EXPECT_TRUE(Connection.ColourModeChanging());
    EXPECT_TRUE(Thrd->Paused());
    EXPECT_TRUE(Connection.Engine().TrueColor());
    ASSERT_TRUE(RunEventLoopUntil([&] { return !Connection.ColourModeChanging(); }, kWaitMS));
    EXPECT_FALSE(Connection.Engine().TrueColor());
    ASSERT_EQ(Connection.FrameThread(), Thrd);
    EXPECT_FALSE(Thrd->Paused());
    Connection.Disconnect();
    ASSERT_TRUE(RunEventLoopUntil([&] { return Connection.FrameThread() == nullptr; }, kWaitMS));
}

namespace {

// Notes, at each repaint asked for, how many bytes the client had sent by
// then.
class TArrivalView : public TViewTarget {
  public:
    const TVNCProto* pEngine = nullptr;
    std::vector<int64_t> vSentAtRepaint;

    int ViewWidth() const override { return 64; }
    int ViewHeight() const override { return 48; }
    void InvalidateRect(int, int, int, int) override { vSentAtRepaint.push_back(pEngine->BytesSent()); }
};

} // namespace

// At one turn a second, an update that comes between turns is read and
// drawn when it arrives: before the next turn's request. The requests are
// those of the turns, no more and no fewer.
TEST(VNCConnection, AReplyIsDrawnWhenItArrivesNotAtTheNextTurn) {
    CoreTestApp();
    TScriptedRfbServer Srv;
    TVNCConnection Connection;
    ASSERT_TRUE(ConnectAndNegotiate(Connection, Srv));
    // The version reply is counted too, but is part of the handshake.
    const size_t iSetup = size_t(Connection.Engine().BytesSent()) - 12;
    TArrivalView View;
    View.pEngine = &Connection.Engine();
    ASSERT_NE(Connection.StartUpdates(&View, 1), nullptr);
    // The first two turns' requests go out back to back.
    const auto ServerReceived = [&](size_t iCount) {
        return RunEventLoopUntil([&] { return Srv.ReceivedAfterHandshake().size() >= iCount; }, kWaitMS);
    };
    ASSERT_TRUE(ServerReceived(iSetup + 20));
    ASSERT_TRUE(RunEventLoopUntil([&] { return !View.vSentAtRepaint.empty(); }, kWaitMS));
    View.vSentAtRepaint.clear(); // the full request's repaint of the whole view
    const int64_t iSentByTwoTurns = Connection.Engine().BytesSent();

    TRfbStreamBuilder b(4);
    b.FramebufferUpdate(1).RawRect(3, 4, 2, 2, {1, 2, 3, 4});
    ASSERT_TRUE(Srv.Send(b.Take()));
    ASSERT_TRUE(RunEventLoopUntil([&] { return !View.vSentAtRepaint.empty(); }, kWaitMS));
    EXPECT_EQ(View.vSentAtRepaint.front(), iSentByTwoTurns) << "drawn only after the next turn's request";
    EXPECT_EQ(Connection.Engine().FFrameBuf->Pixel(4, 5), 0xFF000004u);

    // The next turn sends its request as before.
    ASSERT_TRUE(ServerReceived(iSetup + 30));
    const TRfbBytes vReceived = Srv.ReceivedAfterHandshake();
    const TRfbBytes vRequests(vReceived.begin() + std::ptrdiff_t(iSetup),
                              vReceived.begin() + std::ptrdiff_t(iSetup + 30));
    const TRfbBytes vExpected = {3, 0, 0,  0, 0,  0, 0, 64, 0, 48, 3, 1, 0,  0, 0,
                                 0, 0, 64, 0, 48, 3, 1, 0,  0, 0,  0, 0, 64, 0, 48};
    EXPECT_EQ(vRequests, vExpected);
    Connection.Disconnect();
    ASSERT_TRUE(RunEventLoopUntil([&] { return Connection.FrameThread() == nullptr; }, kWaitMS));
}

// A server that calls is answered over its own connection; afterwards a
// plain connect opens a socket again, and with nobody waiting there is
// nothing to answer.
TEST(VNCConnection, CallerIsAnsweredOverItsConnectionAndConnectOpensASocketAgain) {
    CoreTestApp();
    TVNCConnection Connection;
    ASSERT_TRUE(Connection.Listen(QStringLiteral("127.0.0.1"), 0).isEmpty());
    const int iPort = Connection.ListeningPort();
    ASSERT_GT(iPort, 0);
    int iAnnounced = 0;
    QObject::connect(&Connection, &TVNCConnection::callerWaiting, [&] { ++iAnnounced; });

    TRfbHandshake hs;
    hs.ServerInit.sName = "caller";
    TScriptedRfbServer Caller(TScriptedRfbServer::TCallViewer{"127.0.0.1", uint16_t(iPort)}, {hs});
    ASSERT_TRUE(RunEventLoopUntil([&] { return Connection.CallerWaiting(); }, kWaitMS));
    EXPECT_EQ(iAnnounced, 1);
    ASSERT_TRUE(Connection.ConnectCaller(PlainAttempt(), [] { return true; }));
    Connection.Negotiate();
    EXPECT_TRUE(Connection.Connected());
    EXPECT_EQ(Connection.Host(), QStringLiteral("127.0.0.1"));
    EXPECT_NE(Connection.Port(), iPort) << "the caller's own port";
    EXPECT_EQ(Connection.DesktopName(), QStringLiteral("caller"));
    ASSERT_TRUE(Caller.WaitForHandshake());
    Connection.Disconnect();
    EXPECT_TRUE(Caller.WaitForClientClose());

    TScriptedRfbServer Srv;
    ASSERT_TRUE(ConnectAndNegotiate(Connection, Srv));
    EXPECT_TRUE(Srv.WaitForHandshake());
    EXPECT_FALSE(Connection.ConnectCaller(PlainAttempt(), [] { return true; }));
    EXPECT_TRUE(Connection.Connected()) << "nothing to answer leaves the connection alone";
    EXPECT_TRUE(Connection.Listening());
    Connection.StopListening();
    EXPECT_FALSE(Connection.Listening());
    EXPECT_EQ(Connection.ListeningPort(), 0);
}
