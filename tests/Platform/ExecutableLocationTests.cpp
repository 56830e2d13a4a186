/*
 * Checks how the place of an executable is classified from a mount table, block-device attributes
 * and the folders around it. The fixture builds a small tree with proc, sys and home entries in a
 * temporary folder, and the table-driven test hands that root to locateExecutableAt, so the
 * expected values describe this tree and not the machine's own mounts. The device number ties the
 * pieces together: a mountinfo line carries it, and the link of the same number in sys/dev/block
 * leads to the device's folder. A separate test passes text straight to parseMountInfo.
 */
#include "Platform/ExecutableLocation.h"

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

using namespace stayvant;
using stayvant::testing::TemporaryFolder;
using stayvant::testing::writeFile;

namespace {

// A root with the mounts of a desktop: the system disk, a removable stick with a partition, a
// read-only disc, a loop-mounted image, a FUSE mount and a home folder.
class ExecutableLocationTest : public ::testing::Test
{
protected:
    ExecutableLocationTest()
    {
        std::filesystem::create_directories(root / "proc/self");
        // In each mount line the third field is the device number and the fifth the mount point;
        // type and source follow the lone dash. The doubled backslash puts \040 into the file, the
        // octal escape of a space, so the stick is mounted at "/media/ann/My Stick".
        writeFile(root / "proc/self/mountinfo",
                  "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
                  "40 22 259:3 / /home rw,relatime shared:2 - ext4 /dev/nvme0n1p3 rw\n"
                  "51 40 8:17 / /media/ann/My\\040Stick rw,nosuid,nodev shared:30 - vfat /dev/sdb1 rw\n"
                  "52 40 11:0 / /media/ann/DISC ro,nosuid,nodev shared:31 - iso9660 /dev/sr0 ro\n"
                  "53 40 7:3 / /media/ann/Stayvant ro,nosuid,nodev shared:32 - ext2 /dev/loop3 ro\n"
                  "54 40 0:61 / /home/ann/Apps rw,nosuid,nodev shared:33 - fuse.sshfs host:/apps rw\n"
                  "this line is not a mount\n");
        addDevice("259:2", "devices/pci/nvme/nvme0n1/nvme0n1p2", "0", false);
        addDevice("259:3", "devices/pci/nvme/nvme0n1/nvme0n1p3", "0", false);
        addDevice("8:17", "devices/usb/sdb/sdb1", "1", false);
        addDevice("11:0", "devices/ata/sr0", "1", true);
        addDevice("7:3", "devices/virtual/block/loop3", "0", true);
        std::filesystem::create_directories(root / "sys/block/loop3/loop");
        writeFile(root / "sys/block/loop3/loop/backing_file", "/home/ann/Downloads/Stayvant.img\n");
        std::filesystem::create_directories(root / "home/ann/src/stayvant/build");
        // An empty file is enough to mark a build tree. The matching case runs from
        // build/Stayvant/, so the marker has to be found one folder above the executable's own.
        writeFile(root / "home/ann/src/stayvant/build/CMakeCache.txt", "");
    }

    // The removable flag lives on the disk: a partition's folder sits inside its disk's folder.
    void addDevice(const std::string &number, const std::string &folder, const char *removable, bool isDisk)
    {
        const std::filesystem::path device = root / "sys" / folder;
        std::filesystem::create_directories(device);
        // For 8:17 the device folder is sys/devices/usb/sdb/sdb1 and the flag lands in
        // sdb/removable; for 11:0, a whole disk, it lands in sr0/removable itself.
        writeFile((isDisk ? device : device.parent_path()) / "removable", std::string(removable) + "\n");
        std::filesystem::create_directories(root / "sys/dev/block");
        std::filesystem::create_directory_symlink(device, root / "sys/dev/block" / number);
    }

    TemporaryFolder root;
};

TEST_F(ExecutableLocationTest, WhatThePlaceOfTheExecutableIs)
{
    struct Case
    {
        const char *executable;
        const char *mountPoint;
        const char *diskImage;
        bool readOnly, removable, fuse, buildTree, downloads;
    };
    // Mounts nest, and the deepest one must win: /home/ann/Apps/Stayvant lies under /, /home and
    // /home/ann/Apps. Downloads2 shows that folders are compared by whole names, not by leading
    // characters.
    const Case cases[] = {
        {"/usr/bin/stayvant", "/", nullptr, false, false, false, false, false},
        {"/home/ann/.local/bin/Stayvant", "/home", nullptr, false, false, false, false, false},
        {"/media/ann/My Stick/Stayvant", "/media/ann/My Stick", nullptr, false, true, false, false, false},
        {"/media/ann/DISC/Stayvant", "/media/ann/DISC", nullptr, true, true, false, false, false},
        {"/media/ann/Stayvant/Stayvant", "/media/ann/Stayvant", "/home/ann/Downloads/Stayvant.img", true,
         false, false, false, false},
        {"/home/ann/Apps/Stayvant", "/home/ann/Apps", nullptr, false, false, true, false, false},
        {"/home/ann/src/stayvant/build/Stayvant/Stayvant", "/home", nullptr, false, false, false, true,
         false},
        {"/home/ann/Downloads/Stayvant", "/home", nullptr, false, false, false, false, true},
        {"/home/ann/Downloads2/Stayvant", "/home", nullptr, false, false, false, false, false},
    };
    for (const Case &each : cases) {
        // The executables are not created under the root; the location is worked out from the path
        // given here.
        const ExecutableLocation location =
            locateExecutableAt(each.executable, {root.path(), std::filesystem::path("/home/ann/Downloads")});
        ASSERT_TRUE(location.mount) << each.executable;
        EXPECT_EQ(location.mount->mountPoint, each.mountPoint) << each.executable;
        EXPECT_EQ(location.diskImage,
                  each.diskImage ? std::optional<std::filesystem::path>(each.diskImage) : std::nullopt)
            << each.executable;
        EXPECT_EQ(location.readOnly, each.readOnly) << each.executable;
        EXPECT_EQ(location.removable, each.removable) << each.executable;
        EXPECT_EQ(location.fuse, each.fuse) << each.executable;
        EXPECT_EQ(location.inBuildTree, each.buildTree) << each.executable;
        EXPECT_EQ(location.inDownloadFolder, each.downloads) << each.executable;
    }
}

TEST(ExecutableLocation, MountPathsAreUnescaped)
{
    // The octal codes stand for a space (040), a tab (011) and a backslash (134). The first line
    // has no optional fields, so its dash follows the mount options directly.
    const auto mounts = parseMountInfo("60 40 8:1 / /media/a\\040b\\011c\\134d rw - vfat /dev/sd\\040a rw\n"
                                       "61 40 8:2 / /x rw shared:1 master:2 - ext4 /dev/sdc1 rw\n");
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].mountPoint, "/media/a b\tc\\d");
    EXPECT_EQ(mounts[0].source, "/dev/sd a");
    EXPECT_EQ(mounts[1].fsType, "ext4"); // optional fields before the separator
    EXPECT_EQ(mounts[1].device, "8:2");
}

} // namespace
