#pragma once

#include "Core/Engine/Date.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace stayvant {

// A stored setting. Values keep their type across restarts: a number stays a number, a flag a
// flag, a date a date.
using DefaultsValue = std::variant<bool, std::int64_t, double, std::string, Date, std::vector<std::string>>;

// The application's settings store: typed values under text keys. Used from the main thread,
// except where a component guards its own use.
class UserDefaults
{
public:
    virtual ~UserDefaults() = default;

    virtual std::optional<DefaultsValue> object(std::string_view key) const = 0;
    virtual void set(std::string_view key, DefaultsValue value) = 0;
    virtual void remove(std::string_view key) = 0;

    // The store's own boolean reading: a flag as itself, a number when non-zero, a text that starts
    // (after spaces) with Y, y, T, t or a digit 1-9 after optional zeros; anything else, and a
    // missing key, false.
    bool boolValue(std::string_view key) const;
    // The text stored under the key, when it is a text.
    std::optional<std::string> stringValue(std::string_view key) const;
};

// A store that lives in memory only: for tests, and as the fallback when no file can be used.
class InMemoryUserDefaults : public UserDefaults
{
public:
    std::optional<DefaultsValue> object(std::string_view key) const override;
    void set(std::string_view key, DefaultsValue value) override;
    void remove(std::string_view key) override;

    const std::map<std::string, DefaultsValue, std::less<>> &values() const { return m_values; }

private:
    std::map<std::string, DefaultsValue, std::less<>> m_values;
};

} // namespace stayvant
