/*
 * Parses JSON text into a tree of values, looks up, changes and compares its members, and writes
 * the tree back in one fixed layout. parse runs a JSONParser that fills the tree in place;
 * serialized first measures the output with writtenSize, then has write fill it. Numbers stay as
 * their source text, and member order and duplicate keys are kept, so parts nobody changed keep
 * their content through a rewrite, though not their spacing. Lookup, assignment and comparison
 * share canonicallyEqual, and parser and writer share one table of byte classes.
 */
#include "Core/Integrations/JSONValue.h"

#include "Core/Integrations/PlainText.h"
#include "Core/Integrations/UTF8Text.h"

#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace stayvant {

namespace {

// Where char is signed, bytes from 0x80 up are negative, so without the cast they would pass as
// ASCII.
bool isASCII(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
}

// Byte classes inside a string: everything else is copied as it is.
enum : unsigned char { plain = 0, quote = 1, backslash = 2, control = 3 };

// Built at compile time and used by both parseString and the quoting functions. Bytes from 0x80 up
// stay plain, so multibyte text is copied in runs.
constexpr std::array<unsigned char, 256> stringClasses = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[c] = control;
    table['"'] = quote;
    table['\\'] = backslash;
    return table;
}();


// Expects a scalar up to 0x10FFFF that is no surrogate, which parseUnicodeEscape ensures. U+00E9
// takes the two-byte branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
void appendUTF8(std::string &out, std::uint32_t scalar)
{
    if (scalar < 0x80) {
        out += char(scalar);
    } else if (scalar < 0x800) {
        out += char(0xC0 | (scalar >> 6));
        out += char(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        out += char(0xE0 | (scalar >> 12));
        out += char(0x80 | ((scalar >> 6) & 0x3F));
        out += char(0x80 | (scalar & 0x3F));
    } else {
        out += char(0xF0 | (scalar >> 18));
        out += char(0x80 | ((scalar >> 12) & 0x3F));
        out += char(0x80 | ((scalar >> 6) & 0x3F));
        out += char(0x80 | (scalar & 0x3F));
    }
}

} // namespace

// Makes an accented letter stored as one code point equal to the plain letter followed by a
// combining accent. The cheap tests come first: equal bytes are equal texts, and two different
// ASCII texts are never equivalent. If the normalizer cannot be had, differing texts count as
// unequal.
bool canonicallyEqual(std::string_view a, std::string_view b)
{
    if (a == b)
        return true;
    // Both must be ASCII for this shortcut, as a text beyond ASCII can be equivalent to an ASCII
    // one: the Kelvin sign U+212A composes to K.
    if (isASCII(a) && isASCII(b))
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return false;
    // Two texts already in NFC are equivalent only when their bytes are equal.
    const bool aNormal = normalizer->isNormalizedUTF8(icu::StringPiece(a.data(), int32_t(a.size())), status);
    const bool bNormal = normalizer->isNormalizedUTF8(icu::StringPiece(b.data(), int32_t(b.size())), status);
    if (U_SUCCESS(status) && aNormal && bNormal)
        return false;
    return UTF8Text::composed(a) == UTF8Text::composed(b);
}

// One pass, left to right, no backtracking. Depth is checked before descending, so the stack never
// grows past maximumDepth frames whatever the input.
class JSONParser
{
public:
    // Keeps only a pointer to the bytes, so they must outlive the parser. The position starts at
    // zero and is not reset, so one parser reads one document.
    explicit JSONParser(std::string_view bytes)
        : m_data(bytes.data())
        , m_size(bytes.size())
    {
    }

    bool parseDocument(JSONValue &out)
    {
        skipWhitespace();
        if (!parseValue(out, 0))
            return false;
        skipWhitespace();
        if (m_pos < m_size)
            return fail(m_pos, "unexpected content after the document");
        return true;
    }

    JSONParseError error;

private:
    // Returns false so that a caller can report and leave in one statement; the levels above pass
    // the false on without touching the recorded error.
    bool fail(std::size_t offset, const char *reason)
    {
        error = JSONParseError{offset, reason};
        return false;
    }

    unsigned char at(std::size_t offset) const { return (unsigned char)m_data[offset]; }

    void skipWhitespace()
    {
        while (m_pos < m_size) {
            const unsigned char c = at(m_pos);
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
                return;
            ++m_pos;
        }
    }

