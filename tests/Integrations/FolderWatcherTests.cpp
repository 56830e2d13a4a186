/*
 * Runs a real FolderWatcher over folders in a temporary home and counts how often its callback
 * fires. The callback runs on the watcher's own thread, so it reaches the test only through
 * atomics and one string behind a mutex. A test changes files and then waits, either until a
 * number of calls has come in or until the count has stood still for a quiet spell. Calls per
 * batch are not exact, so the checks use ranges, and silence can only be shown by waiting.
 */
#include "Core/Integrations/FolderWatcher.h"

#include "Core/Integrations/ConfigFile.h"
#include "tests/support/TemporaryFolder.h"

#include <QString>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace stayvant;
using stayvant::testing::TemporaryFolder;
using stayvant::testing::writeFile;

namespace {

// Deadlines are generous: these wait for behaviour, they do not measure speed.
constexpr auto deadline = 20s;
// Longer than the watcher gathers changes: no call in this long means the batch is over.
constexpr auto quietSpell = FolderWatcher::latency * 2;

class FolderWatcherTest : public ::testing::Test
{
protected:
    FolderWatcherTest()
    {
        fs::create_directory(claude);
        fs::create_directory(codex);
    }

    // ASSERT_TRUE needs a function that returns void and leaves only this helper when it fails;
    // the test body carries on.
    void start(std::vector<fs::path> folders)
    {
        watcher = FolderWatcher::create(folders, {"settings.json", "hooks.json", "config.toml"}, [this] {
            if (stopped)
                ++callsAfterStop;
            {
                // Written on the watcher's thread and read by the test, so both sides take the
                // mutex. The lock ends before the counter goes up: whoever sees the new count can
                // already read the name.
                std::lock_guard lock(mutex);
                threadName = QThread::currentThread()->objectName();
            }
            ++calls;
        });
        ASSERT_TRUE(watcher);
    }

    bool waitForCalls(int count)
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (calls < count && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        // Reads the counter again, so a call that lands just as the deadline passes still counts.
        return calls >= count;
    }

    // Runs the change and reports how many calls it caused once things are quiet again. Called
    // when quiet.
    int callsFor(const std::function<void()> &change)
    {
        const int before = calls;
        change();
        // Without this wait a slow first call could fall after the quiet spell and be missed. The
        // result is ignored because settled() gives the answer: 3 calls before and 5 once quiet
        // make 2, and no call at all makes 0.
        waitForCalls(before + 1);
        return settled() - before;
    }

    // Waits until a batch is over; the number of calls so far.
    int settled()
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        int seen;
        do {
            // Sampled before the sleep and compared after it, so an equal count means a whole
            // quiet spell without a call. If calls never cease, the loop ends at the deadline with
            // the last sample.
            seen = calls;
            std::this_thread::sleep_for(quietSpell);
        } while (calls != seen && std::chrono::steady_clock::now() < end);
        return seen;
    }

    // Declared before the two paths because they are initialised from it.
    TemporaryFolder home;
    fs::path claude = home / ".claude";
    fs::path codex = home / ".codex";
    std::unique_ptr<FolderWatcher> watcher;
    std::atomic<int> calls = 0;
    std::atomic<bool> stopped = false;
    std::atomic<int> callsAfterStop = 0;
    std::mutex mutex;
    QString threadName;
};

