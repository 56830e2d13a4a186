#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QFileDialog;

namespace stayvant {

// What the panel for picking a folder shows.
struct OpenPanelRequest
{
    std::string message;
    std::string prompt; // the confirming button's title
    std::filesystem::path startingFolder;
};

using OpenPanelCompletion = std::function<void(std::optional<std::filesystem::path>)>;

// A panel in which the user picks one folder. Used from the main thread.
class OpenPanel
{
public:
    virtual ~OpenPanel() = default;

    // Shows a new panel. `done` runs later on the main thread with the chosen folder, or none when
    // the user cancelled or confirmed nothing; it never runs once this object is gone.
    virtual void begin(const OpenPanelRequest &request, OpenPanelCompletion done) = 0;
};

// The panel as a file dialog without a parent window: folders only, one at a time, hidden folders
// shown, no new folders.
class FileDialogOpenPanel : public OpenPanel
{
public:
    FileDialogOpenPanel() = default;
    FileDialogOpenPanel(const FileDialogOpenPanel &) = delete;
    FileDialogOpenPanel &operator=(const FileDialogOpenPanel &) = delete;
    ~FileDialogOpenPanel() override;

    void begin(const OpenPanelRequest &request, OpenPanelCompletion done) override;

private:
    std::vector<QFileDialog *> m_dialogs;
};

} // namespace stayvant
