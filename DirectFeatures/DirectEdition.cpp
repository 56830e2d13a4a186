/*
 * Puts the direct edition together and hands its parts to the rest of the program. The constructor
 * builds the lid-closed mode, the shell function installer, the process watcher, the updater and
 * the link opener from the given services; start() then ties them to the model, and stop() ends
 * the lease and the watched processes. The other methods mostly return views, each a QML address
 * with the objects it needs. Objects shared between views have a parent, so no view deletes them;
 * those made for a single view have none and go with it.
 */
#include "DirectFeatures/DirectEdition.h"

#include "Core/App/AppModel.h"
#include "Core/Integrations/FolderAccess.h"
#include "Core/Texts/LocalizedText.h"
#include "DirectFeatures/ApplicationsMover.h"
#include "DirectFeatures/BuildSettings.h"
#include "DirectFeatures/DonationLinks.h"
#include "DirectFeatures/LidClosedPresenter.h"
#include "DirectFeatures/LinkOpener.h"
#include "DirectFeatures/ProcessPickerModel.h"
#include "DirectFeatures/ProcessWatcher.h"
#include "DirectFeatures/ShellFunctionInstaller.h"
#include "DirectFeatures/ShellFunctionSetupPresenter.h"
#include "DirectFeatures/ShellRCPath.h"
#include "DirectFeatures/UpdaterController.h"
#include "DirectFeatures/UpdaterState.h"
#include "Platform/UserDefaults.h"

#include <QVariantList>

#include <iostream>

namespace stayvant {

namespace {

// zsh is asked for its rc file only once the file is needed, and never on the main thread: its
// ~/.zshenv may take its time, and nothing at start-up waits for it.
std::unique_ptr<ShellFunctionInstaller> makeShellFunction(const DirectEditionServices &services)
{
    // Resolved once, so the name given to the installer and the shell asked later are the same
    // one. A path such as /bin/zsh gives the name "zsh"; with no login shell the name stays empty.
    const std::optional<std::filesystem::path> loginShell =
        services.loginShell ? services.loginShell() : ShellRCPath::loginShell();
    std::optional<std::string> name;
    if (loginShell)
        name = loginShell->filename().string();
    const FileCalls &calls = services.fileCalls ? *services.fileCalls : FileCalls::real();
    // A given rc file ends the search here: no environment is read and no shell is asked.
    if (services.shellRC)
        return std::make_unique<ShellFunctionInstaller>(ConfigFile(*services.shellRC, calls), std::move(name));
    std::vector<std::string> environment = ShellRCPath::processEnvironment();
    // Must come before the lambda below, which moves the environment away.
    const std::filesystem::path provisional = ShellRCPath::withoutAsking(environment);
    ShellFunctionInstaller::Locate locate = services.locateShellRC;
    // The lambda runs after this function has returned, so it holds the shell and the environment
    // by value.
    if (!locate)
        locate = [loginShell, environment = std::move(environment)] {
            return ShellRCPath::discover(loginShell, environment);
        };
    return std::make_unique<ShellFunctionInstaller>(std::move(locate), provisional, calls, std::move(name));
}

// Moves the table, the applications and the clock out of the services, so nothing may read those
// three afterwards. Each one left empty is replaced by the system's.
ProcessSources processSources(DirectEditionServices &services)
{
    ProcessSources sources;
    sources.table =
        services.processTable ? std::move(services.processTable) : std::make_shared<const ProcProcessTable>();
    sources.applications = services.desktopApplications ? std::move(services.desktopApplications)
                                                        : std::make_shared<const XDGDesktopApplications>();
    sources.clock = services.clock ? std::move(services.clock) : systemClock();
    return sources;
}

// "DonationLinksView", for instance, becomes
// qrc:/qt/qml/Stayvant/DirectUpdates/DonationLinksView.qml.
QUrl updateView(const char *name)
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Stayvant/DirectUpdates/") + QLatin1String(name)
                + QStringLiteral(".qml"));
}

// Each view gets a state of its own: without a parent it belongs to the view it is handed to.
QVariant stateFor(Updater &updater)
{
    return QVariant::fromValue<QObject *>(new UpdaterState(updater));
}

// Without a settings store, one in memory is put into `own` and the mode gets a plain pointer to
// it. `own` must therefore be constructed before this call and outlive the mode, which is why
// m_ownDefaults is declared ahead of m_lidClosed.
std::unique_ptr<LidClosedMode> makeLidClosed(LidClosedServices &services, std::unique_ptr<UserDefaults> &own)
{
    if (!services.defaults) {
        own = std::make_unique<InMemoryUserDefaults>();
        services.defaults = own.get();
    }
    return std::make_unique<LidClosedMode>(std::move(services));
}

} // namespace

