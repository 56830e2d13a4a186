/*
 * Sorts a request into one of four routes without touching application state. Checks run from
 * general to specific and the first match returns, so a refused origin never reaches path or body
 * parsing, and the body of a hook request is read only once its path and method are accepted.
 */
#include "Core/Listener/RequestRouter.h"

#include "Core/Listener/HookRoute.h"
#include "Core/Listener/PayloadExtractor.h"
#include "Core/Listener/MCPEndpoint.h"

namespace stayvant::RequestRouter {

Route route(const HTTPRequest &request)
{
    std::optional<std::string> origin;
    if (auto it = request.headers.find("origin"); it != request.headers.end())
        origin = it->second;
    if (!MCPEndpoint::isAllowedOrigin(origin))
        return Refuse{HTTPStatus::forbidden};

    if (request.path == mcpPath)
        return ToMCP{};

    auto terminal = TerminalEndpoint::parse(request);
    // The third alternative, NotTerminal, matches neither test and falls through to the hook
    // routes.
    if (auto status = std::get_if<HTTPStatus>(&terminal))
        return Refuse{*status};
    if (auto parsed = std::get_if<TerminalRequest>(&terminal))
        return ToTerminal{std::move(*parsed)};

    const auto hook = HookRoute::fromPath(request.path);
    if (!hook)
        return Refuse{HTTPStatus::notFound};
    if (request.method != "POST")
        return Refuse{HTTPStatus::methodNotAllowed};

    // An unusable body is no reason to refuse: the ids are absent and the signal goes out under
    // the default session.
    const PayloadExtractor::IDs ids = PayloadExtractor::extract(request.body);
    SignalSource source = hook->source;
    std::optional<Agent> stamp = source.agent();
    // A Cursor hook posting to Claude Code's route counts for Cursor, and stamps nobody.
    if (source == SignalSource::agent(Agent::claude) && ids.fromCursor) {
        source = SignalSource::agent(Agent::cursor);
        stamp.reset();
    }
    Signal signal{source, hook->kind, ids.sessionID.value_or(std::string(defaultSessionID)), ids.toolID};
    return ToHook{std::move(signal), stamp};
}

} // namespace stayvant::RequestRouter
