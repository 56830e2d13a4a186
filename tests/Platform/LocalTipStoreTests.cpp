#include "Platform/LocalTipStore.h"
#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

using namespace stayvant;
using namespace stayvant::testing;

namespace {

const QString tip = QStringLiteral("tip");

// The one product's display price as the stand-in answers it.
QString shownPrice(const QString &locale, qint64 minorUnits, const QString &currency)
{
    LocalTipStore store({locale, {{tip, QStringLiteral("Coffee"), minorUnits, currency}}, false, {}});
    std::optional<QList<TipProduct>> answer;
    // Kept apart from answer because a failed request also calls back with an empty optional,
    // which would look the same as no call at all.
    bool answered = false;
    store.requestProducts({tip}, [&](std::optional<QList<TipProduct>> products) {
        answer = std::move(products);
        answered = true;
    });
    EXPECT_FALSE(answered) << "the answer came inside the call";
    EXPECT_TRUE(waitUntil([&] { return answered; }));
    // ASSERT macros return without a value and cannot be used in a function that returns one,
    // hence the failure added by hand and the empty string.
    if (!answer || answer->size() != 1) {
        ADD_FAILURE() << "no product for " << locale.toStdString();
        return {};
    }
    EXPECT_EQ(answer->at(0).priceMinorUnits, minorUnits);
    EXPECT_EQ(answer->at(0).currencyCode, currency);
    return answer->at(0).displayPrice;
}

} // namespace

TEST(LocalTipStore, FormatsPricesInItsStorefrontWithTheCurrencysDigits)
{
    // The currency sets how many digits are minor units. With two, 499 is 4.99 and 5 is padded to
    // 0.05; with none, 500 stays 500.
    const struct
    {
        const char *locale;
        qint64 minorUnits;
        const char *currency;
        // UTF-16 like QString itself, so the currency signs and the no-break space do not depend
        // on the encoding of narrow strings.
        const char16_t *shown;
    } cases[] = {
        {"en_US", 499, "USD", u"$4.99"},
        {"en_US", 5, "USD", u"$0.05"},
        {"en_US", 123456, "USD", u"$1,234.56"},
        // German puts the symbol after a no-break space and uses a decimal comma.
        {"de_DE", 499, "EUR", u"4,99\u00A0€"},
        {"de_DE", 123456, "EUR", u"1.234,56\u00A0€"},
        // Yen have no minor unit: 500 is five hundred yen, shown without decimals.
        {"en_US", 500, "JPY", u"¥500"},
        {"de_DE", 500, "JPY", u"500\u00A0¥"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shownPrice(QString::fromLatin1(c.locale), c.minorUnits, QString::fromLatin1(c.currency)),
                  QString::fromUtf16(c.shown))
            << c.locale << " " << c.minorUnits << " " << c.currency;
}

TEST(LocalTipStore, AnswersOnlyTheProductsAskedForOrFails)
{
    LocalTipStore store({QStringLiteral("en_US"),
                         {{QStringLiteral("a"), QStringLiteral("A"), 100, QStringLiteral("USD")},
                          {QStringLiteral("b"), QStringLiteral("B"), 200, QStringLiteral("USD")}},
                         false,
                         {}});
    std::optional<QList<TipProduct>> answer;
    // "c" is not in the store and is left out without failing the request; "a" is there but was
    // not asked for.
    store.requestProducts({QStringLiteral("b"), QStringLiteral("c")},
                          [&](auto products) { answer = products; });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    ASSERT_EQ(answer->size(), 1);
    EXPECT_EQ(answer->at(0).id, QStringLiteral("b"));
    EXPECT_EQ(answer->at(0).displayName, QStringLiteral("B"));

    store.setProductsFail(true);
    bool answered = false;
    store.requestProducts({QStringLiteral("a")}, [&](auto products) {
        answered = true;
        EXPECT_FALSE(products.has_value());
    });
    EXPECT_TRUE(waitUntil([&] { return answered; }));
    // The failed request counts too.
    EXPECT_EQ(store.productRequests(), 2);
}

TEST(LocalTipStore, AnswersNothingOnceItIsGone)
{
    // Declared outside the block so that it outlives the store and a late callback would still
    // have a valid variable to set.
    bool answered = false;
    {
        LocalTipStore store({});
        store.purchase(tip, [&](const TipPurchaseResult &) { answered = true; });
    }
    // No events were processed while the store existed, so an answer still on its way would arrive
    // now.
    processEventsFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(answered);
}
