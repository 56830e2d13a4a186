/*
 * Turns a request to list or unlist a window into one _NET_WM_STATE client message to the root
 * window. The connection, the screen and the three atoms are looked up anew on each call, and if
 * one is missing nothing is sent. No answer to the message is awaited, so the caller does not
 * learn whether the window manager complied.
 */
#include "Platform/WindowListing.h"

#include "Platform/Xcb.h"

namespace stayvant {

WindowListing &WindowListing::system()
{
    static XcbWindowListing listing;
    return listing;
}

void XcbWindowListing::setListed(QWindow &window, bool listed)
{
    // Tested before winId() below, which would create the native window if there were none.
    if (!window.handle() || !window.isVisible())
        return;
    xcb_connection_t *connection = xcbConnection();
    if (!connection)
        return;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return;
    const xcb_atom_t state = xcbAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = xcbAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t skipPager = xcbAtom(connection, "_NET_WM_STATE_SKIP_PAGER");
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE || skipPager == XCB_ATOM_NONE)
        return;

    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window.winId());
    event.type = state;
    event.data.data32[0] = listed ? 0 : 1; // _NET_WM_STATE_REMOVE, _NET_WM_STATE_ADD
    event.data.data32[1] = skipTaskbar;
    event.data.data32[2] = skipPager;
    event.data.data32[3] = 1; // from a normal application
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    // xcb only queues the event; without the flush it could wait in the buffer for some later
    // request.
    xcb_flush(connection);
}

} // namespace stayvant
