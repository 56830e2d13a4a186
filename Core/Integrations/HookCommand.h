#pragma once

#include "Core/Engine/Agent.h"
#include "Core/Engine/HookCatalog.h"
#include "Core/Integrations/JSONValue.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace stayvant {

// The shell command every installed hook runs: a silent curl that posts the hook's standard input to
// the loopback listener, and recognition of such commands wherever they stand in a user's file.
struct HookCommand
{
    // The loopback host with the separator that precedes the port.
    static constexpr std::string_view marker = "127.0.0.1:";

    // curl, the URL for this port, source and event, and a tail that keeps the hook succeeding when
    // the post fails. Proxies are bypassed: a proxy would receive the agent's prompts instead of us.
    static std::string command(std::uint16_t port, SignalSource source, std::string_view event);

    // A command for the user to paste into a terminal: the hook command of the verification source,
    // fed a payload whose session id is "verification". Event "start" or "stop".
    static std::string verificationCommand(std::uint16_t port, bool start);

    // The port digits of a command of ours (judged by the first loopback URL in the text only), or
    // nothing. A view into the given text. Text around the URL is allowed.
    static std::optional<std::string_view> parse(std::string_view command);
    static bool isOurs(std::string_view command) { return parse(command).has_value(); }

    static std::optional<std::uint16_t> port(std::string_view command);

    // The URL path of a command of ours, up to the first white space or the end; a view into the
    // given text.
    static std::optional<std::string_view> path(std::string_view command);

    // The seconds an agent gives the hook before it stops waiting, as written beside the command.
    static std::string_view timeoutSeconds(std::string_view event) { return event == "Interrupt" ? "3" : "5"; }
};

// What inspecting one hook file found.
struct HookInspection
{
    // Events under which the file holds a hook of ours posting to that very event and source.
    std::set<std::string, std::less<>> installedEvents;
    std::set<std::uint16_t> ports;
    // The agent's own setting in this file turns all hooks off.
    bool hooksDisabledInAgent = false;

    bool isEmpty() const { return installedEvents.empty(); }
    // Every event of the list is installed; extra installed events do not matter.
    bool isComplete(std::span<const HookEvent> events) const;

    friend bool operator==(const HookInspection &, const HookInspection &) = default;
};

// How a hook-file format fails. Its texts are English and shown inside localized sentences.
struct HookFormatError
{
    enum class Kind : std::uint8_t { invalidFile, unexpectedStructure };

    Kind kind = Kind::invalidFile;
    // invalidFile: the parser's reason. unexpectedStructure: what has the wrong shape.
    std::string text;
    // invalidFile: the 1-based line of the error, when known.
    std::optional<std::size_t> line;

    static HookFormatError invalidFile(std::string reason, std::optional<std::size_t> line);
    static HookFormatError unexpectedStructure(std::string text);
    // The line is counted in the bytes the parser saw, after a leading byte-order mark.
    static HookFormatError fromParseError(const JSONParseError &error, std::string_view bytes);

    friend bool operator==(const HookFormatError &, const HookFormatError &) = default;
};

using HookInspectionResult = std::variant<HookInspection, HookFormatError>;
using HookFileResult = std::variant<std::string, HookFormatError>;

// A hook-file format: reads and edits one kind of hook file. It never touches the disk: it takes the
// file's bytes (nothing when there is no file) and returns new bytes, or the given bytes unchanged
// when an edit changes nothing, so the caller writes only when the bytes differ.
class HookFileFormat
{
public:
    virtual ~HookFileFormat() = default;

    virtual HookInspectionResult inspect(std::optional<std::string_view> bytes) const = 0;
    // Exactly one hook of ours per event of the format, all posting to this port; all else stays.
    virtual HookFileResult install(std::uint16_t port, std::optional<std::string_view> bytes) const = 0;
    // No hook of ours left, for any port; all else stays.
    virtual HookFileResult remove(std::optional<std::string_view> bytes) const = 0;
    // What install adds, for the consent sheet.
    virtual std::string addedText(std::uint16_t port) const = 0;
};

} // namespace stayvant
