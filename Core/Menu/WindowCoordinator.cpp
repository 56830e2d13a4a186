/*
 * Runs the tray icon, its menu and the Welcome, Status and Settings windows, and keeps them in
 * step with the chosen placement. launchCompleted() builds the tray side, applies the placement
 * and opens the first window after a delay; until then a new placement is only stored. Tray and
 * screen changes lead to checkIconVisibility(), whose answer, with the placement and the visible
 * windows, decides the activation policy. followTaskbarEntry() then acts on that policy by making
 * or closing a minimized Status window, so it has to run after updateActivationPolicy(). In
 * headless mode neither icon nor windows are made.
 */
#include "Core/Menu/WindowCoordinator.h"

#include "Core/App/AppModel.h"
#include "Core/Menu/AppPlacement.h"
#include "Core/Menu/ManagedWindow.h"
#include "Core/Menu/MenuActivity.h"
#include "Core/Menu/MenuPopover.h"
#include "Core/Menu/StatusItemController.h"
#include "Core/Menu/WeakMenuItem.h"
#include "Core/Settings/SettingsNavigation.h"
#include "Core/Texts/LanguageObserver.h"
#include "Core/Texts/LocalizedText.h"
#include "Core/Texts/ShellStrings.h"
#include "Core/Views/ViewFactory.h"
#include "Platform/Scheduler.h"
#include "Platform/TrayHostMonitor.h"
#include "Platform/UserDefaults.h"
#include "Platform/WindowListing.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QQuickWindow>
#include <QScreen>

