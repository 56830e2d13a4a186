/*
 * Decides whether a running executable was installed by the package by looking for its path in
 * dpkg's list of installed files. The path comes from the proc link, and an unreadable link or
 * list ends in `other`.
 */
#include "Platform/InstallationForm.h"

#include <fstream>
#include <string>
#include <system_error>

namespace stayvant {

namespace {

constexpr const char *packageFileList = "var/lib/dpkg/info/stayvant.list";

} // namespace

InstallationForm installationFormOf(const std::filesystem::path &executable,
                                    const std::filesystem::path &root)
{
    std::ifstream list(root / packageFileList);
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line.front() != '/')
            continue;
        if (line == executable.native())
            return InstallationForm::package;
        // The list names paths as the package ships them; /bin may be a link to /usr/bin.
        std::error_code error;
        // The leading slash is cut because joining an absolute path would discard the root: "/t" /
        // "/usr/bin/x" is "/usr/bin/x", not "/t/usr/bin/x".
        const std::filesystem::path listed = std::filesystem::canonical(root / line.substr(1), error);
        if (!error && listed == root / executable.relative_path())
            return InstallationForm::package;
    }
    return InstallationForm::other;
}

InstallationForm installationForm(const std::filesystem::path &root)
{
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink(root / "proc/self/exe", error);
    if (error || !executable.is_absolute())
        return InstallationForm::other;
    return installationFormOf(executable, root);
}

} // namespace stayvant
