/*
 * A Qt Quick item that leaves its drawing to SymbolRenderer; its setters ignore an unchanged
 * value, and otherwise store it, refresh the item and notify.
 */
#include "Core/Views/SymbolImage.h"

#include "Core/Views/SymbolRenderer.h"

#include <QPainter>

namespace stayvant {

SymbolImage::SymbolImage(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(m_size, m_size);
}

void SymbolImage::setSymbol(const QString &symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
    Q_EMIT symbolChanged();
}

void SymbolImage::setSize(qreal size)
{
    if (qFuzzyCompare(size, m_size))
        return;
    m_size = size;
    // Only the preferred size changes: paint goes by the actual width and height, so a size set
    // explicitly in QML wins.
    setImplicitSize(size, size);
    Q_EMIT sizeChanged();
}

void SymbolImage::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

void SymbolImage::paint(QPainter *painter)
{
    // Square and centred, whatever the item's own shape.
    const qreal side = std::min(width(), height());
    // An item of 40 by 24 gives a side of 24, drawn from x 8 and y 0.
    SymbolRenderer::paint(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side), m_symbol,
                          m_color);
}

} // namespace stayvant