    // Fills out in place by switching its storage to the kind the first byte announces, then
    // parsing into that storage. Literals are stored before their spelling is checked, which has
    // no effect on failure because parse then discards the tree.
    bool parseValue(JSONValue &out, int depth)
    {
        if (m_pos >= m_size)
            return fail(m_size, "unexpected end of file");
        switch (at(m_pos)) {
        case '"':
            return parseString(out.m_storage.emplace<std::string>());
        case '{':
            // depth counts the containers already open, so exactly maximumDepth nested ones are
            // accepted and the next fails at its opening brace.
            if (depth + 1 > JSONValue::maximumDepth)
                return fail(m_pos, "nesting too deep");
            return parseObject(out.m_storage.emplace<JSONValue::Members>(), depth + 1);
        case '[':
            if (depth + 1 > JSONValue::maximumDepth)
                return fail(m_pos, "nesting too deep");
            return parseArray(out.m_storage.emplace<JSONValue::Elements>(), depth + 1);
        case 't':
            out.m_storage.emplace<bool>(true);
            return parseLiteral("true", "expected true");
        case 'f':
            out.m_storage.emplace<bool>(false);
            return parseLiteral("false", "expected false");
        case 'n':
            out.m_storage.emplace<std::monostate>();
            return parseLiteral("null", "expected null");
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            return parseNumber(out.m_storage.emplace<JSONValue::NumberText>().text);
        default:
            return fail(m_pos, "unexpected character");
        }
    }

    bool parseObject(JSONValue::Members &members, int depth)
    {
        ++m_pos; // {
        skipWhitespace();
        if (m_pos < m_size && at(m_pos) == '}') {
            ++m_pos;
            return true;
        }
        // After a comma the loop asks for a key again, so a trailing comma fails with "expected a
        // key".
        while (true) {
            skipWhitespace();
            if (m_pos >= m_size || at(m_pos) != '"')
                return fail(m_pos, "expected a key");
            // The reference stays valid during the nested parse, since the list grows only on the
            // next turn. A repeated key is added again, not merged.
            JSONMember &member = members.emplace_back();
            if (!parseString(member.key))
                return false;
            skipWhitespace();
            if (m_pos >= m_size || at(m_pos) != ':')
                return fail(m_pos, "expected ':'");
            ++m_pos;
            skipWhitespace();
            if (!parseValue(member.value, depth))
                return false;
            skipWhitespace();
            if (m_pos >= m_size)
                return fail(m_size, "unexpected end of file");
            const unsigned char c = at(m_pos++);
            if (c == '}')
                return true;
            if (c != ',')
                return fail(m_pos - 1, "expected ',' or '}'");
        }
    }

    bool parseArray(JSONValue::Elements &elements, int depth)
    {
        ++m_pos; // [
        skipWhitespace();
        if (m_pos < m_size && at(m_pos) == ']') {
            ++m_pos;
            return true;
        }
        while (true) {
            skipWhitespace();
            if (!parseValue(elements.emplace_back(), depth))
                return false;
            skipWhitespace();
            if (m_pos >= m_size)
                return fail(m_size, "unexpected end of file");
            const unsigned char c = at(m_pos++);
            if (c == ']')
                return true;
            if (c != ',')
                return fail(m_pos - 1, "expected ',' or ']'");
        }
    }

