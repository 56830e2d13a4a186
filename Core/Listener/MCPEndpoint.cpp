/*
 * Answers MCP messages, JSON-RPC 2.0 over HTTP, and turns tool calls into keep-awake requests on
 * an MCPHost. handle() sorts by HTTP method; post() parses the body, lets "initialize" open a
 * session and demands a known session ID for every other method before it dispatches. sessions_
 * finds a client by its ID, while recency_ holds the same IDs from least to most recently used, so
 * the two have to change together. A session that ends, by DELETE or by eviction, also gives up
 * its hold at the host. Nothing here locks, so calls on one endpoint must not overlap.
 */
#include "Core/Listener/MCPEndpoint.h"

#include "Core/Listener/ClientText.h"
#include "Core/Listener/InternetDateTime.h"
#include "Core/Listener/RandomUUID.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

namespace stayvant {

using nlohmann::json;

namespace {

// Compared as exact text by chooseProtocolVersion(); a version missing from this list is answered
// with the default one, not with an error.
constexpr std::array supportedProtocolVersions{"2025-06-18", "2025-03-26", "2024-11-05"};
constexpr std::string_view sessionHeader = "Mcp-Session-Id";
constexpr std::size_t clientNameLength = 60;
constexpr std::size_t reasonLength = 120;
constexpr int maximumMinutes = 1440;
constexpr int defaultMinutes = 60;
constexpr const char *defaultClientName = "MCP client";
// Copying and writing JSON recurse once per level: a body of a million brackets would overflow the
// main thread's stack. No message of this protocol comes near this depth.
constexpr std::size_t maximumNesting = 128;
constexpr const char *instructions =
    "Stayvant keeps this computer from sleeping. Call keep_mac_awake before long-running work (builds, test "
    "suites, downloads, agent runs) with a generous number of minutes, and allow_sleep when the work is "
    "done. The hold also ends by itself when its time runs out.";

namespace ErrorCode {
// The first four are codes that JSON-RPC 2.0 itself defines; -32001 lies in the range -32000 to
// -32099 that it leaves to servers.
constexpr int parseError = -32700;
constexpr int invalidRequest = -32600;
constexpr int methodNotFound = -32601;
constexpr int invalidParams = -32602;
constexpr int unknownSession = -32001;
} // namespace ErrorCode

HTTPResponse empty(HTTPStatus status)
{
    return HTTPResponse{status, {}, {}};
}

// The ID goes back with the JSON type it came with: a request with "7" gets the string, one with 7
// the number, so the client can match the answer.
std::string resultEnvelope(const json &id, json result)
{
    return MCPEndpoint::encode(json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

std::string errorEnvelope(const json &id, int code, std::string message)
{
    return MCPEndpoint::encode(
        json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", std::move(message)}}}});
}

// MCP expects a list of content blocks, so even a single text is wrapped in an array.
json textContent(std::string text)
{
    return json::array({json{{"type", "text"}, {"text", std::move(text)}}});
}

// A tool that ran into bad input answers with a normal result marked isError, which the calling
// model gets to read; errorEnvelope() is for calls that reach no tool.
std::string toolError(const json &id, std::string message)
{
    return resultEnvelope(id, json{{"content", textContent(std::move(message))}, {"isError", true}});
}

// Scans once without recursion, so its own stack use does not grow with the input. Brackets inside
// strings do not count: ["[[["] has depth 1. Whether the text is valid JSON, or its brackets match
// in kind, is left to the parser.
bool nestsDeeperThan(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            // A backslash uses up the character after it: in "a\"[" the inner quote does not end
            // the string, while in "\\" the second backslash is consumed and the next quote does.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Depth equal to the limit still passes: with 128, the 129th open bracket is the first
            // to be refused.
            if (++depth > limit)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Guarded by depth > 0 because a stray closing bracket would wrap the unsigned count
            // around and spoil it for the rest of the text.
            --depth;
        }
    }
    return false;
}

// The pointer leads into the object and holds only while that object lives unchanged. A member
// that is present with the value null yields a valid pointer, which callers use to tell it from a
// missing one.
const json *member(const json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A member of another type counts as absent, so callers fall back to their default instead of
// failing.
std::optional<std::string> textMember(const json &object, const char *key)
{
    const json *value = member(object, key);
    if (value && value->is_string())
        return value->get<std::string>();
    return std::nullopt;
}

// A JSON number (not a boolean) with a whole value from 1 to the maximum.
std::optional<int> wholeMinutes(const json &value)
{
    if (!value.is_number())
        return std::nullopt;
    double minutes = value.get<double>();
    // 60.0 passes, 60.5 and 1441 do not. The range test also keeps the conversion to int below
    // within bounds.
    if (minutes != std::floor(minutes) || minutes < 1 || minutes > maximumMinutes)
        return std::nullopt;
    return int(minutes);
}

std::string chooseProtocolVersion(const json &params)
{
    std::optional<std::string> requested = textMember(params, "protocolVersion");
    if (requested) {
        for (const char *version : supportedProtocolVersions) {
            if (*requested == version)
                return *requested;
        }
    }
    return std::string(MCPEndpoint::defaultProtocolVersion);
}

// "title" wins over "name", which is consulted only when the title is missing or no string. An
// empty title therefore leads to the default name, even beside a usable "name".
std::string clientName(const json &params)
{
    std::optional<std::string> given;
    if (const json *info = member(params, "clientInfo"); info && info->is_object()) {
        given = textMember(*info, "title");
        if (!given)
            given = textMember(*info, "name");
    }
    if (!given)
        return defaultClientName;
    // The order matters: control characters go first so they do not use up the 60 allowed, and
    // trimming comes last because the cut may leave a space at the end.
    std::string name =
        trimmingWhiteSpace(prefixOfCharacters(withoutControlCharacters(*given), clientNameLength));
    return name.empty() ? defaultClientName : name;
}

json emptySchema()
{
    return json{{"type", "object"}, {"properties", json::object()}, {"additionalProperties", false}};
}

json annotations(bool readOnly)
{
    return json{{"readOnlyHint", readOnly},
                {"destructiveHint", false},
                {"idempotentHint", true},
                {"openWorldHint", false}};
}

// The names here must match those callTool() compares, and the limits written out in the
// descriptions (1440 and 60) must follow maximumMinutes and defaultMinutes by hand.
json buildTools()
{
    json keepAwakeSchema{
        {"type", "object"},
        {"additionalProperties", false},
        {"properties",
         {{"minutes",
           {{"type", "integer"},
            {"minimum", 1},
            {"maximum", maximumMinutes},
            {"description", "How long to keep the computer awake, 1 to 1440 minutes. Defaults to 60."}}},
          {"reason",
           {{"type", "string"},
            {"maxLength", reasonLength},
            {"description", "A short note shown to the user, e.g. \"running the test suite\"."}}}}}};
    return json::array({
        {{"name", "keep_mac_awake"},
         {"title", "Keep the computer awake"},
         {"description",
          "Stops this computer from going to sleep for the given number of minutes, on behalf of the calling "
          "client. Calling it again replaces the earlier request. The hold ends by itself after the time "
          "runs out, or earlier with allow_sleep. The display may still turn off unless the user asked "
          "Stayvant to keep it on."},
         {"inputSchema", std::move(keepAwakeSchema)},
         {"annotations", annotations(false)}},
        {{"name", "allow_sleep"},
         {"title", "Allow the computer to sleep"},
         {"description",
          "Ends this client's request to keep the computer awake. Other agents or the user may "
          "still keep it awake."},
         {"inputSchema", emptySchema()},
         {"annotations", annotations(false)}},
        {{"name", "get_status"},
         {"title", "Get the keep-awake status"},
         {"description",
          "Tells whether the computer is being kept awake and why: agent sessions, apps holding it "
          "over MCP, the manual timer, and whether low battery currently lets it sleep."},
         {"inputSchema", emptySchema()},
         {"annotations", annotations(true)}},
    });
}

bool isSchemeCharacter(char c, bool first)
{
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first)
        return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Characters that may stand in a URL without being percent-encoded.
bool isURLCharacter(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

// The host of an absolute URL ("scheme://[userinfo@]host[:port]..."), or none when the text is no
// URL or the URL has no host. An IPv6 literal keeps its brackets.
std::optional<std::string_view> urlHost(std::string_view url)
{
    // The returned view points into the given text, which has to outlive it. An origin of "null"
    // has no colon and ends up without a host.
    if (url.empty() || !std::all_of(url.begin(), url.end(), isURLCharacter))
        return std::nullopt;
    std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        if (!isSchemeCharacter(url[i], i == 0))
            return std::nullopt;
    }
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//"))
        return std::nullopt;
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);

    std::string_view host;
    std::string_view port;
    if (authority.starts_with('[')) {
        // The colons of an IPv6 literal are no port separators, so the closing bracket is found
        // first: "[::1]:8080" splits into host "[::1]" and port "8080".
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            port = after.substr(1);
        }
    } else {
        // Splitting at the first colon rejects an IPv6 address without brackets: "::1" gives an
        // empty host, and "a:b:80" gives the port "b:80", which fails the digit test.
        std::size_t portColon = authority.find(':');
        host = authority.substr(0, portColon);
        if (portColon != std::string_view::npos)
            port = authority.substr(portColon + 1);
        if (host.find_first_of("[]") != std::string_view::npos)
            return std::nullopt;
    }
    if (host.empty())
        return std::nullopt;
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return host;
}

} // namespace

MCPEndpoint::MCPEndpoint(std::weak_ptr<MCPHost> host, std::string serverVersion)
    : host_(std::move(host))
    , serverVersion_(std::move(serverVersion))
{
}

// dump() throws on a string that is not valid UTF-8; the empty object keeps that exception from
// leaving the endpoint.
std::string MCPEndpoint::encode(const json &value)
{
    try {
        return value.dump();
    } catch (const json::exception &) {
        return "{}";
    }
}

// Built on the first call and kept until the program ends, so the reference stays valid.
const json &MCPEndpoint::tools()
{
    static const json list = buildTools();
    return list;
}

std::vector<MCPClient> MCPEndpoint::clients() const
{
    std::vector<MCPClient> all;
    all.reserve(sessions_.size());
    for (const auto &entry : sessions_)
        all.push_back(entry.second);
    return all;
}

bool MCPEndpoint::isAllowedOrigin(const std::optional<std::string> &origin)
{
    if (!origin)
        return true;
    std::optional<std::string_view> host = urlHost(*origin);
    if (!host)
        return false;
    return *host == "127.0.0.1" || *host == "localhost" || *host == "[::1]" || *host == "::1";
}

HTTPResponse MCPEndpoint::handle(const HTTPRequest &request)
{
    // Held for the whole request, so the reference passed on below cannot dangle. While MCP is
    // switched off the endpoint answers as if it did not exist, but open sessions are kept.
    std::shared_ptr<MCPHost> host = host_.lock();
    if (!host || !host->isMCPEnabled())
        return empty(HTTPStatus::notFound);

    std::optional<std::string> sessionID;
    if (auto found = request.headers.find("mcp-session-id"); found != request.headers.end())
        sessionID = found->second;

    if (request.method == "POST")
        return post(request, sessionID, *host);
    if (request.method == "DELETE")
        return remove(sessionID, *host);
    // GET lands here too: this server offers no event stream. HTTP requires a 405 to list the
    // allowed methods.
    return HTTPResponse{HTTPStatus::methodNotAllowed, {{"Allow", "POST, DELETE"}}, {}};
}

HTTPResponse MCPEndpoint::post(const HTTPRequest &request, const std::optional<std::string> &sessionID,
                               MCPHost &host)
{
    // The depth test has to come before the parser. With exceptions turned off, malformed text
    // also yields a discarded value, so both cases, as well as an array of messages, fail the
    // object test below and get the same answer.
    json message = nestsDeeperThan(request.body, maximumNesting) ? json(json::value_t::discarded)
                                                                 : json::parse(request.body, nullptr, false);
    if (!message.is_object())
        return HTTPResponse::json(
            errorEnvelope(nullptr, ErrorCode::parseError, "Parse error: expected one JSON-RPC message"),
            HTTPStatus::badRequest);

    std::optional<std::string> method = textMember(message, "method");
    const json *version = member(message, "jsonrpc");
    const json *idValue = member(message, "id");
    // Error answers need an ID even when none was sent, hence null. idValue keeps the difference:
    // a message with "id": null gets an answer, one without the member is a notification.
    json id = idValue ? *idValue : json(nullptr);
    if (!method || !version || *version != "2.0") {
        // A client's answer to a server request; this server sends none, so there is nothing to do.
        if (message.contains("result") || message.contains("error"))
            return empty(HTTPStatus::accepted);
        return HTTPResponse::json(errorEnvelope(id, ErrorCode::invalidRequest, "Invalid request"),
                                  HTTPStatus::badRequest);
    }
    const json *paramsValue = member(message, "params");
    json params = paramsValue && paramsValue->is_object() ? *paramsValue : json::object();

    // Comes before the session checks because the client has no session yet; a session header sent
    // along is ignored.
    if (*method == "initialize")
        return initialize(id, params, host);

    if (!sessionID)
        return HTTPResponse::json(
            errorEnvelope(id, ErrorCode::invalidRequest, "Missing Mcp-Session-Id header"),
            HTTPStatus::badRequest);
    auto session = sessions_.find(*sessionID);
    // The 404 tells an MCP client to initialize again, for instance after its session was evicted;
    // a missing header above is a plain 400.
    if (session == sessions_.end())
        return HTTPResponse::json(errorEnvelope(id, ErrorCode::unknownSession, "Unknown session"),
                                  HTTPStatus::notFound);
    // Done before the notification check, so notifications also keep a session recent. It changes
    // only recency_, so the iterator into sessions_ stays valid.
    touch(*sessionID);
    // Notifications are accepted whatever their method and never dispatched: a "tools/call"
    // without an ID has no effect.
    if (!idValue)
        return empty(HTTPStatus::accepted);

    // From here on errors travel inside the body under HTTP status 200. callTool() gets a
    // reference into sessions_, so the host must not cause that session to be erased during the
    // call.
    std::string body;
    if (*method == "ping")
        body = resultEnvelope(id, json::object());
    else if (*method == "tools/list")
        body = resultEnvelope(id, json{{"tools", tools()}});
    else if (*method == "tools/call")
        body = callTool(id, params, session->second, host);
    else
        body = errorEnvelope(id, ErrorCode::methodNotFound, "Method not found: " + *method);
    return HTTPResponse::json(std::move(body), HTTPStatus::ok, {{std::string(sessionHeader), *sessionID}});
}

HTTPResponse MCPEndpoint::remove(const std::optional<std::string> &sessionID, MCPHost &host)
{
    if (!sessionID)
        return empty(HTTPStatus::notFound);
    auto session = sessions_.find(*sessionID);
    if (session == sessions_.end())
        return empty(HTTPStatus::notFound);
    // Taken out before the erase because the host still needs it. Both containers are up to date
    // by the time the host is called.
    MCPClient client = std::move(session->second);
    sessions_.erase(session);
    std::erase(recency_, *sessionID);
    host.allowSleep(client);
    return empty(HTTPStatus::noContent);
}

HTTPResponse MCPEndpoint::initialize(const json &id, const json &params, MCPHost &host)
{
    std::string version = chooseProtocolVersion(params);
    MCPClient client{randomUUIDText(), clientName(params)};
    // Copied before the client is moved into sessions_; the ID is still needed for recency_ and
    // the response header.
    std::string sessionID = client.sessionID;
    sessions_.insert_or_assign(sessionID, std::move(client));
    recency_.push_back(sessionID);
    // Runs after the new ID is appended, since eviction spares whichever entry is last.
    evictOldSessions(host);

    json result{
        {"protocolVersion", version},
        {"capabilities", {{"tools", {{"listChanged", false}}}}},
        {"serverInfo", {{"name", "stayvant"}, {"title", "Stayvant"}, {"version", serverVersion_}}},
        {"instructions", instructions},
    };
    return HTTPResponse::json(resultEnvelope(id, std::move(result)), HTTPStatus::ok,
                              {{std::string(sessionHeader), sessionID}});
}

// Drops the least recently used session that holds nothing; if all but the newest are holding, the
// oldest goes. With a limit of three and A, B, C, D from old to new, where A and C hold, B is
// dropped; if B held too, it would be A.
void MCPEndpoint::evictOldSessions(MCPHost &host)
{
    while (recency_.size() > maximumSessions) {
        // The newest session, the one just opened, is never a candidate.
        auto candidates = std::prev(recency_.end());
        auto victim = std::find_if(recency_.begin(), candidates, [&](const std::string &sessionID) {
            auto session = sessions_.find(sessionID);
            return session == sessions_.end() || !host.isHolding(session->second);
        });
        if (victim == candidates)
            victim = recency_.begin();
        // Looked up before the erase on the next line, which destroys the string that victim
        // points to.
        auto session = sessions_.find(*victim);
        recency_.erase(victim);
        if (session == sessions_.end())
            continue;
        MCPClient client = std::move(session->second);
        sessions_.erase(session);
        // Nobody could release this hold any more, and it would run on for up to a day.
        host.allowSleep(client);
    }
}

// Moves the ID to the recent end. An unknown ID is not added, so recency_ gains entries only in
// initialize(). The argument must not refer to an element of recency_, because the erase would
// invalidate it before it is appended.
void MCPEndpoint::touch(const std::string &sessionID)
{
    if (!recency_.empty() && recency_.back() == sessionID)
        return;
    auto found = std::find(recency_.begin(), recency_.end(), sessionID);
    if (found == recency_.end())
        return;
    recency_.erase(found);
    recency_.push_back(sessionID);
}

std::string MCPEndpoint::callTool(const json &id, const json &params, const MCPClient &client, MCPHost &host)
{
    std::optional<std::string> name = textMember(params, "name");
    if (!name)
        return errorEnvelope(id, ErrorCode::invalidParams, "Missing tool name");
    const json *argumentsValue = member(params, "arguments");
    // Arguments that are no object count as none, so keep_mac_awake then runs with its defaults.
    const json arguments = argumentsValue && argumentsValue->is_object() ? *argumentsValue : json::object();

    if (*name == "keep_mac_awake") {
        // Only a missing "minutes" means 60; "minutes": null is present, fails wholeMinutes() and
        // is reported to the client.
        int minutes = defaultMinutes;
        if (const json *given = member(arguments, "minutes")) {
            std::optional<int> whole = wholeMinutes(*given);
            if (!whole)
                return toolError(id, "minutes must be a whole number from 1 to "
                                         + std::to_string(maximumMinutes) + ".");
            minutes = *whole;
        }
        std::optional<std::string> reason = textMember(arguments, "reason");
        // The reason is only a note, so it never makes the call fail: one over the limit is cut,
        // and one that is no string is left out.
        if (reason)
            reason = prefixOfCharacters(withoutControlCharacters(*reason), reasonLength);
        // Uses the end time the host returns, so the answer reports what the host reckons with and
        // not a time worked out here.
        std::string until = internetDateTime(host.keepAwake(client, minutes, reason));
        std::string text = "The computer will stay awake until " + until + " (" + std::to_string(minutes)
                           + " min), unless allow_sleep is called first. Low battery may still let it sleep "
                             "if the user chose so.";
        return resultEnvelope(id,
                              json{{"content", textContent(std::move(text))},
                                   {"structuredContent", {{"keptAwakeUntil", until}, {"minutes", minutes}}},
                                   {"isError", false}});
    }
    if (*name == "allow_sleep") {
        // Called without asking whether the client holds anything, so repeating the tool gives the
        // same answer.
        host.allowSleep(client);
        return resultEnvelope(
            id,
            json{{"content", textContent("Released. The computer may sleep again unless something else keeps "
                                         "it awake.")},
                 {"isError", false}});
    }
    if (*name == "get_status") {
        json document = host.status(client);
        // Braced lists are evaluated from left to right, so the text is encoded before the
        // document is moved away. Swapping the two entries would encode a moved-from value.
        return resultEnvelope(id, json{{"content", textContent(encode(document))},
                                       {"structuredContent", std::move(document)},
                                       {"isError", false}});
    }
    return errorEnvelope(id, ErrorCode::invalidParams, "Unknown tool: " + *name);
}

} // namespace stayvant
