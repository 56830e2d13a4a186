#pragma once

#include <chrono>
#include <functional>

namespace stayvant::testing {

// Spins the calling thread's event loop until the condition holds or the timeout passes; returns
// the condition.
bool waitUntil(const std::function<bool()> &condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Spins the event loop for a while, to let anything still on its way arrive.
void processEventsFor(std::chrono::milliseconds duration);

} // namespace stayvant::testing
