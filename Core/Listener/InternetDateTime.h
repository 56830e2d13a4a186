#pragma once

#include "Core/Engine/Date.h"

#include <string>

namespace stayvant {

// The moment as an internet date-time in UTC with whole seconds: "2025-06-18T11:30:00Z".
// Fractions of a second are dropped.
std::string internetDateTime(Date date);

} // namespace stayvant
