/*
 * Decides whether heat or a low battery forbids a lease. Heat is checked first, and the power
 * supply is read only when it is not hot. A missing reading or one without a usable battery gives
 * no refusal.
 */
#include "VantorelLidHelper/SafetyProbe.h"

#include "Platform/ThermalZones.h"

#include <cmath>

namespace stayvant {

std::optional<LidHelper::Refusal> batteryRefusal(const std::optional<PowerSupplyReading> &reading)
{
    if (!reading || !reading->onBattery)
        return std::nullopt;
    for (const PowerSupplySource &source : reading->sources) {
        if (!source.internalBattery || !source.current || !source.full || *source.full < 1)
            continue;
        // Truncated, not rounded: 299 of 1000 counts as 29 percent and would be refused if the
        // minimum were 30.
        const double percent = std::trunc(*source.current / *source.full * 100.0);
        if (percent < double(LidHelper::minimumBatteryPercent))
            return LidHelper::Refusal::lowBattery;
        // The first usable battery decides; later ones are not looked at.
        return std::nullopt;
    }
    return std::nullopt;
}

SystemSafetyProbe::SystemSafetyProbe(ThermalZones &thermalZones, PowerSupply &powerSupply)
    : m_thermalZones(thermalZones)
    , m_powerSupply(powerSupply)
{
}

std::optional<LidHelper::Refusal> SystemSafetyProbe::refusal()
{
    if (m_thermalZones.isHot())
        return LidHelper::Refusal::hot;
    return batteryRefusal(m_powerSupply.read());
}

} // namespace stayvant
