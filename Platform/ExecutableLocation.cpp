/*
 * Works out where an executable lies and what kind of place that is, from the proc and sys trees.
 * locateExecutable() takes the running program's path from proc/self/exe and hands it to
 * locateExecutableAt(), which chooses the mount that holds it and derives the read-only, fuse,
 * disk image and removable answers from that mount. Without a matching mount those keep their
 * defaults, while the build tree and download folder answers need no mount. File look-ups go below
 * LocationRoots::root, so a prepared folder can take the place of the real system.
 */
#include "Platform/ExecutableLocation.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace stayvant {

namespace {

// mountinfo writes space, tab, line feed and backslash as \ooo.
std::string unescape(std::string_view field)
{
    std::string result;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&field](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
        // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space. The bound on i + 3 keeps a cut-off escape
        // at the end as plain text instead of reading past it.
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            result.push_back(
                char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            result.push_back(field[i]);
        }
    }
    return result;
}

std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        // min() turns npos into the text's length, so the last part is handled like the others and
        // start then passes the end. Empty parts are dropped.
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start)
            parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string readFirstLine(const std::filesystem::path &path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool isUnder(const std::filesystem::path &path, const std::filesystem::path &folder)
{
    // Compares whole components, so "/home/ab" is not under "/home/a". A folder written with a
    // trailing slash ends in an empty component, which the second test allows for. A path counts
    // as under itself.
    const auto folderEnd = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first;
    return folderEnd == folder.end() || (std::next(folderEnd) == folder.end() && folderEnd->empty());
}

bool hasBuildCache(const std::filesystem::path &root, std::filesystem::path folder)
{
    std::error_code ignored;
    for (;;) {
        // relative_path() drops the leading slash; joining an absolute path to root would discard
        // root.
        if (std::filesystem::exists(root / folder.relative_path() / "CMakeCache.txt", ignored))
            return true;
        // Tested after the look-up, so the top folder is checked too before the walk ends.
        if (!folder.has_relative_path())
            return false;
        folder = folder.parent_path();
    }
}

} // namespace

std::vector<MountInfo> parseMountInfo(std::string_view text)
{
    std::vector<MountInfo> mounts;
    for (const std::string &line : split(text, '\n')) {
        const std::vector<std::string> fields = split(line, ' ');
        const auto dash = std::ranges::find(fields, "-");
        // The number of optional fields before the "-" varies, so type and source are counted from
        // the dash. In "24 1 8:2 / /media rw shared:5 - ext4 /dev/sda2 rw" it has index 7, the
        // type follows at 8 and the source at 9.
        if (fields.size() < 6 || dash == fields.end() || dash - fields.begin() < 6 || fields.end() - dash < 3)
            continue;
        mounts.push_back(MountInfo{fields[2], unescape(fields[4]), split(fields[5], ','), *(dash + 1),
                                   unescape(*(dash + 2))});
    }
    return mounts;
}

ExecutableLocation locateExecutableAt(const std::filesystem::path &executable, const LocationRoots &roots)
{
    ExecutableLocation location;
    location.executable = executable;
    location.inBuildTree = hasBuildCache(roots.root, executable.parent_path());
    location.inDownloadFolder = roots.downloadFolder && isUnder(executable, *roots.downloadFolder);

    std::ifstream in(roots.root / "proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    // Each match is a folder above the same executable, so the longest mount point is the deepest.
    // On equal length the later line wins, since a mount placed over another at the same point is
    // listed after it.
    for (MountInfo &mount : parseMountInfo(text.str())) {
        if (isUnder(executable, mount.mountPoint)
            && (!location.mount
                || mount.mountPoint.native().size() >= location.mount->mountPoint.native().size()))
            location.mount = std::move(mount);
    }
    if (!location.mount)
        return location;

    const MountInfo &mount = *location.mount;
    location.readOnly = std::ranges::find(mount.options, "ro") != mount.options.end();
    location.fuse = mount.fsType == "fuse" || mount.fsType.starts_with("fuse.");
    // substr(5) cuts "/dev/": "/dev/loop3" leads to sys/block/loop3/loop/backing_file.
    if (mount.source.starts_with("/dev/loop")) {
        const std::string backing =
            readFirstLine(roots.root / "sys/block" / mount.source.substr(5) / "loop/backing_file");
        if (!backing.empty())
            location.diskImage = backing;
    }
    // A partition's removable flag is its disk's, one folder up.
    std::error_code error;
    // The entry is a link, and following it makes the parent folder that of the disk, as in
    // .../block/sda/sda2. A mount without a block device has no entry here and stays not
    // removable.
    const std::filesystem::path device =
        std::filesystem::canonical(roots.root / "sys/dev/block" / mount.device, error);
    if (!error) {
        location.removable = readFirstLine(device / "removable") == "1"
                             || (!std::filesystem::exists(device / "removable", error)
                                 && readFirstLine(device.parent_path() / "removable") == "1");
    }
    return location;
}

ExecutableLocation locateExecutable(const LocationRoots &roots)
{
    std::error_code error;
    const std::filesystem::path executable =
        std::filesystem::read_symlink(roots.root / "proc/self/exe", error);
    // When the link cannot be read, the empty path lies under no mount point, so the mount answers
    // keep their defaults.
    return locateExecutableAt(error ? std::filesystem::path() : executable, roots);
}

} // namespace stayvant
