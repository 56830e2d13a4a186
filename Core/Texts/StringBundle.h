#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace stayvant {

// One line of a translation table: a key and its translation, or one plural form of it
// (category "one", "few", … as CLDR names them).
struct TranslationLine
{
    std::string_view key;
    std::string_view category; // empty for a text that does not vary with a count
    std::string_view format;
};

// The translations of one language, ready for look-up.
class StringTable
{
public:
    struct Entry
    {
        std::string_view format;
        std::vector<std::pair<std::string_view, std::string_view>> pluralForms; // category, format
    };

    StringTable(std::string_view language, std::span<const TranslationLine> lines);

    std::string_view language() const { return m_language; }
    // The translation of the key, or none when the table lacks it.
    const Entry *find(std::string_view key) const;
    std::span<const TranslationLine> lines() const { return m_lines; }

private:
    std::string_view m_language;
    std::span<const TranslationLine> m_lines;
    std::unordered_map<std::string_view, Entry> m_entries;
};

// A resource bundle of string tables, one per language that has translations. Tables are built
// (opened) on demand; the language in force picks one through AppLanguage::bundle.
class StringBundle
{
public:
    struct Table
    {
        std::string_view language;
        std::span<const TranslationLine> lines;
    };

    // developmentLanguage: the table the bundle itself answers with for a language it has no
    // table for.
    StringBundle(std::string path, std::vector<Table> tables, std::string_view developmentLanguage = "en");

    // The shared code's bundle and the direct edition's.
    static const StringBundle &core();
    static const StringBundle &direct();

    // Unique per bundle; part of the cache key of AppLanguage::bundle.
    const std::string &path() const { return m_path; }
    std::span<const Table> tables() const { return m_tables; }

    // The language's own table, or null when the bundle has none for it.
    std::shared_ptr<const StringTable> openTable(std::string_view language) const;
    // The table of the bundle itself: its development language's table, else an empty one.
    std::shared_ptr<const StringTable> openBaseTable() const;

private:
    std::string m_path;
    std::vector<Table> m_tables;
    std::string_view m_developmentLanguage;
};

} // namespace stayvant
