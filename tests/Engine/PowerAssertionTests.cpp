/*
 * Checks that a PowerAssertion replaces what it holds without a gap: the new system assertion is
 * created before the old one is released. Each table row is a list of steps played against a
 * FakePowerInhibitor, which logs the calls it gets and numbers granted assertions from 1. The test
 * then compares the log, the id still held and the number of losses reported. Two separate tests
 * cover an inhibitor that outlives the assertion and the names of the assertion types.
 */
#include "Core/Engine/PowerAssertion.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace stayvant;

namespace {

using Call = FakePowerInhibitor::Call;
using Action = Call::Action;
constexpr auto systemSleep = InhibitKind::idleSystemSleep;
constexpr auto displaySleep = InhibitKind::idleDisplaySleep;

// The expected log entry for a request that was granted under this id.
Call created(std::uint32_t id, InhibitKind kind, std::string reason)
{
    return {Action::create, id, kind, std::move(reason)};
}
// A refused request is logged too, with id 0 because no assertion came of it.
Call refused(InhibitKind kind, std::string reason)
{
    return {Action::create, 0, kind, std::move(reason)};
}
// Kind and reason are fixed here. Each assertion released in the table was created with
// systemSleep, and the log entry carries no reason.
Call released(std::uint32_t id)
{
    return {Action::release, id, systemSleep, {}};
}

// One action of a row. The display flag and the reason matter to hold alone, and the id to
// systemTakesBack; other kinds leave them at their defaults.
struct Step
{
    enum class Kind { hold, release, refuseFromNowOn, grantFromNowOn, systemTakesBack } kind;
    bool keepDisplayOn = false;
    std::string reason;
    std::uint32_t id = 0; // of systemTakesBack
};
Step hold(bool keepDisplayOn, std::string reason)
{
    return {Step::Kind::hold, keepDisplayOn, std::move(reason)};
}
const Step releaseStep{Step::Kind::release, false, {}};
const Step refuse{Step::Kind::refuseFromNowOn, false, {}};
const Step grant{Step::Kind::grantFromNowOn, false, {}};
Step takeBack(std::uint32_t id)
{
    return {Step::Kind::systemTakesBack, false, {}, id};
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct Case
{
    const char *name;
    std::vector<Step> steps;
    std::vector<Call> calls;           // every call the inhibitor saw, in order
    std::optional<std::uint32_t> held; // heldAssertionID at the end
    // Counts calls of the lost handler. Zero suits the rows in which the system takes nothing
    // back.
    int lossesReported = 0;
};

class PowerAssertionReplacement : public ::testing::TestWithParam<Case>
{
};

TEST_P(PowerAssertionReplacement, MakesExactlyTheseCallsInThisOrder)
{
    // Shared, so the test can still read the log and change the fake's answers while the assertion
    // uses it.
    auto inhibitor = std::make_shared<FakePowerInhibitor>();
    PowerAssertion assertion(inhibitor);
    int lossesReported = 0;
    assertion.setLostHandler([&] { ++lossesReported; });
    for (const Step &step : GetParam().steps) {
        switch (step.kind) {
        case Step::Kind::hold:
            assertion.hold(step.keepDisplayOn, step.reason);
            break;
        case Step::Kind::release:
            assertion.release();
            break;
        // Changes only how the fake answers later requests; nothing is logged and the assertion is
        // not told.
        case Step::Kind::refuseFromNowOn:
            inhibitor->refuse = true;
            break;
        case Step::Kind::grantFromNowOn:
            inhibitor->refuse = false;
            break;
        // Plays the system dropping an assertion by itself, which is why it goes through the
        // inhibitor and not through the assertion.
        case Step::Kind::systemTakesBack:
            inhibitor->lose(step.id);
            break;
        }
    }
    EXPECT_EQ(inhibitor->calls, GetParam().calls);
    EXPECT_EQ(lossesReported, GetParam().lossesReported);
    EXPECT_EQ(assertion.heldAssertionID(), GetParam().held);
    // Whatever is held is exactly the one assertion the object reports.
    if (GetParam().held)
        EXPECT_EQ(inhibitor->held, std::vector<std::uint32_t>{*GetParam().held});
    else
        EXPECT_TRUE(inhibitor->held.empty());
}

// In the row RefusedReplacementKeepsTheOldAndRetriesNextTime, "one" gets id 1 and both requests
// for "two" are refused with id 1 kept. Once requests are granted again, "two" gets id 2, since
// refusals use up no number, and only then is 1 released. In
// TakenBackIsForgottenSoTheSameHoldAsksAgain, the system drops 1, so the release that follows
// makes no call and the same hold creates 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, PowerAssertionReplacement,
    ::testing::Values(
        Case{"SameArgumentsTwiceCreateOne",
             {hold(false, "Claude is working"), hold(false, "Claude is working")},
             {created(1, systemSleep, "Claude is working")},
             1},
        Case{"NewReasonIsCreatedBeforeTheOldIsReleased",
             {hold(false, "one"), hold(false, "two")},
             {created(1, systemSleep, "one"), created(2, systemSleep, "two"), released(1)},
             2},
        Case{"NewTypeReplacesLikewise",
             {hold(false, "one"), hold(true, "one")},
             {created(1, systemSleep, "one"), created(2, displaySleep, "one"), released(1)},
             2},
        Case{"ReasonsAreComparedExactly",
             {hold(false, "Working"), hold(false, "working"), hold(false, "working ")},
             {created(1, systemSleep, "Working"), created(2, systemSleep, "working"), released(1),
              created(3, systemSleep, "working "), released(2)},
             3},
        Case{"ReleaseWithNothingHeldMakesNoCall", {releaseStep, releaseStep}, {}, std::nullopt},
        Case{"ReleaseThenHoldAgainCreatesAnew",
             {hold(false, "one"), releaseStep, releaseStep, hold(false, "one")},
             {created(1, systemSleep, "one"), released(1), created(2, systemSleep, "one")},
             2},
        Case{"RefusedWithNothingHeldHoldsNothing", {refuse, hold(true, "one")}, {refused(displaySleep, "one")}, std::nullopt},
        Case{"RefusedReplacementKeepsTheOldAndRetriesNextTime",
             {hold(false, "one"), refuse, hold(false, "two"), hold(false, "two"), grant, hold(false, "two")},
             {created(1, systemSleep, "one"), refused(systemSleep, "two"), refused(systemSleep, "two"),
              created(2, systemSleep, "two"), released(1)},
             2},
        Case{"RefusedReplacementStillKnowsWhatItHolds",
             {hold(false, "one"), refuse, hold(false, "two"), hold(false, "one")},
             {created(1, systemSleep, "one"), refused(systemSleep, "two")},
             1},
        Case{"TakenBackIsForgottenSoTheSameHoldAsksAgain",
             {hold(false, "one"), takeBack(1), releaseStep, hold(false, "one")},
             {created(1, systemSleep, "one"), created(2, systemSleep, "one")},
             2,
             1},
        Case{"TakingBackAnAssertionNoLongerHeldChangesNothing",
             {hold(false, "one"), hold(false, "two"), takeBack(1), hold(false, "two")},
             {created(1, systemSleep, "one"), created(2, systemSleep, "two"), released(1)},
             2,
             0}),
    [](const ::testing::TestParamInfo<Case> &row) { return std::string(row.param.name); });

// The inner scope ends the assertion while the test's own pointer keeps the inhibitor alive.
TEST(PowerAssertion, AnInhibitorThatOutlivesItReportsToNobody)
{
    auto inhibitor = std::make_shared<FakePowerInhibitor>();
    {
        PowerAssertion assertion(inhibitor);
        assertion.setLostHandler([] { FAIL() << "reported after the assertion was gone"; });
        assertion.hold(false, "one");
    }
    // The first granted assertion had id 1. Reporting its loss now must not reach the handler,
    // whose FAIL would mark the test as failed.
    inhibitor->lose(1);
}

// These texts are the macOS names of the two assertion types, so they must match to the letter.
// The argument is the keep-display-on flag.
TEST(PowerAssertion, TypeNames)
{
    EXPECT_EQ(PowerAssertion::assertionType(false), "PreventUserIdleSystemSleep");
    EXPECT_EQ(PowerAssertion::assertionType(true), "PreventUserIdleDisplaySleep");
}

} // namespace
