/*
 * Tests the language choice at two levels: first the row list and the stored choice through
 * LanguageChoices, then the picker's view in a ViewHarness, where menu rows are triggered by
 * object name. Both levels act on the one shared interface language, which the fixture points at
 * an emptied store before each test and sets back to automatic afterwards. The store's write count
 * and the observer's revision show whether a choice changed anything. In the view tests, settle()
 * must follow a trigger before the view is read again.
 */
#include "Core/Views/LanguageChoices.h"
#include "LanguageFixture.h"
#include "tests/support/ViewHarness.h"

#include <QGuiApplication>
#include <QQuickItem>

using namespace stayvant;
using namespace stayvant::testing;

namespace {

using LanguagePicker = LanguageTest;

// A missing item gives an empty string, so the comparison with the expected text fails without
// dereferencing null.
QString text(const QQuickItem *item)
{
    return item ? item->property("text").toString() : QString();
}

// The picker's menu rows, by the names the picker gives them.
QList<QObject *> menuRows(const ViewHarness &harness)
{
    QList<QObject *> rows;
    // The search covers all descendants, so rows left over from an earlier build of the view would
    // be counted too.
    for (QObject *object : harness.window()->findChildren<QObject *>()) {
        if (object->objectName().startsWith(QLatin1String("language:")))
            rows << object;
    }
    return rows;
}

} // namespace

TEST_F(LanguagePicker, OffersAutomaticASeparatorAndFifteenLanguagesByTheirOwnNames)
{
    const std::vector<LanguageChoices::Row> rows = LanguageChoices::rows();
    // Automatic, the separator and 15 languages make 17; the test stops here on another count,
    // because the lines below index into the rows.
    ASSERT_EQ(rows.size(), 17u);
    EXPECT_EQ(rows[0], (LanguageChoices::Row{QString(), QStringLiteral("Automatic (English)"), false}));
    EXPECT_TRUE(rows[1].separator);
    // Two rows precede the languages, so supported[0] is expected at rows[2] and supported[14] at
    // rows[16].
    for (std::size_t i = 0; i < AppLanguage::supported.size(); ++i) {
        const std::string code(AppLanguage::supported[i]);
        EXPECT_EQ(rows[i + 2].code.toStdString(), code);
        EXPECT_EQ(rows[i + 2].title.toStdString(), std::string(AppLanguage::nativeNames().at(code)));
        EXPECT_FALSE(rows[i + 2].separator);
    }
    // Row 14 is supported[12]; the literal pins its place and spelling, which the loop only
    // compares with AppLanguage's own tables.
    EXPECT_EQ(rows[14].title, QStringLiteral("Bahasa Indonesia"));
}

TEST_F(LanguagePicker, AutomaticStoresNothingAndRepickingWritesNothing)
{
    // The observer is shared across tests, so revisions are compared with this starting value, not
    // with zero.
    const int start = revision();
    LanguageChoices::choose(QString());
    EXPECT_EQ(defaults().writes, 0);
    EXPECT_EQ(revision(), start);
    EXPECT_EQ(LanguageChoices::selection(), QString());

    LanguageChoices::choose(QStringLiteral("de"));
    EXPECT_EQ(defaults().stringValue("appLanguage"), "de");
    EXPECT_EQ(revision(), start + 1);
    // Kept as a baseline, so the test does not fix how many writes one choice costs.
    const int writes = defaults().writes;

    LanguageChoices::choose(QStringLiteral("de"));
    EXPECT_EQ(defaults().writes, writes);
    EXPECT_EQ(revision(), start + 1);

    LanguageChoices::choose(QString());
    // Going back to automatic removes the key. The revision stands at start + 2: one step for
    // German, one for automatic, none for the repeated pick.
    EXPECT_FALSE(defaults().object("appLanguage"));
    EXPECT_EQ(revision(), start + 2);
}

