#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace stayvant {

// What the kernel's status line tells of one process.
struct ProcessRecord
{
    pid_t pid = 0;
    pid_t parentPID = 0;
    char state = 'R';
    std::string command;  // the kernel's command name, at most 15 bytes
    int terminal = 0;     // the controlling terminal's device number, 0 when there is none
    double startedAt = 0; // seconds since 1970

    bool isZombie() const { return state == 'Z' || state == 'X'; }
    friend bool operator==(const ProcessRecord &, const ProcessRecord &) = default;
};

// The rest of one listed process, read on demand from the process the record came from: a process
// that ended (or whose pid was reused) since gives nothing.
class ProcessDetails
{
public:
    virtual ~ProcessDetails() = default;
    // The executable's path, without the kernel's " (deleted)" mark.
    virtual std::optional<std::string> executable() const = 0;
    // The raw argument bytes, NULs included.
    virtual std::optional<std::string> commandLine() const = 0;
};

// The processes of this user. Read-only once made, so one table may be shared across threads.
class ProcessTable
{
public:
    using Visitor = std::function<void(const ProcessRecord &, const ProcessDetails &)>;

    virtual ~ProcessTable() = default;
    // Every process of this user, zombies included, in pid order.
    virtual void list(const Visitor &visit) const = 0;
    // The process that now holds the pid, when it belongs to this user.
    virtual std::optional<ProcessRecord> record(pid_t pid) const = 0;
    virtual std::optional<std::string> executable(pid_t pid) const = 0;
    virtual std::optional<std::string> commandLine(pid_t pid) const = 0;
    // The path of the process's unified control group (its "0::" line).
    virtual std::optional<std::string> controlGroup(pid_t pid) const = 0;
};

// Reads /proc (the root is injectable for tests). The boot time is read once, when the table is
// made: start times stay comparable between two reads even when the clock is stepped in between.
class ProcProcessTable final : public ProcessTable
{
public:
    explicit ProcProcessTable(std::filesystem::path root = "/proc");

    void list(const Visitor &visit) const override;
    std::optional<ProcessRecord> record(pid_t pid) const override;
    std::optional<std::string> executable(pid_t pid) const override;
    std::optional<std::string> commandLine(pid_t pid) const override;
    std::optional<std::string> controlGroup(pid_t pid) const override;

private:
    std::filesystem::path m_root;
    double m_bootTime = 0;
    double m_ticksPerSecond = 100;
};

// A table the test fills.
class FakeProcessTable final : public ProcessTable
{
public:
    struct Process
    {
        ProcessRecord record;
        std::optional<std::string> executable;
        std::optional<std::string> commandLine;
        std::optional<std::string> controlGroup;
    };

    void add(Process process);
    void remove(pid_t pid);

    void list(const Visitor &visit) const override;
    std::optional<ProcessRecord> record(pid_t pid) const override;
    std::optional<std::string> executable(pid_t pid) const override;
    std::optional<std::string> commandLine(pid_t pid) const override;
    std::optional<std::string> controlGroup(pid_t pid) const override;

    std::map<pid_t, Process> processes;
};

} // namespace stayvant
