/*
 * Moves a file to the trash with HOME and XDG_DATA_HOME pointed into a temporary folder, then
 * checks where it landed, the mode of the data folder made on the way and the error for a missing
 * item.
 */
#include "Platform/Trash.h"

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <sys/stat.h>

using namespace stayvant;
using stayvant::testing::readFile;
using stayvant::testing::TemporaryFolder;
using stayvant::testing::writeFile;

namespace {

TEST(XdgTrash, AMissingDataFolderIsMadePrivateAndTheItemLandsInItsTrash)
{
    TemporaryFolder home;
    TemporaryFolder workingFolder;
    const std::filesystem::path dataHome = home / "data/share";
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dataHome.string()));
    // The working folder belongs to the whole process, so it is restored before the first
    // expectation.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(workingFolder.path());

    writeFile(home / "Stayvant", "old copy");
    XdgTrash trash;
    std::string error;
    const bool moved = trash.moveToTrash(home / "Stayvant", &error);
    std::filesystem::current_path(previous);

    EXPECT_TRUE(moved) << error;
    EXPECT_FALSE(std::filesystem::exists(home / "Stayvant"));
    EXPECT_EQ(readFile(dataHome / "Trash/files/Stayvant"), "old copy");
    EXPECT_FALSE(std::filesystem::exists(workingFolder / "files"));
    struct stat info
    {
    };
    ASSERT_EQ(::stat(dataHome.c_str(), &info), 0);
    // The mask keeps the nine permission bits, since st_mode also holds the file type.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    EXPECT_FALSE(trash.moveToTrash(home / "gone", &error));
    EXPECT_FALSE(error.empty());
}

} // namespace
