/*
 * Runs the tray monitor against a mocked StatusNotifierWatcher on a private session bus and checks
 * the verdict drawn from its state: icon hidden, shown or not yet known. Each step changes the bus
 * from outside, by a mock starting or dying or a connection registering or closing, then waits
 * until the monitor's state shows the change before it reads the verdict. The steps of the long
 * test build on each other, so their order matters. The last test needs no bus: it feeds times and
 * points to the rule that tells the click that closed the popover from a new one.
 */
#include "Core/Menu/StatusItemController.h"
#include "Platform/TrayHostMonitor.h"

#include "tests/support/PrivateBus.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

namespace stayvant::testing {
namespace {

const QString watcherName = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherTemplate = QStringLiteral("dbusmock/status_notifier_watcher.py");

// An empty result means the question is open: the monitor has not been answered yet. The first
// argument stays true, so the verdicts compared here differ only through the monitor's state.
std::optional<bool> hidden(const TrayHostMonitor &monitor)
{
    return StatusItemController::iconIsHidden(true, monitor.state());
}

// Registers an item with the watcher from the connection that will own it.
void registerItem(QDBusConnection &connection, const QString &service)
{
    QDBusMessage call = QDBusMessage::createMethodCall(watcherName, QStringLiteral("/StatusNotifierWatcher"),
                                                       watcherName, QStringLiteral("RegisterStatusNotifierItem"));
    call << service;
    // Blocking works here because the watcher runs in a process of its own. A failed ASSERT leaves
    // only this helper; the test goes on and stops at its next wait.
    const QDBusMessage reply = connection.call(call, QDBus::Block, 5000);
    ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
}

TEST(TrayHostMonitorTest, FollowsTheWatcherItsHostAndOurItem)
{
    PrivateBus bus(PrivateBus::Kind::session);
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    DBusTrayHostMonitor monitor(bus.connect());
    const auto state = [&] { return monitor.state(); };

    ASSERT_TRUE(waitUntil([&] { return state().answered; })) << "no first answer";
    EXPECT_EQ(hidden(monitor), true) << "no watcher";

    {
        // The braces bound the mock's life: its destructor takes the watcher's name off the bus,
        // which the wait after the block looks for.
        DBusMock withoutHost(bus, supportFile(watcherTemplate), watcherName, QStringLiteral(R"({"host": false})"));
        ASSERT_TRUE(withoutHost.isRunning()) << withoutHost.error().toStdString();
        ASSERT_TRUE(waitUntil([&] { return state().watcherPresent; }));
        EXPECT_FALSE(state().hostRegistered);
        EXPECT_EQ(hidden(monitor), true) << "a watcher without a host";
    }
    ASSERT_TRUE(waitUntil([&] { return !state().watcherPresent; })) << "the watcher left";

    DBusMock watcher(bus, supportFile(watcherTemplate), watcherName);
    ASSERT_TRUE(watcher.isRunning()) << watcher.error().toStdString();
    ASSERT_TRUE(waitUntil([&] { return state().hostRegistered; }));
    EXPECT_EQ(hidden(monitor), true) << "a host that does not list us";

    // Another process's item: the watcher's own name.
    QDBusConnection ours = bus.connect();
    registerItem(ours, watcherName);
    QDBusConnection item = bus.connect();
    registerItem(item, item.baseService());
    ASSERT_TRUE(waitUntil([&] { return state().itemListed; })) << "our item was listed";
    EXPECT_EQ(hidden(monitor), false);
    // The old answer is dropped at once, so the open verdict must be read before any wait lets the
    // new answer in.
    monitor.refresh();
    EXPECT_EQ(hidden(monitor), std::nullopt) << "not answered until the watcher is read again";
    ASSERT_TRUE(waitUntil([&] { return state().answered; }));
    EXPECT_EQ(hidden(monitor), false);

    // Read before the handle is replaced, because disconnectFromBus finds the connection by its
    // name.
    const QString itemConnection = item.name();
    item = QDBusConnection(QString()); // the last reference goes, so the connection closes
    QDBusConnection::disconnectFromBus(itemConnection);
    ASSERT_TRUE(waitUntil([&] { return !state().itemListed; })) << "our item left with its connection";
    EXPECT_EQ(hidden(monitor), true);

    QDBusConnection second = bus.connect();
    registerItem(second, second.baseService());
    ASSERT_TRUE(waitUntil([&] { return state().itemListed; }));
    watcher.kill();
    ASSERT_TRUE(waitUntil([&] { return !state().watcherPresent; })) << "the watcher was killed";
    EXPECT_EQ(hidden(monitor), true);

    // GNOME Shell's extension lists an item registered by a unique name as "name@path".
    DBusMock back(bus, supportFile(watcherTemplate), watcherName, QStringLiteral(R"({"listing": "gnome"})"));
    ASSERT_TRUE(back.isRunning()) << back.error().toStdString();
    ASSERT_TRUE(waitUntil([&] { return state().hostRegistered; }));
    // The connection outlived the killed watcher, but the new one starts with an empty list, so
    // the item has to be registered again.
    registerItem(second, second.baseService());
    ASSERT_TRUE(waitUntil([&] { return state().itemListed; })) << "registered again with the new watcher";
    EXPECT_EQ(hidden(monitor), false);
}

TEST(TrayHostMonitorTest, NoSessionBusMeansNoHost)
{
    DBusTrayHostMonitor monitor(QDBusConnection(QStringLiteral("not connected")));
    ASSERT_TRUE(waitUntil([&] { return monitor.state().answered; }));
    EXPECT_EQ(hidden(monitor), true);
    // No wait follows: without a bus the answer stands, where a connected monitor would go back to
    // not knowing.
    monitor.refresh();
    EXPECT_EQ(hidden(monitor), true) << "nothing to read again";
}

// The click that closed the popover by taking its activation reaches the icon as an Activate a
// moment later: that one is not taken again. A hand moves a few pixels between press and release.
TEST(StatusItemControllerTest, TellsTheClosingClickFromANewOne)
{
    const QPoint closedAt(900, 120);
    // The cases fit a limit on the sum of both offsets: (905, 125) is 5 + 5 = 10 away and still
    // counts as the same place, (906, 125) is 6 + 5 = 11 and does not.
    const int slop = 10;
    struct Case
    {
        const char *what;
        double after;
        std::optional<QPoint> pointer;
        bool closing;
    };
    for (const Case &c : std::initializer_list<Case>{
             {"the same place, at once", 0.05, closedAt, true},
             {"one pixel further", 0.05, QPoint(901, 120), true},
             {"a few pixels further", 0.05, QPoint(904, 126), true},
             {"the slop, exactly", 0.05, QPoint(905, 125), true},
             {"beyond the slop: a click elsewhere, then one on the icon", 0.05, QPoint(906, 125), false},
             {"far away", 0.05, QPoint(300, 500), false},
             {"the pointer not known", 0.05, std::nullopt, true},
             {"too late, the same place", StatusItemController::reopenGuardSeconds, closedAt, false},
             {"too late, the pointer not known", 1.0, std::nullopt, false}}) {
        // The popover closes at 10.0 s. An unknown pointer leaves the decision to time alone, and
        // a click exactly reopenGuardSeconds later already counts as new.
        EXPECT_EQ(StatusItemController::isClosingClick(10.0, closedAt, 10.0 + c.after, c.pointer, slop), c.closing)
            << c.what;
    }
}

} // namespace
} // namespace stayvant::testing
