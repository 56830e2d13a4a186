#pragma once

#include "Core/Integrations/ConfigFile.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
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

    // `loginShell`: the name of the user's login shell, none when the account has none.
    ShellFunctionInstaller(ConfigFile file, std::optional<std::string> loginShell, QObject *parent = nullptr);

    const Status &status() const { return m_status; }
    bool hasOtherCopy() const { return m_hasOtherCopy; }
    // The system's description of the last failed write or removal.
    const std::optional<std::string> &lastError() const { return m_lastError; }
    void setLastError(std::optional<std::string> error);
    // The login shell when it is not zsh: the function will not run there.
    const std::optional<std::string> &otherLoginShell() const { return m_otherLoginShell; }
    const ConfigFile &file() const { return m_file; }

    AppModel *model() const;
    void setModel(AppModel *model);

    // Reads the file again, brings an installed block up to the listener's port, and tells the model.
    void refresh();
    // Inserts the block for the port, or replaces the one there. Leaves `status` to refresh().
    bool write(std::uint16_t port);
    // Takes the block out of the file. Leaves `status` to refresh().
    bool remove();
    // From now on a change of the model's port refreshes, on a later turn of the event loop.
    void watchPort();

Q_SIGNALS:
    void statusChanged();
    void hasOtherCopyChanged();
    void lastErrorChanged();

private:
    // Reads the file into `status` and `hasOtherCopy`, and rewrites a block made for another port.
    void examine();
    void setStatus(Status status);
    void setHasOtherCopy(bool hasOtherCopy);
    // Rewrites the file with what `change` makes of its text; false with `lastError` set on failure.
    template<typename Change>
    bool rewrite(Change change);
    void portMayHaveChanged();

    ConfigFile m_file;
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
