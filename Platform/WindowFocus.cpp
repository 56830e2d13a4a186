/*
 * Looks at raw X11 events before Qt handles them, for two purposes. WindowFocus notes when one
 * window gains or loses the focus and lets each event pass. ModalFocusRelay, set up by
 * ModalFocus::install(), catches focus that reaches a window which blocker() finds blocked,
 * activates the modal window instead and keeps the event from Qt.
 */
#include "Platform/WindowFocus.h"

#include "Platform/Xcb.h"

#include <QGuiApplication>
#include <QWindow>

namespace stayvant {

namespace {

// A child of the application, so that it goes with it.
class ModalFocusRelay final : public QObject, public QAbstractNativeEventFilter
{
public:
    ModalFocusRelay(xcb_atom_t activeWindow, QObject *parent)
        : QObject(parent)
        , m_activeWindow(activeWindow)
    {
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        xcb_window_t target = XCB_WINDOW_NONE;
        // The top bit only marks an event sent by another client: 161 and 33 are both a client
        // message.
        switch (event->response_type & ~0x80) {
        case XCB_FOCUS_IN: {
            const auto *focus = static_cast<const xcb_focus_in_event_t *>(message);
            if (focus->detail == XCB_NOTIFY_DETAIL_POINTER)
                return false; // the pointer is over the window, the focus is elsewhere: Qt ignores it
            target = focus->event;
            break;
        }
        case XCB_CLIENT_MESSAGE: {
            // Qt's own request to activate a window comes back to it, and Qt takes it as the focus.
            const auto *request = static_cast<const xcb_client_message_event_t *>(message);
            if (request->type != m_activeWindow)
                return false;
            target = request->window;
            break;
        }
        default:
            return false;
        }
        const QWindow *window = ours(target);
        QWindow *modal = window ? ModalFocus::blocker(*window) : nullptr;
        if (!modal)
            return false;
        // The focus event this brings for the modal window passes through, since blocker() gives
        // null for the modal window itself; the relay therefore doesn't loop.
        modal->requestActivate();
        return true;
    }

private:
    static const QWindow *ours(xcb_window_t id)
    {
        const QWindowList windows = QGuiApplication::allWindows();
        for (const QWindow *window : windows) {
            // handle() is tested first because winId() would create a native window where there is
            // none yet.
            if (window->handle() && xcb_window_t(window->winId()) == id)
                return window;
        }
        return nullptr;
    }

    xcb_atom_t m_activeWindow;
};

} // namespace

WindowFocus::WindowFocus(QWindow &window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // winId() creates the native window if needed, so the id is known before events are compared
    // with it.
    m_window = quint32(window.winId());
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowFocus::~WindowFocus()
{
    // The application object may already be gone when the window's owner is destroyed.
    if (watches() && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool WindowFocus::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const int type = event->response_type & ~0x80;
    if (type != XCB_FOCUS_IN && type != XCB_FOCUS_OUT)
        return false;
    // FocusOut has the same layout.
    const auto *focus = static_cast<const xcb_focus_in_event_t *>(message);
    if (focus->event != m_window || focus->detail == XCB_NOTIFY_DETAIL_POINTER)
        return false;
    m_state = type == XCB_FOCUS_IN ? State::focused : State::lost;
    return false;
}

namespace ModalFocus {

// Returns the modal window that keeps `window` from input, or null. The modal window itself and
// those opened from it are free. An application-modal window blocks the others; a window-modal one
// blocks only relatives.
QWindow *blocker(const QWindow &window)
{
    QWindow *modal = QGuiApplication::modalWindow();
    if (!modal || modal == &window || modal->isAncestorOf(&window, QWindow::IncludeTransients))
        return nullptr;
    if (modal->modality() == Qt::ApplicationModal)
        return modal;
    // Related means that the two parent chains meet. If modal M and window B both belong to A, the
    // chains M, A and B, A share A and B is blocked; a separate top-level window is not.
    for (const QWindow *own = &window; own; own = own->parent(QWindow::IncludeTransients)) {
        for (const QWindow *up = modal; up; up = up->parent(QWindow::IncludeTransients)) {
            if (up == own)
                return modal;
        }
    }
    return nullptr;
}

void install()
{
    static bool installed = false;
    xcb_connection_t *connection = xcbConnection();
    if (installed || !connection)
        return;
    const xcb_atom_t activeWindow = xcbAtom(connection, "_NET_ACTIVE_WINDOW");
    if (activeWindow == XCB_ATOM_NONE)
        return;
    // Set only once the connection and the atom are there, so a call that came too early can be
    // repeated, while later calls add no second filter.
    installed = true;
    QCoreApplication::instance()->installNativeEventFilter(new ModalFocusRelay(activeWindow, qGuiApp));
}

} // namespace ModalFocus

} // namespace stayvant
