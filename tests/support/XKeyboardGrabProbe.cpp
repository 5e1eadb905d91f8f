/*
 * Asks the X server for the keyboard over a connection made just for this, waits for the answer,
 * undoes a grab that succeeded and closes the connection.
 */
#include "support/XKeyboardGrabProbe.h"

#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

int TryOtherClientKeyboardGrab(const std::string& sDisplay) {
    xcb_connection_t* pConnection = xcb_connect(sDisplay.c_str(), nullptr);
    // Set up before the error check, since xcb_connect returns an object to be disconnected even
    // when it fails.
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> Connection(pConnection,
                                                                                  &xcb_disconnect);
    if (xcb_connection_has_error(pConnection) != 0)
        return -1;
    const xcb_screen_t* pScreen = xcb_setup_roots_iterator(xcb_get_setup(pConnection)).data;
    if (pScreen == nullptr)
        return -1;
    const xcb_grab_keyboard_cookie_t Cookie = xcb_grab_keyboard(
        pConnection, 0, pScreen->root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_grab_keyboard_reply_t* pReply = xcb_grab_keyboard_reply(pConnection, Cookie, nullptr);
    if (pReply == nullptr)
        return -1;
    const int iStatus = pReply->status;
    std::free(pReply);
    if (iStatus == XCB_GRAB_STATUS_SUCCESS) {
        // An ungrab has no reply to wait for, so the flush is what sends it.
        xcb_ungrab_keyboard(pConnection, XCB_CURRENT_TIME);
        xcb_flush(pConnection);
    }
    return iStatus;
}
