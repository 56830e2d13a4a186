/*
 * Compiles the translations into the program and serves them as tables looked up by key. Each .inc
 * file expands to an array of lines; core and direct list those arrays by language, and openTable
 * turns one into a StringTable, whose constructor gathers the lines of a key into one entry. The
 * arrays have static storage, so spans and views into them stay valid however long a table is
 * kept. A new language needs its arrays here and a row in each bundle.
 */
#include "Core/Texts/StringBundle.h"

#include <algorithm>

namespace stayvant {

namespace {

// Each macro ends in a comma, so the lines of an .inc file follow one another without separators.
// An empty category marks a text without plural forms, which the StringTable constructor relies
// on.
#define TEXT(key, format) TranslationLine{key, {}, format},
#define PLURAL(key, category, format) TranslationLine{key, category, format},

// English is an ordinary table in the core bundle, so callers that want only translations must
// skip it, as nameLines does.
constexpr TranslationLine coreEnglish[] = {
#include "Core/Texts/strings/core/en.inc"
};
constexpr TranslationLine core_ru[] = {
#include "Core/Texts/strings/core/ru.inc"
};
constexpr TranslationLine direct_ru[] = {
#include "Core/Texts/strings/direct/ru.inc"
};
constexpr TranslationLine core_de[] = {
#include "Core/Texts/strings/core/de.inc"
};
constexpr TranslationLine direct_de[] = {
#include "Core/Texts/strings/direct/de.inc"
};
constexpr TranslationLine core_es[] = {
#include "Core/Texts/strings/core/es.inc"
};
constexpr TranslationLine direct_es[] = {
#include "Core/Texts/strings/direct/es.inc"
};
constexpr TranslationLine core_fr[] = {
#include "Core/Texts/strings/core/fr.inc"
};
constexpr TranslationLine direct_fr[] = {
#include "Core/Texts/strings/direct/fr.inc"
};
// An identifier can't hold a dash; the language code proper, "pt-BR", is given in the bundle's
// row.
constexpr TranslationLine core_ptBR[] = {
#include "Core/Texts/strings/core/pt-BR.inc"
};
constexpr TranslationLine direct_ptBR[] = {
#include "Core/Texts/strings/direct/pt-BR.inc"
};
constexpr TranslationLine core_tr[] = {
#include "Core/Texts/strings/core/tr.inc"
};
constexpr TranslationLine direct_tr[] = {
#include "Core/Texts/strings/direct/tr.inc"
};
constexpr TranslationLine core_ja[] = {
#include "Core/Texts/strings/core/ja.inc"
};
constexpr TranslationLine direct_ja[] = {
#include "Core/Texts/strings/direct/ja.inc"
};
constexpr TranslationLine core_ko[] = {
#include "Core/Texts/strings/core/ko.inc"
};
constexpr TranslationLine direct_ko[] = {
#include "Core/Texts/strings/direct/ko.inc"
};
// The row's code "zh-Hans" is also what DesktopEntryTexts::locale matches to give "zh_CN", so the
// two must agree.
constexpr TranslationLine core_zhHans[] = {
#include "Core/Texts/strings/core/zh-Hans.inc"
};
constexpr TranslationLine direct_zhHans[] = {
#include "Core/Texts/strings/direct/zh-Hans.inc"
};
constexpr TranslationLine core_ar[] = {
#include "Core/Texts/strings/core/ar.inc"
};
constexpr TranslationLine direct_ar[] = {
#include "Core/Texts/strings/direct/ar.inc"
};
constexpr TranslationLine core_hi[] = {
#include "Core/Texts/strings/core/hi.inc"
};
constexpr TranslationLine direct_hi[] = {
#include "Core/Texts/strings/direct/hi.inc"
};
constexpr TranslationLine core_id[] = {
#include "Core/Texts/strings/core/id.inc"
};
constexpr TranslationLine direct_id[] = {
#include "Core/Texts/strings/direct/id.inc"
};
constexpr TranslationLine core_ur[] = {
#include "Core/Texts/strings/core/ur.inc"
};
constexpr TranslationLine direct_ur[] = {
#include "Core/Texts/strings/direct/ur.inc"
};
constexpr TranslationLine core_bn[] = {
#include "Core/Texts/strings/core/bn.inc"
};
constexpr TranslationLine direct_bn[] = {
#include "Core/Texts/strings/direct/bn.inc"
};

#undef TEXT
#undef PLURAL

} // namespace

// Groups the lines by key. A key with the plural lines "one", "few" and "many" becomes one entry
// with three forms in that order and an empty format.
StringTable::StringTable(std::string_view language, std::span<const TranslationLine> lines)
    : m_language(language)
    , m_lines(lines)
{
    // The number of lines is an upper bound, as plural lines of the same key share an entry.
    m_entries.reserve(lines.size());
    for (const TranslationLine &line : lines) {
        Entry &entry = m_entries[line.key];
        // A second plain line for a key replaces the first. A second line for the same plural
        // category is appended, and the lookup in translatedFormat, which takes the first match,
        // never reaches it.
        if (line.category.empty())
            entry.format = line.format;
        else
            entry.pluralForms.emplace_back(line.category, line.format);
    }
}

// The pointer leads into the table's own map, so it is valid only as long as the table. Null means
// that the key has no line in this language.
const StringTable::Entry *StringTable::find(std::string_view key) const
{
    const auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : &it->second;
}

StringBundle::StringBundle(std::string path, std::vector<Table> tables, std::string_view developmentLanguage)
    : m_path(std::move(path))
    , m_tables(std::move(tables))
    , m_developmentLanguage(developmentLanguage)
{
}

// Built once, on first use, and shared by every caller; C++ makes the initialization of a local
// static thread-safe. The order of the rows is the order in which tables lists the languages.
const StringBundle &StringBundle::core()
{
    static const StringBundle bundle("Core_Core.bundle", {{"en", coreEnglish},
                                                          {"ru", core_ru},
                                                          {"de", core_de},
                                                          {"es", core_es},
                                                          {"fr", core_fr},
                                                          {"pt-BR", core_ptBR},
                                                          {"tr", core_tr},
                                                          {"ja", core_ja},
                                                          {"ko", core_ko},
                                                          {"zh-Hans", core_zhHans},
                                                          {"ar", core_ar},
                                                          {"hi", core_hi},
                                                          {"id", core_id},
                                                          {"ur", core_ur},
                                                          {"bn", core_bn}});
    return bundle;
}

// With English as the development language, openBaseTable finds no row here and gives an empty
// table. Every lookup in it fails, and localizedText then shows the catalogue's English.
const StringBundle &StringBundle::direct()
{
    // English is the catalogue's own: the direct edition has no English table.
    static const StringBundle bundle("DirectFeatures_DirectFeatures.bundle", {{"ru", direct_ru},
                                                                              {"de", direct_de},
                                                                              {"es", direct_es},
                                                                              {"fr", direct_fr},
                                                                              {"pt-BR", direct_ptBR},
                                                                              {"tr", direct_tr},
                                                                              {"ja", direct_ja},
                                                                              {"ko", direct_ko},
                                                                              {"zh-Hans", direct_zhHans},
                                                                              {"ar", direct_ar},
                                                                              {"hi", direct_hi},
                                                                              {"id", direct_id},
                                                                              {"ur", direct_ur},
                                                                              {"bn", direct_bn}});
    return bundle;
}

std::shared_ptr<const StringTable> StringBundle::openTable(std::string_view language) const
{
    // The code must match exactly: "pt" does not find "pt-BR". Choosing a near language is left to
    // the caller.
    const auto it = std::ranges::find(m_tables, language, &Table::language);
    if (it == m_tables.end())
        return nullptr;
    // Each call builds a new table from the lines, so a caller that reads often should keep the
    // pointer.
    return std::make_shared<const StringTable>(it->language, it->lines);
}

// Unlike openTable this never returns null, so the result can be used without a check.
std::shared_ptr<const StringTable> StringBundle::openBaseTable() const
{
    if (auto table = openTable(m_developmentLanguage))
        return table;
    // The empty table still carries the development language, which localizedText reads for the
    // writing direction.
    return std::make_shared<const StringTable>(m_developmentLanguage, std::span<const TranslationLine>{});
}

} // namespace stayvant
