/*
 * Tells the Qt platform plugins apart by name, a prefix for Wayland's flavours and an exact match
 * for X11, and fetches Qt's X connection.
 */
#include "ui/WindowSystem.h"

#include <QGuiApplication>

bool OnWayland() {
    return QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}

bool OnX11() {
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

xcb_connection_t* X11Connection() {
#ifdef VELK_HAVE_XCB
    const auto* pX11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return pX11 != nullptr ? pX11->connection() : nullptr;
#else
    return nullptr;
#endif
}
