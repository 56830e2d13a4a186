#pragma once

#include "Core/Integrations/FolderBookmarks.h"
#include "Core/Integrations/OpenPanel.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace stayvant::testing {

// What the fake bookmarks know, kept by the test so it outlives one access object (a new process
// reads the same bookmarks).
struct FakeBookmarkState
{
    std::set<std::filesystem::path> unresolvable; // folders whose bookmarks lead nowhere
    std::set<std::string> stale;                  // bookmark data that resolves stale
    bool failCreate = false;
    bool failStart = false;
    int generation = 0; // each bookmark made gets new data
    std::map<std::filesystem::path, int> accessing;
    int stopped = 0;
};

// Bookmarks as "fake <generation> <path>".
class FakeFolderBookmarks : public FolderBookmarks
{
public:
    explicit FakeFolderBookmarks(FakeBookmarkState &state)
        : m_state(state)
    {
    }

    std::optional<std::string> create(const std::filesystem::path &folder) override
    {
        if (m_state.failCreate)
            return std::nullopt;
        return "fake " + std::to_string(++m_state.generation) + ' ' + folder.string();
    }

    std::optional<ResolvedBookmark> resolve(std::string_view data) override
    {
        if (!data.starts_with("fake "))
            return std::nullopt;
        const auto space = data.find(' ', 5);
        if (space == std::string_view::npos)
            return std::nullopt;
        std::filesystem::path folder(data.substr(space + 1));
        if (m_state.unresolvable.contains(folder))
            return std::nullopt;
        return ResolvedBookmark{folder, m_state.stale.contains(std::string(data))};
    }

    bool startAccessing(const std::filesystem::path &folder) override
    {
        if (m_state.failStart)
            return false;
        ++m_state.accessing[folder];
        return true;
    }

    void stopAccessing(const std::filesystem::path &folder) override
    {
        if (--m_state.accessing[folder] == 0)
            m_state.accessing.erase(folder);
        ++m_state.stopped;
    }

private:
    FakeBookmarkState &m_state;
};

// A panel the test answers itself.
class FakeOpenPanel : public OpenPanel
{
public:
    void begin(const OpenPanelRequest &request, OpenPanelCompletion done) override
    {
        requests.push_back(request);
        m_done = std::move(done);
    }

    bool isOpen() const { return bool(m_done); }

    void finish(std::optional<std::filesystem::path> chosen)
    {
        OpenPanelCompletion done = std::exchange(m_done, nullptr);
        done(std::move(chosen));
    }

    std::vector<OpenPanelRequest> requests;

private:
    OpenPanelCompletion m_done;
};

} // namespace stayvant::testing
