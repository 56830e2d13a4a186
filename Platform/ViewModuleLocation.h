#pragma once

#include <filesystem>
#include <optional>

namespace stayvant {

// Where the program finds the view module, which it loads only to show a screen: beside the program
// (a build tree, a disk image), else in the private library folder that installing puts it in, found
// relative to the program's folder (/usr/bin → /usr/lib/…/stayvant, ~/.local/bin → ~/.local/lib/…).
struct ViewModuleLocation
{
    // The module's file name.
    static std::filesystem::path fileName();
    // Where an installed program of this folder keeps its module.
    static std::filesystem::path installedPath(const std::filesystem::path &programFolder);
    // The module a program in this folder loads: the first of the two that exists.
    static std::optional<std::filesystem::path> find(const std::filesystem::path &programFolder);
};

} // namespace stayvant
