#pragma once

#include <string>
#include <string_view>
#include <vector>

// Small rules for editing users' text files byte for byte.
namespace stayvant::PlainText {

// Split at line feeds only: a CR before an LF stays at the end of its line, and a final LF leaves an
// empty last line, so `joined` gives the text back.
template <typename Line = std::string_view>
std::vector<Line> splitAtLineFeeds(std::string_view text)
{
    std::vector<Line> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            return lines;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

template <typename Line>
std::string joined(const std::vector<Line> &lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += lines[i];
    }
    return text;
}

// The value of an ASCII hexadecimal digit; -1 for any other byte.
constexpr int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace stayvant::PlainText
