#pragma once

#include "Core/Engine/Agent.h"
#include "Core/Engine/Signal.h"
#include "Core/Listener/HTTPMessage.h"
#include "Core/Listener/TerminalEndpoint.h"

#include <optional>
#include <variant>

namespace stayvant {

// What a complete request is, decided on the listener's thread from the request alone.
namespace RequestRouter {

// Answered at once with this status, nothing else happens.
struct Refuse
{
    HTTPStatus status;
    friend bool operator==(const Refuse &, const Refuse &) = default;
};
// An MCP message: the model's endpoint answers it on the main thread.
struct ToMCP
{
    friend bool operator==(const ToMCP &, const ToMCP &) = default;
};
// A terminal hold or release: the model answers it on the main thread.
struct ToTerminal
{
    TerminalRequest request;
    friend bool operator==(const ToTerminal &, const ToTerminal &) = default;
};
// A hook event: answered 204 at once, then handed to the model; `stamp` is the agent whose
// last-signal time may be recorded (none for the test source and for Cursor on Claude's route).
struct ToHook
{
    Signal signal;
    std::optional<Agent> stamp;
    friend bool operator==(const ToHook &, const ToHook &) = default;
};

using Route = std::variant<Refuse, ToMCP, ToTerminal, ToHook>;

inline constexpr std::string_view mcpPath = "/mcp";
inline constexpr std::string_view defaultSessionID = "default";

// Origin first on every path; then "/mcp" exactly; then terminal requests; then hook routes (404
// before 405).
Route route(const HTTPRequest &request);

} // namespace RequestRouter

} // namespace stayvant