TEST_F(FolderWatcherTest, EachKindOfChangeToAWatchedFileRefreshesOncePerBatch)
{
    writeFile(claude / "settings.json", "{}");
    writeFile(codex / "old.toml", "x");
    start({claude, codex});

    // The rows run in order on the same files and build on each other: the rewrite creates the
    // config.toml that is later renamed away, and old.toml then takes the free name.
    const std::pair<const char *, std::function<void()>> changes[] = {
        {"outside edit", [&] { writeFile(claude / "settings.json", R"({"a":1})"); }},
        {"our own rewrite", [&] { ConfigFile(codex / "config.toml").write("model = 1\n"); }},
        {"rename over",
         [&] {
             // The temporary name is not a watched one, so it is the rename onto settings.json
             // that has to cause the refresh.
             writeFile(claude / "settings.json.tmp", "{}");
             fs::rename(claude / "settings.json.tmp", claude / "settings.json");
         }},
        {"permissions",
         [&] { fs::permissions(claude / "settings.json", fs::perms::owner_read | fs::perms::owner_write); }},
        {"renamed away", [&] { fs::rename(codex / "config.toml", codex / "config.toml.old"); }},
        {"renamed onto", [&] { fs::rename(codex / "old.toml", codex / "config.toml"); }},
        {"deleted", [&] { fs::remove(claude / "settings.json"); }},
        {"created", [&] { writeFile(claude / "hooks.json", "{}"); }},
    };
    for (const auto &[name, change] : changes) {
        const int caused = callsFor(change);
        // At once, and perhaps once more for the rest of the batch.
        EXPECT_GE(caused, 1) << name;
        EXPECT_LE(caused, 2) << name;
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(threadName, QLatin1String(FolderWatcher::threadName));
}

TEST_F(FolderWatcherTest, OtherNamesAndSubfoldersDoNotRefresh)
{
    start({claude});
    fs::create_directory(claude / "projects");
    writeFile(claude / "settings.json.vantorel-backup", "{}");
    writeFile(claude / ".settings.json.vantorel-ABCD1234", "{}");
    fs::rename(claude / ".settings.json.vantorel-ABCD1234", claude / "notes.json");
    // A watched name one level too deep, and in the next line one level too high: only files
    // directly in a watched folder count.
    writeFile(claude / "projects" / "settings.json", "{}");
    writeFile(home / "settings.json", "{}");
    EXPECT_EQ(settled(), 0);

    // The watcher was listening all along.
    writeFile(claude / "settings.json", "{}");
    EXPECT_TRUE(waitForCalls(1));
}

TEST_F(FolderWatcherTest, ABurstOfChangesIsGatheredIntoFewCalls)
{
    start({claude, codex});
    constexpr int writes = 40;
    for (int i = 0; i < writes; ++i) {
        writeFile(claude / "settings.json", std::to_string(i));
        writeFile(codex / "config.toml", std::to_string(i));
    }
    // The count started at zero, so this is the number of calls for all 80 writes.
    const int caused = settled();
    EXPECT_GE(caused, 1);
    EXPECT_LE(caused, 4) << "one call per event instead of per batch";
}

TEST_F(FolderWatcherTest, AFolderDeletedAndCreatedAgainIsWatchedAgain)
{
    writeFile(claude / "settings.json", "{}");
    start({claude});

    EXPECT_GE(callsFor([&] { fs::remove_all(claude); }), 1);
    EXPECT_GE(callsFor([&] {
                  fs::create_directory(claude);
                  writeFile(claude / "settings.json", "{}");
              }),
              1);
    // An edit after the return shows that the new folder itself is watched, not merely that its
    // creation was noticed.
    EXPECT_GE(callsFor([&] { writeFile(claude / "settings.json", "{\"again\":1}"); }), 1);

    // Moved away, and another folder moved into its place.
    fs::create_directory(home / "staged");
    writeFile(home / "staged" / "settings.json", "{}");
    EXPECT_GE(callsFor([&] { fs::rename(claude, home / "claude-old"); }), 1);
    EXPECT_GE(callsFor([&] { fs::rename(home / "staged", claude); }), 1);
    EXPECT_GE(callsFor([&] { writeFile(claude / "settings.json", "{\"b\":2}"); }), 1);
    // The folder that moved away is no longer watched.
    const int before = settled();
    // This file has a watched name, so a watch that had followed the moved folder would report the
    // write.
    writeFile(home / "claude-old" / "settings.json", "{\"c\":3}");
    EXPECT_EQ(settled(), before);
}

TEST_F(FolderWatcherTest, AFileOrMissingFolderDoesNotBreakTheWatcher)
{
    writeFile(home / "plain-file", "x");
    const fs::path cursor = home / ".cursor";
    start({home / "plain-file", cursor, claude});

    EXPECT_GE(callsFor([&] { writeFile(claude / "settings.json", "{}"); }), 1);
    // The folder was missing when the watcher was created and is picked up once it appears,
    // without the watcher being told.
    EXPECT_GE(callsFor([&] {
                  fs::create_directory(cursor);
                  writeFile(cursor / "hooks.json", "{}");
              }),
              1);
    EXPECT_GE(callsFor([&] { writeFile(cursor / "hooks.json", "{\"a\":1}"); }), 1);
}

TEST_F(FolderWatcherTest, OnlyChangesWhileRunningAreReported)
{
    writeFile(claude / "settings.json", "{}");
    start({claude});
    EXPECT_EQ(settled(), 0) << "a change from before creation was reported";

    std::atomic<bool> writing = true;
    // Keeps changes coming before, during and after stop(), so that a call delivered too late has
    // something to report.
    std::thread writer([&] {
        for (int i = 0; writing; ++i) {
            writeFile(claude / "settings.json", std::to_string(i));
            std::this_thread::sleep_for(1ms);
        }
    });
    EXPECT_TRUE(waitForCalls(1));
    watcher->stop();
    // Set only after stop() has returned: a call that runs while stop() is at work is allowed, one
    // that begins afterwards is counted.
    stopped = true;
    std::this_thread::sleep_for(quietSpell);
    writing = false;
    // Joined before the thread object goes out of scope, since destroying a joinable std::thread
    // ends the program.
    writer.join();
    EXPECT_EQ(callsAfterStop, 0);
    watcher.reset();
}

} // namespace
