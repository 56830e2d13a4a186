/*
 * Tests the Linux power inhibitor, mostly through PowerAssertion, against mock services on two
 * private D-Bus buses. The fixture starts the buses and then the mocks; a test may change how the
 * portal mock answers, calls hold and release, and asks both mocks what they hold. Replies and
 * releases can arrive after the call that caused them, so states are polled with waitUntil instead
 * of being read once. Killing a mock or a bus shows that one back end is enough and that with
 * neither nothing is granted.
 */
#include "Core/Engine/PowerAssertion.h"
#include "Platform/LinuxPowerInhibitor.h"
#include "tests/support/PrivateBus.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusMetaType>

using namespace stayvant;
using namespace stayvant::testing;
using namespace std::chrono_literals;

namespace {

// Calls on this interface steer or question the mock itself, as opposed to the service it plays.
const QString mockInterface = QStringLiteral("org.freedesktop.DBus.Mock");

// The first four fields of a ListInhibitors entry, in the order of the reply. The user and process
// numbers are left out so that entries can be compared with fixed values.
struct LogindInhibitor
{
    QString what, who, why, mode;
    friend bool operator==(const LogindInhibitor &, const LogindInhibitor &) = default;
};
struct PortalInhibition
{
    uint flags;
    QString reason;
    friend bool operator==(const PortalInhibition &, const PortalInhibition &) = default;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of its
// type. It makes a failed list comparison readable.
void PrintTo(const LogindInhibitor &i, std::ostream *os)
{
    *os << (i.what + QLatin1Char('|') + i.who + QLatin1Char('|') + i.why + QLatin1Char('|') + i.mode).toStdString();
}
void PrintTo(const PortalInhibition &i, std::ostream *os)
{
    *os << i.flags << '|' << i.reason.toStdString();
}

// Both buses, systemd-logind's mock on the system bus and a portal mock on the session bus.
class InhibitorBuses : public ::testing::Test
{
protected:
    // The buses are declared before the mocks because members are destroyed in reverse order: each
    // mock goes while its bus object still exists.
    PrivateBus system{PrivateBus::Kind::system};
    PrivateBus session{PrivateBus::Kind::session};
    std::unique_ptr<DBusMock> logind;
    std::unique_ptr<DBusMock> portal;

    void SetUp() override
    {
        // The mocks need running buses. A fatal failure in SetUp also keeps the test body from
        // running, so no test uses a null mock.
        ASSERT_TRUE(system.isRunning()) << system.error().toStdString();
        ASSERT_TRUE(session.isRunning()) << session.error().toStdString();
        logind = std::make_unique<DBusMock>(system, QStringLiteral("logind"), QStringLiteral("org.freedesktop.login1"));
        portal = std::make_unique<DBusMock>(session, supportFile(QStringLiteral("dbusmock/portal_inhibit.py")),
                                            QStringLiteral("org.freedesktop.portal.Desktop"));
        ASSERT_TRUE(logind->isRunning()) << logind->error().toStdString();
        ASSERT_TRUE(portal->isRunning()) << portal->error().toStdString();
    }

    // The value stays a uint all the way because Qt sends that as the D-Bus type u; an int would
    // go out as i and not match a method that takes u.
    void setPortal(const char *method, uint value)
    {
        portal->call(QStringLiteral("/org/freedesktop/portal/desktop"), mockInterface, QString::fromLatin1(method),
                     {QVariant::fromValue(value)});
    }

    std::shared_ptr<LinuxPowerInhibitor> makeInhibitor()
    {
        return std::make_shared<LinuxPowerInhibitor>(system.connect(), session.connect());
    }

    // Asks the mock afresh on each call. Once the logind mock is killed, the tests count on an
    // empty list coming back.
    std::vector<LogindInhibitor> logindInhibitors()
    {
        const QDBusMessage reply = logind->call(QStringLiteral("/org/freedesktop/login1"),
                                                QStringLiteral("org.freedesktop.login1.Manager"),
                                                QStringLiteral("ListInhibitors"));
        std::vector<LogindInhibitor> list;
        const QDBusArgument array = reply.arguments().value(0).value<QDBusArgument>();
        array.beginArray();
        while (!array.atEnd()) {
            LogindInhibitor inhibitor;
            uint uid = 0, pid = 0;
            array.beginStructure();
            // The fields must be extracted in the order they have in the message; uid and pid are
            // read and dropped.
            array >> inhibitor.what >> inhibitor.who >> inhibitor.why >> inhibitor.mode >> uid >> pid;
            array.endStructure();
            list.push_back(inhibitor);
        }
        array.endArray();
        return list;
    }

