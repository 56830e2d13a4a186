#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqml.h>

namespace stayvant {

// A symbol of the design by name, drawn by SymbolRenderer in one colour (multicolour symbols keep
// theirs; an unknown name shows the neutral placeholder) at `size` logical pixels. Drawn as vectors,
// so it is sharp at any scale, and with no image cache to keep.
class SymbolImage : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString symbol READ symbol WRITE setSymbol NOTIFY symbolChanged REQUIRED)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit SymbolImage(QQuickItem *parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    qreal size() const { return m_size; }
    void setSize(qreal size);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void symbolChanged();
    void sizeChanged();
    void colorChanged();

private:
    QString m_symbol;
    qreal m_size = 16;
    QColor m_color = Qt::black;
};

} // namespace stayvant
