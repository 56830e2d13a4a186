/*
 * Builds the helper process: parses the optional root, connects to the system bus, wires the
 * probes, the sleep switch and the rules into the bus object, and runs the main loop until
 * something ends it. It returns 2 for wrong arguments and 1 when the bus or the name is
 * unavailable.
 */
#include "LidHelperShared/LidHelper.h"
#include "Platform/PolkitAuthority.h"
#include "Platform/SysfsPowerSupply.h"
#include "Platform/TerminationSignals.h"
#include "Platform/ThermalZones.h"
#include "VantorelLidHelper/Helper.h"
#include "VantorelLidHelper/HelperCore.h"
#include "VantorelLidHelper/LogindSleepSwitch.h"
#include "VantorelLidHelper/SafetyProbe.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string_view>

using namespace stayvant;

namespace {

// Counts suspended time and never jumps when the wall clock is set.
std::chrono::nanoseconds bootClock()
{
    timespec now = {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The installed helper takes no arguments; tests move every system folder under one root.
bool parseRoot(int argc, char **argv, std::filesystem::path &root)
{
    constexpr std::string_view option = "--root=";
    if (argc == 1)
        return true;
    const std::string_view argument = argv[1];
    // An option without a value is refused too, since an empty root means the real system folders.
    if (argc != 2 || argument.substr(0, option.size()) != option || argument.size() == option.size())
        return false;
    root = argument.substr(option.size());
    return true;
}

std::filesystem::path underRoot(const std::filesystem::path &root, const char *path)
{
    // Joining an absolute path would discard the root, so its leading slash goes first: "/tmp/t"
    // and "/run/stayvant" give "/tmp/t/run/stayvant".
    return root.empty() ? std::filesystem::path(path) : root / std::filesystem::path(path).relative_path();
}

} // namespace

int main(int argc, char **argv)
{
    std::filesystem::path root;
    if (!parseRoot(argc, argv, root)) {
        std::fputs("usage: VantorelLidHelper (started by the system bus)\n", stderr);
        return 2;
    }
    QCoreApplication application(argc, argv);
    TerminationSignals termination;

    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        std::fputs("VantorelLidHelper: no system bus\n", stderr);
        return 1;
    }
    SysfsThermalZones thermalZones(underRoot(root, sysfsThermalRoot));
    SysfsPowerSupply powerSupply(underRoot(root, sysfsPowerSupplyRoot));
    SystemSafetyProbe safety(thermalZones, powerSupply);
    LogindSleepSwitch sleepSwitch(bus, underRoot(root, "/run/stayvant"), Helper::callTimeout);
    DBusPolkitAuthority polkit(bus, Helper::callTimeout);
    // Constructing the rules already restores sleep, before any client can reach the object
    // published below.
    HelperCore core(bootClock, sleepSwitch, safety);

    // The helper keeps references to the rules and to polkit, so it is declared after them and
    // destroyed before them.
    Helper helper(bus, core, polkit);
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &helper, &Helper::terminate);
    if (!helper.publish()) {
        std::fputs("VantorelLidHelper: cannot own the bus name\n", stderr);
        return 1;
    }
    return QCoreApplication::exec();
}
