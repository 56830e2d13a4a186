#pragma once

#include "Core/Menu/PopoverPlacement.h"
#include "Platform/WindowFocus.h"

#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>

class QQuickWindow;

namespace stayvant {

class ViewFactory;
class WindowListing;

// The window that opens at the tray icon: frameless, above other windows, not in the task bar, with
// the menu content. Not a popup window, which assistive technology cannot see. One per opening;
// it closes on Escape and when it loses activation other than to a popup menu of its own (on X11,
// once the server has taken the keyboard focus from it).
class MenuPopover : public QObject
{
    Q_OBJECT

public:
    // Makes the menu content with its required properties `content` (the engine with it, on the
    // first opening); `quit` runs when the content asks the engine to quit.
    MenuPopover(ViewFactory &views, WindowListing &listing, const QVariantMap &content, std::function<void()> quit,
                QObject *parent = nullptr);
    ~MenuPopover() override;

    // Shows it at the anchor, activated; false when the content could not be made.
    bool open(const PopoverPlacement::Anchor &anchor);
    void close();
    bool isOpen() const;
    // Closed by losing activation (not by Escape or `close`).
    bool closedByDeactivation() const { return m_closedByDeactivation; }
    QQuickWindow *window() const { return m_window.get(); }
    // Runs for Ctrl+,.
    std::function<void()> onSettingsShortcut;

Q_SIGNALS:
    // Once, whatever closed it.
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fit();
    void setSizeBounds(QSize size);
    void activeChanged();
    void finish(bool byDeactivation);

    WindowListing &m_listing;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<WindowFocus> m_focus;
    PopoverPlacement::Anchor m_anchor;
    bool m_closed = false;
    bool m_closedByDeactivation = false;
    bool m_unlisted = false;
};

} // namespace stayvant
