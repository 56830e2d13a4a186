/*
 * Maps each icon placement to its stored text and back, and derives from it which of the two icons
 * is visible.
 */
#include "Core/Menu/AppPlacement.h"

namespace stayvant::AppPlacements {

std::string_view rawValue(AppPlacement placement)
{
    switch (placement) {
    case AppPlacement::menuBarOrDock:
        return "menuBarOrDock";
    case AppPlacement::menuBarAndDock:
        return "menuBarAndDock";
    case AppPlacement::menuBar:
        return "menuBar";
    case AppPlacement::dock:
        return "dock";
    }
    // Reached only by a value outside the enumeration, which is written as the default placement.
    return "menuBarOrDock";
}

std::optional<AppPlacement> fromRawValue(std::string_view raw)
{
    // Searching through rawValue keeps both directions in step, but a new placement must also join
    // allCases or its stored text will not be recognised.
    for (const AppPlacement placement : allCases) {
        if (rawValue(placement) == raw)
            return placement;
    }
    return std::nullopt;
}

bool showsMenuBarIcon(AppPlacement placement)
{
    return placement != AppPlacement::dock;
}

bool showsDockIcon(AppPlacement placement, bool menuBarIconHidden)
{
    switch (placement) {
    case AppPlacement::menuBarOrDock:
        return menuBarIconHidden;
    case AppPlacement::menuBar:
        return false;
    case AppPlacement::menuBarAndDock:
    case AppPlacement::dock:
        return true;
    }
    return true;
}

} // namespace stayvant::AppPlacements
