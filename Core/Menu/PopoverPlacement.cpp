#include "Core/Menu/PopoverPlacement.h"

#include <algorithm>

namespace stayvant::PopoverPlacement {

QRect place(QPoint click, QSize size, QRect screen, QRect available)
{
    const bool upperHalf = click.y() < screen.top() + screen.height() / 2;
    const int top = upperHalf ? click.y() + gap : click.y() - gap - size.height();
    return clamped(QRect(QPoint(click.x() - size.width() / 2, top), size), available);
}

QRect clamped(QRect frame, QRect available)
{
    const int left = std::max(std::min(frame.left(), available.right() + 1 - frame.width()), available.left());
    const int top = std::max(std::min(frame.top(), available.bottom() + 1 - frame.height()), available.top());
    frame.moveTo(left, top);
    return frame;
}

} // namespace stayvant::PopoverPlacement
