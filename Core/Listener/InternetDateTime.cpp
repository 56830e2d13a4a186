/*
 * Formats a moment as UTC text by splitting its whole seconds into a calendar day and the time
 * within it.
 */
#include "Core/Listener/InternetDateTime.h"

#include <cmath>
#include <cstdio>

namespace stayvant {

std::string internetDateTime(Date date)
{
    using namespace std::chrono;
    // Rounds down before 1970 too: -0.5 becomes -1, giving 23:59:59 on 1969-12-31, where a bare
    // cast would give 0.
    auto seconds = sys_seconds{std::chrono::seconds{std::int64_t(std::floor(secondsSince1970(date)))}};
    auto day = floor<days>(seconds);
    year_month_day ymd{day};
    hh_mm_ss time{seconds - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), int(time.hours().count()), int(time.minutes().count()),
                  int(time.seconds().count()));
    return text;
}

} // namespace stayvant
