#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace stayvant {

// Draws the views' symbols, named as the design names them ("cup.and.heat.waves.fill"), from the
// project's own SVG set. A symbol is drawn in the colour asked for, except a multicolour one, which
// keeps its own; a name without a drawing (an edition may send any name) gives a neutral
// placeholder. Thread-safe: it only reads the compiled-in resources.
class SymbolRenderer
{
public:
    SymbolRenderer() = delete;

    static bool has(const QString &name);
    // A square image of `pixels` device pixels.
    static QImage image(const QString &name, int pixels, const QColor &color);
    // Draws the symbol into the square.
    static void paint(QPainter *painter, const QRectF &square, const QString &name, const QColor &color);
    // The symbol at the sizes a tray or a window title may ask for.
    static QIcon icon(const QString &name, const QColor &color);

    // The drawing with the colour in place of currentColor; the placeholder's for an unknown name.
    static QByteArray svg(const QString &name, const QColor &color);
};

} // namespace stayvant
