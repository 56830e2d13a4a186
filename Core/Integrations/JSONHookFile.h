#pragma once

#include "Core/Engine/Agent.h"
#include "Core/Engine/HookCatalog.h"
#include "Core/Integrations/HookCommand.h"
#include "Core/Integrations/JSONValue.h"

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// Steps shared by the two JSON hook-file formats.
namespace stayvant::JSONHookFile {

// The events and source of the format that edits the file.
struct Hooks
{
    SignalSource source;
    std::span<const HookEvent> events;

    bool isEvent(std::string_view name) const;
    // The command of ours posts to this very source and event.
    bool isCurrent(std::string_view command, std::string_view event) const;
    // The command of an entry of ours (any port, source or event), or none for a foreign entry.
    static std::optional<std::string_view> ourCommand(const JSONValue &entry);
};

// No bytes, or blank bytes, give an empty object.
std::variant<JSONValue, HookFormatError> rootObject(std::optional<std::string_view> bytes);

// The root's "hooks" (an empty object when missing).
std::variant<JSONValue, HookFormatError> hooksObject(const JSONValue &root);

struct KeptEntries
{
    JSONValue::Elements entries;
    bool keptOurs = false;
};

// The entries under `event` to keep, with at most one of ours per event in the whole file (the
// first current one, rewritten for `port`); none when the list is to disappear. No port: remove.
std::optional<KeptEntries> keepEntries(const JSONValue::Elements &entries, std::string_view event,
                                       std::optional<std::uint16_t> port,
                                       std::set<std::string, std::less<>> &seen, const Hooks &hooks);

// The file's own indent unit: the first indentation after its first line.
std::string indent(std::optional<std::string_view> bytes);

// The given bytes when nothing changed, else the new document in the fixed layout.
std::string render(const JSONValue &root, const JSONValue &old, std::optional<std::string_view> bytes);

// The two layouts: groups holding entries (Claude Code, Codex) or entries directly (Cursor).
enum class Layout { grouped, cursor };

// Install (with a port) or remove (without one) in either layout.
HookFileResult edit(Layout layout, const Hooks &hooks, std::optional<std::uint16_t> port,
                    std::optional<std::string_view> bytes);

// Our current hooks in either layout. Hooks count as switched off in the agent when the top-level
// member `disableKey` holds the Boolean true.
HookInspectionResult inspect(Layout layout, const Hooks &hooks, std::optional<std::string_view> disableKey,
                             std::optional<std::string_view> bytes);

// What install adds for every event, for the consent sheet.
std::string addedText(Layout layout, const Hooks &hooks, std::uint16_t port);

} // namespace stayvant::JSONHookFile
