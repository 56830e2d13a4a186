/*
 * Pins the names that the helper, its clients and the installed files must agree on, without
 * needing a bus.
 */
#include "LidHelperShared/LidHelper.h"

#include <gtest/gtest.h>

#include <string>

using namespace stayvant;

TEST(LidHelperProtocol, NamesAreDerivedFromTheBusName)
{
    const std::string bus = LidHelper::busName;
    EXPECT_EQ(LidHelper::interfaceName, bus + ".LidHelper");
    EXPECT_EQ(LidHelper::serviceFileName, bus + ".service");
    EXPECT_EQ(LidHelper::polkitAction, bus + ".lease");
}

TEST(LidHelperProtocol, RefusalNamesRoundTripAndNothingElseParses)
{
    for (const auto refusal : {LidHelper::Refusal::lowBattery, LidHelper::Refusal::hot, LidHelper::Refusal::failed})
        EXPECT_EQ(LidHelper::refusalFromName(LidHelper::refusalName(refusal)), refusal);
    // Parsing is exact: another capitalisation, a trailing blank or an empty text gives no
    // refusal.
    for (const char *text : {"", "Hot", "hot ", "lowbattery", "FAILED"})
        EXPECT_EQ(LidHelper::refusalFromName(text), std::nullopt) << text;
}
