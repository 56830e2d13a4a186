#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QMenu;

namespace stayvant {

class AppModel;
class UserDefaults;

// What the application delegate asks of the windows. Shown, the view module's coordinator answers
// (loaded only then); headless, an implementation that shows nothing. Main thread only.
class AppWindows
{
public:
    explicit AppWindows(AppModel &model);
    virtual ~AppWindows();
    AppWindows(const AppWindows &) = delete;
    AppWindows &operator=(const AppWindows &) = delete;

    // Whether this process was started by the autostart entry, which alone passes the marker.
    static bool launchedAsLoginItem();
    static bool launchedAsLoginItem(const QStringList &arguments);
    // The launcher's actions: "settings", "keep-awake" (with no end), "stop-keeping-awake".
    static bool isLauncherAction(const QString &action);

    // Runs one; false for a name that is none. Keeping awake needs no window, so it runs headless too.
    bool runLauncherAction(const QString &action);

    virtual void launchCompleted(bool atLogin) = 0;
    virtual void reopen() = 0;
    // The taskbar entry's menu; none without a screen.
    virtual std::unique_ptr<QMenu> dockMenu() = 0;
    // Writes the open windows' frames (the application is terminating).
    virtual void saveWindowFrames() = 0;

    AppModel &model() const { return m_model; }

protected:
    // The launcher's "settings": shows the settings at the tab shown last.
    virtual void showSettings() = 0;

private:
    AppModel &m_model;
};

// Nothing is drawn where a user sees it: requests are accepted and show nothing.
class HeadlessWindows final : public AppWindows
{
public:
    using AppWindows::AppWindows;

    void launchCompleted(bool) override {}
    void reopen() override {}
    std::unique_ptr<QMenu> dockMenu() override;
    void saveWindowFrames() override {}

protected:
    void showSettings() override {}
};

// The view module's entry: the windows over the model, made by the module's coordinator. The
// caller owns the result.
using MakeShownWindows = AppWindows *(AppModel &model, UserDefaults &defaults);
inline constexpr const char *makeShownWindowsSymbol = "stayvant_make_shown_windows";

} // namespace stayvant
