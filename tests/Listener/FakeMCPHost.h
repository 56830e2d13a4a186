/*
 * Stands in for the MCP host in listener tests, with a clock that the test sets by hand. keepAwake
 * and allowSleep record the call and then change the map of holds, which isHolding and status read
 * back, so a test can check both what was asked for and what came of it. A hold that has run out
 * stays in the map until allowSleep erases it.
 */
#pragma once

#include "Core/Engine/Date.h"
#include "Core/Listener/InternetDateTime.h"
#include "Core/Listener/MCPHost.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace stayvant::testing {

// A host that keeps holds in a map keyed by session id, like the application, and records every call.
class FakeMCPHost : public MCPHost
{
public:
    struct KeepAwakeCall
    {
        MCPClient client;
        int minutes;
        std::optional<std::string> reason;
    };
    struct Hold
    {
        std::string client;
        std::optional<std::string> reason;
        Date until;
    };

    // Time stands still until a test assigns a new value.
    Date now = dateFromSecondsSince1970(1'750'240'800); // 2025-06-18T10:00:00Z
    bool enabled = true;
    std::map<std::string, Hold> holds;
    std::vector<KeepAwakeCall> keepAwakeCalls;
    std::vector<MCPClient> released;

    Date keepAwake(const MCPClient &client, int minutes, const std::optional<std::string> &reason) override
    {
        keepAwakeCalls.push_back({client, minutes, reason});
        // From the default time, 15 minutes add 900 s and give 10:15:00Z.
        Date until = now + Seconds{minutes * 60.0};
        // Replaces an earlier hold of the same session, so a second call can also shorten it.
        holds[client.sessionID] = Hold{client.name, reason, until};
        return until;
    }

    void allowSleep(const MCPClient &client) override
    {
        released.push_back(client);
        holds.erase(client.sessionID);
    }

    bool isHolding(const MCPClient &client) const override
    {
        auto hold = holds.find(client.sessionID);
        // A hold that ends exactly now no longer counts.
        return hold != holds.end() && hold->second.until > now;
    }

    nlohmann::json status(const MCPClient &client) const override
    {
        // Made an array from the start so that an empty list is written as [] and not null.
        nlohmann::json rows = nlohmann::json::array();
        for (const auto &[key, hold] : holds) {
            nlohmann::json row{{"client", hold.client},
                               {"until", internetDateTime(hold.until)},
                               {"yours", key == client.sessionID},
                               {"keepsMacAwake", true}};
            if (hold.reason)
                row["reason"] = *hold.reason;
            rows.push_back(std::move(row));
        }
        return nlohmann::json{
            {"keptAwake", !holds.empty()}, {"mcpHolds", std::move(rows)}, {"manual", nullptr}};
    }

    bool isMCPEnabled() const override { return enabled; }
};

} // namespace stayvant::testing
