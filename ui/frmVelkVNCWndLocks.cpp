// The server's lock keys (QEMU and VMware LED State): shown in the status
// bar, and put in step with the local keyboard when the window gets the
// keyboard and when the server first tells them, by pressing the lock keys
// that differ on the server, as other viewers do.
#include <QLabel>
#include <QStatusBar>

#include "input/KeySymbols.h"
#include "ui/LocalLockKeys.h"
#include "ui/Viewport.h"
#include "ui/frmVelkVNCWnd.h"

namespace {

constexpr int kScroll = 1 << 0, kNum = 1 << 1, kCaps = 1 << 2;

} // namespace

void TVelkVNCWnd::ShowServerLockKeys() {
    const int iState = FConnection->ServerLockKeys();
    if (iState < 0) {
        if (lblLockKeys != nullptr)
            lblLockKeys->hide();
        return;
    }
    if (lblLockKeys == nullptr) {
        lblLockKeys = new QLabel(this);
        lblLockKeys->setObjectName(QStringLiteral("lblLockKeys"));
        statusBar()->addPermanentWidget(lblLockKeys);
    }
    auto OnOff = [iState](int iBit) { return (iState & iBit) ? tr("on") : tr("off"); };
    lblLockKeys->setText(tr("Server: Caps Lock %1, Num Lock %2, Scroll Lock %3")
                             .arg(OnOff(kCaps), OnOff(kNum), OnOff(kScroll)));
    lblLockKeys->show();
    statusBar()->show();
    if (!FLockKeysInStep) {
        FLockKeysInStep = true;
        SyncLockKeys();
    }
}

void TVelkVNCWnd::ForgetServerLockKeys() {
    FLockKeysInStep = false;
    if (lblLockKeys != nullptr)
        lblLockKeys->hide();
}

void TVelkVNCWnd::SyncLockKeys() {
    if (FStartup.bViewOnly || !isActiveWindow() || !FConnection->Connected())
        return;
    const int iServer = FConnection->ServerLockKeys();
    if (iServer < 0)
        return; // LEDs off, or the server has not told them yet
    const int iLocal = LocalLockKeys();
    if (iLocal < 0 || iServer == iLocal)
        return;
    const std::pair<int, uint32_t> Keys[] = {
        {kCaps, XK::Caps_Lock}, {kNum, XK::Num_Lock}, {kScroll, XK::Scroll_Lock}};
    QStringList vPressed;
    for (const auto& [iBit, iKeysym] : Keys) {
        if ((iServer & iBit) == (iLocal & iBit))
            continue;
        pnlClient->TapLockKey(iKeysym);
        vPressed << (iBit == kCaps  ? QStringLiteral("Caps Lock")
                     : iBit == kNum ? QStringLiteral("Num Lock")
                                    : QStringLiteral("Scroll Lock"));
    }
    LogLine(QStringLiteral("Lock keys pressed on the server to match the local keyboard: ") +
            vPressed.join(QStringLiteral(", ")));
}