TEST_F(LanguagePicker, WithGermanChosenTheAutomaticRowNamesTheSystemsLanguageInGerman)
{
    LanguageChoices::choose(QStringLiteral("de"));
    // The word for automatic follows the chosen language, while the name in parentheses stays that
    // of the system's language.
    EXPECT_EQ(LanguageChoices::rows()[0].title, QStringLiteral("Automatisch (English)"));
    EXPECT_EQ(LanguageChoices::title(), QStringLiteral("Deutsch"));
}

TEST_F(LanguagePicker, ChoosingInTheMenuRebuildsTheViewInThatLanguage)
{
    ViewHarness harness;
    ASSERT_TRUE(harness.show(QStringLiteral("LanguagePicker")));
    EXPECT_EQ(text(harness.item(QStringLiteral("languageButton"))), QStringLiteral("Automatic (English)"));
    ASSERT_EQ(menuRows(harness).size(), 17);
    QObject *automatic = harness.find(QStringLiteral("language:automatic"));
    ASSERT_TRUE(automatic);
    EXPECT_TRUE(automatic->property("checked").toBool());
    EXPECT_TRUE(harness.find(QStringLiteral("language:separator"))->property("separator").toBool());
    harness.screenshot(QStringLiteral("language-picker-en"));

    QObject *german = harness.find(QStringLiteral("language:de"));
    ASSERT_TRUE(german);
    // Emits the row's signal by name, so the menu need not be opened.
    QMetaObject::invokeMethod(german, "triggered");
    harness.settle();
    EXPECT_EQ(defaults().stringValue("appLanguage"), "de");
    EXPECT_EQ(text(harness.item(QStringLiteral("languageButton"))), QStringLiteral("Deutsch"));
    // Rows are looked up again by name, since pointers taken before the switch may belong to the
    // replaced view.
    EXPECT_TRUE(harness.find(QStringLiteral("language:de"))->property("checked").toBool());
    EXPECT_FALSE(harness.find(QStringLiteral("language:automatic"))->property("checked").toBool());
    // Still 17: the rebuild must neither lose rows nor leave the old ones beside the new.
    ASSERT_EQ(menuRows(harness).size(), 17);
    harness.screenshot(QStringLiteral("language-picker-de"));

    QMetaObject::invokeMethod(harness.find(QStringLiteral("language:ja")), "triggered");
    harness.settle();
    EXPECT_EQ(text(harness.item(QStringLiteral("languageButton"))), QStringLiteral("日本語"));
    harness.screenshot(QStringLiteral("language-picker-ja"));
}

TEST_F(LanguagePicker, ArabicMirrorsTheLayout)
{
    ViewHarness harness;
    ASSERT_TRUE(harness.show(QStringLiteral("LanguagePicker")));
    // How far the button's left edge lies right of the label's.
    const auto buttonAfterLabel = [&] {
        QQuickItem *button = harness.item(QStringLiteral("languageButton"));
        QQuickItem *label = harness.item(QStringLiteral("languageLabel"));
        // Zero fails both the greater-than and the less-than check, so a missing item cannot pass
        // either.
        if (!button || !label)
            return 0.0;
        // Scene coordinates make the two edges comparable even if the items have different
        // parents.
        return button->mapToScene(QPointF(0, 0)).x() - label->mapToScene(QPointF(0, 0)).x();
    };
    EXPECT_GT(buttonAfterLabel(), 0.0);
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);

    QMetaObject::invokeMethod(harness.find(QStringLiteral("language:ar")), "triggered");
    harness.settle();
    EXPECT_EQ(text(harness.item(QStringLiteral("languageButton"))), QStringLiteral("العربية"));
    // The label now stands at the right of the button.
    EXPECT_LT(buttonAfterLabel(), 0.0);
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    harness.screenshot(QStringLiteral("language-picker-ar"));

    // Automatic falls back to the English system, which must also turn the application-wide
    // direction back.
    QMetaObject::invokeMethod(harness.find(QStringLiteral("language:automatic")), "triggered");
    harness.settle();
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
}