    // Like logindInhibitors, but over the mock interface. The object path that comes first in each
    // entry is dropped, since no fixed value could be expected for it.
    std::vector<PortalInhibition> portalInhibitions()
    {
        const QDBusMessage reply =
            portal->call(QStringLiteral("/org/freedesktop/portal/desktop"), mockInterface, QStringLiteral("ListInhibitions"));
        std::vector<PortalInhibition> list;
        const QDBusArgument array = reply.arguments().value(0).value<QDBusArgument>();
        array.beginArray();
        while (!array.atEnd()) {
            PortalInhibition inhibition;
            QDBusObjectPath path;
            array.beginStructure();
            array >> path >> inhibition.flags >> inhibition.reason;
            array.endStructure();
            list.push_back(inhibition);
        }
        array.endArray();
        return list;
    }

    // For every portal Inhibit call: its reason and how many inhibitions held before it.
    std::vector<std::pair<QString, uint>> portalHistory()
    {
        const QDBusMessage reply =
            portal->call(QStringLiteral("/org/freedesktop/portal/desktop"), mockInterface, QStringLiteral("History"));
        std::vector<std::pair<QString, uint>> list;
        const QDBusArgument array = reply.arguments().value(0).value<QDBusArgument>();
        array.beginArray();
        while (!array.atEnd()) {
            QString reason;
            uint before = 0;
            array.beginStructure();
            array >> reason >> before;
            array.endStructure();
            list.emplace_back(reason, before);
        }
        array.endArray();
        return list;
    }

