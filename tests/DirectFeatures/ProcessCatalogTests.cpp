/*
 * Checks how running processes are read, cached and split into arguments, first against made-up
 * input and then against real children. The made-up input is either a folder laid out like /proc,
 * which ProcProcessTable reads in place of the real one, or a FakeProcessTable that changes
 * between two listings. Listings go through ProcessCatalog::list with a table and a cache, and an
 * empty cache leaves everything to be read from the table. The tests with real children wait for a
 * child to reach its state before they rely on it, since it starts and changes program in its own
 * time.
 */
#include "DirectFeatures/ProcessCatalog.h"

#include "tests/DirectFeatures/ChildProcess.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

using namespace stayvant;
using namespace stayvant::testing;
namespace fs = std::filesystem;

namespace {

// One process of a fixture /proc tree.
struct FixtureProcess
{
    pid_t pid;
    std::string command;
    char state = 'S';
    pid_t parent = 1;
    int terminal = 0;
    long long ticks = 500; // clock ticks after boot
    std::optional<std::string> commandLine = std::nullopt;
    std::optional<std::string> executable = std::nullopt; // the exe link's target
    uid_t owner = ::getuid();
};

// The stat line follows the kernel's field order, in which the start in ticks is the 22nd field,
// so the constants before it must keep their number. A missing commandLine or executable leaves
// that file out, while an empty commandLine writes an empty file.
void writeProcess(const fs::path &root, const FixtureProcess &process)
{
    const fs::path folder = root / std::to_string(process.pid);
    fs::create_directories(folder);
    writeFile(folder / "stat", std::to_string(process.pid) + " (" + process.command + ") " + process.state
                                   + " " + std::to_string(process.parent) + " 1 1 "
                                   + std::to_string(process.terminal)
                                   + " -1 4194304 0 0 0 0 0 0 0 0 20 0 1 0 " + std::to_string(process.ticks)
                                   + " 1000 100 18446744073709551615\n");
    if (process.commandLine)
        writeFile(folder / "cmdline", *process.commandLine);
    // The link may dangle: its target need not be installed on the machine that runs the test.
    if (process.executable)
        fs::create_symlink(*process.executable, folder / "exe");
    // Changing the owner takes root, so the call is skipped for the default owner. The folder
    // alone changes hands, not the files in it.
    if (process.owner != ::getuid() && ::chown(folder.c_str(), process.owner, process.owner) != 0)
        ADD_FAILURE() << "cannot give the fixture another owner (the tests run as root): " << folder;
}

// The kernel counts start times in this unit. At the usual 100 ticks a second, a start at 250
// ticks is 2.5 seconds after boot.
double ticksPerSecond()
{
    return double(::sysconf(_SC_CLK_TCK));
}

// The result points into the vector, so the vector must outlive it. A pid that is not listed gives
// null.
const RunningProcess *find(const std::vector<RunningProcess> &processes, pid_t pid)
{
    for (const RunningProcess &process : processes) {
        if (process.pid == pid)
            return &process;
    }
    return nullptr;
}

using namespace std::string_literals;

TEST(ProcessCatalog, ListsTheUsersLivingProcessesFromAProcTree)
{
    TemporaryFolder root;
    // btime is the boot time in seconds since 1970, to which the ticks of a process are added.
    writeFile(root / "stat", "cpu  1 2 3\nbtime 1000\nprocesses 5\n");
    // The command "a) (b" holds the very characters that enclose it in stat, so a parser that
    // stopped at the first closing parenthesis would misread the fields after it. The s suffix
    // keeps the NULs inside the command lines; a plain literal would end at the first one.
    const FixtureProcess fixture[] = {
        {.pid = 100,
         .command = "a) (b",
         .parent = 20,
         .terminal = 34816,
         .ticks = 250,
         .commandLine = "make\0-j8\0"s,
         .executable = "/usr/bin/make"},
        {.pid = 20, .command = "zsh", .commandLine = "-zsh\0"s, .executable = "/usr/bin/zsh"},
        {.pid = 21, .command = "gone", .state = 'Z'},
        {.pid = 22, .command = "dead", .state = 'X'},
        {.pid = 23,
         .command = "python3",
         .commandLine = "python3\0script.py"s,
         .executable = "/usr/bin/python3.11"},
        {.pid = 24, .command = "a-very-long-nam", .commandLine = "", .executable = std::nullopt},
        {.pid = 25, .command = "tool", .commandLine = "tool\0\0x\0"s, .executable = "/opt/tool (deleted)"},
        {.pid = 26,
         .command = "cron",
         .commandLine = "cron\0"s,
         .executable = "/usr/sbin/cron",
         .owner = 12345},
    };
    for (const FixtureProcess &process : fixture)
        writeProcess(root.path(), process);

    const ProcProcessTable table(root.path());
    const std::vector<RunningProcess> listed = ProcessCatalog::list(table, {});
    std::vector<pid_t> pids;
    for (const RunningProcess &process : listed)
        pids.push_back(process.pid);
    // 100 is written first and would also sort before 20 as text, so only a numeric sort puts it
    // last.
    EXPECT_EQ(pids, (std::vector<pid_t>{20, 23, 24, 25, 100})); // numeric order; no zombies, no others'

    const RunningProcess *make = find(listed, 100);
    ASSERT_TRUE(make);
    EXPECT_EQ(make->command, "a) (b");
    EXPECT_EQ(make->program, "make");
    EXPECT_EQ(make->executable, "/usr/bin/make");
    EXPECT_EQ(make->arguments, (std::vector<std::string>{"-j8"}));
    EXPECT_EQ(make->parentPID, 20);
    EXPECT_TRUE(make->hasTerminal);
    EXPECT_DOUBLE_EQ(make->startedAt, 1000 + 250 / ticksPerSecond());
    EXPECT_FALSE(make->isApp);
    // The ID joins the pid and the start in whole seconds: at 100 ticks a second the start is
    // 1002.5 and the ID 100@1002.
    EXPECT_EQ(make->id(), "100@" + std::to_string(std::int64_t(1000 + 250 / ticksPerSecond())));

    // The first piece of a command line is the program's own name and not an argument, so "-zsh"
    // alone leaves none.
    EXPECT_EQ(find(listed, 20)->arguments, std::vector<std::string>{});
    EXPECT_FALSE(find(listed, 20)->hasTerminal);
    // The last argument counts even without a NUL after it.
    EXPECT_EQ(find(listed, 23)->arguments, (std::vector<std::string>{"script.py"}));
    // The link's target names the program, although the kernel calls it python3.
    EXPECT_EQ(find(listed, 23)->program, "python3.11");
    EXPECT_EQ(find(listed, 24)->program, "a-very-long-nam"); // no exe: the command name
    EXPECT_EQ(find(listed, 24)->executable, "");
    EXPECT_EQ(find(listed, 24)->arguments, std::vector<std::string>{});
    // Linux adds " (deleted)" to the link's target once the file is gone; the listing drops it.
    EXPECT_EQ(find(listed, 25)->executable, "/opt/tool");
    // Two NULs in a row enclose an empty argument, which must keep its place before x.
    EXPECT_EQ(find(listed, 25)->arguments, (std::vector<std::string>{"", "x"}));

    EXPECT_FALSE(ProcessCatalog::startTime(table, 21)); // zombie
    EXPECT_FALSE(ProcessCatalog::startTime(table, 26)); // another user's
    EXPECT_FALSE(ProcessCatalog::startTime(table, 99)); // none
    // Compared exactly: a start time looked up alone has to equal the listed one.
    EXPECT_EQ(ProcessCatalog::startTime(table, 100), make->startedAt);
}

TEST(ProcessCatalog, TheCacheSparesTheReadsUntilAnExecChangesTheCommand)
{
    FakeProcessTable table;
    table.add({{.pid = 40, .parentPID = 30, .command = "zsh", .startedAt = 90.999},
               "/usr/bin/zsh",
               "zsh\0"s,
               std::nullopt});
    const std::vector<RunningProcess> first = ProcessCatalog::list(table, {});
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].id(), "40@90"); // whole seconds, cut

    RunningProcess cached = first[0];
    // The table supplies no such name, so seeing it again proves that the entry came from the
    // cache.
    cached.appName = "Enriched";
    const ProcessCatalog::Cache cache{{cached.id(), cached}};
    // The parent changes (the old one quit): it follows the kernel; the rest stays as cached.
    table.processes.at(40).record.parentPID = 1;
    // A fresh read would return this path, so the old path below shows that the cached one was
    // used.
    table.processes.at(40).executable = "/changed";
    std::vector<RunningProcess> again = ProcessCatalog::list(table, cache);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].appName, "Enriched");
    EXPECT_EQ(again[0].executable, "/usr/bin/zsh");
    EXPECT_EQ(again[0].parentPID, 1);

    // `exec make` in that shell: same pid, same start, another program.
    table.processes.at(40) = {{.pid = 40, .parentPID = 1, .command = "make", .startedAt = 90.999},
                              "/usr/bin/make",
                              "make\0all\0"s,
                              std::nullopt};
    // The ID is still 40@90 and finds the cached entry, but its command zsh no longer matches
    // make. The process is therefore read anew and the name Enriched is gone.
    again = ProcessCatalog::list(table, cache);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].program, "make");
    EXPECT_EQ(again[0].arguments, std::vector<std::string>{"all"});
    EXPECT_EQ(again[0].appName, std::nullopt);
}

