#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace stayvant {

// Which resource bundle holds a text's translations: the shared one, or the direct edition's own.
enum class TextBundleId : std::uint8_t { core, direct };

// One text of the catalogue: its key, English default and translator comment.
struct TextEntry
{
    TextBundleId bundle;
    bool pluralAware;
    std::string_view key;
    std::string_view english;
    std::string_view comment;
};

// Every text the system words itself, in the order of strings/catalogue.inc.
inline constexpr TextEntry textCatalogue[] = {
#define TEXT(key, english, comment) TextEntry{TextBundleId::core, false, key, english, comment},
#define PLURAL(key, english, comment) TextEntry{TextBundleId::core, true, key, english, comment},
#define DIRECT_TEXT(key, english, comment) TextEntry{TextBundleId::direct, false, key, english, comment},
#include "Core/Texts/strings/catalogue.inc"
#undef TEXT
#undef PLURAL
#undef DIRECT_TEXT
};

// A key of the catalogue. Written as a literal it is checked while compiling: an unknown key does
// not build.
class TextKey
{
public:
    consteval TextKey(const char *key)
        : m_index(indexOf(key))
    {
        if (m_index == notFound)
            throw "unknown text key"; // a compile error, since this runs at compile time
    }

    // The key for a text read at run time (tables, tests), or none when the catalogue lacks it.
    static constexpr std::optional<TextKey> find(std::string_view key)
    {
        const std::size_t index = indexOf(key);
        if (index == notFound)
            return std::nullopt;
        return TextKey(Index{index});
    }

    constexpr const TextEntry &entry() const { return textCatalogue[m_index]; }
    std::string_view key() const { return entry().key; }

    friend constexpr bool operator==(TextKey, TextKey) = default;

private:
    static constexpr std::size_t notFound = std::size_t(-1);
    struct Index
    {
        std::size_t value;
    };
    constexpr explicit TextKey(Index index)
        : m_index(index.value)
    {
    }

    static constexpr std::size_t indexOf(std::string_view key)
    {
        for (std::size_t i = 0; i < std::size(textCatalogue); ++i) {
            if (textCatalogue[i].key == key)
                return i;
        }
        return notFound;
    }

    std::size_t m_index;
};

} // namespace stayvant
