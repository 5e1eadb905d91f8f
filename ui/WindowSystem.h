#pragma once

// Which window system the viewer runs on, for the few things X11 and
// Wayland do differently (grabbing the keyboard, placing windows, spanning
// monitors).

struct xcb_connection_t;

// The Wayland platform plugin (any of its flavours).
bool OnWayland();
// The X11 platform plugin.
bool OnX11();
// Qt's own connection to the X server; null on other platforms and in
// builds without XCB.
xcb_connection_t* X11Connection();
