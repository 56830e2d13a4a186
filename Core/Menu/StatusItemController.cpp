#include "Core/Menu/StatusItemController.h"

#include "Core/Menu/MenuActivity.h"
#include "Core/Menu/MenuPopover.h"
#include "Core/Texts/LanguageObserver.h"
#include "Core/Texts/LocalizedText.h"
#include "Core/Views/SymbolRenderer.h"
#include "Core/Menu/PopoverPlacement.h"
#include "Platform/Scheduler.h"
#include "Platform/StatusNotifierItem.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStyleHints>

#include <utility>

namespace stayvant {

namespace {

// Light on a dark outline: readable on light and dark panels alike (no tinting by the host).
QImage trayImage(const QString &symbol, int pixels)
{
    const int inset = std::max(1, pixels / 16);
    const QImage outline = SymbolRenderer::image(symbol, pixels - 2 * inset, QColor(0x20, 0x20, 0x20));
    const QImage light = SymbolRenderer::image(symbol, pixels - 2 * inset, QColor(0xF4, 0xF4, 0xF4));
    QImage canvas(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    for (int dx = -inset; dx <= inset; dx += inset) {
        for (int dy = -inset; dy <= inset; dy += inset)
            painter.drawImage(inset + dx, inset + dy, outline);
    }
    painter.drawImage(inset, inset, light);
    painter.end();
    return canvas;
}

QString text(TextKey key)
{
    return QString::fromStdString(localized(key));
}

// The screens, the primary one first.
QList<PopoverPlacement::Screen> screens()
{
    QList<PopoverPlacement::Screen> all;
    QScreen *primary = QGuiApplication::primaryScreen();
    for (QScreen *screen : QGuiApplication::screens()) {
        const PopoverPlacement::Screen area{screen->geometry(), screen->availableGeometry(), screen->devicePixelRatio()};
        if (screen == primary)
            all.prepend(area);
        else
            all.append(area);
    }
    return all;
}

bool waylandSession()
{
    return qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}

} // namespace

StatusItemController::StatusItemController(MenuActivity &activity, TrayHostMonitor &monitor, ViewFactory &views,
                                           Scheduler &scheduler, WindowListing &listing, QMenu *contextMenu,
                                           std::function<void()> quit, QVariantMap popoverContent, QObject *parent)
    : QObject(parent)
    , m_activity(activity)
    , m_monitor(monitor)
    , m_views(views)
    , m_scheduler(scheduler)
    , m_listing(listing)
    , m_contextMenu(contextMenu)
    , m_quit(std::move(quit))
    , m_popoverContent(std::move(popoverContent))
{
    connect(&m_monitor, &TrayHostMonitor::changed, this, &StatusItemController::hostStateChanged);
    connect(&m_activity, &MenuActivity::isHoldingChanged, this, &StatusItemController::updateIcon);
    connect(&LanguageObserver::shared(), &LanguageObserver::revisionChanged, this,
            &StatusItemController::updateIcon);
}

StatusItemController::~StatusItemController()
{
    m_popover.reset();
    remove();
}

std::optional<bool> StatusItemController::iconIsHidden(bool hasScreen, const TrayHostState &host)
{
    if (!hasScreen || !host.answered)
        return std::nullopt;
    return !(host.watcherPresent && host.hostRegistered && host.itemListed);
}

std::optional<bool> StatusItemController::iconIsHidden() const
{
    // Until the host has answered, its list of items tells nothing of ours: judged hidden then, a
    // Status window would stand in for it a moment, and making that window keeps us from answering
    // the host's reads of the icon's menu.
    if (m_item && m_item->isRegistering())
        return std::nullopt;
    return iconIsHidden(!QGuiApplication::screens().isEmpty(), m_monitor.state());
}

QList<QImage> StatusItemController::images(bool holding)
{
    const QString symbol = QString::fromLatin1(holding ? "cup.and.heat.waves.fill" : "cup.and.saucer");
    QList<QImage> images;
    for (const int pixels : iconSizes)
        images.append(trayImage(symbol, pixels));
    return images;
}

void StatusItemController::install()
{
    if (m_item || m_installWanted)
        return;
    m_installWanted = true;
    hostStateChanged();
}

void StatusItemController::remove()
{
    m_installWanted = false;
    // Let go once closed, in a later turn: the removal may come from a button inside it.
    if (m_popover)
        m_popover->close();
    m_item.reset();
}

void StatusItemController::hostStateChanged()
{
    const TrayHostState host = m_monitor.state();
    if (m_installWanted && !m_item && host.watcherPresent && host.hostRegistered)
        makeItem();
    Q_EMIT hostChanged();
}

void StatusItemController::makeItem()
{
    m_item = std::make_unique<StatusNotifierItem>(m_monitor.busOpener(), QCoreApplication::applicationName(),
                                                  m_contextMenu);
    const auto toggle = [this](QPoint point) { togglePopover(point); };
    connect(m_item.get(), &StatusNotifierItem::activated, this, toggle);
    // A middle click opens the popover too: the icon has nothing else to offer.
    connect(m_item.get(), &StatusNotifierItem::secondaryActivated, this, toggle);
    connect(m_item.get(), &StatusNotifierItem::contextMenuRequested, this, &StatusItemController::showContextMenu);
    connect(m_item.get(), &StatusNotifierItem::registrationFinished, this, [this] {
        // The host's list as it is now, not as it was read while the registration was on its way.
        m_monitor.refresh();
        Q_EMIT hostChanged();
    });
    updateIcon();
}

void StatusItemController::updateIcon()
{
    if (!m_item)
        return;
    const bool holding = m_activity.isHolding();
    m_item->setIcon(images(holding));
    m_item->setToolTip(text(holding ? TextKey("menu.awake.title") : TextKey("menu.sleep.title")));
    m_item->setTitle(text("about.name"));
}

void StatusItemController::showContextMenu(QPoint hostPoint)
{
    // Hosts normally show the exported menu themselves; this one asks us to.
    if (m_contextMenu)
        m_contextMenu->popup(PopoverPlacement::hostPoint(hostPoint, screens()).value_or(QCursor::pos()));
}

bool StatusItemController::isClosingClick(double closedAt, QPoint closedPointer, double now,
                                          std::optional<QPoint> pointer, int slop)
{
    if (now - closedAt >= reopenGuardSeconds)
        return false;
    return !pointer || (*pointer - closedPointer).manhattanLength() <= slop;
}

void StatusItemController::togglePopover(std::optional<QPoint> hostPoint)
{
    if (m_popover && m_popover->isOpen()) {
        m_popover->close();
        return;
    }
    const PopoverPlacement::Fallback fallback =
        PopoverPlacement::fallbackFor(QGuiApplication::platformName(), waylandSession());
    const std::optional<Deactivation> closing = std::exchange(m_closedByDeactivation, std::nullopt);
    // The click that closed it is not taken again; a click elsewhere that closed it and then one on
    // the icon are two, told apart by the pointer where it is known.
    if (closing
        && isClosingClick(closing->at, closing->pointer, m_scheduler.monotonicNow().count(),
                          fallback == PopoverPlacement::Fallback::pointer ? std::optional(QCursor::pos()) : std::nullopt,
                          QGuiApplication::styleHints()->startDragDistance()))
        return;
    if (!m_item)
        return;
    const PopoverPlacement::Anchor anchor = PopoverPlacement::anchor(hostPoint, screens(), fallback, QCursor::pos());
    m_popover = std::make_unique<MenuPopover>(m_views, m_listing, m_popoverContent, m_quit);
    m_popover->onSettingsShortcut = onSettingsShortcut;
    connect(m_popover.get(), &MenuPopover::closed, this, [this, popover = m_popover.get()] {
        if (popover->closedByDeactivation())
            m_closedByDeactivation = Deactivation{m_scheduler.monotonicNow().count(), QCursor::pos()};
        // Dropped in a later turn: it is closing from inside its own handlers. Watched, not compared
        // by address: a popover opened meanwhile may have been made where this one was.
        QMetaObject::invokeMethod(this, [this, closing = QPointer<MenuPopover>(popover)] {
            if (closing && m_popover.get() == closing)
                m_popover.reset();
        }, Qt::QueuedConnection);
    });
    if (!m_popover->open(anchor))
        m_popover.reset();
}

} // namespace stayvant
