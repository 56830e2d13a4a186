#include "Platform/WindowFocus.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

namespace stayvant {

WindowFocus::WindowFocus(QWindow &window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    m_window = quint32(window.winId());
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowFocus::~WindowFocus()
{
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

} // namespace stayvant
