/*
 * Decides whether a folder may be used and asks the user for it when needed. The unrestricted form
 * grants at once; the sandboxed form shows a panel, checks the choice, stores a bookmark in the
 * settings and starts access through it. Later lookups go first to the map of folders already
 * open, then to the stored bookmark. Both are keyed by standardized path, so different spellings
 * of one path share an entry. Results reach the caller through a queued call on its context
 * object.
 */
#include "Core/Integrations/FolderAccess.h"

#include "Platform/UserDefaults.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <system_error>

namespace fs = std::filesystem;

namespace stayvant {

namespace {

// Completions always run on a later turn of the main loop, so callers never see one re-enter them.
void complete(QObject *context, AccessCompletion completion, AccessResult result)
{
    // Qt drops the queued call if the context is destroyed before it runs.
    QMetaObject::invokeMethod(
        context, [completion = std::move(completion), result = std::move(result)] { completion(result); },
        Qt::QueuedConnection);
}

// Tolerates missing trailing segments, which are kept as written. If resolving fails, the path
// comes back unchanged.
fs::path withLinksResolved(const fs::path &path)
{
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(path, error);
    return error ? path : SandboxedFolderAccess::standardizedPath(resolved);
}

} // namespace

void UnrestrictedFolderAccess::requestAccess(const fs::path &, const std::string &, QObject *context,
                                             AccessCompletion completion)
{
    complete(context, std::move(completion), AccessResult::granted());
}

SandboxedFolderAccess::SandboxedFolderAccess(UserDefaults &defaults,
                                             std::unique_ptr<FolderBookmarks> bookmarks,
                                             std::unique_ptr<OpenPanel> panel,
                                             std::function<std::string()> grantTitle)
    : m_defaults(defaults)
    , m_bookmarks(std::move(bookmarks))
    , m_panel(std::move(panel))
    , m_grantTitle(std::move(grantTitle))
{
}

// Access already started lasts until revoked: the process keeps using those folders.
SandboxedFolderAccess::~SandboxedFolderAccess() = default;

std::optional<fs::path> SandboxedFolderAccess::resolvedURL(const fs::path &folder)
{
    const std::string key = bookmarkKey(folder);
    // An open folder is answered from the map, so startAccessing runs once per grant and not on
    // each lookup.
    if (auto open = m_open.find(key); open != m_open.end())
        return open->second;

    const std::optional<std::string> data = m_defaults.stringValue(key);
    if (!data)
        return std::nullopt;
    const std::optional<ResolvedBookmark> resolved = m_bookmarks->resolve(*data);
    // Either failure forgets the bookmark, so later calls report no access until the user grants
    // it again.
    if (!resolved || !m_bookmarks->startAccessing(resolved->folder)) {
        m_defaults.remove(key);
        return std::nullopt;
    }
    if (resolved->stale) {
        // A failed refresh keeps the old data; the access obtained stands.
        if (std::optional<std::string> fresh = m_bookmarks->create(resolved->folder))
            m_defaults.set(key, std::move(*fresh));
    }
    // Recorded only after access has started, so revokeAccess stops just what was started.
    m_open.emplace(key, resolved->folder);
    return resolved->folder;
}

void SandboxedFolderAccess::requestAccess(const fs::path &folder, const std::string &message,
                                          QObject *context, AccessCompletion completion)
{
    OpenPanelRequest request{message, m_grantTitle(), folder};
    // The panel belongs to this object, so its completion never outlives it.
    m_panel->begin(request, [this, folder, context = QPointer<QObject>(context),
                             completion = std::move(completion)](std::optional<fs::path> chosen) mutable {
        // Runs even when the context is gone: the user's choice is still stored, and only the
        // notification is skipped.
        AccessResult result = finishRequest(folder, chosen);
        if (context)
            complete(context, std::move(completion), std::move(result));
    });
}

AccessResult SandboxedFolderAccess::finishRequest(const fs::path &folder,
                                                  const std::optional<fs::path> &chosen)
{
    if (!chosen || chosen->empty())
        return AccessResult::cancelled();
    if (!isSameFolder(*chosen, folder))
        return AccessResult::wrongFolder(*chosen);

    // Made before the old grant is revoked, so a folder that cannot be bookmarked leaves the
    // earlier one untouched.
    std::optional<std::string> data = m_bookmarks->create(*chosen);
    if (!data)
        return AccessResult::cancelled();
    // Must come before the new data is stored, because it deletes the same key. It also clears the
    // map entry, which would otherwise answer the lookup below without trying the new bookmark.
    revokeAccess(folder);
    m_defaults.set(bookmarkKey(folder), std::move(*data));
    // The lookup both starts access and proves that the new bookmark works.
    return resolvedURL(folder) ? AccessResult::granted() : AccessResult::cancelled();
}

void SandboxedFolderAccess::revokeAccess(const fs::path &folder)
{
    const std::string key = bookmarkKey(folder);
    // A folder not opened in this run has nothing to stop, but its stored bookmark is still
    // removed.
    if (auto open = m_open.find(key); open != m_open.end()) {
        m_bookmarks->stopAccessing(open->second);
        m_open.erase(open);
    }
    m_defaults.remove(key);
}

std::string SandboxedFolderAccess::bookmarkKey(const fs::path &folder)
{
    return std::string(keyPrefix) + standardizedPath(folder).string();
}

fs::path SandboxedFolderAccess::standardizedPath(const fs::path &path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    // For example, "/a/./b/../c/" normalizes to "/a/c/", and the step below makes it "/a/c".
    fs::path normal = (error ? path : absolute).lexically_normal();
    // "/a/b/" keeps an empty last segment; the folder is "/a/b".
    if (normal.has_relative_path() && !normal.has_filename())
        normal = normal.parent_path();
    return normal;
}

bool SandboxedFolderAccess::isSameFolder(const fs::path &a, const fs::path &b)
{
    // If /home/u/.x links to /data/x, picking /data/x for /home/u/.x differs as written but
    // matches once links are resolved.
    const fs::path standardA = standardizedPath(a);
    const fs::path standardB = standardizedPath(b);
    const fs::path resolvedA = withLinksResolved(standardA);
    const fs::path resolvedB = withLinksResolved(standardB);
    return standardA == standardB || resolvedA == resolvedB || standardA == resolvedB
           || resolvedA == standardB;
}

} // namespace stayvant
