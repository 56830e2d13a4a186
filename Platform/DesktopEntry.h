#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stayvant {

// The "[Desktop Entry]" group of a .desktop file: its keys and values as written (escapes kept),
// localized keys under their full name ("Name[de]").
struct DesktopEntry
{
    std::map<std::string, std::string, std::less<>> values;

    std::optional<std::string> value(std::string_view key) const;
    // The value for the language (a POSIX locale name such as "de_DE.UTF-8@euro"), matched in the
    // order desktop entries use: lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang, then the
    // key without a locale.
    std::optional<std::string> localizedValue(std::string_view key, std::string_view language) const;
    bool isTrue(std::string_view key) const;
};

DesktopEntry parseDesktopEntry(std::string_view text);
std::optional<DesktopEntry> readDesktopEntry(const std::filesystem::path &path);

// The words of an Exec value: quoting and escapes undone, field codes (%f, %U, …) dropped.
std::vector<std::string> execWords(std::string_view exec);

} // namespace stayvant
