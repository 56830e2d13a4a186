/*
 * Drives the tip jar against a local store whose answers are set in advance, following it from
 * loading through ready to the end of a purchase. The store answers later through the event loop,
 * so a test can check the state right after a call and then wait for the one that follows. Besides
 * the state, the tests watch what the store records: requests, listeners and finished
 * transactions.
 */
#include "Core/Settings/TipJar.h"
#include "Platform/LocalTipStore.h"
#include "tests/support/EventLoop.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace stayvant;
using namespace stayvant::testing;

namespace {

using Answer = LocalTipStore::Answer;
using Kind = TipJar::State::Kind;

const QString small = QStringLiteral("com.orsolin.vantorel.tip.small");
const QString medium = QStringLiteral("com.orsolin.vantorel.tip.medium");
const QString large = QStringLiteral("com.orsolin.vantorel.tip.large");

LocalTipStore::Product product(const QString &id, qint64 cents)
{
    // The name is the last part of the identifier, so the first one above gives "small".
    return {id, id.section(QLatin1Char('.'), -1), cents, QStringLiteral("USD")};
}

// The three tips, as a store might list them: not by price.
LocalTipStore::Configuration shop(QList<Answer> purchases = {})
{
    // The purchase answers are used in order: with pending and verified, the first purchase waits
    // for approval and the second succeeds.
    return {QStringLiteral("en_US"),
            {product(large, 999), product(small, 299), product(medium, 499)},
            false,
            std::move(purchases)};
}

QStringList ids(const TipJar &jar)
{
    QStringList list;
    for (const TipProduct &product : jar.products())
        list.append(product.id);
    return list;
}

bool settlesAt(const TipJar &jar, Kind kind)
{
    // Waiting is needed because a call such as load() leaves the jar in loading until the store's
    // answer is delivered.
    return waitUntil([&] { return jar.state().kind == kind; });
}

} // namespace

// Sorting by price must be stable. With large at 499, small at 299 and medium at 499, small moves
// to the front and large stays ahead of medium. An empty answer counts as unavailable, not as
// ready with nothing to sell.
TEST(TipJar, LoadsTheProductsCheapestFirst)
{
    EXPECT_EQ(TipJar::productIDs, (QStringList{small, medium, large}));
    const struct
    {
        const char *name;
        QList<LocalTipStore::Product> products;
        QStringList expected;
        Kind state;
    } cases[] = {
        {"out of order", shop().products, {small, medium, large}, Kind::ready},
        {"equal prices keep the store's order",
         {product(large, 499), product(small, 299), product(medium, 499)},
         {small, large, medium},
         Kind::ready},
        {"none", {}, {}, Kind::unavailable},
    };
    for (const auto &c : cases) {
        LocalTipStore store({QStringLiteral("en_US"), c.products, false, {}});
        TipJar jar(store);
        // The jar is in loading from construction, before start() has asked for anything.
        EXPECT_EQ(jar.state().kind, Kind::loading) << c.name;
        jar.start();
        EXPECT_TRUE(settlesAt(jar, c.state)) << c.name;
        EXPECT_EQ(ids(jar), c.expected) << c.name;
    }
}

TEST(TipJar, AFailedRequestIsUnavailableAndKeepsTheProducts)
{
    LocalTipStore store(shop());
    TipJar jar(store);
    jar.start();
    ASSERT_TRUE(settlesAt(jar, Kind::ready));
    store.setProductsFail(true);
    jar.load();
    // A reload shows loading at once, even though products from the first load are present.
    EXPECT_EQ(jar.state().kind, Kind::loading);
    EXPECT_TRUE(settlesAt(jar, Kind::unavailable));
    // The failure changes only the state; the earlier list is not cleared.
    EXPECT_EQ(ids(jar), (QStringList{small, medium, large}));
}

// Only a verified purchase is finished with the store. An unverified one ends as failed and stays
// unfinished, while a cancelled one returns to ready without an error.
TEST(TipJar, APurchaseEndsAsItsOutcomeSays)
{
    const struct
    {
        Answer answer;
        Kind state;
        int finished;
    } cases[] = {
        {Answer::verified, Kind::thanked, 1}, {Answer::unverified, Kind::failed, 0},
        {Answer::cancelled, Kind::ready, 0},  {Answer::pending, Kind::pending, 0},
        {Answer::other, Kind::ready, 0},      {Answer::error, Kind::failed, 0},
    };
    for (const auto &c : cases) {
        LocalTipStore store(shop({c.answer}));
        TipJar jar(store);
        jar.start();
        ASSERT_TRUE(settlesAt(jar, Kind::ready));
        jar.buy(medium);
        EXPECT_EQ(jar.state(), TipJar::State::purchasing(medium)) << int(c.answer);
        EXPECT_TRUE(settlesAt(jar, c.state)) << int(c.answer);
        // Lets late events arrive, to show that the state holds and that nothing is finished a
        // second time.
        processEventsFor(std::chrono::milliseconds(10));
        EXPECT_EQ(jar.state().kind, c.state) << int(c.answer);
        EXPECT_EQ(store.finished().size(), c.finished) << int(c.answer);
    }
}

