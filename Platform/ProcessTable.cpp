/*
 * Reads processes from a proc file system, and offers a fake table with the same queries. The real
 * table opens a process's folder once per query and reads its files relative to that descriptor,
 * so a recycled pid cannot mix two processes in one answer. Listing hands the visitor a parsed
 * stat record plus a details object that reads the executable and command line only when asked. A
 * process that vanishes midway is skipped or gives no value.
 */
#include "Platform/ProcessTable.h"

#include "Platform/KernelFiles.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stayvant {

namespace {

// Owns one file descriptor.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    // A copy would close the same descriptor twice.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Returns the whole file or nothing: a read that fails midway discards what came before it.
std::optional<std::string> readAt(int folder, const char *name)
{
    const Descriptor file(::openat(folder, name, O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        // Reads until the end instead of asking for a size first, since proc files report a size
        // of 0.
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0)
            return std::nullopt; // ESRCH once the process is gone
        if (count == 0)
            return text;
        text.append(buffer, std::size_t(count));
    }
}

std::optional<std::string> executableAt(int folder)
{
    // readlinkat adds no terminator and returns the length, so the buffer is cut to it below.
    std::string path(4096, '\0');
    const ssize_t length = ::readlinkat(folder, "exe", path.data(), path.size());
    if (length <= 0)
        return std::nullopt;
    path.resize(std::size_t(length));
    // The kernel adds this to the link target once the running file is unlinked, for example by an
    // update; without it the path still names where the program was installed.
    static constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted))
        path.resize(path.size() - deleted.size());
    return path;
}

