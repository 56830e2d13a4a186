#pragma once

#include "Core/Engine/Agent.h"
#include "Core/Engine/Signal.h"

#include <optional>
#include <span>
#include <string_view>

namespace stayvant {

// One hook event an agent is configured with. The name is spelled exactly as the agent spells it,
// in its settings file and in the hook URL; only Claude Code's entries carry a matcher.
struct HookEvent
{
    std::string_view name;
    SignalKind kind;
    std::optional<std::string_view> matcher;

    friend constexpr bool operator==(const HookEvent &, const HookEvent &) = default;
};

// The fixed hook events of each source, in the order hook files are written.
// Constant data: readable from any thread, no allocation.
namespace HookCatalog {

extern const std::span<const HookEvent> claude;
extern const std::span<const HookEvent> cursor;
extern const std::span<const HookEvent> codex;
extern const std::span<const HookEvent> verification;

std::span<const HookEvent> events(SignalSource source);

// The kind of the source's first event named exactly `name`; none when the source has no such event.
std::optional<SignalKind> kind(std::string_view name, SignalSource source);

} // namespace HookCatalog

} // namespace stayvant
