// The interactive side of the main window: painting of the remote view, its
// size and pointer shape as the server changes them, pointer, wheel and key
// forwarding, and full-screen mode with its sliding bar.
#include <utility>

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include "settings/MoreSettings.h"
#include "ui/FullScreenMonitors.h"
#include "ui/ScaledView.h"
#include "ui/SvgIcon.h"
#include "ui/Viewport.h"
#include "ui/frmVelkVNCWnd.h"

namespace {

// The top band of the view, in view units, that brings the full-screen bar in.
constexpr double kBarBand = 3.0;
constexpr int kFullScreenBarWidth = 300;
constexpr int kFullScreenBarHeight = 19;

} // namespace

void TVelkVNCWnd::CreateFullScreenBar(QWidget* pnlCentral) {
    const qreal dDpr = devicePixelRatioF();
    pnlFullScreenBar = new QFrame(pnlCentral);
    pnlFullScreenBar->setObjectName(QStringLiteral("pnlFullScreenBar"));
    pnlFullScreenBar->setGeometry((kClientWidth - kFullScreenBarWidth) / 2, -kFullScreenBarHeight,
                                  kFullScreenBarWidth, kFullScreenBarHeight);
    pnlFullScreenBar->hide();

    imgBackground = MakeSvgIcon(pnlFullScreenBar, "imgBackground",
                                QStringLiteral(":/icons/bar-background.svg"), QRect(0, 0, 300, 25), dDpr);

    lblDesktop = new QLabel(QStringLiteral("---"), pnlFullScreenBar);
    lblDesktop->setObjectName(QStringLiteral("lblDesktop"));
    lblDesktop->setGeometry(4, 4, 225, 15);
    lblDesktop->setAlignment(Qt::AlignCenter);
    // The desktop name comes from the server: plain text, never markup.
    lblDesktop->setTextFormat(Qt::PlainText);
    lblDesktop->setAttribute(Qt::WA_TransparentForMouseEvents);

    struct TBarButtonDef {
        QToolButton** Button;
        QLabel** Icon;
        const char* szButton;
        const char* szIcon;
        const char* szResource;
        const char* szTip;
        int x;
        void (TVelkVNCWnd::*Handler)();
    };
    const TBarButtonDef Buttons[] = {
        {&cmdMinimize, &imgMinimize, "cmdMinimize", "imgMinimize", "bar-minimize.svg", QT_TR_NOOP("Minimise"),
         232, &TVelkVNCWnd::cmdMinimizeClick},
        {&cmdRestore, &imgRestore, "cmdRestore", "imgRestore", "bar-restore.svg", QT_TR_NOOP("Restore"), 254,
         &TVelkVNCWnd::cmdRestoreClick},
        {&cmdClose, &imgClose, "cmdClose", "imgClose", "bar-close.svg", QT_TR_NOOP("Close"), 276,
         &TVelkVNCWnd::cmdCloseClick},
    };
    for (const TBarButtonDef& Def : Buttons) {
        QToolButton* Button = new QToolButton(pnlFullScreenBar);
        Button->setObjectName(QString::fromLatin1(Def.szButton));
        Button->setGeometry(Def.x, 1, 20, 20);
        Button->setFocusPolicy(Qt::NoFocus);
        Button->setToolTip(tr(Def.szTip));
        const auto Handler = Def.Handler;
        connect(Button, &QToolButton::clicked, this,
                [this, Handler] { RunGuarded([&] { (this->*Handler)(); }); });
        *Def.Button = Button;
        *Def.Icon = MakeSvgIcon(pnlFullScreenBar, Def.szIcon,
                                QStringLiteral(":/icons/") + QString::fromLatin1(Def.szResource),
                                QRect(Def.x, 1, 20, 20), dDpr);
    }
}

void TVelkVNCWnd::pnlClientFrameResized() {
    // The size of the bitmap the view paints; the scroll box follows the
    // view's new size by itself, in a window as in full-screen mode.
    const QImage* pFrame = FConnection->FrameImage();
    const int iWidth = pFrame ? pFrame->width() : FConnection->FrameWidth();
    const int iHeight = pFrame ? pFrame->height() : FConnection->FrameHeight();
    // Scaled to fit, the view keeps filling the window at the new aspect.
    if (!ScaleToFit())
        pnlClient->resize(iWidth, iHeight);
    FScaledView->SetFrameSize(iWidth, iHeight);
}

void TVelkVNCWnd::pnlClientMouseMove(double X, double Y) {
    // The pointer itself went to the server from the view; here only the
    // full-screen bar follows it.
    (void)X;
    if (!IsFullScreenMode())
        return;
    const bool bSliding = tmrHideFSPanel->isActive() || tmrShowFSPanel->isActive();
    if (Y <= kBarBand && !bSliding) {
        tmrShowFSPanel->start();
        return;
    }
    if (!pnlFullScreenBar->isHidden() && !bSliding)
        tmrHideFSPanel->start();
}

