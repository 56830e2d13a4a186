#pragma once

#include "Core/Engine/Date.h"

namespace stayvant::testing {

// A clock the test moves by hand; clock() hands out a function that reads it.
class FakeClock
{
public:
    explicit FakeClock(Date start = Date{Seconds{1'800'000'000.0}});

    Date now() const { return m_now; }
    void set(Date instant) { m_now = instant; }
    void advance(Seconds by) { m_now += by; }
    Clock clock() const;

private:
    Date m_now;
};

} // namespace stayvant::testing
