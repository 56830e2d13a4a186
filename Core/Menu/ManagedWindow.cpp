/*
 * Wraps a QML view in a window that takes its size from the content and keeps its frame on the
 * screen. The static maker builds the item tree, and the constructor then sets the height cap, the
 * first size and the first place, in that order. From then on a change of the content's implicit
 * size is queued and applied a turn later, while a change of screen or window size recomputes the
 * cap and then moves the frame. The event filter on the window handles closing, the settings
 * shortcut and the first exposure, after which the real frame can be measured.
 */
#include "Core/Menu/ManagedWindow.h"

#include "Core/Menu/WindowFitter.h"
#include "Core/Views/ViewFactory.h"
#include "Platform/UserDefaults.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <limits>

namespace stayvant {

namespace {

// Used as the cap when there is no screen to measure, so the content's height is not limited.
constexpr double noCap = std::numeric_limits<double>::max();

// Clients cannot place their windows there.
bool placesWindows()
{
    // Tested as a prefix, so a variant such as "wayland-egl" counts too.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

QString ManagedWindow::frameKey(const QString &autosaveName)
{
    return QStringLiteral("windowFrame.") + autosaveName;
}

std::optional<QRect> ManagedWindow::parseFrame(const QString &stored)
{
    // Splitting at single spaces makes a doubled space yield an empty part, so such a text is
    // refused. "100 50 400 300" gives a 400 by 300 frame at (100, 50).
    const QStringList parts = stored.split(QLatin1Char(' '));
    if (parts.size() != 4)
        return std::nullopt;
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    // Only the size must be positive. A negative x or y is valid, since a screen may lie left of
    // or above the primary one.
    if (numbers[2] <= 0 || numbers[3] <= 0)
        return std::nullopt;
    return QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
}

std::unique_ptr<ManagedWindow> ManagedWindow::make(ViewFactory &views, const QString &typeName,
                                                   const QVariantMap &properties, const QString &fallbackType,
                                                   const QString &autosaveName, UserDefaults &defaults)
{
    QString error;
    std::unique_ptr<QObject> view = views.make(typeName, properties, &error);
    if (!view && !fallbackType.isEmpty()) {
        qWarning("%s stands in for %s: %s", qUtf8Printable(fallbackType), qUtf8Printable(typeName),
                 qUtf8Printable(error));
        view = views.make(fallbackType, {}, &error);
    }
    // The cast also gives null for a null view, so a failed fallback and an object that is no
    // visual item both end here.
    auto *item = qobject_cast<QQuickItem *>(view.get());
    if (!item) {
        qWarning("The %s window cannot be made: %s", qUtf8Printable(autosaveName), qUtf8Printable(error));
        return nullptr;
    }
    QQmlComponent component(&views.engine());
    component.setData(QByteArray("import ") + ViewFactory::moduleURI + "\nFittedContent {}\n", QUrl());
    std::unique_ptr<QObject> fittedObject(component.create());
    auto *fitted = qobject_cast<QQuickItem *>(fittedObject.get());
    if (!fitted) {
        qWarning("The %s window cannot be made: %s", qUtf8Printable(autosaveName),
                 qUtf8Printable(component.errorString()));
        return nullptr;
    }

    auto window = std::make_unique<QQuickWindow>();
    window->setColor(QGuiApplication::palette().color(QPalette::Window));
    window->setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                     | Qt::WindowMinimizeButtonHint);
    // The parent item places the wrapper in the scene, and the QObject parent owns it. The
    // unique_ptr lets go only after the new owner is set; the view is handed to the wrapper in the
    // same way below.
    fitted->setParentItem(window->contentItem());
    fitted->setParent(window.get());
    fittedObject.release();
    item->setParentItem(qvariant_cast<QQuickItem *>(fitted->property("contentItem")));
    item->setParent(fitted);
    view.release();
    fitted->setProperty("view", QVariant::fromValue(item));

    // The content spans the window's width and takes its own height; the window scrolls it.
    const auto fill = [window = window.get(), fitted, item] {
        // Width comes down from the window, height up from the content: in a 400 by 300 window, a
        // view with an implicit height of 900 becomes 400 by 900 while the wrapper stays 400 by
        // 300.
        fitted->setSize(window->contentItem()->size());
        item->setSize(QSizeF(fitted->width(), item->implicitHeight()));
    };
    // Connected before the constructor gives the window its first size, so that change reaches the
    // content too.
    connect(window->contentItem(), &QQuickItem::widthChanged, fitted, fill);
    connect(window->contentItem(), &QQuickItem::heightChanged, fitted, fill);
    connect(item, &QQuickItem::implicitHeightChanged, fitted, fill);
    // The constructor is private, so std::make_unique cannot call it.
    return std::unique_ptr<ManagedWindow>(new ManagedWindow(std::move(window), fitted, autosaveName, defaults));
}

ManagedWindow::ManagedWindow(std::unique_ptr<QQuickWindow> window, QQuickItem *fitted, QString autosaveName,
                             UserDefaults &defaults)
    : m_window(std::move(window))
    , m_fitted(fitted)
    , m_autosaveName(std::move(autosaveName))
    , m_defaults(defaults)
{
    // Until the window has a frame, a title bar is assumed.
    const QScreen *primary = QGuiApplication::primaryScreen();
    m_maxContentHeight = primary ? WindowFitter::cap(primary->availableGeometry().height(),
                                                     WindowFitter::titleBarEstimate)
                                 : noCap;
    m_fitted->setProperty("maxContentHeight", m_maxContentHeight);
    m_window->installEventFilter(this);

    const auto queue = [this] { queueSize(); };
    // Width and height often change together; queueing turns both into one resize.
    connect(m_fitted, &QQuickItem::implicitWidthChanged, this, queue);
    connect(m_fitted, &QQuickItem::implicitHeightChanged, this, queue);
    connect(m_window.get(), &QWindow::screenChanged, this, &ManagedWindow::fit);
    // A window that grows may reach past the edge of the screen, so each size change is followed
    // by a new fit.
    connect(m_window.get(), &QWindow::widthChanged, this, &ManagedWindow::fit);
    connect(m_window.get(), &QWindow::heightChanged, this, &ManagedWindow::fit);
    followScreens();
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this] {
        followScreens();
        fit();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &ManagedWindow::fit);
    // The size must come first: both ways of placing the window read it.
    applySize();
    placeInitially();
}

ManagedWindow::~ManagedWindow()
{
    // The window is destroyed after the members declared below it, the autosave name among them.
    // An event filtered during that time would use members that are already gone.
    if (m_window)
        m_window->removeEventFilter(this);
}

void ManagedWindow::followScreens()
{
    for (QScreen *screen : QGuiApplication::screens()) {
        // This runs again for each added screen; the unique connection keeps screens already
        // followed from calling fit twice.
        connect(screen, &QScreen::availableGeometryChanged, this, &ManagedWindow::fit, Qt::UniqueConnection);
    }
}

bool ManagedWindow::isVisibleToUser() const
{
    // Qt still calls a minimised window visible, so both tests are needed.
    return m_window->isVisible() && !(m_window->windowStates() & Qt::WindowMinimized);
}

double ManagedWindow::contentHeight() const
{
    return m_fitted ? m_fitted->property("contentHeight").toDouble() : 0.0;
}

void ManagedWindow::setTitle(const QString &title)
{
    m_window->setTitle(title);
}

void ManagedWindow::show()
{
    // Makes the next exposure run the final fit. A window already on screen is not waiting for its
    // first frame, so the flag is left alone.
    if (!m_window->isVisible())
        m_mapPending = true;
    // Clears only the minimised bit, so a maximised state, for one, would survive.
    m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
    fit();
}

void ManagedWindow::showMinimized()
{
    if (!m_window->isVisible())
        m_mapPending = true;
    m_window->showMinimized();
}

void ManagedWindow::close()
{
    // The close event goes through eventFilter, so this call also saves the frame and may end in
    // minimising instead.
    m_window->close();
}

void ManagedWindow::saveFrame()
{
    if (!placesWindows())
        return;
    // The frame includes the title bar, and restoring uses setFramePosition, so the window does
    // not drift by the title bar's height from one opening to the next.
    const QRect frame = m_window->frameGeometry();
    m_defaults.set(frameKey(m_autosaveName).toStdString(), QStringLiteral("%1 %2 %3 %4")
                                                               .arg(frame.x())
                                                               .arg(frame.y())
                                                               .arg(frame.width())
                                                               .arg(frame.height())
                                                               .toStdString());
}

double ManagedWindow::chrome() const
{
    // A frame 332 high around a window 300 high gives 32. While no frame is known the two heights
    // are equal and the result is 0.
    return double(m_window->frameGeometry().height() - m_window->height());
}

QScreen *ManagedWindow::currentScreen() const
{
    QScreen *screen = m_window->screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

void ManagedWindow::fit()
{
    const QScreen *screen = currentScreen();
    const double cap = screen ? WindowFitter::cap(screen->availableGeometry().height(), chrome()) : noCap;
    // A new cap can change the wrapper's implicit height, which resizes the window and calls fit
    // again. The round ends when the held cap is not replaced.
    if (WindowFitter::replaces(m_maxContentHeight, cap)) {
        m_maxContentHeight = cap;
        if (m_fitted)
            m_fitted->setProperty("maxContentHeight", cap);
    }
    // After the handler that asked for it, so a resize in progress has its final frame.
    QTimer::singleShot(0, this, &ManagedWindow::clampFrame);
}

void ManagedWindow::clampFrame()
{
    const QScreen *screen = currentScreen();
    if (!screen || !m_window->isVisible() || !placesWindows())
        return;
    const QRect frame = m_window->frameGeometry();
    const QRect available = screen->availableGeometry();
    // A frame restored from settings is also kept inside sideways; later on, the user may leave
    // the window partly off a side.
    const QRect clamped =
        m_restored ? WindowFitter::clampRestored(frame, available) : WindowFitter::clampVertically(frame, available);
    // Only the position is applied, since applySize alone decides the size.
    if (clamped != frame)
        m_window->setFramePosition(clamped.topLeft());
}

void ManagedWindow::queueSize()
{
    // Applied in a later turn, never while the content lays itself out.
    if (m_sizeQueued)
        return;
    m_sizeQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before applying, so a change of implicit size caused by the resize can queue
        // another pass.
        m_sizeQueued = false;
        applySize();
    });
}

