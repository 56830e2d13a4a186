#pragma once

#include "Core/Engine/Agent.h"
#include "Core/Engine/HookCatalog.h"
#include "Core/Integrations/HookCommand.h"
#include "Core/Texts/TextCatalogue.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace stayvant {

// Codex's config.toml, edited line by line without parsing TOML: our hooks live between two marker
// comments (the managed block), our own command lines elsewhere are rewritten in place, and every
// other line of the user's stays as it was.
class CodexTOMLFormat : public HookFileFormat
{
public:
    enum class HookLayout { noHooks, arrayTables, inlineTables };

    struct CommandEntry
    {
        std::size_t line = 0; // zero-based
        std::string event;    // from the enclosing [[hooks.<event>.hooks]] header
        std::string command;  // the text between its quotes

        friend bool operator==(const CommandEntry &, const CommandEntry &) = default;
    };

    // The lines of the block, both ends included.
    struct BlockRange
    {
        std::size_t start = 0;
        std::size_t end = 0;
    };

    static constexpr std::string_view startMarker =
        "# >>> Stayvant hooks. Managed by Stayvant; turn off in Stayvant > Settings > Integrations.";
    static constexpr std::string_view endMarker = "# <<< Stayvant hooks";
    static constexpr std::string_view legacyStartMarker =
        "# >>> Vantorel hooks. Managed by Vantorel; turn off in Vantorel > Settings > Integrations.";
    static constexpr std::string_view legacyEndMarker = "# <<< Vantorel hooks";

    // Why install (and the Codex target choice) refuses a file, and why remove does.
    static constexpr std::string_view inlineTablesText =
        "config.toml defines [hooks] with inline tables; Stayvant does not rewrite those";
    static constexpr std::string_view outsideBlockText =
        "config.toml has Stayvant hooks outside the Stayvant block; remove them by hand";
    // Why install refuses a handler list [[hooks.E.hooks]] that has no group [[hooks.E]] before it.
    // Worded by the catalogue, so the refusal can be shown in the interface language.
    static constexpr std::string_view handlersWithoutGroupText =
        TextKey("integrations.hooksWithoutGroup").entry().english;

    CodexTOMLFormat(std::span<const HookEvent> events, SignalSource source);

    std::span<const HookEvent> events;
    SignalSource source;

    // How a config.toml text defines hooks, if at all.
    static HookLayout hookLayout(std::string_view text);
    // Codex's own switch turns hooks off.
    static bool hooksDisabled(std::string_view text);
    // The quoted value of a trimmed `key = "value"` line; no escapes are read.
    static std::optional<std::string> commandValue(std::string_view trimmedLine);
    static std::vector<CommandEntry> commandEntries(const std::vector<std::string> &lines);
    static std::optional<BlockRange> blockRange(const std::vector<std::string> &lines);
    static std::vector<std::string> blockLines(std::span<const HookEvent> events, std::uint16_t port,
                                               SignalSource source);
    // A TOML basic string.
    static std::string quoted(std::string_view text);

    HookInspectionResult inspect(std::optional<std::string_view> bytes) const override;
    HookFileResult install(std::uint16_t port, std::optional<std::string_view> bytes) const override;
    HookFileResult remove(std::optional<std::string_view> bytes) const override;
    std::string addedText(std::uint16_t port) const override;

    friend bool operator==(const CodexTOMLFormat &a, const CodexTOMLFormat &b);
};

} // namespace stayvant