std::optional<std::string> controlGroupAt(int folder)
{
    const auto text = readAt(folder, "cgroup");
    if (!text)
        return std::nullopt;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // The version 2 hierarchy has number 0 and no controllers: 0::/user.slice gives
        // /user.slice. Lines of version 1 hierarchies are passed over.
        if (line.starts_with("0::"))
            return std::string(line.substr(3));
        // The last line may lack a newline; stopping here keeps end + 1 from wrapping around.
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// The fields of /proc/<pid>/stat; the command name runs from the first "(" to the last ")", so
// a name holding ") (" cannot shift the fields after it.
std::optional<ProcessRecord> parseStat(pid_t pid, std::string_view stat, double bootTime,
                                       double ticksPerSecond)
{
    // For 42 (a) (b) S 1 the name is a) (b, and the fields start at S.
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    ProcessRecord record;
    record.pid = pid;
    record.command = std::string(stat.substr(open + 1, close - open - 1));
    std::vector<std::string_view> fields;
    std::string_view rest = stat.substr(close + 1);
    // Stops after the twentieth field, as the later ones are not used.
    while (fields.size() < 20) {
        const auto start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        // At the end of the text the search gives npos, which min turns into the remaining length.
        const auto end = std::min(rest.find_first_of(" \n"), rest.size());
        fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    // fields[0] state, [1] ppid, [4] tty_nr, [19] starttime in clock ticks after boot.
    if (fields.size() < 20 || fields[0].empty())
        return std::nullopt;
    record.state = fields[0][0];
    const auto parent = kernel::leadingNumber<pid_t>(fields[1]);
    const auto terminal = kernel::leadingNumber<int>(fields[4]);
    const auto ticks = kernel::leadingNumber<unsigned long long>(fields[19]);
    // A number that does not parse rejects the whole record, so no half-filled one gets out.
    if (!parent || !terminal || !ticks)
        return std::nullopt;
    record.parentPID = *parent;
    record.terminal = *terminal;
    // With a boot time of 1000 and 100 ticks per second, 500 ticks give 1005 seconds.
    record.startedAt = bootTime + double(*ticks) / ticksPerSecond;
    return record;
}

// Borrows the folder descriptor without closing it, so it works only while the visit that received
// it runs; a visitor must not keep it.
class ProcDetails final : public ProcessDetails
{
public:
    explicit ProcDetails(int folder)
        : m_folder(folder)
    {
    }
    std::optional<std::string> executable() const override { return executableAt(m_folder); }
    std::optional<std::string> commandLine() const override { return readAt(m_folder, "cmdline"); }

private:
    int m_folder;
};

} // namespace

ProcProcessTable::ProcProcessTable(std::filesystem::path root)
    : m_root(std::move(root))
{
    const Descriptor folder(::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) {
        if (const auto stat = readAt(folder.get(), "stat")) {
            // Without a boot time in the file this is 0, and start times then count from boot.
            m_bootTime = double(kernel::bootTime(*stat).value_or(0));
        }
    }
    // sysconf returns -1 on failure; the member then keeps its initial value, and the division in
    // parseStat never gets a zero or negative rate from here.
    if (const long perSecond = ::sysconf(_SC_CLK_TCK); perSecond > 0)
        m_ticksPerSecond = double(perSecond);
}

void ProcProcessTable::list(const Visitor &visit) const
{
    // The pids are gathered and the folder closed before any visit, so a slow visitor does not
    // hold the directory stream open.
    std::vector<pid_t> pids;
    if (DIR *folder = ::opendir(m_root.c_str())) {
        while (const dirent *entry = ::readdir(folder)) {
            if (const auto pid = kernel::leadingNumber<pid_t>(entry->d_name); pid && *pid > 0)
                pids.push_back(*pid);
        }
        ::closedir(folder);
    }
    // readdir promises no order; sorting makes visits run by ascending pid.
    std::sort(pids.begin(), pids.end());
    const uid_t user = ::getuid();
    const Descriptor root(::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid())
        return;
    for (const pid_t pid : pids) {
        // Every read goes through this one descriptor, so all of them see the same process.
        const Descriptor folder(
            ::openat(root.get(), std::to_string(pid).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat owner;
        // Lists the current user's processes only, going by the owner of the folder. A process
        // that ended since the scan fails to open and is skipped as well.
        if (!folder.valid() || ::fstat(folder.get(), &owner) != 0 || owner.st_uid != user)
            continue;
        const auto stat = readAt(folder.get(), "stat");
        if (!stat)
            continue;
        // The details object is a temporary that lives until visit returns, and the descriptor it
        // uses closes at the end of this pass.
        if (const auto record = parseStat(pid, *stat, m_bootTime, m_ticksPerSecond))
            visit(*record, ProcDetails(folder.get()));
    }
}

// Applies the owner rule of list(), so another user's process gives no record, just like one that
// does not exist.
std::optional<ProcessRecord> ProcProcessTable::record(pid_t pid) const
{
    const Descriptor folder(
        ::open((m_root / std::to_string(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat owner;
    if (!folder.valid() || ::fstat(folder.get(), &owner) != 0 || owner.st_uid != ::getuid())
        return std::nullopt;
    const auto stat = readAt(folder.get(), "stat");
    return stat ? parseStat(pid, *stat, m_bootTime, m_ticksPerSecond) : std::nullopt;
}

// Has no owner check of its own: for another user's process the kernel decides whether the link
// may be read.
std::optional<std::string> ProcProcessTable::executable(pid_t pid) const
{
    const Descriptor folder(
        ::open((m_root / std::to_string(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.valid() ? executableAt(folder.get()) : std::nullopt;
}

// The arguments come back as the kernel stores them, separated by NUL bytes. A process without
// any, such as a kernel thread, gives an empty string, not a missing value.
std::optional<std::string> ProcProcessTable::commandLine(pid_t pid) const
{
    const Descriptor folder(
        ::open((m_root / std::to_string(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.valid() ? readAt(folder.get(), "cmdline") : std::nullopt;
}

// Also gives no value when the process has no version 2 line in its cgroup file.
std::optional<std::string> ProcProcessTable::controlGroup(pid_t pid) const
{
    const Descriptor folder(
        ::open((m_root / std::to_string(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.valid() ? controlGroupAt(folder.get()) : std::nullopt;
}

namespace {

class FakeDetails final : public ProcessDetails
{
public:
    explicit FakeDetails(const FakeProcessTable::Process &process)
        : m_process(process)
    {
    }
    std::optional<std::string> executable() const override { return m_process.executable; }
    std::optional<std::string> commandLine() const override { return m_process.commandLine; }

private:
    // A reference into the table: it ends with the visit, and removing the process during the
    // visit would leave it dangling.
    const FakeProcessTable::Process &m_process;
};

} // namespace

void FakeProcessTable::add(Process process)
{
    const pid_t pid = process.record.pid;
    // A second process with the same pid replaces the first. The pid is read beforehand because
    // the record is moved from here.
    processes.insert_or_assign(pid, std::move(process));
}

void FakeProcessTable::remove(pid_t pid)
{
    processes.erase(pid);
}

void FakeProcessTable::list(const Visitor &visit) const
{
    // Unlike the real table, this applies no owner filter: everything added is visited.
    for (const auto &[pid, process] : processes)
        visit(process.record, FakeDetails(process));
}

std::optional<ProcessRecord> FakeProcessTable::record(pid_t pid) const
{
    const auto it = processes.find(pid);
    return it == processes.end() ? std::nullopt : std::optional(it->second.record);
}

std::optional<std::string> FakeProcessTable::executable(pid_t pid) const
{
    const auto it = processes.find(pid);
    // No value can mean an unknown pid or a process added without an executable; the two look
    // alike to the caller, as they do with the real table.
    return it == processes.end() ? std::nullopt : it->second.executable;
}

std::optional<std::string> FakeProcessTable::commandLine(pid_t pid) const
{
    const auto it = processes.find(pid);
    return it == processes.end() ? std::nullopt : it->second.commandLine;
}

std::optional<std::string> FakeProcessTable::controlGroup(pid_t pid) const
{
    const auto it = processes.find(pid);
    return it == processes.end() ? std::nullopt : it->second.controlGroup;
}

} // namespace stayvant