bool TVelkVNCWnd::IsFullScreenMode() const {
    return windowFlags().testFlag(Qt::FramelessWindowHint);
}

void TVelkVNCWnd::cmdFullScreenClick() {
    if (!IsFullScreenMode())
        FNormalGeometry = geometry();
    showNormal();
    setWindowFlag(Qt::FramelessWindowHint, true);
    // Full screen rather than maximised: a maximised window stops at the
    // desktop's panels, and the view is meant to cover the whole screen.
    showFullScreen();
    // Without a window manager nobody resizes a full-screen window: cover
    // the screen ourselves (a window manager would do the same), or every
    // monitor's when full screen spans them all.
    if (const QRect Area = FullScreenArea(); Area.isValid())
        setGeometry(Area);
    // A window manager keeps a full-screen window on one monitor unless
    // asked for them all.
    if (FullScreenOnAllMonitors() && AskToSpanAllMonitors(*this) == TSpanRequest::NotAvailable) {
        static bool bTold = false;
        if (!std::exchange(bTold, true))
            LogLine(QStringLiteral("Wayland: full screen covers one monitor, not all of them"));
    }
    tbrMain->hide();
    raise();
    activateWindow();
    tmrShowFSPanel->start();
    UpdateKeyboardGrab();
}

void TVelkVNCWnd::cmdRestoreClick() {
    setWindowFlag(Qt::FramelessWindowHint, false);
    showNormal();
    // As on the way in: without a window manager nobody puts the window back.
    if (FNormalGeometry.isValid())
        setGeometry(FNormalGeometry);
    tbrMain->show();
    tmrShowFSPanel->stop();
    tmrHideFSPanel->stop();
    pnlFullScreenBar->hide();
    UpdateKeyboardGrab();
}

// The window stays borderless, so it is still in full-screen mode.
void TVelkVNCWnd::cmdMinimizeClick() {
    showMinimized();
}

void TVelkVNCWnd::cmdCloseClick() {
    FConnection->Disconnect();
    close();
}

void TVelkVNCWnd::tmrShowFSPanelTimer() {
    if (FConnection->Connecting())
        return;
    if (pnlFullScreenBar->isHidden()) {
        lblDesktop->setText(FConnection->DesktopName());
        pnlFullScreenBar->move(pnlFullScreenBar->x(), -pnlFullScreenBar->height());
        pnlFullScreenBar->show();
        pnlFullScreenBar->raise();
    } else if (pnlFullScreenBar->y() < 0) {
        pnlFullScreenBar->move(pnlFullScreenBar->x(), pnlFullScreenBar->y() + 1);
    } else {
        tmrShowFSPanel->stop();
    }
}

void TVelkVNCWnd::tmrHideFSPanelTimer() {
    if (!pnlFullScreenBar->isHidden())
        pnlFullScreenBar->move(pnlFullScreenBar->x(), pnlFullScreenBar->y() - 1);
    if (pnlFullScreenBar->y() <= -pnlFullScreenBar->height()) {
        pnlFullScreenBar->hide();
        tmrHideFSPanel->stop();
    }
}

void TVelkVNCWnd::HandleKeyEvent(QKeyEvent& Event) {
    // Auto-repeat arrives as further presses; the releases X11 puts between
    // them are not real releases.
    if (Event.type() == QEvent::KeyRelease && Event.isAutoRepeat())
        return;
    if (Event.type() == QEvent::KeyPress && RunComfortShortcut(Event))
        return;
    pnlClient->ForwardKey(Event);
}

bool TVelkVNCWnd::ForwardKeyEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // No key of the keyboard is a shortcut here: all go to the server.
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        QKeyEvent& KeyEvent = *static_cast<QKeyEvent*>(event);
        // The log window's keys stay here; their release finds no forwarded
        // press and stays here too.
        if (IsLogWindowShortcut(KeyEvent)) {
            ShowLogWindow();
            return true;
        }
        RunGuarded([&] { HandleKeyEvent(KeyEvent); });
        return true;
    }
    default:
        return false;
    }
}

bool TVelkVNCWnd::event(QEvent* event) {
    // Keys are taken before QWidget's own handling, which would spend Tab and
    // Shift+Tab on moving the focus.
    if (ForwardKeyEvent(event))
        return true;
    return QMainWindow::event(event);
}

bool TVelkVNCWnd::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tbrMain && event->type() == QEvent::Resize) {
        LayoutToolbar();
        return false;
    }
    if (watched == sbxClient && event->type() == QEvent::Resize)
        ViewAreaResized();
    // Over the view, the wheel either turns the server's wheel or, as
    // without that preference, scrolls the view.
    if (watched == pnlClient && event->type() == QEvent::Wheel && SendWheel() &&
        pnlClient->WheelGoesToServer()) {
        RunGuarded([&] { pnlClient->ForwardWheel(*static_cast<QWheelEvent*>(event)); });
        return true;
    }
    // The view and its scroll box never keep a key for themselves (the
    // scroll box would spend the arrow keys on scrolling).
    if (ForwardKeyEvent(event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}
