/*
 * Hands out clock functions that read this object's time live, so it must outlive them.
 */
#include "tests/support/FakeClock.h"

namespace stayvant::testing {

FakeClock::FakeClock(Date start)
    : m_now(start)
{
}

Clock FakeClock::clock() const
{
    return [this] { return m_now; };
}

} // namespace stayvant::testing