TEST(ProcessCatalog, ArgumentBytes)
{
    // No bytes at all give no list, which is not the same as an empty list. Unlike
    // RunningProcess::arguments, the parsed list keeps the program's own name as its first
    // element.
    const struct
    {
        std::string bytes;
        std::optional<std::vector<std::string>> arguments;
    } cases[] = {
        {"", std::nullopt},
        {"a\0"s, std::vector<std::string>{"a"}},
        {"a\0b\0"s, std::vector<std::string>{"a", "b"}},
        {"a\0b"s, std::vector<std::string>{"a", "b"}},         // no final NUL: the last piece stays
        {"a\0\0"s, std::vector<std::string>{"a", ""}},         // an empty argument
        {"\xff\0"s, std::vector<std::string>{"\xef\xbf\xbd"}}, // invalid UTF-8 replaced
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProcessCatalog::parseArguments(c.bytes), c.arguments) << ::testing::PrintToString(c.bytes);
}

// The real /proc, with children of this test.

std::optional<ProcessRecord> waitForState(const ProcessTable &table, pid_t pid,
                                          const std::function<bool(const ProcessRecord &)> &test)
{
    std::optional<ProcessRecord> record;
    waitUntil([&] {
        record = table.record(pid);
        return record && test(*record);
    });
    return record;
}

