#pragma once

#include "Core/Settings/SettingsTab.h"

#include <QObject>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>

class QMenu;

namespace stayvant {

class AppModel;
class MenuActivity;
class StatusItemController;
class TrayHostMonitor;
class UserDefaults;
class ViewFactory;

// Decides where the application shows itself and which of its windows is open, and builds the
// menu of the application's icon. Created once by the application delegate; main thread only.
// On a display the launch installs the tray icon where the placement asks for one; the other
// windows do not exist yet: reopen and settings requests are accepted and have no visible effect.
class WindowCoordinator : public QObject
{
    Q_OBJECT

public:
    // The durations the icon menu offers for keeping awake, in minutes.
    static constexpr std::array<int, 4> menuDurations{30, 60, 120, 240};

    // Shows nothing and installs nothing until launchCompleted.
    WindowCoordinator(AppModel &model, UserDefaults &defaults, QObject *parent = nullptr);
    ~WindowCoordinator() override;

    // Whether this process was started by the autostart entry, which alone passes the marker.
    static bool launchedAsLoginItem();
    static bool launchedAsLoginItem(const QStringList &arguments);

    void launchCompleted(bool atLogin);
    void reopen();
    // A new menu from the model's state at this moment: a disabled header saying whether the
    // computer is kept awake, the manual keep-awake items and the way into settings. The caller
    // owns it; its actions do nothing once the coordinator is gone.
    std::unique_ptr<QMenu> dockMenu();
    // With no tab, the tab shown last stays selected.
    void showSettings(std::optional<SettingsTab> tab);

    AppModel &model() const { return m_model; }
    MenuActivity &activity() const { return *m_activity; }
    // The tray icon's controller, once the launch completed on a display; null headless.
    StatusItemController *statusItem() const { return m_statusItem.get(); }

private:
    AppModel &m_model;
    UserDefaults &m_defaults;
    std::unique_ptr<MenuActivity> m_activity;
    std::unique_ptr<ViewFactory> m_views;
    std::unique_ptr<TrayHostMonitor> m_trayHost;
    std::unique_ptr<StatusItemController> m_statusItem;
};

} // namespace stayvant