namespace stayvant {

namespace {

QString text(TextKey key)
{
    return QString::fromStdString(localized(key));
}

QAction *addItem(QMenu &menu, const QString &title, WindowCoordinator *coordinator,
                 std::function<void(WindowCoordinator &)> handler)
{
    return addWeakMenuItem(menu, title, coordinator, std::move(handler));
}

// These Qt platforms show nothing on a display. The answer becomes the headless flag in
// systemServices(), which keeps the tray icon and the windows from being made.
bool drawsNowhere()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

// Per window: the view, what it is made with, what stands in for it, its title and its saved frame.
struct WindowRecipe
{
    const char *typeName;
    const char *fallbackType;
    TextKey titleKey;
    const char *autosaveName;
};

WindowRecipe recipe(WindowCoordinator::WindowKind kind)
{
    switch (kind) {
    case WindowCoordinator::WindowKind::welcome:
        return {"WelcomeView", "", "welcome.window", "Welcome"};
    case WindowCoordinator::WindowKind::status:
        return {"MenuContentView", "", "about.name", "Status"};
    case WindowCoordinator::WindowKind::settings:
        break;
    }
    return {"SettingsView", "SettingsStandIn", "settings.window", "Settings"};
}

constexpr std::array<WindowCoordinator::WindowKind, 3> allKinds{WindowCoordinator::WindowKind::welcome,
                                                                WindowCoordinator::WindowKind::status,
                                                                WindowCoordinator::WindowKind::settings};

} // namespace

// The items of the icon's menus. Both manual items are always there; the one that does not apply
// is hidden, so that a change of state changes properties, not the menu's structure.
struct WindowCoordinator::MenuItems
{
    // The menu or its submenu owns the actions. These are plain pointers, valid only while that
    // menu lives.
    QAction *header = nullptr;
    QAction *stop = nullptr;
    QAction *keepAwake = nullptr;
    std::array<QAction *, menuDurations.size()> durations{};
    QAction *untilOff = nullptr;
    QAction *custom = nullptr;
    QAction *settings = nullptr;
    // Stays null in a menu built without a quit item, so it is checked before use.
    QAction *quit = nullptr;
};

WindowCoordinator::Services WindowCoordinator::systemServices()
{
    // The tray monitor is passed as a factory, not an object, so that it is made at launch and not
    // at all when headless.
    return Services{Scheduler::system(), [] { return std::make_unique<DBusTrayHostMonitor>(); },
                    WindowListing::system(), drawsNowhere()};
}

WindowCoordinator::WindowCoordinator(AppModel &model, UserDefaults &defaults, QObject *parent)
    : WindowCoordinator(model, defaults, systemServices(), parent)
{
}

WindowCoordinator::WindowCoordinator(AppModel &model, UserDefaults &defaults, Services services, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_defaults(defaults)
    , m_scheduler(services.scheduler)
    , m_makeTrayHost(std::move(services.makeTrayHost))
    , m_listing(services.listing)
    , m_headless(services.headless)
    , m_activity(std::make_unique<MenuActivity>(model, services.scheduler))
    , m_views(std::make_unique<ViewFactory>())
{
    const auto stored = m_defaults.object("appPlacement");
    // A missing value, one that is not a string and an unknown name all end in the default
    // placement. The pointer looks into `stored`, which therefore has to stay a named variable.
    const std::string *raw = stored ? std::get_if<std::string>(&*stored) : nullptr;
    m_placement = (raw ? AppPlacements::fromRawValue(*raw) : std::nullopt).value_or(AppPlacements::defaultPlacement);
    connect(&LanguageObserver::shared(), &LanguageObserver::revisionChanged, this,
            &WindowCoordinator::updateWindowTitles);
}

// The icon, its popover and the windows go before the views and the state they show.
WindowCoordinator::~WindowCoordinator()
{
    // The status item holds references to the tray monitor, the activity and the views, and a
    // pointer to the tray menu, so it goes before all of them.
    m_statusItem.reset();
    m_trayHost.reset();
    // Closed windows waiting to be let go included: their views need the engine.
    qDeleteAll(findChildren<ManagedWindow *>(QString(), Qt::FindDirectChildrenOnly));
    // The items point at the menu's actions, so they go first; updateTrayMenu() takes a null here
    // as nothing to update.
    m_trayItems.reset();
    m_trayMenu.reset();
    m_views.reset();
}

void WindowCoordinator::launchCompleted(bool atLogin)
{
    // Launching happens once: a second call would build a second tray item and connect the
    // observers again.
    if (m_launched)
        return;
    m_launched = true;
    m_windowComing = !atLogin && !m_headless;
    if (!m_headless) {
        // Made before the status item, which keeps a reference to it.
        m_trayHost = m_makeTrayHost();
        m_statusItem = std::make_unique<StatusItemController>(*m_activity, *m_trayHost, *m_views, m_scheduler,
                                                              m_listing, &trayMenu(),
                                                              [] { QCoreApplication::quit(); },
                                                              modelAndWindows());
        m_statusItem->onSettingsShortcut = [this] { showSettings(std::nullopt); };
    }
    applyPlacement();
    installObservers();
    m_scheduler.after(Seconds{launchWindowDelay}, this, [this, atLogin] {
        // Checked before the window is chosen, because initialWindow() depends on whether the icon
        // is hidden.
        checkIconVisibility();
        if (!atLogin) {
            // Settings asked for meanwhile (the launcher's action, the tray menu) is the window the
            // user wanted: another one over it would take the keyboard from it.
            if (!m_settingsAskedAtLaunch)
                showInitialWindow();
            // Cleared only after the window was asked for, so that hasVisibleWindow() still
            // answers true while it is being made.
            m_windowComing = false;
        }
    });
}

void WindowCoordinator::installObservers()
{
    const auto followScreen = [this](QScreen *screen) {
        connect(screen, &QScreen::availableGeometryChanged, this, &WindowCoordinator::scheduleIconCheck);
    };
    for (QScreen *screen : QGuiApplication::screens())
        followScreen(screen);
    // The lambda is copied into the connection, since this function has returned by the time a
    // screen is added.
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, followScreen](QScreen *screen) {
        followScreen(screen);
        scheduleIconCheck();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &WindowCoordinator::scheduleIconCheck);
    // There is no status item when headless.
    if (m_statusItem)
        connect(m_statusItem.get(), &StatusItemController::hostChanged, this, &WindowCoordinator::scheduleIconCheck);
}

void WindowCoordinator::reopen()
{
    // The hidden state is refreshed first: with the icon gone and no taskbar entry, the window to
    // show is Welcome and not Status.
    checkIconVisibility();
    showInitialWindow();
}

void WindowCoordinator::applyPlacement()
{
    if (m_statusItem) {
        if (m_placement == AppPlacement::dock)
            m_statusItem->remove();
        else
            m_statusItem->install();
    }
    // With the taskbar alone there is no icon that could be hidden, so a flag left from the
    // earlier placement is cleared. It has to happen before the policy is worked out, which reads
    // it.
    if (m_placement == AppPlacement::dock)
        setMenuBarIconHidden(false);
    updateActivationPolicy();
    followTaskbarEntry();
    // Checked later and not here: while the icon's registration is on its way, iconIsHidden() has
    // no answer.
    checkIconLater(placementCheckDelay);
}

void WindowCoordinator::checkIconLater(double seconds)
{
    m_scheduler.after(Seconds{seconds}, this, [this] { checkIconVisibility(); });
}

void WindowCoordinator::scheduleIconCheck()
{
    // A burst of changes gives one check, a quarter of a second after the first.
    if (m_iconCheckScheduled)
        return;
    m_iconCheckScheduled = true;
    m_scheduler.after(Seconds{coalescedCheckDelay}, this, [this] {
        // Cleared before the check, so that a change arriving during it can schedule another.
        m_iconCheckScheduled = false;
        checkIconVisibility();
    });
}

void WindowCoordinator::checkIconVisibility()
{
    // The item counts as there for every placement but the taskbar alone, also while it waits for
    // a tray: no tray reads as hidden.
    bool hidden = false;
    if (m_statusItem && m_placement != AppPlacement::dock) {
        const std::optional<bool> answer = m_statusItem->iconIsHidden();
        // No answer is not taken as hidden: the last known state stays until a later check can
        // tell.
        if (!answer)
            return;
        hidden = *answer;
    }
    if (hidden == m_menuBarIconHidden)
        return;
    setMenuBarIconHidden(hidden);
    updateActivationPolicy();
    followTaskbarEntry();
}

// Whether the taskbar icon shows is derived from this flag and the placement, so it is read before
// and after the change, and its signal is sent only when the result differs. A placement that
// shows it anyway sends just the first signal.
void WindowCoordinator::setMenuBarIconHidden(bool hidden)
{
    if (hidden == m_menuBarIconHidden)
        return;
    const bool showedDockIcon = showsDockIcon();
    m_menuBarIconHidden = hidden;
    Q_EMIT isMenuBarIconHiddenChanged();
    if (showsDockIcon() != showedDockIcon)
        Q_EMIT showsDockIconChanged();
}

bool WindowCoordinator::hasVisibleWindow() const
{
    if (m_windowComing)
        return true;
    for (const WindowKind kind : allKinds) {
        if (const ManagedWindow *managed = window(kind); managed && managed->isVisibleToUser())
            return true;
    }
    return false;
}

WindowCoordinator::ActivationPolicy WindowCoordinator::policyFor(AppPlacement placement, bool menuBarIconHidden,
                                                                bool windowVisible)
{
    // Either reason is enough. A placement without a taskbar icon is accessory while no window
    // shows, turns regular with a visible window, and goes back once that closes.
    return AppPlacements::showsDockIcon(placement, menuBarIconHidden) || windowVisible ? ActivationPolicy::regular
                                                                                      : ActivationPolicy::accessory;
}

void WindowCoordinator::updateActivationPolicy()
{
    const ActivationPolicy policy = policyFor(m_placement, m_menuBarIconHidden, hasVisibleWindow());
    if (policy == m_activationPolicy)
        return;
    m_activationPolicy = policy;
    Q_EMIT activationPolicyChanged();
}

// Asks for less than hasVisibleWindow(): QWindow::isVisible() stays true for a minimized window,
// which still has its taskbar entry. `except` leaves out a window that is just closing.
bool WindowCoordinator::anyWindowOpen(const ManagedWindow *except) const
{
    for (const WindowKind kind : allKinds) {
        if (const ManagedWindow *managed = window(kind); managed && managed != except && managed->window().isVisible())
            return true;
    }
    return false;
}

void WindowCoordinator::followTaskbarEntry()
{
    // The taskbar lists windows: the entry a regular policy keeps is the Status window, minimized.
    if (m_headless || !m_launched || m_windowComing || hasVisibleWindow())
        return;
    if (m_activationPolicy == ActivationPolicy::regular) {
        // A minimized window already provides the entry, so no second one is made.
        if (anyWindowOpen())
            return;
        if (ManagedWindow *status = makeWindow(WindowKind::status)) {
            // Marks the window as made for the taskbar and not opened by the user; only such a
            // window is closed again below.
            m_statusStandsIn = true;
            status->showMinimized();
        }
    } else if (m_statusStandsIn && m_statusWindow) {
        m_statusStandsIn = false;
        m_statusWindow->close();
    }
}

// Example: Welcome was shown before and the icon is hidden. Without a taskbar icon the answer is
// Welcome again, with one it is Status. Another running instance overrules both and gives no
// window.
std::optional<WindowCoordinator::WindowKind> WindowCoordinator::initialWindow(bool anotherInstanceRunning,
                                                                              bool welcomeShown,
                                                                              bool menuBarIconHidden,
                                                                              bool showsDockIcon)
{
    if (anotherInstanceRunning)
        return std::nullopt;
    // With the icon hidden and no taskbar entry, the Welcome window's notice says what happened.
    if (!welcomeShown || (menuBarIconHidden && !showsDockIcon))
        return WindowKind::welcome;
    return WindowKind::status;
}

void WindowCoordinator::showInitialWindow()
{
    const auto kind =
        initialWindow(std::holds_alternative<ListenerStatus::AnotherInstanceRunning>(m_model.listener().value),
                      m_defaults.boolValue("welcomeShown"), m_menuBarIconHidden, showsDockIcon());
    if (kind == WindowKind::welcome)
        showWelcome();
    else if (kind == WindowKind::status)
        showStatusWindow();
}

// Returns the pointer by reference, so that makeWindow() can fill it and windowClosed() can clear
// it. As a QPointer it also turns null by itself when the window is deleted.
QPointer<ManagedWindow> &WindowCoordinator::slot(WindowKind kind)
{
    switch (kind) {
    case WindowKind::welcome:
        return m_welcomeWindow;
    case WindowKind::status:
        return m_statusWindow;
    case WindowKind::settings:
        break;
    }
    return m_settingsWindow;
}

ManagedWindow *WindowCoordinator::window(WindowKind kind) const
{
    // The cast only spares a const copy of slot(); nothing is changed through it.
    return const_cast<WindowCoordinator *>(this)->slot(kind).data();
}

ManagedWindow *WindowCoordinator::makeWindow(WindowKind kind)
{
    QPointer<ManagedWindow> &held = slot(kind);
    // There is at most one held window of each kind, so asking again returns the one already made.
    if (held)
        return held;
    const WindowRecipe made = recipe(kind);
    const QVariantMap properties = kind == WindowKind::welcome
                                       ? QVariantMap{{QStringLiteral("coordinator"), QVariant::fromValue(this)}}
                                       : modelAndWindows();
    std::unique_ptr<ManagedWindow> managed =
        ManagedWindow::make(*m_views, QString::fromLatin1(made.typeName), properties,
                            QString::fromLatin1(made.fallbackType), QString::fromLatin1(made.autosaveName), m_defaults);
    // Making a window can fail, and the callers then show nothing. The slot stays empty, so the
    // next request tries again.
    if (!managed)
        return nullptr;
    ManagedWindow *raw = managed.release();
    // The coordinator becomes the owner here. Its destructor finds the windows as direct children,
    // including closed ones that no slot holds any more.
    raw->setParent(this);
    raw->setTitle(text(made.titleKey));
    raw->onSettingsShortcut = [this] { showSettings(std::nullopt); };
    connect(raw, &ManagedWindow::closed, this, [this, raw] { windowClosed(raw); });
    if (kind == WindowKind::status) {
        // Closed while nothing else is open and the policy keeps a taskbar entry: it stays as that entry.
        raw->keepsMinimizedOnClose = [this, raw] {
            // This window is still open while it is asked, so it is left out of the count. The
            // policy is worked out with no visible window, as things will be once it has gone:
            // true means it minimizes instead of closing.
            if (m_headless || anyWindowOpen(raw)
                || policyFor(m_placement, m_menuBarIconHidden, false) != ActivationPolicy::regular)
                return false;
            m_statusStandsIn = true;
            return true;
        };
        connect(&raw->window(), &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
            if (state != Qt::WindowMinimized)
                m_statusStandsIn = false;
        });
    }
    held = raw;
    return raw;
}

