#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace stayvant {

// One value put into a text: a text as it stands, or an integer shown in plain decimal digits.
class TextArgument
{
public:
    TextArgument(std::string_view text)
        : m_value(std::string(text))
    {
    }
    TextArgument(const char *text)
        : m_value(std::string(text))
    {
    }
    TextArgument(std::string text)
        : m_value(std::move(text))
    {
    }
    template<std::integral Integer>
    requires(!std::same_as<Integer, bool>) TextArgument(Integer value)
        : m_value(static_cast<std::int64_t>(value))
    {
    }

    const std::int64_t *integer() const { return std::get_if<std::int64_t>(&m_value); }
    // The text the argument shows: the text itself, or the integer's decimal digits.
    std::string text() const;

private:
    std::variant<std::string, std::int64_t> m_value;
};

// The placeholders of a text and how they are filled. %@ takes a text, %lld an integer, %N$@ and
// %N$lld the N-th argument; other placeholders take the arguments in order. Filling is our own:
// no printf, so a translation can never read an argument that is not there.
class TextFormat
{
public:
    // An English default is no format string: every "%" that starts no placeholder is literal. A
    // translation is one: a literal percent sign is written "%%".
    enum class Kind : std::uint8_t { englishDefault, translation };
    enum class Type : std::uint8_t { text, integer };

    struct Placeholder
    {
        std::size_t argument; // from 0
        Type type;
        friend bool operator==(const Placeholder &, const Placeholder &) = default;
    };

    struct Parsed
    {
        std::vector<Placeholder> placeholders;
        // A translation with a "%" that is neither a placeholder nor "%%".
        bool hasLonePercent = false;
    };

    // In a right-to-left sentence a path or an address argument keeps its own order only inside
    // an isolate: each argument then sits between U+2068 and U+2069. And a path split over two
    // lines there reads in the wrong order: a path argument (beginning "/" or "~/") and what the
    // format itself quotes between U+2068 and U+2069 are kept whole (`unbroken`).
    enum class Arguments : std::uint8_t { asTheyStand, isolated };

    static Parsed parse(std::string_view format, Kind kind);
    static std::string fill(std::string_view format, Kind kind, std::span<const TextArgument> arguments,
                            Arguments how = Arguments::asTheyStand);
    // The text with U+2060 WORD JOINER between its characters: a line breaks inside it only when
    // the whole does not fit on one.
    static std::string unbroken(std::string_view text);
};

} // namespace stayvant
