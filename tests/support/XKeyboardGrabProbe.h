#pragma once

#include <string>

// Another X client's attempt at the keyboard: opens its own connection to
// the X display sDisplay, tries an active keyboard grab on the root window
// and, when it got one, lets go again at once.
//
// Returns the grab's status as the X server gives it (0 Success,
// 1 AlreadyGrabbed, 2 InvalidTime, 3 NotViewable, 4 Frozen), or -1 when
// the display cannot be reached.
int TryOtherClientKeyboardGrab(const std::string& sDisplay);
