#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QMenu;

namespace stayvant {

class AppModel;
class AppWindows;
class EditionFeatures;
class UserDefaults;

// Owns the running application's three long-lived objects (the edition, the model and the
// windows), makes them in a fixed order, starts them once launching has finished and stops
// them when the application terminates. Main thread only; one per process.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    using ModelFactory =
        std::function<std::unique_ptr<AppModel>(std::shared_ptr<EditionFeatures>, UserDefaults &)>;
    using WindowsFactory = std::function<std::unique_ptr<AppWindows>(AppModel &, UserDefaults &)>;

    // Whether anything the application draws is seen.
    enum class Screen { shown, none };

    // Windows that show nothing.
    static WindowsFactory headlessWindows();

    // The direct edition and the real model over the given settings store. Without a screen, the
    // listener's address and the another-copy alert go to standard error.
    AppDelegate(UserDefaults &defaults, Screen screen, WindowsFactory makeWindows, QObject *parent = nullptr);
    AppDelegate(std::shared_ptr<EditionFeatures> edition, UserDefaults &defaults, ModelFactory makeModel,
                WindowsFactory makeWindows, QObject *parent = nullptr);
    ~AppDelegate() override;

    EditionFeatures &edition() const { return *m_edition; }
    // Made on first use and kept until the process ends; reading them starts nothing.
    AppModel &model();
    AppWindows &windows();
    bool hasModel() const { return m_model != nullptr; }
    bool hasWindows() const { return m_windows != nullptr; }
    bool started() const { return m_started; }

    // Launching has finished: unless the edition relaunches from elsewhere, the model starts, then
    // the edition, then the windows.
    void applicationDidFinishLaunching();
    // A second launch of the same program. Answers false: nothing is added to the windows' own
    // handling.
    bool applicationShouldHandleReopen();
    std::unique_ptr<QMenu> applicationDockMenu();
    // Closing the last window never quits the application.
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    // Stops the edition, then the model; only if start-up ran, and only once.
    void applicationWillTerminate();

private:
    std::shared_ptr<EditionFeatures> m_edition;
    UserDefaults &m_defaults;
    ModelFactory m_makeModel;
    WindowsFactory m_makeWindows;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<AppWindows> m_windows;
    bool m_started = false;
    bool m_terminated = false;
};

} // namespace stayvant
