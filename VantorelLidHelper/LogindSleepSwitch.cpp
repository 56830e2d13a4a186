/*
 * Holds off sleep and lid handling with a logind inhibitor lock, and mirrors that in a small file
 * on disk. Disabling writes the file first and then asks logind for the descriptor; restoring
 * closes the descriptor and then removes the file. All file work goes through a descriptor of the
 * checked state folder, so the folder that was checked is the one that is used.
 */
#include "VantorelLidHelper/LogindSleepSwitch.h"

#include <QDBusMessage>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stayvant {

namespace {

constexpr auto temporaryName = "lid-helper-state.new";

class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        // A failed open is wrapped as well, so a negative number must be skipped here.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

int openFolder(const std::filesystem::path &folder)
{
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

LogindSleepSwitch::LogindSleepSwitch(QDBusConnection systemBus, std::filesystem::path stateFolder,
                                     std::chrono::milliseconds callTimeout)
    : m_bus(std::move(systemBus))
    , m_stateFolder(std::move(stateFolder))
    , m_callTimeout(callTimeout)
{
}

bool LogindSleepSwitch::disableSleep()
{
    if (m_lock.isValid())
        return true;
    // The record comes before the lock: a crash between the two leaves a file without a lock,
    // never a lock without a file.
    return writeStateFile() && takeLock();
}

void LogindSleepSwitch::restoreSleep()
{
    // Read before the lock is dropped; afterwards it would be false every time and each normal
    // release would print the message below.
    const bool wasHolding = m_lock.isValid();
    m_lock = QDBusUnixFileDescriptor(); // closing our copy ends the lock
    const Descriptor folder(openStateFolder(false));
    if (folder.get() < 0)
        return;
    if (::unlinkat(folder.get(), LogindSleepLock::stateFileName, 0) == 0 && !wasHolding)
        std::fputs("VantorelLidHelper: removed the lid switch record of an earlier run\n", stderr);
}

int LogindSleepSwitch::openStateFolder(bool create) const
{
    int fd = openFolder(m_stateFolder);
    if (fd < 0 && errno == ENOENT && create) {
        // Creates the last folder level only. EEXIST means that someone else made it in the
        // meantime; it is then opened and checked like any existing folder.
        if (::mkdir(m_stateFolder.c_str(), 0700) != 0 && errno != EEXIST)
            return -1;
        fd = openFolder(m_stateFolder);
    }
    if (fd < 0)
        return -1;
    struct stat status = {};
    // Whoever else could write here could plant a file under our name.
    if (::fstat(fd, &status) != 0 || status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool LogindSleepSwitch::writeStateFile() const
{
    const Descriptor folder(openStateFolder(true));
    if (folder.get() < 0)
        return false;
    ::unlinkat(folder.get(), temporaryName, 0); // a leftover of an interrupted write
    // O_EXCL makes the open fail if the name exists again after the unlink, so the byte goes into
    // a file created here.
    const Descriptor file(
        ::openat(folder.get(), temporaryName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0)
        return false;
    if (::write(file.get(), "0", 1) != 1 || ::fsync(file.get()) != 0) {
        ::unlinkat(folder.get(), temporaryName, 0);
        return false;
    }
    // Renaming after the fsync means the final name never shows a half-written file; an older
    // record is replaced in one step.
    if (::renameat(folder.get(), temporaryName, folder.get(), LogindSleepLock::stateFileName) != 0) {
        ::unlinkat(folder.get(), temporaryName, 0);
        return false;
    }
    return true;
}

bool LogindSleepSwitch::takeLock()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                       QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("Inhibit"));
    call.setArguments({QLatin1String(LogindSleepLock::what), QLatin1String(LogindSleepLock::who),
                       QLatin1String(LogindSleepLock::why), QLatin1String(LogindSleepLock::mode)});
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, int(m_callTimeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return false;
    // A reply of another type converts to an invalid descriptor, which the next line reports as
    // failure.
    m_lock = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
    return m_lock.isValid();
}

} // namespace stayvant
