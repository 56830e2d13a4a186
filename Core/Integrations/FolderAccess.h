#pragma once

#include "Core/Integrations/FolderBookmarks.h"
#include "Core/Integrations/OpenPanel.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QObject;

namespace stayvant {

class UserDefaults;

// How a request for access to a folder ended.
class AccessResult
{
public:
    enum class Kind { wrongFolder, granted, cancelled };

    static AccessResult granted() { return AccessResult(Kind::granted, {}); }
    static AccessResult cancelled() { return AccessResult(Kind::cancelled, {}); }
    // The user picked another folder than the one asked for.
    static AccessResult wrongFolder(std::filesystem::path chosen)
    {
        return AccessResult(Kind::wrongFolder, std::move(chosen));
    }

    Kind kind() const { return m_kind; }
    // The folder the user picked; empty unless the kind is wrongFolder.
    const std::filesystem::path &chosenFolder() const { return m_chosen; }

    bool operator==(const AccessResult &) const = default;

private:
    AccessResult(Kind kind, std::filesystem::path chosen)
        : m_kind(kind)
        , m_chosen(std::move(chosen))
    {
    }

    Kind m_kind;
    std::filesystem::path m_chosen;
};

using AccessCompletion = std::function<void(AccessResult)>;

// Whether the agents' folders may be read, watched and rewritten, and how access is obtained.
// Used from the main thread.
class FolderAccess
{
public:
    virtual ~FolderAccess() = default;

    // True when the user must grant access through a panel.
    virtual bool needsSystemGrant() const = 0;
    virtual bool hasAccess(const std::filesystem::path &folder) = 0;
    // Asks for access. `completion` runs later on the main thread, never before this returns, and
    // not at all once `context` (required) is gone.
    virtual void requestAccess(const std::filesystem::path &folder, const std::string &message,
                               QObject *context, AccessCompletion completion) = 0;
    // Gives up access and forgets it.
    virtual void revokeAccess(const std::filesystem::path &folder) = 0;
};

// A process that may touch any folder of its user.
class UnrestrictedFolderAccess : public FolderAccess
{
public:
    bool needsSystemGrant() const override { return false; }
    bool hasAccess(const std::filesystem::path &) override { return true; }
    void requestAccess(const std::filesystem::path &folder, const std::string &message, QObject *context,
                       AccessCompletion completion) override;
    void revokeAccess(const std::filesystem::path &) override {}
};

// A confined process: a folder is reachable once the user has picked it in the open panel, and stays
// so across launches through a bookmark kept in the settings store.
class SandboxedFolderAccess : public FolderAccess
{
public:
    static constexpr std::string_view keyPrefix = "bookmark:";

    // `grantTitle` gives the panel's button title in the current interface language.
    SandboxedFolderAccess(UserDefaults &defaults, std::unique_ptr<FolderBookmarks> bookmarks,
                          std::unique_ptr<OpenPanel> panel, std::function<std::string()> grantTitle);
    ~SandboxedFolderAccess() override;

    bool needsSystemGrant() const override { return true; }
    bool hasAccess(const std::filesystem::path &folder) override { return resolvedURL(folder).has_value(); }
    void requestAccess(const std::filesystem::path &folder, const std::string &message, QObject *context,
                       AccessCompletion completion) override;
    void revokeAccess(const std::filesystem::path &folder) override;

    // The folder as reached through its bookmark, starting access to it on first use. A bookmark
    // that no longer resolves, or cannot be accessed, is dropped.
    std::optional<std::filesystem::path> resolvedURL(const std::filesystem::path &folder);

    // The settings key of a folder's bookmark: the prefix and the folder's standardized path.
    static std::string bookmarkKey(const std::filesystem::path &folder);
    // Absolute, without "." and ".." segments and without a trailing slash.
    static std::filesystem::path standardizedPath(const std::filesystem::path &path);
    // The same folder, comparing standardized paths and paths with links resolved, crosswise.
    static bool isSameFolder(const std::filesystem::path &a, const std::filesystem::path &b);

private:
    AccessResult finishRequest(const std::filesystem::path &folder,
                               const std::optional<std::filesystem::path> &chosen);

    UserDefaults &m_defaults;
    // The folders this object is accessing, by bookmark key.
    std::map<std::string, std::filesystem::path, std::less<>> m_open;
    std::unique_ptr<FolderBookmarks> m_bookmarks;
    std::unique_ptr<OpenPanel> m_panel;
    std::function<std::string()> m_grantTitle;
};

} // namespace stayvant
