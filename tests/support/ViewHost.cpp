// ViewHost [--app[=PORT] | --app-model[=PORT]] <TypeName> [--tab=<name>] [name=value ...]
//
// Shows one view of the module Stayvant.Views in a real window, as the application makes its views
// (inside the localized root), for tests that drive it on a real display. The window's title is the
// type name; each name=value argument sets a text property of the view (a required one included).
// Settings are read and written where the application keeps them, under $HOME (tests give it a
// temporary one), so a language chosen in the view is stored as the application stores it.
//
// --app makes the application's real model (the direct edition, the listener on PORT or on the
// usual ports, the real power assertion) and a window coordinator that shows nothing of its own, and
// hands them to the view as `model` and `windows`. --app-model does the same with an assertion that
// only counts, so the machine's sleep is never touched. Either way other hosts running beside it
// are not taken for other copies of the application. --tab names the settings tab shown first
// (general, integrations, verification, about).
//
// Prints "shown <TypeName>" once the window is on screen; exits 0 when the window is closed, 2 when
// the arguments are wrong or the view cannot be made (the reason on standard error).

#include "Core/App/AppModel.h"
#include "Core/Engine/PowerAssertion.h"
#include "Core/Engine/Preferences.h"
#include "Core/Menu/WindowCoordinator.h"
#include "Core/Settings/SettingsNavigation.h"
#include "Core/Texts/AppLanguage.h"
#include "Core/Texts/SystemLocale.h"
#include "Core/Views/ViewFactory.h"
#include "DirectFeatures/DirectEdition.h"
#include "Platform/FileUserDefaults.h"
#include "Platform/LoginItem.h"
#include "Platform/PowerSupply.h"
#include "Platform/WakeAlarm.h"

#include <QApplication>
#include <QDir>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

Q_IMPORT_QML_PLUGIN(Stayvant_ViewsPlugin)

using namespace stayvant;

namespace {

constexpr char usage[] = "usage: ViewHost [--app[=PORT] | --app-model[=PORT]] <TypeName> [--tab=<name>] "
                         "[name=value ...]\n";

// Holds without asking the system: identifiers count up from 1.
class CountingAssertion final : public PowerAssertionControlling
{
public:
    std::optional<std::uint32_t> heldAssertionID() const override { return m_held; }
    void hold(bool keepDisplayOn, std::string_view reason) override
    {
        if (m_held && keepDisplayOn == m_keepDisplayOn && reason == m_reason)
            return;
        m_held = ++m_last;
        m_keepDisplayOn = keepDisplayOn;
        m_reason = reason;
    }
    void release() override { m_held.reset(); }

private:
    std::optional<std::uint32_t> m_held;
    std::uint32_t m_last = 0;
    bool m_keepDisplayOn = false;
    std::string m_reason;
};

// Several hosts run side by side in tests: each model sees itself as the only copy.
class AloneApplications final : public RunningApplications
{
public:
    std::vector<RunningApplication> running() const override { return {current()}; }
    RunningApplication current() const override { return m_proc.current(); }

private:
    ProcRunningApplications m_proc;
};

struct Arguments
{
    enum class Model { none, real, counting };
    Model model = Model::none;
    std::optional<std::uint16_t> port;
    std::optional<SettingsTab> tab;
    QString typeName;
    QVariantMap properties;
};

std::optional<SettingsTab> tabNamed(const QString &name)
{
    if (name == QLatin1String("general"))
        return SettingsTab::general;
    if (name == QLatin1String("integrations"))
        return SettingsTab::integrations;
    if (name == QLatin1String("verification"))
        return SettingsTab::verification;
    if (name == QLatin1String("about"))
        return SettingsTab::about;
    return std::nullopt;
}

// Answers the reason when the arguments are wrong.
QString parse(QStringList arguments, Arguments &parsed)
{
    for (const QString &argument : std::as_const(arguments)) {
        if (!argument.startsWith(QLatin1String("--"))) {
            if (parsed.typeName.isEmpty()) {
                parsed.typeName = argument;
                continue;
            }
            const qsizetype equals = argument.indexOf(QLatin1Char('='));
            if (equals <= 0)
                return QStringLiteral("not a name=value argument: ") + argument;
            parsed.properties.insert(argument.left(equals), argument.mid(equals + 1));
            continue;
        }
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        const QString option = argument.left(equals);
        const std::optional<QString> value = equals < 0 ? std::nullopt : std::optional(argument.mid(equals + 1));
        if (option == QLatin1String("--app") || option == QLatin1String("--app-model")) {
            parsed.model = option == QLatin1String("--app") ? Arguments::Model::real : Arguments::Model::counting;
            if (value) {
                bool ok = false;
                const uint port = value->toUInt(&ok);
                if (!ok || port == 0 || port > 65535)
                    return QStringLiteral("not a port: ") + *value;
                parsed.port = std::uint16_t(port);
            }
        } else if (option == QLatin1String("--tab")) {
            parsed.tab = value ? tabNamed(*value) : std::nullopt;
            if (!parsed.tab)
                return QStringLiteral("not a settings tab: ") + argument;
        } else {
            return QStringLiteral("unknown option: ") + argument;
        }
    }
    if (parsed.typeName.isEmpty())
        return QStringLiteral("no type name");
    return QString();
}

// The application's own objects, started as the application starts them and stopped in reverse.
class Application
{
public:
    Application(const Arguments &arguments, UserDefaults &defaults)
        : m_edition(std::make_shared<DirectEdition>())
    {
        AppModelServices services;
        services.runningApplications = std::make_shared<AloneApplications>();
        // The agents' folders under the HOME the test gave, never the account's own.
        services.home = QDir::homePath().toStdString();
        if (arguments.port) {
            // The model starts on the port it used last; the one given here is that port now.
            services.portPlan = {*arguments.port};
            Preferences(defaults).setPort(*arguments.port);
        }
        std::unique_ptr<PowerAssertionControlling> power;
        if (arguments.model == Arguments::Model::real)
            power = std::make_unique<PowerAssertion>();
        else
            power = std::make_unique<CountingAssertion>();
        m_model = std::make_unique<AppModel>(m_edition, Preferences(defaults), std::move(power), systemClock(),
                                             std::move(services));
        m_windows = std::make_unique<WindowCoordinator>(*m_model, defaults);
        m_model->start();
        m_edition->start(*m_model);
    }
    ~Application()
    {
        m_edition->stop();
        m_model->shutdown();
        m_windows.reset();
        m_model.reset();
    }
    Application(const Application &) = delete;
    Application &operator=(const Application &) = delete;

