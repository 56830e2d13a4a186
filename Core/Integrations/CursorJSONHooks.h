#pragma once

#include "Core/Engine/Agent.h"
#include "Core/Engine/HookCatalog.h"
#include "Core/Integrations/HookCommand.h"

#include <span>
#include <string>

namespace stayvant {

// Cursor's hooks.json: a top-level "version", and "hooks" mapping each event straight to its list of
// hook entries.
class CursorJSONHooks : public HookFileFormat
{
public:
    CursorJSONHooks(std::span<const HookEvent> events, SignalSource source);

    std::span<const HookEvent> events;
    SignalSource source;

    HookInspectionResult inspect(std::optional<std::string_view> bytes) const override;
    HookFileResult install(std::uint16_t port, std::optional<std::string_view> bytes) const override;
    HookFileResult remove(std::optional<std::string_view> bytes) const override;
    std::string addedText(std::uint16_t port) const override;

    friend bool operator==(const CursorJSONHooks &a, const CursorJSONHooks &b);
};

} // namespace stayvant
