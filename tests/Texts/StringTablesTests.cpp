/*
 * Checks the catalogue of English texts, the translation tables of both bundles and the lookup
 * that joins them. The table tests walk a bundle's tables, find the catalogue entry for a line's
 * key and hold the line against it: one test looks for wrong lines, another for missing or surplus
 * ones. ICU's plural rules decide which forms a language needs, so a table can fail when ICU's
 * data changes although the table did not. The LocalizedText tests leave the shipped tables aside
 * and use small ones built in place to check fallback, isolation and the choice of plural forms.
 */
#include "Core/Texts/AppLanguage.h"
#include "Core/Texts/LocalizedText.h"
#include "Core/Texts/StringBundle.h"
#include "Core/Texts/TextCatalogue.h"
#include "Core/Texts/TextFormat.h"

#include <unicode/plurrule.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace stayvant;

namespace stayvant {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of TextFormat. It counts arguments from one, as the formats do: an integer with index 0 prints
// as "%lld #1".
void PrintTo(const TextFormat::Placeholder &placeholder, std::ostream *os)
{
    *os << (placeholder.type == TextFormat::Type::integer ? "%lld" : "%@") << " #"
        << placeholder.argument + 1;
}
} // namespace stayvant

namespace {

std::vector<TextFormat::Placeholder> sortedPlaceholders(std::string_view format, TextFormat::Kind kind)
{
    std::vector<TextFormat::Placeholder> placeholders = TextFormat::parse(format, kind).placeholders;
    // A translation may reorder its arguments, so the order of appearance must not count. "%2$@ –
    // %1$lld" parses to text 1, integer 0 and becomes integer 0, text 1, the same list as an
    // English "%lld … %@".
    std::ranges::sort(placeholders, {}, &TextFormat::Placeholder::argument);
    return placeholders;
}

// Asks ICU for the plural keywords of the language, for example "one" and "other" for German but
// "other" alone for Japanese. Both table tests measure the tables against this set.
std::set<std::string> pluralCategories(std::string_view language)
{
    UErrorCode status = U_ZERO_ERROR;
    // ICU hands over ownership of the rules and of the keyword enumeration below, hence the
    // unique_ptr around each.
    const std::unique_ptr<icu::PluralRules> rules(
        icu::PluralRules::forLocale(icu::Locale::forLanguageTag(language, status), status));
    const std::unique_ptr<icu::StringEnumeration> keywords(rules->getKeywords(status));
    std::set<std::string> categories;
    // The enumeration owns the characters it returns and may reuse them on the next call, so each
    // keyword is copied into a std::string at once. A null pointer ends the loop.
    while (const char *keyword = keywords->next(nullptr, status))
        categories.insert(keyword);
    return categories;
}

// Names and literals that every translation keeps as they stand.
constexpr std::string_view protectedTokens[] = {"Stayvant",
                                                "Claude Code",
                                                "Cursor",
                                                "Codex",
                                                "~/.zshrc",
                                                "/hooks",
                                                "127.0.0.1",
                                                "keep_mac_awake",
                                                "allow_sleep",
                                                "get_status",
                                                "MCP",
                                                "Model Context Protocol",
                                                "zsh",
                                                "bash",
                                                "stayvant",
                                                "Ctrl+C",
                                                "sudo apt install",
                                                "GNOME",
                                                "💤",
                                                "👀"};

// Words that name another platform's parts: no text, English included, may use them.
constexpr std::string_view forbiddenWords[] = {"Mac", "macOS", "Dock", "Finder", "⌘", "Login Items"};

// Each mark takes three bytes in UTF-8. The searches below compare whole byte sequences, so they
// never need to split the text into characters.
constexpr std::string_view isolateStart = "\u2068";
constexpr std::string_view isolateEnd = "\u2069";

// Looks at single bytes and ignores the C locale. The bytes of a non-ASCII character are no
// letters here, so a forbidden word written directly against Arabic, Cyrillic or Japanese text
// still counts as standing alone.
bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The word stands on its own: no Latin letter touches it ("keep_mac_awake" is no "Mac").
bool containsWord(std::string_view text, std::string_view word)
{
    // A hit inside a longer word does not end the search; it goes on one byte later, so
    // "keepsMacAwake on a Mac" is caught at its second "Mac". The comparison is case-sensitive,
    // which is why the list of words holds both "Mac" and "macOS".
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const bool before = at > 0 && isAsciiLetter(text[at - 1]);
        // The start and the end of the text count as borders, and the size check keeps the index
        // inside the text. Digits, underscores and punctuation are borders too.
        const bool after = at + word.size() < text.size() && isAsciiLetter(text[at + word.size()]);
        if (!before && !after)
            return true;
    }
    return false;
}

