#pragma once

#include "Core/Engine/Date.h"

#include <cstdint>
#include <string>

#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace stayvant {

// Durations, clock times, relative times and percentages in a locale's conventions (CLDR data
// through ICU). Each call builds its formatter afresh, so a change of language shows at once.
namespace TextFormatters {

// CLDR's short unit names (en: hr, min) or long ones (en: hour, minutes).
enum class UnitWidth : std::uint8_t { abbreviated, wide };

// Hours and minutes, zero units left out, no day unit: 90 → "1 hr, 30 min", 1440 → "24 hr".
// 0 (or less) shows as zero minutes.
std::string minutes(std::int64_t minutes, UnitWidth width, const icu::Locale &locale);

// A running time in days, hours and minutes, abbreviated: the two largest units that are not zero,
// any smaller one dropped (1 day 2 hr 5 min → "1 day, 2 hr"; 1 day 5 min stays). 0 (or less) shows
// as zero minutes.
std::string runningTime(std::int64_t minutes, const icu::Locale &locale);

// The time from start to now in whole minutes, abbreviated: the seconds are cut to whole seconds,
// raised to at least 60, and rounded to the nearest minute with halves going up (150 s → 3 min).
std::string elapsed(Date start, Date now, const icu::Locale &locale);

// The locale's short time of day, with the locale's hour cycle (its "hc" keyword).
std::string clockTime(Date moment, const icu::Locale &locale, const icu::TimeZone &zone);

// The distance from now to the moment in the largest calendar unit that is not zero, with long
// unit names and named phrases where the language has them ("yesterday", "5 minutes ago", "now").
std::string relativeTime(Date moment, Date now, const icu::Locale &locale, const icu::TimeZone &zone);

// A whole percentage with the locale's percent pattern: en "20%", de "20 %".
std::string percent(std::int64_t percentage, const icu::Locale &locale);

// A whole number in the locale's own digits (ar "٢٥"), never grouped.
std::string integer(std::int64_t value, const icu::Locale &locale);

} // namespace TextFormatters

} // namespace stayvant
