#pragma once

#include "Core/App/EditionFeatures.h"
#include "Core/Engine/Date.h"

#include <memory>

namespace stayvant {

class DesktopApplications;
class ProcessTable;
class ProcessWatcher;

// The system services the edition reaches. Each one left empty is the real one.
struct DirectEditionServices
{
    std::shared_ptr<const ProcessTable> processTable;
    std::shared_ptr<const DesktopApplications> desktopApplications;
    Clock clock;
};

// The direct-download edition. It may reach every folder of its user, it never moves itself
// elsewhere, and it watches the processes the user picks.
class DirectEdition final : public EditionFeatures
{
public:
    explicit DirectEdition(DirectEditionServices services = {});
    ~DirectEdition() override;

    std::unique_ptr<FolderAccess> makeFolderAccess() override;
    bool relaunchesElsewhere() override;
    void start(AppModel &model) override;
    void stop() override;

    ProcessWatcher &processes() const { return *m_processes; }

private:
    std::unique_ptr<ProcessWatcher> m_processes;
};

} // namespace stayvant
