#pragma once

#include <charconv>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace stayvant::kernel {

// The first line of a sysfs attribute without trailing blanks or CR, or none when it cannot be read.
std::optional<std::string> firstLine(const std::filesystem::path &file);

// An attribute holding one whole integer and nothing else, or none.
std::optional<long long> integer(const std::filesystem::path &file);

// The number at the start of a /proc field (what follows it is ignored), or none.
template<typename Number>
std::optional<Number> leadingNumber(std::string_view text)
{
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data())
        return std::nullopt;
    return value;
}

// The boot time, in seconds since 1970, from the text of /proc/stat ("btime" line), or none.
inline std::optional<long long> bootTime(std::string_view procStat)
{
    const auto at = procStat.find("\nbtime ");
    if (at == std::string_view::npos)
        return std::nullopt;
    return leadingNumber<long long>(procStat.substr(at + 7));
}

} // namespace stayvant::kernel
