#pragma once

#include <string>

namespace stayvant {

// What the Wayland compositor offers its clients, asked on a connection of its own (a registry
// and one round trip), so Qt's connection is left alone.
namespace WaylandGlobals {

// The compositor's socket for this session: WAYLAND_DISPLAY, under XDG_RUNTIME_DIR unless absolute.
std::string socketPath();
// Whether the compositor at `socket` offers the global `interface`; false when it cannot be told
// (no compositor, an error, no answer within `timeoutMs`).
bool offers(const std::string &socket, const std::string &interface, int timeoutMs = 1000);

} // namespace WaylandGlobals

} // namespace stayvant
