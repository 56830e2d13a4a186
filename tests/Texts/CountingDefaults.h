#pragma once

#include "Platform/UserDefaults.h"

namespace stayvant {

// Counts the writes, so a test can tell that nothing was written at all.
class CountingDefaults : public InMemoryUserDefaults
{
public:
    void set(std::string_view key, DefaultsValue value) override
    {
        ++writes;
        InMemoryUserDefaults::set(key, std::move(value));
    }
    void remove(std::string_view key) override
    {
        ++writes;
        InMemoryUserDefaults::remove(key);
    }
    int writes = 0;
};

} // namespace stayvant
