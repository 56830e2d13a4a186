/*
 * Builds records of this user's processes from the proc file system and picks out the other copies
 * of the current program. running() and current() both rely on read(), which joins a process's
 * status line, its executable link and the boot time into one record. The free functions work on
 * those records: otherInstances() selects by name family, olderInstanceRunning() ranks by start,
 * and watchOtherInstances() scans before and after arming its watches.
 */
#include "Platform/RunningApplications.h"

#include "Platform/KernelFiles.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace stayvant {

namespace {

// Reads to the end of the stream instead of asking for a size first, because files under /proc
// commonly report a size of zero. An empty file gives an empty string, not none.
std::optional<std::string> readText(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

ProcRunningApplications::ProcRunningApplications(fs::path procRoot)
    : m_root(std::move(procRoot))
{
}

std::optional<Date> ProcRunningApplications::bootTime() const
{
    const auto stat = readText(m_root / "stat");
    if (!stat)
        return std::nullopt;
    const auto seconds = kernel::bootTime(*stat);
    if (!seconds)
        return std::nullopt;
    return dateFromSecondsSince1970(double(*seconds));
}

std::optional<RunningApplication> ProcRunningApplications::read(pid_t pid) const
{
    const fs::path folder = m_root / std::to_string(pid);
    struct stat owner;
    // The folder's owner tells whose process it is; a process that has ended fails the same test
    // because its folder is gone.
    if (::stat(folder.c_str(), &owner) != 0 || owner.st_uid != ::getuid())
        return std::nullopt;

    RunningApplication application;
    application.pid = pid;

    // The command name sits in parentheses and may hold spaces; the fields follow it.
    std::string command;
    if (const auto stat = readText(folder / "stat")) {
        const auto open = stat->find('(');
        // The name may itself contain parentheses, so the last one closes it: "7 (a) b) S 1" gives
        // the name "a) b" and fields that start at "S".
        const auto close = stat->rfind(')');
        if (open != std::string::npos && close != std::string::npos && close > open && close + 2 < stat->size()) {
            command = stat->substr(open + 1, close - open - 1);
            std::istringstream fields(stat->substr(close + 2));
            std::string field;
            std::vector<std::string> values;
            while (fields >> field)
                values.push_back(field);
            // values[0] is the state; values[19] the start time in clock ticks after boot.
            if (!values.empty())
                application.terminated = values[0] == "Z" || values[0] == "X";
            if (values.size() > 19) {
                const auto ticks = kernel::leadingNumber<unsigned long long>(values[19]);
                const auto boot = bootTime();
                const long perSecond = ::sysconf(_SC_CLK_TCK);
                // With 100 ticks a second, 250 ticks is 2.5 seconds after boot. If any of the
                // three values is missing the date stays unset, and olderInstanceRunning() then
                // ranks the process as the oldest.
                if (ticks && boot && perSecond > 0)
                    application.launchDate = *boot + Seconds{double(*ticks) / double(perSecond)};
            }
        }
    }

    std::error_code error;
    const fs::path executable = fs::read_symlink(folder / "exe", error);
    if (error) {
        // A zombie has no executable any more; kernel threads and others' processes are skipped.
        if (!application.terminated)
            return std::nullopt;
        // The kernel's command name stands in for the file name, so a zombie still has an
        // identifier when the status line could be read.
        application.identifier = command;
        return application;
    }
    std::string text = executable.string();
    // The kernel adds this mark once the running file has been removed or replaced. Without the
    // cut, a copy still running from a replaced file would get another identifier and fall out of
    // its family.
    static constexpr std::string_view deleted = " (deleted)";
    if (text.ends_with(deleted))
        text.resize(text.size() - deleted.size());
    application.executable = text;
    application.identifier = application.executable.filename().string();
    return application;
}

std::vector<RunningApplication> ProcRunningApplications::running() const
{
    std::vector<pid_t> pids;
    std::error_code error;
    // If the root cannot be opened, the error overload gives an empty range and the result is an
    // empty list.
    for (const auto &entry : fs::directory_iterator(m_root, error)) {
        if (auto pid = kernel::leadingNumber<pid_t>(entry.path().filename().string()))
            pids.push_back(*pid);
    }
    // Directory order is not guaranteed; sorting gives callers a list in pid order, which
    // otherInstances() keeps.
    std::sort(pids.begin(), pids.end());
    std::vector<RunningApplication> applications;
    for (pid_t pid : pids) {
        // A process may end between the listing and this read; it is then left out.
        if (auto application = read(pid))
            applications.push_back(std::move(*application));
    }
    return applications;
}

RunningApplication ProcRunningApplications::current() const
{
    const pid_t self = ::getpid();
    if (auto application = read(self))
        return *application;
    // With no readable record only the pid is known. The empty identifier makes otherInstances()
    // report no copies.
    RunningApplication application;
    application.pid = self;
    return application;
}

// "org..example.tool.beta" gives "org.example.tool": the empty part is skipped without being
// counted, and the loop stops after the third. A name without dots is its own family.
std::string applicationFamily(std::string_view identifier)
{
    std::string family;
    int parts = 0;
    std::size_t start = 0;
    while (start <= identifier.size() && parts < 3) {
        std::size_t end = identifier.find('.', start);
        if (end == std::string_view::npos)
            end = identifier.size();
        if (end > start) {
            if (!family.empty())
                family += '.';
            family += identifier.substr(start, end - start);
            ++parts;
        }
        start = end + 1;
    }
    return family;
}

std::vector<RunningApplication> otherInstances(const std::vector<RunningApplication> &running,
                                               const RunningApplication &current)
{
    std::vector<RunningApplication> others;
    if (current.identifier.empty())
        return others;
    const std::string family = applicationFamily(current.identifier);
    for (const RunningApplication &application : running) {
        if (application.pid == current.pid || application.identifier.empty() || application.terminated)
            continue;
        const std::string &id = application.identifier;
        // The dot after the family is required, so "tool" matches "tool.beta" but not "toolbox".
        if (id == family || (id.size() > family.size() && id.starts_with(family) && id[family.size()] == '.'))
            others.push_back(application);
    }
    return others;
}

// The pid breaks ties so that two copies that read the same dates cannot each take the other for
// the older one, nor both take themselves for it.
bool olderInstanceRunning(const std::vector<RunningApplication> &others, const RunningApplication &current)
{
    const Date mine = current.launchDate.value_or(distantPast);
    for (const RunningApplication &other : others) {
        const Date theirs = other.launchDate.value_or(distantPast);
        if (theirs == mine ? other.pid < current.pid : theirs < mine)
            return true;
    }
    return false;
}

std::vector<RunningApplication> watchOtherInstances(const RunningApplications &applications,
                                                    const std::function<bool(pid_t)> &watch)
{
    const RunningApplication current = applications.current();
    std::vector<RunningApplication> others = otherInstances(applications.running(), current);
    // The predicate does the arming: watch is called once for each copy found, and a refusal drops
    // that copy.
    std::erase_if(others, [&](const RunningApplication &other) { return !watch(other.pid); });
    if (others.empty())
        return others;
    // This look must come after the arming. A copy could end and its pid pass to a new process
    // before the watch was set, leaving the watch on a stranger.
    const std::vector<RunningApplication> still = otherInstances(applications.running(), current);
    std::erase_if(others, [&](const RunningApplication &other) {
        // The whole record is compared, not just the pid: if pid 40 now shows a later launch date,
        // it is another process and is dropped. One that has become a zombie is missing from the
        // second list and goes too.
        return std::find(still.begin(), still.end(), other) == still.end();
    });
    return others;
}

} // namespace stayvant
