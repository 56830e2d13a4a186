/*
 * Binds one agent's signal source, event list and optional off switch to the grouped layout, and
 * leaves parsing and editing to JSONHookFile.
 */
#include "Core/Integrations/GroupedJSONHooks.h"

#include "Core/Integrations/JSONHookFile.h"

#include <algorithm>

namespace stayvant {

using JSONHookFile::Layout;

// The span does not own the events: the array behind hookEvents must outlive this object.
GroupedJSONHooks::GroupedJSONHooks(SignalSource hookSource, std::span<const HookEvent> hookEvents,
                                   std::optional<std::string> switchKey)
    : source(hookSource)
    , events(hookEvents)
    , disableKey(std::move(switchKey))
{
}

HookInspectionResult GroupedJSONHooks::inspect(std::optional<std::string_view> bytes) const
{
    return JSONHookFile::inspect(Layout::grouped, {source, events}, disableKey, bytes);
}

HookFileResult GroupedJSONHooks::install(std::uint16_t port, std::optional<std::string_view> bytes) const
{
    return JSONHookFile::edit(Layout::grouped, {source, events}, port, bytes);
}

HookFileResult GroupedJSONHooks::remove(std::optional<std::string_view> bytes) const
{
    // No port tells the edit shared with install() to remove our hooks and add none.
    return JSONHookFile::edit(Layout::grouped, {source, events}, std::nullopt, bytes);
}

std::string GroupedJSONHooks::addedText(std::uint16_t port) const
{
    return JSONHookFile::addedText(Layout::grouped, {source, events}, port);
}

bool operator==(const GroupedJSONHooks &a, const GroupedJSONHooks &b)
{
    // A span has no equality of its own, so the events are compared one by one; equal lists in
    // different arrays match.
    return a.source == b.source && std::ranges::equal(a.events, b.events) && a.disableKey == b.disableKey;
}

} // namespace stayvant
