#include "Core/Integrations/FolderWatcher.h"

#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <map>

#include <sys/inotify.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace stayvant {

namespace {

// Every kind of change to a file in the folder, and the folder itself going away.
constexpr std::uint32_t folderMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE
                                     | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF
                                     | IN_ONLYDIR | IN_MASK_ADD;
// A watched folder appearing in its parent.
constexpr std::uint32_t parentMask = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR | IN_MASK_ADD;

fs::path folderPath(const fs::path &folder)
{
    fs::path normal = folder.lexically_normal();
    return normal.has_relative_path() && !normal.has_filename() ? normal.parent_path() : normal;
}

// The inotify side: which watch is which, and whether events touched a watched file. Folders are
// watched by path: when one is replaced, the new one is watched in its place.
class InotifyWatches
{
public:
    InotifyWatches(int fd, const std::vector<fs::path> &folders, std::set<std::string, std::less<>> fileNames)
        : m_fd(fd)
        , m_fileNames(std::move(fileNames))
    {
        for (const fs::path &folder : folders)
            m_folders.push_back(folderPath(folder));
        for (const fs::path &folder : m_folders) {
            watchFolder(folder);
            const fs::path parent = folder.parent_path();
            const int wd = ::inotify_add_watch(m_fd, parent.c_str(), parentMask);
            if (wd >= 0)
                m_parentWatches[wd] = parent;
        }
    }
    InotifyWatches(const InotifyWatches &) = delete;
    InotifyWatches &operator=(const InotifyWatches &) = delete;
    ~InotifyWatches() { ::close(m_fd); }

    int fd() const { return m_fd; }

    // Reads every pending event; true when any of them counts as a change.
    bool readChanges()
    {
        alignas(inotify_event) char buffer[16384];
        bool changed = false;
        for (;;) {
            const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return changed;
            for (ssize_t offset = 0; offset + ssize_t(sizeof(inotify_event)) <= count;) {
                inotify_event event;
                std::memcpy(&event, buffer + offset, sizeof event);
                const char *name = buffer + offset + sizeof event;
                changed |= handle(event, event.len > 0 ? std::string_view(name) : std::string_view());
                offset += ssize_t(sizeof event + event.len);
            }
        }
    }

private:
    // True when a watch was newly added.
    bool watchFolder(const fs::path &folder)
    {
        const int wd = ::inotify_add_watch(m_fd, folder.c_str(), folderMask);
        return wd >= 0 && m_folderWatches.emplace(wd, folder).second;
    }

    bool handle(const inotify_event &event, std::string_view name)
    {
        // Lost events may have touched anything, including a folder coming back.
        if (event.mask & IN_Q_OVERFLOW) {
            for (const fs::path &folder : m_folders)
                watchFolder(folder);
            return true;
        }
        bool changed = false;
        if (auto watch = m_folderWatches.find(event.wd); watch != m_folderWatches.end()) {
            if (event.mask & IN_IGNORED) {
                m_folderWatches.erase(watch);
            } else if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                // The folder's files went with it; a folder already standing at its path replaces it.
                const fs::path folder = watch->second;
                m_folderWatches.erase(watch);
                ::inotify_rm_watch(m_fd, event.wd);
                watchFolder(folder);
                changed = true;
            } else if (m_fileNames.contains(name)) {
                changed = true;
            }
        }
        if (auto watch = m_parentWatches.find(event.wd); watch != m_parentWatches.end()) {
            if (event.mask & IN_IGNORED) {
                m_parentWatches.erase(watch);
            } else if (!name.empty()) {
                // Files may have landed in a folder that appears before it is watched.
                for (const fs::path &folder : m_folders) {
                    if (folder.filename().native() == name && folder.parent_path() == watch->second
                        && watchFolder(folder))
                        changed = true;
                }
            }
        }
        return changed;
    }

    int m_fd;
    std::vector<fs::path> m_folders;
    std::set<std::string, std::less<>> m_fileNames;
    std::map<int, fs::path> m_folderWatches;
    std::map<int, fs::path> m_parentWatches;
};

// Lives on the watcher's thread: reads events when they come and gathers them into batches.
class Worker : public QObject
{
public:
    Worker(std::unique_ptr<InotifyWatches> watches, std::function<void()> onChange)
        : m_watches(std::move(watches))
        , m_onChange(std::move(onChange))
    {
    }

    void start()
    {
        auto *notifier = new QSocketNotifier(m_watches->fd(), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
        m_window = new QTimer(this);
        m_window->setSingleShot(true);
        m_window->setInterval(FolderWatcher::latency);
        connect(m_window, &QTimer::timeout, this, [this] {
            if (m_pending)
                deliver();
        });
        readEvents();
    }

private:
    void readEvents()
    {
        if (!m_watches->readChanges())
            return;
        if (m_window->isActive())
            m_pending = true;
        else
            deliver();
    }

    void deliver()
    {
        m_pending = false;
        m_window->start();
        m_onChange();
    }

    std::unique_ptr<InotifyWatches> m_watches;
    std::function<void()> m_onChange;
    QTimer *m_window = nullptr;
    bool m_pending = false;
};

} // namespace

std::unique_ptr<FolderWatcher> FolderWatcher::create(const std::vector<fs::path> &folders,
                                                     std::set<std::string, std::less<>> fileNames,
                                                     std::function<void()> onChange)
{
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Watches are in place before this returns, so no change after creation is missed.
    auto watches = std::make_unique<InotifyWatches>(fd, folders, std::move(fileNames));

    auto thread = std::make_unique<QThread>();
    thread->setObjectName(QLatin1String(threadName));
    auto *worker = new Worker(std::move(watches), std::move(onChange));
    worker->moveToThread(thread.get());
    QObject::connect(thread.get(), &QThread::started, worker, [worker] { worker->start(); });
    QObject::connect(thread.get(), &QThread::finished, worker, &QObject::deleteLater);
    thread->start();
    return std::unique_ptr<FolderWatcher>(new FolderWatcher(std::move(thread)));
}

FolderWatcher::FolderWatcher(std::unique_ptr<QThread> thread)
    : m_thread(std::move(thread))
{
}

FolderWatcher::~FolderWatcher()
{
    stop();
}

void FolderWatcher::stop()
{
    if (!m_thread)
        return;
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
}

} // namespace stayvant
