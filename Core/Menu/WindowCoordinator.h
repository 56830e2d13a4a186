#pragma once

#include "Core/Menu/AppPlacement.h"
#include "Core/Settings/SettingsTab.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqml.h>

#include <array>
#include <memory>
#include <optional>

class QMenu;

namespace stayvant {

class AppModel;
class MenuActivity;
class Scheduler;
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
    QML_ELEMENT
    QML_UNCREATABLE("The application makes one window coordinator.")
    Q_PROPERTY(bool isMenuBarIconHidden READ isMenuBarIconHidden NOTIFY isMenuBarIconHiddenChanged)
    Q_PROPERTY(bool isEditingCustomDuration READ isEditingCustomDuration WRITE setEditingCustomDuration NOTIFY
                   isEditingCustomDurationChanged)
    Q_PROPERTY(bool isShowingMenuPanel READ isShowingMenuPanel WRITE setShowingMenuPanel NOTIFY
                   isShowingMenuPanelChanged)
    // The placement's stored form ("menuBarOrDock", "menuBarAndDock", "menuBar", "dock").
    Q_PROPERTY(QString placement READ placementName WRITE setPlacementName NOTIFY placementChanged)
    Q_PROPERTY(bool showsDockIcon READ showsDockIcon NOTIFY showsDockIconChanged)

public:
    // The durations the icon menu offers for keeping awake, in minutes.
    static constexpr std::array<int, 4> menuDurations{30, 60, 120, 240};

    // Shows nothing and installs nothing until launchCompleted. The menu's delays and clock ticks
    // run on `scheduler` (the system's when none is given).
    WindowCoordinator(AppModel &model, UserDefaults &defaults, QObject *parent = nullptr);
    WindowCoordinator(AppModel &model, UserDefaults &defaults, Scheduler &scheduler, QObject *parent = nullptr);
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
    // The same for views: a SettingsTab value, or -1 for none.
    Q_INVOKABLE void showSettingsTab(int tab);
    Q_INVOKABLE void showWelcome();
    Q_INVOKABLE void showStatusWindow();
    Q_INVOKABLE void closeWelcome();
    Q_INVOKABLE void moveIconNextToClock();

    bool isMenuBarIconHidden() const { return m_menuBarIconHidden; }
    bool isEditingCustomDuration() const { return m_editingCustomDuration; }
    void setEditingCustomDuration(bool editing);
    bool isShowingMenuPanel() const { return m_showingMenuPanel; }
    void setShowingMenuPanel(bool showing);
    AppPlacement placement() const { return m_placement; }
    // A real change is stored, then applied; the held value changes nothing.
    void setPlacement(AppPlacement placement);
    QString placementName() const;
    // A name that is no placement is ignored.
    void setPlacementName(const QString &name);
    bool showsDockIcon() const;

    AppModel &model() const { return m_model; }
    MenuActivity &activity() const { return *m_activity; }
    Scheduler &scheduler() const { return m_scheduler; }
    // The tray icon's controller, once the launch completed on a display; null headless.
    StatusItemController *statusItem() const { return m_statusItem.get(); }

Q_SIGNALS:
    void isMenuBarIconHiddenChanged();
    void isEditingCustomDurationChanged();
    void isShowingMenuPanelChanged();
    void placementChanged();
    void showsDockIconChanged();

private:
    AppModel &m_model;
    UserDefaults &m_defaults;
    Scheduler &m_scheduler;
    std::unique_ptr<MenuActivity> m_activity;
    std::unique_ptr<ViewFactory> m_views;
    std::unique_ptr<TrayHostMonitor> m_trayHost;
    std::unique_ptr<StatusItemController> m_statusItem;
    AppPlacement m_placement = AppPlacements::defaultPlacement;
    bool m_menuBarIconHidden = false;
    bool m_editingCustomDuration = false;
    bool m_showingMenuPanel = false;
};

} // namespace stayvant
