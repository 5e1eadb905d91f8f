// The window and a server that asks for a Plain login over anonymous TLS:
// the user is asked first, naming the risk; "Don't send" sends nothing and
// says why, "Send anyway" logs in and the status bar says the server's
// identity is not verified.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include "MainWindowClientMessages.h"
#include "MainWindowFixture.h"
#include "protocol/VNCProto.h"
#include "support/TlsTestServer.h"
#include "ui/frmVNCPasswordDlg.h"
#include "ui/frmVelkVNCWnd.h"

namespace {

using namespace uitest;

// Runs the same connection attempt twice against a local TLS server, first refusing and then
// accepting the warning about an unproven server. The settings file is written before the forms
// exist. In each round the scripted answer to the warning decides whether the password dialog
// appears, whether the client ends up connected, and which text the user gets.
class UnverifiedLoginTest : public TFormsTest {
  protected:
    void PrepareSettings() override {
        QFile Ini(QStringLiteral("VelkVNC.ini"));
        // The file is closed, and so flushed, when Ini goes out of scope on return.
        ASSERT_TRUE(Ini.open(QIODevice::WriteOnly));
        Ini.write("[MoreSettings]\nEncryption=2\n");
    }
};

} // namespace

TEST_F(UnverifiedLoginTest, TheUserDecidesAndIsToldTheRisk) {
    for (const bool bSend : {false, true}) {
        SCOPED_TRACE(bSend ? "send anyway" : "don't send");
        // Keeps the count of one message below to this round.
        vMessages.clear();
        // Declared before Server, so it is destroyed after it: the handler writes to it by
        // reference.
        TVeNCryptServerLog Log;
        TLoopbackServer Server([&](int iSocket) { ServeVeNCrypt(iSocket, {259}, {}, {}, Log); });
        const QString sHostPort = QStringLiteral("127.0.0.1:%1").arg(Server.Port());
        QString sAsked;
        // Set up before connecting, since the box opens while RunConnect is still running.
        WhenBoxShows(QStringLiteral("UnverifiedLoginPrompt"),
                     bSend ? QStringLiteral("cmdSendAnyway") : QStringLiteral("cmdDontSend"), &sAsked);
        bool bCredentialsAsked = false;
        // Succeeds in both rounds, even when the user refuses, so the outcome is read from
        // Connected() below.
        ASSERT_TRUE(RunConnect(QStringLiteral("127.0.0.1"), Server.Port(), [&](TVNCPasswordDlg& Dlg) {
            bCredentialsAsked = true;
            Dlg.txtUserName->setText(QStringLiteral("alice"));
            Dlg.txtPassword->setText(QStringLiteral("secret"));
            Dlg.cmdOK->click();
        }));
        EXPECT_TRUE(sAsked.contains(sHostPort)) << sAsked.toStdString();
        EXPECT_TRUE(sAsked.contains(QStringLiteral("does not prove who the server is")))
            << sAsked.toStdString();
        // The password dialog may open only after consent; on refusal no credentials are even
        // typed.
        EXPECT_EQ(bCredentialsAsked, bSend);
        EXPECT_EQ(VelkVNCWnd->vncCli->Connected(), bSend);
        if (bSend) {
            EXPECT_EQ(VelkVNCWnd->statusBar()->currentMessage().contains(
                          QStringLiteral("server identity NOT verified")),
                      true)
                << VelkVNCWnd->statusBar()->currentMessage().toStdString();
        } else {
            ASSERT_EQ(vMessages.size(), 1u);
            EXPECT_TRUE(vMessages[0].contains(QStringLiteral("they were not sent")))
                << vMessages[0].toStdString();
        }
        // Ends the accepted connection, so nothing carries over when the round's server goes away.
        VelkVNCWnd->cmdDisconnectClick();
    }
}