// Members are initialised in the order of their declaration in the header, and the helpers take
// different parts of `services`, so no one reads what another has moved away. Only a reference to
// the log stream is kept: it must outlive the edition.
DirectEdition::DirectEdition(DirectEditionServices services)
    : m_lidClosed(makeLidClosed(services.lidClosed, m_ownDefaults))
    , m_lidClosedPresenter(std::make_unique<LidClosedPresenter>(*m_lidClosed, &m_keptForViews))
    , m_shellFunction(makeShellFunction(services))
    , m_shellFunctionSetup(new ShellFunctionSetupPresenter(*m_shellFunction, m_shellFunction.get()))
    , m_processes(std::make_unique<ProcessWatcher>(processSources(services)))
    , m_log(services.log ? *services.log : std::cerr)
    , m_updates(std::make_unique<UpdaterController>(
          UpdaterController::settingsForThisBuild(AppModel::appVersion(), buildNumber), FeedUpdaterServices{}))
    , m_linkOpener(std::make_unique<LinkOpener>())
{
    // The parent keeps views from taking ownership. The unique_ptr still deletes the opener first,
    // and a QObject that is deleted leaves its parent's list, so it is not deleted twice.
    m_linkOpener->setParent(&m_keptForViews);
}

// Defined here because the header only declares the member types, and unique_ptr needs them
// complete to delete them.
DirectEdition::~DirectEdition() = default;

std::unique_ptr<FolderAccess> DirectEdition::makeFolderAccess()
{
    return std::make_unique<UnrestrictedFolderAccess>();
}

bool DirectEdition::relaunchesElsewhere()
{
    return ApplicationsMover().moveIfNeeded();
}

void DirectEdition::start(AppModel &model)
{
    m_lidClosed->attach(model);
    // The shell function: its file read once with the model known, then followed as the port moves.
    m_shellFunction->setModel(&model);
    m_shellFunction->refresh();
    m_shellFunction->watchPort();
    // Then the processes the user picks.
    m_processes->attach(model);
    // Updates: checks start only with a valid key and a feed.
    m_updateKeyIsValid = checkUpdateKey(updatePublicKey, m_log);
    // Given before the start, so that the first automatic tick finds the stored switch and the
    // time of the last check.
    m_updates->updater().useDefaults(model.preferences().defaults());
    if (m_updateKeyIsValid)
        m_updates->start(updatePublicKey);
}

void DirectEdition::stop()
{
    // The lease first: it may wait for the helper's answer.
    m_lidClosed->stop();
    m_processes->stopAll();
}

EditionView DirectEdition::menuItems()
{
    return {updateView("CheckForUpdatesButton"), {{QStringLiteral("updaterState"), stateFor(m_updates->updater())}}};
}

// Order and captions follow the language at the time of the call, so a change of language shows
// only in a view made later.
std::optional<EditionView> DirectEdition::donationView()
{
    const std::vector<DonationLinks::Link> links = DonationLinks::links();
    if (links.empty())
        return std::nullopt;
    QVariantList items;
    for (const DonationLinks::Link &link : links) {
        // All three keys are present in each item; a link without a payer has an empty caption.
        items.push_back(QVariantMap{
            {QStringLiteral("title"), QString::fromStdString(link.title)},
            {QStringLiteral("url"), QString::fromStdString(link.url)},
            {QStringLiteral("caption"),
             link.payer ? QString::fromStdString(localized(DonationLinks::caption(*link.payer))) : QString()}});
    }
    return EditionView{updateView("DonationLinksView"),
                       {{QStringLiteral("links"), items},
                        {QStringLiteral("opener"), QVariant::fromValue<QObject *>(m_linkOpener.get())}}};
}

std::optional<EditionView> DirectEdition::shellFunctionSetup(AppModel &model)
{
    // The model reaches the view through the presenter: a view owns what it is handed without a parent.
    m_shellFunctionSetup->setModel(&model);
    return EditionView{QUrl(QStringLiteral("qrc:/qt/qml/Stayvant/Direct/ShellFunctionSetupView.qml")),
                       {{QStringLiteral("presenter"), QVariant::fromValue<QObject *>(m_shellFunctionSetup)}}};
}

EditionView DirectEdition::settingsSections()
{
    return {QUrl(QStringLiteral("qrc:/qt/qml/Stayvant/Direct/DirectSettingsSections.qml")),
            {{QStringLiteral("lidClosed"), QVariant::fromValue<QObject *>(m_lidClosedPresenter.get())},
             {QStringLiteral("updaterState"), stateFor(m_updates->updater())}}};
}

// The action keeps a plain pointer to the watcher, so the panel must not be opened once the
// edition is gone. Each opening moves its own close action into its picker.
std::optional<MenuPanel> DirectEdition::menuPanel(AppModel &)
{
    ProcessWatcher *watcher = m_processes.get();
    return MenuPanel(localized("direct.process.button"), "plus.circle", [watcher](MenuPanel::CloseAction close) {
        return EditionView{QUrl(QStringLiteral("qrc:/qt/qml/Stayvant/DirectProcesses/ProcessPickerView.qml")),
                           {{QStringLiteral("picker"), QVariant::fromValue<QObject *>(new ProcessPickerModel(*watcher, std::move(close)))}}};
    });
}

// The decoded key is only tested and then dropped; start() passes on the encoded text.
bool DirectEdition::checkUpdateKey(std::string_view key, std::ostream &log)
{
    if (UpdaterController::decodePublicKey(key))
        return true;
    log << "Stayvant: UpdatePublicKey is missing or invalid; updates are off in this build." << std::endl;
    return false;
}

} // namespace stayvant
