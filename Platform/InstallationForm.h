#pragma once

#include <cstdint>
#include <filesystem>

namespace stayvant {

// How this copy of the program came onto the computer: from our Debian package (the package
// manager updates it), or any other way (a copy, a build, an image).
enum class InstallationForm : std::uint8_t { package, other };

// `package` when the executable is a line of the package's file list. The root stands for "/" in
// tests; the executable is then read from <root>/proc/self/exe.
InstallationForm installationForm(const std::filesystem::path &root = "/");

// The same for a given executable path (absolute, links resolved).
InstallationForm installationFormOf(const std::filesystem::path &executable,
                                    const std::filesystem::path &root = "/");

} // namespace stayvant
