/*
 * Builds a small dialog that asks for a password and, on request, a user name, and leaves both in
 * its edit boxes for the caller to read. The widgets sit at fixed coordinates, so a later change
 * of height goes through ShowUserName, which moves the button strip along with it. The constructor
 * starts with the user-name row hidden, the state ShowUserName(false) restores. Show, change and
 * hide events are passed on to FOpening, whose callback runs FormShow to place the caret.
 */
#include "ui/frmVNCPasswordDlg.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/DialogLayout.h"

TVNCPasswordDlg* VNCPasswordDlg = nullptr;

namespace {
constexpr int kClientWidth = 327;
constexpr int kClientHeight = 123;
// The user-name row, when shown, adds this much below the password row.
constexpr int kUserRowHeight = 28;

} // namespace

TVNCPasswordDlg::TVNCPasswordDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("VNCPasswordDlg"));
    setWindowTitle(tr("Password"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);

    lblMsg = new QLabel(tr("A password is required to connect to this computer."), this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setGeometry(0, 0, kClientWidth, 25);
    lblMsg->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    StyleDialogMessage(*lblMsg);

    lblHostTitle = new QLabel(tr("Host:"), this);
    lblHostTitle->setObjectName(QStringLiteral("lblHostTitle"));
    lblHostTitle->setGeometry(32, 32, 49, 21);
    lblHostTitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    lblHostPort = new QLabel(QStringLiteral("lblHostPort"), this);
    lblHostPort->setObjectName(QStringLiteral("lblHostPort"));
    lblHostPort->setGeometry(84, 32, 241, 21);
    lblHostPort->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The host comes from the user or a settings file: show it as text, never
    // as markup.
    lblHostPort->setTextFormat(Qt::PlainText);

    lblPasswordTitle = new QLabel(tr("Password:"), this);
    lblPasswordTitle->setObjectName(QStringLiteral("lblPasswordTitle"));
    lblPasswordTitle->setGeometry(12, 60, 69, 17);
    lblPasswordTitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setGeometry(84, 56, 157, 22);
    txtPassword->setEchoMode(QLineEdit::Password);
    lblPasswordTitle->setBuddy(txtPassword);

    Layout1 = new QWidget(this);
    Layout1->setObjectName(QStringLiteral("Layout1"));
    Layout1->setGeometry(0, kClientHeight - 30, kClientWidth, 30);

    cmdCancel = new QPushButton(tr("Cancel"), Layout1);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Buttons are placed from the right edge: Cancel starts at 327 - 8 - 80 = 239 and OK, measured
    // from it, at 239 - 8 - 80 = 151.
    cmdCancel->setGeometry(kClientWidth - 8 - 80, 0, 80, 22);
    cmdCancel->setAutoDefault(false);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    cmdOK = new QPushButton(tr("OK"), Layout1);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(cmdCancel->x() - 8 - 80, 0, 80, 22);
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);

    setTabOrder(txtPassword, cmdOK);
    setTabOrder(cmdOK, cmdCancel);

    lblUserTitle = new QLabel(tr("User name:"), this);
    lblUserTitle->setObjectName(QStringLiteral("lblUserTitle"));
    lblUserTitle->setGeometry(12, 60 + kUserRowHeight, 69, 17);
    lblUserTitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    txtUserName = new QLineEdit(this);
    txtUserName->setObjectName(QStringLiteral("txtUserName"));
    txtUserName->setGeometry(84, 56 + kUserRowHeight, 157, 22);
    lblUserTitle->setBuddy(txtUserName);
    lblUserTitle->hide();
    txtUserName->hide();
}

// Shown, the height is 123 + 28 = 151 and the button strip moves from 93 to 121, while the
// password row stays put. Calls may be repeated, as the sizes are computed from the constants and
// not from the current height.
void TVNCPasswordDlg::ShowUserName(bool bShow) {
    const int iHeight = kClientHeight + (bShow ? kUserRowHeight : 0);
    setFixedSize(kClientWidth, iHeight);
    Layout1->move(0, iHeight - 30);
    lblUserTitle->setVisible(bShow);
    txtUserName->setVisible(bShow);
    if (bShow) {
        // setTabOrder puts its second widget right after its first, so moving txtPassword behind
        // txtUserName has to be followed by pulling cmdOK behind txtPassword again.
        setTabOrder(txtUserName, txtPassword);
        setTabOrder(txtPassword, cmdOK);
    }
}

void TVNCPasswordDlg::FormShow() {
    // isVisible is also false while the dialog itself is hidden, so the user-name box can be
    // chosen only once the dialog is on screen.
    if (txtUserName->isVisible() && txtUserName->text().isEmpty())
        txtUserName->setFocus(Qt::OtherFocusReason);
    else
        txtPassword->setFocus(Qt::OtherFocusReason);
}

void TVNCPasswordDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    FOpening.ChangeEvent(*this, *event);
}

void TVNCPasswordDlg::showEvent(QShowEvent* event) {
    CentreOnScreen(*this);
    QDialog::showEvent(event);
    FOpening.Activate();
}

void TVNCPasswordDlg::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    FOpening.Close();
}
