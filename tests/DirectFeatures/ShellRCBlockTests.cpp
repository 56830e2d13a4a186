/*
 * Drives ShellRCBlock over one table of rc texts: each row fixes what is found in the text, what
 * installing makes of it and what stripping leaves, or else that the calls refuse it. The expected
 * texts are put together from the header's marker constants and the helpers below, so the rows
 * follow a change of marker wording. Rows that are not damaged also make a round trip, with the
 * installed text going back into parse and, where there was no block before, into strip.
 */
#include "DirectFeatures/ShellRCBlock.h"

#include "Core/Listener/TerminalEndpoint.h"

#include <gtest/gtest.h>

using namespace stayvant;

namespace {

// These strings are initialised in the order they are written, and newBlock and oldBlock are built
// from them through blockOf, so they have to stay above those two.
const std::string begin(ShellRCBlock::beginMarker);
const std::string end(ShellRCBlock::endMarker);
const std::string function = "stayvant() {\n  new\n}";
const std::string nbsp = "\xC2\xA0"; // U+00A0

// Adds no line feed after the end marker, so the rows spell out what follows the block themselves:
// blockOf("x") is the begin marker, "\nx\n" and the end marker.
std::string blockOf(const std::string &body)
{
    return begin + "\n" + body + "\n" + end;
}

const std::string newBlock = blockOf(function);
const std::string oldBlock = blockOf("stayvant() {\n  old\n}");

// Without a parsed value the loop does not read installed and stripped, so damaged rows leave both
// empty.
struct Case
{
    const char *name;
    std::string text;
    std::optional<ShellRCBlock::Parsed> parsed; // none: damaged
    std::string installed;                      // by install(function, text)
    std::string stripped;
};

// Expected result for a text without a block; otherCopy tells whether the function is also defined
// outside the markers.
ShellRCBlock::Parsed noBlock(bool otherCopy = false)
{
    return {std::nullopt, otherCopy};
}

// The body is expected without the line feeds that separate it from the markers.
ShellRCBlock::Parsed old(bool otherCopy = false)
{
    return {"stayvant() {\n  old\n}", otherCopy};
}

TEST(ShellRCBlock, FindsInsertsAndTakesOutOnlyItsBlock)
{
    const std::string conda = "# >>> conda initialize >>>\nconda() { :; }\n# <<< conda initialize <<<\n";
    // An appended block is set off by an empty line: "a" first gets its missing line feed and then
    // the empty one, giving "a\n\n" before the block, while an empty text gets neither. An
    // existing block is replaced where it stands. Stripping takes the empty line too when nothing
    // follows the block, so "a\n\n" plus block gives "a\n"; with "z" after the block, the empty
    // line stays and "a\n\nz" is left.
    const Case cases[] = {
        {"empty", "", noBlock(), newBlock + "\n", ""},
        {"one line without a line feed", "a", noBlock(), "a\n\n" + newBlock + "\n", "a"},
        {"lines", "a\nb\n", noBlock(), "a\nb\n\n" + newBlock + "\n", "a\nb\n"},
        {"block in the middle", "a\n\n" + oldBlock + "\nz", old(), "a\n\n" + newBlock + "\nz", "a\n\nz"},
        {"appended block", "a\n\n" + oldBlock + "\n", old(), "a\n\n" + newBlock + "\n", "a\n"},
        {"block, then one empty line", oldBlock + "\n\n", old(), newBlock + "\n\n", ""},
        {"CRLF lines kept byte for byte", "a\r\nb\r\n", noBlock(), "a\r\nb\r\n\n" + newBlock + "\n",
         "a\r\nb\r\n"},
        {"markers ending in CR are none", begin + "\r\nx\r\n" + end + "\r\n", noBlock(),
         begin + "\r\nx\r\n" + end + "\r\n\n" + newBlock + "\n", begin + "\r\nx\r\n" + end + "\r\n"},
        {"marker with a trailing space is none", begin + " \n", noBlock(), begin + " \n\n" + newBlock + "\n",
         begin + " \n"},
        {"a foreign block is left alone", conda + oldBlock + "\n", old(), conda + newBlock + "\n", conda},
        {"a Latin-1 byte outside the block", "caf\xE9\n\n" + oldBlock + "\nna\xEFve\n", old(),
         "caf\xE9\n\n" + newBlock + "\nna\xEFve\n", "caf\xE9\n\nna\xEFve\n"},
        {"two blocks", oldBlock + "\n" + oldBlock + "\n", std::nullopt, "", ""},
        {"a lone end marker", "a\n" + end + "\n", std::nullopt, "", ""},
        {"a lone begin marker", begin + "\n", std::nullopt, "", ""},
        {"end before begin", end + "\n" + begin + "\n", std::nullopt, "", ""},
        {"an indented copy outside", "  function stayvant {\n}\n", noBlock(true),
         "  function stayvant {\n}\n\n" + newBlock + "\n", "  function stayvant {\n}\n"},
        {"a copy after the block", oldBlock + "\n\tstayvant () { :; }\n", old(true),
         newBlock + "\n\tstayvant () { :; }\n", "\tstayvant () { :; }\n"},
        {"indented with U+00A0", nbsp + "function stayvant\n", noBlock(true),
         nbsp + "function stayvant\n\n" + newBlock + "\n", nbsp + "function stayvant\n"},
        {"indented with U+3000 and U+2009", "\xE3\x80\x80\xE2\x80\x89stayvant()\n", noBlock(true),
         "\xE3\x80\x80\xE2\x80\x89stayvant()\n\n" + newBlock + "\n", "\xE3\x80\x80\xE2\x80\x89stayvant()\n"},
        {"a copy inside the block is the block's", blockOf("  function stayvant {\n}") + "\n",
         ShellRCBlock::Parsed{"  function stayvant {\n}", false}, newBlock + "\n", ""},
        {"a comment naming it", "# stayvant() is handy\n", noBlock(),
         "# stayvant() is handy\n\n" + newBlock + "\n", "# stayvant() is handy\n"},
        // Line breaks and bytes that are no UTF-8 space stop the trim: a Latin-1 no-break space, NEL,
        // a vertical tab.
        {"not blanks", "\xA0stayvant()\n\xC2\x85stayvant()\n\vstayvant()\n", noBlock(),
         "\xA0stayvant()\n\xC2\x85stayvant()\n\vstayvant()\n\n" + newBlock + "\n",
         "\xA0stayvant()\n\xC2\x85stayvant()\n\vstayvant()\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Markers that do not pair up must stop all three calls, so that install and strip return
        // no text cut at the wrong place.
        if (!c.parsed) {
            EXPECT_THROW(ShellRCBlock::parse(c.text), ShellRCBlock::Damaged);
            EXPECT_THROW(ShellRCBlock::install(function, c.text), ShellRCBlock::Damaged);
            EXPECT_THROW(ShellRCBlock::strip(c.text), ShellRCBlock::Damaged);
            continue;
        }
        EXPECT_EQ(ShellRCBlock::parse(c.text), *c.parsed);
        const std::string installed = ShellRCBlock::install(function, c.text);
        EXPECT_EQ(installed, c.installed);
        // Holds for both ways in, a block appended to the text and an old one replaced.
        EXPECT_EQ(ShellRCBlock::parse(installed).body, function);
        EXPECT_EQ(ShellRCBlock::strip(c.text), c.stripped);
        // An appended block comes out again with the text as it was, ending in a line feed.
        if (!c.parsed->body) {
            // Install completes an unfinished last line, so "a" comes back as "a\n", while "" and
            // "a\nb\n" come back unchanged.
            const std::string before = c.text.empty() || c.text.ends_with('\n') ? c.text : c.text + "\n";
            EXPECT_EQ(ShellRCBlock::strip(installed), before);
        }
    }

    // Ties the table's handmade function to the real one: the block is the markers around exactly
    // what TerminalEndpoint gives for the same number. Parsing it back would throw if that
    // function held a marker line of its own.
    const std::string block = ShellRCBlock::block(54321);
    EXPECT_EQ(block, blockOf(TerminalEndpoint::shellFunction(54321)));
    EXPECT_EQ(ShellRCBlock::parse(block).body, TerminalEndpoint::shellFunction(54321));
}

} // namespace
