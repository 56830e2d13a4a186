#pragma once

#include "Core/Menu/AppPlacement.h"
#include "Core/Settings/SettingsTab.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqml.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace stayvant {

class AppModel;
class ManagedWindow;
class MenuActivity;
class Scheduler;
class StatusItemController;
class TrayHostMonitor;
class UserDefaults;
class ViewFactory;
class WindowListing;

// Decides where the application shows itself and which of its windows is open, and builds the
// menu of the application's icon. Created once by the application delegate; main thread only.
// Headless there is no tray icon and no window: requests are accepted and show nothing.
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
    Q_PROPERTY(bool activationPolicyRegular READ activationPolicyRegular NOTIFY activationPolicyChanged)

public:
    // Whether the application keeps a taskbar entry with no window open: regular, the Status
    // window stays there minimized; accessory, nothing stays. Open windows are always listed.
    enum class ActivationPolicy { regular, accessory };

    // The managed windows, in the order they are looked at.
    enum class WindowKind { welcome, status, settings };

    // Seconds from the end of launching to the first window, and the delays of the icon checks.
    static constexpr double launchWindowDelay = 1.5;
    static constexpr double placementCheckDelay = 1.0;
    static constexpr double coalescedCheckDelay = 0.25;

    // What the coordinator uses of the platform; tests give fakes.
    struct Services
    {
        Scheduler &scheduler;
        std::function<std::unique_ptr<TrayHostMonitor>()> makeTrayHost;
        WindowListing &listing;
        // Nothing is drawn where a user sees it: no tray icon, no windows.
        bool headless;
    };
    // The process's own.
    static Services systemServices();

    // Regular when the placement shows a taskbar entry for the tray icon, or a window is visible.
    static ActivationPolicy policyFor(AppPlacement placement, bool menuBarIconHidden, bool windowVisible);
    // The window a launch or a reopen shows, if any.
    static std::optional<WindowKind> initialWindow(bool anotherInstanceRunning, bool welcomeShown,
                                                   bool menuBarIconHidden, bool showsDockIcon);

    // The durations the icon menu offers for keeping awake, in minutes.
    static constexpr std::array<int, 4> menuDurations{30, 60, 120, 240};

    // Shows nothing and installs nothing until launchCompleted. The menu's delays and clock ticks
    // run on the services' scheduler (the system's when none are given).
    WindowCoordinator(AppModel &model, UserDefaults &defaults, QObject *parent = nullptr);
    WindowCoordinator(AppModel &model, UserDefaults &defaults, Services services, QObject *parent = nullptr);
    ~WindowCoordinator() override;

    void launchCompleted(bool atLogin);
    void reopen();
    // A new menu from the model's state at this moment: a disabled header saying whether the
    // computer is kept awake, the manual keep-awake items and the way into settings. The caller
    // owns it; its actions do nothing once the coordinator is gone.
    std::unique_ptr<QMenu> dockMenu();
    // The tray icon's menu: the same items and Quit. Made once: its items live as long as it does
    // and are brought up to date, in place, before it shows and when the state they show changes.
    QMenu &trayMenu();
    // With no tab, the tab shown last stays selected.
    void showSettings(std::optional<SettingsTab> tab);
    // The same for views: a SettingsTab value, or -1 for none.
    Q_INVOKABLE void showSettingsTab(int tab);
    Q_INVOKABLE void showWelcome();
    Q_INVOKABLE void showStatusWindow();
    Q_INVOKABLE void closeWelcome();
    Q_INVOKABLE void moveIconNextToClock();
    // Writes the open windows' frames (the application is terminating).
    void saveWindowFrames();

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
    ActivationPolicy activationPolicy() const { return m_activationPolicy; }
    bool activationPolicyRegular() const { return m_activationPolicy == ActivationPolicy::regular; }
    // A window is visible (shown, not minimised) or about to be opened at launch.
    bool hasVisibleWindow() const;
    // The window of that kind while it exists.
    ManagedWindow *window(WindowKind kind) const;
    ViewFactory &views() const { return *m_views; }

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
    void activationPolicyChanged();
    // The Settings window was opened or brought forward, on the tab the navigation holds.
    void settingsShown();

private:
    void setMenuBarIconHidden(bool hidden);
    void applyPlacement();
    void updateActivationPolicy();
    void checkIconVisibility();
    void scheduleIconCheck();
    void checkIconLater(double seconds);
    void showInitialWindow();
    void installObservers();
    QPointer<ManagedWindow> &slot(WindowKind kind);
    ManagedWindow *makeWindow(WindowKind kind);
    // The required properties of the menu content (popover and Status window) and of the settings.
    QVariantMap modelAndWindows();
    void showWindow(ManagedWindow &window);
    void windowClosed(ManagedWindow *window);
    // Whether a managed window other than `except` is shown (minimized ones count: they are listed).
    bool anyWindowOpen(const ManagedWindow *except = nullptr) const;
    void followTaskbarEntry();
    void updateWindowTitles();
    struct MenuItems;
    MenuItems addMenuItems(QMenu &menu, bool withQuit);
    // Texts, and which of the manual items applies, from the state of this moment.
    void updateMenuItems(const MenuItems &items) const;
    void updateTrayMenu();

    AppModel &m_model;
    UserDefaults &m_defaults;
    Scheduler &m_scheduler;
    std::function<std::unique_ptr<TrayHostMonitor>()> m_makeTrayHost;
    WindowListing &m_listing;
    bool m_headless;
    std::unique_ptr<MenuActivity> m_activity;
    std::unique_ptr<ViewFactory> m_views;
    std::unique_ptr<TrayHostMonitor> m_trayHost;
    std::unique_ptr<StatusItemController> m_statusItem;
    std::unique_ptr<QMenu> m_trayMenu;
    std::unique_ptr<MenuItems> m_trayItems;
    QPointer<ManagedWindow> m_welcomeWindow;
    QPointer<ManagedWindow> m_statusWindow;
    QPointer<ManagedWindow> m_settingsWindow;
    ActivationPolicy m_activationPolicy = ActivationPolicy::regular;
    bool m_launched = false;
    bool m_windowComing = false;
    bool m_settingsAskedAtLaunch = false;
    bool m_iconCheckScheduled = false;
    // The Status window is minimized in place of a taskbar entry, not by the user.
    bool m_statusStandsIn = false;
    AppPlacement m_placement = AppPlacements::defaultPlacement;
    bool m_menuBarIconHidden = false;
    bool m_editingCustomDuration = false;
    bool m_showingMenuPanel = false;
};

} // namespace stayvant
