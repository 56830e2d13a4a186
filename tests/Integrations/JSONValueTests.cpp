/*
 * Pins the JSON reader and writer that edits to users' settings files depend on. Bytes go through
 * JSONValue::parse, which gives a value or a JSONParseError with reason and offset, and serialized
 * writes a value back in one fixed layout. Most tests go through the parsed helper, which turns an
 * unexpected parse error into a test failure. The value model keeps what a map-based reader would
 * lose, namely member order, duplicate keys and the exact text of numbers, and equality compares
 * all of these. Strings and keys are compared by Unicode canonical equivalence.
 */
#include "Core/Integrations/JSONValue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

using namespace stayvant;

namespace {

// For input that must parse. It returns a value, so the ASSERT macros, which need a void function,
// cannot be used. A parse error is recorded as a failure and the test goes on with a default
// JSONValue.
JSONValue parsed(std::string_view bytes)
{
    auto result = JSONValue::parse(bytes);
    if (const auto *error = std::get_if<JSONParseError>(&result)) {
        ADD_FAILURE() << "parse failed: " << error->reason << " at " << error->offset;
        return JSONValue();
    }
    return std::get<JSONValue>(std::move(result));
}

// Finds the data under STAYVANT_SOURCE_DIR, or under the working directory when that is not set.
// Binary mode keeps CRLF line ends intact. A missing file records a failure and gives an empty
// string.
std::string dataFile(const std::string &name)
{
    const char *root = std::getenv("STAYVANT_SOURCE_DIR");
    std::ifstream file(std::string(root ? root : ".") + "/tests/Integrations/data/" + name, std::ios::binary);
    EXPECT_TRUE(file.good()) << name;
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

struct ErrorCase
{
    std::string bytes;
    std::string reason;
    // Zero-based byte position, not counting a leading byte-order mark: "[1,]" gives 3 with the
    // mark and without it.
    std::size_t offset;
};

TEST(JSONValueParse, ErrorsHaveTheirReasonAndOffset)
{
    const std::string bom = "\xEF\xBB\xBF";
    const ErrorCase cases[] = {
        {"", "unexpected end of file", 0},
        {" \t\r\n", "unexpected end of file", 4},
        {bom, "unexpected end of file", 0},
        {"[", "unexpected end of file", 1},
        {"[1", "unexpected end of file", 2},
        {"{\"a\":1", "unexpected end of file", 6},
        {"\"\\", "unexpected end of file", 2},
        {"+1", "unexpected character", 0},
        {"[1,]", "unexpected character", 3},
        {bom + "[1,]", "unexpected character", 3},
        {"{\"a\":}", "unexpected character", 5},
        {"{", "expected a key", 1},
        {"{\"a\":1,}", "expected a key", 7},
        {"{1:2}", "expected a key", 1},
        {"{\"a\" 1}", "expected ':'", 5},
        {"{\"a\"", "expected ':'", 4},
        {"{\"a\":1 \"b\":2}", "expected ',' or '}'", 7},
        {"[1 2]", "expected ',' or ']'", 3},
        {"1.", "invalid number", 2},
        {"-", "invalid number", 1},
        {"-x", "invalid number", 1},
        {"1e", "invalid number", 2},
        {"1E+", "invalid number", 3},
        {"[1.5e-x]", "invalid number", 6},
        {"\"abc", "unterminated string", 4},
        {"\"a\tb\"", "control character in string", 2},
        {"\"\\x\"", "invalid escape", 3},
        {"\"\\uDE00\"", "invalid escape", 7},
        {"\"\\u12\"", "invalid \\u escape", 3},
        {"\"\\u12", "invalid \\u escape", 3},
        {"\"\\uD83D\\uZZZZ\"", "invalid \\u escape", 9},
        {"\"\\uD83D\"", "unpaired surrogate", 7},
        {"\"\\uD83Dx\"", "unpaired surrogate", 7},
        {"\"\\uD83D\\u0041\"", "unpaired surrogate", 13},
        {"\"\xC3\x28\"", "invalid UTF-8", 4},
        {"[\"ok\",\"\xC0\xAF\"]", "invalid UTF-8", 10}, // overlong "/"
        {"\"\xE0\x80\xAF\"", "invalid UTF-8", 5},       // overlong, three bytes
        {"\"\xED\xA0\x80\"", "invalid UTF-8", 5},       // an encoded surrogate
        {"\"\xF4\x90\x80\x80\"", "invalid UTF-8", 6},   // beyond U+10FFFF
        {"\"\xE2\x82\"", "invalid UTF-8", 4},           // truncated
        {"\"\\u00e9\xA9\"", "invalid UTF-8", 9},        // a stray continuation after an escape
        {"tru", "expected true", 0},
        {"[fals]", "expected false", 1},
        {"nul", "expected null", 0},
        {"trueX", "unexpected content after the document", 4},
        {"{} x", "unexpected content after the document", 3},
        {"{}{}", "unexpected content after the document", 2},
    };
    for (const ErrorCase &c : cases) {
        auto result = JSONValue::parse(c.bytes);
        const auto *error = std::get_if<JSONParseError>(&result);
        // An ASSERT, because the next line dereferences the pointer.
        ASSERT_NE(error, nullptr) << c.bytes;
        EXPECT_EQ(*error, (JSONParseError{c.offset, c.reason})) << c.bytes << " gave " << error->reason;
    }
}

TEST(JSONValueParse, NestingIsLimitedBeforeDescending)
{
    // 256 levels are the deepest allowed, and a value of that depth can also be written and read
    // back.
    const std::string deepest = std::string(256, '[') + std::string(256, ']');
    const JSONValue value = parsed(deepest);
    EXPECT_EQ(parsed(value.serialized(" ")), value);

    // The second text never closes its arrays, yet the answer is the nesting error and not an
    // unexpected end. The check has to come before the descent, or 100,000 openers could exhaust
    // the stack of a recursive parser. Offset 256 is the zero-based place of opener 257.
    for (const std::string &tooDeep :
         {std::string(257, '[') + std::string(257, ']'), std::string(100'000, '[')}) {
        auto result = JSONValue::parse(tooDeep);
        ASSERT_TRUE(std::holds_alternative<JSONParseError>(result));
        EXPECT_EQ(std::get<JSONParseError>(result), (JSONParseError{256, "nesting too deep"}));
    }

    // Objects and arrays count alike; the offset is that of the opener of level 257.
    std::string mixed;
    // Even steps add an object and odd steps an array. The last step is 256, so the text ends with
    // the five bytes of an object opener. That is 129 * 5 + 128 = 773 bytes, with the offending
    // brace at 768.
    for (int i = 0; i < 257; ++i)
        mixed += i % 2 ? "[" : "{\"k\":";
    auto result = JSONValue::parse(mixed);
    ASSERT_TRUE(std::holds_alternative<JSONParseError>(result));
    EXPECT_EQ(std::get<JSONParseError>(result), (JSONParseError{mixed.size() - 5, "nesting too deep"}));
}

TEST(JSONValueParse, KeepsOrderDuplicatesAndNumberTexts)
{
    // Numbers are kept as text. 1E400 is beyond the range of a double, and -0.50 would lose its
    // last zero if it were converted. Leading zeros, as in 007, are accepted by this parser
    // although strict JSON forbids them.
    const JSONValue value = parsed(" {\"b\":1e5, \"a\":-0.50, \"b\":007, \"c\":[1E400,-0.0,0]} ");
    const JSONValue expected = JSONValue::object({
        {"b", JSONValue::number("1e5")},
        {"a", JSONValue::number("-0.50")},
        {"b", JSONValue::number("007")},
        {"c",
         JSONValue::array({JSONValue::number("1E400"), JSONValue::number("-0.0"), JSONValue::number("0")})},
    });
    EXPECT_EQ(value, expected);
    // The byte-order mark is dropped and leaves no trace in the value.
    EXPECT_EQ(parsed("\xEF\xBB\xBF{}"), JSONValue::object());
    EXPECT_EQ(parsed("[true,false,null,\"\"]"),
              JSONValue::array({JSONValue::boolean(true), JSONValue::boolean(false), JSONValue::null(),
                                JSONValue::string("")}));
}

TEST(JSONValueParse, EscapesBecomeTheirScalars)
{
    EXPECT_EQ(parsed(R"("\"\\\/\b\f\n\r\t")"), JSONValue::string("\"\\/\b\f\n\r\t"));
    EXPECT_EQ(parsed(R"("\u00e9\u00C9")"), JSONValue::string("\u00e9\u00c9"));
    // The pair combines as 0x10000 + (0x3D << 10) + 0x200 = U+1F600, which is these four bytes in
    // UTF-8, not two surrogates encoded separately.
    EXPECT_EQ(parsed(R"("\uD83D\uDE00")"), JSONValue::string("\xF0\x9F\x98\x80"));
    // The length is given because a std::string built from the literal alone would stop at the
    // zero byte.
    EXPECT_EQ(parsed(R"("a\u0000b")"), JSONValue::string(std::string("a\0b", 3)));
    EXPECT_EQ(parsed("\"\xF4\x8F\xBF\xBF\""), JSONValue::string("\xF4\x8F\xBF\xBF")); // U+10FFFF
}

TEST(JSONValueWrite, FixedLayout)
{
    // Each element or member gets its own line, empty containers stay on one line, and the
    // document ends with a newline.
    EXPECT_EQ(parsed(R"({"a":[1,{}],"b":"x"})").serialized("  "), "{\n"
                                                                  "  \"a\": [\n"
                                                                  "    1,\n"
                                                                  "    {}\n"
                                                                  "  ],\n"
                                                                  "  \"b\": \"x\"\n"
                                                                  "}\n");
    EXPECT_EQ(parsed("[[],{\"k\":[true]}]").serialized("\t"),
              "[\n\t[],\n\t{\n\t\t\"k\": [\n\t\t\ttrue\n\t\t]\n\t}\n]\n");
    EXPECT_EQ(JSONValue::null().serialized("  "), "null\n");
    EXPECT_EQ(JSONValue::object().serialized("    "), "{}\n");
}

TEST(JSONValueWrite, QuotesOnlyWhatJSONRequires)
{
    const struct
    {
        std::string in;
        std::string out;
    } cases[] = {
        {R"("\t")", R"("\t")"},
        {"\"\\u0009\"", R"("\t")"},
        {R"("\u001F")", R"("\u001f")"},
        {R"("\u0000\u0001")", R"("\u0000\u0001")"},
        {R"("\/")", R"("/")"},
        {R"("\"\\")", R"("\"\\")"},
        {R"("\b\f\n\r")", R"("\b\f\n\r")"},
        {R"("\u007f\u00e9")", "\"\x7F\xC3\xA9\""},
        {R"("\uD83D\uDE00")", "\"\xF0\x9F\x98\x80\""},
        {"\"\xE2\x80\xA8\"", "\"\xE2\x80\xA8\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parsed(c.in).serialized(""), c.out + "\n") << c.in;
    // Keys are quoted alike.
    EXPECT_EQ(JSONValue::object({{"a\"\n", JSONValue::null()}}).serialized(" "),
              "{\n \"a\\\"\\n\": null\n}\n");
}

// A settings file as users keep them: byte-order mark, CRLF, duplicate keys, odd number texts, every
// escape, nested arrays, non-ASCII keys. Written back in the fixed layout, it parses to an equal value.
TEST(JSONValueWrite, SettingsFileRoundTrips)
{
    const std::string original = dataFile("settings-crlf-bom.json");
    const JSONValue value = parsed(original);
    const std::string written = value.serialized("  ");
    EXPECT_EQ(written, dataFile("settings-crlf-bom.expected.json"));
    EXPECT_EQ(parsed(written), value);
    // Writing is stable: reading the written text and writing it again gives the same bytes.
    EXPECT_EQ(parsed(written).serialized("  "), written);

    const std::string tabbed = value.serialized("\t");
    EXPECT_EQ(parsed(tabbed), value);
    EXPECT_NE(tabbed.find("\n\t\"model\": \"opus\",\n"), std::string::npos);
}

TEST(JSONValueEquality, OrderDuplicatesKindsAndCanonicalEquivalence)
{
    EXPECT_NE(parsed(R"({"a":1,"b":2})"), parsed(R"({"b":2,"a":1})"));
    EXPECT_NE(parsed(R"({"a":1})"), parsed(R"({"a":1,"a":1})"));
    EXPECT_NE(parsed("[1,2]"), parsed("[2,1]"));
    // Numbers are equal only when their texts are, so 1.0 differs from 1 although the values are
    // the same.
    EXPECT_NE(parsed("1.0"), parsed("1"));
    EXPECT_NE(parsed("1"), parsed("\"1\""));
    EXPECT_NE(parsed("null"), parsed("false"));
    EXPECT_NE(parsed("{}"), parsed("[]"));
    EXPECT_EQ(parsed(R"({"k":[null,true,{"x":"y"}]})"),
              parsed("{ \"k\" : [ null , true , { \"x\" : \"y\" } ] }"));

    // A precomposed letter equals the letter followed by its combining mark, in keys and in strings;
    // the Kelvin sign is canonically the letter K.
    EXPECT_EQ(parsed("{\"caf\xC3\xA9\":\"\xC3\xA9\"}"), parsed("{\"cafe\xCC\x81\":\"e\xCC\x81\"}"));
    EXPECT_EQ(JSONValue::string("\xE2\x84\xAA"), JSONValue::string("K"));
    // Equivalence does not strip accents: an accented letter still differs from its base letter
    // and from the same letter with another accent.
    EXPECT_NE(JSONValue::string("\xC3\xA9"), JSONValue::string("e"));
    EXPECT_NE(JSONValue::string("\xC3\xA9"), JSONValue::string("\xC3\xA8"));
    EXPECT_TRUE(canonicallyEqual("A\xCC\x8A", "\xC3\x85"));
    EXPECT_TRUE(canonicallyEqual("\xE2\x84\xAB", "\xC3\x85")); // the Angstrom sign
    EXPECT_FALSE(canonicallyEqual("abc", "abd"));
}

TEST(JSONValueSubscript, LastMemberOfAKeyCounts)
{
    JSONValue value = parsed(R"({"a":1,"b":true,"a":2})");
    ASSERT_NE(value["a"], nullptr);
    EXPECT_EQ(*value["a"], JSONValue::number("2"));
    EXPECT_EQ(value["c"], nullptr);

    // Replaces the last "a", the one that lookup finds, and leaves the earlier duplicate alone.
    value.assign("a", JSONValue::number("3"));
    EXPECT_EQ(value, parsed(R"({"a":1,"b":true,"a":3})"));

    // A key that is not there yet is appended at the end.
    value.assign("c", JSONValue::string("new"));
    EXPECT_EQ(value, parsed(R"({"a":1,"b":true,"a":3,"c":"new"})"));

    // nullopt removes only the last member of the key. The earlier "a" with value 1 stays, so a
    // lookup of "a" afterwards finds that one, which the in-place change below relies on.
    value.assign("a", std::nullopt);
    EXPECT_EQ(value, parsed(R"({"a":1,"b":true,"c":"new"})"));
    value.assign("missing", std::nullopt);
    EXPECT_EQ(value, parsed(R"({"a":1,"b":true,"c":"new"})"));

    // Changing in place keeps the member where it is.
    value["a"]->assign("ignored", JSONValue::null()); // a number: nothing happens
    *value["b"] = JSONValue::array({JSONValue::null()});
    EXPECT_EQ(value, parsed(R"({"a":1,"b":[null],"c":"new"})"));

    // Keys match by canonical equivalence; the member keeps its own spelling.
    JSONValue accented = parsed("{\"caf\xC3\xA9\":1}");
    ASSERT_NE(accented["cafe\xCC\x81"], nullptr);
    // Written with a combining mark, the key still matches the precomposed one, so the member is
    // replaced and no second one is added.
    accented.assign("cafe\xCC\x81", JSONValue::number("2"));
    EXPECT_EQ(accented.members()->size(), 1u);
    EXPECT_EQ(accented.members()->front().key, "caf\xC3\xA9");

    // Nothing happens on values that are not objects.
    JSONValue list = parsed("[1]");
    EXPECT_EQ(list["a"], nullptr);
    list.assign("a", JSONValue::null());
    list.assign("a", std::nullopt);
    EXPECT_EQ(list, parsed("[1]"));
}

TEST(JSONValueAccessors, AnswerOnlyForTheirKind)
{
    // Asking a value for another kind is not an error: stringValue answers nullopt, while
    // arrayValue and members answer a null pointer. Callers have to check before dereferencing.
    const JSONValue value = parsed(R"({"s":"text","l":[1],"n":1})");
    EXPECT_TRUE(value.isObject());
    EXPECT_EQ(value.members()->size(), 3u);
    EXPECT_EQ(value["s"]->stringValue(), "text");
    EXPECT_EQ(value["n"]->stringValue(), std::nullopt);
    EXPECT_EQ(value["l"]->arrayValue()->size(), 1u);
    EXPECT_EQ(value["s"]->arrayValue(), nullptr);
    EXPECT_EQ(value["l"]->members(), nullptr);
    EXPECT_FALSE(value["l"]->isObject());
    EXPECT_EQ(value["n"]->kind(), JSONValue::Kind::number);
}

} // namespace
