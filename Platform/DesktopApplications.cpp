/*
 * Finds the applications to show by scanning the "applications" folder of each data folder for
 * .desktop files. applications() walks the data folders in order of priority, lets collect()
 * gather the files with their IDs, reads each ID not met before with readDesktopEntry() and turns
 * the programs it names into canonical paths through execProgram() and resolveProgram(). The
 * default constructor reads the environment once, so later changes to it do not reach an existing
 * object. No result is kept between calls: applications() goes through the disk again each time.
 */
#include "Platform/DesktopApplications.h"

#include "Platform/DesktopEntry.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>

#include <unistd.h>

namespace fs = std::filesystem;

namespace stayvant {

namespace {

// The user's own folder comes first because applications() lets the first folder with an ID win.
// An empty or relative XDG_DATA_HOME falls back to $HOME/.local/share.
std::vector<fs::path> dataFoldersFromEnvironment()
{
    std::vector<fs::path> folders;
    const char *home = std::getenv("XDG_DATA_HOME");
    if (home && *home == '/')
        folders.emplace_back(home);
    else if (const char *user = std::getenv("HOME"); user && *user)
        folders.push_back(fs::path(user) / ".local/share");
    const char *dirs = std::getenv("XDG_DATA_DIRS");
    std::string_view list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    while (!list.empty()) {
        const auto end = list.find(':');
        const std::string_view folder = list.substr(0, end);
        // Relative and empty elements are dropped: "/a::b:/c" gives /a and /c.
        if (folder.starts_with('/'))
            folders.emplace_back(folder);
        // The last element has no colon; npos + 1 would wrap to 0, remove nothing and keep the
        // loop running forever.
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    }
    return folders;
}

std::string languageFromEnvironment()
{
    // The first variable that is set and not empty decides, in the POSIX order of precedence for
    // messages.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char *value = std::getenv(name); value && *value)
            return value;
    }
    return {};
}

// An absolute path as it is; a bare name through the search path; both made canonical.
std::optional<std::string> resolveProgram(const std::string &program, std::string_view searchPath)
{
    std::error_code error;
    if (program.find('/') != std::string::npos) {
        if (!program.starts_with('/'))
            return std::nullopt;
        const fs::path path = fs::canonical(program, error);
        return error ? std::nullopt : std::optional(path.string());
    }
    while (!searchPath.empty()) {
        const auto end = searchPath.find(':');
        const std::string_view folder = searchPath.substr(0, end);
        searchPath.remove_prefix(end == std::string_view::npos ? searchPath.size() : end + 1);
        // An empty element, which a shell takes as the current folder, is passed over.
        if (folder.empty())
            continue;
        const fs::path candidate = fs::path(folder) / program;
        if (::access(candidate.c_str(), X_OK) == 0) {
            const fs::path path = fs::canonical(candidate, error);
            if (!error)
                return path.string();
        }
    }
    return std::nullopt;
}

// The program an Exec line starts: "env" and its VAR=value words are passed over.
std::optional<std::string> execProgram(const std::string &exec)
{
    const std::vector<std::string> words = execWords(exec);
    std::size_t at = 0;
    // "env LANG=C /usr/bin/app %U" gives "/usr/bin/app"; a line with nothing after the env words
    // gives no program.
    if (at < words.size() && (words[at] == "env" || words[at].ends_with("/env"))) {
        ++at;
        while (at < words.size() && (words[at].find('=') != std::string::npos || words[at].starts_with('-')))
            ++at;
    }
    return at < words.size() ? std::optional(words[at]) : std::nullopt;
}

void collect(const fs::path &folder, const fs::path &base,
             std::vector<std::pair<std::string, fs::path>> &found)
{
    std::error_code error;
    // A missing folder sets the error and adds nothing; an error while stepping ends the scan but
    // keeps what was found so far.
    for (auto it =
             fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // is_regular_file follows links, so a linked entry counts while a folder named x.desktop
        // does not.
        if (it->path().extension() != ".desktop" || !it->is_regular_file(error))
            continue;
        // The ID spells out the subfolder: "kde/foo.desktop" below base becomes "kde-foo.desktop".
        std::string id = it->path().lexically_relative(base).string();
        std::replace(id.begin(), id.end(), '/', '-');
        found.emplace_back(std::move(id), it->path());
    }
}

} // namespace

XDGDesktopApplications::XDGDesktopApplications()
    : XDGDesktopApplications(dataFoldersFromEnvironment(), languageFromEnvironment(),
                             std::getenv("PATH") ? std::getenv("PATH") : "/usr/local/bin:/usr/bin:/bin")
{
}

XDGDesktopApplications::XDGDesktopApplications(std::vector<fs::path> dataFolders, std::string language,
                                               std::string searchPath)
    : m_dataFolders(std::move(dataFolders))
    , m_language(std::move(language))
    , m_searchPath(std::move(searchPath))
{
}

std::vector<DesktopApplication> XDGDesktopApplications::applications() const
{
    std::set<std::string> seen;
    std::vector<DesktopApplication> applications;
    for (const fs::path &data : m_dataFolders) {
        const fs::path base = data / "applications";
        std::vector<std::pair<std::string, fs::path>> found;
        collect(base, base, found);
        for (const auto &[fileID, path] : found) {
            // The ID is claimed before the entry is read, so an unreadable or hidden file still
            // shadows later ones. Moving this below the checks would bring back applications the
            // user has hidden.
            if (!seen.insert(fileID).second)
                continue;
            const auto entry = readDesktopEntry(path);
            if (!entry || entry->value("Type") != "Application" || entry->isTrue("Hidden")
                || entry->isTrue("NoDisplay"))
                continue;
            DesktopApplication application;
            // collect() takes only names that end in ".desktop", so the subtraction cannot go
            // below zero.
            application.id = fileID.substr(0, fileID.size() - std::string_view(".desktop").size());
            application.name = entry->localizedValue("Name", m_language).value_or(application.id);
            application.icon = entry->localizedValue("Icon", m_language).value_or("");
            const auto exec = entry->value("Exec");
            // Both programs are resolved independently. One that is not found adds nothing, so the
            // list may be empty, and the same program in both keys appears twice.
            for (const auto &program : {entry->value("TryExec"), exec ? execProgram(*exec) : std::nullopt}) {
                if (!program)
                    continue;
                if (auto resolved = resolveProgram(*program, m_searchPath))
                    application.executables.push_back(std::move(*resolved));
            }
            applications.push_back(std::move(application));
        }
    }
    return applications;
}

} // namespace stayvant
