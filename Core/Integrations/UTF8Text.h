#pragma once

#include <string>
#include <string_view>

namespace stayvant::UTF8Text {

// The bytes as UTF-8 text, each ill-formed sequence (its maximal subpart) becoming U+FFFD.
std::string repaired(std::string_view bytes);

bool isValid(std::string_view bytes);

// The text in Unicode's composed normal form (NFC); the text unchanged when it cannot be normalised.
std::string composed(std::string_view text);

} // namespace stayvant::UTF8Text
