/*
 * Checks how a picked process becomes a hold on the model and how that hold ends. A process record
 * goes from a process table through ProcessCatalog::list() to watch(), then shows up among the
 * model's external holds. It leaves again when an exit is heard, when a sweep no longer finds the
 * process, or when the watches are stopped. Real sleep children cover the first way; a table
 * filled by the test covers sweeping and the picker, whose picks go to the same watcher. Each test
 * calls make() before the watcher is attached, because attaching needs the model.
 */
#include "DirectFeatures/DirectEdition.h"
#include "DirectFeatures/ProcessPickerModel.h"
#include "DirectFeatures/ProcessWatcher.h"

#include "tests/App/ModelFixture.h"
#include "tests/DirectFeatures/ChildProcess.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace stayvant;
using namespace stayvant::testing;
using namespace std::string_literals;

namespace {

// Gives the tests the real process table together with the fixture's fake clock and a fake set of
// desktop applications.
class ProcessWatcherTest : public ModelTest
{
public:
    // The edition holds of watched processes, by key.
    std::map<std::string, ExternalHold> processHolds() const
    {
        // Filtering by key prefix keeps holds of other origins out of the counts the tests
        // compare.
        std::map<std::string, ExternalHold> holds;
        for (const auto &[key, hold] : model->externalHolds()) {
            if (key.starts_with("edition:process:"))
                holds.emplace(key, hold);
        }
        return holds;
    }

