/*
 * Runs real child processes and checks that ProcessExitWatcher reports each end once, through the
 * event loop, and refuses a process that no longer exists. The tests reap their children
 * themselves with waitpid.
 */
#include "Platform/ProcessExitWatcher.h"

#include <QCoreApplication>
#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace stayvant;

namespace {

pid_t spawnSleep(const char *seconds)
{
    const pid_t pid = ::fork();
    // If exec fails the child must leave at once, or it would go on running the tests as a second
    // copy.
    if (pid == 0) {
        ::execl("/bin/sleep", "sleep", seconds, static_cast<char *>(nullptr));
        ::_exit(127);
    }
    return pid;
}

TEST(ProcessExitWatcher, ReportsEachEndOnce)
{
    ProcessExitWatcher watcher;
    std::vector<pid_t> ended;
    QObject::connect(&watcher, &ProcessExitWatcher::processExited, &watcher, [&](pid_t pid) { ended.push_back(pid); });

    const pid_t first = spawnSleep("30");
    const pid_t second = spawnSleep("30");
    ASSERT_TRUE(watcher.watch(first));
    ASSERT_TRUE(watcher.watch(second));
    EXPECT_TRUE(watcher.watch(first)); // once only

    ::kill(second, SIGTERM);
    // The child is not reaped until its end was reported, so the pid cannot be reused in between.
    ASSERT_TRUE(stayvant::testing::waitUntil([&] { return !ended.empty(); }));
    ::waitpid(second, nullptr, 0);
    EXPECT_EQ(ended, std::vector<pid_t>{second});
    EXPECT_FALSE(watcher.isWatching(second));
    EXPECT_TRUE(watcher.isWatching(first));

    ::kill(first, SIGTERM);
    ASSERT_TRUE(stayvant::testing::waitUntil([&] { return ended.size() == 2; }));
    ::waitpid(first, nullptr, 0);
    // One more round gives a repeated report the chance to show up before the list is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(ended, (std::vector<pid_t>{second, first}));
}

TEST(ProcessExitWatcher, AGoneProcessCannotBeWatched)
{
    const pid_t pid = spawnSleep("0");
    ::waitpid(pid, nullptr, 0);
    ProcessExitWatcher watcher;
    EXPECT_FALSE(watcher.watch(pid));
}

} // namespace
