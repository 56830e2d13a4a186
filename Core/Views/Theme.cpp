/*
 * Derives the views' fonts and colours from the desktop's font and palette. Each call reads the
 * current values, so changed only has to tell bindings to ask again. A QGuiApplication must exist
 * before a Theme is made, as the constructor installs a filter on it.
 */
#include "Core/Views/Theme.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPalette>

#include <cmath>

namespace stayvant {

namespace {

// The styles' sizes in the design, where body text is 13.
constexpr double designBody = 13.0;

double designSize(Theme::Style style)
{
    switch (style) {
    case Theme::Style::largeTitle:
        return 26;
    case Theme::Style::title2:
        return 17;
    case Theme::Style::title3:
        return 15;
    case Theme::Style::headline:
    case Theme::Style::body:
        return 13;
    case Theme::Style::callout:
        return 12;
    case Theme::Style::subheadline:
        return 11;
    case Theme::Style::footnote:
    case Theme::Style::caption:
        return 10;
    }
    // Reached only by a value outside the cases above, which gets the body size.
    return designBody;
}

QFont scaled(QFont font, Theme::Style style, int desktopPixels)
{
    // With a desktop font of 16 pixels, largeTitle gives 16 * 26 / 13 = 32 and caption 12.3,
    // rounded to 12. The floor of 1 is there because Qt refuses a pixel size of 0.
    font.setPixelSize(std::max(1, int(std::lround(desktopPixels * designSize(style) / designBody))));
    // Set either way, so a bold desktop font does not make the other styles bold.
    font.setBold(style == Theme::Style::headline);
    return font;
}

} // namespace

Theme::Theme(QObject *parent)
    : QObject(parent)
{
    qGuiApp->installEventFilter(this);
}

bool Theme::eventFilter(QObject *watched, QEvent *event)
{
    // A filter on the application object also sees the events of other objects, hence the test of
    // watched.
    if (watched == qGuiApp
        && (event->type() == QEvent::ApplicationFontChange || event->type() == QEvent::ApplicationPaletteChange))
        Q_EMIT changed();
    return QObject::eventFilter(watched, event);
}

QFont Theme::font(Style style, const QFont &desktop)
{
    // QFontInfo gives pixels even for a font set in points, where QFont::pixelSize returns -1.
    return scaled(desktop, style, QFontInfo(desktop).pixelSize());
}

QFont Theme::monospaced(Style style, const QFont &desktop)
{
    // Only the typeface comes from the fixed font; the size follows the desktop font, so both
    // kinds match in a line.
    return scaled(QFontDatabase::systemFont(QFontDatabase::FixedFont), style, QFontInfo(desktop).pixelSize());
}

QFont Theme::font(Style style) const
{
    return font(style, QGuiApplication::font());
}

QFont Theme::monospacedCaption() const
{
    return monospaced(Style::caption, QGuiApplication::font());
}

QColor Theme::accent() const
{
    return QGuiApplication::palette().color(QPalette::Highlight);
}

QColor Theme::primary() const
{
    return QGuiApplication::palette().color(QPalette::WindowText);
}

QColor Theme::secondary() const
{
    QColor color = primary();
    // Fading the text colour, not naming a grey, keeps it fitting on light and dark palettes.
    color.setAlphaF(0.6F);
    return color;
}

QColor Theme::quaternaryFill() const
{
    QColor color = primary();
    color.setAlphaF(0.08F);
    return color;
}

QColor Theme::warningFill()
{
    QColor color = orange();
    color.setAlphaF(0.12F);
    return color;
}

} // namespace stayvant
