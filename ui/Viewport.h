#pragma once

#include <functional>
#include <optional>
#include <unordered_map>

#include <QCursor>
#include <QWidget>

#include "input/KeyTranslation.h"
#include "input/WheelNotches.h"
#include "session/VNCConnection.h"

class QImage;
class QKeyEvent;
class QMouseEvent;
class QPainter;
class QWheelEvent;

// The pointer shape of a server's cursor message; unset when the shape is
// unusable. A 0 x 0 shape hides the pointer.
std::optional<QCursor> CursorFromShape(const TCursorShape& Shape);

// The remote view: one unit per frame pixel, or the whole frame scaled onto
// the widget. It paints the frame (opaque: copied, never blended), sends the pointer
// and the wheel to the connection, shows the pointer the preferences or the
// server choose, and sends nothing in view-only mode. The engine marks what
// changed after every update turn (TViewTarget); the window places it in
// its scroll box and keeps the keyboard.
class TViewport : public QWidget, public TViewTarget {
    Q_OBJECT
  public:
    explicit TViewport(QWidget* parent = nullptr);

    // The connection whose frame is shown and that the pointer goes to;
    // none: the view paints its background only and sends nothing.
    void SetConnection(TVNCConnection* pConnection) { FConnection = pConnection; }
    // Where the pixels come from, instead of the connection's frame (a
    // picture of a test's own).
    std::function<const QImage*()> FrameSource;

    // TViewTarget. While scaled, the engine's view units stay frame pixels:
    // the view is the frame's size and its rectangles are mapped onto the
    // widget.
    int ViewWidth() const override { return Scaled() ? FScaledWidth : width(); }
    int ViewHeight() const override { return Scaled() ? FScaledHeight : height(); }
    void InvalidateRect(int x, int y, int w, int h) override;
    void FrameResized() override;
    void CursorShapeChanged() override;
    void DesktopNameChanged() override;
    void LockKeysChanged() override;
    void DesktopLayoutRequestChanged() override;

    // Scaled drawing: a frame of iFrameWidth x iFrameHeight fills the whole
    // widget, whatever its size; 0 x 0 ends it (one view unit per frame
    // pixel again).
    void SetScaledFrame(int iFrameWidth, int iFrameHeight);
    bool Scaled() const { return FScaledWidth > 0 && FScaledHeight > 0; }
    // Draws the whole frame scaled onto the widget, clipped to the exposed
    // rectangle ARect: nearest neighbour where each frame pixel becomes a
    // whole number of device pixels, smooth otherwise.
    void DrawScaledFrame(QPainter& Canvas, const QImage& Frame, const QRect& ARect) const;
    // Draws the part ARect of the frame into the same rectangle of the view,
    // one view unit per frame pixel. On a screen whose device pixel ratio is
    // a whole number above 1 each frame pixel becomes a block of device
    // pixels of exactly its colour; other ratios are interpolated smoothly.
    static void DrawFrame(QPainter& Canvas, const QImage& Frame, const QRect& ARect);

    // Nothing is sent while on.
    void SetViewOnly(bool bOn) { FViewOnly = bOn; }
    // Whether a wheel event over the view can go to the server now (the
    // window decides whether the wheel is sent at all).
    bool WheelGoesToServer() const;
    // Sends the whole notches of a wheel event as presses and releases of
    // the wheel buttons, with the buttons held, where the pointer is.
    void ForwardWheel(const QWheelEvent& Event);
    // A new connection starts with no partial notches.
    void ResetWheel() { FWheelNotches.Reset(); }

    // Translates a key event of the window (which keeps the keyboard) and
    // sends it: a press, or the release of a key whose press went out.
    void ForwardKey(QKeyEvent& Event);
    // Keys released while another window has the keyboard are never seen
    // here: forget them rather than keep them held.
    void ForgetKeys() { FKeyTranslation.Reset(); }
    // Sends the releases of the keys whose presses went to the server and
    // that are still down there (the window lets go of the keyboard, and
    // their own releases may go to another program).
    void ReleaseForwardedKeys();
    // The local state of the lock and modifier keys, for the connection.
    TKeyStateFunc KeyStateFunc() const { return FKeyTranslation.KeyStateFunc(); }
    // A key press and release as the server gets them.
    void KeyDown(uint16_t Key, char32_t KeyChar, TShiftState Shift);
    void KeyUp(uint16_t Key, char32_t KeyChar, TShiftState Shift);
    // Presses and releases a lock key on the server (XK::Caps_Lock,
    // XK::Num_Lock or XK::Scroll_Lock): with its scan code while raw keys
    // are active, else as a keysym.
    void TapLockKey(uint32_t iKeysym);

    // The pointer over the view: 0 the standard arrow (or the server's
    // shape, once it sent one), 1 a dot, 2 a crosshair, 3 none, 4 a pointing
    // hand; any other value leaves the pointer as it is.
    void SetCursorChoice(int iChoice);
    void ShowRemoteCursor(const TCursorShape& Shape);
    void ForgetRemoteCursor();
    bool HasRemoteCursor() const { return FRemoteCursor.has_value(); }

  signals:
    // The pointer moved over the view (view coordinates), after it was sent.
    void pointerMoved(double X, double Y);
    // The remote frame changed size.
    void frameResized();
    // The server renamed its desktop.
    void desktopNameChanged();
    // The server's lock keys changed (TVNCConnection::ServerLockKeys).
    void lockKeysChanged();
    // A desktop size was asked for, or the server answered one.
    void desktopLayoutRequestChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    const QImage* Frame() const;
    // Sends the buttons held now and where the pointer is.
    void ForwardPointer(double X, double Y);
    // Raw key codes: a press goes out as a QEMU key message with the XT scan
    // code of its physical key and the keysym the local layout gave, once
    // the server takes them; a release repeats its press's keysym and code.
    // False when the event is not sent that way (the keysym path takes it).
    bool ForwardRawKey(const QKeyEvent& Event);

    TVNCConnection* FConnection = nullptr;
    int FScaledWidth = 0;
    int FScaledHeight = 0;
    bool FViewOnly = false;
    TWheelNotches FWheelNotches;
    TKeyTranslation FKeyTranslation;
    // The keysym of each press that went out with its scan code, by the
    // native key code, until its release.
    std::unordered_map<uint32_t, uint32_t> FRawPresses;
    int FCursorChoice = 0;
    std::optional<QCursor> FRemoteCursor;
};
