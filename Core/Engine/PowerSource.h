#pragma once

#include "Platform/PowerSupply.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace stayvant {

// The machine's power source as the engine sees it.
struct PowerSourceState
{
    bool onBattery = false;
    std::optional<int> batteryLevel; // percent, rounded; none when unknown; not clamped

    // On mains, level unknown: also what no power-source information reads as.
    static const PowerSourceState adapter;

    // Reads the system's power sources now, every call anew.
    static PowerSourceState current();
    static PowerSourceState current(PowerSupply &supply);
    // The state a reading describes; none reads as adapter.
    static PowerSourceState fromReading(const std::optional<PowerSupplyReading> &reading);

    friend bool operator==(const PowerSourceState &, const PowerSourceState &) = default;
};

inline const PowerSourceState PowerSourceState::adapter{};

// The charge of the internal batteries: current ÷ full × 100, halves away from zero. Sources that
// are not internal batteries, or lack a charge or a positive full charge, are skipped; with several
// batteries the last one wins. None when no source qualifies.
std::optional<int> batteryLevel(const std::vector<PowerSupplySource> &sources);

// Whether the engine may keep the machine awake on battery.
class BatteryPolicy
{
public:
    enum Value : std::uint8_t { sleepWhenLow, ignoreBattery };

    constexpr BatteryPolicy(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<BatteryPolicy, 2> allCases;
    // The battery thresholds, in percent, the settings offer.
    static constexpr std::array<int, 8> thresholdChoices{5, 10, 15, 20, 25, 30, 40, 50};

    // Exactly "sleepWhenLow" or "ignoreBattery": letter case matters.
    static std::optional<BatteryPolicy> fromRawValue(std::string_view rawValue);
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }

    // An unknown level counts as full; a level equal to the threshold allows holding.
    bool allowsHolding(const PowerSourceState &state, int threshold) const;

private:
    Value m_value;
};

inline constexpr std::array<BatteryPolicy, 2> BatteryPolicy::allCases{BatteryPolicy::sleepWhenLow,
                                                                      BatteryPolicy::ignoreBattery};

// Keeps the last power-source state and reports real changes. Reads at construction without
// reporting; afterwards every notification of the supply re-reads, and onChange runs (on the main
// thread) only when the state differs, a change of the level alone included. A supply without
// notifications leaves the first state in place.
class PowerSourceMonitor
{
public:
    using ChangeHandler = std::function<void(const PowerSourceState &)>;

    // Over the system's power sources.
    explicit PowerSourceMonitor(ChangeHandler onChange);
    PowerSourceMonitor(std::shared_ptr<PowerSupply> supply, ChangeHandler onChange);
    ~PowerSourceMonitor();
    PowerSourceMonitor(const PowerSourceMonitor &) = delete;
    PowerSourceMonitor &operator=(const PowerSourceMonitor &) = delete;

    const PowerSourceState &state() const { return m_state; }
    // Whether the supply notifies changes at all.
    bool hasNotificationSource() const { return m_hasNotificationSource; }

    void refresh();

private:
    std::shared_ptr<PowerSupply> m_supply;
    PowerSourceState m_state;
    bool m_hasNotificationSource = false;
    ChangeHandler m_onChange;
};

} // namespace stayvant