// The Status and Settings windows and the tray popover all get these two properties; Welcome gets
// the coordinator alone.
QVariantMap WindowCoordinator::modelAndWindows()
{
    return {{QStringLiteral("model"), QVariant::fromValue(&m_model)},
            {QStringLiteral("windows"), QVariant::fromValue(this)}};
}

void WindowCoordinator::showWindow(ManagedWindow &managed)
{
    updateActivationPolicy();
    managed.show();
}

// A window that is still visible after closing was kept as the minimized taskbar entry, so it
// stays in its slot. Any other leaves its slot at once, and a new request makes a fresh window
// even before the old one is deleted. That deletion is deferred because this runs from the
// window's own closed signal.
void WindowCoordinator::windowClosed(ManagedWindow *managed)
{
    bool held = false;
    for (const WindowKind kind : allKinds) {
        QPointer<ManagedWindow> &each = slot(kind);
        if (each == managed) {
            if (!managed->window().isVisible())
                each.clear();
            else
                held = true;
        }
    }
    // Made anew on the next request, at its saved position.
    if (!held)
        managed->deleteLater();
    if (!m_statusWindow)
        m_statusStandsIn = false;
    updateActivationPolicy();
    followTaskbarEntry();
}

void WindowCoordinator::showSettings(std::optional<SettingsTab> tab)
{
    if (m_statusItem && m_statusItem->popover())
        m_statusItem->popover()->close();
    // Set before the window is made or shown, so that it comes up on the right tab. No tab given
    // leaves the current one.
    if (tab)
        SettingsNavigation::shared().setTab(*tab);
    if (m_headless)
        return;
    // Read by the delayed step in launchCompleted(), which then leaves out the first window.
    if (m_windowComing)
        m_settingsAskedAtLaunch = true;
    if (ManagedWindow *managed = makeWindow(WindowKind::settings)) {
        showWindow(*managed);
        Q_EMIT settingsShown();
    }
}

