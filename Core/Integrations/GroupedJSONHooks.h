#pragma once

#include "Core/Engine/Agent.h"
#include "Core/Engine/HookCatalog.h"
#include "Core/Integrations/HookCommand.h"

#include <optional>
#include <span>
#include <string>

namespace stayvant {

// The grouped JSON layout of Claude Code's settings.json and Codex's hooks.json: "hooks" maps each
// event to groups, each with an optional "matcher" and its own list of hook entries.
class GroupedJSONHooks : public HookFileFormat
{
public:
    GroupedJSONHooks(SignalSource source, std::span<const HookEvent> events,
                     std::optional<std::string> disableKey = std::nullopt);

    SignalSource source;
    std::span<const HookEvent> events;
    // A top-level member whose value true turns all of the agent's hooks off.
    std::optional<std::string> disableKey;

    HookInspectionResult inspect(std::optional<std::string_view> bytes) const override;
    HookFileResult install(std::uint16_t port, std::optional<std::string_view> bytes) const override;
    HookFileResult remove(std::optional<std::string_view> bytes) const override;
    std::string addedText(std::uint16_t port) const override;

    friend bool operator==(const GroupedJSONHooks &a, const GroupedJSONHooks &b);
};

} // namespace stayvant
