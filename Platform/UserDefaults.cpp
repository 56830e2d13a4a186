/*
 * Reads typed settings as booleans or texts, and implements the store that keeps them in a map.
 * boolValue() and stringValue() go through the virtual object(), so the conversions are the same
 * for whichever store supplies the value.
 */
#include "Platform/UserDefaults.h"

namespace stayvant {

namespace {

// Looks only at the start of the text: " +007" loses its space, sign and zeros and is true for the
// 7, while "0.5" stops at the point and is false.
bool textBoolValue(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    if (i >= text.size())
        return false;
    const char c = text[i];
    if (c == 'Y' || c == 'y' || c == 'T' || c == 't')
        return true;
    while (i < text.size() && text[i] == '0')
        ++i;
    return i < text.size() && text[i] >= '1' && text[i] <= '9';
}

} // namespace

bool UserDefaults::boolValue(std::string_view key) const
{
    const auto value = object(key);
    if (!value)
        return false;
    if (auto flag = std::get_if<bool>(&*value))
        return *flag;
    if (auto integer = std::get_if<std::int64_t>(&*value))
        return *integer != 0;
    if (auto real = std::get_if<double>(&*value))
        return *real != 0.0;
    if (auto text = std::get_if<std::string>(&*value))
        return textBoolValue(*text);
    // Dates and lists have no boolean reading.
    return false;
}

std::optional<std::string> UserDefaults::stringValue(std::string_view key) const
{
    const auto value = object(key);
    if (value) {
        if (auto text = std::get_if<std::string>(&*value))
            return *text;
    }
    return std::nullopt;
}

std::optional<DefaultsValue> InMemoryUserDefaults::object(std::string_view key) const
{
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

void InMemoryUserDefaults::set(std::string_view key, DefaultsValue value)
{
    // Replaces an earlier value together with its type.
    m_values.insert_or_assign(std::string(key), std::move(value));
}

void InMemoryUserDefaults::remove(std::string_view key)
{
    auto it = m_values.find(key);
    if (it != m_values.end())
        m_values.erase(it);
}

} // namespace stayvant
