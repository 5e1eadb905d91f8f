// Listen mode of the main window: servers that call the viewer. The
// connection object listens and holds each caller; the window answers it
// as it would a confirmed connect, and between sessions the status bar says
// where it listens.
#include <QAction>
#include <QCoreApplication>
#include <QInputDialog>
#include <QMenu>
#include <QStatusBar>

#include "ui/frmVelkVNCWnd.h"

void TVelkVNCWnd::SetUpListening() {
    // Added to the toolbar's context menu (CreateToolbarMenu made it).
    itmListen = mnuToolbar->addAction(tr("Listen for a server…"));
    itmListen->setObjectName(QStringLiteral("itmListen"));
    itmListen->setCheckable(true);
    connect(itmListen, &QAction::triggered, this, [this] { itmListenClick(); });
    // Queued: the caller is answered from the loop, not from within the
    // socket's notification.
    connect(
        FConnection.get(), &TVNCConnection::callerWaiting, this, [this] { AnswerCaller(); },
        Qt::QueuedConnection);
}

QString TVelkVNCWnd::StartListening(const QString& sAddress, int iPort) {
    const QString sError = FConnection->Listen(sAddress, iPort);
    itmListen->setChecked(FConnection->Listening());
    if (!sError.isEmpty()) {
        LogLine(QStringLiteral("Error: ") + sError);
        return sError;
    }
    if (!FConnection->Connected())
        ShowListening(QString());
    return {};
}

void TVelkVNCWnd::StopListening() {
    FConnection->StopListening();
    itmListen->setChecked(false);
    if (!FConnection->Connected())
        ShowEndReason(QString());
}

void TVelkVNCWnd::itmListenClick() {
    if (FConnection->Listening()) {
        StopListening();
        return;
    }
    itmListen->setChecked(false);
    bool bOk = false;
    const int iPort =
        QInputDialog::getInt(this, tr("Listen for a server"), tr("Wait for VNC servers to connect on port:"),
                             kDefaultListenPort, 1, 65535, 1, &bOk);
    if (!bOk)
        return;
    const QString sError = StartListening(QString(), iPort);
    if (!sError.isEmpty())
        ShowMessage(this, QCoreApplication::applicationName(), sError, ShowMessageHook);
}

void TVelkVNCWnd::AnswerCaller() {
    if (!FConnection->CallerWaiting() || FConnection->Connecting() || FConnection->Connected())
        return;
    CancelReconnect();
    RunGuarded([&] { ConnectConfirmed(QString(), true); });
}

void TVelkVNCWnd::ShowListening(const QString& sLastCall) {
    QString sText = tr("Listening on port %1").arg(FConnection->ListeningPort());
    if (!sLastCall.isEmpty())
        sText += QStringLiteral(" (") + sLastCall + u')';
    statusBar()->show();
    statusBar()->showMessage(sText);
}
