#pragma once

#include <QAbstractNativeEventFilter>
#include <QtGlobal>

class QWindow;

namespace stayvant {

// Whether the X server has taken the keyboard focus from a window after giving it, read from the
// window's own FocusIn and FocusOut events (not those sent only because the pointer is over it).
// Qt's activation of a window on X11 is not that: Qt counts a window it asked to activate as active
// before the server focuses it, and deactivates the active window when any window of the
// application lost the focus 100 ms before and no FocusIn came since. Outside X11 it watches
// nothing. Main thread; the window must outlive it.
class WindowFocus final : public QAbstractNativeEventFilter
{
public:
    explicit WindowFocus(QWindow &window);
    ~WindowFocus() override;
    WindowFocus(const WindowFocus &) = delete;
    WindowFocus &operator=(const WindowFocus &) = delete;

    bool watches() const { return m_window != 0; }
    // The window had the focus and a FocusOut came after its last FocusIn.
    bool lost() const { return m_state == State::lost; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    enum class State { never, focused, lost };

    quint32 m_window = 0;
    State m_state = State::never;
};

// Keeps the keyboard on a modal window on X11. Qt's X11 plugin makes a window the active one as
// soon as it gets the focus, or as soon as its activation is asked for (Qt asks for it itself when
// the window is clicked), and hands that on to the modal window only when that one is
// application-modal: a click on the window beneath a window-modal sheet made that window active
// while it takes no input, and keys reached neither window. The filter hands such an activation to
// the modal window instead, as a window manager does for a modal dialog: one request for each time
// the window beneath is given the focus, never for the modal window itself, so it does not fight
// a window manager that refuses. Outside X11 it does nothing.
namespace ModalFocus {

// The modal window that keeps `window` from input by Qt's rule, if it is the one shown last: an
// application-modal window keeps every window but itself and its transient children; a
// window-modal one, the windows that share a parent or transient parent with it, up the chain.
QWindow *blocker(const QWindow &window);

// Installs the filter for the rest of the process, once, on X11 only. Main thread, with the
// application made.
void install();

} // namespace ModalFocus

} // namespace stayvant
