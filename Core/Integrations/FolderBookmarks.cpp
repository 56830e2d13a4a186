/*
 * Turns a folder into a line of text that can be stored and later leads back to it. Creating
 * records the device and inode numbers and the real path after a version tag; resolving parses
 * them in that order and checks that a folder still stands at the path. The path does the finding,
 * and the numbers only tell whether it is still the same folder.
 */
#include "Core/Integrations/FolderBookmarks.h"

#include <charconv>
#include <system_error>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace stayvant {

namespace {

// Data: "<device> <inode> <real path>", the path last so it may hold any character.
constexpr std::string_view version = "folder1 ";

std::optional<struct stat> folderStatus(const fs::path &folder)
{
    struct stat status;
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    return status;
}

// Takes a number and the one space after it off the front: "2049 131 /a" gives 2049 and leaves
// "131 /a". A missing digit, an overflow or no following space yields none and leaves the text
// unchanged.
std::optional<unsigned long long> readNumber(std::string_view &text)
{
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() + text.size() || *end != ' ')
        return std::nullopt;
    text.remove_prefix(std::size_t(end - text.data()) + 1);
    return value;
}

} // namespace

std::optional<std::string> LinuxFolderBookmarks::create(const fs::path &folder)
{
    std::error_code error;
    const fs::path real = fs::canonical(folder, error);
    if (error)
        return std::nullopt;
    const std::optional<struct stat> status = folderStatus(real);
    if (!status)
        return std::nullopt;
    return std::string(version) + std::to_string(status->st_dev) + ' ' + std::to_string(status->st_ino) + ' '
           + real.string();
}

std::optional<ResolvedBookmark> LinuxFolderBookmarks::resolve(std::string_view data)
{
    if (!data.starts_with(version))
        return std::nullopt;
    data.remove_prefix(version.size());
    const std::optional<unsigned long long> device = readNumber(data);
    const std::optional<unsigned long long> inode = device ? readNumber(data) : std::nullopt;
    // A failed device number also leaves inode empty, so this one test covers both.
    if (!inode || !data.starts_with('/'))
        return std::nullopt;

    const fs::path folder(data);
    const std::optional<struct stat> status = folderStatus(folder);
    if (!status)
        return std::nullopt;
    // Another folder at the same path still resolves; the flag lets the caller store fresh
    // numbers.
    const bool stale = status->st_dev != *device || status->st_ino != *inode;
    return ResolvedBookmark{folder, stale};
}

bool LinuxFolderBookmarks::startAccessing(const fs::path &folder)
{
    return folderStatus(folder).has_value();
}

} // namespace stayvant
