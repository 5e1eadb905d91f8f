// The window's connects with "Remember passwords" on and off, against a
// keyring kept in memory: what is asked of the keyring, when the password
// dialog still opens, and what a refused or unusable keyring leads to.
#include <map>

#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

#include "MainWindowClientMessages.h"
#include "MainWindowFixture.h"
#include "settings/MoreSettings.h"
#include "support/LoginTestServers.h"
#include "ui/frmVNCPasswordDlg.h"

namespace {

using namespace uitest;

// The fixture gives the main window's connection a keyring that lives in the test's own memory,
// then connects through the real forms to scripted servers that demand a login. Logins is the
// shared state: a test can fill it before a connect and look into it afterwards, while vCalls
// shows which calls the connection made and in what order. Entries are found by the host and port
// text that Key builds. Most of the tests connect twice, because what matters is what the first
// connect leaves behind for the second.
const QString kLocal = QStringLiteral("127.0.0.1");

// Keeps logins in memory and writes down every call.
class TMemoryKeyring : public TLoginKeyring {
  public:
    // Tests also write here directly, which plants a login without leaving an entry in vCalls.
    std::map<QString, TVNCCredentials> Logins;
    std::vector<std::string> vCalls;
    // Every call fails as with no keyring service.
    bool bUnavailable = false;

    // A server without a login gets the Lookup as constructed: neither Found nor Unavailable is
    // set, and the status stays at its default.
    TLookup Read(const QString& sServer) override {
        vCalls.push_back("read " + sServer.toStdString());
        TLookup Lookup;
        if (bUnavailable) {
            Lookup.Status = TStatus::Unavailable;
            Lookup.sProblem = QStringLiteral("no keyring service");
        } else if (auto Found = Logins.find(sServer); Found != Logins.end()) {
            Lookup.Status = TStatus::Found;
            Lookup.Login = Found->second;
        }
        return Lookup;
    }
    // An empty return means success. A login already held for the server is replaced.
    QString Write(const QString& sServer, const TVNCCredentials& Login) override {
        vCalls.push_back("write " + sServer.toStdString());
        if (bUnavailable)
            return QStringLiteral("no keyring service");
        Logins[sServer] = Login;
        return {};
    }
    // Removing a server that is not held succeeds as well, since erasing an absent key does
    // nothing.
    QString Remove(const QString& sServer) override {
        vCalls.push_back("remove " + sServer.toStdString());
        if (bUnavailable)
            return QStringLiteral("no keyring service");
        Logins.erase(sServer);
        return {};
    }
};

class KeyringLoginTest : public TFormsTest {
  protected:
    // The base SetUp comes first because the lines after it use VelkVNCWnd. Remembering is
    // switched on for the whole fixture; a test that wants it off says so itself.
    void SetUp() override {
        TFormsTest::SetUp();
        // The connection gets a pointer to a fixture member, which lives on until after TearDown.
        VelkVNCWnd->Connection().SetLoginKeyring(&Keyring);
        VelkVNCWnd->moreSettings->RememberPasswords = true;
    }

    bool Connected() const { return VelkVNCWnd->Connection().Connected(); }
    // Has to match the text the connection passes as sServer, or planted logins would not be
    // found.
    std::string Key(int iPort) const { return "127.0.0.1:" + std::to_string(iPort); }

    TMemoryKeyring Keyring;
};

} // namespace

TEST_F(KeyringLoginTest, OffTheKeyringIsNeverAskedAndTheDialogAsksEachTime) {
    VelkVNCWnd->moreSettings->RememberPasswords = false;
    // One scripted handshake for each of the two connects.
    TScriptedRfbServer Srv({VncPasswordHandshake("s3cret"), VncPasswordHandshake("s3cret")});
    for (int iConnection = 0; iConnection < 2; ++iConnection) {
        EXPECT_TRUE(ConnectTypingPassword(kLocal, Srv.Port(), QStringLiteral("s3cret")));
        EXPECT_TRUE(Connected()) << Srv.HandshakeError();
        VelkVNCWnd->cmdDisconnectClick();
    }
    // The message is evaluated only when the check fails, and then vCalls has a first entry, so
    // front() is never called on an empty vector.
    EXPECT_TRUE(Keyring.vCalls.empty()) << Keyring.vCalls.front();
    EXPECT_TRUE(Keyring.Logins.empty());
}

TEST_F(KeyringLoginTest, ATypedPasswordIsKeptOnceTakenAndAnswersTheNextConnect) {
    TScriptedRfbServer Srv({VncPasswordHandshake("s3cret"), VncPasswordHandshake("s3cret")});
    const std::string sKey = Key(Srv.Port());

    EXPECT_TRUE(ConnectTypingPassword(kLocal, Srv.Port(), QStringLiteral("s3cret")));
    ASSERT_TRUE(Connected()) << Srv.HandshakeError();
    // Must be an ASSERT: the lines below dereference begin(), which needs an entry.
    ASSERT_EQ(Keyring.Logins.count(QString::fromStdString(sKey)), 1u);
    EXPECT_EQ(Keyring.Logins.begin()->second.sPassword, QStringLiteral("s3cret"));
    EXPECT_TRUE(Keyring.Logins.begin()->second.sUser.isEmpty());
    VelkVNCWnd->cmdDisconnectClick();

    EXPECT_EQ(ConnectUnasked(kLocal, Srv.Port()), 0);
    EXPECT_TRUE(Connected()) << Srv.HandshakeError();
    // The exact list fixes the order too: the keyring is read before the dialog is answered, and
    // written once the server has taken the password. A fourth entry would mean a needless write.
    EXPECT_EQ(Keyring.vCalls, (std::vector<std::string>{"read " + sKey, "write " + sKey, "read " + sKey}))
        << "a login taken from the keyring is not written back";
}

