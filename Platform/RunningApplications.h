#pragma once

#include "Core/Engine/Date.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace stayvant {

// A running program of the same user.
struct RunningApplication
{
    pid_t pid = 0;
    std::string identifier;        // the executable's file name
    std::filesystem::path executable;
    std::optional<Date> launchDate; // none when it could not be read
    bool terminated = false;        // a zombie: gone, not yet reaped

    friend bool operator==(const RunningApplication &, const RunningApplication &) = default;
};

// The running programs of this user, and this process's own record.
class RunningApplications
{
public:
    virtual ~RunningApplications() = default;
    virtual std::vector<RunningApplication> running() const = 0;
    virtual RunningApplication current() const = 0;
};

// Reads /proc (the root is injectable for tests). Only processes of this user are listed.
class ProcRunningApplications : public RunningApplications
{
public:
    explicit ProcRunningApplications(std::filesystem::path procRoot = "/proc");

    std::vector<RunningApplication> running() const override;
    RunningApplication current() const override;

    // One process's record, or none when it is gone or unreadable.
    std::optional<RunningApplication> read(pid_t pid) const;

private:
    std::optional<Date> bootTime() const;

    std::filesystem::path m_root;
};

// The first three dot-separated parts of an identifier, empty parts dropped.
std::string applicationFamily(std::string_view identifier);

// Other copies of this application: same family, another process, not terminated; in list order.
std::vector<RunningApplication> otherInstances(const std::vector<RunningApplication> &running,
                                               const RunningApplication &current);

// Whether one of the others started earlier (a missing launch date counts as the most distant
// past; equal dates fall back to the lower process id).
bool olderInstanceRunning(const std::vector<RunningApplication> &others, const RunningApplication &current);

// The other copies to wait for, from one look at the running programs: each one whose end
// `watch` could start watching (false when it is gone already), kept only when a second look, once
// every watch is armed, still finds it unchanged. A copy that ends later is reported by its watch;
// one that ended before, or whose process id now belongs to another program, is not waited for.
std::vector<RunningApplication> watchOtherInstances(const RunningApplications &applications,
                                                    const std::function<bool(pid_t)> &watch);

} // namespace stayvant