TEST(ProcessCatalog, RealChildren)
{
    const ProcProcessTable table;
    const double now = double(std::time(nullptr));
    ChildProcess sleeper({"sleep", "600"});
    // The "; :" after sleep keeps sh from replacing itself with sleep, so the process stays sh.
    // The invalid byte and the empty string become parameters of the script and show how a real
    // command line is decoded.
    ChildProcess oddArguments({"sh", "-c", "sleep 600; :", "\xff", ""});
    ChildProcess zombie({"true"});
    ASSERT_TRUE(waitForState(table, zombie.pid(), [](const ProcessRecord &r) { return r.isZombie(); }))
        << "the child never became a zombie";
    // Until it has run its program, a child still bears the name of the test program, so listing
    // at once could catch it too early.
    ASSERT_TRUE(
        waitForState(table, sleeper.pid(), [](const ProcessRecord &r) { return r.command == "sleep"; }));
    ASSERT_TRUE(
        waitForState(table, oddArguments.pid(), [](const ProcessRecord &r) { return r.command == "sh"; }));

    const std::vector<RunningProcess> listed = ProcessCatalog::list(table, {});
    EXPECT_FALSE(find(listed, zombie.pid()));
    EXPECT_FALSE(ProcessCatalog::startTime(table, zombie.pid()));
    const RunningProcess *sleep = find(listed, sleeper.pid());
    ASSERT_TRUE(sleep);
    EXPECT_EQ(sleep->program, "sleep");
    EXPECT_EQ(sleep->arguments, std::vector<std::string>{"600"});
    EXPECT_EQ(sleep->parentPID, ::getpid());
    // The start comes from the boot time and ticks, while now is cut to whole seconds, so the two
    // agree only roughly.
    EXPECT_NEAR(sleep->startedAt, now, 5.0);
    EXPECT_EQ(ProcessCatalog::startTime(table, sleeper.pid()), sleep->startedAt);
    const RunningProcess *odd = find(listed, oddArguments.pid());
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->arguments, (std::vector<std::string>{"-c", "sleep 600; :", "\xef\xbf\xbd", ""}));

    // A killed child stays a zombie until it is reaped. After the reap the pid has no process at
    // all, which is the case checked here.
    sleeper.kill();
    sleeper.reap();
    EXPECT_FALSE(ProcessCatalog::startTime(table, sleeper.pid()));
}

