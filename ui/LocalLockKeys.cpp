/*
 * Turns the X server's keyboard LED mask into lock-key bits; each call waits for one round trip to
 * the server.
 */
#include "ui/LocalLockKeys.h"

#include <cstdlib>

#include "ui/WindowSystem.h"

#ifdef VELK_HAVE_XCB
#include <xcb/xcb.h>
#endif

int LocalLockKeys() {
#ifdef VELK_HAVE_XCB
    xcb_connection_t* pConnection = X11Connection();
    if (pConnection == nullptr)
        return -1;
    xcb_get_keyboard_control_reply_t* pReply =
        xcb_get_keyboard_control_reply(pConnection, xcb_get_keyboard_control(pConnection), nullptr);
    if (pReply == nullptr)
        return -1;
    const uint32_t iLeds = pReply->led_mask;
    std::free(pReply);
    constexpr int kScroll = 1 << 0, kNum = 1 << 1, kCaps = 1 << 2;
    // Caps Lock and Scroll Lock trade places while Num Lock keeps its bit: a mask of 3 (Caps and
    // Num) gives 4 + 2 = 6.
    return ((iLeds & 1u) ? kCaps : 0) | ((iLeds & 2u) ? kNum : 0) | ((iLeds & 4u) ? kScroll : 0);
#else
    return -1;
#endif
}
