#pragma once

#include <QPointer>
#include <QWindow>

#include <optional>
#include <vector>

namespace stayvant {

// Whether a window is listed in the taskbar and the window switcher. Main thread only.
class WindowListing
{
public:
    virtual ~WindowListing() = default;

    // Lists or unlists a shown window. The window manager forgets the request when the window is
    // hidden, so it is made again after every showing.
    virtual void setListed(QWindow &window, bool listed) = 0;

    // The real one for this session: EWMH on X11; on other platforms windows stay listed.
    static WindowListing &system();
};

// Asks an EWMH window manager, through the root window, to add or remove the skip-taskbar and
// skip-pager states. Does nothing outside X11 and for windows not mapped yet.
class XcbWindowListing final : public WindowListing
{
public:
    void setListed(QWindow &window, bool listed) override;
};

// Records what was asked, per window.
class FakeWindowListing final : public WindowListing
{
public:
    struct Request
    {
        QPointer<QWindow> window;
        bool listed;
    };

    void setListed(QWindow &window, bool listed) override { m_requests.push_back({&window, listed}); }
    const std::vector<Request> &requests() const { return m_requests; }
    // The last request for `window`, or none.
    std::optional<bool> listed(const QWindow *window) const
    {
        for (auto it = m_requests.rbegin(); it != m_requests.rend(); ++it) {
            if (it->window == window)
                return it->listed;
        }
        return std::nullopt;
    }

private:
    std::vector<Request> m_requests;
};

} // namespace stayvant
