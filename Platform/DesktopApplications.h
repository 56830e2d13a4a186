#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace stayvant {

// An application the desktop shows in its menus.
struct DesktopApplication
{
    std::string id;   // the desktop-file ID without ".desktop", e.g. org.gnome.Boxes
    std::string name; // the localized Name
    std::string icon; // the Icon value: a theme name or an absolute path; may be empty
    // The canonical paths of its TryExec and of the first word of its Exec line.
    std::vector<std::string> executables;

    friend bool operator==(const DesktopApplication &, const DesktopApplication &) = default;
};

class DesktopApplications
{
public:
    virtual ~DesktopApplications() = default;
    // Every visible application, each ID once.
    virtual std::vector<DesktopApplication> applications() const = 0;
};

// The entries of the XDG data folders' "applications" folders: an ID found in an earlier folder
// shadows the same ID in later ones, even when the earlier entry is hidden.
class XDGDesktopApplications final : public DesktopApplications
{
public:
    // From $XDG_DATA_HOME, $XDG_DATA_DIRS, $PATH and the messages locale.
    XDGDesktopApplications();
    XDGDesktopApplications(std::vector<std::filesystem::path> dataFolders, std::string language,
                           std::string searchPath);

    std::vector<DesktopApplication> applications() const override;

private:
    std::vector<std::filesystem::path> m_dataFolders;
    std::string m_language;
    std::string m_searchPath;
};

class FakeDesktopApplications final : public DesktopApplications
{
public:
    std::vector<DesktopApplication> applications() const override { return all; }
    std::vector<DesktopApplication> all;
};

} // namespace stayvant
