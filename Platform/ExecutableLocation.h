#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stayvant {

// One line of /proc/self/mountinfo, its paths unescaped.
struct MountInfo
{
    std::string device; // major:minor
    std::filesystem::path mountPoint;
    std::vector<std::string> options; // this mount's own options
    std::string fsType;
    std::string source;
};

// The lines that parse, in the file's order.
std::vector<MountInfo> parseMountInfo(std::string_view text);

// Where the running executable lies, and what that place is.
struct ExecutableLocation
{
    std::filesystem::path executable;
    std::optional<MountInfo> mount;
    std::optional<std::filesystem::path> diskImage; // the loop device's backing file
    bool readOnly = false;
    bool removable = false;
    bool fuse = false;
    bool inBuildTree = false; // a CMakeCache.txt in a folder above
    bool inDownloadFolder = false;
};

struct LocationRoots
{
    std::filesystem::path root = "/";                    // holds proc/ and sys/
    std::optional<std::filesystem::path> downloadFolder; // none when it is the home folder
};

// Reads <root>/proc/self/exe, <root>/proc/self/mountinfo and <root>/sys.
ExecutableLocation locateExecutable(const LocationRoots &roots);

// The same for a given executable path.
ExecutableLocation locateExecutableAt(const std::filesystem::path &executable, const LocationRoots &roots);

} // namespace stayvant
