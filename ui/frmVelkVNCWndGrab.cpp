// The main window's hold on the keyboard: taken in full-screen mode, and in a
// window when the user asks, while the window is active; the toolbar's
// context menu item and Ctrl+Alt+Shift+G switch the windowed hold.
#include "ui/frmVelkVNCWnd.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include "ui/KeyboardGrab.h"
#include "ui/Viewport.h"

namespace {

// X refuses to grab for a window that is not mapped yet, which is the case
// for a moment after full-screen mode made the window anew.
constexpr int kGrabRetries = 20;
constexpr int kGrabRetryMS = 100;

} // namespace

void TVelkVNCWnd::CreateGrabMenu() {
    FKeyboardGrab = std::make_unique<TKeyboardGrab>(*this, [this](const QString& sLine) { LogLine(sLine); });
    // Added to the toolbar's context menu (CreateToolbarMenu made it).
    mnuGrabKeyboard = mnuToolbar->addAction(tr("Grab Keyboard"));
    mnuGrabKeyboard->setObjectName(QStringLiteral("mnuGrabKeyboard"));
    mnuGrabKeyboard->setCheckable(true);
    mnuGrabKeyboard->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_G));
    // Shown in the menu only: the window takes every key itself.
    mnuGrabKeyboard->setShortcutContext(Qt::WidgetShortcut);
    connect(mnuGrabKeyboard, &QAction::toggled, this, [this](bool bOn) { SetWindowedGrab(bOn); });
    // The menu holds the keyboard while it is open and lets go of it as it
    // closes, the window's hold included on X11: the window takes it again.
    connect(mnuToolbar, &QMenu::aboutToHide, this,
            [this] { QTimer::singleShot(0, this, [this] { UpdateKeyboardGrab(); }); });
}

void TVelkVNCWnd::SetWindowedGrab(bool bOn) {
    FWindowedGrab = bOn;
    if (mnuGrabKeyboard->isChecked() != bOn)
        mnuGrabKeyboard->setChecked(bOn);
    UpdateKeyboardGrab();
}

bool TVelkVNCWnd::KeyboardGrabbed() const {
    return FKeyboardGrab && FKeyboardGrab->Held();
}

void TVelkVNCWnd::UpdateKeyboardGrab() {
    if (!FKeyboardGrab)
        return;
    const bool bWanted =
        (IsFullScreenMode() || FWindowedGrab) && isVisible() && isActiveWindow() && !isMinimized();
    const bool bWasHeld = FKeyboardGrab->Held();
    FKeyboardGrab->Set(bWanted);
    // A key down now comes up where the keyboard goes next, never here: the
    // server would keep it pressed.
    if (bWasHeld && !FKeyboardGrab->Held())
        RunGuarded([&] { pnlClient->ReleaseForwardedKeys(); });
    ShowKeyboardGrab();

    if (!bWanted || FKeyboardGrab->Held()) {
        FGrabRetries = 0;
    } else if (FKeyboardGrab->Possible() && FGrabRetries < kGrabRetries) {
        ++FGrabRetries;
        QTimer::singleShot(kGrabRetryMS, this, [this] { UpdateKeyboardGrab(); });
    }
}

void TVelkVNCWnd::ShowKeyboardGrab() {
    // Full screen holds the keyboard as a matter of course; the status bar
    // would only take a strip of the remote screen there.
    const bool bShow = FKeyboardGrab->Held() && !IsFullScreenMode();
    if (lblKeyboardGrab == nullptr) {
        if (!bShow)
            return;
        lblKeyboardGrab = new QLabel(tr("Keyboard grabbed"), statusBar());
        lblKeyboardGrab->setObjectName(QStringLiteral("lblKeyboardGrab"));
        statusBar()->addPermanentWidget(lblKeyboardGrab);
    }
    lblKeyboardGrab->setVisible(bShow);
    if (bShow) {
        statusBar()->show();
        return;
    }
    // The bar stays while it says something else.
    const bool bReconnecting = cmdCancelReconnect != nullptr && !cmdCancelReconnect->isHidden();
    if (statusBar()->currentMessage().isEmpty() && !bReconnecting)
        statusBar()->hide();
}