void WindowCoordinator::showSettingsTab(int tab)
{
    // A plain number can lie outside the enum, so it is checked before the cast; one out of range
    // opens Settings on the current tab.
    if (tab >= int(SettingsTab::general) && tab <= int(SettingsTab::about))
        showSettings(SettingsTab(tab));
    else
        showSettings(std::nullopt);
}

void WindowCoordinator::showWelcome()
{
    // Recorded before the headless check, so a headless run counts as having shown it too.
    m_defaults.set("welcomeShown", true);
    if (m_headless)
        return;
    if (ManagedWindow *managed = makeWindow(WindowKind::welcome))
        showWindow(*managed);
}

void WindowCoordinator::showStatusWindow()
{
    if (m_headless)
        return;
    if (ManagedWindow *managed = makeWindow(WindowKind::status))
        showWindow(*managed);
}

void WindowCoordinator::closeWelcome()
{
    if (m_welcomeWindow)
        m_welcomeWindow->close();
}

void WindowCoordinator::moveIconNextToClock()
{
    // Registered again, so that a tray that appeared since shows it.
    if (m_statusItem) {
        // install() does nothing while an item exists, so the removal is what makes it register
        // again.
        m_statusItem->remove();
        m_statusItem->install();
    }
    checkIconLater(placementCheckDelay);
}