// A token whose punctuation would be reordered in a right-to-left sentence.
bool hasPunctuation(std::string_view token)
{
    // std::ispunct is undefined for negative values, which the bytes of UTF-8 text can be where
    // char is signed; hence the cast. "~/.zshrc" and "keep_mac_awake" have punctuation, "Claude
    // Code" has none because a space does not count.
    return std::ranges::any_of(token, [](char c) { return std::ispunct(static_cast<unsigned char>(c)); });
}

// Every occurrence of the token sits inside an isolate (U+2068 … U+2069).
bool isIsolatedEverywhere(std::string_view text, std::string_view token)
{
    // A text without the token passes, as there is nothing to isolate; the caller checks
    // separately that the token is there.
    for (std::size_t at = text.find(token); at != std::string_view::npos; at = text.find(token, at + 1)) {
        int depth = 0;
        for (std::size_t i = 0; i < at; ++i) {
            if (text.substr(i).starts_with(isolateStart))
                ++depth;
            else if (text.substr(i).starts_with(isolateEnd))
                --depth;
        }
        // An open isolate is not enough: a closing mark must also follow somewhere after the
        // token's last byte.
        if (depth <= 0 || text.find(isolateEnd, at + token.size()) == std::string_view::npos)
            return false;
    }
    return true;
}

// "Settings › General" and the other tabs, in English and as the table words them.
struct SettingsPath
{
    std::string english;
    std::string translated;
};

// Builds the pairs from the catalogue's "settings.tab." keys, so a new tab is covered without a
// change here. It needs the core table, since the label of the menu item and those of the tabs are
// looked up there.
std::vector<SettingsPath> settingsPaths(const StringTable &core)
{
    // A key that the table lacks gives an empty string, so no null entry is read.
    const auto translation = [&](std::string_view key) {
        const StringTable::Entry *entry = core.find(key);
        return entry ? std::string(entry->format) : std::string();
    };
    // The menu item's label may end in an ellipsis, which a path does not show: "Settings…"
    // becomes "Settings". The character is several bytes long, so its byte length is taken off
    // rather than one char.
    const auto withoutEllipsis = [](std::string text) {
        if (text.ends_with("…"))
            text.resize(text.size() - std::string_view("…").size());
        return text;
    };
    std::vector<SettingsPath> paths;
    for (const TextEntry &entry : textCatalogue) {
        if (!entry.key.starts_with("settings.tab."))
            continue;
        paths.push_back({"Settings › " + std::string(entry.english),
                         withoutEllipsis(translation("menu.settings")) + " › " + translation(entry.key)});
    }
    return paths;
}

// Ties a bundle to the id that catalogue entries carry, so that a line found in one bundle can be
// checked against the bundle its entry asks for. The pointer only borrows the bundle.
struct BundleCase
{
    const StringBundle *bundle;
    TextBundleId id;
};

} // namespace

TEST(TextCatalogue, HoldsEveryKeyOnceByFamily)
{
    // The families a key may start with; a misspelt one is a key nobody looks up.
    const std::set<std::string_view> families{
        "about",    "access", "agent", "assertion", "common",  "consent",  "direct",       "integrations",
        "listener", "mcp",    "menu",  "settings",  "support", "terminal", "verification", "welcome"};
    std::set<std::string_view> keys;
    std::vector<std::string_view> plural;
    for (const TextEntry &entry : textCatalogue) {
        // insert reports false in second when the key was already there, which makes a repeated
        // key fail by name.
        EXPECT_TRUE(keys.insert(entry.key).second) << "twice: " << entry.key;
        // The family is the part before the first dot, "menu" for "menu.mcp.hold". A key without a
        // dot is compared whole.
        EXPECT_TRUE(families.contains(entry.key.substr(0, entry.key.find('.')))) << entry.key;
        if (entry.pluralAware)
            plural.push_back(entry.key);
        EXPECT_FALSE(entry.english.empty()) << entry.key;
        EXPECT_FALSE(entry.comment.empty()) << entry.key;
        // The equality works both ways: a "direct." key outside the direct bundle fails, and so
        // does another key inside it.
        EXPECT_EQ(entry.key.starts_with("direct."), entry.bundle == TextBundleId::direct) << entry.key;
    }
    std::ranges::sort(plural);
    // The complete list of plural texts in byte order, where '.' sorts before 's'. Giving another
    // text plural forms means adding its key here.
    EXPECT_EQ(plural, (std::vector<std::string_view>{"menu.integrations.attention",
                                                     "menu.session.runningTools", "menu.sessionsWorking"}));
    EXPECT_TRUE(TextKey::find("menu.mcp.hold").has_value());
    EXPECT_FALSE(TextKey::find("menu.mcp.Hold").has_value());
}

