/*
 * Pins the exact wording of durations, clock times, relative times and percentages in several
 * languages. Dates, locales and zones are passed in, most of them measured from one fixed moment,
 * so the machine's clock and settings do not matter. The expected strings, spaces included, rest
 * on ICU's locale data and may need a change when that data does.
 */
#include "Core/Texts/AppLanguage.h"
#include "Core/Texts/SystemLocale.h"
#include "Core/Texts/TextFormatters.h"

#include <gtest/gtest.h>

#include <memory>

using namespace stayvant;
namespace F = TextFormatters;

namespace {

// ICU's spaces: narrow no-break before a day period, no-break before a percent sign.
#define NNBSP "\u202F"
// Macros rather than constants, so that they join the string literals around them.
#define NBSP "\u00A0"

icu::Locale localeOf(const char *code, const char *region, HourCycle cycle)
{
    return AppLanguage::makeLocale(code, std::string(region), cycle);
}

// These locales are built before main runs, so makeLocale must work during static initialisation.
const icu::Locale enUS = localeOf("en", "US", HourCycle::h12);
const icu::Locale enGB = localeOf("en", "GB", HourCycle::h23);
const icu::Locale de = localeOf("de", "DE", HourCycle::h23);
const icu::Locale ru = localeOf("ru", "RU", HourCycle::h23);

// 14 November 2023, 15:07:00 UTC.
const Date afternoon = dateFromSecondsSince1970(1'699'974'420);

// The caller owns the zone that ICU creates. For an unknown id ICU returns a zone that behaves
// like GMT, not null, so a misspelt name would show up only as a wrong time.
std::unique_ptr<icu::TimeZone> zone(const char *id)
{
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
}

struct MinutesCase
{
    std::int64_t minutes;
    const char *wide;
    const char *abbreviated;
};

} // namespace

TEST(TextFormatters, MinutesShowHoursAndMinutesWithoutZeroUnitsOrDays)
{
    // Hours are the largest unit here, so 1440 minutes stay "24 hours", and negative counts are
    // treated as zero.
    const MinutesCase english[] = {
        {45, "45 minutes", "45 min"},
        {60, "1 hour", "1 hr"},
        {61, "1 hour, 1 minute", "1 hr, 1 min"},
        {90, "1 hour, 30 minutes", "1 hr, 30 min"},
        {1440, "24 hours", "24 hr"},
        // Nothing at all is still a duration: zero of the smallest unit, never an empty text.
        {0, "0 minutes", "0 min"},
        {-5, "0 minutes", "0 min"},
    };
    for (const MinutesCase &c : english) {
        EXPECT_EQ(F::minutes(c.minutes, F::UnitWidth::wide, enUS), c.wide) << c.minutes;
        EXPECT_EQ(F::minutes(c.minutes, F::UnitWidth::abbreviated, enUS), c.abbreviated) << c.minutes;
    }
    EXPECT_EQ(F::minutes(90, F::UnitWidth::abbreviated, enGB), "1 hr, 30 mins");
    EXPECT_EQ(F::minutes(90, F::UnitWidth::wide, de), "1 Stunde, 30 Minuten");
    EXPECT_EQ(F::minutes(90, F::UnitWidth::abbreviated, de), "1 Std., 30 Min.");
    EXPECT_EQ(F::minutes(61, F::UnitWidth::wide, ru), "1 час 1 минута");
    EXPECT_EQ(F::minutes(1440, F::UnitWidth::wide, ru), "24 часа");
}

TEST(TextFormatters, ElapsedIsAtLeastOneMinuteAndRoundsHalvesUp)
{
    // Seconds are cut, then rounded to minutes: 89.99 becomes 89 and gives 1, while 150 is 2.5
    // minutes and gives 3. 3570 seconds are 59.5 minutes, which round to 60 and so read "1 hr".
    const struct
    {
        double seconds;
        const char *expected;
    } cases[] = {
        {0, "1 min"},    {-100, "1 min"},                   // a start in the future
        {59.9, "1 min"}, {89, "1 min"},   {89.99, "1 min"}, // cut to whole seconds before rounding
        {90, "2 min"},   {150, "3 min"},  {151, "3 min"},
        {3'600, "1 hr"}, {3'570, "1 hr"}, {25 * 3'600, "25 hr"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(F::elapsed(afternoon, afternoon + Seconds(c.seconds), enUS), c.expected) << c.seconds;
    EXPECT_EQ(F::elapsed(afternoon, afternoon + Seconds(150), de), "3 Min.");
    EXPECT_EQ(F::elapsed(afternoon, afternoon + Seconds(5'400), ru), "1 ч 30 мин");
    // The widest span only has to give some text; its wording is left open.
    EXPECT_EQ(F::elapsed(distantPast, distantFuture, enUS).empty(), false);
}

TEST(TextFormatters, RunningTimeShowsTheTwoLargestUnits)
{
    // Units of zero are passed over before two are chosen. 1565 minutes are 1 day, 2 hours and 5
    // minutes, and the minutes are dropped; 1445 minutes have no hours, so the minutes take the
    // second place.
    const struct
    {
        std::int64_t minutes;
        const char *expected;
    } cases[] = {
        {0, "0 min"},
        {-5, "0 min"},
        {59, "59 min"},
        {60, "1 hr"},
        {125, "2 hr, 5 min"},
        {1'440, "1 day"},
        {1'445, "1 day, 5 min"},
        {1'565, "1 day, 2 hr"},
        {10 * 1'440 + 59, "10 days, 59 min"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(F::runningTime(c.minutes, enUS), c.expected) << c.minutes;
    EXPECT_EQ(F::runningTime(125, de), "2 Std., 5 Min.");
}

TEST(TextFormatters, ClockTimeFollowsTheHourCycleAndZone)
{
    const auto utc = zone("UTC");
    EXPECT_EQ(F::clockTime(afternoon, enUS, *utc), "3:07" NNBSP "PM");
    EXPECT_EQ(F::clockTime(afternoon, enGB, *utc), "15:07");
    EXPECT_EQ(F::clockTime(afternoon, de, *utc), "15:07");
    // The hour cycle wins over the habit of the region, in both directions.
    EXPECT_EQ(F::clockTime(afternoon, localeOf("de", "DE", HourCycle::h12), *utc), "3:07" NNBSP "PM");
    EXPECT_EQ(F::clockTime(afternoon, localeOf("en", "US", HourCycle::h23), *utc), "15:07");
    EXPECT_EQ(F::clockTime(afternoon, ru, *zone("Europe/Moscow")), "18:07");
}

TEST(TextFormatters, RelativeTimeNamesTheLargestUnit)
{
    const auto utc = zone("UTC");
    // Amounts are cut, not rounded: 90 seconds ago is "1 minute ago". 26 hours before 15:07 is
    // 13:07 on the day before, hence "yesterday".
    const struct
    {
        double offset;
        const icu::Locale *locale;
        const char *expected;
    } cases[] = {
        {-300, &enUS, "5 minutes ago"},    {-90, &enUS, "1 minute ago"},
        {-59, &enUS, "59 seconds ago"},    {-0.5, &enUS, "now"},
        {7'200, &enUS, "in 2 hours"},      {-26 * 3'600, &enUS, "yesterday"},
        {-8 * 86'400, &enGB, "last week"}, {-300, &de, "vor 5 Minuten"},
        {-26 * 3'600, &de, "gestern"},     {-300, &ru, "5 минут назад"},
        {7'200, &ru, "через 2 часа"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(F::relativeTime(afternoon + Seconds(c.offset), afternoon, *c.locale, *utc), c.expected)
            << c.offset;
}

TEST(TextFormatters, PercentUsesTheLocalePattern)
{
    // The argument is a whole percentage, 20 and not 0.2. The locale decides on the space and on
    // the side of the sign, which Turkish puts in front.
    EXPECT_EQ(F::percent(20, enUS), "20%");
    EXPECT_EQ(F::percent(0, enUS), "0%");
    EXPECT_EQ(F::percent(20, enGB), "20%");
    EXPECT_EQ(F::percent(20, de), "20" NBSP "%");
    EXPECT_EQ(F::percent(100, ru), "100" NBSP "%");
    EXPECT_EQ(F::percent(20, localeOf("tr", "TR", HourCycle::h23)), "%20");
}
