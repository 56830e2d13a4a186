#include "Core/Menu/WindowCoordinator.h"

#include "Core/App/AppModel.h"
#include "Core/Menu/AppPlacement.h"
#include "Core/Menu/MenuActivity.h"
#include "Core/Menu/StatusItemController.h"
#include "Core/Menu/WeakMenuItem.h"
#include "Core/Views/ViewFactory.h"
#include "Core/Settings/SettingsNavigation.h"
#include "Core/Texts/LocalizedText.h"
#include "Core/Texts/ShellStrings.h"
#include "Platform/LoginItem.h"
#include "Platform/Scheduler.h"
#include "Platform/TrayHostMonitor.h"
#include "Platform/UserDefaults.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>

#include <functional>

namespace stayvant {

namespace {

QString text(TextKey key)
{
    return QString::fromStdString(localized(key));
}

void addItem(QMenu &menu, const QString &title, WindowCoordinator *coordinator,
             std::function<void(WindowCoordinator &)> handler)
{
    addWeakMenuItem(menu, title, coordinator, std::move(handler));
}

} // namespace

WindowCoordinator::WindowCoordinator(AppModel &model, UserDefaults &defaults, QObject *parent)
    : WindowCoordinator(model, defaults, Scheduler::system(), parent)
{
}

WindowCoordinator::WindowCoordinator(AppModel &model, UserDefaults &defaults, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_defaults(defaults)
    , m_scheduler(scheduler)
    , m_activity(std::make_unique<MenuActivity>(model, scheduler))
{
    const auto stored = m_defaults.object("appPlacement");
    const std::string *raw = stored ? std::get_if<std::string>(&*stored) : nullptr;
    m_placement = (raw ? AppPlacements::fromRawValue(*raw) : std::nullopt).value_or(AppPlacements::defaultPlacement);
}

// The icon and its popover go before the views and the state they show.
WindowCoordinator::~WindowCoordinator()
{
    m_statusItem.reset();
    m_trayHost.reset();
    m_views.reset();
}

bool WindowCoordinator::launchedAsLoginItem()
{
    return launchedAsLoginItem(QCoreApplication::arguments());
}

bool WindowCoordinator::launchedAsLoginItem(const QStringList &arguments)
{
    const QString marker = QString::fromUtf8(AutostartLoginItem::launchedAtLoginArgument.data(),
                                             qsizetype(AutostartLoginItem::launchedAtLoginArgument.size()));
    // The first argument is the program itself.
    return arguments.indexOf(marker, 1) > 0;
}

void WindowCoordinator::launchCompleted(bool)
{
    // Headless there is no tray to show an icon in.
    if (QGuiApplication::platformName() == QLatin1String("offscreen") || m_statusItem)
        return;
    if (!AppPlacements::showsMenuBarIcon(m_placement))
        return;
    m_views = std::make_unique<ViewFactory>();
    m_trayHost = std::make_unique<DBusTrayHostMonitor>();
    m_statusItem = std::make_unique<StatusItemController>(
        *m_activity, *m_trayHost, *m_views, m_scheduler,
        [this] {
            // The tray's menu is the task bar's, with Quit: a tray icon has no other way out.
            std::unique_ptr<QMenu> menu = dockMenu();
            menu->addSeparator();
            QObject::connect(menu->addAction(text("menu.quit")), &QAction::triggered, menu.get(),
                             [] { QCoreApplication::quit(); });
            return menu;
        },
        [] { QCoreApplication::quit(); },
        QVariantMap{{QStringLiteral("model"), QVariant::fromValue(&m_model)},
                    {QStringLiteral("windows"), QVariant::fromValue(this)}});
    m_statusItem->install();
}

void WindowCoordinator::reopen() {}

std::unique_ptr<QMenu> WindowCoordinator::dockMenu()
{
    auto menu = std::make_unique<QMenu>();
    QAction *header = menu->addAction(
        text(m_model.isHoldingAssertion() ? TextKey("menu.awake.title") : TextKey("menu.sleep.title")));
    header->setEnabled(false);
    menu->addSeparator();

    if (m_model.isManualActive()) {
        addItem(*menu, text("menu.stopKeepingAwake"), this,
                [](WindowCoordinator &windows) { windows.model().stopManual(); });
    } else {
        QMenu *durations = menu->addMenu(text("menu.keepAwake"));
        for (const int minutes : menuDurations) {
            addItem(
                *durations, QString::fromStdString(ShellStrings::minutesWide(minutes)), this,
                [minutes](WindowCoordinator &windows) { windows.model().keepAwake(std::int64_t(minutes)); });
        }
        durations->addSeparator();
        addItem(*durations, text("menu.manual.untilOff"), this,
                [](WindowCoordinator &windows) { windows.model().keepAwake(std::optional<std::int64_t>()); });
    }

    menu->addSeparator();
    addItem(*menu, text("menu.settings"), this,
            [](WindowCoordinator &windows) { windows.showSettings(std::nullopt); });
    return menu;
}

void WindowCoordinator::showSettings(std::optional<SettingsTab> tab)
{
    if (tab)
        SettingsNavigation::shared().setTab(*tab);
}

void WindowCoordinator::showSettingsTab(int tab)
{
    if (tab >= int(SettingsTab::general) && tab <= int(SettingsTab::about))
        showSettings(SettingsTab(tab));
    else
        showSettings(std::nullopt);
}

void WindowCoordinator::showWelcome() {}

void WindowCoordinator::showStatusWindow() {}

void WindowCoordinator::closeWelcome() {}

void WindowCoordinator::moveIconNextToClock() {}

void WindowCoordinator::setEditingCustomDuration(bool editing)
{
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
    const bool showedDockIcon = showsDockIcon();
    m_placement = placement;
    m_defaults.set("appPlacement", std::string(AppPlacements::rawValue(placement)));
    Q_EMIT placementChanged();
    if (showsDockIcon() != showedDockIcon)
        Q_EMIT showsDockIconChanged();
}

QString WindowCoordinator::placementName() const
{
    const std::string_view raw = AppPlacements::rawValue(m_placement);
    return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
}

void WindowCoordinator::setPlacementName(const QString &name)
{
    if (const auto placement = AppPlacements::fromRawValue(name.toStdString()))
        setPlacement(*placement);
}

bool WindowCoordinator::showsDockIcon() const
{
    return AppPlacements::showsDockIcon(m_placement, m_menuBarIconHidden);
}

} // namespace stayvant
