/*
 * Pins down how text is cut, cleaned and trimmed, and the exact form of generated UUIDs and
 * timestamps. The code under test is called with literal strings and numbers and its results are
 * compared directly, so the tests share no state and need no order. Lengths count characters as a
 * reader sees them, not bytes or code points.
 */
#include "Core/Listener/ClientText.h"
#include "Core/Listener/InternetDateTime.h"
#include "Core/Listener/RandomUUID.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace stayvant;

namespace {

TEST(ClientTextTest, CutsByUserPerceivedCharacters)
{
    const std::string flag = "\U0001F1E9\U0001F1EA";         // two regional indicators
    const std::string hangul = "\u1100\u1161\u11A8";         // one syllable of three jamo
    const std::string family = "\U0001F469\u200D\U0001F467"; // joined emoji
    const std::string crlf = "\r\n";
    // Each flag is two code points and eight bytes of UTF-8 but one character, so a limit of 2
    // keeps both flags and drops only the x.
    EXPECT_EQ(prefixOfCharacters(flag + flag + "x", 2), flag + flag);
    EXPECT_EQ(prefixOfCharacters(hangul + "ab", 2), hangul + "a");
    EXPECT_EQ(prefixOfCharacters("a" + family + "b", 2), "a" + family);
    EXPECT_EQ(prefixOfCharacters("a" + crlf + "b", 2), "a" + crlf);
    EXPECT_EQ(prefixOfCharacters("short", 60), "short");
    EXPECT_EQ(prefixOfCharacters("", 3), "");
    EXPECT_EQ(prefixOfCharacters("abc", 0), "");
}

TEST(ClientTextTest, RemovesControlAndBidirectionalCharactersOnly)
{
    EXPECT_EQ(withoutControlCharacters("a\tb\nc\x7f\u0085d"), "abcd");
    EXPECT_EQ(withoutControlCharacters(
                  "\u202Aa\u202B\u202Cb\u202D\u202E\u2066\u2067\u2068\u2069\u200E\u200F\u061Cc"),
              "abc");
    // Joiners and variation selectors belong to the characters they shape.
    const std::string kept = "\U0001F469\u200D\U0001F467 \u2764\uFE0F caf\u00E9";
    EXPECT_EQ(withoutControlCharacters(kept), kept);
}

TEST(ClientTextTest, TrimsUnicodeWhiteSpace)
{
    // Only the ends are trimmed; the double space between the words stays.
    EXPECT_EQ(trimmingWhiteSpace("\u00A0\u2003 name with  spaces\u3000\u2028"), "name with  spaces");
    EXPECT_EQ(trimmingWhiteSpace(" \t "), "");
}

TEST(RandomUUIDTest, GivesDistinctVersionFourUpperCaseUUIDs)
{
    // The 4 that opens the third group is the version; 8, 9, A or B at the start of the fourth is
    // the variant.
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string uuid = randomUUIDText();
        EXPECT_TRUE(std::regex_match(uuid, form)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_EQ(uuidText({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd,
                        0xee, 0xff}),
              "00112233-4455-6677-8899-AABBCCDDEEFF");
}

TEST(InternetDateTimeTest, WritesWholeSecondsInUTC)
{
    EXPECT_EQ(internetDateTime(dateFromSecondsSince1970(0)), "1970-01-01T00:00:00Z");
    // The fraction is dropped, not rounded, so .999 still ends in :00.
    EXPECT_EQ(internetDateTime(dateFromSecondsSince1970(1'750'246'200.999)), "2025-06-18T11:30:00Z");
    EXPECT_EQ(internetDateTime(dateFromSecondsSince1970(951'825'599)), "2000-02-29T11:59:59Z");
    // Before 1970 the time goes down to the earlier second; cutting toward zero would give
    // 00:00:00Z here.
    EXPECT_EQ(internetDateTime(dateFromSecondsSince1970(-0.5)), "1969-12-31T23:59:59Z");
}

} // namespace
