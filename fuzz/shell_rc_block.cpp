// Installing the block twice changes nothing more than once; no line outside the block changes;
// stripping an appended block gives the text back (with the line feed install had to add); a text
// with damaged markers is refused by every operation.
#include "Core/Listener/TerminalEndpoint.h"
#include "DirectFeatures/ShellRCBlock.h"
#include "fuzz/FuzzCheck.h"

#include <cstdint>
#include <string>
#include <string_view>

using namespace stayvant;

namespace {

bool isDamaged(const auto &operation)
{
    try {
        operation();
        return false;
    } catch (const ShellRCBlock::Damaged &) {
        return true;
    }
}

// The text before the begin marker's line and after the end marker's line; the whole text when
// there is no block.
struct Outside
{
    std::string_view before;
    std::string_view after;

    friend bool operator==(const Outside &, const Outside &) = default;
};

std::size_t lineStart(std::string_view text, std::string_view marker)
{
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (text.substr(start, end - start) == marker)
            return start;
        if (end == text.size())
            return std::string_view::npos;
        start = end + 1;
    }
}

Outside outside(std::string_view text)
{
    const std::size_t begin = lineStart(text, ShellRCBlock::beginMarker);
    if (begin == std::string_view::npos)
        return {text, {}};
    const std::size_t end = lineStart(text, ShellRCBlock::endMarker) + ShellRCBlock::endMarker.size();
    return {text.substr(0, begin), text.substr(end)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::string function = TerminalEndpoint::shellFunction(49'152);

    if (isDamaged([&] { (void)ShellRCBlock::parse(text); })) {
        FUZZ_REQUIRE(isDamaged([&] { (void)ShellRCBlock::install(function, text); }));
        FUZZ_REQUIRE(isDamaged([&] { (void)ShellRCBlock::strip(text); }));
        return 0;
    }
    const bool hadBlock = ShellRCBlock::parse(text).body.has_value();
    const std::string installed = ShellRCBlock::install(function, text);
    FUZZ_REQUIRE(ShellRCBlock::parse(installed).body == function);
    FUZZ_REQUIRE(ShellRCBlock::install(function, installed) == installed);

    if (hadBlock) {
        FUZZ_REQUIRE(outside(installed) == outside(text));
        return 0;
    }
    FUZZ_REQUIRE(installed.starts_with(text));
    std::string expected = text;
    if (!expected.empty() && !expected.ends_with('\n'))
        expected += '\n';
    // A lone line feed is the one text that strips to the empty text.
    if (expected == "\n")
        expected.clear();
    FUZZ_REQUIRE(ShellRCBlock::strip(installed) == expected);
    return 0;
}