    // Has to stay declared before sources, whose initializer copies this pointer; members are
    // initialized in declaration order.
    std::shared_ptr<const ProcessTable> table = std::make_shared<ProcProcessTable>();
    ProcessSources sources{table, std::make_shared<FakeDesktopApplications>(), clock.clock()};
};

// Polls the table until the child is listed as sleep. The pid alone is not enough: a record with
// another command is passed over, so the caller gets the program it asked for. On a timeout the
// test is marked failed but goes on with an empty record.
RunningProcess listed(const ProcessTable &table, pid_t pid)
{
    std::optional<RunningProcess> found;
    waitUntil([&] {
        for (const RunningProcess &process : ProcessCatalog::list(table, {})) {
            if (process.pid == pid && process.command == "sleep")
                found = process;
        }
        return found.has_value();
    });
    if (!found)
        ADD_FAILURE() << "child " << pid << " was never listed";
    return found.value_or(RunningProcess{});
}

TEST_F(ProcessWatcherTest, HoldsUntilThePickedProcessQuits)
{
    make();
    ProcessWatcher watcher(sources);
    ChildProcess child({"sleep", "600"});
    RunningProcess process = listed(*table, child.pid());
    // U+202E reverses the text that follows it and \x07 is a control character. The hold's client
    // is expected to be plain "sleep" below, so neither may reach the model.
    process.program = "sl\u202eeep\x07"; // what a process may call itself

    watcher.watch(process); // not attached: nothing
    EXPECT_TRUE(processHolds().empty());

    watcher.attach(*model);
    RunningProcess later = process;
    later.startedAt += 1; // the pid now belongs to a process started a second later
    // The pid is alive but the start time does not match, so no watch begins. A pid can be reused;
    // pid and start time together tell one process from the next.
    watcher.watch(later);
    EXPECT_TRUE(processHolds().empty());
    EXPECT_TRUE(watcher.watchedIDs().empty());

    watcher.watch(process);
    // Watching the same process twice must leave one hold, not two.
    watcher.watch(process);
    const auto holds = processHolds();
    ASSERT_EQ(holds.size(), 1u);
    const ExternalHold &hold = holds.begin()->second;
    EXPECT_EQ(holds.begin()->first, "edition:process:" + process.id());
    EXPECT_EQ(hold.client, "sleep");
    // The hold dates from the start of the process, not from the moment it was picked.
    EXPECT_EQ(hold.since, dateFromSecondsSince1970(process.startedAt));
    const auto &origin = std::get<ExternalHold::Edition>(hold.origin);
    EXPECT_EQ(origin.detail, "Until the process quits");
    EXPECT_EQ(origin.symbol, "terminal");
    EXPECT_EQ(origin.reason, "Waiting for sleep to quit");
    EXPECT_EQ(watcher.watchedIDs(), std::set<std::string>{process.id()});
    // The hold reaches the power fixture: an id is present while the process is watched and gone
    // once the watch ends.
    EXPECT_TRUE(power->id);

    int changes = 0;
    // Connected after watch(), so the signals of the beginning are not counted, just those of the
    // end.
    QObject::connect(&watcher, &ProcessWatcher::watchedIDsChanged, [&] { ++changes; });
    child.kill();
    child.reap();
    EXPECT_TRUE(waitUntil([&] { return processHolds().empty(); })) << "the exit was not heard";
    // The exit has already ended the watch, so this sweep finds nothing to do and the signal count
    // stays at one.
    watcher.sweep();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(watcher.watchedIDs().empty());
    EXPECT_FALSE(power->id);
}

TEST_F(ProcessWatcherTest, TheSweepEndsWatchesWhoseExitWentUnheardAndRunsOnlyWhileOneIsLeft)
{
    make();
    FakeProcessTable fake;
    // Pids no process can hold: there is nothing to watch, and the sweep must decide.
    for (const pid_t pid : {0x7fffff00, 0x7fffff01})
        fake.add({{.pid = pid, .parentPID = 1, .command = "make", .startedAt = 1000.2},
                  "/usr/bin/make",
                  std::nullopt,
                  std::nullopt});
    // The deleter does nothing because fake lives on the stack. It is declared before the watcher
    // and so outlives it, and the test can go on changing the table the watcher reads.
    ProcessWatcher watcher({std::shared_ptr<const ProcessTable>(&fake, [](const ProcessTable *) {}),
                            sources.applications, sources.clock});
    watcher.attach(*model);
    EXPECT_FALSE(watcher.isSweeping()); // nothing to sweep: an idle application is not woken
    const std::vector<RunningProcess> processes = ProcessCatalog::list(fake, {});
    ASSERT_EQ(processes.size(), 2u);
    watcher.watch(processes[0]);
    watcher.watch(processes[1]);
    ASSERT_EQ(processHolds().size(), 2u);
    EXPECT_TRUE(watcher.isSweeping());
    // Both processes are still in the table, so a sweep must end neither watch.
    watcher.sweep();
    EXPECT_EQ(processHolds().size(), 2u);

    // With one of two processes gone, its watch ends alone and the sweep keeps running for the
    // other.
    fake.remove(processes[0].pid);
    watcher.sweep();
    EXPECT_EQ(watcher.watchedIDs(), std::set<std::string>{processes[1].id()});
    EXPECT_TRUE(watcher.isSweeping());
    fake.remove(processes[1].pid);
    watcher.sweep();
    EXPECT_TRUE(processHolds().empty());
    EXPECT_FALSE(watcher.isSweeping());

    // A new watch sweeps again, until the application stops.
    fake.add({{.pid = 0x7fffff02, .parentPID = 1, .command = "make", .startedAt = 1000.2},
              "/usr/bin/make",
              std::nullopt,
              std::nullopt});
    // The two earlier entries were removed, so index 0 is the process just added.
    watcher.watch(ProcessCatalog::list(fake, {}).at(0));
    EXPECT_TRUE(watcher.isSweeping());
    // The process is still in the table here; the watch ends because of stopAll(), not because of
    // a sweep.
    watcher.stopAll();
    EXPECT_FALSE(watcher.isSweeping());
    EXPECT_TRUE(processHolds().empty());
}

TEST_F(ProcessWatcherTest, TheEditionEndsEveryWatchBeforeTheModelStops)
{
    make();
    // The shell function is no concern here: a login shell of none and an rc file nobody has.
    DirectEditionServices services;
    services.loginShell = [] { return std::optional<std::filesystem::path>(); };
    services.shellRC = home / ".zshrc";
    services.processTable = table;
    services.desktopApplications = sources.applications;
    services.clock = sources.clock;
    auto direct = std::make_shared<DirectEdition>(std::move(services));
    ChildProcess first({"sleep", "600"});
    ChildProcess second({"sleep", "600"});
    // The start comes before the watches, since a watcher without a model ignores watch().
    direct->start(*model);
    direct->processes().watch(listed(*table, first.pid()));
    direct->processes().watch(listed(*table, second.pid()));
    EXPECT_EQ(processHolds().size(), 2u);
    // Both children would sleep for ten minutes, so it is the stop that clears the holds and not
    // an exit.
    direct->stop();
    EXPECT_TRUE(processHolds().empty());
    EXPECT_TRUE(direct->processes().watchedIDs().empty());
}

// The picker's model over a table the test fills.
class PickerModelTest : public ProcessWatcherTest
{
public:
    // Fills the table with a shell and its two children before the watcher exists. Start times are
    // counted back from the fake clock, so running times come out exact.
    void SetUp() override
    {
        ProcessWatcherTest::SetUp();
        const double now = secondsSince1970(clock.now());
        fake->add({{.pid = 0x7fffff01,
                    .parentPID = 1,
                    .command = "zsh",
                    .terminal = 34816,
                    .startedAt = now - 9000},
                   "/usr/bin/zsh",
                   "-zsh\0"s,
                   std::nullopt});
        // The s suffix keeps the zero bytes that separate arguments; a plain literal would end at
        // the first one when made into a string.
        fake->add({{.pid = 0x7fffff02,
                    .parentPID = 0x7fffff01,
                    .command = "make",
                    .terminal = 34816,
                    .startedAt = now - 7500},
                   "/usr/bin/make",
                   "make\0-j8\0"s,
                   std::nullopt});
        fake->add({{.pid = 0x7fffff03,
                    .parentPID = 0x7fffff01,
                    .command = "vim",
                    .terminal = 34816,
                    .startedAt = now - 60},
                   "/usr/bin/vim",
                   "vim\0Makefile\0"s,
                   std::nullopt});
        make();
        watcher = std::make_unique<ProcessWatcher>(ProcessSources{fake, sources.applications, sources.clock});
        watcher->attach(*model);
    }
    // The watcher is attached to the model, so it goes before the base fixture is torn down.
    void TearDown() override
    {
        watcher.reset();
        ProcessWatcherTest::TearDown();
    }

