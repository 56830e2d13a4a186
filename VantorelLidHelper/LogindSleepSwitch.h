#pragma once

#include "VantorelLidHelper/SleepSwitch.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>

#include <chrono>
#include <filesystem>

namespace stayvant {

namespace LogindSleepLock {
// A "handle-lid-switch" block lock is always honoured: logind takes no lid action while it is held.
// "sleep" also stops desktops that handle the lid themselves and ask logind to suspend (and, for as
// long as the lease runs, a suspend the user asks for).
inline constexpr auto what = "sleep:handle-lid-switch";
inline constexpr auto who = "Stayvant";
inline constexpr auto why = "Keeps the computer running with the lid closed while an agent works";
inline constexpr auto mode = "block";
inline constexpr auto stateFileName = "lid-helper-state";
} // namespace LogindSleepLock

// The lid switch through a logind inhibitor lock, held as long as its file descriptor is open. A
// state file in a root-only folder records that a lock was taken; the lock itself ends with the
// process, so after a crash the next start only removes the file.
class LogindSleepSwitch final : public SleepSwitch
{
public:
    LogindSleepSwitch(QDBusConnection systemBus, std::filesystem::path stateFolder,
                      std::chrono::milliseconds callTimeout);

    bool disableSleep() override;
    void restoreSleep() override;

    bool isHoldingLock() const { return m_lock.isValid(); }

private:
    // The state folder, made 0700 when missing; -1 when it is not a real folder that only root
    // can write.
    int openStateFolder(bool create) const;
    bool writeStateFile() const;
    bool takeLock();

    QDBusConnection m_bus;
    std::filesystem::path m_stateFolder;
    std::chrono::milliseconds m_callTimeout;
    QDBusUnixFileDescriptor m_lock;
};

} // namespace stayvant
