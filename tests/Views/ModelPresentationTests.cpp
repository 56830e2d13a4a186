/*
 * Checks how core statuses are flattened into plain records of a state name, numbers, texts and
 * flags. Three of the tests run a table: a status goes in, and the resulting record is compared as
 * a whole with the expected one. A value the status lacks becomes -1, 0, false or an empty text,
 * and the last test pins the helpers that choose -1.
 */
#include "Core/Views/ModelPresentation.h"

#include <gtest/gtest.h>

using namespace stayvant;
using namespace stayvant::ModelPresentation;

namespace {

// A fixed moment instead of the clock, so the expected seconds can be written out: now + 60 s is
// 1'800'000'060.
const Date now = dateFromSecondsSince1970(1'800'000'000);

} // namespace

// Port 65535 is the telling case: squeezed into a signed 16-bit number it would read as -1, the
// value that means no port.
TEST(ModelPresentation, ListenerStatusBecomesStatePortAndTexts)
{
    const struct
    {
        ListenerStatus status;
        Listener expected;
    } cases[] = {
        {ListenerStatus::starting(), {"starting", -1, false, ""}},
        {ListenerStatus::listening(49137), {"listening", 49137, false, ""}},
        {ListenerStatus::portConflict(49143, true), {"portConflict", 49143, true, ""}},
        {ListenerStatus::portConflict(65535, false), {"portConflict", 65535, false, ""}},
        {ListenerStatus::failed("Address in use"), {"failed", -1, false, "Address in use"}},
        {ListenerStatus::anotherInstanceRunning(), {"anotherInstanceRunning", -1, false, ""}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(listener(c.status), c.expected) << c.expected.state;
}

// The comparison with now is strict, and a timer that has run out keeps its state name and end
// time: one second late still gives "until" and 1'799'999'999, with only the flag false.
TEST(ModelPresentation, ManualTimerIsActiveOnlyIndefinitelyOrUntilALaterMoment)
{
    const struct
    {
        ManualMode mode;
        Manual expected;
    } cases[] = {
        {ManualMode::off(), {"off", 0, false}},
        {ManualMode::indefinitely(), {"indefinitely", 0, true}},
        {ManualMode::until(now + Seconds(60)), {"until", 1'800'000'060, true}},
        // The end itself counts as passed.
        {ManualMode::until(now), {"until", 1'800'000'000, false}},
        {ManualMode::until(now - Seconds(1)), {"until", 1'799'999'999, false}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(manual(c.mode, now), c.expected) << c.expected.state << " " << c.expected.until;
}

// A date takes two fields, a flag and the seconds, so a connection without one gives false and 0.
// The two closing flags are independent: off has neither, connected only the second, unreadable
// only the first and needsRepair both.
TEST(ModelPresentation, IntegrationStatusBecomesStateDetailsAndFlags)
{
    using Activation = IntegrationStatus::Activation;
    const struct
    {
        IntegrationStatus status;
        Integration expected;
    } cases[] = {
        {IntegrationStatus::connected(std::nullopt), {"connected", false, 0, "", "", false, true}},
        {IntegrationStatus::connected(now), {"connected", true, 1'800'000'000, "", "", false, true}},
        {IntegrationStatus::awaitingActivation(Activation::immediate),
         {"awaitingActivation", false, 0, "immediate", "", false, true}},
        {IntegrationStatus::awaitingActivation(Activation::approveInAgent),
         {"awaitingActivation", false, 0, "approveInAgent", "", true, true}},
        {IntegrationStatus::unreadable("line 3: expected a value"),
         {"unreadable", false, 0, "", "line 3: expected a value", true, false}},
        {IntegrationStatus::notFound(), {"notFound", false, 0, "", "", false, false}},
        {IntegrationStatus::off(), {"off", false, 0, "", "", false, false}},
        {IntegrationStatus::needsAccess(), {"needsAccess", false, 0, "", "", true, false}},
        {IntegrationStatus::removedExternally(), {"removedExternally", false, 0, "", "", true, false}},
        {IntegrationStatus::needsRepair(), {"needsRepair", false, 0, "", "", true, true}},
        {IntegrationStatus::disabledInAgent(), {"disabledInAgent", false, 0, "", "", true, true}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(integration(c.status), c.expected) << c.expected.state << " " << c.expected.activation;
}

TEST(ModelPresentation, MissingPortsAndIdentifiersAreMinusOne)
{
    EXPECT_EQ(port(std::nullopt), -1);
    EXPECT_EQ(port(std::uint16_t(49137)), 49137);
    EXPECT_EQ(port(std::uint16_t(65535)), 65535);
    // Zero is a real identifier, so it cannot stand for a missing one. The largest 32-bit value
    // must come back positive, which needs a result type wider than 32 bits; in a signed 32-bit
    // one it would turn into -1.
    EXPECT_EQ(assertionID(std::nullopt), -1);
    EXPECT_EQ(assertionID(std::uint32_t(0)), 0);
    EXPECT_EQ(assertionID(std::uint32_t(4'294'967'295u)), 4'294'967'295);
}
