#include "Core/Texts/AppLanguage.h"
#include "Core/Texts/LocalizedText.h"
#include "Core/Texts/StringBundle.h"
#include "Core/Texts/TextCatalogue.h"
#include "Core/Texts/TextFormat.h"

#include <unicode/plurrule.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>

using namespace stayvant;

namespace stayvant {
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
    std::ranges::sort(placeholders, {}, &TextFormat::Placeholder::argument);
    return placeholders;
}

std::set<std::string> pluralCategories(std::string_view language)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::PluralRules> rules(
        icu::PluralRules::forLocale(icu::Locale::forLanguageTag(language, status), status));
    const std::unique_ptr<icu::StringEnumeration> keywords(rules->getKeywords(status));
    std::set<std::string> categories;
    while (const char *keyword = keywords->next(nullptr, status))
        categories.insert(keyword);
    return categories;
}

// Names and literals that every translation keeps as they stand.
constexpr std::string_view protectedTokens[] = {"Stayvant", "Claude Code", "Cursor",   "Codex",
                                                "~/.zshrc", "/hooks",      "127.0.0.1"};

struct BundleCase
{
    const StringBundle *bundle;
    TextBundleId id;
};

} // namespace

TEST(TextCatalogue, HoldsEveryKeyOnceByFamily)
{
    std::set<std::string_view> keys;
    std::map<std::string, int> families;
    int direct = 0;
    std::vector<std::string_view> plural;
    for (const TextEntry &entry : textCatalogue) {
        EXPECT_TRUE(keys.insert(entry.key).second) << "twice: " << entry.key;
        families[std::string(entry.key.substr(0, entry.key.find('.')))]++;
        direct += entry.bundle == TextBundleId::direct;
        if (entry.pluralAware)
            plural.push_back(entry.key);
        EXPECT_FALSE(entry.english.empty()) << entry.key;
        EXPECT_FALSE(entry.comment.empty()) << entry.key;
        EXPECT_EQ(entry.key.starts_with("direct."), entry.bundle == TextBundleId::direct) << entry.key;
    }
    EXPECT_EQ(keys.size(), 250u);
    EXPECT_EQ(direct, 66);
    const std::map<std::string, int> expected{
        {"direct", 66},       {"menu", 37},     {"integrations", 32}, {"settings", 31},
        {"verification", 15}, {"listener", 11}, {"welcome", 11},      {"terminal", 10},
        {"consent", 8},       {"support", 7},   {"about", 5},         {"mcp", 5},
        {"assertion", 4},     {"access", 3},    {"agent", 3},         {"common", 2}};
    EXPECT_EQ(families, expected);
    std::ranges::sort(plural);
    EXPECT_EQ(plural, (std::vector<std::string_view>{"menu.integrations.attention",
                                                     "menu.session.runningTools", "menu.sessionsWorking"}));
    EXPECT_TRUE(TextKey::find("menu.mcp.hold").has_value());
    EXPECT_FALSE(TextKey::find("menu.mcp.Hold").has_value());
}

// Every table uses exactly the placeholders of its English default, writes literal percent signs
// doubled, keeps the protected names, and gives plural forms only where the language has them.
TEST(StringTables, MatchTheirEnglishDefaults)
{
    const BundleCase bundles[] = {{&StringBundle::core(), TextBundleId::core},
                                  {&StringBundle::direct(), TextBundleId::direct}};
    for (const BundleCase &b : bundles) {
        for (const StringBundle::Table &table : b.bundle->tables()) {
            SCOPED_TRACE(std::string(table.language));
            EXPECT_TRUE(AppLanguage::isSupported(table.language));
            const std::set<std::string> categories = pluralCategories(table.language);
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
                auto expected = sortedPlaceholders(entry.english, TextFormat::Kind::englishDefault);
                auto actual = sortedPlaceholders(line.format, TextFormat::Kind::translation);
                if (!line.category.empty()) {
                    EXPECT_TRUE(entry.pluralAware) << "plural forms for a text without a count";
                    EXPECT_TRUE(categories.contains(std::string(line.category))) << "no such category";
                    // A form for one exact count may spell the number out instead of showing it.
                    if (line.category != "other" && actual.size() + 1 == expected.size())
                        std::erase_if(expected, [](auto p) { return p.type == TextFormat::Type::integer; });
                }
                EXPECT_EQ(actual, expected) << line.format;
                for (std::string_view token : protectedTokens) {
                    if (entry.english.find(token) != std::string_view::npos) {
                        EXPECT_NE(line.format.find(token), std::string_view::npos) << "lost " << token;
                    }
                }
            }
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

// The engine's texts are translated in every language that has a table, and all alike.
TEST(StringTables, TranslateTheSameKeysInEveryLanguage)
{
    std::map<std::string_view, std::set<std::string_view>> keysByLanguage;
    for (const StringBundle::Table &table : StringBundle::core().tables()) {
        for (const TranslationLine &line : table.lines)
            keysByLanguage[table.language].insert(line.key);
    }
    ASSERT_TRUE(keysByLanguage.contains("de"));
    EXPECT_EQ(keysByLanguage["de"].size(), 60u);
    EXPECT_EQ(keysByLanguage["ru"], keysByLanguage["de"]);
    EXPECT_EQ(keysByLanguage["ar"], keysByLanguage["de"]);
    // English only adds the singular forms of the counted texts.
    EXPECT_EQ(keysByLanguage["en"].size(), 3u);
}

TEST(LocalizedText, FallsBackToTheEnglishDefaultWithItsArguments)
{
    const TranslationLine lines[] = {
        {"access.wrongFolder", "", "Gewählt: %2$@ – erwartet: %1$@."},
        {"menu.sessionsWorking", "one", "%lld Sitzung"},
        {"menu.sessionsWorking", "other", "%lld Sitzungen"},
    };
    const StringTable table("de", lines);
    const TextArgument folders[] = {"~/.claude", "~/Desktop"};
    EXPECT_EQ(localizedText(TextKey("access.wrongFolder").entry(), table, folders),
              "Gewählt: ~/Desktop – erwartet: ~/.claude.");
    const TextArgument clock[] = {"15:30"};
    EXPECT_EQ(localizedText(TextKey("menu.mcp.hold").entry(), table, clock), "Via MCP, until 15:30");
    const TextArgument one[] = {1};
    EXPECT_EQ(localizedText(TextKey("menu.sessionsWorking").entry(), table, one), "1 Sitzung");

    // Without a table the English default stands as it is, also for a count of one.
    const StringTable empty("fr", {});
    EXPECT_EQ(localizedText(TextKey("menu.sessionsWorking").entry(), empty, one), "1 agent sessions working");
}

TEST(LocalizedText, PicksThePluralFormOfTheLanguage)
{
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
