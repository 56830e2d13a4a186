#pragma once

#include <xcb/xcb.h>

namespace stayvant {

// The application's own X connection, none outside X11 (or before the application is made).
xcb_connection_t *xcbConnection();

// The atom of `name` on that connection, XCB_ATOM_NONE when the server does not answer.
xcb_atom_t xcbAtom(xcb_connection_t *connection, const char *name);

} // namespace stayvant
