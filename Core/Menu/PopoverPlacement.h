#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

namespace stayvant {

// Where the tray popover opens. At the icon when the tray host's click point is usable; else at
// the pointer where it is reliable (X11); else in the corner of the screen nearest its panel. The
// popover opens below a point in the screen's upper half, above it in the lower half, centred on
// it, and always inside the screen's available area.
namespace PopoverPlacement {

// Distance between the click and the popover's near edge.
inline constexpr int gap = 8;
// Hosts that pass the click inside their icon's widget send points this small on both axes.
inline constexpr int widgetLocalLimit = 64;

// A screen in the application's coordinates; `ratio` is its device pixel ratio.
struct Screen
{
    QRect geometry;
    QRect available;
    qreal ratio = 1.0;
};

// What the popover is placed against: a point it opens at, or a corner of the available area that
// its own corner sits on.
struct Anchor
{
    Anchor() = default;
    // At a point, or with the popover's own corner on that corner of the available area.
    Anchor(QPoint at, std::optional<Qt::Corner> itsCorner = std::nullopt)
        : point(at)
        , corner(itsCorner)
    {
    }

    QPoint point;
    std::optional<Qt::Corner> corner;

    friend bool operator==(const Anchor &, const Anchor &) = default;
};

// What stands in for an unusable host point.
enum class Fallback { pointer, panelCorner };

// The pointer on X11 alone: under XWayland (still the xcb platform) it is stale once it was last
// over a native surface such as the panel.
Fallback fallbackFor(const QString &platformName, bool waylandSession);

// The host's point in the application's coordinates, or none when it is not a screen point: outside
// every screen (in device pixels), or plainly local to the host's widget.
std::optional<QPoint> hostPoint(QPoint point, const QList<Screen> &screens);

// The corner of the available area on the side(s) where a panel cut it (the larger cut wins, ties
// go to the top and the right); the top-right corner with no panel.
Anchor panelCorner(const Screen &screen);

// The anchor for an activation: the host's point when usable, else the fallback's (the panel's
// corner on the first screen, the primary one).
Anchor anchor(std::optional<QPoint> host, const QList<Screen> &screens, Fallback fallback, QPoint pointer);

// The popover's frame for its size and anchor on a screen with `screen` geometry and `available` area.
QRect place(const Anchor &anchor, QSize size, QRect screen, QRect available);
// The frame moved into the available area; an edge that cannot fit keeps the left or top edge in.
QRect clamped(QRect frame, QRect available);

} // namespace PopoverPlacement

} // namespace stayvant
