#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace stayvant {

// Where the tray popover opens. The tray host does not tell where its icon is, so the popover opens
// at the click: below it in the screen's upper half, above it in the lower half, centred on it,
// and always inside the screen's available area.
namespace PopoverPlacement {

// Distance between the click and the popover's near edge.
inline constexpr int gap = 8;

// The popover's frame for its size, a click at `click` on a screen with `screen` geometry and
// `available` area.
QRect place(QPoint click, QSize size, QRect screen, QRect available);
// The frame moved into the available area; an edge that cannot fit keeps the left or top edge in.
QRect clamped(QRect frame, QRect available);

} // namespace PopoverPlacement

} // namespace stayvant
