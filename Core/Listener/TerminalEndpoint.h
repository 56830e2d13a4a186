#pragma once

#include "Core/Engine/Date.h"
#include "Core/Engine/ModelValues.h"
#include "Core/Listener/HTTPMessage.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace stayvant {

// One hold or release request of the zsh function.
struct TerminalRequest
{
    enum class Action : std::uint8_t { hold, release };

    Action action;
    std::string id;   // 1 to 200 printable ASCII characters: one running command
    std::string name; // the program's name as shown, filtered; may be empty

    friend bool operator==(const TerminalRequest &, const TerminalRequest &) = default;
};

// "hold" or "release".
std::string_view rawValue(TerminalRequest::Action action);
std::optional<TerminalRequest::Action> terminalActionFromRawValue(std::string_view rawValue);

// The receiving side of the zsh function, and the function's text. Pure: the owner keeps the holds.
namespace TerminalEndpoint {

inline constexpr std::string_view prefix = "/vantorel/v1/shell/";
// A hold lasts this long after its latest request: two missed heartbeats survive.
inline constexpr Seconds lease{180};
inline constexpr Seconds renewal{60};
inline constexpr std::size_t maxRunningHolds = 64;
inline constexpr std::size_t maxNameLength = 40;

// The path is not under the terminal prefix: the request goes on to the hook route.
struct NotTerminal
{
    friend bool operator==(const NotTerminal &, const NotTerminal &) = default;
};
// Not a terminal request, a refusal to answer with an empty body, or the request.
using Parsed = std::variant<NotTerminal, HTTPStatus, TerminalRequest>;

Parsed parse(const HTTPRequest &request);

// The holds by key; terminal holds live under HoldKey::terminal(id) beside the others.
using Holds = std::map<std::string, ExternalHold>;

// The new holds, or 429 when a new command would pass the cap of running terminal holds.
std::variant<Holds, HTTPStatus> apply(const TerminalRequest &request, Holds holds, Date now);

// Keeps only letters, digits and ". _ + -" (whole characters: a letter with a mark is dropped), at
// most 40 of them.
std::string sanitizedName(std::string_view name);

// The zsh `stayvant` function for a listener port: 14 lines, no final line feed.
std::string shellFunction(std::uint16_t port);

} // namespace TerminalEndpoint

} // namespace stayvant
