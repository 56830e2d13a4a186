#include "Core/Menu/MenuPopover.h"

#include "Core/Menu/PopoverFitter.h"
#include "Core/Menu/PopoverPlacement.h"
#include "Core/Views/ViewFactory.h"
#include "Platform/WindowListing.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <cmath>

namespace stayvant {

MenuPopover::MenuPopover(ViewFactory &views, WindowListing &listing, const QVariantMap &content,
                         std::function<void()> quit, QObject *parent)
    : QObject(parent)
    , m_listing(listing)
    , m_window(views.window(QStringLiteral("MenuContentView"), content))
{
    if (!m_window)
        return;
    m_window->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_window->setTitle(QGuiApplication::applicationDisplayName());
    m_focus = std::make_unique<WindowFocus>(*m_window);
    m_window->installEventFilter(this);
    QQuickItem *root = m_window->contentItem()->childItems().value(0);
    if (root) {
        // A size report is applied in a later turn, never while the content lays itself out.
        const auto queueFit = [this] { QTimer::singleShot(0, this, &MenuPopover::fit); };
        connect(root, &QQuickItem::implicitWidthChanged, this, queueFit);
        connect(root, &QQuickItem::implicitHeightChanged, this, queueFit);
    }
    if (quit) {
        // The content's Quit button asks the engine to quit.
        connect(&views.engine(), &QQmlEngine::quit, this, [quit = std::move(quit)] { quit(); });
    }
    connect(m_window.get(), &QWindow::activeChanged, this, &MenuPopover::activeChanged);
}

MenuPopover::~MenuPopover() = default;

bool MenuPopover::open(const PopoverPlacement::Anchor &anchor)
{
    if (!m_window)
        return false;
    m_anchor = anchor;
    QScreen *screen = QGuiApplication::screenAt(anchor.point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        m_window->setScreen(screen);
    fit();
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
    return true;
}

bool MenuPopover::isOpen() const
{
    return m_window && m_window->isVisible() && !m_closed;
}

void MenuPopover::close()
{
    finish(false);
}

void MenuPopover::fit()
{
    if (!m_window || m_closed)
        return;
    QQuickItem *root = m_window->contentItem()->childItems().value(0);
    QScreen *screen = m_window->screen();
    if (!root || !screen)
        return;
    const QRect available = screen->availableGeometry();
    const QSizeF content(root->implicitWidth(), root->implicitHeight());
    const auto fitted = PopoverFitter::fitted(m_window->size(), content, available.height());
    const QSize size = fitted ? QSize(int(std::ceil(fitted->width())), int(std::floor(fitted->height())))
                              : m_window->size();
    setSizeBounds(size);
    // Size and place in one request: a resize alone would send the window to where Qt last heard
    // it was, which on X11, while the window manager frames it, can be the screen's corner.
    m_window->setGeometry(PopoverPlacement::place(m_anchor, size, screen->geometry(), available));
}

void MenuPopover::setSizeBounds(QSize size)
{
    if (m_window->minimumSize() == size && m_window->maximumSize() == size)
        return;
    // Only its content changes its size; and a window of fixed size is one that a tiling Wayland
    // compositor floats. The bounds move so that the minimum never exceeds the maximum.
    m_window->setMinimumSize(size.boundedTo(m_window->minimumSize()));
    m_window->setMaximumSize(size);
    m_window->setMinimumSize(size);
}

void MenuPopover::activeChanged()
{
    if (m_window->isActive() || m_closed)
        return;
    // A popup menu of ours takes the focus and gives it back.
    if (qobject_cast<QWindow *>(QGuiApplication::focusWindow()) && QGuiApplication::focusWindow() != m_window.get()
        && (QGuiApplication::focusWindow()->flags() & Qt::Popup) == Qt::Popup)
        return;
    // On X11 the closing of the last popover can deactivate this one a moment after it opened, and
    // Qt activates it again when the server's focus reaches it: only the server taking the focus
    // away means the user went elsewhere.
    if (m_focus->watches() && !m_focus->lost())
        return;
    finish(true);
}

bool MenuPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window.get())
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            finish(false);
            return true;
        }
        if (key->key() == Qt::Key_Comma && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier
            && onSettingsShortcut) {
            onSettingsShortcut();
            return true;
        }
    }
    // The window manager takes the request only for a mapped window.
    if (event->type() == QEvent::Expose && !m_unlisted && m_window->isExposed()) {
        m_unlisted = true;
        m_listing.setListed(*m_window, false);
    }
    return QObject::eventFilter(watched, event);
}

void MenuPopover::finish(bool byDeactivation)
{
    if (m_closed)
        return;
    m_closed = true;
    m_closedByDeactivation = byDeactivation;
    if (m_window)
        m_window->hide();
    Q_EMIT closed();
}

} // namespace stayvant