    // Four hexadecimal digits at the current offset.
    bool readHex4(std::uint32_t &value)
    {
        // m_pos never passes m_size, so the subtraction cannot wrap around.
        if (m_size - m_pos < 4)
            return fail(m_pos, "invalid \\u escape");
        value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const int digit = PlainText::hexDigitValue(char(at(m_pos + i)));
            if (digit < 0)
                return fail(m_pos, "invalid \\u escape");
            value = value * 16 + std::uint32_t(digit);
        }
        m_pos += 4;
        return true;
    }

    // At the byte after "\u".
    bool parseUnicodeEscape(std::string &out)
    {
        std::uint32_t value = 0;
        if (!readHex4(value))
            return false;
        if (value >= 0xDC00 && value <= 0xDFFF)
            return fail(m_pos, "invalid escape");
        if (value >= 0xD800 && value <= 0xDBFF) {
            if (m_size - m_pos < 2 || at(m_pos) != '\\' || at(m_pos + 1) != 'u')
                return fail(m_pos, "unpaired surrogate");
            m_pos += 2;
            std::uint32_t low = 0;
            if (!readHex4(low))
                return false;
            if (low < 0xDC00 || low > 0xDFFF)
                return fail(m_pos, "unpaired surrogate");
            // The halves carry ten bits each: D83D and DE00 give 0x10000 + 0x3D * 0x400 + 0x200 =
            // 0x1F600.
            value = 0x10000 + (value - 0xD800) * 0x400 + (low - 0xDC00);
        }
        appendUTF8(out, value);
        return true;
    }

    // Appends decoded text to out, which must be empty on entry. Plain bytes are copied in runs
    // between escapes: for ab\ncd the run ab is appended, then the line feed, then the run cd.
    bool parseString(std::string &out)
    {
        ++m_pos; // opening quote
        std::size_t runStart = m_pos;
        unsigned char seen = 0; // every raw byte or-ed in: bit 7 tells whether UTF-8 needs checking
        while (true) {
            // The common case: a run of plain bytes.
            while (m_pos < m_size && stringClasses[at(m_pos)] == plain)
                seen |= at(m_pos++);
            if (m_pos >= m_size)
                return fail(m_size, "unterminated string");
            out.append(m_data + runStart, m_pos - runStart);
            switch (stringClasses[at(m_pos)]) {
            case quote:
                ++m_pos;
                // The check runs on the decoded text. Escapes add only complete sequences, so it
                // is needed just when a raw byte had its top bit set.
                if ((seen & 0x80) && !UTF8Text::isValid(out))
                    return fail(m_pos, "invalid UTF-8");
                return true;
            case control:
                return fail(m_pos, "control character in string");
            default: // backslash
                break;
            }
            ++m_pos;
            if (m_pos >= m_size)
                return fail(m_size, "unexpected end of file");
            const unsigned char escape = at(m_pos++);
            switch (escape) {
            case '"':
            case '\\':
            case '/':
                out += char(escape);
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u':
                if (!parseUnicodeEscape(out))
                    return false;
                break;
            default:
                return fail(m_pos, "invalid escape");
            }
            runStart = m_pos;
        }
    }

    // Looks no further than the word itself: in truex the x is rejected by the caller, which
    // expects a separator or the end.
    bool parseLiteral(std::string_view word, const char *reason)
    {
        if (m_size - m_pos < word.size() || std::memcmp(m_data + m_pos, word.data(), word.size()) != 0)
            return fail(m_pos, reason);
        m_pos += word.size();
        return true;
    }

    // Tells whether there was at least one digit, which is how parseNumber refuses a lone minus,
    // 1. and 1e+.
    bool skipDigits()
    {
        const std::size_t start = m_pos;
        while (m_pos < m_size && at(m_pos) >= '0' && at(m_pos) <= '9')
            ++m_pos;
        return m_pos > start;
    }

    bool parseNumber(std::string &out)
    {
        const std::size_t start = m_pos;
        if (at(m_pos) == '-')
            ++m_pos;
        if (!skipDigits())
            return fail(m_pos, "invalid number");
        if (m_pos < m_size && at(m_pos) == '.') {
            ++m_pos;
            if (!skipDigits())
                return fail(m_pos, "invalid number");
        }
        if (m_pos < m_size && (at(m_pos) == 'e' || at(m_pos) == 'E')) {
            ++m_pos;
            if (m_pos < m_size && (at(m_pos) == '+' || at(m_pos) == '-'))
                ++m_pos;
            if (!skipDigits())
                return fail(m_pos, "invalid number");
        }
        // The source text is stored unconverted, so 1.0 or an integer too big for a double is
        // written back digit for digit.
        out.assign(m_data + start, m_pos - start);
        return true;
    }

    const char *m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

JSONValue JSONValue::object()
{
    return object(Members());
}

JSONValue JSONValue::array()
{
    return array(Elements());
}

JSONValue JSONValue::object(Members members)
{
    JSONValue value;
    value.m_storage.emplace<Members>(std::move(members));
    return value;
}

JSONValue JSONValue::array(Elements elements)
{
    JSONValue value;
    value.m_storage.emplace<Elements>(std::move(elements));
    return value;
}

