/*
 * Checks, repairs and normalises UTF-8 text. Checking and repairing both walk the bytes from the
 * front and let one decoder judge the sequence at each position: the check stops at the first
 * ill-formed one, while the repair replaces it and goes on. Normalising is separate and left to
 * ICU.
 */
#include "Core/Integrations/UTF8Text.h"

#include <cstddef>

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

namespace stayvant::UTF8Text {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence at `at`, or 0 with `invalid` set to the length of the
// maximal subpart that is replaced (at least 1).
std::size_t sequenceLength(std::string_view bytes, std::size_t at, std::size_t &invalid)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;

    std::size_t length = 0;
    // Narrowed below for four lead bytes: E0 and F0 would otherwise admit overlong forms, ED
    // surrogates, and F4 values above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF; // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    }
    // Covers a lone continuation byte and leads such as C0 or F5, which leave length at 0.
    invalid = 1;
    if (length == 0)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= bytes.size())
            return 0;
        const unsigned char next = byte(at + i);
        const bool fits = i == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
        if (!fits)
            return 0;
        // Grows with each byte that fits, so E2 82 41 ends with 2: repaired writes one U+FFFD for
        // E2 82 and resumes at 41, keeping the "A".
        invalid = i + 1;
    }
    return length;
}

} // namespace

std::string repaired(std::string_view bytes)
{
    std::string text;
    // Only a first guess, as one bad byte can become the three bytes of U+FFFD.
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t invalid = 0;
        if (const std::size_t length = sequenceLength(bytes, at, invalid)) {
            text.append(bytes.substr(at, length));
            at += length;
        } else {
            text.append(replacement);
            // At least 1, so the loop always advances.
            at += invalid;
        }
    }
    return text;
}

bool isValid(std::string_view bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t invalid = 0;
        const std::size_t length = sequenceLength(bytes, at, invalid);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string composed(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return std::string(text);
    std::string result;
    icu::StringByteSink<std::string> sink(&result, int32_t(text.size()));
    normalizer->normalizeUTF8(0, icu::StringPiece(text.data(), int32_t(text.size())), sink, nullptr, status);
    // On failure the input is returned, not whatever part the sink has received.
    return U_SUCCESS(status) ? result : std::string(text);
}

} // namespace stayvant::UTF8Text
