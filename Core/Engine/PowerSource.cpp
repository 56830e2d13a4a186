/*
 * Turns raw power-supply readings into a state, decides whether that state allows holding, and
 * watches for changes. Each reading passes through fromReading, which takes its level from
 * batteryLevel. The monitor compares every new state with the last one and calls its handler only
 * on a difference.
 */
#include "Core/Engine/PowerSource.h"

#include <cmath>
#include <limits>

namespace stayvant {

PowerSourceState PowerSourceState::current()
{
    return current(*makeSystemPowerSupply());
}

PowerSourceState PowerSourceState::current(PowerSupply &supply)
{
    return fromReading(supply.read());
}

PowerSourceState PowerSourceState::fromReading(const std::optional<PowerSupplyReading> &reading)
{
    if (!reading)
        return adapter;
    // The qualifier is needed: inside the struct, the plain name finds the data member
    // batteryLevel and hides the free function.
    return {reading->onBattery, stayvant::batteryLevel(reading->sources)};
}

std::optional<int> batteryLevel(const std::vector<PowerSupplySource> &sources)
{
    std::optional<int> level;
    for (const PowerSupplySource &source : sources) {
        // Writing the test as !(full > 0) rejects NaN along with zero and negative values, so the
        // division below has a positive divisor.
        if (!source.internalBattery || !source.current || !source.full || !(*source.full > 0))
            continue;
        // A charge of 1 out of 8 is 12.5 percent and becomes 13.
        const double percent = std::round(*source.current / *source.full * 100.0); // halves away from zero
        // Out of range only for nonsense readings; an int cannot hold them.
        if (!(percent >= double(std::numeric_limits<int>::min()) && percent <= double(std::numeric_limits<int>::max())))
            continue;
        level = int(percent);
    }
    return level;
}

std::optional<BatteryPolicy> BatteryPolicy::fromRawValue(std::string_view rawValue)
{
    for (BatteryPolicy policy : allCases) {
        if (policy.rawValue() == rawValue)
            return policy;
    }
    return std::nullopt;
}

std::string_view BatteryPolicy::rawValue() const
{
    switch (m_value) {
    case sleepWhenLow:
        return "sleepWhenLow";
    case ignoreBattery:
        return "ignoreBattery";
    }
    return {};
}

bool BatteryPolicy::allowsHolding(const PowerSourceState &state, int threshold) const
{
    if (m_value == ignoreBattery || !state.onBattery)
        return true;
    // With a threshold of 10, level 10 still holds and level 9 does not.
    return state.batteryLevel.value_or(100) >= threshold;
}

PowerSourceMonitor::PowerSourceMonitor(ChangeHandler onChange)
    : PowerSourceMonitor(std::shared_ptr<PowerSupply>(makeSystemPowerSupply()), std::move(onChange))
{
}

PowerSourceMonitor::PowerSourceMonitor(std::shared_ptr<PowerSupply> supply, ChangeHandler onChange)
    : m_supply(std::move(supply))
    , m_state(PowerSourceState::current(*m_supply))
    , m_onChange(std::move(onChange))
{
    // Watching starts after the first state is stored, so refresh has something to compare with.
    m_hasNotificationSource = m_supply->watch([this] { refresh(); });
}

PowerSourceMonitor::~PowerSourceMonitor()
{
    // Replaces the callback that captured this, since the shared supply may live on.
    m_supply->watch({});
}

void PowerSourceMonitor::refresh()
{
    PowerSourceState newState = PowerSourceState::current(*m_supply);
    if (newState == m_state)
        return;
    // Stored before the handler runs, so a handler that calls state() sees the new value.
    m_state = newState;
    if (m_onChange)
        m_onChange(m_state);
}

} // namespace stayvant
