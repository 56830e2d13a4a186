/*
 * Checks how copies of the program are recognised and which of them is older. The first tests work
 * on made-up records, so family matching and ordering are exact; the later ones read process
 * information, once from live processes and once from a fake tree in a temporary folder. Both
 * kinds use the same record type, with an optional launch date and a flag for processes that have
 * ended.
 */
#include "Platform/RunningApplications.h"

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace stayvant;

namespace {

const Date t0{Seconds{1'800'000'000.0}};

RunningApplication app(pid_t pid, std::string identifier, std::optional<Date> launch = t0, bool terminated = false)
{
    return RunningApplication{pid, std::move(identifier), {}, launch, terminated};
}

TEST(RunningApplications, OtherInstancesShareTheFamily)
{
    // At most three parts are kept and empty ones are skipped: the fourth part, direct, is
    // dropped, while ..a..b keeps both a and b.
    EXPECT_EQ(applicationFamily("com.orsolin.vantorel.direct"), "com.orsolin.vantorel");
    EXPECT_EQ(applicationFamily("..a..b"), "a.b");
    EXPECT_EQ(applicationFamily("Stayvant"), "Stayvant");

    const RunningApplication self = app(100, "com.orsolin.vantorel.direct");
    const std::vector<RunningApplication> running = {
        app(100, "com.orsolin.vantorel.direct"),       // this process
        app(101, "com.orsolin.vantorel"),              // the family itself
        app(102, "com.orsolin.vantorel.store"),        // another edition
        app(103, "com.orsolin.vantorelx"),             // same letters, no dot
        app(104, "com.orsolin.vantorel.direct", t0, true), // terminated
        app(105, ""),
        app(106, "com.orsolin.vantorel.direct"),
    };
    std::vector<pid_t> pids;
    for (const RunningApplication &other : otherInstances(running, self))
        pids.push_back(other.pid);
    EXPECT_EQ(pids, (std::vector<pid_t>{101, 102, 106}));

    // Without an identifier there is no family, so not even pid 105, which has none either,
    // matches.
    EXPECT_TRUE(otherInstances(running, app(100, "")).empty());
}

TEST(RunningApplications, OlderCopiesByLaunchDateThenPid)
{
    struct Case
    {
        const char *name;
        std::optional<Date> mine;
        pid_t otherPid;
        std::optional<Date> theirs;
        bool older;
    };
    // The launch date decides first, and a missing date counts as earlier than a known one: pid
    // 200 without a date is older than pid 100 at t0, although its pid is higher. The pid decides
    // between equal dates or two missing ones.
    const Case cases[] = {
        {"earlier launch", t0, 200, t0 - Seconds{1}, true},
        {"later launch", t0, 50, t0 + Seconds{1}, false},
        {"same launch, lower pid", t0, 50, t0, true},
        {"same launch, higher pid", t0, 200, t0, false},
        {"theirs missing", t0, 200, std::nullopt, true},
        {"mine missing", std::nullopt, 50, t0, false},
        {"both missing, lower pid", std::nullopt, 50, std::nullopt, true},
        {"both missing, higher pid", std::nullopt, 200, std::nullopt, false},
    };
    for (const Case &c : cases) {
        const RunningApplication self = app(100, "Stayvant", c.mine);
        EXPECT_EQ(olderInstanceRunning({app(c.otherPid, "Stayvant", c.theirs)}, self), c.older) << c.name;
    }
    EXPECT_FALSE(olderInstanceRunning({}, app(100, "Stayvant")));
}

pid_t spawn(const std::filesystem::path &program, const char *argument)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(program.c_str(), program.c_str(), argument, static_cast<char *>(nullptr));
        ::_exit(127);
    }
    return pid;
}

TEST(ProcRunningApplications, FindsCopiesZombiesAndItself)
{
    stayvant::testing::TemporaryFolder folder;
    const auto copy = folder / "Stayvant";
    // A copy of sleep under this name gives a live process whose executable is called Stayvant.
    std::filesystem::copy_file("/bin/sleep", copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);

    ProcRunningApplications proc;
    const RunningApplication self = proc.current();
    EXPECT_EQ(self.pid, ::getpid());
    EXPECT_EQ(self.identifier, "RunningApplicationsTests");
    ASSERT_TRUE(self.launchDate);
    EXPECT_LE(*self.launchDate, systemNow() + Seconds{1});

    const pid_t running = spawn(copy, "30");
    const pid_t zombie = spawn(copy, "0");
    std::optional<RunningApplication> seenRunning, seenZombie;
    // Reads until the second child shows as terminated, sleeping at most 200 times 20 ms, about 4
    // seconds. That child stays visible as a zombie because waitpid comes after the loop.
    for (int attempt = 0; attempt < 200 && !(seenRunning && seenZombie && seenZombie->terminated); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        seenRunning = proc.read(running);
        seenZombie = proc.read(zombie);
    }
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);
    ::waitpid(zombie, nullptr, 0);

    ASSERT_TRUE(seenRunning);
    EXPECT_EQ(seenRunning->identifier, "Stayvant");
    EXPECT_EQ(seenRunning->executable, copy);
    EXPECT_FALSE(seenRunning->terminated);
    EXPECT_GE(*seenRunning->launchDate, *self.launchDate);
    ASSERT_TRUE(seenZombie);
    EXPECT_TRUE(seenZombie->terminated);
    EXPECT_FALSE(proc.read(running)); // reaped: gone
}

TEST(ProcRunningApplications, AFakeTreeWithoutBootTimeHasNoLaunchDates)
{
    stayvant::testing::TemporaryFolder root;
    std::filesystem::create_directories(root / "4242");
    // The target need not exist; the identifier comes from the last part of the link's path.
    std::filesystem::create_symlink("/opt/Stayvant/Stayvant", root / "4242/exe");
    // The name in parentheses holds a space, so fields can only be counted after the closing one.
    // S is then field 3 and 999 is field 22, the start time in ticks since boot.
    stayvant::testing::writeFile(root / "4242/stat", "4242 (Stay vant) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 999 20\n");
    ProcRunningApplications proc(root.path());
    const auto all = proc.running();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].pid, 4242);
    EXPECT_EQ(all[0].identifier, "Stayvant");
    EXPECT_FALSE(all[0].terminated);
    EXPECT_FALSE(all[0].launchDate);
}

} // namespace
