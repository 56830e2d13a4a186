#pragma once

#include "Platform/PowerSupply.h"

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

class QSocketNotifier;
class QTimer;

namespace stayvant {

inline constexpr auto sysfsPowerSupplyRoot = "/sys/class/power_supply";

// Opens a socket that delivers the kernel's device events (one uevent per datagram), non-blocking;
// -1 when it cannot be opened.
using UeventSocketOpener = std::function<int()>;
// The kernel's uevent broadcast (NETLINK_KOBJECT_UEVENT).
int openKernelUeventSocket();

// Whether a kernel uevent is about a power supply ("SUBSYSTEM=power_supply" among its fields).
bool isPowerSupplyUevent(std::string_view message);

// The power sources as the kernel lists them, for machines without UPower. Changes are heard from
// the kernel's power_supply uevents; because the kernel does not send one for every percent, the
// charge is also re-read on a slow timer while the machine runs on battery. Reading opens no
// socket: only watch() does, so a process that may not use netlink can still read.
class SysfsPowerSupply final : public QObject, public PowerSupply
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultChargeInterval{std::chrono::seconds(60)};

    explicit SysfsPowerSupply(std::filesystem::path root = sysfsPowerSupplyRoot,
                              UeventSocketOpener openEvents = openKernelUeventSocket,
                              std::chrono::milliseconds chargeInterval = defaultChargeInterval);
    ~SysfsPowerSupply() override;

    std::optional<PowerSupplyReading> read() override;
    // False when the kernel's events cannot be received.
    bool watch(std::function<void()> changed) override;

private:
    void receiveEvents();
    void sourcesMayHaveChanged();
    // The slow timer runs only on battery.
    void followCharge(bool onBattery);
    void stopWatching();

    std::filesystem::path m_root;
    UeventSocketOpener m_openEvents;
    std::chrono::milliseconds m_chargeInterval;
    std::function<void()> m_changed;
    int m_eventSocket = -1;
    // Children of this object, present while watching.
    QSocketNotifier *m_eventNotifier = nullptr;
    QTimer *m_chargeTimer = nullptr;
};

} // namespace stayvant