void ManagedWindow::applySize()
{
    if (!m_fitted)
        return;
    // Rounded up so that no part of a pixel is cut off: 300.2 becomes 301. Content without a size
    // yet still gives a 1 by 1 window.
    const QSize size(std::max(1, int(std::ceil(m_fitted->implicitWidth()))),
                     std::max(1, int(std::ceil(m_fitted->implicitHeight()))));
    // The minimum is compared too, because a window may happen to have the right size before its
    // limits have been fixed.
    if (size == m_window->size() && m_window->minimumSize() == size)
        return;
    // Not resizable: the content decides.
    m_window->setMinimumSize(size);
    m_window->setMaximumSize(size);
    m_window->resize(size);
}

void ManagedWindow::placeInitially()
{
    if (!placesWindows())
        return;
    // A missing entry and one that cannot be parsed are treated alike: the window is centred as if
    // it had never been saved.
    const std::optional<std::string> stored = m_defaults.stringValue(frameKey(m_autosaveName).toStdString());
    const std::optional<QRect> saved = stored ? parseFrame(QString::fromStdString(*stored)) : std::nullopt;
    if (saved) {
        // The saved place, with the size of today's content, on the screen that holds it.
        QScreen *screen = QGuiApplication::screenAt(saved->topLeft());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        // Only the corner is taken from the saved frame. With "100 50 400 632" stored and content
        // now 400 by 500, the frame tried is 400 by 500 at (100, 50).
        const QRect frame(saved->topLeft(), m_window->size());
        // The clamp below does not know the title bar yet; this flag makes clampFrame repeat it
        // with the real frame.
        m_restored = true;
        m_window->setFramePosition(
            screen ? WindowFitter::clampRestored(frame, screen->availableGeometry()).topLeft() : frame.topLeft());
        return;
    }
    if (const QScreen *primary = QGuiApplication::primaryScreen()) {
        const QRect available = primary->availableGeometry();
        // With an available area of 1920 by 1040 at the origin, the centre is (959, 519), so a 400
        // by 300 window goes to (759, 369).
        m_window->setFramePosition(available.center() - QPoint(m_window->width() / 2, m_window->height() / 2));
    }
}

