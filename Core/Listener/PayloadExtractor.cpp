#include "Core/Listener/PayloadExtractor.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>

namespace stayvant::PayloadExtractor {

namespace {

constexpr std::array<std::string_view, 3> sessionKeys{"session_id", "conversation_id", "sessionId"};
constexpr std::array<std::string_view, 4> toolKeys{"tool_use_id", "tool_call_id", "call_id", "toolUseId"};
constexpr std::size_t maxIDLength = 200;

// A non-empty printable-ASCII string of at most 200 characters, else any number as decimal text.
std::optional<std::string> acceptableValue(const nlohmann::json &value)
{
    if (value.is_string()) {
        const auto &text = value.get_ref<const std::string &>();
        if (!text.empty() && text.size() <= maxIDLength && !containsControlOrNonASCII(text))
            return text;
        return std::nullopt;
    }
    if (value.is_number_integer())
        return value.dump();
    if (value.is_number_float()) {
        char digits[32];
        auto end = std::to_chars(digits, digits + sizeof digits, value.get<double>()).ptr;
        return std::string(digits, end);
    }
    return std::nullopt;
}

template<std::size_t N>
std::optional<std::string> firstAcceptable(const nlohmann::json &object,
                                           const std::array<std::string_view, N> &keys)
{
    for (std::string_view key : keys) {
        auto member = object.find(key);
        if (member == object.end())
            continue;
        if (auto value = acceptableValue(*member))
            return value;
    }
    return std::nullopt;
}

} // namespace

IDs extract(std::string_view body)
{
    if (body.empty())
        return {};
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object())
        return {};
    return IDs{firstAcceptable(json, sessionKeys), firstAcceptable(json, toolKeys),
               json.contains("cursor_version")};
}

bool containsControlOrNonASCII(std::string_view text)
{
    // In UTF-8 every byte of a scalar above U+007F is 0x80 or more; the ASCII controls (Cc) are below
    // 0x20 and 0x7F, and ASCII has no Cf scalar.
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F)
            return true;
    }
    return false;
}

} // namespace stayvant::PayloadExtractor