    // Reads the rows through rowCount() and data(), as a view would.
    std::vector<std::string> names(const ProcessPickerModel &picker) const
    {
        std::vector<std::string> list;
        for (int row = 0; row < picker.rowCount(); ++row)
            list.push_back(
                picker.data(picker.index(row), ProcessPickerModel::nameRole).toString().toStdString());
        return list;
    }

    std::shared_ptr<FakeProcessTable> fake = std::make_shared<FakeProcessTable>();
    std::unique_ptr<ProcessWatcher> watcher;
};

TEST_F(PickerModelTest, ListsFiltersAndHandsPicksToTheWatcher)
{
    int closed = 0;
    ProcessPickerModel picker(*watcher, [&] { ++closed; });
    // The first listing arrives through the event loop, so a new picker is empty and says it is
    // not loaded.
    EXPECT_FALSE(picker.isLoaded());
    EXPECT_EQ(picker.rowCount(), 0);
    ASSERT_TRUE(waitUntil([&] { return picker.isLoaded(); }));

    // The shell that is parent to both is left out while there is no query. Of the two rows, vim
    // is in the "others" section and one row counts as a candidate.
    EXPECT_EQ(names(picker), (std::vector<std::string>{"make", "vim"}));
    EXPECT_EQ(picker.candidateCount(), 1);
    const QModelIndex make = picker.index(0);
    EXPECT_EQ(picker.data(make, ProcessPickerModel::argumentsRole).toString(), QStringLiteral("-j8"));
    // make started 7500 seconds ago: 2 × 3600 + 5 × 60.
    EXPECT_EQ(picker.data(make, ProcessPickerModel::runningTimeRole).toString(),
              QStringLiteral("2 hr, 5 min"));
    EXPECT_EQ(picker.data(make, ProcessPickerModel::runningForRole).toString(),
              QStringLiteral("Running for 2 hr, 5 min"));
    EXPECT_EQ(picker.data(picker.index(1), ProcessPickerModel::sectionRole).toString(),
              QStringLiteral("others"));
    // 7500 + 86400 seconds is 1 day, 2 hours and 5 minutes; the text keeps the two largest units
    // and drops the minutes.
    clock.advance(Seconds{24 * 3600});
    picker.tick();
    EXPECT_EQ(picker.data(make, ProcessPickerModel::runningTimeRole).toString(),
              QStringLiteral("1 day, 2 hr"));

    // The surrounding spaces are ignored, and so is case: "make" finds "Makefile".
    picker.setQuery(QStringLiteral(" make "));
    EXPECT_EQ(names(picker), (std::vector<std::string>{"make", "vim"})); // vim's argument is Makefile
    // A query also reaches processes the plain list leaves out.
    picker.setQuery(QStringLiteral("zsh"));
    EXPECT_EQ(names(picker), std::vector<std::string>{"zsh"});
    picker.setQuery({});

    // Row 0 is make. Once watched it leaves the list, and the model has its hold.
    picker.pick(0);
    EXPECT_EQ(names(picker), std::vector<std::string>{"vim"});
    EXPECT_EQ(processHolds().size(), 1u);

    // Long argument lines keep their two ends.
    fake->processes.at(0x7fffff03).record.command = "vi"; // an exec: read afresh
    // The argument is 1200 characters long. The first 500 and the last 500 stay, with an ellipsis
    // in place of the 200 between them.
    fake->processes.at(0x7fffff03).commandLine =
        "vi\0"s + std::string(600, 'a') + std::string(600, 'b') + "\0"s;
    int listings = 0;
    QObject::connect(&picker, &ProcessPickerModel::listed, [&] { ++listings; });
    ASSERT_TRUE(waitUntil([&] { return listings > 0; }));
    EXPECT_EQ(picker.data(picker.index(0), ProcessPickerModel::argumentsRole).toString(),
              QString(500, u'a') + QChar(0x2026) + QString(500, u'b'));

    picker.close();
    EXPECT_EQ(closed, 1);
    fake->processes.erase(0x7fffff03);
    // Waits a second longer than the refresh delay, so a listing still scheduled after close()
    // would be noticed.
    processEventsFor(std::chrono::milliseconds(ProcessPickerModel::refreshDelay + 1000));
    EXPECT_EQ(listings, 1);
    EXPECT_EQ(names(picker), std::vector<std::string>{"vim"}); // as left by the last listing
}

TEST_F(PickerModelTest, AListingThatArrivesAfterClosingIsDropped)
{
    ProcessPickerModel picker(*watcher, [] {});
    // Closes before the event loop has turned, so the listing begun for this picker can only
    // arrive afterwards.
    picker.close();
    processEventsFor(std::chrono::milliseconds(500));
    EXPECT_FALSE(picker.isLoaded());
    EXPECT_EQ(picker.rowCount(), 0);
}

} // namespace
