/*
 * Turns a content size report into the popover's next size, or none when the report is unusable or
 * the change too small to show.
 */
#include "Core/Menu/PopoverFitter.h"

#include <algorithm>
#include <cmath>

namespace stayvant::PopoverFitter {

bool accepts(QSizeF content)
{
    return content.width() > 1.0 && content.height() > 1.0;
}

std::optional<QSizeF> fitted(QSizeF current, QSizeF content, qreal availableHeight)
{
    if (!accepts(content))
        return std::nullopt;
    // Only the height is capped: 300 by 900 with 600 available gives 300 by 600.
    const QSizeF target(content.width(), std::min(content.height(), availableHeight));
    if (std::abs(target.width() - current.width()) < 0.5 && std::abs(target.height() - current.height()) < 0.5)
        return std::nullopt;
    return target;
}

} // namespace stayvant::PopoverFitter
