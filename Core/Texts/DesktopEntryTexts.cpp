/*
 * Copies a desktop entry line by line and adds the translated names of its launcher actions. In
 * translated, a group header sets the current catalogue key through keyOf, the group's English
 * Name is checked against that key, and nameLines then supplies one line per translated core
 * table. Localized names already present in an action group are dropped first, so feeding the
 * result back in doesn't double them. Lines outside action groups pass through unchanged.
 */
#include "Core/Texts/DesktopEntryTexts.h"

#include "Core/Texts/StringBundle.h"
#include "Core/Texts/TextCatalogue.h"

#include <array>
#include <stdexcept>
#include <utility>

namespace stayvant::DesktopEntryTexts {

namespace {

constexpr std::string_view actionPrefix = "[Desktop Action ";

// The launcher's actions and the menu items they stand for.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> actionKeys{{
    {"settings", "menu.settings"},
    {"keep-awake", "menu.keepAwake"},
    {"stop-keeping-awake", "menu.stopKeepingAwake"},
}};

std::string_view keyOf(std::string_view action)
{
    for (const auto &[id, key] : actionKeys) {
        if (id == action)
            return key;
    }
    throw std::invalid_argument("the desktop action \"" + std::string(action)
                                + "\" has no text in the catalogue");
}

std::string nameLines(std::string_view key)
{
    std::string lines;
    // The bundle's table order is the order of the added lines.
    for (const StringBundle::Table &table : StringBundle::core().tables()) {
        if (table.language == "en")
            continue;
        const std::shared_ptr<const StringTable> opened = StringBundle::core().openTable(table.language);
        // An entry that has only plural forms leaves its format empty and gives no line here, so
        // the launcher falls back to the plain Name.
        if (const StringTable::Entry *entry = opened->find(key); entry && !entry->format.empty())
            lines += "Name[" + locale(table.language) + "]=" + std::string(entry->format) + "\n";
    }
    return lines;
}

} // namespace

std::string locale(std::string_view language)
{
    if (language == "zh-Hans")
        return "zh_CN";
    std::string code(language);
    // Only the first dash is replaced; a code without one, such as "ru", stays as it is.
    if (const std::size_t dash = code.find('-'); dash != std::string::npos)
        code[dash] = '_';
    return code;
}

std::string translated(std::string_view entry)
{
    std::string result;
    std::string_view key; // of the action group being read, empty outside one
    std::size_t start = 0;
    while (start < entry.size()) {
        std::size_t end = entry.find('\n', start);
        // The end lies past the newline, so each line keeps its own ending: "A\nB" splits into
        // "A\n" and "B".
        end = end == std::string_view::npos ? entry.size() : end + 1;
        const std::string_view line = entry.substr(start, end - start);
        // On a blank line find_last_not_of gives npos, and adding 1 wraps to 0, which leaves the
        // content empty.
        const std::string_view content = line.substr(0, line.find_last_not_of("\r\n") + 1);
        start = end;
        if (content.starts_with('[')) {
            // Every header ends the action group before it, so the names of later groups are left
            // alone.
            key = {};
            // "[Desktop Action settings]" has 25 characters; less the prefix's 16 and the bracket,
            // 8 remain for "settings".
            if (content.starts_with(actionPrefix) && content.ends_with(']'))
                key = keyOf(content.substr(actionPrefix.size(), content.size() - actionPrefix.size() - 1));
        } else if (!key.empty() && content.starts_with("Name[")) {
            continue; // replaced by the tables' names
        }
        result += line;
        if (!key.empty() && content.starts_with("Name=")) {
            const std::string_view english = content.substr(std::string_view("Name=").size());
            // The keys of actionKeys must be in the catalogue, since the lookup's result is used
            // directly.
            if (english != TextKey::find(key)->entry().english) {
                throw std::invalid_argument("the desktop action's name \"" + std::string(english)
                                            + "\" is not the menu's \""
                                            + std::string(TextKey::find(key)->entry().english) + "\"");
            }
            // A Name on an unterminated last line needs a newline first, or the first translation
            // would run on from it.
            if (!line.ends_with('\n'))
                result += '\n';
            result += nameLines(key);
        }
    }
    return result;
}

} // namespace stayvant::DesktopEntryTexts
