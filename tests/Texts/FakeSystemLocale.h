#pragma once

#include "Core/Texts/SystemLocale.h"

namespace stayvant {

// A system whose languages, region and clock the test sets.
class FakeSystemLocale : public SystemLocale
{
public:
    std::vector<std::string> languages{"en-US"};
    std::optional<std::string> region{"US"};
    HourCycle cycle = HourCycle::h12;

    std::vector<std::string> preferredLanguages() const override { return languages; }
    std::optional<std::string> regionCode() const override { return region; }
    HourCycle hourCycle() const override { return cycle; }
};

} // namespace stayvant
