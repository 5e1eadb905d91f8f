/*
 * Asks an X11 window manager to spread a full-screen window over all monitors. The request goes
 * out only after the root window's property list shows that the manager knows it; then the
 * monitors are listed, the four outermost are picked by index, and the indices are sent as a
 * client message. Wayland, a missing X connection, builds without XCB and an empty monitor list
 * each return early with a result that tells the caller no request was made.
 */
#include "ui/FullScreenMonitors.h"

#include <cstdlib>
#include <cstring>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "ui/WindowSystem.h"

#ifdef VELK_HAVE_XCB
#include <xcb/xcb.h>
#endif
#ifdef VELK_HAVE_XCB_RANDR
#include <xcb/randr.h>
#endif

std::optional<std::array<int, 4>> SpanningMonitorEdges(const QList<QRect>& vMonitors) {
    if (vMonitors.isEmpty())
        return std::nullopt;
    // Order is top, bottom, left, right, the order in which the message carries them. Strict
    // comparisons keep the earlier monitor on a tie: two equal monitors side by side, the left one
    // first, give 0, 0, 0, 1.
    std::array<int, 4> Edges{0, 0, 0, 0};
    for (int i = 1; i < vMonitors.size(); ++i) {
        const QRect& r = vMonitors[i];
        if (r.top() < vMonitors[Edges[0]].top())
            Edges[0] = i;
        if (r.bottom() > vMonitors[Edges[1]].bottom())
            Edges[1] = i;
        if (r.left() < vMonitors[Edges[2]].left())
            Edges[2] = i;
        if (r.right() > vMonitors[Edges[3]].right())
            Edges[3] = i;
    }
    return Edges;
}

#ifdef VELK_HAVE_XCB
namespace {

xcb_atom_t Atom(xcb_connection_t* pConnection, const char* sName) {
    // Waits for the server's answer. The 0 asks it to create the atom if the name is new, so a
    // valid atom does not prove that the window manager supports it.
    xcb_intern_atom_reply_t* pReply = xcb_intern_atom_reply(
        pConnection, xcb_intern_atom(pConnection, 0, static_cast<uint16_t>(std::strlen(sName)), sName),
        nullptr);
    if (pReply == nullptr)
        return XCB_ATOM_NONE;
    const xcb_atom_t Result = pReply->atom;
    std::free(pReply);
    return Result;
}

// Whether the window manager lists Wanted among what it supports; read anew
// each time, as a window manager may come or go while the viewer runs.
bool WindowManagerSupports(xcb_connection_t* pConnection, xcb_window_t Root, xcb_atom_t Wanted) {
    const xcb_atom_t Supported = Atom(pConnection, "_NET_SUPPORTED");
    if (Supported == XCB_ATOM_NONE || Wanted == XCB_ATOM_NONE)
        return false;
    // Reads at most 4096 32-bit units, one atom each; the reply is malloc'ed by xcb and must be
    // freed here.
    xcb_get_property_reply_t* pReply = xcb_get_property_reply(
        pConnection, xcb_get_property(pConnection, 0, Root, Supported, XCB_ATOM_ATOM, 0, 4096), nullptr);
    if (pReply == nullptr)
        return false;
    bool bFound = false;
    // A root window without the property answers with format 0, which counts as unsupported. The
    // length is in bytes, hence the division by 4.
    if (pReply->format == 32) {
        const auto* pAtoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(pReply));
        const int iCount = xcb_get_property_value_length(pReply) / 4;
        for (int i = 0; i < iCount && !bFound; ++i)
            bFound = pAtoms[i] == Wanted;
    }
    std::free(pReply);
    return bFound;
}

// The monitors in the order the window manager numbers them: the X
// server's own list where RandR gives it, else Qt's screens, which it lists
// alike until monitors come and go while the viewer runs.
QList<QRect> Monitors(xcb_connection_t* pConnection, xcb_window_t Root) {
    QList<QRect> vMonitors;
#ifdef VELK_HAVE_XCB_RANDR
    // This reply belongs to xcb's cache and must not be freed, unlike the monitor reply below.
    const xcb_query_extension_reply_t* pRandR = xcb_get_extension_data(pConnection, &xcb_randr_id);
    if (pRandR != nullptr && pRandR->present) {
        // An older server refuses the request: the error comes back here
        // rather than to Qt's event loop.
        xcb_generic_error_t* pError = nullptr;
        // The 1 limits the list to active monitors, since the positions in it become the indices
        // sent.
        xcb_randr_get_monitors_reply_t* pReply =
            xcb_randr_get_monitors_reply(pConnection, xcb_randr_get_monitors(pConnection, Root, 1), &pError);
        std::free(pError);
        if (pReply != nullptr) {
            for (auto It = xcb_randr_get_monitors_monitors_iterator(pReply); It.rem != 0;
                 xcb_randr_monitor_info_next(&It))
                vMonitors.push_back(QRect(It.data->x, It.data->y, It.data->width, It.data->height));
            std::free(pReply);
        }
    }
#else
    (void)pConnection;
    (void)Root;
#endif
    // Also reached when RandR is present but its request failed or returned no monitors.
    if (vMonitors.isEmpty())
        for (const QScreen* Screen : QGuiApplication::screens())
            vMonitors.push_back(Screen->geometry());
    return vMonitors;
}

} // namespace
#endif

TSpanRequest AskToSpanAllMonitors(const QWidget& Window) {
    if (OnWayland())
        return TSpanRequest::NotAvailable;
#ifdef VELK_HAVE_XCB
    xcb_connection_t* pConnection = X11Connection();
    if (pConnection == nullptr)
        return TSpanRequest::NotSupported;
    const xcb_screen_t* pScreen = xcb_setup_roots_iterator(xcb_get_setup(pConnection)).data;
    const xcb_atom_t FullScreenMonitors = Atom(pConnection, "_NET_WM_FULLSCREEN_MONITORS");
    if (pScreen == nullptr || !WindowManagerSupports(pConnection, pScreen->root, FullScreenMonitors))
        return TSpanRequest::NotSupported;
    const std::optional<std::array<int, 4>> Edges =
        SpanningMonitorEdges(Monitors(pConnection, pScreen->root));
    if (!Edges)
        return TSpanRequest::NotSupported;

    xcb_client_message_event_t Event;
    // Clears the fields not set below, so no stray stack bytes go out with the event.
    std::memset(&Event, 0, sizeof Event);
    Event.response_type = XCB_CLIENT_MESSAGE;
    Event.format = 32;
    Event.window = static_cast<xcb_window_t>(Window.winId());
    Event.type = FullScreenMonitors;
    for (int i = 0; i < 4; ++i)
        Event.data.data32[i] = static_cast<uint32_t>((*Edges)[i]);
    Event.data.data32[4] = 1; // from an application, not a pager
    // Sent to the root window with the substructure masks, because that is where a window manager
    // listens for such requests; Event.window names the window meant.
    xcb_send_event(pConnection, 0, pScreen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&Event));
    // xcb buffers requests, so without the flush this one could wait unsent. Sent means only that
    // it was passed on: no reply is awaited.
    xcb_flush(pConnection);
    return TSpanRequest::Sent;
#else
    (void)Window;
    return TSpanRequest::NotSupported;
#endif
}
