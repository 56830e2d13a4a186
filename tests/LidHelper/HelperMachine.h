#pragma once

#include "LidHelperShared/LidHelper.h"

#include "tests/support/PrivateBus.h"
#include "tests/support/TemporaryFolder.h"

#include <QDBusConnection>
#include <QString>
#include <QVariantList>

#include <sys/types.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace stayvant::testing {

// Everything the installed lid helper sees, made before the bus starts: a root folder with fake
// sysfs trees (on mains, cool), and a services folder that starts the built daemon on that root,
// recording each run's exit status.
struct HelperMachine
{
    TemporaryFolder folder;
    std::filesystem::path root = folder / "root";
    std::filesystem::path services = folder / "services";
    std::filesystem::path exits = folder / "exits"; // one line per daemon run: its exit status
    std::filesystem::path stateFile = root / "run/stayvant/lid-helper-state";

    // `activatable`: false leaves the services folder empty, as when the helper is not installed.
    explicit HelperMachine(bool activatable = true);

    void setTemperature(int milli);
    std::string exitStatuses() const;
    // What a private system bus for this machine needs.
    PrivateBus::Activation activation() const;
    // The daemon's standard error so far.
    std::string daemonErrors() const;
};

// One inhibitor lock logind's stand-in lists.
struct LogindInhibitor
{
    QString what, who, why, mode;
    friend bool operator==(const LogindInhibitor &, const LogindInhibitor &) = default;
};
// None when the stand-in does not answer.
std::vector<LogindInhibitor> logindInhibitors(DBusMock &logind);
// The lid locks among them ("sleep:handle-lid-switch", block).
int lidSwitchLocks(DBusMock &logind);
// The arguments of each CheckAuthorization polkit's stand-in was asked, in order.
std::vector<QVariantList> polkitChecks(DBusMock &polkit);
// How a test failure shows a lock.
void PrintTo(const LogindInhibitor &lock, std::ostream *os);
// The process that owns the helper's name on the bus; 0 when none does.
pid_t helperProcess(PrivateBus &bus);

} // namespace stayvant::testing
