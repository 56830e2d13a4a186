#pragma once

#include "Core/Engine/Date.h"

#include <optional>

namespace stayvant {

// Whether a signal heard at `now` is recorded as the last one: when none is recorded yet, when the
// recorded one predates the installation, when it is a minute old or more, or when it lies ahead
// of now (the clock was set back). Keeps the settings store to about one write a minute per agent.
namespace StampingRule {

inline constexpr Seconds interval{60};

bool records(std::optional<Date> last, std::optional<Date> installedAt, Date now);

} // namespace StampingRule

} // namespace stayvant
