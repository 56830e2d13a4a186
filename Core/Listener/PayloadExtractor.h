#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace stayvant {

// Reads the ids of a hook payload. Anything unusable gives absent ids; nothing is reported.
namespace PayloadExtractor {

struct IDs
{
    std::optional<std::string> sessionID;
    std::optional<std::string> toolID;
    bool fromCursor = false; // the payload has a top-level "cursor_version"

    friend bool operator==(const IDs &, const IDs &) = default;
};

// Only the top-level object's members are looked at, keys in their order of precedence.
IDs extract(std::string_view body);

// True at the first scalar above U+007F or of category Cc or Cf. Expects UTF-8.
bool containsControlOrNonASCII(std::string_view text);

} // namespace PayloadExtractor

} // namespace stayvant
