#pragma once

#include "Core/Listener/HTTPMessage.h"
#include "Core/Listener/MCPHost.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace stayvant {

// The server side of MCP's HTTP transport in its simplest form: one JSON-RPC message per POST to
// "/mcp", one JSON document per answer, sessions in memory, three tools. Confined to the main thread;
// reaches the application only through its host, which it holds weakly.
class MCPEndpoint
{
public:
    static constexpr std::string_view path = "/mcp";
    static constexpr std::size_t maximumSessions = 256;
    static constexpr std::string_view defaultProtocolVersion = "2025-06-18";

    MCPEndpoint(std::weak_ptr<MCPHost> host, std::string serverVersion);

    // Answers one request to "/mcp". The caller writes the answer back unchanged.
    HTTPResponse handle(const HTTPRequest &request);

    // The router's check of every request's Origin header: none, or a URL whose host is a loopback
    // name (letter case matters). Scheme and port are not looked at.
    static bool isAllowedOrigin(const std::optional<std::string> &origin);

    // The tool list that "tools/list" answers, in its fixed order.
    static const nlohmann::json &tools();

    // The JSON body answering one "tools/call" of the client: a result or an error envelope.
    static std::string callTool(const nlohmann::json &id, const nlohmann::json &params,
                                const MCPClient &client, MCPHost &host);

    // Compact JSON with sorted keys; "{}" when the value cannot be written (invalid UTF-8).
    static std::string encode(const nlohmann::json &value);

    const std::string &serverVersion() const { return serverVersion_; }
    // The clients of all open sessions, in no particular order.
    std::vector<MCPClient> clients() const;
    // Session ids, least recently used first.
    const std::vector<std::string> &recency() const { return recency_; }

private:
    HTTPResponse post(const HTTPRequest &request, const std::optional<std::string> &sessionID, MCPHost &host);
    HTTPResponse remove(const std::optional<std::string> &sessionID, MCPHost &host);
    HTTPResponse initialize(const nlohmann::json &id, const nlohmann::json &params, MCPHost &host);
    void evictOldSessions(MCPHost &host);
    void touch(const std::string &sessionID);

    std::weak_ptr<MCPHost> host_;
    std::string serverVersion_;
    std::unordered_map<std::string, MCPClient> sessions_;
    std::vector<std::string> recency_;
};

} // namespace stayvant
