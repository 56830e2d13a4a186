/*
 * Cleans and shortens UTF-8 text by Unicode's rules. Each function converts its input to ICU's
 * UTF-16 string, works on code points or character boundaries there, and converts the result back.
 */
#include "Core/Listener/ClientText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace stayvant {

namespace {

icu::UnicodeString fromUTF8(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
}

std::string toUTF8(const icu::UnicodeString &text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool isRemoved(UChar32 c)
{
    // Tabs and line feeds are control characters too, so they go as well.
    return u_charType(c) == U_CONTROL_CHAR || u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL);
}

} // namespace

std::string withoutControlCharacters(std::string_view text)
{
    icu::UnicodeString source = fromUTF8(text);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < source.length();) {
        UChar32 c = source.char32At(i);
        if (!isRemoved(c))
            kept.append(c);
        // Steps by one or two UTF-16 units, so a surrogate pair is never split.
        i += U16_LENGTH(c);
    }
    return toUTF8(kept);
}

std::string prefixOfCharacters(std::string_view text, std::size_t count)
{
    // No text of at most `count` code points can hold more than `count` characters.
    icu::UnicodeString source = fromUTF8(text);
    if (std::size_t(source.countChar32()) <= count)
        return std::string(text);

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return std::string(text);
    characters->setText(source);
    // Boundaries are UTF-16 offsets. With count 2, "e" plus U+0301 followed by "ab" has boundaries
    // at 2 and 3, so the accented letter and "a" are kept.
    int32_t end = characters->first();
    for (std::size_t taken = 0; taken < count; ++taken) {
        int32_t next = characters->next();
        // Combining marks can make code points outnumber count while the characters do not; then
        // the whole text fits.
        if (next == icu::BreakIterator::DONE)
            return std::string(text);
        end = next;
    }
    return toUTF8(icu::UnicodeString(source, 0, end));
}

std::string trimmingWhiteSpace(std::string_view text)
{
    icu::UnicodeString source = fromUTF8(text);
    int32_t start = 0;
    int32_t end = source.length();
    while (start < end && u_isUWhiteSpace(source.char32At(start)))
        start += U16_LENGTH(source.char32At(start));
    // Text of white space alone has already brought start up to end, so this loop is skipped and
    // the result is empty.
    while (end > start) {
        int32_t last = source.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(source.char32At(last)))
            break;
        end = last;
    }
    // With nothing to trim, the input bytes are returned without the round trip through UTF-16.
    if (start == 0 && end == source.length())
        return std::string(text);
    return toUTF8(icu::UnicodeString(source, start, end - start));
}

} // namespace stayvant