void WindowCoordinator::saveWindowFrames()
{
    for (const WindowKind kind : allKinds) {
        // Minimized windows count here as well. A kind that is closed or was never made is passed
        // over.
        if (ManagedWindow *managed = window(kind); managed && managed->window().isVisible())
            managed->saveFrame();
    }
}

void WindowCoordinator::updateWindowTitles()
{
    for (const WindowKind kind : allKinds) {
        if (ManagedWindow *managed = window(kind))
            managed->setTitle(text(recipe(kind).titleKey));
    }
}

// The caller owns the menu. Its texts are set once and do not follow later changes, unlike the
// tray menu's, and its items check that the coordinator still exists when chosen.
std::unique_ptr<QMenu> WindowCoordinator::dockMenu()
{
    auto menu = std::make_unique<QMenu>();
    updateMenuItems(addMenuItems(*menu, false));
    return menu;
}

// Built on the first call and kept, because the status item holds a pointer to it and the
// connections below must be made only once.
QMenu &WindowCoordinator::trayMenu()
{
    if (m_trayMenu)
        return *m_trayMenu;
    m_trayMenu = std::make_unique<QMenu>();
    m_trayItems = std::make_unique<MenuItems>(addMenuItems(*m_trayMenu, true));
    // Filled before it is handed out, since the items are created without texts.
    updateMenuItems(*m_trayItems);
    // At once, not in a later turn: a tray host asks the menu to be brought up to date and reads
    // it as soon as the answer comes.
    for (QMenu *menu : {m_trayMenu.get(), m_trayItems->keepAwake->menu<QMenu *>()})
        connect(menu, &QMenu::aboutToShow, this, &WindowCoordinator::updateTrayMenu);
    connect(&m_model, &AppModel::isHoldingAssertionChanged, this, &WindowCoordinator::updateTrayMenu);
    connect(&m_model, &AppModel::manualChanged, this, &WindowCoordinator::updateTrayMenu);
    connect(&m_model, &AppModel::revisionChanged, this, &WindowCoordinator::updateTrayMenu);
    connect(&LanguageObserver::shared(), &LanguageObserver::revisionChanged, this,
            &WindowCoordinator::updateTrayMenu);
    return *m_trayMenu;
}

