#pragma once

#include "Core/Texts/TextCatalogue.h"
#include "Core/Texts/TextFormat.h"

#include <initializer_list>
#include <span>
#include <string>

#include <unicode/locid.h>

namespace stayvant {

class StringTable;

// Builds a text of the catalogue: the translation from the table when it has one (the plural form
// for the count, by the table language's rules, when the text is plural-aware), else the English
// default; then the arguments go in. A missing translation shows the English default with its
// arguments, never the key. In a right-to-left table's language every argument is isolated.
std::string localizedText(const TextEntry &entry, const StringTable &table,
                          std::span<const TextArgument> arguments);

// The same in the interface language in force: its table in the text's bundle, and its locale.
std::string localized(TextKey key, std::initializer_list<TextArgument> arguments = {});

// The CLDR plural category ("one", "few", "other", …) of a count in the locale's language.
std::string pluralCategory(std::int64_t count, const icu::Locale &locale);

} // namespace stayvant
