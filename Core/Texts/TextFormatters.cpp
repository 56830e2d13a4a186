/*
 * Words durations, times and numbers for a locale by building ICU formatters on each call. An ICU
 * status runs through the steps of each formatter; ICU calls do nothing once it holds a failure,
 * so one check near the end can cover several steps. On failure the result is an empty text,
 * except that integer falls back to plain digits. elapsed does no formatting itself but rounds to
 * minutes and hands them to minutes.
 */
#include "Core/Texts/TextFormatters.h"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numberformatter.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace stayvant::TextFormatters {

namespace {

std::string utf8(const icu::UnicodeString &text)
{
    std::string result;
    text.toUTF8String(result);
    return result;
}

// ICU counts time in milliseconds since 1970, hence the factor of 1000.
UDate icuDate(Date date)
{
    return secondsSince1970(date) * 1000.0;
}

} // namespace

std::string minutes(std::int64_t minutes, UnitWidth width, const icu::Locale &locale)
{
    // Negative input becomes 0 here; otherwise both the division and the remainder could turn out
    // negative and neither unit would be shown sensibly.
    minutes = std::max<std::int64_t>(minutes, 0);
    const std::int64_t hours = minutes / 60;
    const std::int64_t rest = minutes % 60;
    UErrorCode status = U_ZERO_ERROR;
    std::vector<icu::Measure> measures;
    if (hours > 0)
        measures.emplace_back(icu::Formattable(hours), icu::MeasureUnit::createHour(status), status);
    // Zero minutes stays when it is the only unit, so that nothing is never shown as an empty text.
    if (rest > 0 || hours == 0)
        measures.emplace_back(icu::Formattable(rest), icu::MeasureUnit::createMinute(status), status);
    // The measures were added from the larger unit to the smaller, and the formatter keeps that
    // order while joining them as the locale does. For 90 minutes it gets 1 hour and 30 minutes.
    const icu::MeasureFormat format(
        locale, width == UnitWidth::wide ? UMEASFMT_WIDTH_WIDE : UMEASFMT_WIDTH_SHORT, status);
    icu::UnicodeString text;
    icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
    format.formatMeasures(measures.data(), int32_t(measures.size()), text, position, status);
    return U_SUCCESS(status) ? utf8(text) : std::string();
}

std::string runningTime(std::int64_t minutes, const icu::Locale &locale)
{
    minutes = std::max<std::int64_t>(minutes, 0);
    // Each unit holds what the larger ones leave over. 1565 minutes give 1 day, 26 % 24 = 2 hours
    // and 5 minutes.
    const std::int64_t units[] = {minutes / 1440, minutes / 60 % 24, minutes % 60};
    UErrorCode status = U_ZERO_ERROR;
    std::vector<icu::Measure> measures;
    // Zero units are skipped without counting toward the two, so 1445 minutes give {1, 0, 5} and
    // show the day and the 5 minutes. 1565 minutes stop after the hours.
    for (int unit = 0; unit < 3 && measures.size() < 2; ++unit) {
        if (units[unit] == 0)
            continue;
        // The create functions return a new unit that the caller owns; the Measure built below
        // adopts it, so it must not be deleted here.
        icu::MeasureUnit *measure = unit == 0   ? icu::MeasureUnit::createDay(status)
                                    : unit == 1 ? icu::MeasureUnit::createHour(status)
                                                : icu::MeasureUnit::createMinute(status);
        measures.emplace_back(icu::Formattable(units[unit]), measure, status);
    }
    // Only 0 minutes leaves the list empty, and it still needs a unit to show.
    if (measures.empty())
        measures.emplace_back(icu::Formattable(std::int64_t(0)), icu::MeasureUnit::createMinute(status),
                              status);
    const icu::MeasureFormat format(locale, UMEASFMT_WIDTH_SHORT, status);
    icu::UnicodeString text;
    icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
    format.formatMeasures(measures.data(), int32_t(measures.size()), text, position, status);
    return U_SUCCESS(status) ? utf8(text) : std::string();
}

