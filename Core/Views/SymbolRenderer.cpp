#include "Core/Views/SymbolRenderer.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace stayvant {

namespace {

// Where the module keeps the drawings, one file per symbol name.
QString resourcePath(const QString &name)
{
    return QStringLiteral(":/qt/qml/Stayvant/Views/Views/symbols/%1.svg").arg(name);
}

// A dashed rounded square: visibly "some symbol", never mistaken for a real one.
constexpr char placeholder[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
    R"(<rect x="4" y="4" width="16" height="16" rx="3" fill="none" stroke="currentColor")"
    R"( stroke-width="1.6" stroke-dasharray="3 2.4"/></svg>)";

bool isSymbolName(const QString &name)
{
    // Names are dotted lower-case words; nothing that could leave the folder.
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        if (!(c.isLower() || c.isDigit() || c == QLatin1Char('.')) || c.unicode() > 0x7f)
            return false;
    }
    return true;
}

} // namespace

bool SymbolRenderer::has(const QString &name)
{
    return isSymbolName(name) && QFile::exists(resourcePath(name));
}

QByteArray SymbolRenderer::svg(const QString &name, const QColor &color)
{
    QByteArray drawing;
    if (has(name)) {
        QFile file(resourcePath(name));
        if (file.open(QIODevice::ReadOnly))
            drawing = file.readAll();
    }
    if (drawing.isEmpty())
        drawing = placeholder;
    return drawing.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
}

QImage SymbolRenderer::image(const QString &name, int pixels, const QColor &color)
{
    QImage image(std::max(1, pixels), std::max(1, pixels), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(&painter, QRectF(0, 0, image.width(), image.height()), name, color);
    return image;
}

void SymbolRenderer::paint(QPainter *painter, const QRectF &square, const QString &name, const QColor &color)
{
    QSvgRenderer renderer(svg(name, color));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The colour's own transparency applies to the whole symbol.
    painter->setOpacity(painter->opacity() * color.alphaF());
    renderer.render(painter, square);
    painter->restore();
}

QIcon SymbolRenderer::icon(const QString &name, const QColor &color)
{
    QIcon icon;
    for (const int pixels : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(image(name, pixels, color)));
    return icon;
}

} // namespace stayvant
