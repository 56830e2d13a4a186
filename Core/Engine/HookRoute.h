#pragma once

#include "Core/Engine/Agent.h"

#include <string>
#include <string_view>

namespace stayvant {

// The route an installed hook posts to: prefix, source segment, "/", event name.
struct HookRoute
{
    static constexpr std::string_view prefix = "/vantorel/v1/";

    // The path of a source's event, nothing escaped.
    static std::string path(SignalSource source, std::string_view event);
};

} // namespace stayvant
