#pragma once

#include "Platform/ExecutableLocation.h"
#include "Platform/InstallationForm.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include <sys/types.h>

namespace stayvant {

class Relauncher;
class RunningApplications;
class Trash;

// What the mover reaches of the system. Each one left empty is the real one.
struct MoverServices
{
    std::function<ExecutableLocation()> locate;
    std::function<InstallationForm()> form;
    // True when there is nobody to answer a question (the offscreen platform).
    std::function<bool()> unattended;
    std::function<bool()> askToMove;
    std::function<void(const std::string &reason)> showFailure;
    Trash *trash = nullptr;
    const RunningApplications *running = nullptr;
    Relauncher *relauncher = nullptr;
    std::optional<std::filesystem::path> home; // RealHome::path()
    std::optional<pid_t> self;
    std::function<void()> quit;
    // Writes the program's bytes to an open file; false with the system's reason.
    std::function<bool(const std::filesystem::path &source, int fd, std::string &error)> copy;
    std::chrono::milliseconds quitWait{5000};
};

// Installs a copy that runs from a place it may not stay in (a disk image, read-only or removable
// media, the download folder) into the user's home: ~/.local/bin/Stayvant, with its view module,
// desktop entry and icon, then opens it there. Runs once at launch, before anything else starts.
class ApplicationsMover
{
public:
    // Why an install failed; the text is shown under the failure title.
    class MoveError : public std::runtime_error
    {
    public:
        enum class Kind { copyFailed, otherCopyRunning };
        MoveError(Kind kind, const std::string &text);
        Kind kind() const { return m_kind; }

    private:
        Kind m_kind;
    };

    struct Destination
    {
        std::filesystem::path program;
        // Where the installed program looks for its view module.
        std::filesystem::path viewModule;
        std::filesystem::path desktopEntry;
        std::filesystem::path icon;
    };

    explicit ApplicationsMover(MoverServices services = {});

    // True when this process is about to quit and open the installed copy.
    bool moveIfNeeded();

    Destination destination() const;
    // The desktop's download folder; none when it is the home folder itself, as it is without one.
    static std::optional<std::filesystem::path> downloadFolder();
    // Whether the question is asked for this place.
    bool shouldOffer(const ExecutableLocation &location) const;
    // Copies the program in, with the view module found beside it or in its library folder,
    // replacing an older copy only once the new one is complete. Without a module (the source then
    // shows no windows either), an older copy's module goes: it would not match the new program.
    void install(const std::filesystem::path &source) const;

private:
    void quitOtherCopy(const std::filesystem::path &program) const;

    MoverServices m_services;
};

} // namespace stayvant
