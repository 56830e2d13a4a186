#include "DirectFeatures/DirectEdition.h"

#include "Core/Integrations/FolderAccess.h"
#include "DirectFeatures/ProcessWatcher.h"

namespace stayvant {

namespace {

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
    : m_processes(std::make_unique<ProcessWatcher>(processSources(services)))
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
    m_processes->attach(model);
}

void DirectEdition::stop()
{
    m_processes->stopAll();
}

} // namespace stayvant
