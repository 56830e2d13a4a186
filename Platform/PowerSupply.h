#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace stayvant {

// One power source as the system reports it.
struct PowerSupplySource
{
    bool internalBattery = false;  // a battery that powers this machine (not a UPS, not a peripheral)
    std::optional<double> current; // charge now, in the same unit as full
    std::optional<double> full;    // charge when full
    friend bool operator==(const PowerSupplySource &, const PowerSupplySource &) = default;
};

struct PowerSupplyReading
{
    bool onBattery = false;
    std::vector<PowerSupplySource> sources; // in the system's order
    friend bool operator==(const PowerSupplyReading &, const PowerSupplyReading &) = default;
};

// The machine's power sources. Used from the main thread.
class PowerSupply
{
public:
    virtual ~PowerSupply() = default;

    // Reads the sources now; none when the system gives no power-source information at all.
    virtual std::optional<PowerSupplyReading> read() = 0;
    // Calls `changed` on the main thread whenever the sources may have changed; an empty function
    // stops the calls. Returns false when this supply has no change notifications.
    virtual bool watch(std::function<void()> changed) = 0;
};

// UPower when it is on the system bus, else /sys/class/power_supply.
std::unique_ptr<PowerSupply> makeSystemPowerSupply();

// A supply the test sets by hand.
class FakePowerSupply : public PowerSupply
{
public:
    std::optional<PowerSupplyReading> read() override { return reading; }
    bool watch(std::function<void()> changed) override;

    // Changes the reading and notifies the watcher, as the system would.
    void change(std::optional<PowerSupplyReading> newReading);
    // Notifies without changing anything.
    void notify();

    std::optional<PowerSupplyReading> reading;
    bool hasNotifications = true;
    std::function<void()> changed;
};

} // namespace stayvant
