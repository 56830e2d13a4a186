/*
 * Checks the symbol renderer by looking at the pixels it produces. The list of names is the
 * reference: the tests compare it with the drawings in the resources, render each name, and make
 * sure that unknown names fall back to one common placeholder. The tray icon and the QML view are
 * checked against the same renderer or the same colour count. One test only paints a contact sheet
 * for viewing.
 */
#include "Core/Views/SymbolRenderer.h"
#include "LanguageFixture.h"
#include "tests/support/ViewHarness.h"

#include <QDir>
#include <QPainter>

using namespace stayvant;
using namespace stayvant::testing;

namespace {

// Every symbol the design names.
const QStringList symbols = {
    QStringLiteral("apple.terminal"),
    QStringLiteral("arrow.triangle.2.circlepath"),
    QStringLiteral("checkmark"),
    QStringLiteral("checkmark.circle.fill"),
    QStringLiteral("checkmark.seal"),
    QStringLiteral("chevron.up.chevron.down"),
    QStringLiteral("circle"),
    QStringLiteral("cup.and.heat.waves"),
    QStringLiteral("cup.and.heat.waves.fill"),
    QStringLiteral("cup.and.saucer"),
    QStringLiteral("doc.on.doc"),
    QStringLiteral("exclamationmark.circle.fill"),
    QStringLiteral("exclamationmark.triangle.fill"),
    QStringLiteral("folder.badge.questionmark"),
    QStringLiteral("gearshape"),
    QStringLiteral("globe"),
    QStringLiteral("hand.raised"),
    QStringLiteral("heart.fill"),
    QStringLiteral("info.circle"),
    QStringLiteral("macwindow"),
    QStringLiteral("plus.circle"),
    QStringLiteral("powerplug"),
    QStringLiteral("puzzlepiece.extension"),
    QStringLiteral("sparkles"),
    QStringLiteral("stayvant"), // the application's own icon
    QStringLiteral("terminal"),
};

// Distinct from black and white by more than the tolerance used below, so a symbol drawn in either
// by mistake does not count as matching.
const QColor blue(0x20, 0x60, 0xE0);

// How many pixels are mostly opaque, and how many of those are close to the colour.
std::pair<int, int> coverage(const QImage &image, const QColor &color)
{
    int opaque = 0;
    int matching = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Pixels with an alpha under 200 are left out, because the soft edges of a drawing say
            // little about its colour.
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 200)
                continue;
            ++opaque;
            // Each channel may be off by up to 39. For the blue above (32, 96, 224) that accepts
            // red 0 to 71, green 57 to 135 and blue 185 to 255.
            if (std::abs(pixel.red() - color.red()) < 40 && std::abs(pixel.green() - color.green()) < 40
                && std::abs(pixel.blue() - color.blue()) < 40)
                ++matching;
        }
    }
    return {opaque, matching};
}

} // namespace

TEST(Symbols, EachRendersAtSixteenAndTwentyFourPixelsInTheColourAskedFor)
{
    for (const QString &name : symbols) {
        EXPECT_TRUE(SymbolRenderer::has(name)) << name.toStdString();
        for (const int pixels : {16, 24}) {
            const QImage image = SymbolRenderer::image(name, pixels, blue);
            EXPECT_EQ(image.size(), QSize(pixels, pixels));
            const auto [opaque, matching] = coverage(image, blue);
            // More than 8 opaque pixels at size 16, and more than 12 at size 24. Without this
            // bound an empty image would pass the colour check below, as 0 matching equals 0
            // opaque.
            EXPECT_GT(opaque, pixels / 2) << name.toStdString() << " at " << pixels;
            if (name == QLatin1String("exclamationmark.triangle.fill") || name == QLatin1String("stayvant"))
                EXPECT_EQ(matching, 0) << "a multicolour symbol keeps its own colours";
            else
                EXPECT_EQ(matching, opaque) << name.toStdString() << " at " << pixels;
        }
    }
}

TEST(Symbols, TheSetHasADrawingForEveryNameAndNoOther)
{
    // The drawings are read from the compiled-in resources, so a file that was not added to them
    // counts as missing.
    QStringList files = QDir(QStringLiteral(":/qt/qml/Stayvant/Views/Views/symbols")).entryList(QDir::Files);
    for (QString &file : files)
        file.chop(4);
    // Sorting has to come after the extension is cut off. With it, "checkmark.circle.fill" would
    // sort before "checkmark" plus its extension; without it, the short name comes first, as in
    // the expected list. Comparing sorted lists shows both missing and surplus drawings.
    QStringList expected = symbols;
    expected.sort();
    files.sort();
    EXPECT_EQ(files, expected);
}