    AppModel &model() const { return *m_model; }
    WindowCoordinator &windows() const { return *m_windows; }

private:
    std::shared_ptr<DirectEdition> m_edition;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<WindowCoordinator> m_windows;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Stayvant"));
    QStringList rawArguments = QApplication::arguments();
    rawArguments.removeFirst();
    Arguments arguments;
    if (const QString wrong = parse(rawArguments, arguments); !wrong.isEmpty()) {
        std::fprintf(stderr, "%s\n%s", qPrintable(wrong), usage);
        return 2;
    }

    std::unique_ptr<UserDefaults> defaults;
    if (auto path = FileUserDefaults::defaultPath())
        defaults = std::make_unique<FileUserDefaults>(*path);
    else
        defaults = std::make_unique<InMemoryUserDefaults>();
    const QtSystemLocale systemLocale;
    AppLanguage::configure(*defaults, systemLocale);

    std::unique_ptr<Application> application;
    if (arguments.model != Arguments::Model::none) {
        application = std::make_unique<Application>(arguments, *defaults);
        arguments.properties.insert(QStringLiteral("model"), QVariant::fromValue(&application->model()));
        arguments.properties.insert(QStringLiteral("windows"), QVariant::fromValue(&application->windows()));
    }
    if (arguments.tab)
        SettingsNavigation::shared().setTab(*arguments.tab);

    ViewFactory factory;
    QString error;
    std::unique_ptr<QQuickWindow> window = factory.window(arguments.typeName, arguments.properties, &error);
    if (!window) {
        std::fprintf(stderr, "%s cannot be shown: %s\n", qPrintable(arguments.typeName), qPrintable(error));
        return 2;
    }
    const QString typeName = arguments.typeName;
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [&typeName] {
        static bool told = false;
        if (!std::exchange(told, true)) {
            std::printf("shown %s\n", qPrintable(typeName));
            std::fflush(stdout);
        }
    });
    window->show();
    const int status = QApplication::exec();
    window.reset();
    return status;
}