TEST_F(KeyringLoginTest, AKeptPasswordTheServerRefusesIsDroppedAndTheNextConnectAsks) {
    TScriptedRfbServer Srv({VncPasswordHandshake("right"), VncPasswordHandshake("right")});
    const QString sKey = QString::fromStdString(Key(Srv.Port()));
    Keyring.Logins[sKey] = {QString(), QStringLiteral("stale")};

    EXPECT_EQ(ConnectUnasked(kLocal, Srv.Port()), 0);
    EXPECT_FALSE(Connected());
    EXPECT_EQ(vMessages, std::vector<QString>{QStringLiteral("Authentication failed")});
    // Were the refused password kept, the next connect would try it again instead of asking.
    EXPECT_EQ(Keyring.Logins.count(sKey), 0u);

    EXPECT_TRUE(ConnectTypingPassword(kLocal, Srv.Port(), QStringLiteral("right")));
    EXPECT_TRUE(Connected()) << Srv.HandshakeError();
    // Checked before operator[] is used, which would itself insert an empty login for a missing
    // key.
    ASSERT_EQ(Keyring.Logins.count(sKey), 1u);
    EXPECT_EQ(Keyring.Logins[sKey].sPassword, QStringLiteral("right"));
}

TEST_F(KeyringLoginTest, ACancelledPromptOrAFailedTypedPasswordKeepsNothing) {
    // The first handshake is for the cancelled prompt, the second for the wrong password.
    TScriptedRfbServer Srv({VncPasswordHandshake("right"), VncPasswordHandshake("right")});
    ASSERT_TRUE(RunConnect(kLocal, Srv.Port(), [](TVNCPasswordDlg& Dlg) { Dlg.cmdCancel->click(); }));
    EXPECT_TRUE(ConnectTypingPassword(kLocal, Srv.Port(), QStringLiteral("wrong")));
    EXPECT_FALSE(Connected());
    EXPECT_TRUE(Keyring.Logins.empty());
}

TEST_F(KeyringLoginTest, AnUnusableKeyringIsToldOnceThenLeftAloneAndTheDialogAsks) {
    Keyring.bUnavailable = true;
    std::vector<QString> vTold;
    // Counts the reports over both connects, which the status bar could not show, as it holds one
    // message at a time.
    QObject::connect(&VelkVNCWnd->Connection(), &TVNCConnection::keyringProblem,
                     [&vTold](const QString& sText) { vTold.push_back(sText); });
    TScriptedRfbServer Srv({VncPasswordHandshake("s3cret"), VncPasswordHandshake("s3cret")});
    for (int iConnection = 0; iConnection < 2; ++iConnection) {
        SCOPED_TRACE(iConnection);
        EXPECT_TRUE(ConnectTypingPassword(kLocal, Srv.Port(), QStringLiteral("s3cret")));
        EXPECT_TRUE(Connected()) << Srv.HandshakeError();
        if (iConnection == 0) {
            EXPECT_TRUE(
                VelkVNCWnd->statusBar()->currentMessage().contains(QStringLiteral("no keyring service")))
                << VelkVNCWnd->statusBar()->currentMessage().toStdString();
        }
        VelkVNCWnd->cmdDisconnectClick();
    }
    // Two working connects with typed passwords would make two reads and two writes. After the
    // first failed read even the accepted password is not offered to the keyring.
    EXPECT_EQ(Keyring.vCalls, std::vector<std::string>{"read " + Key(Srv.Port())});
    EXPECT_TRUE(vMessages.empty()) << "no box: the connect goes on";
    ASSERT_EQ(vTold.size(), 1u);
    EXPECT_TRUE(vTold[0].contains(QStringLiteral("no keyring service"))) << vTold[0].toStdString();
}

TEST_F(KeyringLoginTest, AUserNameLoginIsRecalledOnlyWhenAUserNameWasKept) {
    struct TCase {
        const char* szWhat;
        TVNCCredentials Kept;
        bool bAsked;
    };
    // The server wants a user name as well, so a password alone cannot answer it and the dialog
    // has to open.
    const TCase vCases[] = {
        {"user name and password kept", {QStringLiteral("velk"), QStringLiteral("Velk-pw 7")}, false},
        {"a password alone kept", {QString(), QStringLiteral("Velk-pw 7")}, true},
    };
    for (const TCase& c : vCases) {
        SCOPED_TRACE(c.szWhat);
        TLoginServerOptions Options; // Apple Remote Desktop, "velk" / "Velk-pw 7"
        Options.sVersionLine = "RFB 003.889\n";
        TLoginTestServer Server(Options);
        // Each case has a server of its own, and this assignment replaces whatever an earlier case
        // left under the same key.
        Keyring.Logins[QString::fromStdString(Key(Server.Port()))] = c.Kept;
        if (c.bAsked) {
            ASSERT_TRUE(RunConnect(kLocal, Server.Port(), [&](TVNCPasswordDlg& Dlg) {
                Dlg.txtUserName->setText(QStringLiteral("velk"));
                Dlg.txtPassword->setText(QStringLiteral("Velk-pw 7"));
                Dlg.cmdOK->click();
            }));
        } else {
            EXPECT_EQ(ConnectUnasked(kLocal, Server.Port()), 0);
        }
        EXPECT_TRUE(Connected()) << Server.Record().sError;
        EXPECT_EQ(Server.Record().sUser, "velk");
        // In the second case the entry began with an empty user name, so finding "velk" here shows
        // that it was written anew after the dialog.
        EXPECT_EQ(Keyring.Logins[QString::fromStdString(Key(Server.Port()))].sUser, QStringLiteral("velk"))
            << "a typed user name is kept with its password";
        VelkVNCWnd->cmdDisconnectClick();
    }
}