// Every table uses exactly the placeholders of its English default, writes literal percent signs
// doubled, keeps the protected names (isolated in a right-to-left language when they hold
// punctuation), names settings tabs by their own labels, and gives plural forms only where the
// language has them.
TEST(StringTables, MatchTheirEnglishDefaults)
{
    const BundleCase bundles[] = {{&StringBundle::core(), TextBundleId::core},
                                  {&StringBundle::direct(), TextBundleId::direct}};
    for (const BundleCase &b : bundles) {
        for (const StringBundle::Table &table : b.bundle->tables()) {
            SCOPED_TRACE(std::string(table.language));
            EXPECT_TRUE(AppLanguage::isSupported(table.language));
            const bool rightToLeft = AppLanguage::isRightToLeft(table.language);
            const std::set<std::string> categories = pluralCategories(table.language);
            // Tables of the direct bundle need the core table as well, because the settings labels
            // they must quote live there. A failed ASSERT leaves the whole test, not just this
            // table, so the dereference below is never reached without a table.
            const std::shared_ptr<const StringTable> core = StringBundle::core().openTable(table.language);
            ASSERT_TRUE(core) << "a language with direct texts has shared ones too";
            const std::vector<SettingsPath> paths = settingsPaths(*core);
            // Gathers the categories seen for each key. It shows a repeated line at once and lets
            // the loop after the lines judge the forms of a key together.
            std::map<std::string_view, std::set<std::string_view>> formsByKey;
            for (const TranslationLine &line : table.lines) {
                SCOPED_TRACE(std::string(line.key) + " " + std::string(line.category));
                const std::optional<TextKey> key = TextKey::find(line.key);
                ASSERT_TRUE(key) << "not in the catalogue";
                const TextEntry &entry = key->entry();
                EXPECT_EQ(entry.bundle, b.id) << "in the wrong bundle";
                EXPECT_TRUE(formsByKey[line.key].insert(line.category).second) << "twice";

                const auto parsed = TextFormat::parse(line.format, TextFormat::Kind::translation);
                EXPECT_FALSE(parsed.hasLonePercent) << line.format;
                // The two sides are parsed by different rules: in an English default a "%" that
                // begins no placeholder is plain text, while a translation has to double it.
                auto expected = sortedPlaceholders(entry.english, TextFormat::Kind::englishDefault);
                auto actual = sortedPlaceholders(line.format, TextFormat::Kind::translation);
                // An empty category marks a plain text. For a plural form such as "one", leaving
                // out the number makes the translation one placeholder shorter, and the integer is
                // then dropped from the expected list; the "other" form must keep it.
                if (!line.category.empty()) {
                    EXPECT_TRUE(entry.pluralAware) << "plural forms for a text without a count";
                    EXPECT_TRUE(categories.contains(std::string(line.category))) << "no such category";
                    // A form for one exact count may spell the number out instead of showing it.
                    if (line.category != "other" && actual.size() + 1 == expected.size())
                        std::erase_if(expected, [](auto p) { return p.type == TextFormat::Type::integer; });
                }
                // Compares indexes as well as types. If the English text has %lld and then %@, a
                // form that spells the number out must write "%2$@": a bare "%@" would parse as
                // argument 0, while argument 1 is expected.
                EXPECT_EQ(actual, expected) << line.format;
                for (std::string_view token : protectedTokens) {
                    // A token is required only where the English text uses it.
                    if (entry.english.find(token) == std::string_view::npos)
                        continue;
                    EXPECT_NE(line.format.find(token), std::string_view::npos) << "lost " << token;
                    if (rightToLeft && hasPunctuation(token)) {
                        EXPECT_TRUE(isIsolatedEverywhere(line.format, token))
                            << token << " is not isolated: " << line.format;
                    }
                }
                for (std::string_view word : forbiddenWords)
                    EXPECT_FALSE(containsWord(line.format, word)) << word << ": " << line.format;
                for (const SettingsPath &path : paths) {
                    // Applies only where the English text quotes a full path such as "Settings ›
                    // General". Renaming a tab in a table therefore means changing the texts that
                    // mention it, too.
                    if (entry.english.find(path.english) != std::string_view::npos) {
                        EXPECT_NE(line.format.find(path.translated), std::string_view::npos)
                            << "does not name " << path.translated << ": " << line.format;
                    }
                }
            }
            // Runs once all lines are read. A plural text needs "other", the form that covers the
            // counts no other category takes; a plain text must have exactly one line, with an
            // empty category.
            for (const auto &[key, forms] : formsByKey) {
                if (TextKey::find(key)->entry().pluralAware) {
                    EXPECT_TRUE(forms.contains("other")) << key << " has no other form";
                } else {
                    EXPECT_EQ(forms, std::set<std::string_view>{""}) << key;
                }
            }
        }
    }
}