TEST(TipJar, StartsOnceHoweverOftenItIsShown)
{
    LocalTipStore store(shop());
    TipJar jar(store);
    jar.start();
    jar.start();
    ASSERT_TRUE(settlesAt(jar, Kind::ready));
    // The first repeat came while loading, this one comes when ready, so the guard cannot depend
    // on the loading state. A second listener would report each transaction twice.
    jar.start();
    processEventsFor(std::chrono::milliseconds(10));
    EXPECT_EQ(store.productRequests(), 1);
    EXPECT_EQ(store.listeners(), 1);
    EXPECT_EQ(jar.state().kind, Kind::ready);
}

TEST(TipJar, AnApprovedPurchaseIsThankedThroughTheUpdates)
{
    LocalTipStore store(shop({Answer::pending}));
    TipJar jar(store);
    jar.start();
    ASSERT_TRUE(settlesAt(jar, Kind::ready));
    jar.buy(large);
    ASSERT_TRUE(settlesAt(jar, Kind::pending));
    // A pending purchase must not be finished yet; that happens once, after the approval.
    EXPECT_TRUE(store.finished().isEmpty());
    // The purchase call has already been answered, so the approval reaches the jar through its
    // transaction listener.
    store.approvePending();
    EXPECT_TRUE(settlesAt(jar, Kind::thanked));
    EXPECT_EQ(store.finished().size(), 1);
}

TEST(TipJar, ASecondPurchaseTakesOverTheState)
{
    LocalTipStore store(shop({Answer::cancelled, Answer::cancelled}));
    TipJar jar(store);
    jar.start();
    ASSERT_TRUE(settlesAt(jar, Kind::ready));
    jar.buy(small);
    jar.buy(large);
    // The state belongs to the latest purchase, although the first has not been answered yet.
    EXPECT_EQ(jar.state(), TipJar::State::purchasing(large));
    EXPECT_EQ(jar.purchasingID(), large);
    // An identifier the jar did not load is not bought.
    jar.buy(QStringLiteral("com.example.other"));
    EXPECT_EQ(jar.state(), TipJar::State::purchasing(large));
    EXPECT_TRUE(settlesAt(jar, Kind::ready));
}

TEST(TipJar, AnswersAfterTheJarIsGoneStillFinishVerifiedTransactions)
{
    LocalTipStore store(shop({Answer::pending, Answer::verified}));
    auto jar = std::make_unique<TipJar>(store);
    jar->start();
    ASSERT_TRUE(settlesAt(*jar, Kind::ready));
    jar->buy(small);
    ASSERT_TRUE(settlesAt(*jar, Kind::pending));
    jar->buy(medium);
    // At this point small waits for approval and medium has no answer yet. Both callbacks outlive
    // the jar, so they must finish their transactions without touching it. The store was created
    // first and is still there.
    jar.reset();
    store.approvePending();
    EXPECT_TRUE(waitUntil([&] { return store.finished().size() == 2; }));
    // The listener stays registered with the store after the jar is destroyed, which is how the
    // approval of small still gets finished.
    EXPECT_EQ(store.listeners(), 1);
}

TEST(TipJar, NotifiesOnlyRealChanges)
{
    LocalTipStore store(shop({Answer::cancelled, Answer::cancelled}));
    TipJar jar(store);
    QSignalSpy states(&jar, &TipJar::stateChanged);
    QSignalSpy products(&jar, &TipJar::productsChanged);
    jar.start();
    EXPECT_EQ(states.count(), 0) << "loading is where the jar starts";
    ASSERT_TRUE(settlesAt(jar, Kind::ready));
    EXPECT_EQ(states.count(), 1);
    EXPECT_EQ(products.count(), 1);

    // The same products again: the state moves, the products do not.
    jar.load();
    ASSERT_TRUE(settlesAt(jar, Kind::ready));
    // A reload adds two changes, to loading and back to ready: 1 + 2 = 3.
    EXPECT_EQ(states.count(), 3);
    EXPECT_EQ(products.count(), 1);

    jar.buy(small);
    // Buying the same tip again sets a state equal to the present one, so no signal is sent.
    jar.buy(small);
    ASSERT_TRUE(settlesAt(jar, Kind::ready));
    processEventsFor(std::chrono::milliseconds(10));
    // purchasing once, then ready (the second purchase's answer is ready again, unheard).
    EXPECT_EQ(states.count(), 5);
    EXPECT_EQ(products.count(), 1);
}
