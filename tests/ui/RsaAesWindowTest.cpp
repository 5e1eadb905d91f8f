// The window and an RSA-AES server, with encryption off as by default: the
// server's key is shown by its fingerprint the first time, "Accept and
// remember" keeps it so that the next connection asks nothing, and a key
// that changed is announced as such and, refused, ends the attempt before
// any login is sent. The status bar names the encryption of the session.
#include <QByteArray>
#include <QFile>
#include <QStatusBar>

#include "MainWindowClientMessages.h"
#include "MainWindowFixture.h"
#include "protocol/VNCProto.h"
#include "support/RsaAesTestServer.h"
#include "ui/frmVNCPasswordDlg.h"
#include "ui/frmVelkVNCWnd.h"

namespace {

using namespace uitest;

class RsaAesWindowTest : public TFormsTest {
  protected:
    void SetUp() override {
        FOldConfig = qgetenv("XDG_CONFIG_HOME");
        TFormsTest::SetUp();
        qputenv("XDG_CONFIG_HOME", TempPath(QStringLiteral("config")).toLocal8Bit());
    }
    void TearDown() override {
        TFormsTest::TearDown();
        qputenv("XDG_CONFIG_HOME", FOldConfig);
    }

    // Connects to Server; when sButton is set, the key prompt is answered
    // with it. *pbLoginAsked tells whether the password dialog opened.
    void Connect(const TRsaAesTestServer& Server, const QString& sButton, QString* pText, QString* pTitle,
                 bool* pbLoginAsked) {
        if (!sButton.isEmpty())
            WhenBoxShows(QStringLiteral("CertificatePrompt"), sButton, pText, pTitle);
        ASSERT_TRUE(RunConnect(QStringLiteral("127.0.0.1"), Server.Port(), [=](TVNCPasswordDlg& Dlg) {
            *pbLoginAsked = true;
            Dlg.txtUserName->setText(QStringLiteral("alice"));
            Dlg.txtPassword->setText(QStringLiteral("Pw-7rq2Xk"));
            Dlg.cmdOK->click();
        }));
    }

    QString KnownHostsFile() const { return TempPath(QStringLiteral("config/velkvnc/known-hosts")); }

  private:
    QByteArray FOldConfig;
};

} // namespace

TEST_F(RsaAesWindowTest, KeyIsAskedRememberedAndAChangeIsRefused) {
    TRsaAesServerOptions Options;
    Options.iType = TRsaAesServerOptions::kRA2_256;
    const QString sFingerprint = QString::fromStdString(TRsaAesTestServer::PublicKeyFingerprint());

    // First contact: the key is shown, remembered, and the login goes in.
    uint16_t iFirstPort = 0;
    {
        TRsaAesTestServer Server(Options);
        iFirstPort = Server.Port();
        QString sText, sTitle;
        bool bLoginAsked = false;
        Connect(Server, QStringLiteral("cmdAcceptRemember"), &sText, &sTitle, &bLoginAsked);
        EXPECT_EQ(sTitle, QStringLiteral("Unknown server key"));
        EXPECT_TRUE(sText.contains(sFingerprint)) << sText.toStdString();
        EXPECT_TRUE(sText.contains(QStringLiteral("RSA key, 2048 bits"))) << sText.toStdString();
        EXPECT_TRUE(bLoginAsked);
        ASSERT_TRUE(VelkVNCWnd->vncCli->Connected()) << (vMessages.empty() ? "" : vMessages[0].toStdString());
        EXPECT_EQ(
            VelkVNCWnd->statusBar()->currentMessage(),
            QStringLiteral("Encrypted (RSA-AES-256 (EAX), 2048-bit server key); server identity verified"));
        VelkVNCWnd->cmdDisconnectClick();
        ASSERT_TRUE(Server.WaitUntilDone());
        EXPECT_EQ(Server.Log().sUser, "alice");
    }
    QFile File(KnownHostsFile());
    ASSERT_TRUE(File.open(QIODevice::ReadOnly));
    const QString sLine = QString::fromUtf8(File.readAll()).trimmed();
    File.close();
    EXPECT_EQ(sLine, QStringLiteral("rsa-key 127.0.0.1:%1 %2").arg(iFirstPort).arg(sFingerprint));

    // The same key again, on the same port: nothing is asked. A new server
    // listens on another port, so the remembered line is moved to it.
    {
        TRsaAesTestServer Server(Options);
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        File.write(QStringLiteral("rsa-key 127.0.0.1:%1 %2\n").arg(Server.Port()).arg(sFingerprint).toUtf8());
        File.close();
        QString sText;
        bool bLoginAsked = false;
        QPointer<QTimer> Watch =
            WhenBoxShows(QStringLiteral("CertificatePrompt"), QStringLiteral("cmdRefuse"), &sText);
        Connect(Server, QString(), nullptr, nullptr, &bLoginAsked);
        // No question came: the watch must not outlive sText.
        delete Watch.data();
        EXPECT_TRUE(sText.isEmpty()) << "asked again: " << sText.toStdString();
        EXPECT_TRUE(VelkVNCWnd->vncCli->Connected());
        VelkVNCWnd->cmdDisconnectClick();
    }

    // Another key remembered for that server: the change is announced, and
    // refused nothing of the login is sent.
    {
        vMessages.clear();
        TRsaAesTestServer Server(Options);
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        File.write(QStringLiteral("rsa-key 127.0.0.1:%1 00:11:22\n").arg(Server.Port()).toUtf8());
        File.close();
        QString sText, sTitle;
        bool bLoginAsked = false;
        Connect(Server, QStringLiteral("cmdRefuse"), &sText, &sTitle, &bLoginAsked);
        EXPECT_EQ(sTitle, QStringLiteral("Server key changed"));
        EXPECT_TRUE(sText.contains(QStringLiteral("has CHANGED"))) << sText.toStdString();
        EXPECT_FALSE(bLoginAsked);
        EXPECT_FALSE(VelkVNCWnd->vncCli->Connected());
        ASSERT_TRUE(Server.WaitUntilDone());
        EXPECT_FALSE(Server.Log().bCredentialsReceived);
        ASSERT_EQ(vMessages.size(), 1u);
        EXPECT_TRUE(vMessages[0].contains(QStringLiteral("RSA key was not accepted")))
            << vMessages[0].toStdString();
    }
}
