#pragma once

#include "Platform/PowerSupply.h"

#include <QDBusConnection>
#include <QObject>

#include <chrono>
#include <map>
#include <memory>

class DBusPropertiesProxy;
class UPowerProxy;

namespace stayvant {

namespace UPowerBus {
inline constexpr auto service = "org.freedesktop.UPower";
inline constexpr auto path = "/org/freedesktop/UPower";
inline constexpr auto interface = "org.freedesktop.UPower";
inline constexpr auto deviceInterface = "org.freedesktop.UPower.Device";
inline constexpr unsigned deviceTypeBattery = 2;
// Reads happen on the main thread: a hung daemon must not freeze the application.
inline constexpr std::chrono::milliseconds callTimeout{1500};
} // namespace UPowerBus

// The power sources as UPower on the system bus reports them. Batteries are UPower devices of the
// battery type that power the system; UPS devices and peripherals are other sources.
class UPowerPowerSupply final : public QObject, public PowerSupply
{
    Q_OBJECT

public:
    explicit UPowerPowerSupply(QDBusConnection systemBus);
    ~UPowerPowerSupply() override;

    // Whether UPower runs on the bus or can be started there.
    static bool isAvailable(const QDBusConnection &systemBus);

    std::optional<PowerSupplyReading> read() override;
    bool watch(std::function<void()> changed) override;

private:
    void watchDevice(const QString &path);
    void notify();

    QDBusConnection m_bus;
    std::function<void()> m_changed;
    std::unique_ptr<UPowerProxy> m_upower;
    std::unique_ptr<DBusPropertiesProxy> m_upowerProperties;
    std::map<QString, std::unique_ptr<DBusPropertiesProxy>> m_devices;
};

} // namespace stayvant
