/*
 * Works out a popover's frame in two steps: anchor() settles on a point or a corner from the
 * host's click, the pointer and the screens, and place() turns that anchor and a size into a
 * rectangle. No state is kept between calls, so a result rests on the arguments alone. Both ways
 * through place() end in clamped(), which moves the frame but never resizes it.
 */
#include "Core/Menu/PopoverPlacement.h"

#include <algorithm>
#include <cmath>

namespace stayvant::PopoverPlacement {

Fallback fallbackFor(const QString &platformName, bool waylandSession)
{
    return platformName == QLatin1String("xcb") && !waylandSession ? Fallback::pointer
                                                                   : Fallback::panelCorner;
}

std::optional<QPoint> hostPoint(QPoint point, const QList<Screen> &screens)
{
    if (point.x() < widgetLocalLimit && point.y() < widgetLocalLimit)
        return std::nullopt;
    for (const Screen &screen : screens) {
        // A screen keeps its origin in device pixels; its size scales.
        const QPoint origin = screen.geometry.topLeft();
        // With geometry 1280 by 720 at (1920, 0) and ratio 1.5 this covers 1920 by 1080 device
        // pixels from the same origin. A click at (2220, 300) is 300 pixels in on both axes, 200
        // after the division, and so becomes (2120, 200).
        const QRect device(origin, QSize(int(std::lround(screen.geometry.width() * screen.ratio)),
                                         int(std::lround(screen.geometry.height() * screen.ratio))));
        if (device.contains(point)) {
            const QPointF offset = QPointF(point - origin) / screen.ratio;
            return origin + QPoint(int(std::floor(offset.x())), int(std::floor(offset.y())));
        }
    }
    return std::nullopt;
}

Anchor panelCorner(const Screen &screen)
{
    const QRect whole = screen.geometry;
    const QRect area = screen.available;
    // What a panel took from each side. QRect's bottom() and right() are inclusive, but in both
    // rectangles alike, so the differences are exact: 1079 - 1039 is a 40 pixel panel.
    const int top = area.top() - whole.top();
    const int bottom = whole.bottom() - area.bottom();
    const int left = area.left() - whole.left();
    const int right = whole.right() - area.right();
    const bool atBottom = bottom > top;
    const bool atLeft = left > right;
    if (atBottom)
        return atLeft ? Anchor{area.bottomLeft(), Qt::BottomLeftCorner}
                      : Anchor{area.bottomRight(), Qt::BottomRightCorner};
    return atLeft ? Anchor{area.topLeft(), Qt::TopLeftCorner} : Anchor{area.topRight(), Qt::TopRightCorner};
}

Anchor anchor(std::optional<QPoint> host, const QList<Screen> &screens, Fallback fallback, QPoint pointer)
{
    if (host) {
        if (const auto point = hostPoint(*host, screens))
            return Anchor{*point, std::nullopt};
    }
    if (fallback == Fallback::pointer || screens.isEmpty())
        return Anchor{pointer, std::nullopt};
    return panelCorner(screens.first());
}

QRect place(const Anchor &anchor, QSize size, QRect screen, QRect available)
{
    QRect frame(QPoint(), size);
    if (anchor.corner) {
        switch (*anchor.corner) {
        case Qt::TopLeftCorner:
            frame.moveTopLeft(anchor.point);
            break;
        case Qt::TopRightCorner:
            frame.moveTopRight(anchor.point);
            break;
        case Qt::BottomLeftCorner:
            frame.moveBottomLeft(anchor.point);
            break;
        case Qt::BottomRightCorner:
            frame.moveBottomRight(anchor.point);
            break;
        }
        // A corner anchor gets no gap: the popover sits flush with the available area.
        return clamped(frame, available);
    }
    const QPoint click = anchor.point;
    // On a screen 1080 high from 0, a click at y 20 puts the top at 28; a click at 1060 with a
    // popover 400 high puts it at 1060 - 8 - 400 = 652.
    const bool upperHalf = click.y() < screen.top() + screen.height() / 2;
    const int top = upperHalf ? click.y() + gap : click.y() - gap - size.height();
    frame.moveTo(click.x() - size.width() / 2, top);
    return clamped(frame, available);
}

QRect clamped(QRect frame, QRect available)
{
    // The + 1 makes up for right() being the last pixel inside. The outer max() comes last, so a
    // frame wider than the area starts at its left edge.
    const int left =
        std::max(std::min(frame.left(), available.right() + 1 - frame.width()), available.left());
    const int top = std::max(std::min(frame.top(), available.bottom() + 1 - frame.height()), available.top());
    frame.moveTo(left, top);
    return frame;
}

} // namespace stayvant::PopoverPlacement
