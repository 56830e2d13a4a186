#include "DirectFeatures/DirectEdition.h"

#include "Core/Integrations/FolderAccess.h"

namespace stayvant {

std::unique_ptr<FolderAccess> DirectEdition::makeFolderAccess()
{
    return std::make_unique<UnrestrictedFolderAccess>();
}

bool DirectEdition::relaunchesElsewhere()
{
    return false;
}

} // namespace stayvant
