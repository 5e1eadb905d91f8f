// The main window's opt-in comforts: the toolbar's context menu with the
// live view-only and scale-to-fit switches, the window's own key shortcuts,
// and reconnecting after the server ended a connection.
#include "ui/frmVelkVNCWnd.h"

#include <QAction>
#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>

#include "settings/MoreSettings.h"
#include "ui/ScaledView.h"
#include "ui/Viewport.h"

namespace {

// Every shortcut of the window is one letter with all three modifiers held,
// a chord no remote program is likely to need.
constexpr Qt::KeyboardModifiers kShortcutModifiers =
    Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;

} // namespace

void TVelkVNCWnd::CreateComfortMenu() {
    // Added to the toolbar's context menu (CreateToolbarMenu made it).
    mnuToolbar->addSeparator();
    mnuViewOnly = mnuToolbar->addAction(tr("View Only"));
    mnuViewOnly->setObjectName(QStringLiteral("mnuViewOnly"));
    mnuViewOnly->setCheckable(true);
    mnuViewOnly->setChecked(ViewOnly());
    mnuViewOnly->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_V));
    // Shown in the menu only: the view takes every key itself.
    mnuViewOnly->setShortcutContext(Qt::WidgetShortcut);
    connect(mnuViewOnly, &QAction::toggled, this,
            [this](bool bOn) { RunGuarded([&] { SetViewOnly(bOn); }); });

    FScaledView = new TScaledView(sbxClient, pnlClient);
    mnuScaleToFit = mnuToolbar->addAction(tr("Scale to Fit"));
    mnuScaleToFit->setObjectName(QStringLiteral("mnuScaleToFit"));
    mnuScaleToFit->setCheckable(true);
    mnuScaleToFit->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_S));
    mnuScaleToFit->setShortcutContext(Qt::WidgetShortcut);
    connect(mnuScaleToFit, &QAction::toggled, this, [this](bool bOn) { SetScaleToFit(bOn); });
    TMoreSettings More(FStartup.sSettingsPath.isEmpty() ? kSettingsFileName : FStartup.sSettingsPath);
    More.ReadSettings();
    SetScaleToFit(More.ScaleToFit || FStartup.bScaleToFit);
}

void TVelkVNCWnd::SetUpReconnect() {
    Reconnector = &FConnection->Reconnector();
    Reconnector->OnCountdown = [this](int iSecondsLeft) {
        statusBar()->show();
        statusBar()->showMessage(tr("Disconnected from %1: %2. Reconnecting in %3 s")
                                     .arg(HostPortText(), FLostReason)
                                     .arg(iSecondsLeft));
        cmdCancelReconnect->show();
    };
    Reconnector->OnAttempt = [this] { ReconnectAttempt(); };
}

void TVelkVNCWnd::SetViewOnly(bool bOn) {
    if (bOn == FStartup.bViewOnly)
        return;
    // Keys held now would stay down on the server: their releases are not
    // sent while nothing is.
    if (bOn)
        FConnection->ReleaseModifiers();
    FStartup.bViewOnly = bOn;
    pnlClient->SetViewOnly(bOn);
    if (mnuViewOnly->isChecked() != bOn)
        mnuViewOnly->setChecked(bOn);
    if (FConnection->Connected())
        setWindowTitle(ConnectedCaption());
}

bool TVelkVNCWnd::ScaleToFit() const {
    return FScaledView->On();
}

void TVelkVNCWnd::SetScaleToFit(bool bOn) {
    FScaledView->SetOn(bOn);
    if (mnuScaleToFit->isChecked() != bOn)
        mnuScaleToFit->setChecked(bOn);
}

bool TVelkVNCWnd::RunComfortShortcut(const QKeyEvent& Event) {
    if ((Event.modifiers() & kShortcutModifiers) != kShortcutModifiers)
        return false;
    switch (Event.key()) {
    case Qt::Key_V:
        SetViewOnly(!ViewOnly());
        return true;
    case Qt::Key_S:
        SetScaleToFit(!ScaleToFit());
        return true;
    case Qt::Key_G:
        SetWindowedGrab(!WindowedGrab());
        return true;
    default:
        return false;
    }
}

bool TVelkVNCWnd::ReconnectWanted() const {
    if (FStartup.bReconnect)
        return true;
    return moreSettings && moreSettings->Reconnect;
}

void TVelkVNCWnd::StartReconnect(const QString& sWhy) {
    FLostReason = sWhy;
    if (cmdCancelReconnect == nullptr) {
        cmdCancelReconnect = new QPushButton(tr("Cancel"), statusBar());
        cmdCancelReconnect->setObjectName(QStringLiteral("cmdCancelReconnect"));
        cmdCancelReconnect->setFocusPolicy(Qt::NoFocus);
        statusBar()->addPermanentWidget(cmdCancelReconnect);
        connect(cmdCancelReconnect, &QPushButton::clicked, this, [this] { CancelReconnect(); });
    }
    Reconnector->Schedule();
}

void TVelkVNCWnd::CancelReconnect() {
    if (Reconnector == nullptr || (!Reconnector->Waiting() && Reconnector->Attempt() == 0))
        return;
    Reconnector->Cancel();
    if (cmdCancelReconnect != nullptr)
        cmdCancelReconnect->hide();
    if (!FConnection->Connected())
        ShowEndReason(FLostReason);
}

void TVelkVNCWnd::ReconnectAttempt() {
    const QString sPassword = FConnection->ReconnectPassword();
    cmdCancelReconnect->hide();
    FReconnectAttempt = true;
    RunGuarded([&] { ConnectConfirmed(sPassword); });
    FReconnectAttempt = false;
    if (FConnection->Connected()) {
        Reconnector->Succeeded();
        return;
    }
    // The Cancel of the "Connecting to" dialog ends the reconnecting too.
    if (FConnection->End() == TConnectionEnd::Cancelled) {
        CancelReconnect();
        return;
    }
    if (const QString sCause = FConnection->FailureCause(); !sCause.isEmpty())
        FLostReason = sCause;
    Reconnector->Schedule();
}