JSONValue JSONValue::string(std::string text)
{
    JSONValue value;
    value.m_storage.emplace<std::string>(std::move(text));
    return value;
}

// The text is not checked and write puts it out verbatim, so the caller must pass a valid JSON
// number.
JSONValue JSONValue::number(std::string text)
{
    JSONValue value;
    value.m_storage.emplace<NumberText>(NumberText{std::move(text)});
    return value;
}

JSONValue JSONValue::boolean(bool flag)
{
    JSONValue value;
    value.m_storage.emplace<bool>(flag);
    return value;
}

// A leading byte order mark is skipped and not remembered, so serialized output has none. The tree
// owns copies of its texts and does not need the bytes afterwards.
std::variant<JSONValue, JSONParseError> JSONValue::parse(std::string_view bytes)
{
    if (bytes.starts_with(byteOrderMark))
        bytes.remove_prefix(byteOrderMark.size());
    JSONParser parser(bytes);
    JSONValue value;
    if (!parser.parseDocument(value))
        return std::move(parser.error);
    return value;
}

// The view refers to this value's own storage and must not be used after that value is changed or
// destroyed.
std::optional<std::string_view> JSONValue::stringValue() const
{
    if (const auto *text = std::get_if<std::string>(&m_storage))
        return std::string_view(*text);
    return std::nullopt;
}

// Searches from the back, so the last of several equal keys wins. Gives null both for a missing
// key and for a value that is not an object. Do not hold on to the pointer while members are added
// or removed.
const JSONValue *JSONValue::operator[](std::string_view key) const
{
    const Members *list = members();
    if (!list)
        return nullptr;
    for (auto it = list->rbegin(); it != list->rend(); ++it) {
        if (canonicallyEqual(it->key, key))
            return &it->value;
    }
    return nullptr;
}

JSONValue *JSONValue::operator[](std::string_view key)
{
    return const_cast<JSONValue *>(std::as_const(*this)[key]);
}

// Sets, adds or, without a value, removes a member, acting on the same last match that lookup
// finds. On anything but an object it does nothing. Removing takes one duplicate away, after which
// an earlier one becomes visible to lookup.
void JSONValue::assign(std::string_view key, std::optional<JSONValue> value)
{
    Members *list = members();
    if (!list)
        return;
    auto last = std::find_if(list->rbegin(), list->rend(),
                             [key](const JSONMember &member) { return canonicallyEqual(member.key, key); });
    if (!value) {
        // A reverse iterator's base lies one past its element. For a match at index 2, last.base()
        // is index 3 and std::next(last).base() is index 2, the one to erase.
        if (last != list->rend())
            list->erase(std::next(last).base());
    } else if (last != list->rend()) {
        // The member keeps its place and its own spelling of the key.
        last->value = std::move(*value);
    } else {
        list->emplace_back(std::string(key), std::move(*value));
    }
}

// Order counts: two objects with the same members in a different order are unequal. Numbers
// compare as text, so 1 and 1.0 differ.
bool operator==(const JSONValue &a, const JSONValue &b)
{
    if (a.m_storage.index() != b.m_storage.index())
        return false;
    switch (a.kind()) {
    case JSONValue::Kind::object:
        return *a.members() == *b.members();
    case JSONValue::Kind::array:
        return *a.arrayValue() == *b.arrayValue();
    case JSONValue::Kind::string:
        return canonicallyEqual(std::get<std::string>(a.m_storage), std::get<std::string>(b.m_storage));
    case JSONValue::Kind::number:
        return canonicallyEqual(std::get<JSONValue::NumberText>(a.m_storage).text,
                                std::get<JSONValue::NumberText>(b.m_storage).text);
    case JSONValue::Kind::boolean:
        return std::get<bool>(a.m_storage) == std::get<bool>(b.m_storage);
    case JSONValue::Kind::null:
        return true;
    }
    return false;
}

bool operator==(const JSONMember &a, const JSONMember &b)
{
    return canonicallyEqual(a.key, b.key) && a.value == b.value;
}

namespace {

void appendIndent(std::string &out, std::string_view indent, int level)
{
    for (int i = 0; i < level; ++i)
        out += indent;
}

// Writes a text quoted, escaping only what JSON requires; "/" and everything beyond ASCII stay as
// they are.
void appendQuoted(std::string &out, std::string_view text)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    out += '"';
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = (unsigned char)text[i];
        if (stringClasses[c] == plain)
            continue;
        out.append(text.data() + runStart, i - runStart);
        runStart = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += hexDigits[c >> 4];
            out += hexDigits[c & 0xF];
            break;
        }
    }
    out.append(text.data() + runStart, text.size() - runStart);
    out += '"';
}

