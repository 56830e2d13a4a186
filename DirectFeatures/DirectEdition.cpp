#include "DirectFeatures/DirectEdition.h"

#include "Core/Integrations/FolderAccess.h"
#include "DirectFeatures/ShellFunctionInstaller.h"
#include "DirectFeatures/ShellRCPath.h"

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

} // namespace

DirectEdition::DirectEdition(DirectEditionServices services)
    : m_shellFunction(makeShellFunction(services))
{
}

DirectEdition::~DirectEdition() = default;

std::unique_ptr<FolderAccess> DirectEdition::makeFolderAccess()
{
    return std::make_unique<UnrestrictedFolderAccess>();
}

bool DirectEdition::relaunchesElsewhere()
{
    return false;
}

void DirectEdition::start(AppModel &model)
{
    // The shell function: its file read once with the model known, then followed as the port moves.
    m_shellFunction->setModel(&model);
    m_shellFunction->refresh();
    m_shellFunction->watchPort();
}

} // namespace stayvant
