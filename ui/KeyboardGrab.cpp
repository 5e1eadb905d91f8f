#include "ui/KeyboardGrab.h"

#include "ui/WindowSystem.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#ifdef VELK_WAYLAND_SHORTCUTS_INHIBIT
#include <QtWaylandClient/QWaylandClientExtensionTemplate>
#include <qpa/qplatformnativeinterface.h>

#include "qwayland-keyboard-shortcuts-inhibit-unstable-v1.h"
#endif

namespace {

#ifdef VELK_WAYLAND_SHORTCUTS_INHIBIT

// The compositor's global, bound through Qt's own registry of the display.
class TInhibitManager : public QWaylandClientExtensionTemplate<TInhibitManager>,
                        public QtWayland::zwp_keyboard_shortcuts_inhibit_manager_v1 {
  public:
    TInhibitManager() : QWaylandClientExtensionTemplate<TInhibitManager>(1) { initialize(); }
    ~TInhibitManager() override {
        if (isInitialized())
            destroy();
    }
};

class TInhibitor : public QtWayland::zwp_keyboard_shortcuts_inhibitor_v1 {
  public:
    explicit TInhibitor(struct ::zwp_keyboard_shortcuts_inhibitor_v1* pObject)
        : QtWayland::zwp_keyboard_shortcuts_inhibitor_v1(pObject) {}
    ~TInhibitor() override {
        if (isInitialized())
            destroy();
    }
};

#endif

} // namespace

#ifdef VELK_WAYLAND_SHORTCUTS_INHIBIT
struct TKeyboardGrab::TWayland {
    TInhibitManager Manager;
    std::unique_ptr<TInhibitor> Inhibitor;
};
#else
struct TKeyboardGrab::TWayland {};
#endif

TKeyboardGrab::TKeyboardGrab(QWidget& Window, TLogFunc Log) : FWindow(Window), FLog(std::move(Log)) {
#ifdef VELK_WAYLAND_SHORTCUTS_INHIBIT
    // Qt's Wayland extension classes work only on its Wayland platform.
    if (OnWayland())
        FWayland = std::make_unique<TWayland>();
#endif
}

TKeyboardGrab::~TKeyboardGrab() {
    if (FHeld)
        Release();
}

bool TKeyboardGrab::Possible() const {
    if (OnX11())
        return true;
#ifdef VELK_WAYLAND_SHORTCUTS_INHIBIT
    return FWayland && FWayland->Manager.isActive();
#else
    return false;
#endif
}

void TKeyboardGrab::Set(bool bOn) {
    if (bOn) {
        const bool bWasHeld = FHeld;
        FHeld = Take();
        if (FHeld && !bWasHeld)
            LogOnce(QStringLiteral("Keyboard grabbed"));
    } else if (FHeld) {
        Release();
        FHeld = false;
        LogOnce(QStringLiteral("Keyboard released"));
    }
}

bool TKeyboardGrab::Take() {
    QWindow* Handle = FWindow.windowHandle();
    if (Handle == nullptr)
        return false;
    if (OnX11()) {
        // Fails while the window is not mapped, or while another client
        // holds the keyboard; the owner asks again at the next change.
        if (Handle->setKeyboardGrabEnabled(true))
            return true;
        LogOnce(QStringLiteral("Keyboard not grabbed: the X server refused the grab"));
        return false;
    }
#ifdef VELK_WAYLAND_SHORTCUTS_INHIBIT
    if (FWayland && FWayland->Manager.isActive()) {
        QPlatformNativeInterface* Native = QGuiApplication::platformNativeInterface();
        void* pSurface = Native ? Native->nativeResourceForWindow("surface", Handle) : nullptr;
        auto* pSeat = static_cast<struct ::wl_seat*>(Native ? Native->nativeResourceForIntegration("wl_seat")
                                                            : nullptr);
        if (pSurface == nullptr || pSeat == nullptr)
            return false;
        // Made anew each time: the window's surface may have been replaced
        // (at the same address, even), and the old inhibitor goes first, as
        // a second one for a surface is a protocol error that ends the
        // application's connection to the compositor.
        FWayland->Inhibitor.reset();
        FWayland->Inhibitor = std::make_unique<TInhibitor>(
            FWayland->Manager.inhibit_shortcuts(static_cast<struct ::wl_surface*>(pSurface), pSeat));
        return true;
    }
#endif
    // Other platforms (offscreen) have no desktop shortcuts to keep away.
    if (OnWayland())
        LogOnce(QStringLiteral("Keyboard not grabbed: the Wayland compositor offers no "
                               "zwp_keyboard_shortcuts_inhibit_manager_v1; its shortcuts stay active"));
    return false;
}

void TKeyboardGrab::Release() {
    if (OnX11()) {
        if (QWindow* Handle = FWindow.windowHandle())
            Handle->setKeyboardGrabEnabled(false);
        return;
    }
#ifdef VELK_WAYLAND_SHORTCUTS_INHIBIT
    if (FWayland)
        FWayland->Inhibitor.reset();
#endif
}

// A window that cannot hold the keyboard would say so at every focus change.
void TKeyboardGrab::LogOnce(const QString& sText) {
    if (sText == FLastLogged)
        return;
    FLastLogged = sText;
    if (FLog)
        FLog(sText);
}
