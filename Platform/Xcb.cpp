/*
 * Reaches Qt's X connection and asks the server for atoms; each atom lookup waits for a round
 * trip, as nothing is cached.
 */
#include "Platform/Xcb.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace stayvant {

xcb_connection_t *xcbConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t xcbAtom(xcb_connection_t *connection, const char *name)
{
    // The 0 lets the server create an atom it does not have yet.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t value = reply->atom;
    // The reply is allocated by xcb and is the caller's to free.
    std::free(reply);
    return value;
}

} // namespace stayvant
