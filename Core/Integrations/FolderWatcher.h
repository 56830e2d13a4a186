#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QThread;

namespace stayvant {

// Notices changes to files of given names directly inside given folders, and calls `onChange` once
// per batch of such changes. Runs on its own thread; `onChange` is called there, so the owner hands
// the work to its own thread itself, and must not block on the owner's thread while doing so.
class FolderWatcher
{
public:
    static constexpr const char *threadName = "Stayvant.FolderWatcher";
    // The first change after a quiet spell is reported at once; later ones are gathered this long.
    static constexpr std::chrono::milliseconds latency{500};

    // Starts watching; none when the system's file events cannot be used. Folders that are missing,
    // or are not folders, are watched once a folder appears at their path.
    static std::unique_ptr<FolderWatcher> create(const std::vector<std::filesystem::path> &folders,
                                                 std::set<std::string, std::less<>> fileNames,
                                                 std::function<void()> onChange);

    FolderWatcher(const FolderWatcher &) = delete;
    FolderWatcher &operator=(const FolderWatcher &) = delete;
    ~FolderWatcher();

    // Stops for good: once this returns, `onChange` is not called again. Called from the owner's
    // thread, never from `onChange`.
    void stop();

private:
    explicit FolderWatcher(std::unique_ptr<QThread> thread);

    std::unique_ptr<QThread> m_thread;
};

} // namespace stayvant
