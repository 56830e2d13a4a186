/*
 * Turns a catalogue key and its arguments into the text to show. localized picks the bundle the
 * key belongs to and the table in force for it; localizedText looks the key up there, lets
 * translatedFormat choose the plural form, and hands the format to TextFormat::fill. Whatever
 * finds no usable translation ends in the catalogue's English.
 */
#include "Core/Texts/LocalizedText.h"

#include "Core/Texts/AppLanguage.h"
#include "Core/Texts/StringBundle.h"

#include <unicode/plurrule.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace stayvant {

namespace {

// The first integer argument is the count that picks the plural form; later integers are only
// filled in. A number passed as text doesn't count.
std::optional<std::int64_t> firstInteger(std::span<const TextArgument> arguments)
{
    for (const TextArgument &argument : arguments) {
        if (const auto *value = argument.integer())
            return *value;
    }
    return std::nullopt;
}

// The translation's format for these arguments, or none when the table has no usable entry. The
// plural form is chosen by the rules of the table's own language: a language without a table of
// its own is shown the English table, whose forms follow English rules.
std::optional<std::string_view> translatedFormat(const StringTable::Entry &entry, std::string_view language,
                                                 std::span<const TextArgument> arguments)
{
    if (entry.pluralForms.empty())
        return entry.format;
    // Gives the first form with this category, or none.
    const auto formFor = [&](std::string_view category) -> std::optional<std::string_view> {
        const auto it = std::ranges::find(entry.pluralForms, category,
                                          &std::pair<std::string_view, std::string_view>::first);
        if (it == entry.pluralForms.end())
            return std::nullopt;
        return it->second;
    };
    if (const std::optional<std::int64_t> count = firstInteger(arguments)) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale =
            icu::Locale::forLanguageTag(icu::StringPiece(language.data(), int32_t(language.size())), status);
        // In Russian a count of 3 asks for "few". If the entry lacks that form, "other" is tried
        // next, then the entry's plain format, and only then does the caller turn to English.
        if (auto form = formFor(pluralCategory(*count, locale)))
            return form;
    }
    if (auto form = formFor("other"))
        return form;
    if (!entry.format.empty())
        return entry.format;
    return std::nullopt;
}

} // namespace

std::string pluralCategory(std::int64_t count, const icu::Locale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(locale, status));
    // Without rules every count is "other", the category that translatedFormat falls back to
    // anyway.
    if (U_FAILURE(status) || !rules)
        return "other";
    std::string category;
    // The cast selects the double overload, as the integer one takes only 32 bits. Whole counts
    // are exact up to 2^53.
    rules->select(static_cast<double>(count)).toUTF8String(category);
    return category;
}

std::string localizedText(const TextEntry &entry, const StringTable &table,
                          std::span<const TextArgument> arguments)
{
    // The table's language decides, not the interface's: an English table standing in for a
    // missing one gets its arguments as they stand.
    const auto how = AppLanguage::isRightToLeft(table.language()) ? TextFormat::Arguments::isolated
                                                                  : TextFormat::Arguments::asTheyStand;
    if (const StringTable::Entry *translation = table.find(entry.key)) {
        if (const auto format = translatedFormat(*translation, table.language(), arguments))
            return TextFormat::fill(*format, TextFormat::Kind::translation, arguments, how);
    }
    return TextFormat::fill(entry.english, TextFormat::Kind::englishDefault, arguments, how);
}

std::string localized(TextKey key, std::initializer_list<TextArgument> arguments)
{
    const TextEntry &entry = key.entry();
    const StringBundle &bundle =
        entry.bundle == TextBundleId::direct ? StringBundle::direct() : StringBundle::core();
    // Holding the pointer keeps the table alive while its entry is read; the result is a string of
    // its own.
    const std::shared_ptr<const StringTable> table = AppLanguage::bundle(bundle);
    return localizedText(entry, *table, std::span(arguments.begin(), arguments.size()));
}

} // namespace stayvant
