#pragma once

#include "Core/Engine/Agent.h"
#include "Core/Engine/Date.h"
#include "Core/Engine/PowerSource.h"
#include "Core/Engine/SessionTracker.h"
#include "Platform/UserDefaults.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace stayvant {

// The settings store's keys.
namespace PreferenceKey {
inline constexpr std::string_view idleTimeoutMinutes = "idleTimeoutMinutes";
inline constexpr std::string_view toolCeilingMinutes = "toolCeilingMinutes";
inline constexpr std::string_view holdWhileAwaitingPermission = "holdWhileAwaitingPermission";
inline constexpr std::string_view keepDisplayOn = "keepDisplayOn";
inline constexpr std::string_view mcpEnabled = "mcpEnabled";
inline constexpr std::string_view terminalEnabled = "terminalEnabled";
inline constexpr std::string_view terminalPort = "terminal.port";
inline constexpr std::string_view terminalLastSignal = "terminal.lastSignal";
inline constexpr std::string_view port = "listenerPort";
inline constexpr std::string_view batteryPolicy = "batteryPolicy";
inline constexpr std::string_view batteryThreshold = "batteryThreshold";
} // namespace PreferenceKey

// The typed gateway to the engine's and the integrations' settings. Reads the store on every get
// and writes at once on every set; no cache, no notifications. A stored value of the wrong type
// (or out of range) reads as the default. Main thread only.
class Preferences
{
public:
    // `clock` stamps installedAt dates: the system's clock, not the model's.
    explicit Preferences(UserDefaults &defaults, Clock clock = systemClock());

    // The store itself, for the edition's own keys.
    UserDefaults &defaults() const { return m_defaults; }

    static constexpr std::array<int, 6> idleTimeoutChoices{1, 2, 5, 10, 15, 30};
    static constexpr std::array<int, 5> toolCeilingChoices{30, 60, 120, 240, 480};

    std::int64_t idleTimeoutMinutes() const;
    void setIdleTimeoutMinutes(std::int64_t minutes);
    std::int64_t toolCeilingMinutes() const;
    void setToolCeilingMinutes(std::int64_t minutes);
    bool holdWhileAwaitingPermission() const;
    void setHoldWhileAwaitingPermission(bool hold);
    bool keepDisplayOn() const;
    void setKeepDisplayOn(bool keepOn);
    bool mcpEnabled() const;
    void setMcpEnabled(bool enabled);
    bool terminalEnabled() const;
    void setTerminalEnabled(bool enabled);
    std::optional<std::uint16_t> terminalPort() const;
    void setTerminalPort(std::optional<std::uint16_t> port);
    std::optional<Date> terminalLastSignal() const;
    void setTerminalLastSignal(std::optional<Date> date);
    std::optional<std::uint16_t> port() const;
    void setPort(std::optional<std::uint16_t> port);
    BatteryPolicy batteryPolicy() const;
    void setBatteryPolicy(BatteryPolicy policy);
    std::int64_t batteryThreshold() const;
    void setBatteryThreshold(std::int64_t percent);

    TrackerSettings trackerSettings() const;

    // Per agent.
    bool isEnabled(Agent agent) const;
    // Enabling stamps installedAt with the current time, replacing an earlier date; disabling
    // removes it.
    void setEnabled(Agent agent, bool enabled);
    std::optional<Date> lastSignal(Agent agent) const;
    std::optional<Date> installedAt(Agent agent) const;
    void setLastSignal(Agent agent, Date date);

    static std::string integrationKey(Agent agent, std::string_view suffix);
    static std::string enabledKey(Agent agent) { return integrationKey(agent, ".enabled"); }
    static std::string installedAtKey(Agent agent) { return integrationKey(agent, ".installedAt"); }
    static std::string lastSignalKey(Agent agent) { return integrationKey(agent, ".lastSignal"); }

private:
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<bool> flag(std::string_view key) const;
    std::optional<Date> date(std::string_view key) const;
    std::optional<std::uint16_t> portNumber(std::string_view key) const;
    void setPortNumber(std::string_view key, std::optional<std::uint16_t> port);

    UserDefaults &m_defaults;
    Clock m_clock;
};

} // namespace stayvant
