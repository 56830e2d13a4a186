#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace stayvant {

// The marked block that holds the zsh `stayvant` function in the user's rc file: built, found,
// inserted or replaced, and taken out again, touching no other byte of the text. Works on bytes:
// lines end at LF only, and a file that is not UTF-8 is carried through unchanged. Pure.
namespace ShellRCBlock {

inline constexpr std::string_view beginMarker =
    "# >>> Stayvant terminal commands. Managed by Stayvant; turn off in Stayvant > Settings > Integrations.";
inline constexpr std::string_view endMarker = "# <<< Stayvant terminal commands";

// The marker lines are unbalanced, repeated or out of order: the file is left for the user to mend.
class Damaged : public std::runtime_error
{
public:
    Damaged();
};

struct Parsed
{
    std::optional<std::string> body; // the lines between the markers, joined
    bool hasOtherCopy = false;       // the function is defined outside the block too

    friend bool operator==(const Parsed &, const Parsed &) = default;
};

// The block for a port: begin marker, function, end marker, with no final line feed.
std::string block(std::uint16_t port);

// The functions below throw Damaged.
Parsed parse(std::string_view text);
// Replaces the block by one holding `function`, or appends it after an empty line.
std::string install(std::string_view function, std::string_view text);
// Takes the block out, with the empty line that was put before an appended block.
std::string strip(std::string_view text);

} // namespace ShellRCBlock

} // namespace stayvant
