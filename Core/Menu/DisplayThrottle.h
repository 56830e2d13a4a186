#pragma once

#include "Core/Engine/Date.h"

namespace stayvant {

// The rate limit of the menu's refreshes: at most one a second. Times are on the scheduler's
// monotonic clock, so a wall clock set back cannot lengthen the wait.
struct DisplayThrottle
{
    Seconds interval{1.0};
    // When the last refresh started; far in the past before the first.
    Seconds lastRun{-1.0e9};
    // A delayed refresh is waiting.
    bool isScheduled = false;

    // How long the next refresh must wait at `now`; zero or less means at once.
    Seconds remainingWait(Seconds now) const { return interval - (now - lastRun); }
};

} // namespace stayvant
