/*
 * Reads and fills texts that hold %@ and %lld placeholders. Both parse and fill go through walk,
 * which cuts the format at each "%" and lets readToken decide what starts there, so the two agree
 * on what counts as a placeholder. parse collects the placeholders, while fill writes the literal
 * runs and argument texts in the order they appear. With isolated arguments, fill also wraps each
 * argument in direction marks and passes paths and quoted runs through unbroken.
 */
#include "Core/Texts/TextFormat.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>

namespace stayvant {

std::string TextArgument::text() const
{
    // The integer case has to come first: std::get throws when the variant does not hold a string.
    if (const auto *value = integer())
        return std::to_string(*value);
    return std::get<std::string>(m_value);
}

namespace {

// What starts at a "%": a placeholder, an escaped percent sign, or a literal "%".
struct Token
{
    enum class What : std::uint8_t { placeholder, escapedPercent, lonePercent } what;
    std::size_t length;
    std::optional<std::size_t> position; // explicit argument, from 0
    TextFormat::Type type = TextFormat::Type::text;
};

// Classifies one "%" and says how many bytes it takes. For "%2$lld" the digits give number 2, so
// position is 1, i moves to 3 and the length is 6. "%0$@" has no valid position, leaves i at 1 and
// ends as a lone percent sign.
Token readToken(std::string_view rest, TextFormat::Kind kind)
{
    // rest starts with '%'.
    if (kind == TextFormat::Kind::translation && rest.starts_with("%%"))
        return {Token::What::escapedPercent, 2, std::nullopt};
    std::size_t i = 1;
    std::optional<std::size_t> position;
    std::size_t digits = 0;
    std::size_t number = 0;
    // At most three digits are read, which keeps number from overflowing. "%1000$@" finds a "0"
    // where "$" is needed and so is no placeholder.
    while (i + digits < rest.size() && rest[i + digits] >= '0' && rest[i + digits] <= '9' && digits < 3) {
        number = number * 10 + std::size_t(rest[i + digits] - '0');
        ++digits;
    }
    if (digits > 0 && number > 0 && i + digits < rest.size() && rest[i + digits] == '$') {
        position = number - 1;
        i += digits + 1;
    }
    const std::string_view spec = rest.substr(i);
    if (spec.starts_with("@"))
        return {Token::What::placeholder, i + 1, position, TextFormat::Type::text};
    if (spec.starts_with("lld"))
        return {Token::What::placeholder, i + 3, position, TextFormat::Type::integer};
    // Only the "%" itself is consumed, so walk goes on with the very next character. In an English
    // default "%%@" is therefore a literal "%" followed by the placeholder "%@".
    return {Token::What::lonePercent, 1, std::nullopt};
}

// Walks the format once, handing literal runs and placeholders to the visitor.
template<typename Literal, typename Slot>
bool walk(std::string_view format, TextFormat::Kind kind, Literal &&literal, Slot &&slot)
{
    bool lonePercent = false;
    // Advances only for placeholders without a number of their own: "%2$@ %@" asks for argument 1
    // and then argument 0.
    std::size_t nextSequential = 0;
    std::size_t start = 0;
    for (std::size_t i = format.find('%'); i != std::string_view::npos; i = format.find('%', start)) {
        literal(format.substr(start, i - start));
        const Token token = readToken(format.substr(i), kind);
        switch (token.what) {
        case Token::What::placeholder:
            slot(TextFormat::Placeholder{token.position ? *token.position : nextSequential++, token.type});
            break;
        case Token::What::escapedPercent:
            literal("%");
            break;
        case Token::What::lonePercent:
            lonePercent = true;
            literal("%");
            break;
        }
        start = i + token.length;
    }
    literal(format.substr(start));
    return lonePercent;
}

} // namespace

TextFormat::Parsed TextFormat::parse(std::string_view format, Kind kind)
{
    Parsed parsed;
    const bool lonePercent = walk(
        format, kind, [](std::string_view) {}, [&](Placeholder p) { parsed.placeholders.push_back(p); });
    // In an English default a lone "%" is ordinary text, so it is reported for translations only.
    parsed.hasLonePercent = kind == Kind::translation && lonePercent;
    return parsed;
}

std::string TextFormat::unbroken(std::string_view text)
{
    // Between user-perceived characters, so that a letter keeps its accents.
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator the text is returned as it came, still readable but breakable.
    if (U_FAILURE(status))
        return std::string(text);
    characters->setText(unicode);
    icu::UnicodeString joined;
    int32_t start = characters->first();
    for (int32_t end = characters->next(); end != icu::BreakIterator::DONE; start = end, end = characters->next()) {
        // No joiner goes before the first character, so "abc" gets two and an empty text stays
        // empty.
        if (start > 0)
            joined.append(char16_t(0x2060)); // WORD JOINER
        joined.append(unicode, start, end - start);
    }
    std::string result;
    return joined.toUTF8String(result);
}

std::string TextFormat::fill(std::string_view format, Kind kind, std::span<const TextArgument> arguments,
                             Arguments how)
{
    const bool isolate = how == Arguments::isolated;
    constexpr std::string_view open = "\u2068"; // FIRST STRONG ISOLATE
    constexpr std::string_view close = "\u2069"; // POP DIRECTIONAL ISOLATE
    std::string result;
    result.reserve(format.size() + 16);
    // Inside an isolate the format quotes a path, address or command.
    bool quoting = false;
    // walk may hand over one quoted run in several pieces, split at a "%", so quoting is kept
    // outside the lambda and carries over from one piece to the next.
    auto literal = [&](std::string_view piece) {
        if (!isolate) {
            result += piece;
            return;
        }
        while (!piece.empty()) {
            const std::size_t mark = piece.find(quoting ? close : open);
            const std::string_view run = piece.substr(0, mark);
            result += quoting ? unbroken(run) : std::string(run);
            if (mark == std::string_view::npos)
                break;
            result += quoting ? close : open;
            quoting = !quoting;
            // Both marks take three bytes in UTF-8, so the size of open also serves to skip a
            // close.
            piece.remove_prefix(mark + open.size());
        }
    };
    walk(format, kind, literal, [&](Placeholder p) {
        // A placeholder without a matching argument adds nothing to the result. The placeholder's
        // type is not compared with the argument, which shows its own text either way.
        if (p.argument >= arguments.size())
            return;
        std::string text = arguments[p.argument].text();
        if (!isolate) {
            result += text;
            return;
        }
        if (text.starts_with("~/") || text.starts_with('/'))
            text = unbroken(text);
        result += open;
        result += text;
        result += close;
    });
    return result;
}

} // namespace stayvant
