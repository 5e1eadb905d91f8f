// The password dialog: layout, focus per opening, and its modal results.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "MainWindowFixture.h"
#include "ui/frmVNCPasswordDlg.h"

namespace {

using uitest::TFormsTest;

class PasswordDlgTest : public TFormsTest {
  protected:
    TVNCPasswordDlg& Dlg() { return *VNCPasswordDlg; }

    void Open() {
        // show() does not wait for an answer as exec() would, so the test goes on and can press
        // keys while the dialog is open. The result() is set all the same when the dialog closes.
        Dlg().show();
        ASSERT_TRUE(uitest::WaitExposed(&Dlg()));
    }
};

TEST_F(PasswordDlgTest, LayoutAndTextsAreThoseOfTheForm) {
    EXPECT_EQ(Dlg().windowTitle(), QStringLiteral("Password"));
    EXPECT_EQ(Dlg().size(), QSize(327, 123));
    // Equal limits mean that the user cannot resize the dialog.
    EXPECT_EQ(Dlg().minimumSize(), Dlg().maximumSize());
    EXPECT_EQ(Dlg().lblMsg->text(), QStringLiteral("A password is required to connect to this computer."));
    EXPECT_EQ(Dlg().lblHostTitle->text(), QStringLiteral("Host:"));
    EXPECT_EQ(Dlg().lblPasswordTitle->text(), QStringLiteral("Password:"));
    EXPECT_EQ(Dlg().txtPassword->geometry(), QRect(84, 56, 157, 22));
    EXPECT_EQ(Dlg().txtPassword->echoMode(), QLineEdit::Password) << "typed characters are not shown";
    EXPECT_TRUE(Dlg().cmdOK->isDefault());
    EXPECT_EQ(Dlg().lblHostPort->textFormat(), Qt::PlainText) << "a host name is never read as markup";
}

TEST_F(PasswordDlgTest, OpeningPutsTheCaretInThePasswordBoxEachTime) {
    // The second round is the real proof: the first one leaves the focus on Cancel, so the
    // password box has it again only if opening the dialog puts it there.
    for (int iOpening = 0; iOpening < 2; ++iOpening) {
        Open();
        EXPECT_TRUE(Dlg().txtPassword->hasFocus());
        // A reactivation of the open dialog leaves the focus where it is.
        Dlg().cmdCancel->setFocus();
        Dlg().activateWindow();
        uitest::Spin(50);
        EXPECT_TRUE(Dlg().cmdCancel->hasFocus());
        Dlg().reject();
    }
}

TEST_F(PasswordDlgTest, EnterAndOkAcceptEscapeCancelAndCloseReject) {
    // One row for each way to close the dialog, with the text typed before it and the result it
    // must give. An empty password is accepted like any other.
    struct TCase {
        const char* szWay;
        QString sTyped;
        std::function<void(TVNCPasswordDlg&)> Close;
        int iExpect;
    };
    const TCase vCases[] = {
        {"Enter", QStringLiteral("s3cret"),
         [](TVNCPasswordDlg& d) {
             uitest::KeyClick(d.txtPassword, Qt::Key_Return, {}, QStringLiteral("\r"));
         },
         QDialog::Accepted},
        {"OK with empty box", QString(), [](TVNCPasswordDlg& d) { d.cmdOK->click(); }, QDialog::Accepted},
        {"Escape", QStringLiteral("x"),
         [](TVNCPasswordDlg& d) { uitest::KeyClick(d.txtPassword, Qt::Key_Escape); }, QDialog::Rejected},
        {"Cancel", QStringLiteral("x"), [](TVNCPasswordDlg& d) { d.cmdCancel->click(); }, QDialog::Rejected},
        {"close box", QStringLiteral("x"), [](TVNCPasswordDlg& d) { d.close(); }, QDialog::Rejected},
    };
    for (const TCase& c : vCases) {
        SCOPED_TRACE(c.szWay);
        // All rows share one dialog, so text from the row before could remain. Without this,
        // "s3cret" from the first row could still be there when the second expects an empty box.
        Dlg().txtPassword->clear();
        Open();
        uitest::KeyClicks(Dlg().txtPassword, c.sTyped);
        c.Close(Dlg());
        EXPECT_FALSE(Dlg().isVisible());
        EXPECT_EQ(Dlg().result(), c.iExpect);
        // What the box holds after a rejection is left open; only an accepted password has to be
        // there to read.
        if (c.iExpect == QDialog::Accepted) {
            EXPECT_EQ(Dlg().txtPassword->text(), c.sTyped);
        }
    }
}

} // namespace