std::string elapsed(Date start, Date now, const icu::Locale &locale)
{
    // Fractions of a second are cut before the rounding below, so 89.9 s counts as 89 s and shows
    // 1 minute.
    const double difference = std::trunc(secondsSince1970(now) - secondsSince1970(start));
    // A start in the future, a NaN, or anything under a minute shows one minute.
    constexpr double limit = double(std::numeric_limits<std::int64_t>::max() / 2);
    // The comparison is false for a NaN, which therefore takes the 60. Capping at half the integer
    // range keeps the cast defined and leaves room for the 30 added next.
    const std::int64_t seconds = difference >= 60 ? std::int64_t(std::min(difference, limit)) : 60;
    // Adding half a minute before the whole-number division rounds halves up: 149 s gives 179 / 60
    // = 2, 150 s gives 180 / 60 = 3.
    return minutes((seconds + 30) / 60, UnitWidth::abbreviated, locale);
}

std::string clockTime(Date moment, const icu::Locale &locale, const icu::TimeZone &zone)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    // Checked before the generator is used, since it may be null after a failure.
    if (U_FAILURE(status))
        return {};
    // "j" is the locale's preferred hour: 12- or 24-hour as its hour cycle says.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"jmm"), status);
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status))
        return {};
    // Without this the format would use the process's default time zone instead of the one asked
    // for.
    format.setTimeZone(zone);
    icu::UnicodeString text;
    format.format(icuDate(moment), text);
    return utf8(text);
}

std::string relativeTime(Date moment, Date now, const icu::Locale &locale, const icu::TimeZone &zone)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(zone, locale, status);
    // The calendar starts at now and is moved toward the moment, so a past moment gives negative
    // counts and a future one positive counts. The zone matters because days and larger units are
    // counted on the calendar, not as fixed numbers of seconds.
    calendar.setTime(icuDate(now), status);
    const UDate target = icuDate(moment);
    // Walk from the largest unit down: each step moves the calendar by whole units toward the
    // moment, so the first non-zero count is the unit that names the distance.
    struct Step
    {
        UCalendarDateFields field;
        URelativeDateTimeUnit unit;
    };
    constexpr std::array<Step, 7> steps{{
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},
        {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK},
        {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},
        {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    }};
    // These values stand when every step counts zero, that is, when the moment is less than a
    // second away; the formatter then words it as "now".
    double offset = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Step &step : steps) {
        // Counts whole units only and drops the remainder. A moment 5 minutes back gives 0 down to
        // the hours and then -5 minutes; one 1 hour 59 minutes ahead stops at 1 hour.
        const int32_t count = calendar.fieldDifference(target, step.field, status);
        if (U_FAILURE(status))
            return {};
        if (count != 0) {
            offset = count;
            unit = step.unit;
            break;
        }
    }
    const icu::RelativeDateTimeFormatter format(locale, nullptr, UDAT_STYLE_LONG,
                                                UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString text;
    // format picks a named phrase such as "yesterday" where there is one; formatNumeric would
    // write the number instead.
    format.format(offset, unit, text, status);
    return U_SUCCESS(status) ? utf8(text) : std::string();
}

std::string percent(std::int64_t percentage, const icu::Locale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    // The percent unit adds the sign without scaling, so the value 20 shows as 20 percent and must
    // not be passed as a fraction.
    const icu::UnicodeString text = icu::number::NumberFormatter::withLocale(locale)
                                        .unit(icu::MeasureUnit::getPercent())
                                        .precision(icu::number::Precision::integer())
                                        .formatInt(percentage, status)
                                        .toString(status);
    return U_SUCCESS(status) ? utf8(text) : std::string();
}

std::string integer(std::int64_t value, const icu::Locale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = icu::number::NumberFormatter::withLocale(locale)
                                        .grouping(UNUM_GROUPING_OFF)
                                        .precision(icu::number::Precision::integer())
                                        .formatInt(value, status)
                                        .toString(status);
    // The fallback uses ASCII digits, so a number is shown even when ICU fails.
    return U_SUCCESS(status) ? utf8(text) : std::to_string(value);
}

} // namespace stayvant::TextFormatters
