#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace stayvant {

// A folder found again from its bookmark. Stale: the bookmark still leads to a folder, but its data
// should be made afresh.
struct ResolvedBookmark
{
    std::filesystem::path folder;
    bool stale = false;
};

// Persistent references to folders the user has picked, kept as opaque text in the settings store.
class FolderBookmarks
{
public:
    virtual ~FolderBookmarks() = default;

    // Bookmark data for a folder, or none when the folder cannot be bookmarked.
    virtual std::optional<std::string> create(const std::filesystem::path &folder) = 0;
    // The folder the data leads to, or none when it leads nowhere any more.
    virtual std::optional<ResolvedBookmark> resolve(std::string_view data) = 0;
    // Starts and stops using a resolved folder; false when it cannot be used.
    virtual bool startAccessing(const std::filesystem::path &folder) = 0;
    virtual void stopAccessing(const std::filesystem::path &folder) = 0;
};

// Bookmarks as the folder's real path with its device and inode: a folder that is gone no longer
// resolves, and a folder replaced by another at the same path resolves stale.
class LinuxFolderBookmarks : public FolderBookmarks
{
public:
    std::optional<std::string> create(const std::filesystem::path &folder) override;
    std::optional<ResolvedBookmark> resolve(std::string_view data) override;
    // Linux confines no folder: access only needs the folder to still be a folder.
    bool startAccessing(const std::filesystem::path &folder) override;
    void stopAccessing(const std::filesystem::path &) override {}
};

} // namespace stayvant
