#pragma once

// The lock keys of the local keyboard, in the bits of TVNCProto's LED state
// (Scroll Lock at bit 0, Num Lock at 1, Caps Lock at 2); -1 where the
// platform does not tell (Wayland, or a build without XCB). On X11 it asks
// the server for the core keyboard's LEDs, whose first three are Caps Lock,
// Num Lock and Scroll Lock.
int LocalLockKeys();
