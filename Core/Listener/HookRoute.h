#pragma once

#include "Core/Engine/Agent.h"
#include "Core/Engine/Signal.h"

#include <optional>
#include <string>
#include <string_view>

namespace stayvant {

// The route an installed hook posts to: prefix, source segment, "/", event name.
struct HookRoute
{
    static constexpr std::string_view prefix = "/vantorel/v1/";

    SignalSource source;
    std::string event; // the event segment, unchanged
    SignalKind kind;   // the event's kind in the source's catalogue

    // The route of a request path as sent (query included, not percent-decoded): exactly one source
    // segment and one event of that source's catalogue; none for anything else, a "?" included.
    static std::optional<HookRoute> fromPath(std::string_view path);

    // The path of a source's event, nothing escaped.
    static std::string path(SignalSource source, std::string_view event);

    friend bool operator==(const HookRoute &, const HookRoute &) = default;
};

} // namespace stayvant
