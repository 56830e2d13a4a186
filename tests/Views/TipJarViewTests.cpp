/*
 * Shows the tip jar's view inside the support section and leads it through its states, once in
 * English and once in Arabic. A hand-operated store keeps the jar's callbacks until the test calls
 * them, so each state lasts long enough to be checked and photographed. The fixture holds the
 * store, the jar and the view harness, and one long walk uses them in a fixed order, each step
 * starting from the state the previous one left.
 */
#include "Core/Settings/TipJar.h"
#include "LanguageFixture.h"
#include "Platform/TipStore.h"
#include "tests/support/ViewHarness.h"

#include <QQmlComponent>
#include <QUrl>

#include <cmath>

using namespace stayvant;
using namespace stayvant::testing;

namespace {

// A store the test answers by hand, so the jar can be held in any state.
class HeldStore : public TipStore
{
public:
    // Only the latest request is kept, so a reload replaces the callback and the next answer goes
    // to the new request.
    void requestProducts(const QStringList &, ProductsDone done) override { productsDone = std::move(done); }
    // Purchases queue up in the order they were made, which lets the test answer an older one
    // after a newer one has begun.
    void purchase(const QString &, PurchaseDone done) override { purchases.push_back(std::move(done)); }
    void finish(const QString &) override {}
    void observeTransactions(TransactionListener listener) override { listener_ = std::move(listener); }

    ProductsDone productsDone;
    std::vector<PurchaseDone> purchases;
    TransactionListener listener_;
};

const QString small = QStringLiteral("com.orsolin.vantorel.tip.small");
const QString medium = QStringLiteral("com.orsolin.vantorel.tip.medium");
const QString large = QStringLiteral("com.orsolin.vantorel.tip.large");

QList<TipProduct> tips()
{
    // The prices are finished texts, so the labels can be compared exactly in either language.
    const QString usd = QStringLiteral("USD");
    return {{small, QStringLiteral("Espresso"), QStringLiteral("$2.99"), 299, usd},
            {medium, QStringLiteral("Cappuccino"), QStringLiteral("$4.99"), 499, usd},
            {large, QStringLiteral("Coffee and Cake"), QStringLiteral("$9.99"), 999, usd}};
}

class TipJarView : public LanguageTest
{
protected:
    // The jar's view inside the support section, as an edition that sells tips shows it.
    void show()
    {
        // The component belongs to the harness's engine, because the section creates its content
        // there.
        component = std::make_unique<QQmlComponent>(&harness.factory().engine());
        component->setData("import Stayvant.Views\nTipJarView {}\n", QUrl());
        ASSERT_TRUE(component->isReady()) << component->errorString().toStdString();
        // The section receives plain pointers to the component and the jar. The fixture keeps
        // ownership of both, so they have to stay alive while the view is in use.
        ASSERT_TRUE(harness.show(QStringLiteral("SupportSection"),
                                 {{QStringLiteral("content"), QVariant::fromValue(component.get())},
                                  {QStringLiteral("contentProperties"),
                                   QVariantMap{{QStringLiteral("jar"), QVariant::fromValue(&jar)}}}}));
    }

    bool visible(const QString &name) const
    {
        QQuickItem *item = harness.item(name);
        // A missing item counts as not visible, and so does one whose parent is hidden. An
        // expectation that something is hidden therefore also passes if the item was never
        // created.
        return item && item->isVisible();
    }

    // A repeater's items have no object parent: look among the row's items.
    QQuickItem *button(const QString &id) const
    {
        // Goes through the visual children, which include what a repeater creates. Without a row
        // the list is empty and the result is null.
        const QQuickItem *row = harness.item(QStringLiteral("tipButtons"));
        for (QQuickItem *item : row ? row->childItems() : QList<QQuickItem *>())
            if (item->objectName() == QStringLiteral("tipButton_") + id)
                return item;
        return nullptr;
    }

