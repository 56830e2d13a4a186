#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace stayvant {

struct JSONMember;

// Why a document could not be read: the first error, at a byte offset counted after a leading
// byte-order mark, with an English reason that is shown to the user unchanged.
struct JSONParseError
{
    std::size_t offset = 0;
    std::string reason;

    friend bool operator==(const JSONParseError &, const JSONParseError &) = default;
};

// A JSON document that keeps what users care about in their own files: member order, keys that occur
// twice, and every number exactly as spelled. Numbers are never converted.
class JSONValue
{
public:
    enum class Kind : std::uint8_t { object, array, string, number, boolean, null };
    using Members = std::vector<JSONMember>;
    using Elements = std::vector<JSONValue>;

    // At most this many objects and arrays open inside one another while parsing.
    static constexpr int maximumDepth = 256;
    // Dropped from the front before parsing; error offsets count from the byte after it.
    static constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

    JSONValue(); // null

    // Empty ones when no list is given.
    static JSONValue object();
    static JSONValue object(Members members);
    static JSONValue array();
    static JSONValue array(Elements elements);
    static JSONValue string(std::string text);
    static JSONValue number(std::string text);
    static JSONValue boolean(bool value);
    static JSONValue null();

    // Strict parse of UTF-8 bytes (a leading byte-order mark is dropped). Stops at the first error.
    static std::variant<JSONValue, JSONParseError> parse(std::string_view bytes);

    // The fixed pretty layout at level 0, ending in one line feed.
    std::string serialized(std::string_view indent) const;

    Kind kind() const { return Kind(m_storage.index()); }
    bool isObject() const { return kind() == Kind::object; }

    // Null for any other kind.
    const Members *members() const { return std::get_if<Members>(&m_storage); }
    Members *members() { return std::get_if<Members>(&m_storage); }
    const Elements *arrayValue() const { return std::get_if<Elements>(&m_storage); }
    Elements *arrayValue() { return std::get_if<Elements>(&m_storage); }
    std::optional<std::string_view> stringValue() const;

    // The value of the last member with this key (so of duplicates the last one counts); null when
    // there is none or this is not an object. Keys compare as canonically equivalent texts.
    const JSONValue *operator[](std::string_view key) const;
    JSONValue *operator[](std::string_view key);

    // Sets the last member with this key in its place, or appends (key, value) when there is none.
    // Nothing removes the last member with this key only. Does nothing unless this is an object.
    void assign(std::string_view key, std::optional<JSONValue> value);

    // Same kind and equal contents, member order and duplicates included; texts compare as
    // canonically equivalent, so number texts "1" and "1.0" differ.
    friend bool operator==(const JSONValue &a, const JSONValue &b);

private:
    struct NumberText
    {
        std::string text;
    };
    // Alternatives in the order of Kind.
    using Storage = std::variant<Members, Elements, std::string, NumberText, bool, std::monostate>;

    void write(std::string &out, std::string_view indent, int level) const;
    std::size_t writtenSize(std::size_t indentSize, int level) const;

    Storage m_storage;

    friend class JSONParser;
};

struct JSONMember
{
    std::string key;
    JSONValue value;

    JSONMember() = default;
    JSONMember(std::string memberKey, JSONValue memberValue)
        : key(std::move(memberKey))
        , value(std::move(memberValue))
    {
    }

    friend bool operator==(const JSONMember &a, const JSONMember &b);
};

// Defined once JSONMember is complete: building the storage needs it.
inline JSONValue::JSONValue()
    : m_storage(std::in_place_type<std::monostate>)
{
}
inline JSONValue JSONValue::null()
{
    return JSONValue();
}

// Whether two UTF-8 texts are canonically equivalent (equal after NFC). Equal bytes need no ICU.
bool canonicallyEqual(std::string_view a, std::string_view b);

} // namespace stayvant
