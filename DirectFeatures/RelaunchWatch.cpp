/*
 * Remembers which device and inode the program path names at construction and looks again whenever
 * the parent folder changes. The first look that finds another regular file there disarms the
 * watch, then emits the signal.
 */
#include "DirectFeatures/RelaunchWatch.h"

#include <sys/stat.h>

namespace stayvant {

RelaunchWatch::RelaunchWatch(std::filesystem::path program, QObject *parent)
    : QObject(parent)
    , m_program(std::move(program))
    , m_original(identify(m_program))
{
    if (!m_original)
        return;
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &RelaunchWatch::look);
    // The folder is watched, not the file: a rename adds a new entry here, while a watch on the
    // file would follow the old inode.
    m_watcher.addPath(QString::fromStdString(m_program.parent_path().string()));
}

std::optional<RelaunchWatch::Identity> RelaunchWatch::identify(const std::filesystem::path &path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return Identity{status.st_dev, status.st_ino};
}

void RelaunchWatch::look()
{
    if (!m_original)
        return;
    const std::optional<Identity> now = identify(m_program);
    // Gone (mid-upgrade, or removed) or unchanged: keep waiting.
    if (!now || *now == *m_original)
        return;
    m_original.reset();
    m_watcher.removePaths(m_watcher.directories());
    Q_EMIT installed();
}

} // namespace stayvant
