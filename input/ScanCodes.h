#pragma once

#include <cstdint>

// The XT (PC set 1) scan code of a physical key, in the form the QEMU
// Extended Key Event message carries it: a one-byte make code below 0x80
// as it is, and a two-byte code 0xE0 nn as nn with its high bit set (0xE0
// 0x1D, the right Ctrl key, is 0x9D). 0 for a key that has none here.
//
// Both the X11 key code of an X server with the evdev key codes (Xorg, Xvfb,
// Xvnc) and the XKB key code of a Wayland compositor, which is what Qt's
// QKeyEvent::nativeScanCode() gives, are the Linux input event code plus 8.

// From the Linux input event code (KEY_A is 30).
uint16_t XtScanCodeFromEvdev(uint32_t iEvdevCode);
// From the X11 / XKB key code (evdev code + 8; <AC01>, the A key, is 38).
uint16_t XtScanCodeFromX11Keycode(uint32_t iKeycode);