    // Both mocks hold exactly these, once everything on its way has arrived.
    void expectHeld(const std::vector<LogindInhibitor> &atLogind, const std::vector<PortalInhibition> &atPortal)
    {
        EXPECT_TRUE(waitUntil([&] { return logindInhibitors() == atLogind && portalInhibitions() == atPortal; }));
        // waitUntil only tells whether the state was reached; comparing again prints the lists
        // that differ.
        EXPECT_EQ(logindInhibitors(), atLogind);
        EXPECT_EQ(portalInhibitions(), atPortal);
    }
};

// The same idle lock is expected for both values of hold's first argument. Only the portal flags
// tell the two apart.
LogindInhibitor idleLock(const char *why)
{
    return {QStringLiteral("idle"), QStringLiteral("Stayvant"), QString::fromUtf8(why), QStringLiteral("block")};
}

TEST_F(InhibitorBuses, HoldReplaceAndRelease)
{
    PowerAssertion assertion(makeInhibitor());
    // The reason ends in a line break and a three-byte character, and neither may appear in the
    // text that reaches the services.
    assertion.hold(false, "Claude is working\n\xE2\x80\xAE");
    ASSERT_TRUE(assertion.heldAssertionID());
    const auto first = *assertion.heldAssertionID();
    EXPECT_NE(first, 0u);
    expectHeld({idleLock("Claude is working")}, {{4, QStringLiteral("Claude is working")}});

    // The same arguments again: nothing new on either bus.
    assertion.hold(false, "Claude is working\n\xE2\x80\xAE");
    EXPECT_EQ(assertion.heldAssertionID(), first);

    assertion.hold(true, "Codex is working");
    ASSERT_TRUE(assertion.heldAssertionID());
    EXPECT_NE(*assertion.heldAssertionID(), first);
    // Passing true adds 8 to the flags, so the portal holds 12 instead of 4. The first inhibition
    // must be gone from both lists by now.
    expectHeld({idleLock("Codex is working")}, {{4 | 8, QStringLiteral("Codex is working")}});
    // The replacement was asked for while the first inhibition still held: no gap.
    EXPECT_EQ(portalHistory(), (std::vector<std::pair<QString, uint>>{{QStringLiteral("Claude is working"), 0},
                                                                      {QStringLiteral("Codex is working"), 1}}));

    assertion.release();
    EXPECT_EQ(assertion.heldAssertionID(), std::nullopt);
    expectHeld({}, {});
}

TEST_F(InhibitorBuses, APortalRefusalLeavesTheLogindLockHolding)
{
    setPortal("SetResponse", 2);
    PowerAssertion assertion(makeInhibitor());
    int lost = 0;
    assertion.setLostHandler([&] { ++lost; });
    assertion.hold(false, "Cursor is working");
    ASSERT_TRUE(assertion.heldAssertionID());
    expectHeld({idleLock("Cursor is working")}, {});
    // The check above can pass before the refusal arrives, because the portal list is empty from
    // the start. A fixed wait is needed to show that nothing happens afterwards.
    processEventsFor(200ms); // the refusal has been handled; nothing else changes
    EXPECT_EQ(logindInhibitors(), std::vector<LogindInhibitor>{idleLock("Cursor is working")});
    EXPECT_TRUE(assertion.heldAssertionID());
    EXPECT_EQ(lost, 0);

    assertion.release();
    expectHeld({}, {});
}

TEST_F(InhibitorBuses, ALateRefusalWithNoLogindLockLosesTheAssertion)
{
    // With logind gone the portal is the only back end left, so its refusal takes away the last
    // thing that could hold.
    logind->kill();
    setPortal("SetResponse", 2);
    PowerAssertion assertion(makeInhibitor());
    int lost = 0;
    assertion.setLostHandler([&] { ++lost; });
    assertion.hold(false, "Codex is working");
    EXPECT_TRUE(assertion.heldAssertionID()); // the verdict comes after the call
    EXPECT_TRUE(waitUntil([&] { return lost == 1; }));
    EXPECT_EQ(assertion.heldAssertionID(), std::nullopt);

    // Nothing is held, so the same hold asks again.
    setPortal("SetResponse", 0);
    assertion.hold(false, "Codex is working");
    EXPECT_TRUE(assertion.heldAssertionID());
    expectHeld({}, {{4, QStringLiteral("Codex is working")}});
    assertion.release();
    expectHeld({}, {});
    // The handler reports a loss from outside; the caller's own release must not count as one.
    EXPECT_EQ(lost, 1);
}

TEST_F(InhibitorBuses, APortalThatAnswersAfterTheTimeoutLeavesNothingBehind)
{
    // Longer than the call timeout: the portal creates its inhibition after we gave up on it.
    setPortal("SetDelay", 2500);
    // The round with logind has to come first, since the mock is not started again after the kill.
    for (const bool logindUp : {true, false}) {
        SCOPED_TRACE(logindUp ? "with logind" : "without logind");
        if (!logindUp)
            logind->kill();
        // Both rounds use the same portal mock and its history keeps growing, so calls are counted
        // from here.
        const std::size_t callsBefore = portalHistory().size();
        PowerAssertion assertion(makeInhibitor());
        assertion.hold(false, "Claude is working");
        // The portal runs into the timeout in both rounds, so logind alone decides whether
        // anything is held.
        EXPECT_EQ(assertion.heldAssertionID().has_value(), logindUp);
        assertion.release();

        // The list of inhibitions is also empty before the portal has taken the call. Waiting for
        // the history entry first keeps the next check from passing too early.
        ASSERT_TRUE(waitUntil([&] { return portalHistory().size() == callsBefore + 1; }))
            << "the portal never took the call";
        // The release came before the portal had created anything, yet the late inhibition still
        // has to be withdrawn.
        EXPECT_TRUE(waitUntil([&] { return portalInhibitions().empty(); })) << "the late inhibition stays";
        EXPECT_EQ(portalInhibitions(), std::vector<PortalInhibition>{});
        EXPECT_EQ(logindInhibitors(), std::vector<LogindInhibitor>{});
    }
}

// Covers the portal on its own; logind on its own is covered by the refusal test above.
TEST_F(InhibitorBuses, EitherBackEndAloneIsEnough)
{
    logind->kill();
    PowerAssertion assertion(makeInhibitor());
    assertion.hold(false, "portal only");
    EXPECT_TRUE(assertion.heldAssertionID());
    expectHeld({}, {{4, QStringLiteral("portal only")}});
    assertion.release();
    EXPECT_TRUE(waitUntil([&] { return portalInhibitions().empty(); }));
}

TEST_F(InhibitorBuses, KilledBusesMakeCreationFailCleanly)
{
    // Kept in a variable as well as shared with the assertion, so that create can be called on it
    // directly at the end.
    auto inhibitor = makeInhibitor();
    PowerAssertion assertion(inhibitor);
    assertion.hold(false, "before");
    ASSERT_TRUE(assertion.heldAssertionID());
    const auto held = assertion.heldAssertionID();

    system.kill();
    session.kill();
    assertion.hold(false, "after");
    EXPECT_EQ(assertion.heldAssertionID(), held); // a refused replacement keeps what was held
    assertion.release();
    // After the release there is no earlier hold to fall back on, so the failure now shows as an
    // empty ID.
    assertion.hold(true, "again");
    EXPECT_EQ(assertion.heldAssertionID(), std::nullopt);
    EXPECT_EQ(inhibitor->create(InhibitKind::idleSystemSleep, "direct"), std::nullopt);
}

TEST(LinuxPowerInhibitor, NoBusAtAllGrantsNothing)
{
    // No connection is registered under this name, so Qt gives back an object that is not
    // connected.
    LinuxPowerInhibitor inhibitor(QDBusConnection(QStringLiteral("stayvant-no-such-connection")),
                                  QDBusConnection(QStringLiteral("stayvant-no-such-connection")));
    EXPECT_EQ(inhibitor.create(InhibitKind::idleDisplaySleep, "nobody listens"), std::nullopt);
    // There is no result to compare: the check is that the call returns.
    inhibitor.release(1); // unknown: ignored
}

} // namespace
