#include "tests/LidHelper/HelperMachine.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusReply>

#include <algorithm>

namespace fs = std::filesystem;

namespace stayvant::testing {

namespace {

QString sourceFile(const char *relative)
{
    return qEnvironmentVariable("STAYVANT_SOURCE_DIR") + QLatin1Char('/') + QLatin1String(relative);
}

} // namespace

HelperMachine::HelperMachine(bool activatable)
{
    fs::create_directories(root / "run");
    fs::create_directories(root / "sys/class/thermal/thermal_zone0");
    fs::create_directories(root / "sys/class/power_supply/AC");
    writeFile(root / "sys/class/power_supply/AC/type", "Mains\n");
    writeFile(root / "sys/class/power_supply/AC/online", "1\n");
    // Thousandths of a degree Celsius, as in sysfs: 40 °C, well under the critical trip point of
    // 90 °C written next.
    setTemperature(40000);
    writeFile(root / "sys/class/thermal/thermal_zone0/trip_point_0_type", "critical\n");
    writeFile(root / "sys/class/thermal/thermal_zone0/trip_point_0_temp", "90000\n");
    fs::create_directories(services);
    // The services folder exists by now, so activation() names a real folder in both cases.
    if (!activatable)
        return;
    const fs::path program =
        qEnvironmentVariable("STAYVANT_BINARY_DIR").toStdString() + "/VantorelLidHelper/VantorelLidHelper";
    const fs::path wrapper = folder / "run-helper.sh";
    // The shell waits for the daemon instead of replacing itself with it, so it can append the
    // exit status afterwards; a daemon ended by SIGKILL is recorded as 128 + 9 = 137. Both files
    // are appended to, so later runs add to earlier ones.
    writeFile(wrapper, "#!/bin/sh\n\"" + program.string() + "\" --root=\"" + root.string() + "\" 2>>\""
                           + (folder / "stderr").string() + "\"\necho $? >>\"" + exits.string() + "\"\n");
    writeFile(services / LidHelper::serviceFileName, std::string("[D-BUS Service]\nName=") + LidHelper::busName
                                                          + "\nExec=/bin/sh " + wrapper.string() + "\nUser=root\n");
}

void HelperMachine::setTemperature(int milli)
{
    writeFile(root / "sys/class/thermal/thermal_zone0/temp", std::to_string(milli));
}

std::string HelperMachine::exitStatuses() const
{
    // No file exists until a first run has ended, so tests can poll this from the start.
    return fs::exists(exits) ? readFile(exits) : std::string();
}

PrivateBus::Activation HelperMachine::activation() const
{
    return {QString::fromStdString(services.string()),
            {sourceFile("VantorelLidHelper/system/com.orsolin.vantorel.lidhelper.conf")}};
}

std::string HelperMachine::daemonErrors() const
{
    return fs::exists(folder / "stderr") ? readFile(folder / "stderr") : std::string();
}

std::vector<LogindInhibitor> logindInhibitors(DBusMock &logind)
{
    const QDBusMessage reply = logind.call(QStringLiteral("/org/freedesktop/login1"),
                                           QStringLiteral("org.freedesktop.login1.Manager"),
                                           QStringLiteral("ListInhibitors"));
    std::vector<LogindInhibitor> locks;
    if (reply.type() != QDBusMessage::ReplyMessage)
        return locks;
    const QDBusArgument array = reply.arguments().value(0).value<QDBusArgument>();
    array.beginArray();
    while (!array.atEnd()) {
        LogindInhibitor lock;
        uint uid = 0, pid = 0;
        array.beginStructure();
        // uid and pid are not kept, but must be read to match the structure's six fields.
        array >> lock.what >> lock.who >> lock.why >> lock.mode >> uid >> pid;
        array.endStructure();
        locks.push_back(lock);
    }
    array.endArray();
    return locks;
}

void PrintTo(const LogindInhibitor &lock, std::ostream *os)
{
    *os << (lock.what + QLatin1Char('|') + lock.who + QLatin1Char('|') + lock.why + QLatin1Char('|') + lock.mode)
               .toStdString();
}

std::vector<QVariantList> polkitChecks(DBusMock &polkit)
{
    const QDBusMessage calls =
        polkit.call(QStringLiteral("/org/freedesktop/PolicyKit1/Authority"), QStringLiteral("org.freedesktop.DBus.Mock"),
                    QStringLiteral("GetMethodCalls"), {QStringLiteral("CheckAuthorization")});
    const QDBusArgument list = calls.arguments().value(0).value<QDBusArgument>();
    std::vector<QVariantList> checks;
    list.beginArray();
    while (!list.atEnd()) {
        qulonglong time = 0;
        QVariantList arguments;
        list.beginStructure();
        // Each recorded call is a time stamp followed by its argument list; only the arguments are
        // kept.
        list >> time >> arguments;
        list.endStructure();
        checks.push_back(arguments);
    }
    list.endArray();
    return checks;
}

int lidSwitchLocks(DBusMock &logind)
{
    const auto locks = logindInhibitors(logind);
    return int(std::count_if(locks.begin(), locks.end(), [](const LogindInhibitor &lock) {
        return lock.what == QStringLiteral("sleep:handle-lid-switch") && lock.mode == QStringLiteral("block");
    }));
}

pid_t helperProcess(PrivateBus &bus)
{
    if (!bus.isRunning())
        return 0;
    QDBusConnection connection = bus.connect();
    // Asking the bus for a name's process does not activate the service. The answer is the daemon
    // itself, not the wrapper shell, so a signal sent to it still lets the shell record the
    // status.
    const QDBusReply<uint> pid = connection.interface()->servicePid(QLatin1String(LidHelper::busName));
    return pid.isValid() ? pid_t(pid.value()) : 0;
}

} // namespace stayvant::testing
