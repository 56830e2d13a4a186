/*
 * Shows the CommandBlock view in a test window and checks what reaches the clipboard, when the
 * button's symbol changes and where text and button lie. Each test makes its own harness, passes
 * the text in as the "command" property and finds the items by object name, so those names are
 * part of what is tested. The clipboard belongs to the whole process and keeps its content from
 * one test to the next. Sizes and positions are read after the view has been shown and, where the
 * window is resized, after settle().
 */
#include "LanguageFixture.h"
#include "tests/support/ViewHarness.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <QUrl>

using namespace stayvant;
using namespace stayvant::testing;

namespace {

using CommandBlock = LanguageTest;

// The tab, the doubled line ends, the non-ASCII letters and the final newline are what a copy that
// trims or converts its text would damage.
const QString snippet = QStringLiteral("{\n  \"mcpServers\": {\n    \"stayvant\": {\"url\": \"http://127.0.0.1:49137/mcp\"}\n"
                                       "  }\n}\n\tend — ünïcode ✓\n");

// Gives an empty string when the image is missing, so a comparison with a symbol name fails
// instead of following a null pointer.
QString symbol(const ViewHarness &harness)
{
    QObject *image = harness.find(QStringLiteral("copySymbol"));
    return image ? image->property("symbol").toString() : QString();
}

} // namespace

TEST_F(CommandBlock, CopiesTheTextExactlyAndNothingElseThenKeepsTheCheckmark)
{
    // The clipboard takes ownership in setMimeData(), so this object is not deleted here. It
    // carries an image, a URL and a text, and a copy that merely added its text would leave the
    // first two behind.
    auto earlier = new QMimeData;
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    earlier->setImageData(picture);
    earlier->setUrls({QUrl(QStringLiteral("file:///tmp/a.txt"))});
    earlier->setText(QStringLiteral("earlier"));
    QGuiApplication::clipboard()->setMimeData(earlier);

    ViewHarness harness;
    ASSERT_TRUE(harness.show(QStringLiteral("CommandBlock"), {{QStringLiteral("command"), snippet}}));
    EXPECT_EQ(symbol(harness), QStringLiteral("doc.on.doc"));
    QObject *button = harness.find(QStringLiteral("copyButton"));
    ASSERT_TRUE(button);
    harness.screenshot(QStringLiteral("command-block"));

    harness.click(harness.item(QStringLiteral("copyButton")));
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    // Compared as UTF-8 bytes, so that a changed accent or line end counts as a difference.
    EXPECT_EQ(copied->text().toUtf8(), snippet.toUtf8());
    EXPECT_FALSE(copied->hasImage());
    EXPECT_FALSE(copied->hasUrls());
    // Plain text is the one format offered, so no rich text version goes along with the command.
    EXPECT_EQ(copied->formats(), QStringList{QStringLiteral("text/plain")});
    EXPECT_EQ(symbol(harness), QStringLiteral("checkmark"));
    harness.screenshot(QStringLiteral("command-block-copied"));

    // Something copied elsewhere does not take the checkmark away; copying again keeps it.
    QGuiApplication::clipboard()->setText(QStringLiteral("elsewhere"));
    harness.settle();
    EXPECT_EQ(symbol(harness), QStringLiteral("checkmark"));
    harness.click(harness.item(QStringLiteral("copyButton")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), snippet);
    EXPECT_EQ(symbol(harness), QStringLiteral("checkmark"));
}

TEST_F(CommandBlock, CopyingASelectionLeavesTheButtonAlone)
{
    ViewHarness harness;
    ASSERT_TRUE(harness.show(QStringLiteral("CommandBlock"), {{QStringLiteral("command"), snippet}}));
    QQuickItem *text = harness.item(QStringLiteral("commandText"));
    ASSERT_TRUE(text);
    text->forceActiveFocus();
    // The end position is exclusive: 4 to 16 takes 12 characters, the word "mcpServers" with both
    // its quotes, which is snippet.mid(4, 12) below.
    QMetaObject::invokeMethod(text, "select", Q_ARG(int, 4), Q_ARG(int, 16));
    QTest::keyClick(harness.window(), Qt::Key_C, Qt::ControlModifier);
    harness.settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), snippet.mid(4, 12));
    // Copying with the keyboard goes past the button, so its symbol has to stay as it was at the
    // start.
    EXPECT_EQ(symbol(harness), QStringLiteral("doc.on.doc"));
}

TEST_F(CommandBlock, WrapsLongLinesWithinItsWidth)
{
    ViewHarness harness;
    const QString longLine = QStringLiteral("/usr/bin/curl -s -o /dev/null -m 1 -X POST --data-binary @- -H "
                                            "'Content-Type: application/json' http://127.0.0.1:49137/vantorel/v1/test/start");
    ASSERT_TRUE(harness.show(QStringLiteral("CommandBlock"), {{QStringLiteral("command"), longLine}}));
    // The width has to be set and settled before measuring, since the line count and both
    // positions depend on it.
    harness.window()->resize(320, 200);
    harness.settle();
    QQuickItem *text = harness.item(QStringLiteral("commandText"));
    QQuickItem *button = harness.item(QStringLiteral("copyButton"));
    ASSERT_TRUE(text && button);
    EXPECT_GT(text->property("lineCount").toInt(), 1);
    // The button stays inside the window, at the trailing edge.
    EXPECT_LE(button->mapToScene(QPointF(button->width(), 0)).x(), 320.0);
    // The button's left edge is not before the text's right edge, so a long line wraps beside the
    // button and does not run under it.
    EXPECT_GE(button->mapToScene(QPointF(0, 0)).x(), text->mapToScene(QPointF(text->width(), 0)).x());
    harness.screenshot(QStringLiteral("command-block-wrapped"));
}

// Right to left the button moves to the left, and the command still reads from the left edge of
// its lines.
TEST_F(CommandBlock, RightToLeftKeepsTheCommandLeftAligned)
{
    // Selected before the view is made, so that it is laid out right to left from the start.
    AppLanguage::select("ar");
    ViewHarness harness;
    ASSERT_TRUE(harness.show(QStringLiteral("CommandBlock"), {{QStringLiteral("command"), snippet}}));
    QQuickItem *text = harness.item(QStringLiteral("commandText"));
    QQuickItem *button = harness.item(QStringLiteral("copyButton"));
    ASSERT_TRUE(text && button);
    EXPECT_LE(button->mapToScene(QPointF(button->width(), 0)).x(), text->mapToScene(QPointF(0, 0)).x());
    // Mirroring can turn the alignment that was asked for into its opposite; the effective value
    // is the one used for drawing.
    EXPECT_EQ(text->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignLeft));
}
