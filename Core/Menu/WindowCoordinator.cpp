#include "Core/Menu/WindowCoordinator.h"

#include "Core/App/AppModel.h"
#include "Core/Settings/SettingsNavigation.h"
#include "Core/Texts/LocalizedText.h"
#include "Core/Texts/ShellStrings.h"
#include "Platform/LoginItem.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>

#include <functional>

namespace stayvant {

namespace {

QString text(TextKey key)
{
    return QString::fromStdString(localized(key));
}

// An item whose choice runs `handler` on the coordinator, unless the coordinator is gone.
void addItem(QMenu &menu, const QString &title, WindowCoordinator *coordinator,
             std::function<void(WindowCoordinator &)> handler)
{
    QAction *action = menu.addAction(title);
    QObject::connect(action, &QAction::triggered, action,
                     [weak = QPointer<WindowCoordinator>(coordinator), handler = std::move(handler)] {
                         if (weak)
                             handler(*weak);
                     });
}

} // namespace

WindowCoordinator::WindowCoordinator(AppModel &model, UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_defaults(defaults)
{
}

WindowCoordinator::~WindowCoordinator() = default;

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

void WindowCoordinator::launchCompleted(bool) {}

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

} // namespace stayvant