bool ManagedWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window.get())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        // Spelt out: the platform's Preferences key has no binding here.
        const auto *key = static_cast<QKeyEvent *>(event);
        // The keypad bit is ignored, but any other extra modifier, such as Shift, makes the test
        // fail. Without a handler the key goes on to the window.
        if (key->key() == Qt::Key_Comma && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier
            && onSettingsShortcut) {
            onSettingsShortcut();
            return true;
        }
        break;
    }
    case QEvent::Close:
        // Saved before the question below, so the place is also kept when closing only minimises
        // the window.
        saveFrame();
        if (keepsMinimizedOnClose && keepsMinimizedOnClose()) {
            m_window->setWindowStates(Qt::WindowMinimized);
            // Ignoring the event tells Qt to keep the window open, and returning true keeps the
            // window itself from handling it.
            event->ignore();
            return true;
        }
        // Told once the window is hidden.
        QTimer::singleShot(0, this, [this] { Q_EMIT closed(); });
        break;
    case QEvent::Expose:
        // Expose events come repeatedly while a window is on screen; the flag limits this work to
        // the first one after showing.
        if (m_mapPending && m_window->isExposed()) {
            m_mapPending = false;
            QTimer::singleShot(0, this, [this] {
                fit();
                // After the clamp that fit() queued, which sees the real frame.
                QTimer::singleShot(0, this, [this] { m_restored = false; });
            });
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace stayvant