TEST(TextCatalogue, NamesNoOtherPlatformsParts)
{
    // The English defaults need their own pass, because the English table holds only plural forms.
    for (const TextEntry &entry : textCatalogue) {
        for (std::string_view word : forbiddenWords)
            EXPECT_FALSE(containsWord(entry.english, word)) << entry.key << ": " << word;
    }
    // The check itself: the word alone is caught, an identifier that holds it is not.
    EXPECT_TRUE(containsWord("on this Mac.", "Mac"));
    EXPECT_FALSE(containsWord("keep_mac_awake keepsMacAwake", "Mac"));
}

// Each table of a bundle translates all of the bundle's texts, every plural text in each category
// the language has, and no other. The English table only adds the singular forms.
TEST(StringTables, TranslateEveryTextOfTheirBundle)
{
    const BundleCase bundles[] = {{&StringBundle::core(), TextBundleId::core},
                                  {&StringBundle::direct(), TextBundleId::direct}};
    for (const BundleCase &b : bundles) {
        // An empty set marks a plural text, whose forms depend on the language and are compared
        // with ICU's below. A set holding the empty category marks a plain text.
        std::map<std::string_view, std::set<std::string_view>> expected; // key: its forms
        for (const TextEntry &entry : textCatalogue) {
            if (entry.bundle == b.id)
                expected[entry.key] =
                    entry.pluralAware ? std::set<std::string_view>{} : std::set<std::string_view>{""};
        }
        // Without entries the comparisons below would have nothing to look for.
        ASSERT_FALSE(expected.empty());
        std::set<std::string_view> languages;
        for (const StringBundle::Table &table : b.bundle->tables())
            languages.insert(table.language);
        for (std::string_view language : AppLanguage::supported) {
            if (language != "en") {
                EXPECT_TRUE(languages.contains(language)) << "no table for " << language;
            }
        }
        for (const StringBundle::Table &table : b.bundle->tables()) {
            SCOPED_TRACE(std::string(table.language));
            std::map<std::string_view, std::set<std::string_view>> actual;
            for (const TranslationLine &line : table.lines)
                actual[line.key].insert(line.category);
            // The plain English wording is in the catalogue itself, so this table may hold plural
            // texts only, each with exactly "one" and "other". The check for completeness is
            // skipped for it.
            if (table.language == "en") {
                for (const auto &[key, forms] : actual) {
                    EXPECT_TRUE(TextKey::find(key) && TextKey::find(key)->entry().pluralAware) << key;
                    EXPECT_EQ(forms, (std::set<std::string_view>{"one", "other"})) << key;
                }
                continue;
            }
            const std::set<std::string> categories = pluralCategories(table.language);
            for (const auto &[key, forms] : expected) {
                SCOPED_TRACE(std::string(key));
                const auto it = actual.find(key);
                // Must be an ASSERT, since the iterator is dereferenced next.
                ASSERT_NE(it, actual.end()) << "not translated";
                if (forms.empty()) {
                    // The views are copied into strings so that both sets have the same type. The
                    // match is exact: a missing category fails, and so does one the language does
                    // not have.
                    EXPECT_EQ(std::set<std::string>(it->second.begin(), it->second.end()), categories);
                } else {
                    EXPECT_EQ(it->second, forms);
                }
            }
            // Every expected key was found above, so equal sizes mean that the table has no
            // further keys.
            EXPECT_EQ(actual.size(), expected.size());
        }
    }
}

