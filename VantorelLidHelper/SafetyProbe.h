#pragma once

#include "LidHelperShared/LidHelper.h"
#include "Platform/PowerSupply.h"

#include <optional>

namespace stayvant {

class ThermalZones;

// Whether a lease must not run now: heat, or a low battery while on battery.
class SafetyProbe
{
public:
    virtual ~SafetyProbe() = default;

    // lowBattery or hot; never failed.
    virtual std::optional<LidHelper::Refusal> refusal() = 0;
};

// The battery rule alone: on battery, the first system battery with a usable charge (full at
// least 1), in whole percent truncated, below the minimum.
std::optional<LidHelper::Refusal> batteryRefusal(const std::optional<PowerSupplyReading> &reading);

// Heat first (on any power source), then the battery.
class SystemSafetyProbe final : public SafetyProbe
{
public:
    SystemSafetyProbe(ThermalZones &thermalZones, PowerSupply &powerSupply);

    std::optional<LidHelper::Refusal> refusal() override;

private:
    ThermalZones &m_thermalZones;
    PowerSupply &m_powerSupply;
};

class FakeSafetyProbe : public SafetyProbe
{
public:
    std::optional<LidHelper::Refusal> refusal() override { return answer; }

    std::optional<LidHelper::Refusal> answer;
};

} // namespace stayvant
