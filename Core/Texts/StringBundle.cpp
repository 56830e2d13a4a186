#include "Core/Texts/StringBundle.h"

#include <algorithm>

namespace stayvant {

namespace {

#define TEXT(key, format) TranslationLine{key, {}, format},
#define PLURAL(key, category, format) TranslationLine{key, category, format},

constexpr TranslationLine coreEnglish[] = {
#include "Core/Texts/strings/core/en.inc"
};
constexpr TranslationLine coreGerman[] = {
#include "Core/Texts/strings/core/de.inc"
};
constexpr TranslationLine coreRussian[] = {
#include "Core/Texts/strings/core/ru.inc"
};
constexpr TranslationLine coreArabic[] = {
#include "Core/Texts/strings/core/ar.inc"
};

#undef TEXT
#undef PLURAL

} // namespace

StringTable::StringTable(std::string_view language, std::span<const TranslationLine> lines)
    : m_language(language)
    , m_lines(lines)
{
    m_entries.reserve(lines.size());
    for (const TranslationLine &line : lines) {
        Entry &entry = m_entries[line.key];
        if (line.category.empty())
            entry.format = line.format;
        else
            entry.pluralForms.emplace_back(line.category, line.format);
    }
}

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

const StringBundle &StringBundle::core()
{
    static const StringBundle bundle(
        "Core_Core.bundle",
        {{"en", coreEnglish}, {"de", coreGerman}, {"ru", coreRussian}, {"ar", coreArabic}});
    return bundle;
}

const StringBundle &StringBundle::direct()
{
    // The direct edition's texts have no translations yet: every language shows the English.
    static const StringBundle bundle("DirectFeatures_DirectFeatures.bundle", {});
    return bundle;
}

std::shared_ptr<const StringTable> StringBundle::openTable(std::string_view language) const
{
    const auto it = std::ranges::find(m_tables, language, &Table::language);
    if (it == m_tables.end())
        return nullptr;
    return std::make_shared<const StringTable>(it->language, it->lines);
}

std::shared_ptr<const StringTable> StringBundle::openBaseTable() const
{
    if (auto table = openTable(m_developmentLanguage))
        return table;
    return std::make_shared<const StringTable>(m_developmentLanguage, std::span<const TranslationLine>{});
}

} // namespace stayvant
