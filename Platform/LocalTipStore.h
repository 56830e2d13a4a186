#pragma once

#include "Platform/TipStore.h"

#include <QObject>

#include <vector>

namespace stayvant {

// The store of a build that sells through no store: it answers in-process from what it is given,
// the way a store's local test configuration does. It never charges and reaches nothing outside the
// process. Main thread only.
class LocalTipStore : public QObject, public TipStore
{
    Q_OBJECT

public:
    struct Product
    {
        QString id;
        QString name;
        qint64 priceMinorUnits = 0;
        QString currencyCode;
    };

    // How the next purchase ends.
    enum class Answer { verified, unverified, cancelled, pending, other, error };

    struct Configuration
    {
        // The storefront's locale, such as "de_DE": prices are formatted in it.
        QString locale = QStringLiteral("en_US");
        QList<Product> products;
        bool productsFail = false;
        // One answer per purchase, in order; purchases beyond the list go through verified.
        QList<Answer> purchases;
    };

    explicit LocalTipStore(Configuration configuration, QObject *parent = nullptr);

    void requestProducts(const QStringList &ids, ProductsDone done) override;
    void purchase(const QString &productID, PurchaseDone done) override;
    void finish(const QString &transactionID) override;
    void observeTransactions(TransactionListener listener) override;

    // Later product requests fail, or go through again.
    void setProductsFail(bool fail) { m_configuration.productsFail = fail; }
    // Approves the purchases that wait: each reaches every listener as a verified transaction.
    void approvePending();

    // What was asked of the store, so tests see it.
    int productRequests() const { return m_productRequests; }
    int listeners() const { return int(m_listeners.size()); }
    const QStringList &finished() const { return m_finished; }

    // A price in the minor units of an ISO 4217 currency, formatted by ICU's currency format for
    // the locale; the currency's own digits decide where the decimal separator goes.
    static QString formatPrice(qint64 minorUnits, const QString &currencyCode, const QString &locale);

private:
    TipTransaction newTransaction(const QString &productID, bool verified);

    Configuration m_configuration;
    std::vector<TransactionListener> m_listeners;
    QList<TipTransaction> m_pending;
    QStringList m_finished;
    int m_productRequests = 0;
    int m_purchases = 0;
    int m_transactions = 0;
};

} // namespace stayvant