TEST(ProcessCatalog, ARealExecIsListedAsTheNewProgram)
{
    const ProcProcessTable table;
    // The read holds the shell until the test writes a line. exec then turns sh into sleep without
    // a new process, so the pid and the start time stay.
    ChildProcess shell({"sh", "-c", "read line; exec sleep 600"}, true);
    ASSERT_TRUE(waitForState(table, shell.pid(), [](const ProcessRecord &r) { return r.command == "sh"; }));
    const std::vector<RunningProcess> before = ProcessCatalog::list(table, {});
    ASSERT_TRUE(find(before, shell.pid()));
    EXPECT_EQ(find(before, shell.pid())->program, "dash"); // /bin/sh is dash on Debian
    // Keyed by ID, as the next listing looks its entries up.
    ProcessCatalog::Cache cache;
    for (const RunningProcess &process : before)
        cache.emplace(process.id(), process);

    shell.write("go\n");
    // The kernel names the new program before its command line is in place: wait for the exec's end.
    ASSERT_TRUE(waitUntil([&] {
        // This list still begins with the program's name, unlike the arguments of the listed
        // process below.
        return ProcessCatalog::arguments(table, shell.pid()) == std::vector<std::string>{"sleep", "600"};
    }));
    const std::vector<RunningProcess> after = ProcessCatalog::list(table, cache);
    const RunningProcess *sleep = find(after, shell.pid());
    ASSERT_TRUE(sleep);
    // Equal IDs mean that the cache does hold an entry for this process, so sleep is listed only
    // because the changed command was noticed.
    EXPECT_EQ(sleep->id(), find(before, shell.pid())->id());
    EXPECT_EQ(sleep->program, "sleep");
    EXPECT_EQ(sleep->arguments, std::vector<std::string>{"600"});
}

TEST(ProcessCatalog, ACommandInAPseudoTerminalHasItsShellAsParent)
{
    // pty.fork makes the child the leader of its own session on a new pseudo-terminal, which is
    // why killpg with its pid reaches its group. The script prints the pid for the test and then
    // waits in read until its input ends. The "; :" makes zsh start sleep as a child instead of
    // becoming it.
    const char *script = "import os, pty, sys\n"
                         "pid, fd = pty.fork()\n"
                         "if pid == 0:\n"
                         "    os.execvp('zsh', ['zsh', '-c', 'sleep 600; :'])\n"
                         "print(pid, flush=True)\n"
                         "sys.stdin.read()\n"
                         "os.killpg(pid, 9)\n";
    ChildProcess python({"python3", "-c", script}, true);
    const auto line = python.readLine();
    ASSERT_TRUE(line) << "python3 with its pty module could not start zsh";
    const pid_t zsh = pid_t(std::stol(*line));

    const ProcProcessTable table;
    std::optional<RunningProcess> sleep;
    ASSERT_TRUE(waitUntil([&] {
        for (const RunningProcess &process : ProcessCatalog::list(table, {})) {
            // Other sleeps may run on this machine, so the parent decides. The match is copied,
            // since the list ends with the loop.
            if (process.parentPID == zsh && process.program == "sleep")
                sleep = process;
        }
        return sleep.has_value();
    })) << "no sleep under zsh "
        << zsh;
    EXPECT_TRUE(sleep->hasTerminal);
    // Kept in a variable, because shell points into it.
    const auto listed = ProcessCatalog::list(table, {});
    const RunningProcess *shell = find(listed, zsh);
    ASSERT_TRUE(shell);
    EXPECT_EQ(shell->program, "zsh");
    // The three points are for a command in a terminal under a shell; sleep earns nothing for its
    // name.
    EXPECT_EQ(ProcessCatalog::score(*sleep, shell), 3);
    const auto groups = ProcessCatalog::group(listed, "", {}, ::getpid(), "en");
    bool offered = false;
    for (const RunningProcess &process : groups.candidates)
        offered = offered || process.pid == sleep->pid;
    EXPECT_TRUE(offered);
}

} // namespace
