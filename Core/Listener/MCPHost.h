#pragma once

#include "Core/Engine/Date.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace stayvant {

// One open MCP session as the application sees it.
struct MCPClient
{
    std::string sessionID; // upper-case canonical UUID text; the only credential for a hold
    std::string name;      // display name, already cleaned and cut

    friend bool operator==(const MCPClient &, const MCPClient &) = default;
};

// What the MCP endpoint needs of the application. Called on the main thread only.
class MCPHost
{
public:
    virtual ~MCPHost() = default;

    // Places or replaces the client's hold; minutes are 1 to 1440, the reason at most 120
    // characters. Returns the hold's end.
    virtual Date keepAwake(const MCPClient &client, int minutes,
                           const std::optional<std::string> &reason) = 0;
    // Ends the client's hold, if it has one. Also used when the endpoint evicts a session, so no
    // hold outlives the only session that could release it.
    virtual void allowSleep(const MCPClient &client) = 0;
    // The client has a hold that has not yet run out.
    virtual bool isHolding(const MCPClient &client) const = 0;
    // The status document (a JSON object) with the asking client's own hold marked.
    virtual nlohmann::json status(const MCPClient &client) const = 0;
    // Whether the endpoint answers at all.
    virtual bool isMCPEnabled() const = 0;
};

} // namespace stayvant

template<>
struct std::hash<stayvant::MCPClient>
{
    std::size_t operator()(const stayvant::MCPClient &client) const noexcept
    {
        std::size_t a = std::hash<std::string>{}(client.sessionID);
        std::size_t b = std::hash<std::string>{}(client.name);
        return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};
