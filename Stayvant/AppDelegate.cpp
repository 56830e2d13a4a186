/*
 * Makes the edition, the model and the windows, and takes them from launch to termination. The
 * model and the windows are made on demand through the two factories, and asking for the windows
 * makes the model first because their factory needs a reference to it. A launch that goes ahead
 * sets m_started; termination acts only when that is set and m_terminated is not.
 */
#include "Stayvant/AppDelegate.h"

#include "Core/App/AppModel.h"
#include "Core/App/EditionFeatures.h"
#include "Core/Engine/PowerAssertion.h"
#include "Core/Engine/Preferences.h"
#include "DirectFeatures/DirectEdition.h"
#include "Platform/LoginItem.h"
#include "Platform/PowerSupply.h"
#include "Platform/WakeAlarm.h"
#include "Stayvant/AppWindows.h"
#include "Stayvant/HeadlessConsole.h"

#include <QMenu>

namespace stayvant {

namespace {

AppDelegate::ModelFactory realModel(AppDelegate::Screen screen)
{
    return [screen](std::shared_ptr<EditionFeatures> edition, UserDefaults &defaults) {
        AppModelServices services;
        // An alert on a screen nobody sees would leave this copy waiting in silence.
        if (screen == AppDelegate::Screen::none)
            services.presentAnotherInstanceAlert = [] {
                HeadlessConsole::writeToStandardError(HeadlessConsole::anotherInstanceText());
            };
        // The moved pointer is the factory's own copy, so the delegate keeps its share of the
        // edition and can still stop it at termination.
        auto model = std::make_unique<AppModel>(std::move(edition), Preferences(defaults),
                                                std::make_unique<PowerAssertion>(), systemClock(),
                                                std::move(services));
        // Connected before the delegate calls start() on the model, so the first listener change
        // is reported too.
        if (screen == AppDelegate::Screen::none)
            new HeadlessConsole(*model); // owned by the model
        return model;
    };
}

// The edition keeps its own settings (the lid-closed switch) in the application's store.
std::shared_ptr<EditionFeatures> directEdition(UserDefaults &defaults)
{
    DirectEditionServices services;
    // Held as a plain pointer, so the store must outlive the edition.
    services.lidClosed.defaults = &defaults;
    return std::make_shared<DirectEdition>(std::move(services));
}

} // namespace

AppDelegate::WindowsFactory AppDelegate::headlessWindows()
{
    return [](AppModel &model, UserDefaults &) { return std::make_unique<HeadlessWindows>(model); };
}

AppDelegate::AppDelegate(UserDefaults &defaults, Screen screen, WindowsFactory makeWindows, QObject *parent)
    : AppDelegate(directEdition(defaults), defaults, realModel(screen), std::move(makeWindows), parent)
{
}

AppDelegate::AppDelegate(std::shared_ptr<EditionFeatures> edition, UserDefaults &defaults,
                         ModelFactory makeModel, WindowsFactory makeWindows, QObject *parent)
    : QObject(parent)
    , m_edition(std::move(edition))
    , m_defaults(defaults)
    , m_makeModel(std::move(makeModel))
    , m_makeWindows(std::move(makeWindows))
{
}

// The windows refer to the model, so they go first.
AppDelegate::~AppDelegate()
{
    m_windows.reset();
    m_model.reset();
}

AppModel &AppDelegate::model()
{
    if (!m_model)
        m_model = m_makeModel(m_edition, m_defaults);
    return *m_model;
}

AppWindows &AppDelegate::windows()
{
    if (!m_windows)
        m_windows = m_makeWindows(model(), m_defaults);
    return *m_windows;
}

void AppDelegate::applicationDidFinishLaunching()
{
    // Read first, while the launch is what is being handled.
    const bool atLogin = AppWindows::launchedAsLoginItem();
    // Returning here leaves m_started false: applicationWillTerminate() then stops nothing, and
    // main skips the launcher action.
    if (m_edition->relaunchesElsewhere())
        return;
    // Set before the starts, so that a termination arriving while they run still stops the edition
    // and the model.
    m_started = true;
    model().start();
    m_edition->start(model());
    windows().launchCompleted(atLogin);
}

bool AppDelegate::applicationShouldHandleReopen()
{
    windows().reopen();
    return false;
}

std::unique_ptr<QMenu> AppDelegate::applicationDockMenu()
{
    return windows().dockMenu();
}

void AppDelegate::applicationWillTerminate()
{
    if (!m_started || m_terminated)
        return;
    // Set before the work, so a second call made during the shutdown returns at once.
    m_terminated = true;
    // Tests the pointer instead of calling windows(), which would make the windows just to save
    // their frames.
    if (m_windows)
        m_windows->saveWindowFrames();
    m_edition->stop();
    model().shutdown();
}

} // namespace stayvant
