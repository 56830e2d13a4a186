#include "Core/Views/ThemedIcon.h"

#include <QFileInfo>
#include <QPainter>
#include <QQuickWindow>

namespace stayvant {

ThemedIcon::ThemedIcon(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(m_size, m_size);
}

QIcon ThemedIcon::lookUp(const QString &name)
{
    if (name.isEmpty())
        return {};
    if (QFileInfo(name).isAbsolute()) {
        // A file that does not exist or is no image draws nothing.
        QIcon icon(name);
        return icon.pixmap(16).isNull() ? QIcon() : icon;
    }
    // Only plain names: "../x" or "a/b" are not icon names.
    if (name.contains(u'/'))
        return {};
    return QIcon::hasThemeIcon(name) ? QIcon::fromTheme(name) : QIcon();
}

void ThemedIcon::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    m_icon = lookUp(name);
    update();
    Q_EMIT nameChanged();
}

void ThemedIcon::setSize(qreal size)
{
    if (qFuzzyCompare(size, m_size))
        return;
    m_size = size;
    setImplicitSize(size, size);
    update();
    Q_EMIT sizeChanged();
}

void ThemedIcon::paint(QPainter *painter)
{
    if (m_icon.isNull())
        return;
    // Square and centred, drawn for the screen's pixel density.
    const qreal side = std::min(width(), height());
    const QRectF target((width() - side) / 2, (height() - side) / 2, side, side);
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QPixmap pixmap = m_icon.pixmap(QSize(int(side), int(side)), ratio);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(target, pixmap, QRectF(pixmap.rect()));
}

} // namespace stayvant
