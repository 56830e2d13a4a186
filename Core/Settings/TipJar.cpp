/*
 * Sells tips: it fetches the products from the store, keeps them sorted by price and moves one
 * state through loading, purchasing and the outcomes the view shows. start() registers the
 * transaction listener and loads the products; buy() then accepts only a product from the loaded
 * list. The callbacks hold the store directly but the jar through a QPointer, so one that arrives
 * after the jar's destruction can still finish a transaction without touching the jar.
 */
#include "Core/Settings/TipJar.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>

namespace stayvant {

const QStringList TipJar::productIDs = {
    QStringLiteral("com.orsolin.vantorel.tip.small"),
    QStringLiteral("com.orsolin.vantorel.tip.medium"),
    QStringLiteral("com.orsolin.vantorel.tip.large"),
};

TipJar::TipJar(TipStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
}

QString TipJar::statusName() const
{
    switch (m_state.kind) {
    case State::Kind::purchasing:
        return QStringLiteral("purchasing");
    case State::Kind::loading:
        return QStringLiteral("loading");
    case State::Kind::ready:
        return QStringLiteral("ready");
    case State::Kind::unavailable:
        return QStringLiteral("unavailable");
    case State::Kind::pending:
        return QStringLiteral("pending");
    case State::Kind::thanked:
        return QStringLiteral("thanked");
    case State::Kind::failed:
        return QStringLiteral("failed");
    }
    return {};
}

QVariantList TipJar::productList() const
{
    QVariantList list;
    for (const TipProduct &product : m_products)
        list.append(QVariantMap{{QStringLiteral("id"), product.id},
                                {QStringLiteral("name"), product.displayName},
                                {QStringLiteral("price"), product.displayPrice}});
    return list;
}

void TipJar::start()
{
    // A second call would register another listener with the store and load the products again.
    if (m_started)
        return;
    m_started = true;
    // The listener lives as long as the store: it keeps finishing verified transactions after the
    // jar has gone, and only stops telling the jar.
    m_store.observeTransactions(
        [store = &m_store, jar = QPointer<TipJar>(this)](const TipTransaction &transaction) {
            // An unverified transaction is left unfinished and does not change the state.
            if (!transaction.verified)
                return;
            store->finish(transaction.id);
            if (jar)
                jar->setState({State::Kind::thanked, {}});
        });
    load();
}

void TipJar::load()
{
    // Only the state changes here: products from an earlier load stay listed until the answer
    // arrives, and also when that answer carries no list.
    setState({State::Kind::loading, {}});
    m_store.requestProducts(
        productIDs, [jar = QPointer<TipJar>(this)](std::optional<QList<TipProduct>> found) {
            if (!jar)
                return;
            if (!found) {
                jar->setState({State::Kind::unavailable, {}});
                return;
            }
            // One storefront prices every product in one currency, so minor units compare.
            std::stable_sort(found->begin(), found->end(), [](const TipProduct &a, const TipProduct &b) {
                // Prices of 499, 99 and 299 end up as 99, 299, 499; equal prices keep the order
                // the store gave, since the sort is stable.
                return a.priceMinorUnits < b.priceMinorUnits;
            });
            // Read before the list is moved away below, after which its contents can no longer be
            // relied on.
            const bool any = !found->isEmpty();
            jar->setProducts(std::move(*found));
            jar->setState({any ? State::Kind::ready : State::Kind::unavailable, {}});
        });
}

void TipJar::buy(const QString &productID)
{
    // Tested before the state changes, so an unknown identifier, or any identifier before the
    // first load, starts no purchase.
    if (std::none_of(m_products.cbegin(), m_products.cend(),
                     [&](const TipProduct &product) { return product.id == productID; }))
        return;
    // Set before the store is called, so that a result delivered during the call is not
    // overwritten by purchasing.
    setState(State::purchasing(productID));
    m_store.purchase(productID,
                     [store = &m_store, jar = QPointer<TipJar>(this)](const TipPurchaseResult &result) {
                         using Outcome = TipPurchaseResult::Outcome;
                         // The order of the tests matters: the transaction is read only once it is
                         // known to be present.
                         const bool verified = result.outcome == Outcome::success && result.transaction
                                               && result.transaction->verified;
                         // The tip is delivered even when nobody is left to thank.
                         if (verified)
                             store->finish(result.transaction->id);
                         if (!jar)
                             return;
                         switch (result.outcome) {
                         case Outcome::success:
                             // A success without a verified transaction is shown as failed, and
                             // nothing has been finished for it.
                             jar->setState({verified ? State::Kind::thanked : State::Kind::failed, {}});
                             break;
                         case Outcome::pending:
                             jar->setState({State::Kind::pending, {}});
                             break;
                         case Outcome::error:
                             jar->setState({State::Kind::failed, {}});
                             break;
                         case Outcome::cancelled:
                         case Outcome::other:
                             jar->setState({State::Kind::ready, {}});
                             break;
                         }
                     });
}

void TipJar::setState(State state)
{
    // When the listener and the purchase result report thanked in a row, only the first one
    // signals.
    if (state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void TipJar::setProducts(QList<TipProduct> products)
{
    if (products == m_products)
        return;
    m_products = std::move(products);
    Q_EMIT productsChanged();
}

} // namespace stayvant
