#pragma once

#include <vector>

namespace stayvant {

// What keeps the machine from reacting to its lid while a lease runs.
class SleepSwitch
{
public:
    virtual ~SleepSwitch() = default;

    // Takes the switch and records that it must be given back; false when either failed.
    virtual bool disableSleep() = 0;
    // Gives the switch back and forgets the record; also what a new process does first, for a run
    // that ended without it.
    virtual void restoreSleep() = 0;
};

class FakeSleepSwitch : public SleepSwitch
{
public:
    enum class Call { disable, restore };

    bool disableSleep() override
    {
        calls.push_back(Call::disable);
        disabled = succeeds;
        return succeeds;
    }
    void restoreSleep() override
    {
        calls.push_back(Call::restore);
        disabled = false;
    }

    bool succeeds = true;
    bool disabled = false;
    std::vector<Call> calls;
};

} // namespace stayvant
