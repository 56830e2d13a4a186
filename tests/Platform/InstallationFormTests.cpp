/*
 * Checks that an installation counts as a package only if the dpkg file list names the running
 * executable. Each case builds its own root with a proc/self/exe link and, where the case has one,
 * a stayvant.list, and passes that root to installationForm.
 */
#include "Platform/InstallationForm.h"

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

using namespace stayvant;
using stayvant::testing::TemporaryFolder;
using stayvant::testing::writeFile;

namespace {

TEST(InstallationForm, PackageOnlyWhenThePackageListsTheExecutable)
{
    struct Case
    {
        const char *name;
        const char *executable;
        const char *list; // nullptr: the package is not installed
        InstallationForm form;
    };
    const Case cases[] = {
        {"listed", "/usr/bin/stayvant", "/.\n/usr\n/usr/bin\n/usr/bin/stayvant\n", InstallationForm::package},
        {"listed through the /bin link", "/usr/bin/stayvant", "/bin/stayvant\n", InstallationForm::package},
        {"another copy", "/home/ann/.local/bin/Stayvant", "/usr/bin/stayvant\n", InstallationForm::other},
        {"a line that only begins alike", "/usr/bin/stayvant", "/usr/bin/stayvant-helper\n",
         InstallationForm::other},
        {"no package", "/usr/bin/stayvant", nullptr, InstallationForm::other},
    };
    for (const Case &each : cases) {
        TemporaryFolder root;
        std::filesystem::create_directories(root / "usr/bin");
        // The relative target makes bin and usr/bin one folder inside this root, so
        // "/bin/stayvant" in a list means the same file as /usr/bin/stayvant.
        std::filesystem::create_directory_symlink("usr/bin", root / "bin");
        writeFile(root / "usr/bin/stayvant", "binary");
        std::filesystem::create_directories(root / "var/lib/dpkg/info");
        std::filesystem::create_directories(root / "proc/self");
        // The link target carries no root prefix, so it has the same form as the paths in the
        // list.
        std::filesystem::create_symlink(each.executable, root / "proc/self/exe");
        if (each.list)
            writeFile(root / "var/lib/dpkg/info/stayvant.list", each.list);
        EXPECT_EQ(installationForm(root.path()), each.form) << each.name;
    }
}

} // namespace
