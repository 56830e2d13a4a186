/*
 * Collects the bytes of a connection until one whole HTTP request is there, then hands it out or
 * names the status to refuse it with. feed() looks for the blank line, lets parseHead() check and
 * split what precedes it, and from then on only compares the body bytes received with the
 * announced length. The buffer, the parsed head and two offsets carry the state from call to call;
 * both offsets count from the first byte of the connection, so the buffer is never cut at the
 * front.
 */
#include "Core/Listener/HTTPRequestParser.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace stayvant {

namespace {

constexpr std::string_view blankLine = "\r\n\r\n";

// Decodes one scalar at `i` of valid UTF-8 and moves `i` past it.
char32_t decodeScalar(std::string_view text, std::size_t &i)
{
    // Goes through unsigned char because a plain char may be signed, and a byte such as 0xA0 would
    // then widen to a huge value.
    const auto byte = [&](std::size_t at) { return char32_t(static_cast<unsigned char>(text[at])); };
    const char32_t lead = byte(i);
    if (lead < 0x80) {
        i += 1;
        return lead;
    }
    if (lead < 0xE0) {
        // For the bytes C2 A0: 0x02 << 6 is 0x80, and with 0x20 from the second byte that makes
        // 0xA0, the no-break space.
        const char32_t scalar = ((lead & 0x1F) << 6) | (byte(i + 1) & 0x3F);
        i += 2;
        return scalar;
    }
    if (lead < 0xF0) {
        const char32_t scalar = ((lead & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
        i += 3;
        return scalar;
    }
    const char32_t scalar = ((lead & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) | ((byte(i + 2) & 0x3F) << 6)
                            | (byte(i + 3) & 0x3F);
    i += 4;
    return scalar;
}

bool isValidUTF8(std::string_view text)
{
    std::size_t i = 0;
    const std::size_t size = text.size();
    while (i < size) {
        // Heads are nearly always ASCII: skip eight such bytes at a time.
        if (size - i >= 8) {
            std::uint64_t word;
            // memcpy allows a load from any alignment. The mask tests the top bit of each byte, so
            // byte order does not matter. A word with a non-ASCII byte falls through to the single
            // steps below.
            std::memcpy(&word, text.data() + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        // C0 and C1 could only begin overlong forms, 80 to BF are continuation bytes, and F5
        // upwards would exceed U+10FFFF; all of them end in the refusal below.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // overlong
            else if (lead == 0xED)
                high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90; // overlong
            else if (lead == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        // Refuses a sequence cut off by the end of the text, and keeps the reads of the following
        // bytes in bounds.
        if (size - i < length)
            return false;
        const auto second = static_cast<unsigned char>(text[i + 1]);
        if (second < low || second > high)
            return false;
        for (std::size_t k = 2; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

// Tab and the Unicode space separators (general category Zs); never line breaks.
constexpr bool isSpaceSeparator(char32_t c)
{
    return c == U'\t' || c == U' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F
           || c == 0x205F || c == 0x3000;
}

// Needs valid UTF-8, since decodeScalar() checks no bounds. parseHead() validates the whole head
// first and cuts it only at ASCII characters, so no piece starts or ends inside a sequence.
std::string_view trimmed(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!isSpaceSeparator(decodeScalar(text, next)))
            break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        // Steps back over continuation bytes to the lead byte. With 78 E3 80 80, start goes from 3
        // to 1, the scalar there is U+3000, and end becomes 1, leaving "x".
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        std::size_t probe = start;
        if (!isSpaceSeparator(decodeScalar(text, probe)))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

void lowerASCII(std::string &text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
}

// Folds only the first argument; the second must already be in lower case.
bool equalsIgnoringASCIICase(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    return true;
}

// An optional sign, then ASCII digits only, within the signed 64-bit range, and not negative.
std::optional<std::uint64_t> contentLengthValue(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    // from_chars takes no sign for an unsigned value, so "+-5" fails here, and "12, 12" fails
    // because parsing stops at the comma. "+5" gives 5, "-0" gives 0 and "-5" is refused further
    // down.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    if (value > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

} // namespace

HTTPRequestParser::HTTPRequestParser(std::size_t maxBodyBytes, std::size_t maxHeaderBytes)
    : m_maxBodyBytes(maxBodyBytes)
    , m_maxHeaderBytes(maxHeaderBytes)
{
}

HTTPRequestParser::Outcome HTTPRequestParser::feed(std::string_view chunk)
{
    // A request that arrives in one chunk is parsed in place, without a copy into the buffer.
    std::string_view data = chunk;
    if (!m_buffer.empty()) {
        m_buffer.append(chunk);
        // The view is taken after the append, which may have moved the buffer's storage.
        data = m_buffer;
    }
    const auto keepAndWait = [&] {
        // Equal pointers mean the data is still the caller's chunk, which has to be copied to
        // outlast this call. Otherwise the buffer already holds everything.
        if (data.data() == chunk.data())
            m_buffer.assign(chunk);
        return Outcome::needMoreData();
    };
    if (!m_head) {
        const std::size_t found = data.find(blankLine, m_searchFrom);
        if (found == std::string_view::npos) {
            if (data.size() > m_maxHeaderBytes)
                return Outcome::failed(HTTPStatus::headersTooLarge);
            // The last three bytes may be the start of the blank line. After 10 bytes ending in
            // "\r\n\r" the search resumes at 7 and finds it once "\n" arrives.
            m_searchFrom = data.size() < 3 ? 0 : data.size() - 3;
            return keepAndWait();
        }
        // Needed as well as the check above, which does not run when the blank line is already
        // there.
        if (found > m_maxHeaderBytes)
            return Outcome::failed(HTTPStatus::headersTooLarge);
        auto parsed = parseHead(data.substr(0, found));
        if (auto status = std::get_if<HTTPStatus>(&parsed))
            return Outcome::failed(*status);
        m_head = std::move(std::get<Head>(parsed));
        m_headerEnd = found + blankLine.size();
    }
    const std::size_t available = data.size() - m_headerEnd;
    // Bytes beyond the announced length are refused, not kept for a second request: a length of 5
    // followed by 6 bytes gives 400.
    if (available > m_head->contentLength)
        return Outcome::failed(HTTPStatus::badRequest);
    if (available < m_head->contentLength)
        return keepAndWait();
    // Moves the strings out of the stored head, so the parser is spent afterwards.
    return Outcome::complete(HTTPRequest{std::move(m_head->method), std::move(m_head->path),
                                         std::move(m_head->headers), std::string(data.substr(m_headerEnd))});
}

bool HTTPRequestParser::wantsContinue() const
{
    // The sizes match only while the buffer ends exactly at the blank line. feed() has copied the
    // head into the buffer by the time it asks for more data, even if it came in one chunk.
    return m_head && m_head->expectsContinue && !m_continueHandled && m_buffer.size() == m_headerEnd;
}

std::variant<HTTPRequestParser::Head, HTTPStatus> HTTPRequestParser::parseHead(std::string_view head) const
{
    if (!isValidUTF8(head))
        return HTTPStatus::badRequest;

    // Without a line break the head is just the request line, and the header loop below does not
    // run.
    std::size_t lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);

    // Exactly three pieces split at single spaces: a doubled, leading or trailing space fails.
    const std::size_t firstSpace = requestLine.find(' ');
    if (firstSpace == std::string_view::npos)
        return HTTPStatus::badRequest;
    const std::size_t secondSpace = requestLine.find(' ', firstSpace + 1);
    if (secondSpace == std::string_view::npos
        || requestLine.find(' ', secondSpace + 1) != std::string_view::npos)
        return HTTPStatus::badRequest;
    const std::string_view method = requestLine.substr(0, firstSpace);
    const std::string_view path = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    const std::string_view version = requestLine.substr(secondSpace + 1);
    if (!version.starts_with("HTTP/1."))
        return HTTPStatus::badRequest;
    if (!path.starts_with('/'))
        return HTTPStatus::badRequest;
    if (method.empty())
        return HTTPStatus::badRequest;
    for (char c : method) {
        if (c < 'A' || c > 'Z')
            return HTTPStatus::badRequest;
    }

    Head parsed{std::string(method), std::string(path), 0, false, {}};
    std::optional<std::uint64_t> contentLength;
    while (lineEnd != std::string_view::npos) {
        const std::size_t lineStart = lineEnd + 2;
        lineEnd = head.find("\r\n", lineStart);
        const std::string_view line = head.substr(
            lineStart, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - lineStart);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return HTTPStatus::badRequest;
        std::string name(trimmed(line.substr(0, colon)));
        lowerASCII(name);
        const std::string_view value = trimmed(line.substr(colon + 1));

        if (name == "content-length") {
            const auto length = contentLengthValue(value);
            // A repeated length must agree in value, not in spelling: "5" and "+5" pass, "5" and
            // "6" do not.
            if (!length || (contentLength && *contentLength != *length))
                return HTTPStatus::badRequest;
            contentLength = length;
        } else if (name == "transfer-encoding") {
            // Bodies are measured by Content-Length alone, so any transfer coding is refused,
            // whatever its value.
            return HTTPStatus::notImplemented;
        } else if (name == "expect") {
            if (!equalsIgnoringASCIICase(value, "100-continue"))
                return HTTPStatus::badRequest;
            parsed.expectsContinue = true;
        }
        // Comes last because it moves the name that the comparisons above read.
        parsed.headers.insert_or_assign(std::move(name), std::string(value));
    }

    // Other methods without a length count as having an empty body, so feed() refuses any byte
    // after their head.
    if (!contentLength && parsed.method == "POST")
        return HTTPStatus::lengthRequired;
    parsed.contentLength = contentLength.value_or(0);
    // Judged by the announced length, before the body is collected.
    if (parsed.contentLength > m_maxBodyBytes)
        return HTTPStatus::payloadTooLarge;
    return parsed;
}

} // namespace stayvant
