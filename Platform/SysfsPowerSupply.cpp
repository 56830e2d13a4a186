#include "Platform/SysfsPowerSupply.h"

#include "Platform/KernelFiles.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <string>
#include <system_error>

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace stayvant {

namespace fs = std::filesystem;

namespace {

// The first line of an attribute file, or none when it cannot be read.
std::optional<std::string> attribute(const fs::path &supply, const char *name)
{
    return kernel::firstLine(supply / name);
}

std::optional<double> integerAttribute(const fs::path &supply, const char *name)
{
    const auto value = kernel::integer(supply / name);
    return value ? std::optional<double>(double(*value)) : std::nullopt;
}

bool isLinePower(const std::string &type)
{
    return type == "Mains" || type.rfind("USB", 0) == 0 || type == "Wireless";
}

} // namespace

int openKernelUeventSocket()
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (fd < 0)
        return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = 1; // the kernel's own events (udev re-broadcasts on another group)
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool isPowerSupplyUevent(std::string_view message)
{
    // "ACTION@DEVPATH", then KEY=VALUE fields, each ended by a NUL.
    while (!message.empty()) {
        const std::size_t end = std::min(message.find('\0'), message.size());
        if (message.substr(0, end) == "SUBSYSTEM=power_supply")
            return true;
        message.remove_prefix(std::min(end + 1, message.size()));
    }
    return false;
}

SysfsPowerSupply::SysfsPowerSupply(fs::path root, UeventSocketOpener openEvents,
                                   std::chrono::milliseconds chargeInterval)
    : m_root(std::move(root))
    , m_openEvents(std::move(openEvents))
    , m_chargeInterval(chargeInterval)
{
}

SysfsPowerSupply::~SysfsPowerSupply()
{
    stopWatching();
}

bool SysfsPowerSupply::watch(std::function<void()> changed)
{
    m_changed = std::move(changed);
    if (!m_changed) {
        stopWatching();
        return true;
    }
    if (m_eventSocket >= 0)
        return true;
    m_eventSocket = m_openEvents ? m_openEvents() : -1;
    if (m_eventSocket < 0)
        return false;
    m_eventNotifier = new QSocketNotifier(m_eventSocket, QSocketNotifier::Read, this);
    connect(m_eventNotifier, &QSocketNotifier::activated, this, &SysfsPowerSupply::receiveEvents);
    m_chargeTimer = new QTimer(this);
    m_chargeTimer->setTimerType(Qt::VeryCoarseTimer);
    m_chargeTimer->setInterval(m_chargeInterval);
    connect(m_chargeTimer, &QTimer::timeout, this, &SysfsPowerSupply::sourcesMayHaveChanged);
    const auto reading = read();
    followCharge(reading && reading->onBattery);
    return true;
}

void SysfsPowerSupply::stopWatching()
{
    // Either may be the sender of what is running now: deleted later (or with this object).
    if (m_eventNotifier) {
        m_eventNotifier->setEnabled(false);
        m_eventNotifier->deleteLater();
        m_eventNotifier = nullptr;
    }
    if (m_chargeTimer) {
        m_chargeTimer->stop();
        m_chargeTimer->deleteLater();
        m_chargeTimer = nullptr;
    }
    if (m_eventSocket >= 0) {
        ::close(m_eventSocket);
        m_eventSocket = -1;
    }
}

void SysfsPowerSupply::receiveEvents()
{
    bool relevant = false;
    std::array<char, 8192> message{};
    for (;;) {
        const ssize_t size = ::recv(m_eventSocket, message.data(), message.size(), MSG_DONTWAIT);
        if (size > 0) {
            relevant = relevant || isPowerSupplyUevent({message.data(), std::size_t(size)});
        } else if (size < 0 && errno == EINTR) {
            continue;
        } else if (size < 0 && errno == ENOBUFS) {
            relevant = true; // events were dropped; any of them may have been ours
        } else {
            if (size == 0) // the sender is gone: nothing more will come
                m_eventNotifier->setEnabled(false);
            break;
        }
    }
    // Events from anyone but the kernel only cause a re-read of the files, which are the truth.
    if (relevant)
        sourcesMayHaveChanged();
}

void SysfsPowerSupply::sourcesMayHaveChanged()
{
    const auto reading = read();
    followCharge(reading && reading->onBattery);
    if (const auto changed = m_changed) // a copy: the call may replace the handler
        changed();
}

void SysfsPowerSupply::followCharge(bool onBattery)
{
    if (!onBattery)
        m_chargeTimer->stop();
    else if (!m_chargeTimer->isActive())
        m_chargeTimer->start();
}

std::optional<PowerSupplyReading> SysfsPowerSupply::read()
{
    std::error_code error;
    std::vector<fs::path> supplies;
    for (fs::directory_iterator it(m_root, error), end; !error && it != end; it.increment(error))
        supplies.push_back(it->path());
    if (error)
        return std::nullopt;
    std::sort(supplies.begin(), supplies.end()); // the kernel's names, in a stable order

    PowerSupplyReading reading;
    bool hasLinePower = false;
    bool linePowerOnline = false;
    bool systemBatteryDischarging = false;
    bool hasSystemBattery = false;
    for (const fs::path &supply : supplies) {
        const std::string type = attribute(supply, "type").value_or("");
        if (isLinePower(type)) {
            hasLinePower = true;
            linePowerOnline = linePowerOnline || attribute(supply, "online") == "1";
            continue;
        }
        PowerSupplySource source;
        // Peripherals (mice, keyboards) report the scope "Device"; the machine's own have none or
        // "System". A UPS has its own type.
        source.internalBattery = type == "Battery" && attribute(supply, "scope").value_or("System") != "Device"
                                 && attribute(supply, "present") != "0";
        if (auto energy = integerAttribute(supply, "energy_now")) {
            source.current = energy;
            source.full = integerAttribute(supply, "energy_full");
        } else {
            source.current = integerAttribute(supply, "charge_now");
            source.full = integerAttribute(supply, "charge_full");
        }
        if (source.internalBattery) {
            hasSystemBattery = true;
            systemBatteryDischarging = systemBatteryDischarging || attribute(supply, "status") == "Discharging";
        }
        reading.sources.push_back(source);
    }
    // Without any line-power supply listed, a discharging battery is the only sign.
    reading.onBattery = hasSystemBattery && (hasLinePower ? !linePowerOnline : systemBatteryDischarging);
    return reading;
}

} // namespace stayvant
