#pragma once

#include "Core/Integrations/ConfigFile.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace stayvant {

class AppModel;

// Keeps the zsh `stayvant` function in the user's rc file inside its marked block: reports what the
// file holds, adds or removes the block when the user asks, and rewrites an installed block when the
// listener's port changes. Tells the model whether it manages the function and for which port.
// Main thread only; reads and writes go through ConfigFile (the file is small).
class ShellFunctionInstaller : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasOtherCopy READ hasOtherCopy NOTIFY hasOtherCopyChanged)

public:
    // What the last read of the file found.
    struct Status
    {
        enum class Kind { unreadable, notInstalled, installed, damaged };
        Kind kind = Kind::notInstalled;
        std::string message; // unreadable: the system's description of the error

        static Status unreadable(std::string message) { return {Kind::unreadable, std::move(message)}; }
        static Status notInstalled() { return {Kind::notInstalled, {}}; }
        static Status installed() { return {Kind::installed, {}}; }
        static Status damaged() { return {Kind::damaged, {}}; }
        friend bool operator==(const Status &, const Status &) = default;
    };

    // Finds the rc file; it may take a while (zsh is asked), so it runs off the main thread.
    using Locate = std::function<std::filesystem::path()>;

    // `loginShell`: the name of the user's login shell, none when the account has none.
    ShellFunctionInstaller(ConfigFile file, std::optional<std::string> loginShell, QObject *parent = nullptr);
    // The rc file found by `locate`, asked once, on a worker thread, when the file is first needed;
    // until the answer `file()` is `provisional`, and nothing is read or written.
    ShellFunctionInstaller(Locate locate, const std::filesystem::path &provisional, const FileCalls &calls,
                           std::optional<std::string> loginShell, QObject *parent = nullptr);

    const Status &status() const { return m_status; }
    bool hasOtherCopy() const { return m_hasOtherCopy; }
    // The system's description of the last failed write or removal.
    const std::optional<std::string> &lastError() const { return m_lastError; }
    void setLastError(std::optional<std::string> error);
    // The login shell when it is not zsh: the function will not run there.
    const std::optional<std::string> &otherLoginShell() const { return m_otherLoginShell; }
    const ConfigFile &file() const { return m_file; }
    // Whether `file()` is the rc file found, not the provisional guess.
    bool located() const { return !m_locate; }

    AppModel *model() const;
    void setModel(AppModel *model);

    // Reads the file again, brings an installed block up to the listener's port, and tells the model.
    // Before the file is located: starts locating it, and refreshes once it is.
    void refresh();
    // Inserts the block for the port, or replaces the one there. Leaves `status` to refresh(). False,
    // with nothing done, before the file is located.
    bool write(std::uint16_t port);
    // Takes the block out of the file. Leaves `status` to refresh(). False before the file is located.
    bool remove();
    // From now on a change of the model's port refreshes, on a later turn of the event loop.
    void watchPort();

Q_SIGNALS:
    void statusChanged();
    void hasOtherCopyChanged();
    void lastErrorChanged();
    // The rc file was located: `file()` is the real one now.
    void fileLocated();

private:
    // Reads the file into `status` and `hasOtherCopy`, and rewrites a block made for another port.
    void examine();
    void setStatus(Status status);
    void setHasOtherCopy(bool hasOtherCopy);
    // Rewrites the file with what `change` makes of its text; false with `lastError` set on failure.
    template<typename Change>
    bool rewrite(Change change);
    void portMayHaveChanged();
    void locate();

    ConfigFile m_file;
    // Set until the file is located.
    Locate m_locate;
    bool m_locating = false;
    // Its one thread ends as soon as the answer is in, so nothing lingers after start-up; waits for
    // the question when the installer goes.
    QThreadPool m_locator;
    std::optional<std::string> m_otherLoginShell;
    Status m_status;
    bool m_hasOtherCopy = false;
    std::optional<std::string> m_lastError;
    QPointer<AppModel> m_model;
    QMetaObject::Connection m_portWatch;
    std::optional<std::uint16_t> m_lastSeenPort;
    bool m_refreshQueued = false;
};

} // namespace stayvant
