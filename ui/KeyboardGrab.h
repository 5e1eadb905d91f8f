#pragma once

#include <functional>
#include <memory>

#include <QString>

class QWidget;

// Holds the keyboard for one top-level window, so that the window manager's
// and the desktop's own shortcuts (Alt+Tab, the Super key, Ctrl+Alt+arrows)
// reach the window instead of acting on the local desktop.
//
// On X11 that is a keyboard grab of the X server: no other client can grab
// the keyboard meanwhile. On Wayland no client may grab the keyboard; the
// window asks the compositor to leave its shortcuts alone for the window's
// surface while it has the focus (zwp_keyboard_shortcuts_inhibit_manager_v1),
// where the compositor offers that. Elsewhere, or when the build had no
// Wayland client library, nothing is held and the log says so once.
//
// The owner decides when the keyboard should be held; this object only
// takes and lets go of it. GUI thread only.
class TKeyboardGrab {
  public:
    using TLogFunc = std::function<void(const QString&)>;

    TKeyboardGrab(QWidget& Window, TLogFunc Log);
    ~TKeyboardGrab();
    TKeyboardGrab(const TKeyboardGrab&) = delete;
    TKeyboardGrab& operator=(const TKeyboardGrab&) = delete;

    // Takes the keyboard (bOn) or lets it go. Taking it again while held
    // renews it for a window whose native surface was made anew (a change of
    // its frame does that).
    void Set(bool bOn);
    // Whether the keyboard is held now.
    bool Held() const { return FHeld; }
    // Whether this platform can hold the keyboard at all (X11, or a Wayland
    // compositor that offers shortcut inhibition).
    bool Possible() const;

  private:
    bool Take();
    void Release();
    void LogOnce(const QString& sText);

    QWidget& FWindow;
    TLogFunc FLog;
    bool FHeld = false;
    QString FLastLogged;
    struct TWayland;
    std::unique_ptr<TWayland> FWayland;
};
