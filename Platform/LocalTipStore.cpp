/*
 * Serves product requests and purchases from an in-memory configuration. Replies are queued on
 * this object, so a callback runs on a later turn of the event loop, not inside the request, and
 * is dropped if the store is destroyed first. A purchase that succeeds at once carries its
 * transaction in its own result. A pending one is parked in m_pending until approvePending hands
 * it to the listeners, the one path that calls them.
 */
#include "Platform/LocalTipStore.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/ucurr.h>

#include <string>
#include <utility>

namespace stayvant {

LocalTipStore::LocalTipStore(Configuration configuration, QObject *parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
{
}

void LocalTipStore::requestProducts(const QStringList &ids, ProductsDone done)
{
    // Counted before the outcome is known, so failed requests count too.
    ++m_productRequests;
    // Stays without a value when products fail; an empty list means instead that no configured
    // product matched.
    std::optional<QList<TipProduct>> answer;
    if (!m_configuration.productsFail) {
        answer.emplace();
        // The answer follows the configured order, not the order of ids, and an id with no
        // configured product is left out.
        for (const Product &product : m_configuration.products) {
            if (ids.contains(product.id))
                answer->append(
                    {product.id, product.name,
                     formatPrice(product.priceMinorUnits, product.currencyCode, m_configuration.locale),
                     product.priceMinorUnits, product.currencyCode});
        }
    }
    QMetaObject::invokeMethod(
        this, [done = std::move(done), answer = std::move(answer)] { done(answer); }, Qt::QueuedConnection);
}

void LocalTipStore::purchase(const QString &productID, PurchaseDone done)
{
    // Every purchase uses up one scripted answer, whatever its product; productID is not looked up
    // in the configuration.
    const int index = m_purchases++;
    // With two scripted answers, the third purchase has index 2, which is not below 2, so it is
    // verified.
    const Answer answer =
        index < m_configuration.purchases.size() ? m_configuration.purchases.at(index) : Answer::verified;
    TipPurchaseResult result;
    switch (answer) {
    case Answer::verified:
    case Answer::unverified:
        result.outcome = TipPurchaseResult::Outcome::success;
        result.transaction = newTransaction(productID, answer == Answer::verified);
        break;
    case Answer::cancelled:
        result.outcome = TipPurchaseResult::Outcome::cancelled;
        break;
    case Answer::pending:
        result.outcome = TipPurchaseResult::Outcome::pending;
        // The transaction takes its number now, so approval later does not change its id; the
        // result itself carries none.
        m_pending.append(newTransaction(productID, true));
        break;
    case Answer::other:
        result.outcome = TipPurchaseResult::Outcome::other;
        break;
    case Answer::error:
        result.outcome = TipPurchaseResult::Outcome::error;
        break;
    }
    QMetaObject::invokeMethod(
        this, [done = std::move(done), result = std::move(result)] { done(result); }, Qt::QueuedConnection);
}

void LocalTipStore::finish(const QString &transactionID)
{
    m_finished.append(transactionID);
}

void LocalTipStore::observeTransactions(TransactionListener listener)
{
    m_listeners.push_back(std::move(listener));
}

void LocalTipStore::approvePending()
{
    // Emptied before the call is queued, so a second approval cannot deliver the same transactions
    // again.
    const QList<TipTransaction> approved = std::exchange(m_pending, {});
    QMetaObject::invokeMethod(
        this,
        [this, approved] {
            // A listener may register another while it runs: walk by index.
            for (const TipTransaction &transaction : approved)
                for (std::size_t i = 0; i < m_listeners.size(); ++i)
                    m_listeners[i](transaction);
        },
        Qt::QueuedConnection);
}

TipTransaction LocalTipStore::newTransaction(const QString &productID, bool verified)
{
    // Ids start at local-1, and immediate and pending purchases share the counter.
    return {QStringLiteral("local-%1").arg(++m_transactions), productID, verified};
}

QString LocalTipStore::formatPrice(qint64 minorUnits, const QString &currencyCode, const QString &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::u16string code = currencyCode.toStdU16String();
    // The currency decides the digits: 2 for USD, 0 for JPY, which then gets no decimal point.
    const int digits = ucurr_getDefaultFractionDigits(code.c_str(), &status);
    // The amount as an exact decimal, so no binary fraction creeps into the price.
    const qint64 magnitude = minorUnits < 0 ? -minorUnits : minorUnits;
    std::string amount = std::to_string(magnitude);
    if (digits > 0) {
        // Pads so that a digit stands before the point: 5 with 2 digits becomes 005, then 0.05,
        // while 1999 needs no padding and becomes 19.99.
        if (amount.size() <= std::size_t(digits))
            amount.insert(0, std::size_t(digits) + 1 - amount.size(), '0');
        amount.insert(amount.size() - std::size_t(digits), 1, '.');
    }
    // Added last, so the sign is not counted as a digit above: -5 ends as -0.05.
    if (minorUnits < 0)
        amount.insert(0, 1, '-');
    const icu::UnicodeString text =
        icu::number::NumberFormatter::withLocale(icu::Locale(locale.toStdString().c_str()))
            .unit(icu::CurrencyUnit(code.c_str(), status))
            .formatDecimal(amount, status)
            .toString(status);
    // ICU calls pass an earlier failure through, so this one check covers every step; the caller
    // then gets an empty string.
    if (U_FAILURE(status))
        return {};
    return QString::fromUtf16(text.getBuffer(), text.length());
}

} // namespace stayvant
