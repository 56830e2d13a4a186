/*
 * Plain arithmetic on heights and frames with no state kept: frames are moved and never resized,
 * so one too tall for the area overhangs at the bottom.
 */
#include "Core/Menu/WindowFitter.h"

#include <algorithm>
#include <cmath>

namespace stayvant::WindowFitter {

double cap(double availableHeight, double chrome)
{
    return std::max(smallestCap, availableHeight - chrome - margin);
}

bool replaces(double held, double proposed)
{
    return std::abs(held - proposed) > hysteresis;
}

QRect clampVertically(QRect frame, QRect available)
{
    if (frame.top() < available.top())
        frame.moveTop(available.top());
    // QRect's bottom is top + height - 1, hence the + 1: a frame 300 high in an area from 0 to 999
    // moves to top 700.
    if (frame.bottom() > available.bottom())
        frame.moveTop(std::max(available.top(), available.bottom() - frame.height() + 1));
    return frame;
}

QRect clampRestored(QRect frame, QRect available)
{
    frame = clampVertically(frame, available);
    // The left edge is checked last, so it wins when the frame is wider than the area.
    if (frame.right() > available.right())
        frame.moveLeft(available.right() - frame.width() + 1);
    if (frame.left() < available.left())
        frame.moveLeft(available.left());
    return frame;
}

} // namespace stayvant::WindowFitter
