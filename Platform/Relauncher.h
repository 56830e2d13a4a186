#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace stayvant {

// Opens a program again once this process has ended, and lets go of the device it ran from.
class Relauncher
{
public:
    virtual ~Relauncher() = default;
    // Starts the waiter; false when neither it nor the program itself could be started.
    virtual bool relaunch(pid_t waitFor, const std::filesystem::path &program,
                          const std::optional<std::string> &device) = 0;
};

// A detached /bin/sh waits for the process to end, starts the program, then tries five times, a
// second apart, to unmount the device. It runs in the home folder, so it holds no mount busy.
class ShellRelauncher : public Relauncher
{
public:
    static constexpr const char *defaultUnmount = "/usr/bin/udisksctl unmount --no-user-interaction -b";

    // `unmount` is a shell command to which the device's path is appended as one word.
    explicit ShellRelauncher(std::filesystem::path home, std::string shell = "/bin/sh",
                             std::string unmount = defaultUnmount);

    bool relaunch(pid_t waitFor, const std::filesystem::path &program,
                  const std::optional<std::string> &device) override;

    // The script and its arguments after "-c".
    std::string script(bool withDevice) const;

private:
    std::filesystem::path m_home;
    std::string m_shell;
    std::string m_unmount;
};

// Records each request; answers as told.
class FakeRelauncher : public Relauncher
{
public:
    struct Request
    {
        pid_t waitFor;
        std::filesystem::path program;
        std::optional<std::string> device;
    };

    bool relaunch(pid_t waitFor, const std::filesystem::path &program,
                  const std::optional<std::string> &device) override
    {
        requests.push_back({waitFor, program, device});
        return succeeds;
    }

    std::vector<Request> requests;
    bool succeeds = true;
};

} // namespace stayvant
