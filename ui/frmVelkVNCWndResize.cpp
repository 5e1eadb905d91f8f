// The remote desktop follows the view: once the view's size has rested,
// and on entering and leaving full-screen mode, the server is asked to make
// its desktop that size, one screen per monitor when full-screen mode spans
// several. And the area full-screen mode covers.
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>

#include "settings/MoreSettings.h"
#include "ui/ScaledView.h"
#include "ui/Viewport.h"
#include "ui/frmVelkVNCWnd.h"

void TVelkVNCWnd::SetUpRemoteResize() {
    tmrRemoteResize = new QTimer(this);
    tmrRemoteResize->setObjectName(QStringLiteral("tmrRemoteResize"));
    tmrRemoteResize->setSingleShot(true);
    tmrRemoteResize->setInterval(kRemoteResizeSettleMS);
    connect(tmrRemoteResize, &QTimer::timeout, this,
            [this] { RunGuarded([this] { tmrRemoteResizeTimer(); }); });
    connect(pnlClient, &TViewport::desktopLayoutRequestChanged, this,
            [this] { UpdateRemoteResizePending(); });
}

bool TVelkVNCWnd::ResizeRemoteToWindow() const {
    return FStartup.bResizeRemoteToWindow || (moreSettings && moreSettings->ResizeRemoteToWindow);
}

bool TVelkVNCWnd::FullScreenOnAllMonitors() const {
    return FStartup.bAllMonitors ||
           (moreSettings && moreSettings->FullScreenMonitors == TMoreSettings::TFullScreenMonitors::All);
}

QRect TVelkVNCWnd::FullScreenArea() const {
    if (!FullScreenOnAllMonitors())
        return screen() != nullptr ? screen()->geometry() : QRect();
    QRect Area;
    for (const QScreen* Screen : QGuiApplication::screens())
        Area |= Screen->geometry();
    return Area;
}

TDesktopLayoutWish TVelkVNCWnd::ViewLayoutWish() const {
    // The area without scroll bars: sized to the area with them, the frame
    // would lose them again and the view would grow and ask once more.
    const QSize Size = sbxClient->maximumViewportSize();
    TDesktopLayoutWish Wish{Size.width(), Size.height(), {}};
    const QList<QScreen*> vScreens = QGuiApplication::screens();
    if (!IsFullScreenMode() || !FullScreenOnAllMonitors() || vScreens.size() < 2)
        return Wish;
    // Full screen has no toolbar: the view starts at the area's top left.
    const QPoint Origin = FullScreenArea().topLeft();
    for (const QScreen* Screen : vScreens) {
        const QRect Monitor = Screen->geometry().translated(-Origin);
        Wish.vMonitors.push_back(TScreenArea{Monitor.x(), Monitor.y(), Monitor.width(), Monitor.height()});
    }
    return Wish;
}

void TVelkVNCWnd::ViewAreaResized() {
    // Resizes come before the window has all its parts, too.
    if (tmrRemoteResize == nullptr || !FConnection || !FConnection->Connected())
        return;
    tmrRemoteResize->start();
    UpdateRemoteResizePending();
}

void TVelkVNCWnd::tmrRemoteResizeTimer() {
    // Asked for while the switch is off too: the engine keeps it and sends
    // nothing until the switch is turned on.
    FConnection->WishDesktopLayout(ViewLayoutWish());
    UpdateRemoteResizePending();
}

void TVelkVNCWnd::UpdateRemoteResizePending() {
    const bool bPending = ResizeRemoteToWindow() && FConnection->Connected() &&
                          (tmrRemoteResize->isActive() || FConnection->DesktopLayoutPending());
    FScaledView->SetResizePending(bPending);
}
