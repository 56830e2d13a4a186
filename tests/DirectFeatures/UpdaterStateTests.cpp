#include "DirectFeatures/UpdaterState.h"

#include "Platform/Updater.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <thread>

using namespace stayvant;

namespace {

TEST(UpdaterState, CanCheckFollowsTheUpdaterThroughTheEventLoop)
{
    FakeUpdater updater;
    UpdaterState state(updater);
    EXPECT_FALSE(state.canCheck()); // until the first value arrives
    state.checkForUpdates();
    QCoreApplication::processEvents();
    EXPECT_TRUE(state.canCheck());

    std::thread([&updater] { updater.setCanCheck(false); }).join();
    EXPECT_TRUE(state.canCheck()); // a value from another thread waits for the main thread
    QCoreApplication::processEvents();
    EXPECT_FALSE(state.canCheck());
    state.checkForUpdates();
    EXPECT_EQ(updater.checks, 0);

    updater.setCanCheck(true);
    QCoreApplication::processEvents();
    state.checkForUpdates();
    EXPECT_EQ(updater.checks, 1);
}

TEST(UpdaterState, TheToggleWritesTheSettingAndLaterStatesReadIt)
{
    FakeUpdater updater;
    updater.setCanCheck(false);
    UpdaterState menuButton(updater);
    UpdaterState section(updater);
    EXPECT_TRUE(section.automaticallyChecks());

    section.setAutomaticallyChecks(false); // shown and written even while no check may start
    EXPECT_FALSE(updater.automaticallyChecks());
    EXPECT_TRUE(menuButton.automaticallyChecks()); // read once, at creation
    EXPECT_FALSE(UpdaterState(updater).automaticallyChecks());
}

} // namespace
