/*
 * Reads the system's wall clock and offers that reader as a Clock.
 */
#include "Core/Engine/Date.h"

namespace stayvant {

Date systemNow()
{
    return std::chrono::time_point_cast<Seconds>(std::chrono::system_clock::now());
}

Clock systemClock()
{
    return &systemNow;
}

} // namespace stayvant
