#include "Core/Texts/TextFormat.h"

#include <gtest/gtest.h>

#include <vector>

using namespace stayvant;
using Kind = TextFormat::Kind;

namespace {

struct FillCase
{
    const char *format;
    Kind kind;
    std::vector<TextArgument> arguments;
    const char *expected;
};

} // namespace

TEST(TextFormat, FillsPlaceholdersInOrderAndByPosition)
{
    const std::vector<FillCase> cases{
        {"Version %@ (%@)", Kind::englishDefault, {"1.2", "34"}, "Version 1.2 (34)"},
        {"line %lld: %@", Kind::englishDefault, {1234567, "bad"}, "line 1234567: bad"},
        // Positional forms let a translation reorder its arguments.
        {"%2$@ statt %1$@", Kind::translation, {"~/a", "~/b"}, "~/b statt ~/a"},
        {"%2$lld/%1$@", Kind::translation, {"x", 7}, "7/x"},
        // English defaults are no format strings: a "%" after a placeholder is a percent sign.
        {"below %lld%, so", Kind::englishDefault, {20}, "below 20%, so"},
        {"100%% and %%", Kind::englishDefault, {}, "100%% and %%"},
        // Translations double a literal percent sign.
        {"unter %lld %%, daher", Kind::translation, {20}, "unter 20 %, daher"},
        // Nothing is read past the given arguments, and arguments are never re-read as formats.
        {"%@ and %@", Kind::englishDefault, {"%@"}, "%@ and "},
        {"%5$@!", Kind::translation, {"a"}, "!"},
        {"%d %s %", Kind::englishDefault, {"a"}, "%d %s %"},
        {"-%lld-", Kind::englishDefault, {-42}, "--42-"},
    };
    for (const FillCase &c : cases) {
        EXPECT_EQ(TextFormat::fill(c.format, c.kind, c.arguments), c.expected) << c.format;
    }
}

TEST(TextFormat, ParsesPlaceholdersAndLonePercentSigns)
{
    using P = TextFormat::Placeholder;
    using T = TextFormat::Type;
    const auto english = TextFormat::parse("not valid (line %lld: %@). 20%", Kind::englishDefault);
    EXPECT_EQ(english.placeholders, (std::vector<P>{{0, T::integer}, {1, T::text}}));
    EXPECT_FALSE(english.hasLonePercent);

    const auto reordered = TextFormat::parse("%2$@ – %1$lld", Kind::translation);
    EXPECT_EQ(reordered.placeholders, (std::vector<P>{{1, T::text}, {0, T::integer}}));

    EXPECT_FALSE(TextFormat::parse("20 %% voll", Kind::translation).hasLonePercent);
    EXPECT_TRUE(TextFormat::parse("unter %lld %, daher", Kind::translation).hasLonePercent);
}
