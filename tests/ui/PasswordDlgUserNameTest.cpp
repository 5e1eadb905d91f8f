// The password dialog's user-name row (VeNCrypt Plain): hidden by default,
// shown below the password without moving anything, and hidden again.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "MainWindowFixture.h"
#include "ui/frmVNCPasswordDlg.h"

namespace {

using uitest::TFormsTest;

class PasswordDlgUserNameTest : public TFormsTest {
  protected:
    TVNCPasswordDlg& Dlg() { return *VNCPasswordDlg; }
};

} // namespace

TEST_F(PasswordDlgUserNameTest, ShownOnlyWhenAskedAndNothingElseMoves) {
    // The places are noted before the row is ever shown, as the measure for "nothing else moves"
    // and for the return to the old layout.
    const QRect rcPassword = Dlg().txtPassword->geometry();
    const QRect rcHost = Dlg().lblHostPort->geometry();
    const QRect rcOK = Dlg().cmdOK->geometry();
    // isHidden() tells the widget's own state. The dialog is not open yet, so isVisible() would be
    // false for every widget in it and prove nothing.
    EXPECT_TRUE(Dlg().txtUserName->isHidden());
    EXPECT_TRUE(Dlg().lblUserTitle->isHidden());

    Dlg().ShowUserName(true);
    EXPECT_EQ(Dlg().size(), QSize(327, 151));
    EXPECT_FALSE(Dlg().txtUserName->isHidden());
    EXPECT_EQ(Dlg().lblUserTitle->text(), QStringLiteral("User name:"));
    EXPECT_EQ(Dlg().txtUserName->echoMode(), QLineEdit::Normal);
    EXPECT_GT(Dlg().txtUserName->y(), rcPassword.bottom());
    EXPECT_EQ(Dlg().txtPassword->geometry(), rcPassword);
    EXPECT_EQ(Dlg().lblHostPort->geometry(), rcHost);
    // bottom() is top plus height minus one, so 150 is the last row of a dialog 151 high. Without
    // the user name the panel ends at 93 + 30 - 1 = 122, the last row of 123.
    EXPECT_EQ(Dlg().Layout1->geometry().bottom(), 150) << "the buttons stay along the bottom edge";
    Dlg().show();
    ASSERT_TRUE(uitest::WaitExposed(&Dlg()));
    EXPECT_TRUE(Dlg().txtUserName->hasFocus()) << "an empty user name is typed first";
    Dlg().reject();

    Dlg().ShowUserName(false);
    EXPECT_EQ(Dlg().size(), QSize(327, 123));
    EXPECT_TRUE(Dlg().txtUserName->isHidden());
    EXPECT_EQ(Dlg().cmdOK->geometry(), rcOK);
    EXPECT_EQ(Dlg().Layout1->geometry(), QRect(0, 93, 327, 30));
}
