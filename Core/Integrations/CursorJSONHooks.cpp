/*
 * Binds a set of hook events and a signal source to the Cursor layout and passes the work on to
 * JSONHookFile. Installing and removing share one edit call, told apart by whether a port is
 * given.
 */
#include "Core/Integrations/CursorJSONHooks.h"

#include "Core/Integrations/JSONHookFile.h"

#include <algorithm>

namespace stayvant {

using JSONHookFile::Layout;

// The events are a view, so the array behind them must outlive this object.
CursorJSONHooks::CursorJSONHooks(std::span<const HookEvent> hookEvents, SignalSource hookSource)
    : events(hookEvents)
    , source(hookSource)
{
}

HookInspectionResult CursorJSONHooks::inspect(std::optional<std::string_view> bytes) const
{
    return JSONHookFile::inspect(Layout::cursor, {source, events}, std::nullopt, bytes);
}

HookFileResult CursorJSONHooks::install(std::uint16_t port, std::optional<std::string_view> bytes) const
{
    return JSONHookFile::edit(Layout::cursor, {source, events}, port, bytes);
}

HookFileResult CursorJSONHooks::remove(std::optional<std::string_view> bytes) const
{
    // No port here, which makes this the removing edit.
    return JSONHookFile::edit(Layout::cursor, {source, events}, std::nullopt, bytes);
}

std::string CursorJSONHooks::addedText(std::uint16_t port) const
{
    return JSONHookFile::addedText(Layout::cursor, {source, events}, port);
}

// Spans have no equality of their own, so events are compared element by element.
bool operator==(const CursorJSONHooks &a, const CursorJSONHooks &b)
{
    return a.source == b.source && std::ranges::equal(a.events, b.events);
}

} // namespace stayvant
