#include "Platform/LoginItem.h"

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

using namespace stayvant;
using stayvant::testing::readFile;
using stayvant::testing::TemporaryFolder;
using stayvant::testing::writeFile;

namespace {

TEST(AutostartLoginItem, RegisterAndUnregister)
{
    TemporaryFolder home;
    AutostartLoginItem item(home / "config/autostart", "/opt/Stay vant/Stayvant");
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);

    EXPECT_TRUE(item.registerItem());
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    const std::string entry = readFile(item.entryPath());
    EXPECT_NE(entry.find("Exec=\"/opt/Stay vant/Stayvant\" --launched-at-login\n"), std::string::npos) << entry;
    EXPECT_TRUE(item.registerItem()); // again: still one entry, no backup beside it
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

TEST(AutostartLoginItem, ExecQuotesSpecialCharacters)
{
    EXPECT_EQ(AutostartLoginItem::execLine("/a/b"), "\"/a/b\" --launched-at-login");
    EXPECT_EQ(AutostartLoginItem::execLine("/a$b/100%"), "\"/a\\\\$b/100%%\" --launched-at-login");
    EXPECT_EQ(AutostartLoginItem::execLine("/a\\b"), "\"/a\\\\\\\\b\" --launched-at-login");
}

} // namespace