    // Which of the state's items show.
    void expectShown(const QStringList &shown) const
    {
        // Compares in both directions: the listed items must show and the others here must not. An
        // item for a new state has to be added to this list, or it goes unchecked.
        for (const char *name :
             {"tipLoading", "tipUnavailable", "tipPending", "tipThanks", "tipButtons", "tipFailed"}) {
            const QString item = QString::fromLatin1(name);
            EXPECT_EQ(visible(item), shown.contains(item))
                << name << " in " << jar.statusName().toStdString();
        }
    }

    void answerPurchase(TipPurchaseResult::Outcome outcome)
    {
        ASSERT_FALSE(store.purchases.empty());
        // Answers the oldest open purchase. The callback is moved out and removed before it runs,
        // so the queue is already consistent if the call leads to another purchase.
        auto done = std::move(store.purchases.front());
        store.purchases.erase(store.purchases.begin());
        done({outcome, std::nullopt});
        harness.settle();
    }

    void walkThroughStates(const char *code);

    // The window follows the section's size as the jar's state changes it, as a window that fits its
    // content does.
    void fit()
    {
        // The shown section is the window's first child item. Its implicit size is rounded up, so
        // a fraction of a pixel is not cut off.
        const QQuickItem *root = harness.window()->contentItem()->childItems().value(0);
        harness.window()->resize(int(std::ceil(root->implicitWidth())),
                                 int(std::ceil(root->implicitHeight())));
        harness.settle();
    }

    void click(const QString &id)
    {
        // The state may have changed the section's size since the last step, and a button outside
        // the window could not be clicked.
        fit();
        harness.click(button(id));
    }

    void screenshot(const QString &state)
    {
        fit();
        // The language is part of the name, so the second walk does not overwrite the first one's
        // pictures: "tip-jar-ready-en" and "tip-jar-ready-ar".
        harness.screenshot(QStringLiteral("tip-jar-%1-%2").arg(state, language));
    }

    // The order of these members matters. The jar is built on the store, and destruction runs
    // backwards: the component goes before the harness with its engine, and the jar before the
    // store it refers to.
    HeldStore store;
    TipJar jar{store};
    ViewHarness harness;
    std::unique_ptr<QQmlComponent> component;
    QString language = QStringLiteral("en");
};

} // namespace

