// The interactive side of the main window: painting of the remote view,
// pointer and key forwarding, and full-screen mode with its sliding bar.
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>

#include "input/KeyTranslation.h"
#include "input/PointerMapping.h"
#include "protocol/VNCProto.h"
#include "ui/ClientPanel.h"
#include "ui/frmVelkVNCWnd.h"

namespace {

// The top band of the view, in view units, that brings the full-screen bar in.
constexpr double kBarBand = 3.0;

}  // namespace

void TVelkVNCWnd::pnlClientPaint(QPainter& Canvas, const QRect& ARect) {
    if (!vncCli || !vncCli->Connected() || !vncCli->FFrameBuf)
        return;
    // One view unit per frame-buffer pixel: the exposed part of the frame
    // goes to the same rectangle, unscaled.
    Canvas.setRenderHint(QPainter::SmoothPixmapTransform, true);
    Canvas.drawImage(ARect, vncCli->FFrameBuf->Image(), ARect);
}

void TVelkVNCWnd::ForwardPointer(double X, double Y) {
    // The buttons held at this moment, not those of the event: at a release
    // the released button is already up.
    const uint8_t iMask = PointerButtonMask(QGuiApplication::mouseButtons());
    const int x = ViewToFramePosition(X, pnlClient->width(), vncCli->Width());
    const int y = ViewToFramePosition(Y, pnlClient->height(), vncCli->Height());
    vncCli->PointerEvent(iMask, x, y);
}

void TVelkVNCWnd::pnlClientMouseDown(double X, double Y) { ForwardPointer(X, Y); }

void TVelkVNCWnd::pnlClientMouseUp(double X, double Y) { ForwardPointer(X, Y); }

void TVelkVNCWnd::pnlClientMouseMove(double X, double Y) {
    ForwardPointer(X, Y);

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

bool TVelkVNCWnd::IsFullScreenMode() const { return windowFlags().testFlag(Qt::FramelessWindowHint); }

void TVelkVNCWnd::cmdFullScreenClick() {
    if (!IsFullScreenMode())
        FNormalGeometry = geometry();
    showNormal();
    setWindowFlag(Qt::FramelessWindowHint, true);
    // Full screen rather than maximised: a maximised window stops at the
    // desktop's panels, and the view is meant to cover the whole screen.
    showFullScreen();
    // Without a window manager nobody resizes a full-screen window: cover
    // the screen ourselves (a window manager would do the same).
    if (QScreen* Screen = screen())
        setGeometry(Screen->geometry());
    tbrMain->hide();
    raise();
    activateWindow();
    tmrShowFSPanel->start();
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
}

// The window stays borderless, so it is still in full-screen mode.
void TVelkVNCWnd::cmdMinimizeClick() { showMinimized(); }

void TVelkVNCWnd::cmdCloseClick() {
    TerminateFrameThread();
    vncCli->Disconnect();
    close();
}

void TVelkVNCWnd::tmrShowFSPanelTimer() {
    if (pnlFullScreenBar->isHidden()) {
        lblDesktop->setText(vncCli->DesktopName());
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

void TVelkVNCWnd::KeyDown(uint16_t& Key, char16_t& KeyChar, TShiftState Shift) {
    // Tab is a character 9 whatever code came with it.
    const uint16_t iCode = KeyChar == 9 ? uint16_t(9) : Key;
    vncCli->KeyEvent(iCode, Shift, KeyChar, true);
}

void TVelkVNCWnd::KeyUp(uint16_t& Key, char16_t& KeyChar, TShiftState Shift) {
    vncCli->KeyEvent(Key, Shift, KeyChar, false);
}

void TVelkVNCWnd::HandleKeyEvent(QKeyEvent& Event) {
    // Auto-repeat arrives as further presses; the releases X11 puts between
    // them are not real releases.
    if (Event.type() == QEvent::KeyRelease && Event.isAutoRepeat())
        return;
    const TKeyNotification Note = FKeyTranslation->Translate(Event);
    if (!Note.HasKey())
        return;
    uint16_t Key = Note.Key;
    char16_t KeyChar = Note.KeyChar;
    if (Note.bDown)
        KeyDown(Key, KeyChar, Note.Shift);
    else
        KeyUp(Key, KeyChar, Note.Shift);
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
    // The view and its scroll box never keep a key for themselves (the
    // scroll box would spend the arrow keys on scrolling).
    if (ForwardKeyEvent(event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}
