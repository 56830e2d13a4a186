/*
 * Reads the main group of a .desktop file into a map and answers look-ups on it.
 * readDesktopEntry() loads the file and passes its text to parseDesktopEntry(), which stores the
 * values raw; value() is the look-up that localizedValue() and isTrue() build on. execWords()
 * stands apart and undoes two layers of escaping, so it must get the Exec value just as the map
 * holds it.
 */
#include "Platform/DesktopEntry.h"

#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace stayvant {

// A key that is present with nothing after its "=" gives an empty string, not nullopt.
std::optional<std::string> DesktopEntry::value(std::string_view key) const
{
    const auto it = values.find(key);
    return it == values.end() ? std::nullopt : std::optional(it->second);
}

std::optional<std::string> DesktopEntry::localizedValue(std::string_view key, std::string_view language) const
{
    // "de_DE.UTF-8@euro" splits into name "de_DE", modifier "@euro" and lang "de", so the tries
    // are de_DE@euro, de_DE, de@euro and de.
    std::string_view name = language.substr(0, language.find('.'));
    std::string modifier;
    if (const auto at = language.find('@'); at != std::string_view::npos) {
        modifier = std::string(language.substr(at));
        // Without a codeset, as in "de_DE@euro", the modifier is still part of the name here and
        // has to be cut off.
        name = name.substr(0, name.find('@'));
    }
    const std::string_view lang = name.substr(0, name.find('_'));
    std::vector<std::string> tries;
    if (!modifier.empty())
        tries.push_back(std::string(name) + modifier);
    tries.push_back(std::string(name));
    if (!modifier.empty())
        tries.push_back(std::string(lang) + modifier);
    tries.push_back(std::string(lang));
    for (const auto &locale : tries) {
        // These names mean untranslated text, so the plain key answers. "C.UTF-8" was already cut
        // to "C" above.
        if (locale.empty() || locale == "C" || locale == "POSIX")
            continue;
        if (auto found = value(std::string(key) + "[" + locale + "]"))
            return found;
    }
    return value(key);
}

bool DesktopEntry::isTrue(std::string_view key) const
{
    // A missing key compares unequal, and so does any other spelling such as "True" or "1".
    return value(key) == "true";
}

DesktopEntry parseDesktopEntry(std::string_view text)
{
    DesktopEntry entry;
    bool inGroup = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Files with CRLF line ends would otherwise keep the '\r' in each value and in the group
        // name.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // Only the first group named so counts; actions and others follow it.
            if (inGroup)
                break;
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inGroup)
            continue;
        // The first '=' separates, so "Exec=env A=b app" keeps "env A=b app" as its value.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string_view key = line.substr(0, equals);
        std::string_view value = line.substr(equals + 1);
        while (!key.empty() && key.back() == ' ')
            key.remove_suffix(1);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        // try_emplace leaves an existing key alone: of duplicate keys the first counts.
        entry.values.try_emplace(std::string(key), std::string(value));
    }
    return entry;
}

std::optional<DesktopEntry> readDesktopEntry(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    // An empty file gives an entry without values, not nullopt, which stands for a file that could
    // not be opened.
    text << in.rdbuf();
    return parseDesktopEntry(text.str());
}

std::vector<std::string> execWords(std::string_view exec)
{
    // First the string escapes of the value (\s, \\ …), then the Exec quoting rules.
    std::string unescaped;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        // A backslash at the very end has nothing to escape and stays as it is.
        if (exec[i] != '\\' || i + 1 == exec.size()) {
            unescaped += exec[i];
            continue;
        }
        switch (const char next = exec[++i]) {
        case 's':
            unescaped += ' ';
            break;
        case 't':
            unescaped += '\t';
            break;
        case 'n':
            unescaped += '\n';
            break;
        case 'r':
            unescaped += '\r';
            break;
        case '\\':
            unescaped += '\\';
            break;
        default:
            // An unknown escape keeps its backslash for the second pass: \" arrives there
            // unchanged and, inside quotes, gives a literal quote.
            unescaped += '\\';
            unescaped += next;
        }
    }
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        // Inside quotes, spaces and '%' are plain text and a backslash makes the next character
        // literal. Four backslashes in the file become two in the first pass and one here.
        if (quoted) {
            if (c == '"')
                quoted = false;
            else if (c == '\\' && i + 1 < unescaped.size())
                word += unescaped[++i];
            else
                word += c;
        } else if (c == '"') {
            quoted = true;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord)
                words.push_back(std::exchange(word, {}));
            inWord = false;
        } else if (c == '%' && i + 1 < unescaped.size()) {
            // "%%" gives a percent sign; another code vanishes with its letter, so "--url=%u"
            // becomes "--url=".
            if (unescaped[++i] == '%')
                word += '%';
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no space after it. An unclosed quote ends here too, with the rest of the
    // line as one word.
    if (inWord)
        words.push_back(word);
    // A field code that stood alone leaves an empty word behind.
    std::erase_if(words, [](const std::string &w) { return w.empty(); });
    return words;
}

} // namespace stayvant
