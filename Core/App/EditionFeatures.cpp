/*
 * Supplies the defaults of the edition interface, so an edition overrides just what it
 * contributes: start and stop do nothing, and the view queries answer an empty view or no value.
 */
#include "Core/App/EditionFeatures.h"

namespace stayvant {

EditionFeatures::~EditionFeatures() = default;

bool EditionFeatures::relaunchesElsewhere()
{
    return false;
}

void EditionFeatures::start(AppModel &) {}

void EditionFeatures::stop() {}

EditionView EditionFeatures::menuItems()
{
    return {};
}

EditionView EditionFeatures::settingsSections()
{
    return {};
}

std::optional<EditionView> EditionFeatures::donationView()
{
    return std::nullopt;
}

std::optional<EditionView> EditionFeatures::shellFunctionSetup(AppModel &)
{
    return std::nullopt;
}

std::optional<MenuPanel> EditionFeatures::menuPanel(AppModel &)
{
    return std::nullopt;
}

} // namespace stayvant
