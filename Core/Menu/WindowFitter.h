#pragma once

#include <QRect>

namespace stayvant::WindowFitter {

// The content is never capped below this height.
inline constexpr double smallestCap = 240.0;
// Kept free below the window, with the window's own chrome.
inline constexpr double margin = 16.0;
// Stands for the chrome before the window has a frame.
inline constexpr double titleBarEstimate = 52.0;
// A new cap closer than this to the held one is not taken.
inline constexpr double hysteresis = 0.5;

// The tallest content that keeps a window of this chrome inside an available height.
double cap(double availableHeight, double chrome);
// Whether `proposed` replaces `held`.
bool replaces(double held, double proposed);

// A frame moved vertically into the available area (Qt's top-left coordinates): its top below the
// area's top, then its bottom above the area's bottom unless that lifts its top out again.
QRect clampVertically(QRect frame, QRect available);
// A frame restored from an earlier run: also moved sideways into the area.
QRect clampRestored(QRect frame, QRect available);

} // namespace stayvant::WindowFitter