TEST(LocalizedText, FallsBackToTheEnglishDefaultWithItsArguments)
{
    const TranslationLine lines[] = {
        {"access.wrongFolder", "", "Gewählt: %2$@ – erwartet: %1$@."},
        {"menu.sessionsWorking", "one", "%lld Sitzung"},
        {"menu.sessionsWorking", "other", "%lld Sitzungen"},
    };
    const StringTable table("de", lines);
    // Arguments come in the order of the English text; the German line swaps them with %2$@ and
    // %1$@.
    const TextArgument folders[] = {"~/.claude", "~/Desktop"};
    EXPECT_EQ(localizedText(TextKey("access.wrongFolder").entry(), table, folders),
              "Gewählt: ~/Desktop – erwartet: ~/.claude.");
    // The German table has no line for this key, so the English default is used and still gets its
    // argument.
    const TextArgument clock[] = {"15:30"};
    EXPECT_EQ(localizedText(TextKey("menu.mcp.hold").entry(), table, clock), "Via MCP, until 15:30");
    const TextArgument one[] = {1};
    EXPECT_EQ(localizedText(TextKey("menu.sessionsWorking").entry(), table, one), "1 Sitzung");

    // Without a table the English default stands as it is, also for a count of one.
    const StringTable empty("fr", {});
    EXPECT_EQ(localizedText(TextKey("menu.sessionsWorking").entry(), empty, one), "1 agent sessions working");
}

// In a right-to-left language a path stays one left-to-right run inside the sentence, kept on one
// line (word joiners between its characters) where it fits: split, its two parts read in the
// wrong order. Other arguments are isolated only.
TEST(LocalizedText, IsolatesArgumentsInRightToLeftLanguages)
{
// A macro, so that it joins the neighbouring string literals; it is undefined again after the
// table of cases.
#define WJ "\u2060"
    // The eight characters of "~/.zshrc" with seven joiners between them, none at either end.
    const std::string zshrc = "~" WJ "/" WJ "." WJ "z" WJ "s" WJ "h" WJ "r" WJ "c";
    const TranslationLine arabic[] = {{"direct.shell.add", "", "إضافة إلى %@…"},
                                      {"terminal.addFunction", "", "1. أضف هذا إلى \u2068~/.zshrc\u2069"},
                                      {"consent.systemGrant", "", "المجلد %@، الملف %@."}};
    const TranslationLine german[] = {{"direct.shell.add", "", "Zu %@ hinzufügen…"}};
    // The cases also show that isolation follows the table's language, not that of the text: Urdu
    // without lines falls back to English and still gets the marks. A path written into the Arabic
    // format itself gets joiners like an argument, while "hooks.json" is isolated without them.
    const struct
    {
        StringTable table;
        std::string_view key;
        std::vector<TextArgument> arguments;
        std::string expected;
    } cases[] = {
        {StringTable("ar", arabic), "direct.shell.add", {"~/.zshrc"}, "إضافة إلى \u2068" + zshrc + "\u2069…"},
        {StringTable("ar", arabic), "terminal.addFunction", {}, "1. أضف هذا إلى \u2068" + zshrc + "\u2069"},
        // An accent stays with its letter.
        {StringTable("ar", arabic), "consent.systemGrant", {"/a-e\u0301", "hooks.json"},
         "المجلد \u2068/" WJ "a" WJ "-" WJ "e\u0301\u2069، الملف \u2068hooks.json\u2069."},
        {StringTable("ur", {}), "direct.shell.add", {"~/.zshrc"}, "Add to \u2068" + zshrc + "\u2069…"},
        {StringTable("de", german), "direct.shell.add", {"~/.zshrc"}, "Zu ~/.zshrc hinzufügen…"},
        {StringTable("en", {}), "direct.shell.add", {"~/.zshrc"}, "Add to ~/.zshrc…"},
    };
#undef WJ
    for (const auto &c : cases) {
        EXPECT_EQ(localizedText(TextKey::find(c.key)->entry(), c.table, c.arguments), c.expected)
            << c.table.language() << " " << c.key;
    }
}

TEST(LocalizedText, PicksThePluralFormOfTheLanguage)
{
    // The last digit alone does not decide: in Russian 21 takes "one", but 112 takes "many"
    // because it ends in 12. In Arabic 100 takes "other", although 11 takes "many".
    const struct
    {
        const char *language;
        std::int64_t count;
        const char *category;
    } cases[] = {
        {"ru", 1, "one"},     {"ru", 2, "few"}, {"ru", 5, "many"},  {"ru", 21, "one"},  {"ru", 112, "many"},
        {"ar", 0, "zero"},    {"ar", 1, "one"}, {"ar", 2, "two"},   {"ar", 3, "few"},   {"ar", 11, "many"},
        {"ar", 100, "other"}, {"de", 1, "one"}, {"de", 0, "other"}, {"ja", 1, "other"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pluralCategory(c.count, icu::Locale(c.language)), c.category)
            << c.language << " " << c.count;
}
