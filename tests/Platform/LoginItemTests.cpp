/*
 * Checks how a login item is kept as a desktop autostart entry on disk. Each test gives
 * AutostartLoginItem a temporary folder and a program path, then either lets registerItem write
 * the entry or plants one at entryPath, and reads the result back through status. Status depends
 * on the file found at that moment, so the tests change the file under an existing item and ask
 * again.
 */
#include "Platform/LoginItem.h"

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace stayvant;
using stayvant::testing::readFile;
using stayvant::testing::TemporaryFolder;
using stayvant::testing::writeFile;

namespace {

TEST(AutostartLoginItem, RegisterAndUnregister)
{
    TemporaryFolder home;
    // Neither config nor autostart exists yet, so registerItem has to create the missing folders
    // itself.
    AutostartLoginItem item(home / "config/autostart", "/opt/Stay vant/Stayvant");
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);

    EXPECT_TRUE(item.registerItem());
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    const std::string entry = readFile(item.entryPath());
    EXPECT_NE(entry.find("Exec=\"/opt/Stay vant/Stayvant\" --launched-at-login\n"), std::string::npos) << entry;
    EXPECT_TRUE(item.registerItem()); // again: still one entry, no backup beside it
    // Counts everything in the folder; the default-constructed iterator is the end of the range.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home / "config/autostart"),
                            std::filesystem::directory_iterator()),
              1);

    EXPECT_TRUE(item.unregisterItem());
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
}

TEST(AutostartLoginItem, AnEntryTheDesktopDisabledIsNotEnabled)
{
    TemporaryFolder folder;
    AutostartLoginItem item(folder.path(), "/usr/bin/Stayvant");
    for (const char *line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        writeFile(item.entryPath(), std::string("[Desktop Entry]\nType=Application\n") + line + "\n");
        EXPECT_EQ(item.status(), LoginItem::Status::notRegistered) << line;
    }
}

// What desktops start is the entry's first Exec word: an entry for a moved or deleted copy is not
// this program's login item, and turning it on writes the entry for this program.
TEST(AutostartLoginItem, AnEntryForAnotherProgramIsOffUntilWrittenAgain)
{
    TemporaryFolder folder;
    std::filesystem::create_directories(folder / "bin");
    std::filesystem::create_directories(folder / "autostart");
    writeFile(folder / "bin/Stayvant", "");
    std::filesystem::create_symlink(folder / "bin/Stayvant", folder / "link");
    const std::string here = (folder / "bin/Stayvant").string();
    struct Case
    {
        std::string exec;
        LoginItem::Status status;
    };
    // The path is compared as a file, not as text: the link and bin/../bin both resolve to
    // bin/Stayvant and count as enabled. Arguments after the first word, such as %U, make no
    // difference. In the env case the first word is env, so the entry is off although this
    // program's path follows it.
    const Case cases[] = {
        {"\"" + here + "\" --launched-at-login", LoginItem::Status::enabled},
        {here, LoginItem::Status::enabled},
        {"\"" + (folder / "link").string() + "\"", LoginItem::Status::enabled},
        {"\"" + (folder / "bin/../bin/Stayvant").string() + "\" %U", LoginItem::Status::enabled},
        {"\"/opt/old place/Stayvant\" --launched-at-login", LoginItem::Status::notRegistered},
        {"env \"" + here + "\"", LoginItem::Status::notRegistered},
        {"", LoginItem::Status::notRegistered},
    };
    AutostartLoginItem item(folder / "autostart", folder / "bin/Stayvant");
    for (const Case &c : cases) {
        writeFile(item.entryPath(), "[Desktop Entry]\nType=Application\nName=Stayvant\nExec=" + c.exec + "\n");
        EXPECT_EQ(item.status(), c.status) << c.exec;
    }
    EXPECT_TRUE(item.registerItem());
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    EXPECT_NE(readFile(item.entryPath()).find("Exec=\"" + here + "\""), std::string::npos);
}

// The entry we write is one desktops accept.
TEST(AutostartLoginItem, TheWrittenEntryPassesTheValidator)
{
    TemporaryFolder folder;
    AutostartLoginItem item(folder.path(), "/opt/Stay vant/100% \"sure\"/Stayvant");
    ASSERT_TRUE(item.registerItem());
    ASSERT_EQ(std::system("command -v desktop-file-validate >/dev/null"), 0)
        << "desktop-file-validate is missing: run scripts/install-deps.sh (desktop-file-utils)";
    const std::string command = "desktop-file-validate '" + item.entryPath().string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << readFile(item.entryPath());
}

TEST(AutostartLoginItem, ExecQuotesSpecialCharacters)
{
    EXPECT_EQ(AutostartLoginItem::execLine("/a/b"), "\"/a/b\" --launched-at-login");
    // Two layers of escaping apply. Inside quotes $ becomes \$, and the entry file's own string
    // rules then double that backslash, while % is doubled because a single one starts a field
    // code. A backslash in the path goes through both layers, so one becomes two and then four.
    EXPECT_EQ(AutostartLoginItem::execLine("/a$b/100%"), "\"/a\\\\$b/100%%\" --launched-at-login");
    EXPECT_EQ(AutostartLoginItem::execLine("/a\\b"), "\"/a\\\\\\\\b\" --launched-at-login");
}

} // namespace
