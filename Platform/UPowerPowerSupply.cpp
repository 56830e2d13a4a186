/*
 * Reads the power sources from UPower with blocking D-Bus calls and tells a callback when they may
 * have changed. read() asks afresh each time and keeps nothing, while watch() holds the proxies
 * whose signals end in notify(). The callback carries no values: its receiver calls read() to get
 * them. The two share only the bus connection, so either works without the other.
 */
#include "Platform/UPowerPowerSupply.h"

#include "DBusPropertiesProxy.h"
#include "UPowerProxy.h"

#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace stayvant {

using namespace UPowerBus;

namespace {

int timeoutMilliseconds()
{
    return int(callTimeout.count());
}

QString text(const char *latin1)
{
    return QLatin1String(latin1);
}

// The caller owns the proxy, and dropping it also ends the signal connections made from it.
std::unique_ptr<DBusPropertiesProxy> propertiesOf(const QDBusConnection &bus, const QString &objectPath)
{
    auto proxy = std::make_unique<DBusPropertiesProxy>(text(service), objectPath, bus);
    proxy->setTimeout(timeoutMilliseconds());
    return proxy;
}

// Gives a value only when the property is a double. A missing property yields an invalid variant
// and so none, which keeps "not reported" apart from a real 0.0.
std::optional<double> number(const QVariantMap &properties, const char *name)
{
    const QVariant value = properties.value(text(name));
    if (value.typeId() != QMetaType::Double)
        return std::nullopt;
    return value.toDouble();
}

} // namespace

UPowerPowerSupply::UPowerPowerSupply(QDBusConnection systemBus)
    : m_bus(std::move(systemBus))
{
}

UPowerPowerSupply::~UPowerPowerSupply() = default;

bool UPowerPowerSupply::isAvailable(const QDBusConnection &systemBus)
{
    if (!systemBus.isConnected())
        return false;
    auto ask = [&](const char *method, const QVariantList &arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), text(method));
        call.setArguments(arguments);
        return systemBus.call(call, QDBus::Block, timeoutMilliseconds());
    };
    const QDBusMessage owned = ask("NameHasOwner", {text(service)});
    // An error reply or a missing argument reads as "not running" and leads on to the second
    // question.
    if (owned.type() == QDBusMessage::ReplyMessage && owned.arguments().value(0).toBool())
        return true;
    const QDBusMessage activatable = ask("ListActivatableNames", {});
    return activatable.type() == QDBusMessage::ReplyMessage
           && activatable.arguments().value(0).toStringList().contains(text(service));
}

// None means that the battery state itself could not be read. Past that point failures only
// shorten the result: without a device list the reading has no sources, and a device that doesn't
// answer is left out.
std::optional<PowerSupplyReading> UPowerPowerSupply::read()
{
    if (!m_bus.isConnected())
        return std::nullopt;
    auto upowerProperties = propertiesOf(m_bus, text(path));
    QDBusPendingReply<QDBusVariant> onBattery = upowerProperties->Get(text(interface), QStringLiteral("OnBattery"));
    // Blocks the calling thread until the reply or the timeout; the limit applies to each call
    // separately.
    onBattery.waitForFinished();
    if (onBattery.isError())
        return std::nullopt;

    PowerSupplyReading reading;
    reading.onBattery = onBattery.value().variant().toBool();

    UPowerProxy upower(text(service), text(path), m_bus);
    upower.setTimeout(timeoutMilliseconds());
    QDBusPendingReply<QList<QDBusObjectPath>> devices = upower.EnumerateDevices();
    devices.waitForFinished();
    if (devices.isError())
        return reading;
    for (const QDBusObjectPath &device : devices.value()) {
        // The temporary proxy is gone after this statement; the pending reply stays valid without
        // it.
        QDBusPendingReply<QVariantMap> reply = propertiesOf(m_bus, device.path())->GetAll(text(deviceInterface));
        reply.waitForFinished();
        if (reply.isError())
            continue;
        const QVariantMap properties = reply.value();
        PowerSupplySource source;
        // Both conditions must hold: type 2 with PowerSupply false is not an internal battery.
        // Missing properties read as 0 and false, so they don't qualify either.
        source.internalBattery = properties.value(QStringLiteral("Type")).toUInt() == deviceTypeBattery
                                 && properties.value(QStringLiteral("PowerSupply")).toBool();
        source.current = number(properties, "Energy");
        source.full = number(properties, "EnergyFull");
        reading.sources.push_back(source);
    }
    return reading;
}

// An empty function stops watching, the first real one builds the proxies, and a later one only
// replaces the callback. The result is true in each case.
bool UPowerPowerSupply::watch(std::function<void()> changed)
{
    m_changed = std::move(changed);
    if (!m_changed) {
        m_devices.clear();
        m_upowerProperties.reset();
        m_upower.reset();
        return true;
    }
    // `m_upower` also serves as the sign that watching has begun; the signals are already
    // connected.
    if (m_upower)
        return true;

    m_upower = std::make_unique<UPowerProxy>(text(service), text(path), m_bus);
    m_upower->setTimeout(timeoutMilliseconds());
    // Connected before the devices are listed, so that one added meanwhile is not missed.
    connect(m_upower.get(), &UPowerProxy::DeviceAdded, this, [this](const QDBusObjectPath &device) {
        watchDevice(device.path());
        notify();
    });
    connect(m_upower.get(), &UPowerProxy::DeviceRemoved, this, [this](const QDBusObjectPath &device) {
        m_devices.erase(device.path());
        notify();
    });
    m_upowerProperties = propertiesOf(m_bus, text(path));
    connect(m_upowerProperties.get(), &DBusPropertiesProxy::PropertiesChanged, this, &UPowerPowerSupply::notify);

    QDBusPendingReply<QList<QDBusObjectPath>> devices = m_upower->EnumerateDevices();
    devices.waitForFinished();
    // If the list fails, devices added later and UPower's own properties are still followed.
    if (!devices.isError()) {
        for (const QDBusObjectPath &device : devices.value())
            watchDevice(device.path());
    }
    return true;
}

void UPowerPowerSupply::watchDevice(const QString &devicePath)
{
    // A device can come both from DeviceAdded and from the list; the second time changes nothing.
    if (m_devices.count(devicePath) != 0)
        return;
    auto properties = propertiesOf(m_bus, devicePath);
    connect(properties.get(), &DBusPropertiesProxy::PropertiesChanged, this, &UPowerPowerSupply::notify);
    m_devices.emplace(devicePath, std::move(properties));
}

void UPowerPowerSupply::notify()
{
    if (m_changed)
        m_changed();
}

} // namespace stayvant
