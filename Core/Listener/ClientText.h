#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace stayvant {

// Texts that MCP clients send and that other clients and the user later see (names, reasons).
// All of them take and give UTF-8.

// Drops control characters and bidirectional formatting characters, which could hide or reorder
// what the user and other clients are shown.
std::string withoutControlCharacters(std::string_view text);

// The first `count` user-perceived characters (extended grapheme clusters) of the text.
std::string prefixOfCharacters(std::string_view text, std::size_t count);

// The text without white space and line breaks at either end.
std::string trimmingWhiteSpace(std::string_view text);

} // namespace stayvant
