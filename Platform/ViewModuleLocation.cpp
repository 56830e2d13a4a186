/*
 * Builds the two paths where the view module may lie from the program's folder, and picks the
 * first that is a regular file.
 */
#include "Platform/ViewModuleLocation.h"

namespace stayvant {

namespace fs = std::filesystem;

fs::path ViewModuleLocation::fileName()
{
    return STAYVANT_VIEW_MODULE_NAME;
}

fs::path ViewModuleLocation::installedPath(const fs::path &programFolder)
{
    return (programFolder / STAYVANT_VIEW_MODULE_FOLDER / fileName()).lexically_normal();
}

std::optional<fs::path> ViewModuleLocation::find(const fs::path &programFolder)
{
    for (const fs::path &candidate : {programFolder / fileName(), installedPath(programFolder)}) {
        // A path that can't be examined counts as absent instead of throwing.
        std::error_code error;
        if (fs::is_regular_file(candidate, error))
            return candidate;
    }
    return std::nullopt;
}

} // namespace stayvant
