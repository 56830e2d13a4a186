#pragma once

#include <QSizeF>

#include <optional>

namespace stayvant {

// Keeps the popover the size of its content as the content grows and shrinks. Its height stays
// within the available height; taller content scrolls.
namespace PopoverFitter {

// A size report of 1 or less in either direction is not a real layout yet.
bool accepts(QSizeF content);
// The size the popover takes for its content's reported size; none when the report is ignored or
// the popover is within half a pixel of it in both directions.
std::optional<QSizeF> fitted(QSizeF current, QSizeF content, qreal availableHeight);

} // namespace PopoverFitter

} // namespace stayvant
