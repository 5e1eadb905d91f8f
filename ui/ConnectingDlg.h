#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// Shown while a connection is being opened: "Connecting to host:port…" and
// a Cancel button. Rejected (Cancel, Escape, the window's close button) it
// asks the attempt to end; the attempt's owner accepts it once the attempt
// is over.
class TConnectingDlg : public QDialog {
    Q_OBJECT
  public:
    TConnectingDlg(const QString& sHostPort, QWidget* pParent);

    QLabel* lblConnecting = nullptr;
    QPushButton* cmdCancel = nullptr;
};
