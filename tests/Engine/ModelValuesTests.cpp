/*
 * Checks the small value types of the engine: equality that takes in the payload and not just the
 * case, the text of hold keys, the list of candidate ports and the limits of the date range. The
 * values are built in place and compared, with no shared state between tests.
 */
#include "Core/Engine/ModelValues.h"

#include <gtest/gtest.h>

#include <set>

using namespace stayvant;

namespace {

// A fixed moment, so no result depends on the real clock.
const Date t0{Seconds{1'800'000'000.0}};

TEST(ModelValues, EqualityComparesCaseAndPayload)
{
    ExternalHold hold{ExternalHold::MCP{}, "client", std::nullopt, t0, t0 + Seconds{60}};
    ExternalHold later = hold;
    later.since = t0 + Seconds{1};
    EXPECT_NE(hold, later);
    EXPECT_EQ(hold, ExternalHold(hold));

    // The two origins differ in their last text alone, which must be enough to make them unequal.
    ExternalHold::Origin a = ExternalHold::Edition{"detail", "gearshape", "reason one"};
    ExternalHold::Origin b = ExternalHold::Edition{"detail", "gearshape", "reason two"};
    EXPECT_NE(a, b);
    EXPECT_NE(ExternalHold::Origin(ExternalHold::MCP{}), ExternalHold::Origin(ExternalHold::Terminal{}));

    EXPECT_NE(ManualMode::until(t0), ManualMode::until(t0 + Seconds{1}));
    EXPECT_EQ(ManualMode::off(), ManualMode{});
    EXPECT_NE(ManualMode::off(), ManualMode::indefinitely());

    EXPECT_NE(ListenerStatus::portConflict(49137, true), ListenerStatus::portConflict(49137, false));
    EXPECT_EQ(ListenerStatus::failed("x"), ListenerStatus::failed("x"));
    EXPECT_EQ(ListenerStatus{}, ListenerStatus::starting());
    EXPECT_EQ(ListenerStatus::listening(49143).listeningPort(), 49143);
    EXPECT_FALSE(ListenerStatus::anotherInstanceRunning().listeningPort());
}

TEST(ModelValues, HoldKeysAndPortPlan)
{
    EXPECT_EQ(HoldKey::terminal("42"), "terminal:42");
    EXPECT_EQ(HoldKey::edition("pid-7"), "edition:pid-7");
    // An MCP key carries no prefix, unlike the terminal and edition keys.
    EXPECT_EQ(HoldKey::mcp("ABC-DEF"), "ABC-DEF");

    EXPECT_EQ(PortPlan::candidates, (std::array<std::uint16_t, 6>{49137, 49143, 49129, 49121, 49113, 49107}));
    // A set drops duplicates, so a size of 6 proves that the candidates are distinct.
    EXPECT_EQ(std::set<std::uint16_t>(PortPlan::candidates.begin(), PortPlan::candidates.end()).size(), 6u);
    EXPECT_EQ(PortPlan::defaultPort, 49137);
}

TEST(ModelValues, DistantFutureDoesNotOverflow)
{
    EXPECT_GT(distantFuture, t0 + Seconds{100.0 * 365 * 86400});
    EXPECT_LT(distantPast, Date{});
    // Adding a day must still give a later date, which an infinite value would not.
    EXPECT_GT(distantFuture + Seconds{86400}, distantFuture);
}

} // namespace