void WindowCoordinator::updateTrayMenu()
{
    if (m_trayItems)
        updateMenuItems(*m_trayItems);
}

// Only builds the structure and the handlers. The titles stay empty until updateMenuItems() sets
// them, so the first fill and a change of language take the same path.
WindowCoordinator::MenuItems WindowCoordinator::addMenuItems(QMenu &menu, bool withQuit)
{
    MenuItems items;
    items.header = menu.addAction(QString());
    // The header only states whether the computer is kept awake, so it cannot be chosen.
    items.header->setEnabled(false);
    menu.addSeparator();

    items.stop =
        addItem(menu, QString(), this, [](WindowCoordinator &windows) { windows.model().stopManual(); });
    QMenu *durations = menu.addMenu(QString());
    // A submenu is shown and hidden through its own action, which is why that is kept and not the
    // menu.
    items.keepAwake = durations->menuAction();
    for (std::size_t i = 0; i < menuDurations.size(); ++i) {
        // Captured by value below, as the handler runs long after the loop has ended.
        const int minutes = menuDurations[i];
        items.durations[i] = addItem(*durations, QString(), this, [minutes](WindowCoordinator &windows) {
            windows.model().keepAwake(std::int64_t(minutes));
        });
    }
    durations->addSeparator();
    items.untilOff = addItem(*durations, QString(), this, [](WindowCoordinator &windows) {
        // An empty optional means no duration: awake until it is turned off.
        windows.model().keepAwake(std::optional<std::int64_t>());
    });
    items.custom = addItem(*durations, QString(), this, [](WindowCoordinator &windows) {
        // Set before the window is shown, so that it comes up with the editor already open.
        windows.setEditingCustomDuration(true);
        windows.showStatusWindow();
    });

    menu.addSeparator();
    items.settings = addItem(menu, QString(), this,
                             [](WindowCoordinator &windows) { windows.showSettings(std::nullopt); });
    if (withQuit) {
        // A tray icon has no other way out.
        menu.addSeparator();
        items.quit = menu.addAction(QString());
        // Tied to the menu and not the coordinator, and queued, so that quitting starts only after
        // the menu has finished handling the click.
        QObject::connect(items.quit, &QAction::triggered, &menu, [] {
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        });
    }
    return items;
}

