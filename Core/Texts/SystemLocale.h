#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stayvant {

// Whether clock times use a 12-hour cycle with a day-period marker or a 24-hour one.
enum class HourCycle : std::uint8_t { h12, h23 };

// What the system says about the user's languages and formats. Read anew on every call, so that a
// change of the system's settings shows in every text built afterwards.
class SystemLocale
{
public:
    virtual ~SystemLocale() = default;

    // The user's preferred languages as BCP 47 tags, most preferred first.
    virtual std::vector<std::string> preferredLanguages() const = 0;
    // The region of the system's locale ("DE", "US"), or none.
    virtual std::optional<std::string> regionCode() const = 0;
    virtual HourCycle hourCycle() const = 0;
};

// The desktop's settings as Qt reads them (LANGUAGE, LC_* and LANG).
class QtSystemLocale : public SystemLocale
{
public:
    std::vector<std::string> preferredLanguages() const override;
    std::optional<std::string> regionCode() const override;
    HourCycle hourCycle() const override;
};

} // namespace stayvant