TEST(Symbols, AnUnknownNameGivesTheNeutralPlaceholder)
{
    const QImage placeholder = SymbolRenderer::image(QStringLiteral("cup.and.unknown.thing"), 24, blue);
    EXPECT_GT(coverage(placeholder, blue).first, 0);
    // A name is matched exactly and is not treated as a path: "../symbols/circle" must not reach
    // the circle drawing, and "Circle" differs from "circle".
    for (const QString &name : {QStringLiteral("bolt.fill"), QStringLiteral("../symbols/circle"), QString(),
                                QStringLiteral("Circle")}) {
        EXPECT_FALSE(SymbolRenderer::has(name)) << name.toStdString();
        EXPECT_EQ(SymbolRenderer::image(name, 24, blue), placeholder) << name.toStdString();
    }
    // If a listed symbol looked like the placeholder, a failed drawing could not be told from a
    // real one.
    for (const QString &name : symbols)
        EXPECT_NE(SymbolRenderer::image(name, 24, blue), placeholder) << name.toStdString();
}

TEST(Symbols, TrayIconsComeFromTheSameDrawings)
{
    const QIcon icon = SymbolRenderer::icon(QStringLiteral("cup.and.heat.waves.fill"), Qt::black);
    // Images of different formats do not compare equal, so the pixmap is converted before the
    // pixel-by-pixel comparison.
    EXPECT_EQ(icon.pixmap(QSize(22, 22)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              SymbolRenderer::image(QStringLiteral("cup.and.heat.waves.fill"), 22, Qt::black));
}

TEST(Symbols, SheetOfEverySymbol)
{
    // One picture of the whole set, light and dark, at the two sizes, for a person to look at.
    const int cell = 40;
    // One column for each symbol and one more for the placeholder: 26 names give 27 × 40 = 1080
    // pixels in width. The four rows are two sizes on light and two on dark. A new QImage holds
    // undefined pixels, so the two fills together must cover the whole sheet.
    QImage sheet(cell * int(symbols.size() + 1), cell * 4, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sheet);
    painter.fillRect(0, 0, sheet.width(), cell * 2, Qt::white);
    painter.fillRect(0, cell * 2, sheet.width(), cell * 2, QColor(0x20, 0x20, 0x24));
    QStringList all = symbols;
    all << QStringLiteral("no.such.symbol");
    for (int i = 0; i < all.size(); ++i) {
        // The offsets centre each drawing in its 40-pixel cell: (40 - 24) / 2 = 8 and (40 - 16) /
        // 2 = 12.
        painter.drawImage(i * cell + 8, 8, SymbolRenderer::image(all[i], 24, Qt::black));
        painter.drawImage(i * cell + 12, cell + 12, SymbolRenderer::image(all[i], 16, blue));
        painter.drawImage(i * cell + 8, 2 * cell + 8, SymbolRenderer::image(all[i], 24, Qt::white));
        painter.drawImage(i * cell + 12, 3 * cell + 12, SymbolRenderer::image(all[i], 16, QColor(0xE8, 0x82, 0x0C)));
    }
    // Painting is finished before the image is saved below.
    painter.end();
    const QString folder = qEnvironmentVariable("STAYVANT_BINARY_DIR", QStringLiteral(".")) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(sheet.save(folder + QStringLiteral("/symbols.png")));
}

TEST_F(LanguageTest, SymbolImageDrawsTheSymbolInTheView)
{
    ViewHarness harness;
    QQuickItem *root = harness.show(QStringLiteral("SymbolImage"),
                                    {{QStringLiteral("symbol"), QStringLiteral("gearshape")},
                                     {QStringLiteral("size"), 24},
                                     {QStringLiteral("color"), blue}});
    ASSERT_TRUE(root);
    EXPECT_EQ(root->implicitWidth(), 24.0);
    const QImage shot = harness.screenshot(QStringLiteral("symbol-image"));
    const auto [opaque, matching] = coverage(shot.convertToFormat(QImage::Format_ARGB32), blue);
    // The picture is a shot of the view and not of the bare symbol, so only a minimum of blue
    // pixels is asked for, not that the opaque ones match.
    EXPECT_GT(matching, 12);
    Q_UNUSED(opaque);
}
