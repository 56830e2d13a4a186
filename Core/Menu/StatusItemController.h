#pragma once

#include "Platform/TrayHostMonitor.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QVariantMap>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace stayvant {

class MenuActivity;
class MenuPopover;
class Scheduler;
class StatusNotifierItem;
class ViewFactory;
class WindowListing;

// The application's tray icon (a StatusNotifierItem on the tray host's bus) and the popover it
// opens at the host's click. The icon is made only once the tray host is there. Main thread only.
class StatusItemController : public QObject
{
    Q_OBJECT

public:
    // A second click this soon after the popover closed by losing activation is the click that
    // closed it (a panel may take the focus on press), where the pointer has not moved since (on X11,
    // where the pointer is known) by more than a hand moves between press and release.
    static constexpr double reopenGuardSeconds = 0.4;
    // Whether an Activate at `now` is the click that closed the popover at `closedAt`, with the
    // pointer at `closedPointer` then and at `pointer` now (none where it is not known); `slop` is
    // the distance a click may move and stay a click.
    static bool isClosingClick(double closedAt, QPoint closedPointer, double now, std::optional<QPoint> pointer,
                               int slop);
    static constexpr std::array<int, 5> iconSizes{16, 22, 24, 32, 48};

    // `contextMenu` (kept up to date by its owner, who keeps it longer) is the icon's menu; `quit` runs
    // when the popover's content asks its engine to quit; `popoverContent` are the content's required
    // properties. The popover is never listed in the taskbar.
    StatusItemController(MenuActivity &activity, TrayHostMonitor &monitor, ViewFactory &views, Scheduler &scheduler,
                         WindowListing &listing, QMenu *contextMenu, std::function<void()> quit,
                         QVariantMap popoverContent = {},
                         QObject *parent = nullptr);
    ~StatusItemController() override;

    // Makes the icon now when the host is there, else as soon as it is; a second call does nothing.
    void install();
    // Hides and drops the icon and closes the popover; a waiting install is dropped too.
    void remove();
    bool isInstalled() const { return m_item != nullptr; }

    // Whether the icon is hidden: none when it cannot be told (no screen, no answer from the
    // host yet, or, for the member, our icon's registration on its way); hidden with no watcher,
    // no host, or our icon not listed.
    static std::optional<bool> iconIsHidden(bool hasScreen, const TrayHostState &host);
    std::optional<bool> iconIsHidden() const;

    // The icon's images for the holding state, one per size.
    static QList<QImage> images(bool holding);

    // Opens the popover at the host's point (see PopoverPlacement), or closes it.
    void togglePopover(std::optional<QPoint> hostPoint = std::nullopt);
    MenuPopover *popover() const { return m_popover.get(); }
    // Runs for Ctrl+, in the popover.
    std::function<void()> onSettingsShortcut;

Q_SIGNALS:
    // The host's state changed: the icon may have become hidden or visible.
    void hostChanged();

private:
    void hostStateChanged();
    void makeItem();
    void updateIcon();
    void showContextMenu(QPoint hostPoint);

    MenuActivity &m_activity;
    TrayHostMonitor &m_monitor;
    ViewFactory &m_views;
    Scheduler &m_scheduler;
    WindowListing &m_listing;
    QMenu *m_contextMenu;
    std::function<void()> m_quit;
    QVariantMap m_popoverContent;
    bool m_installWanted = false;
    std::unique_ptr<StatusNotifierItem> m_item;
    std::unique_ptr<MenuPopover> m_popover;
    struct Deactivation
    {
        double at;
        QPoint pointer;
    };
    std::optional<Deactivation> m_closedByDeactivation;
};

} // namespace stayvant
