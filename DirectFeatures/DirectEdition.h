#pragma once

#include "Core/App/EditionFeatures.h"
#include "Core/Engine/Date.h"
#include "Core/Integrations/ConfigFile.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace stayvant {

class DesktopApplications;
class ProcessTable;
class ProcessWatcher;
class ShellFunctionInstaller;
class LinkOpener;
class UpdaterController;

// The system services the edition reaches. Each one left empty is the real one.
struct DirectEditionServices
{
    // The login shell's program; empty: the account database's.
    std::function<std::optional<std::filesystem::path>()> loginShell;
    // The zsh rc file; empty: asked of zsh.
    std::optional<std::filesystem::path> shellRC;
    const FileCalls *fileCalls = nullptr;
    std::shared_ptr<const ProcessTable> processTable;
    std::shared_ptr<const DesktopApplications> desktopApplications;
    Clock clock;
};

// The direct-download edition. It may reach every folder of its user, it never moves itself
// elsewhere, it keeps the shell function in the user's zsh rc file and it watches the processes the
// user picks.
class DirectEdition final : public EditionFeatures
{
public:
    explicit DirectEdition(DirectEditionServices services = {});
    ~DirectEdition() override;

    std::unique_ptr<FolderAccess> makeFolderAccess() override;
    bool relaunchesElsewhere() override;
    void start(AppModel &model) override;
    void stop() override;
    EditionView menuItems() override;
    EditionView settingsSections() override;
    std::optional<EditionView> donationView() override;

    ShellFunctionInstaller &shellFunction() const { return *m_shellFunction; }
    ProcessWatcher &processes() const { return *m_processes; }
    UpdaterController &updates() const { return *m_updates; }

private:
    std::unique_ptr<ShellFunctionInstaller> m_shellFunction;
    std::unique_ptr<ProcessWatcher> m_processes;
    std::unique_ptr<UpdaterController> m_updates;
    std::unique_ptr<LinkOpener> m_linkOpener;
};

} // namespace stayvant
