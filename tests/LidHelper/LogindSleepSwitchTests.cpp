#include "VantorelLidHelper/LogindSleepSwitch.h"

#include <gtest/gtest.h>

#include "tests/LidHelper/HelperMachine.h"
#include "tests/support/EventLoop.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TemporaryFolder.h"

#include <sys/stat.h>

using namespace stayvant;
using namespace stayvant::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Inhibitor = LogindInhibitor;

struct LogindSleepSwitchTest : ::testing::Test
{
    PrivateBus bus{PrivateBus::Kind::system};
    std::unique_ptr<DBusMock> logind;
    TemporaryFolder folder;
    fs::path stateFolder = folder / "run" / "stayvant";
    fs::path stateFile = stateFolder / "lid-helper-state";

    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        logind = std::make_unique<DBusMock>(bus, QStringLiteral("logind"), QStringLiteral("org.freedesktop.login1"));
        ASSERT_TRUE(logind->isRunning()) << logind->error().toStdString();
        // Only the parent is made: the switch creates stateFolder itself, and the permission
        // checks depend on that.
        fs::create_directories(folder / "run");
    }

    std::unique_ptr<LogindSleepSwitch> makeSwitch()
    {
        return std::make_unique<LogindSleepSwitch>(bus.connect(), stateFolder, 5000ms);
    }

    std::vector<Inhibitor> inhibitors() { return logindInhibitors(*logind); }
};

const Inhibitor lidLock{QStringLiteral("sleep:handle-lid-switch"), QStringLiteral("Stayvant"),
                        QStringLiteral("Keeps the computer running with the lid closed while an agent works"),
                        QStringLiteral("block")};

TEST_F(LogindSleepSwitchTest, LocksWithTheStateFileAndGivesBothBack)
{
    auto sleepSwitch = makeSwitch();
    ASSERT_TRUE(sleepSwitch->disableSleep());
    // Compares all four fields of the lock, and a second lock would fail too.
    EXPECT_EQ(inhibitors(), std::vector{lidLock});
    EXPECT_EQ(readFile(stateFile), "0");
    struct stat folderStatus = {}, fileStatus = {};
    ASSERT_EQ(::stat(stateFolder.c_str(), &folderStatus), 0);
    ASSERT_EQ(::stat(stateFile.c_str(), &fileStatus), 0);
    // The mask drops the file type bits and leaves the permissions: access for the owner alone.
    EXPECT_EQ(folderStatus.st_mode & 07777, 0700u);
    EXPECT_EQ(fileStatus.st_mode & 07777, 0600u);

    sleepSwitch->restoreSleep();
    EXPECT_FALSE(fs::exists(stateFile));
    EXPECT_TRUE(waitUntil([&] { return inhibitors().empty(); }));
}

TEST_F(LogindSleepSwitchTest, TheLockEndsWithItsOwner)
{
    auto sleepSwitch = makeSwitch();
    ASSERT_TRUE(sleepSwitch->disableSleep());
    sleepSwitch.reset();
    EXPECT_TRUE(waitUntil([&] { return inhibitors().empty(); }));
    EXPECT_TRUE(fs::exists(stateFile)); // left for the next start, which removes it
    // A new switch that never took a lock still removes the file an earlier one left.
    makeSwitch()->restoreSleep();
    EXPECT_FALSE(fs::exists(stateFile));
}

TEST_F(LogindSleepSwitchTest, AnUnsafeFolderOrNoLogindTakesNoLock)
{
    struct Case
    {
        const char *name;
        std::function<void(LogindSleepSwitchTest &)> arrange;
    };
    const std::vector<Case> cases{
        {"symlinked folder",
         [](LogindSleepSwitchTest &t) {
             // The target has fitting permissions, so the symlink is the only reason left to
             // refuse.
             fs::create_directories(t.folder / "elsewhere");
             ::chmod((t.folder / "elsewhere").c_str(), 0700);
             fs::create_directory_symlink(t.folder / "elsewhere", t.stateFolder);
         }},
        {"group-writable folder",
         [](LogindSleepSwitchTest &t) {
             // The mode is set afterwards because the umask could strip the group's write bit at
             // creation.
             fs::create_directories(t.stateFolder);
             ::chmod(t.stateFolder.c_str(), 0770);
         }},
        {"a file where the folder belongs", [](LogindSleepSwitchTest &t) { writeFile(t.stateFolder, "x"); }},
        {"no logind", [](LogindSleepSwitchTest &t) { t.logind->kill(); }},
    };
    for (const Case &c : cases) {
        fs::remove_all(folder / "elsewhere");
        // Removes a symlink itself and not what it points to, which is why "elsewhere" is removed
        // separately.
        fs::remove_all(stateFolder);
        c.arrange(*this);
        auto sleepSwitch = makeSwitch();
        EXPECT_FALSE(sleepSwitch->disableSleep()) << c.name;
        EXPECT_FALSE(sleepSwitch->isHoldingLock()) << c.name;
        if (logind->isRunning()) {
            EXPECT_TRUE(inhibitors().empty()) << c.name;
        }
        // Nothing may have been written through the symlink either.
        EXPECT_FALSE(fs::exists(folder / "elsewhere" / "lid-helper-state")) << c.name;
    }
}

} // namespace
