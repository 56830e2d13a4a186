/*
 * Picks the power supply for this system once, at creation, and drives the fake one by hand.
 */
#include "Platform/PowerSupply.h"

#include "Platform/SysfsPowerSupply.h"
#include "Platform/UPowerPowerSupply.h"

#include <QDBusConnection>

namespace stayvant {

std::unique_ptr<PowerSupply> makeSystemPowerSupply()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (UPowerPowerSupply::isAvailable(bus))
        return std::make_unique<UPowerPowerSupply>(bus);
    return std::make_unique<SysfsPowerSupply>();
}

bool FakePowerSupply::watch(std::function<void()> handler)
{
    // Kept even when this returns false; notify() then holds the calls back.
    changed = std::move(handler);
    return hasNotifications;
}

void FakePowerSupply::change(std::optional<PowerSupplyReading> newReading)
{
    // Stored before notifying, so a handler that calls read() gets the new value.
    reading = std::move(newReading);
    notify();
}

void FakePowerSupply::notify()
{
    if (changed && hasNotifications)
        changed();
}

} // namespace stayvant
