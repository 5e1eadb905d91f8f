// The window and the logins of macOS (Apple Remote Desktop) and UltraVNC
// (MS-Logon II) servers, with encryption off as by default: the password
// dialog shows its user-name row, what the user types there logs in, and a
// wrong password shows the server's reason.
#include <QLineEdit>
#include <QPushButton>

#include "MainWindowClientMessages.h"
#include "MainWindowFixture.h"
#include "protocol/VNCProto.h"
#include "support/LoginTestServers.h"
#include "ui/frmVNCPasswordDlg.h"
#include "ui/frmVelkVNCWnd.h"

namespace {

using namespace uitest;

class LoginServersWindowTest : public TFormsTest {};

} // namespace

TEST_F(LoginServersWindowTest, TheDialogsUserNameAndPasswordLogIn) {
    struct TCase {
        const char* sName;
        TLoginKind Kind;
        const char* sVersionLine;
        const char* sPassword;
        bool bAccepted;
    };
    const TCase kCases[] = {
        {"ARD, right password", TLoginKind::Ard, "RFB 003.889\n", "Velk-pw 7", true},
        {"ARD, wrong password", TLoginKind::Ard, "RFB 003.889\n", "wrong", false},
        {"MS-Logon II, right password", TLoginKind::MsLogonII, "RFB 003.008\n", "Velk-pw 7", true},
    };
    for (const TCase& c : kCases) {
        SCOPED_TRACE(c.sName);
        vMessages.clear();
        TLoginServerOptions Options;
        Options.Kind = c.Kind;
        Options.sVersionLine = c.sVersionLine;
        TLoginTestServer Server(Options);
        bool bUserNameShown = false;
        ASSERT_TRUE(RunConnect(QStringLiteral("127.0.0.1"), Server.Port(), [&](TVNCPasswordDlg& Dlg) {
            bUserNameShown = Dlg.txtUserName->isVisible();
            Dlg.txtUserName->setText(QStringLiteral("velk"));
            Dlg.txtPassword->setText(QString::fromLatin1(c.sPassword));
            Dlg.cmdOK->click();
        }));
        EXPECT_TRUE(bUserNameShown);
        EXPECT_EQ(VelkVNCWnd->vncCli->Connected(), c.bAccepted);
        if (c.bAccepted) {
            EXPECT_EQ(Server.Record().sUser, "velk");
            EXPECT_TRUE(Server.Record().bLoginAccepted) << Server.Record().sError;
            EXPECT_TRUE(vMessages.empty()) << vMessages[0].toStdString();
        } else {
            ASSERT_EQ(vMessages.size(), 1u);
            EXPECT_TRUE(vMessages[0].contains(QStringLiteral("wrong user name or password")))
                << vMessages[0].toStdString();
        }
        VelkVNCWnd->cmdDisconnectClick();
    }
}
