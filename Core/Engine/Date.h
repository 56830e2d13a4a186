#pragma once

#include <chrono>
#include <functional>

namespace stayvant {

// Time intervals in seconds, fractional like the system's own. A double keeps every instant from
// the distant past to the distant future representable, where nanosecond counts would overflow.
using Seconds = std::chrono::duration<double>;

// A moment in time on the system (wall) clock.
using Date = std::chrono::time_point<std::chrono::system_clock, Seconds>;

// Far enough ahead that no deadline of a person's life reaches it (1 January 4001 UTC).
inline constexpr Date distantFuture{Seconds{64'092'211'200.0}};
// Far enough behind that every real moment follows it (1 January 0001 UTC).
inline constexpr Date distantPast{Seconds{-62'135'596'800.0}};

// The engine reads time only through an injected clock, so tests control it.
using Clock = std::function<Date()>;

// The real clock.
Date systemNow();
Clock systemClock();

// Seconds since 1 January 1970 UTC, and back.
constexpr double secondsSince1970(Date date) { return date.time_since_epoch().count(); }
constexpr Date dateFromSecondsSince1970(double seconds) { return Date{Seconds{seconds}}; }

} // namespace stayvant