// The length appendQuoted gives, so that a whole document is written into one allocation.
std::size_t quotedSize(std::string_view text)
{
    std::size_t size = text.size() + 2;
    for (const char c : text) {
        const unsigned char byte = (unsigned char)c;
        if (stringClasses[byte] == plain)
            continue;
        const bool shortEscape = byte == '"' || byte == '\\' || byte == '\b' || byte == '\f' || byte == '\n'
                                 || byte == '\r' || byte == '\t';
        size += shortEscape ? 1 : 5;
    }
    return size;
}

} // namespace

// Mirrors write case by case; a change to the layout there needs the same change here. A wrong
// size would not alter the text, only waste room or cause a further allocation.
std::size_t JSONValue::writtenSize(std::size_t indentSize, int level) const
{
    const auto inner = std::size_t(level + 1) * indentSize;
    switch (kind()) {
    case Kind::object: {
        const Members &list = std::get<Members>(m_storage);
        if (list.empty())
            return 2;
        // Two bytes open the object; every member adds its indent, a colon and space, and a comma
        // and line feed; the last has no comma, hence the - 1; then come the closing indent and
        // brace. For {"a":1} at level 0 with indent 2 that is 2 + 6 - 1 + 0 + 1 = 8, plus 3 for
        // the key and 1 for the value: 12.
        std::size_t size = 2 + list.size() * (inner + 4) - 1 + std::size_t(level) * indentSize + 1;
        for (const JSONMember &member : list)
            size += quotedSize(member.key) + member.value.writtenSize(indentSize, level + 1);
        return size;
    }
    case Kind::array: {
        const Elements &list = std::get<Elements>(m_storage);
        if (list.empty())
            return 2;
        std::size_t size = 2 + list.size() * (inner + 2) - 1 + std::size_t(level) * indentSize + 1;
        for (const JSONValue &element : list)
            size += element.writtenSize(indentSize, level + 1);
        return size;
    }
    case Kind::string:
        return quotedSize(std::get<std::string>(m_storage));
    case Kind::number:
        return std::get<NumberText>(m_storage).text.size();
    case Kind::boolean:
        return std::get<bool>(m_storage) ? 4 : 5;
    case Kind::null:
        return 4;
    }
    return 0;
}

// Adds neither an indent before the value nor a line feed after it; the container around it, or
// serialized, does that. level is the depth of this value, and its children go one deeper.
void JSONValue::write(std::string &out, std::string_view indent, int level) const
{
    switch (kind()) {
    case Kind::object: {
        const Members &list = std::get<Members>(m_storage);
        if (list.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        for (std::size_t i = 0; i < list.size(); ++i) {
            appendIndent(out, indent, level + 1);
            appendQuoted(out, list[i].key);
            out += ": ";
            list[i].value.write(out, indent, level + 1);
            out += i + 1 < list.size() ? ",\n" : "\n";
        }
        appendIndent(out, indent, level);
        out += '}';
        return;
    }
    case Kind::array: {
        const Elements &list = std::get<Elements>(m_storage);
        if (list.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (std::size_t i = 0; i < list.size(); ++i) {
            appendIndent(out, indent, level + 1);
            list[i].write(out, indent, level + 1);
            out += i + 1 < list.size() ? ",\n" : "\n";
        }
        appendIndent(out, indent, level);
        out += ']';
        return;
    }
    case Kind::string:
        appendQuoted(out, std::get<std::string>(m_storage));
        return;
    case Kind::number:
        out += std::get<NumberText>(m_storage).text;
        return;
    case Kind::boolean:
        out += std::get<bool>(m_storage) ? "true" : "false";
        return;
    case Kind::null:
        out += "null";
        return;
    }
}

std::string JSONValue::serialized(std::string_view indent) const
{
    std::string out;
    // The extra byte is for the closing line feed, so the text fits the one reservation.
    out.reserve(writtenSize(indent.size(), 0) + 1);
    write(out, indent, 0);
    out += '\n';
    return out;
}

} // namespace stayvant
