#include "Core/Texts/StringBundle.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace stayvant;

namespace {

// The characters of the text that the fonts found by fallback cannot show (glyph index 0).
std::vector<char32_t> missingGlyphs(const QString &text)
{
    QTextLayout layout(text, QGuiApplication::font());
    layout.beginLayout();
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    std::vector<char32_t> missing;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        for (quint32 index : run.glyphIndexes()) {
            if (index == 0) {
                // The run does not map glyphs back to characters: name the text's letters the
                // run's font lacks.
                for (char32_t c : text.toUcs4()) {
                    if (c > 0x7f && !run.rawFont().supportsCharacter(c))
                        missing.push_back(c);
                }
                return missing.empty() ? std::vector<char32_t>{0} : missing;
            }
        }
    }
    return missing;
}

std::string codePoints(const std::vector<char32_t> &characters)
{
    std::string text;
    for (char32_t c : characters)
        text += QStringLiteral(" U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper().toStdString();
    return text;
}

} // namespace

// With the fonts the install script brings, every translation can be shown: no letter falls back
// to the empty box.
TEST(StringGlyphs, EveryTranslationHasAFontForEachLetter)
{
    ASSERT_FALSE(missingGlyphs(QStringLiteral("\u0F40")).empty())
        << "a Tibetan letter, which no installed font has, should show as missing: the check sees nothing";
    for (const StringBundle *bundle : {&StringBundle::core(), &StringBundle::direct()}) {
        for (const StringBundle::Table &table : bundle->tables()) {
            for (const TranslationLine &line : table.lines) {
                const QString text = QString::fromUtf8(line.format.data(), qsizetype(line.format.size()));
                const std::vector<char32_t> missing = missingGlyphs(text);
                EXPECT_TRUE(missing.empty())
                    << table.language << " " << line.key << ":" << codePoints(missing);
            }
        }
    }
}
