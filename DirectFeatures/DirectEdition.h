#pragma once

#include "Core/App/EditionFeatures.h"

namespace stayvant {

// The direct-download edition. For now it adds nothing to the shared application but its folder
// access: it may reach every folder of its user, and it never moves itself elsewhere.
class DirectEdition final : public EditionFeatures
{
public:
    std::unique_ptr<FolderAccess> makeFolderAccess() override;
    bool relaunchesElsewhere() override;
};

} // namespace stayvant
