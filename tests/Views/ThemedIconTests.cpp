/*
 * Checks how an icon name is turned into an icon, using a small icon theme and loose image files
 * built in a temporary folder. Each case goes through two ways in, the item with its name property
 * and the static lookup, and both must agree on whether there is an icon. Where there is one, its
 * colour tells which file was found.
 */
#include "Core/Views/ThemedIcon.h"

#include "tests/support/TemporaryFolder.h"

#include <QIcon>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace stayvant;
using namespace stayvant::testing;

namespace {

// The image is one solid colour, so a single pixel is enough to recognise it at whatever size it
// is later drawn.
void writeIcon(const std::filesystem::path &path, const QColor &color)
{
    std::filesystem::create_directories(path.parent_path());
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(color);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()))) << path;
}

// Desktop entries name their icon by theme name or by absolute path; anything else, or an icon that
// is not there, is no icon.
TEST(ThemedIcon, FindsTheIconsDesktopEntriesName)
{
    TemporaryFolder folder;
    std::filesystem::create_directories(folder / "icons/hicolor");
    // The index names the directory that holds the icons and their size; a theme lookup goes by
    // these entries, so the path written below has to match them.
    writeFile(folder / "icons/hicolor/index.theme",
              "[Icon Theme]\nName=Hicolor\nDirectories=32x32/apps\n\n[32x32/apps]\nSize=32\nType=Fixed\n");
    writeIcon(folder / "icons/hicolor/32x32/apps/org.example.Tool.png", Qt::red);
    writeIcon(folder / "files/tool.png", Qt::blue);
    std::filesystem::create_directories(folder / "files");
    // The file exists and has an image's extension, so checking for existence alone would wrongly
    // accept it.
    writeFile(folder / "files/broken.png", "not an image");
    // The search path and theme name are settings of the whole process, so they are set before the
    // first lookup and the path is cleared at the end.
    QIcon::setThemeSearchPaths({QString::fromStdString((folder / "icons").string())});
    QIcon::setThemeName(QStringLiteral("hicolor"));
    const QString files = QString::fromStdString((folder / "files").string());

    struct Case
    {
        QString name;
        QColor shown; // invalid: no icon
    } const cases[] = {
        {QStringLiteral("org.example.Tool"), Qt::red},
        {files + QStringLiteral("/tool.png"), Qt::blue},
        {QString(), {}},
        {QStringLiteral("org.example.Missing"), {}},
        {files + QStringLiteral("/missing.png"), {}},
        {files + QStringLiteral("/broken.png"), {}},
        // A relative path is not a theme name, even when it leads to an icon.
        {QStringLiteral("32x32/apps/org.example.Tool"), {}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name.toStdString());
        ThemedIcon item;
        QSignalSpy changed(&item, &ThemedIcon::nameChanged);
        item.setName(test.name);
        // A new item already has an empty name, so setting an empty one is no change. The other
        // names signal once, whether or not an icon is found.
        EXPECT_EQ(changed.size(), test.name.isEmpty() ? 0 : 1);
        EXPECT_EQ(item.isNull(), !test.shown.isValid());
        const QIcon icon = ThemedIcon::lookUp(test.name);
        // Stops here on a mismatch, since the colour check below needs an icon that is really
        // there.
        ASSERT_EQ(icon.isNull(), !test.shown.isValid());
        if (!icon.isNull()) {
            // The middle of a 16-pixel rendering, away from edges that scaling might blend.
            EXPECT_EQ(icon.pixmap(16).toImage().pixelColor(8, 8), test.shown);
        }
    }
    QIcon::setThemeSearchPaths({});
}

} // namespace
