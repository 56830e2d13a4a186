#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace stayvant {

// A tip product as the store offers it: what to show, and the exact price to sort by.
struct TipProduct
{
    QString id;
    QString displayName;
    // Already formatted for the storefront, with its currency.
    QString displayPrice;
    // The price in the currency's minor units (cents; yen have none).
    qint64 priceMinorUnits = 0;
    // ISO 4217, such as "EUR".
    QString currencyCode;

    friend bool operator==(const TipProduct &, const TipProduct &) = default;
};

struct TipTransaction
{
    QString id;
    QString productID;
    // Whether the store vouched for it; only verified transactions are finished.
    bool verified = false;
};

struct TipPurchaseResult
{
    enum class Outcome { success, cancelled, pending, other, error };

    Outcome outcome = Outcome::error;
    // Set with success only.
    std::optional<TipTransaction> transaction;
};

// An application store that sells tips. Every answer arrives later on the main thread, never inside
// the call that asked for it; answers still on their way when the store goes are dropped.
class TipStore
{
public:
    // The products found, or nothing when the request failed.
    using ProductsDone = std::function<void(std::optional<QList<TipProduct>>)>;
    using PurchaseDone = std::function<void(const TipPurchaseResult &)>;
    using TransactionListener = std::function<void(const TipTransaction &)>;

    virtual ~TipStore() = default;

    virtual void requestProducts(const QStringList &ids, ProductsDone done) = 0;
    virtual void purchase(const QString &productID, PurchaseDone done) = 0;
    // Tells the store the tip was delivered; an unfinished transaction comes back on the updates.
    virtual void finish(const QString &transactionID) = 0;
    // The listener hears every later transaction (a pending purchase approved, one left unfinished
    // earlier) for as long as the store exists.
    virtual void observeTransactions(TransactionListener listener) = 0;
};

} // namespace stayvant
