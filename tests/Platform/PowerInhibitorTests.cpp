/*
 * Feeds inhibitorSafeReason pairs of raw and expected text: control and bidirectional formatting
 * characters are dropped, invalid UTF-8 is replaced, and ordinary text, shell characters included,
 * comes through unchanged.
 */
#include "Platform/PowerInhibitor.h"

#include <gtest/gtest.h>

using namespace stayvant;

namespace {

TEST(InhibitorSafeReason, RemovesControlAndBidiCharacters)
{
    // The row with a NUL gives its length, 3 + 1 + 4 = 8, because a std::string built from the
    // bare literal would end after nul.
    const std::vector<std::pair<std::string, QString>> rows{
        {"Claude is working", QStringLiteral("Claude is working")},
        {"line\none\ttab\r", QStringLiteral("lineonetab")},
        {"bell\a del\x7f", QStringLiteral("bell del")},
        {"c1\xC2\x85next", QStringLiteral("c1next")},                            // U+0085
        {"evil\xE2\x80\xAEtxt.exe", QStringLiteral("eviltxt.exe")},               // U+202E override
        {"\xE2\x81\xA6iso\xE2\x81\xA9 \xE2\x80\x8Fmark", QStringLiteral("iso mark")}, // isolates, RLM
        {"Ünïcode · 日本語 👀", QString::fromUtf8("Ünïcode · 日本語 👀")},
        {"bad\xFFutf8", QString::fromUtf8("bad\xEF\xBF\xBDutf8")}, // replaced, still valid for D-Bus
        {std::string("nul\0byte", 8), QStringLiteral("nulbyte")},
        {"$(rm -rf ~); `x` 'q' \"d\"", QStringLiteral("$(rm -rf ~); `x` 'q' \"d\"")}, // only an argument, never a shell
    };
    for (const auto &[reason, safe] : rows)
        EXPECT_EQ(inhibitorSafeReason(reason), safe) << reason;
}

} // namespace
