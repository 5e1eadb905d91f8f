#pragma once

#include <QDialog>

#include "ui/OncePerOpening.h"

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;

// Asks which computer to connect to. On OK it gives the chosen host and port
// to the main window's connection and closes with Accepted; the main window
// opens the connection and updates the recent-hosts list itself.
class TConnectDlg : public QDialog {
    Q_OBJECT
  public:
    explicit TConnectDlg(QWidget* parent = nullptr);

    // Prepares the dialog for one opening (run once per opening): the
    // recent-hosts list is rebuilt, the host box emptied and focused. The
    // port box keeps its text.
    void FormShow();

    // The text of one recent-hosts line: host, ":" and the port in decimal.
    static QString HostLine(const QString& sHostName, int iPort);

    QLabel* lblMsg = nullptr;
    QLabel* lblHost = nullptr;
    QLineEdit* txtServer = nullptr;
    QLabel* lblPort = nullptr;
    QLineEdit* txtPort = nullptr;
    QLabel* lblRecentHosts = nullptr;
    QListWidget* lstRecentHosts = nullptr;
    QMenu* mnuRecentHosts = nullptr;
    QAction* mnuRemoveHost = nullptr;
    QWidget* Layout2 = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    void lstRecentHostsClick();
    void mnuRemoveHostClick();
    void cmdOKClick();

  protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Fills lstRecentHosts from the main window's list, line i for entry i.
    void FillRecentHosts();
    // The port box drops ASCII letters as they are typed; true when the key
    // event was such a letter and has been eaten.
    bool txtPortKeyPress(const QKeyEvent& Key);

    TOncePerOpening FOpening{[this] {
        FormShow();
        return true;
    }};
};

extern TConnectDlg* ConnectDlg;
