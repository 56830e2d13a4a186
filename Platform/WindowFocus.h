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

} // namespace stayvant
