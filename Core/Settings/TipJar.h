#pragma once

#include "Platform/TipStore.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqml.h>

namespace stayvant {

// The tips of an edition sold through an application store: the products, cheapest first, and
// what the tip view shows. A tip buys nothing; no feature depends on it. Main thread only; the
// store must outlive the jar.
class TipJar : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A tip jar is made by the edition that sells tips.")
    // The state's name ("loading", "purchasing", ...) and, while purchasing, the product's id.
    Q_PROPERTY(QString status READ statusName NOTIFY stateChanged)
    Q_PROPERTY(QString purchasingID READ purchasingID NOTIFY stateChanged)
    // Each product as {id, name, price}.
    Q_PROPERTY(QVariantList productList READ productList NOTIFY productsChanged)

public:
    // The identifiers the products are registered under, in this order.
    static const QStringList productIDs;

    struct State
    {
        enum class Kind { purchasing, loading, ready, unavailable, pending, thanked, failed };

        Kind kind = Kind::loading;
        // The product being bought, with purchasing only.
        QString productID;

        static State purchasing(const QString &productID) { return {Kind::purchasing, productID}; }
        friend bool operator==(const State &, const State &) = default;
    };

    explicit TipJar(TipStore &store, QObject *parent = nullptr);

    const QList<TipProduct> &products() const { return m_products; }
    State state() const { return m_state; }
    QString statusName() const;
    QString purchasingID() const { return m_state.productID; }
    QVariantList productList() const;

    // Once per jar: hands the store the transaction listener, then loads the products.
    Q_INVOKABLE void start();
    Q_INVOKABLE void load();
    // Buys one of the loaded products; any other identifier is ignored.
    Q_INVOKABLE void buy(const QString &productID);

Q_SIGNALS:
    void stateChanged();
    void productsChanged();

private:
    void setState(State state);
    void setProducts(QList<TipProduct> products);

    TipStore &m_store;
    QList<TipProduct> m_products;
    State m_state;
    bool m_started = false;
};

} // namespace stayvant
