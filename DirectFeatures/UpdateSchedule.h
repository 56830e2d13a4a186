#pragma once

#include "Core/Engine/Date.h"

#include <algorithm>
#include <optional>

namespace stayvant::UpdateSchedule {

// The first automatic check waits this long after start, the next ones this long after the last.
inline constexpr Seconds firstDelay{60.0};
inline constexpr Seconds interval{86'400.0};

// How long until an automatic check is due: none yet, or one dated in the future (a clock set
// back), is due now.
inline Seconds untilDue(Date now, std::optional<Date> lastCheck)
{
    if (!lastCheck || *lastCheck > now)
        return Seconds{0.0};
    return std::max(Seconds{0.0}, *lastCheck + interval - now);
}

} // namespace stayvant::UpdateSchedule