// Walks the jar through every state, checking what shows and taking a screenshot of each.
void TipJarView::walkThroughStates(const char *code)
{
    {
        language = QString::fromLatin1(code);
        // Selected before the view is created, so that its texts and direction are right from the
        // first layout.
        AppLanguage::select(code);
        show();
        const QQuickItem *section = harness.window()->contentItem()->childItems().value(0);
        ASSERT_TRUE(section);
        EXPECT_LE(section->width(), 420.0);
        // The test never calls start() itself; a stored callback proves that the view did.
        ASSERT_TRUE(store.productsDone) << "the view did not start the jar";
        // The faintest fill at half strength: the text colour at 4 %, with rounded corners.
        const QObject *background = harness.find(QStringLiteral("supportBackground"));
        ASSERT_TRUE(background);
        // The colour's own alpha and the item's opacity multiply, so the product is what can be
        // seen: 0.08 at half opacity gives 0.04, and 0.035 to 0.045 is accepted.
        EXPECT_NEAR(background->property("color").value<QColor>().alphaF()
                        * background->property("opacity").toDouble(),
                    0.04, 0.005);
        EXPECT_EQ(background->property("radius").toDouble(), 10.0);
        // The heading stands in the middle, in either direction.
        const QQuickItem *title = harness.item(QStringLiteral("supportTitle"));
        ASSERT_TRUE(title);
        // The title must be no wider than its content. One stretched across the section would pass
        // the centring check below even with its text at one side.
        EXPECT_LE(title->width(), title->implicitWidth() + 1);
        EXPECT_NEAR(title->mapToScene({title->width() / 2, 0}).x(), section->width() / 2, 1.0);
        EXPECT_TRUE(visible(QStringLiteral("supportTitleText")));
        EXPECT_TRUE(visible(QStringLiteral("supportText")));
        expectShown({QStringLiteral("tipLoading")});
        screenshot(QStringLiteral("loading"));

        store.productsDone(QList<TipProduct>{});
        harness.settle();
        expectShown({QStringLiteral("tipUnavailable")});
        screenshot(QStringLiteral("unavailable"));

        // The empty answer used up the first request, so the jar has to ask again before the store
        // can deliver products.
        jar.load();
        store.productsDone(tips());
        harness.settle();
        expectShown({QStringLiteral("tipButtons")});
        for (const TipProduct &tip : tips()) {
            QQuickItem *item = button(tip.id);
            ASSERT_TRUE(item) << tip.id.toStdString();
            EXPECT_GE(item->width(), 90.0);
            EXPECT_TRUE(item->isEnabled());
            const QStringList texts = {
                item->findChild<QObject *>(QStringLiteral("tipName"))->property("text").toString(),
                item->findChild<QObject *>(QStringLiteral("tipPrice"))->property("text").toString()};
            EXPECT_EQ(texts, (QStringList{tip.displayName, tip.displayPrice}));
        }
        // Cheapest first, reading the way the language does.
        const double first = button(small)->mapToScene({0, 0}).x();
        const double last = button(large)->mapToScene({0, 0}).x();
        EXPECT_EQ(first < last, language == QStringLiteral("en"));
        screenshot(QStringLiteral("ready"));

        click(small);
        EXPECT_EQ(jar.state(), TipJar::State::purchasing(small));
        // The purchase of small is still unanswered here. Only the button of the current purchase
        // is disabled, so starting another one stays possible.
        click(large);
        EXPECT_EQ(jar.state(), TipJar::State::purchasing(large));
        EXPECT_TRUE(button(small)->isEnabled()) << "the first purchase's button is enabled again";
        EXPECT_TRUE(button(medium)->isEnabled());
        EXPECT_FALSE(button(large)->isEnabled());
        expectShown({QStringLiteral("tipButtons")});
        screenshot(QStringLiteral("purchasing"));

        // This answers small, which no longer owns the state, so it must change nothing. The error
        // that follows belongs to large and brings up the failure message, with the buttons still
        // there for another try.
        answerPurchase(TipPurchaseResult::Outcome::cancelled);
        answerPurchase(TipPurchaseResult::Outcome::error);
        expectShown({QStringLiteral("tipButtons"), QStringLiteral("tipFailed")});
        // Window coordinates grow downwards, so the larger y puts the message below the buttons.
        EXPECT_GT(harness.item(QStringLiteral("tipFailed"))->mapToScene({0, 0}).y(),
                  harness.item(QStringLiteral("tipButtons"))->mapToScene({0, 0}).y());
        screenshot(QStringLiteral("failed"));

        // A new purchase can start straight from the failed state. Once it is pending, the waiting
        // text takes the place of both the buttons and the failure message.
        click(medium);
        answerPurchase(TipPurchaseResult::Outcome::pending);
        expectShown({QStringLiteral("tipPending")});
        screenshot(QStringLiteral("pending"));

        // The purchase itself was answered with pending, so the approval comes through the
        // listener the jar registered with the store.
        store.listener_({QStringLiteral("t1"), medium, true});
        harness.settle();
        expectShown({QStringLiteral("tipThanks")});
        screenshot(QStringLiteral("thanked"));
    }
}

TEST_F(TipJarView, ShowsEachStateInTheSupportSection)
{
    walkThroughStates("en");
}

TEST_F(TipJarView, ShowsEachStateRightToLeft)
{
    // A right-to-left language takes the same steps; only the order of the buttons is expected to
    // differ.
    walkThroughStates("ar");
}
