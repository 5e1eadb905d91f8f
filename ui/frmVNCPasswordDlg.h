#pragma once

#include <QDialog>

#include "ui/OncePerOpening.h"

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the password a server demands. The main window's password prompt
// fills in lblHostPort, empties txtPassword, shows the dialog modally and
// reads txtPassword on Accepted; the dialog itself neither checks nor keeps
// the password.
class TVNCPasswordDlg : public QDialog {
    Q_OBJECT
  public:
    explicit TVNCPasswordDlg(QWidget* parent = nullptr);

    // Puts the caret into the password box (into the user-name box when it
    // is shown and empty); run once per opening.
    void FormShow();
    // Shows the user-name row below the password (for servers that ask for
    // a user name too), growing the dialog by its height; hidden, the
    // dialog is exactly as without it.
    void ShowUserName(bool bShow);

    QLabel* lblMsg = nullptr;
    QLabel* lblHostTitle = nullptr;
    QLabel* lblHostPort = nullptr;
    QLabel* lblPasswordTitle = nullptr;
    QLineEdit* txtPassword = nullptr;
    QWidget* Layout1 = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QLabel* lblUserTitle = nullptr;
    QLineEdit* txtUserName = nullptr;

  protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    TOncePerOpening FOpening{[this] {
        FormShow();
        return true;
    }};
};

extern TVNCPasswordDlg* VNCPasswordDlg;
