/*
 * Splits the text into lines at LF, finds the one pair of marker lines, and edits the list before
 * joining it again. The lines are views into the caller's text, so nothing is copied until the
 * join. parse(), install() and strip() share the same search and therefore refuse the same damaged
 * files, before building any result.
 */
#include "DirectFeatures/ShellRCBlock.h"

#include "Core/Integrations/PlainText.h"
#include "Core/Listener/TerminalEndpoint.h"

#include <array>
#include <vector>

namespace stayvant::ShellRCBlock {

namespace {

using Lines = std::vector<std::string_view>;

// Tab and the space separators (Unicode category Zs) in UTF-8. Line breaks are not among them.
// clang-format off
constexpr std::array<std::string_view, 18> blanks = {
    "\t", " ", "\xC2\xA0", "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};
// clang-format on

// Only the leading blanks can decide a prefix match: no prefix ends in a blank. An invalid byte
// is no blank, so trimming stops there.
std::string_view trimmedStart(std::string_view line)
{
    // Each blank removed starts the table over, so mixed blanks go too: a tab (1 byte) followed by
    // a no-break space (2 bytes) takes two rounds and 3 bytes.
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (std::string_view blank : blanks) {
            if (line.starts_with(blank)) {
                line.remove_prefix(blank.size());
                trimmed = true;
                break;
            }
        }
    }
    return line;
}

bool definesFunction(std::string_view line)
{
    // An indented `stayvant() {` counts, while a line that starts with `#` does not, since the
    // match is at the first non-blank.
    const std::string_view trimmed = trimmedStart(line);
    return trimmed.starts_with("stayvant()") || trimmed.starts_with("stayvant ()")
           || trimmed.starts_with("function stayvant");
}

// Where the block's marker lines are; none when the text has no block.
struct Span
{
    std::size_t begin;
    std::size_t end;
};

std::optional<Span> locate(const Lines &lines)
{
    std::vector<std::size_t> begins, ends;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == beginMarker)
            begins.push_back(i);
        else if (lines[i] == endMarker)
            ends.push_back(i);
    }
    // No markers at all means no block, and one of each is a candidate. One begin without an end,
    // or two full pairs, leaves unclear which lines are ours.
    if (begins.size() != ends.size() || begins.size() > 1)
        throw Damaged();
    if (begins.empty())
        return std::nullopt;
    if (begins[0] >= ends[0])
        throw Damaged();
    return Span{begins[0], ends[0]};
}

std::string newBlock(std::string_view function)
{
    std::string text(beginMarker);
    text += '\n';
    text += function;
    text += '\n';
    text += endMarker;
    return text;
}

} // namespace

Damaged::Damaged()
    : std::runtime_error("the Stayvant block's marker lines are unbalanced, repeated or out of order")
{
}

std::string block(std::uint16_t port)
{
    return newBlock(TerminalEndpoint::shellFunction(port));
}

Parsed parse(std::string_view text)
{
    Lines lines = PlainText::splitAtLineFeeds(text);
    Parsed parsed;
    if (const auto span = locate(lines)) {
        parsed.body = PlainText::joined(Lines(lines.begin() + std::ptrdiff_t(span->begin) + 1,
                                 lines.begin() + std::ptrdiff_t(span->end)));
        lines.erase(lines.begin() + std::ptrdiff_t(span->begin),
                    lines.begin() + std::ptrdiff_t(span->end) + 1);
    }
    for (std::string_view line : lines) {
        if (definesFunction(line)) {
            parsed.hasOtherCopy = true;
            break;
        }
    }
    return parsed;
}

std::string install(std::string_view function, std::string_view text)
{
    const std::string replacement = newBlock(function);
    Lines lines = PlainText::splitAtLineFeeds(text);
    if (const auto span = locate(lines)) {
        // The begin marker's slot is kept and receives the whole block as one element with line
        // feeds inside. `replacement` must outlive the join, as the slot only views it.
        lines.erase(lines.begin() + std::ptrdiff_t(span->begin) + 1,
                    lines.begin() + std::ptrdiff_t(span->end) + 1);
        lines[span->begin] = replacement;
        return PlainText::joined(lines);
    }
    if (text.empty())
        return replacement + '\n';
    std::string appended(text);
    // Text `a` becomes `a`, an empty line and the block; `a` with its final line feed gives the
    // same result.
    if (!appended.ends_with('\n'))
        appended += '\n';
    appended += '\n';
    appended += replacement;
    appended += '\n';
    return appended;
}

std::string strip(std::string_view text)
{
    Lines lines = PlainText::splitAtLineFeeds(text);
    const auto span = locate(lines);
    if (!span)
        return std::string(text);
    // True when only empty lines follow the block. With other text after it, the empty line before
    // it stays, as it may separate the user's own sections.
    bool endsText = true;
    for (std::size_t i = span->end + 1; i < lines.size(); ++i)
        endsText = endsText && lines[i].empty();
    std::size_t first = span->begin;
    // The empty line that install put before an appended block goes with it.
    if (first > 0 && endsText && lines[first - 1].empty())
        --first;
    lines.erase(lines.begin() + std::ptrdiff_t(first), lines.begin() + std::ptrdiff_t(span->end) + 1);
    std::string result = PlainText::joined(lines);
    // A lone line feed is left when the file held just the block and one empty line after it; that
    // counts as an empty file.
    if (result == "\n")
        result.clear();
    return result;
}

} // namespace stayvant::ShellRCBlock
