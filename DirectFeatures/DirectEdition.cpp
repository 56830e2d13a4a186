#include "DirectFeatures/DirectEdition.h"

#include "Core/Integrations/FolderAccess.h"
#include "DirectFeatures/ShellFunctionInstaller.h"
#include "DirectFeatures/ShellRCPath.h"
#include "DirectFeatures/ProcessWatcher.h"
#include "Core/App/AppModel.h"
#include "DirectFeatures/ApplicationsMover.h"
#include "DirectFeatures/BuildSettings.h"
#include "DirectFeatures/UpdaterController.h"

namespace stayvant {

namespace {

std::unique_ptr<ShellFunctionInstaller> makeShellFunction(const DirectEditionServices &services)
{
    const std::optional<std::filesystem::path> loginShell =
        services.loginShell ? services.loginShell() : ShellRCPath::loginShell();
    const std::filesystem::path rc = services.shellRC ? *services.shellRC : ShellRCPath::discover(loginShell);
    std::optional<std::string> name;
    if (loginShell)
        name = loginShell->filename().string();
    return std::make_unique<ShellFunctionInstaller>(
        ConfigFile(rc, services.fileCalls ? *services.fileCalls : FileCalls::real()), std::move(name));
}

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

} // namespace

DirectEdition::DirectEdition(DirectEditionServices services)
    : m_shellFunction(makeShellFunction(services))
    , m_processes(std::make_unique<ProcessWatcher>(processSources(services)))
    , m_updates(std::make_unique<UpdaterController>(
          UpdaterController::settingsForThisBuild(AppModel::appVersion(), buildNumber), FeedUpdaterServices{}))
{
}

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
    // The shell function: its file read once with the model known, then followed as the port moves.
    m_shellFunction->setModel(&model);
    m_shellFunction->refresh();
    m_shellFunction->watchPort();
    // Then the processes the user picks.
    m_processes->attach(model);
    // Updates: checks start only with a valid key and a feed.
    m_updates->updater().useDefaults(model.preferences().defaults());
    m_updates->start(updatePublicKey);
}

void DirectEdition::stop()
{
    m_processes->stopAll();
}

} // namespace stayvant
