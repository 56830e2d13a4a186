#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace stayvant {

// Where the application's icon is shown: in the tray, in the task bar, or both. The task bar icon
// of `menuBarOrDock` stands in for a tray icon that is hidden.
enum class AppPlacement { menuBarOrDock, menuBarAndDock, menuBar, dock };

namespace AppPlacements {

// In the order the settings offer them.
inline constexpr std::array<AppPlacement, 4> allCases{AppPlacement::menuBarOrDock, AppPlacement::menuBarAndDock,
                                                      AppPlacement::menuBar, AppPlacement::dock};
inline constexpr AppPlacement defaultPlacement = AppPlacement::menuBarOrDock;

// The stored form.
std::string_view rawValue(AppPlacement placement);
// The placement stored as exactly this text; none for any other.
std::optional<AppPlacement> fromRawValue(std::string_view raw);

bool showsMenuBarIcon(AppPlacement placement);
bool showsDockIcon(AppPlacement placement, bool menuBarIconHidden);

} // namespace AppPlacements

} // namespace stayvant
