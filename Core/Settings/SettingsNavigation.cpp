/*
 * Keeps one tab selection for the whole process, which C++ reaches through shared() and QML
 * through create(), and announces each actual change.
 */
#include "Core/Settings/SettingsNavigation.h"

#include <QJSEngine>

namespace stayvant {

// The index methods cast between the two enumerations by number, so their values must agree.
static_assert(int(SettingsTab::general) == SettingsTabs::General
              && int(SettingsTab::integrations) == SettingsTabs::Integrations
              && int(SettingsTab::verification) == SettingsTabs::Verification
              && int(SettingsTab::about) == SettingsTabs::About);

SettingsNavigation &SettingsNavigation::shared()
{
    // Never freed: QML engines and windows may still read it while the process ends.
    static SettingsNavigation *navigation = new SettingsNavigation;
    return *navigation;
}

SettingsNavigation *SettingsNavigation::create(QQmlEngine *, QJSEngine *)
{
    SettingsNavigation *navigation = &shared();
    // Without this the QML engine would take ownership of the object and delete it along with
    // itself.
    QJSEngine::setObjectOwnership(navigation, QJSEngine::CppOwnership);
    return navigation;
}

void SettingsNavigation::setTab(SettingsTab tab)
{
    if (tab == m_tab)
        return;
    m_tab = tab;
    Q_EMIT tabChanged();
}

void SettingsNavigation::setTabIndex(int index)
{
    // Tested before the cast: with tabs 0 to 3, both -1 and 4 leave the tab as it is.
    if (index < SettingsTabs::General || index > SettingsTabs::About)
        return;
    setTab(SettingsTab(index));
}

} // namespace stayvant