void WindowCoordinator::updateMenuItems(const MenuItems &items) const
{
    // An action tells its menu only of real changes, and a tray host hears only of those.
    items.header->setText(
        text(m_model.isHoldingAssertion() ? TextKey("menu.awake.title") : TextKey("menu.sleep.title")));
    // Drives both manual items in opposite ways, so exactly one of them is visible.
    const bool manual = m_model.isManualActive();
    items.stop->setText(text("menu.stopKeepingAwake"));
    items.stop->setVisible(manual);
    items.keepAwake->setText(text("menu.keepAwake"));
    items.keepAwake->setVisible(!manual);
    for (std::size_t i = 0; i < menuDurations.size(); ++i)
        items.durations[i]->setText(QString::fromStdString(ShellStrings::minutesWide(menuDurations[i])));
    items.untilOff->setText(text("menu.manual.untilOff"));
    items.custom->setText(text("menu.manual.custom"));
    items.settings->setText(text("menu.settings"));
    if (items.quit)
        items.quit->setText(text("menu.quit"));
}

void WindowCoordinator::setEditingCustomDuration(bool editing)
{
    // Unchanged values send no signal, which keeps a view bound both ways from answering its own
    // change.
    if (editing == m_editingCustomDuration)
        return;
    m_editingCustomDuration = editing;
    Q_EMIT isEditingCustomDurationChanged();
}

void WindowCoordinator::setShowingMenuPanel(bool showing)
{
    if (showing == m_showingMenuPanel)
        return;
    m_showingMenuPanel = showing;
    Q_EMIT isShowingMenuPanelChanged();
}

void WindowCoordinator::setPlacement(AppPlacement placement)
{
    if (placement == m_placement)
        return;
    // Read before the placement changes, since the answer is derived from it.
    const bool showedDockIcon = showsDockIcon();
    m_placement = placement;
    // Stored under the same key and in the same raw form that the constructor reads back.
    m_defaults.set("appPlacement", std::string(AppPlacements::rawValue(placement)));
    Q_EMIT placementChanged();
    if (showsDockIcon() != showedDockIcon)
        Q_EMIT showsDockIconChanged();
    // Before launching has finished nothing is installed yet; the launch applies it.
    if (m_launched)
        applyPlacement();
}

QString WindowCoordinator::placementName() const
{
    const std::string_view raw = AppPlacements::rawValue(m_placement);
    // A string_view need not end in a null character, so the length is passed along.
    return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
}

void WindowCoordinator::setPlacementName(const QString &name)
{
    // An unknown name is ignored and the current placement stays.
    if (const auto placement = AppPlacements::fromRawValue(name.toStdString()))
        setPlacement(*placement);
}

bool WindowCoordinator::showsDockIcon() const
{
    // Derived on each call and not stored, so the methods that change the placement or the hidden
    // flag have to compare before and after to send its signal.
    return AppPlacements::showsDockIcon(m_placement, m_menuBarIconHidden);
}

} // namespace stayvant
