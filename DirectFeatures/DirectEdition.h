#pragma once

#include "Core/App/EditionFeatures.h"
#include "Core/Integrations/ConfigFile.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace stayvant {

class ShellFunctionInstaller;

// The system services the edition reaches. Each one left empty is the real one.
struct DirectEditionServices
{
    // The login shell's program; empty: the account database's.
    std::function<std::optional<std::filesystem::path>()> loginShell;
    // The zsh rc file; empty: asked of zsh.
    std::optional<std::filesystem::path> shellRC;
    const FileCalls *fileCalls = nullptr;
};

// The direct-download edition. It may reach every folder of its user, it never moves itself
// elsewhere, and it keeps the shell function in the user's zsh rc file.
class DirectEdition final : public EditionFeatures
{
public:
    explicit DirectEdition(DirectEditionServices services = {});
    ~DirectEdition() override;

    std::unique_ptr<FolderAccess> makeFolderAccess() override;
    bool relaunchesElsewhere() override;
    void start(AppModel &model) override;

    ShellFunctionInstaller &shellFunction() const { return *m_shellFunction; }

private:
    std::unique_ptr<ShellFunctionInstaller> m_shellFunction;
};

} // namespace stayvant
