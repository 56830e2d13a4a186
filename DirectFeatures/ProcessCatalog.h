#pragma once

#include "Platform/DesktopApplications.h"
#include "Platform/ProcessTable.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/types.h>

namespace stayvant {

// One process of the user, as the picker and the watcher know it.
struct RunningProcess
{
    pid_t pid = 0;
    pid_t parentPID = 0;
    std::string program;                // the executable's file name; the command name when it cannot be read
    std::string executable;             // empty when it cannot be read
    std::vector<std::string> arguments; // without the program itself
    double startedAt = 0;               // seconds since 1970
    bool hasTerminal = false;
    std::optional<std::string> appName;
    std::optional<std::string> bundleID; // the desktop-file ID of its application
    bool isApp = false;
    std::string command; // the kernel's command name when it was read

    // "<pid>@<whole start second>": tells a process from a later one that reuses its pid.
    std::string id() const;

    friend bool operator==(const RunningProcess &, const RunningProcess &) = default;
};

// The desktop's applications, indexed for the enrichment of one listing.
class ApplicationIndex
{
public:
    ApplicationIndex() = default;
    explicit ApplicationIndex(const std::vector<DesktopApplication> &applications);

    const DesktopApplication *byID(std::string_view id) const;
    // None when no application, or more than one, starts this executable.
    const DesktopApplication *byExecutable(std::string_view executable) const;

private:
    std::vector<DesktopApplication> m_applications;
    std::map<std::string, std::size_t, std::less<>> m_byID;
    std::map<std::string, std::optional<std::size_t>, std::less<>> m_byExecutable;
};

namespace ProcessCatalog {

using Cache = std::unordered_map<std::string, RunningProcess>;

// Every living process of the user, in pid order. A process found in the cache under its id keeps
// what was read of it before, as long as its command name is still the same (an exec keeps pid
// and start time); its parent is always read afresh. Any thread.
std::vector<RunningProcess> list(const ProcessTable &table, const Cache &cache);

// The argument vector, the program's own name included; none when it cannot be read or is empty.
std::optional<std::vector<std::string>> arguments(const ProcessTable &table, pid_t pid);
// The bytes of /proc/<pid>/cmdline: the final NUL ends the last argument; text after it is kept.
std::optional<std::vector<std::string>> parseArguments(std::string_view bytes);

// The start time of the process that now holds the pid; none when there is none or it is a zombie.
std::optional<double> startTime(const ProcessTable &table, pid_t pid);

// Names, IDs and the application flag of the desktop's applications. A process without an
// application is left as it is. Any thread.
std::vector<RunningProcess> enrich(std::vector<RunningProcess> processes, const ProcessTable &table,
                                   const ApplicationIndex &index);

// The name of a desktop-file ID that a control group's unit names, when it is a launched
// application's unit; none otherwise.
std::optional<std::string> applicationIDOfControlGroup(std::string_view controlGroup);

// How likely the process is a long job: 0, 2, 3, 5, 6 or 8.
int score(const RunningProcess &process, const RunningProcess *parent);

struct Groups
{
    std::vector<RunningProcess> candidates;
    std::vector<RunningProcess> others;
};

// What the picker offers: likely long jobs best first, then everything else that passed.
// `collationLocale` orders the others' names (a BCP 47 name; empty for the interface locale).
Groups group(const std::vector<RunningProcess> &processes, std::string_view query,
             const std::set<std::string> &watchedIDs, pid_t ownPID, const std::string &collationLocale = {});

} // namespace ProcessCatalog

} // namespace stayvant
