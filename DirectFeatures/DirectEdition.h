#pragma once

#include "Core/App/EditionFeatures.h"
#include "Core/Engine/Date.h"
#include "Core/Integrations/ConfigFile.h"
#include "DirectFeatures/LidClosedMode.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>

namespace stayvant {

class DesktopApplications;
class LidClosedPresenter;
class ProcessTable;
class ProcessWatcher;
class ShellFunctionInstaller;
class ShellFunctionSetupPresenter;
class LinkOpener;
class UpdaterController;

// The system services the edition reaches. Each one left empty is the real one.
struct DirectEditionServices
{
    // The login shell's program; empty: the account database's.
    std::function<std::optional<std::filesystem::path>()> loginShell;
    // The zsh rc file; empty: located when first needed, off the main thread.
    std::optional<std::filesystem::path> shellRC;
    // How it is located, on a worker thread; empty: zsh is asked.
    std::function<std::filesystem::path()> locateShellRC;
    const FileCalls *fileCalls = nullptr;
    std::shared_ptr<const ProcessTable> processTable;
    std::shared_ptr<const DesktopApplications> desktopApplications;
    Clock clock;
    // The lid-closed mode's; without a settings store the mode keeps its switch in memory.
    LidClosedServices lidClosed;
    // Where the one line about a missing or invalid update key goes.
    std::ostream *log = nullptr;
};

// The direct-download edition. It may reach every folder of its user, it offers to install a copy
// opened from a download or a disk into the home folder, it keeps the laptop running with its lid
// closed while agents work, it keeps the shell function in the user's zsh rc file, it watches the
// processes the user picks and it checks for updates.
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
    std::optional<EditionView> shellFunctionSetup(AppModel &model) override;
    // The process picker, over the watcher; a new picker each time the panel opens.
    std::optional<MenuPanel> menuPanel(AppModel &model) override;

    LidClosedMode &lidClosed() const { return *m_lidClosed; }
    ShellFunctionInstaller &shellFunction() const { return *m_shellFunction; }
    ProcessWatcher &processes() const { return *m_processes; }
    UpdaterController &updates() const { return *m_updates; }
    // Whether the build's update key checked out at start; updates run only then.
    bool updateKeyIsValid() const { return m_updateKeyIsValid; }

    // A valid key is 32 bytes in standard Base64, padded. An invalid one writes one line to `log`.
    static bool checkUpdateKey(std::string_view key, std::ostream &log);

private:
    // The parent of the objects the edition keeps and hands to views: a view owns only the
    // parentless ones. First, so it outlives them.
    QObject m_keptForViews;
    std::unique_ptr<UserDefaults> m_ownDefaults;
    std::unique_ptr<LidClosedMode> m_lidClosed;
    std::unique_ptr<LidClosedPresenter> m_lidClosedPresenter;
    std::unique_ptr<ShellFunctionInstaller> m_shellFunction;
    // A child of the installer: the setup views share it and never own it.
    ShellFunctionSetupPresenter *m_shellFunctionSetup;
    std::unique_ptr<ProcessWatcher> m_processes;
    std::ostream &m_log;
    bool m_updateKeyIsValid = false;
    std::unique_ptr<UpdaterController> m_updates;
    std::unique_ptr<LinkOpener> m_linkOpener;
};

} // namespace stayvant
