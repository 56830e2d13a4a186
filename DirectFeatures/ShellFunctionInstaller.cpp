/*
 * Every action here reads the rc file afresh, passes its text through ShellRCBlock and writes back
 * only a changed result. While `m_locate` is set the path is provisional: refresh() starts the
 * search on a worker thread and rewrite() declines, until the queued answer swaps in the found
 * file and refreshes again. write() and remove() report through their result and `lastError`, so a
 * caller follows them with refresh() to bring `status` up to date. Port changes from the model
 * lead to the same refresh().
 */
#include "DirectFeatures/ShellFunctionInstaller.h"

#include "Core/App/AppModel.h"
#include "Core/Listener/TerminalEndpoint.h"
#include "Core/Texts/LocalizedText.h"
#include "DirectFeatures/ShellRCBlock.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <cerrno>
#include <system_error>
#include <utility>

#include <sys/stat.h>

namespace stayvant {

namespace {

std::string systemMessage(int code)
{
    return std::generic_category().message(code);
}

// ConfigFile replaces a file by renaming a new one over it, which would undo the user's choice of
// making it read-only; such a file is refused as the system would refuse writing into it.
bool readOnly(const std::filesystem::path &target)
{
    struct stat status;
    // A file that is missing makes stat fail and so counts as writable, which lets a first install
    // create it.
    return ::stat(target.c_str(), &status) == 0 && (status.st_mode & S_IWUSR) == 0;
}

} // namespace

ShellFunctionInstaller::ShellFunctionInstaller(ConfigFile file, std::optional<std::string> loginShell,
                                               QObject *parent)
    : QObject(parent)
    , m_file(std::move(file))
{
    // Both zsh and an account without a shell leave the field empty, so neither gives a warning.
    if (loginShell && *loginShell != "zsh")
        m_otherLoginShell = std::move(loginShell);
}

ShellFunctionInstaller::ShellFunctionInstaller(Locate locate, const std::filesystem::path &provisional,
                                               const FileCalls &calls, std::optional<std::string> loginShell,
                                               QObject *parent)
    : ShellFunctionInstaller(ConfigFile(provisional, calls), std::move(loginShell), parent)
{
    m_locate = std::move(locate);
}

void ShellFunctionInstaller::locate()
{
    // The flag is not lowered again: one question serves the installer's whole life, however often
    // refresh() is called meanwhile.
    if (std::exchange(m_locating, true))
        return;
    // The answer comes back on the main thread, to this installer if it still exists; the question
    // has a time limit.
    QPointer<ShellFunctionInstaller> self(this);
    m_locator.setMaxThreadCount(1);
    m_locator.setExpiryTimeout(0);
    m_locator.start([locate = m_locate, self]() mutable {
        std::filesystem::path found = locate();
        // Queued to the application object, so the lambda runs on the main thread, where the
        // installer is also destroyed; the pointer tested there cannot become null halfway
        // through.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self = std::move(self), found = std::move(found)] {
                if (!self)
                    return;
                self->m_file = ConfigFile(found, self->m_file.calls());
                // Cleared before the signal and the refresh: located() must already be true for
                // listeners, and refresh() would otherwise turn back to locate().
                self->m_locate = nullptr;
                Q_EMIT self->fileLocated();
                self->refresh();
            },
            Qt::QueuedConnection);
    });
}

void ShellFunctionInstaller::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = std::move(status);
    Q_EMIT statusChanged();
}

void ShellFunctionInstaller::setHasOtherCopy(bool hasOtherCopy)
{
    if (hasOtherCopy == m_hasOtherCopy)
        return;
    m_hasOtherCopy = hasOtherCopy;
    Q_EMIT hasOtherCopyChanged();
}

void ShellFunctionInstaller::setLastError(std::optional<std::string> error)
{
    if (error == m_lastError)
        return;
    m_lastError = std::move(error);
    Q_EMIT lastErrorChanged();
}

AppModel *ShellFunctionInstaller::model() const
{
    return m_model;
}

void ShellFunctionInstaller::setModel(AppModel *model)
{
    m_model = model;
}

void ShellFunctionInstaller::refresh()
{
    // Lowered before the work, so that a port change arriving during this refresh can queue
    // another one.
    m_refreshQueued = false;
    if (m_locate)
        return locate();
    examine();
    if (m_model)
        m_model->setShellFunctionManaged(m_status.kind == Status::Kind::installed);
}

void ShellFunctionInstaller::examine()
{
    std::string text;
    try {
        text = m_file.read().value_or(std::string());
    } catch (const ConfigFileError &error) {
        setStatus(Status::unreadable(systemMessage(error.code())));
        // Both early returns leave `hasOtherCopy` at its last value, as no parsed text is there to
        // judge it by.
        return;
    }
    ShellRCBlock::Parsed parsed;
    try {
        parsed = ShellRCBlock::parse(text);
    } catch (const ShellRCBlock::Damaged &) {
        setStatus(Status::damaged());
        return;
    }
    setStatus(parsed.body ? Status::installed() : Status::notInstalled());
    setHasOtherCopy(parsed.hasOtherCopy);

    const std::optional<std::uint16_t> port = m_model ? m_model->port() : std::nullopt;
    if (!parsed.body || !port)
        return;
    // A block made for port 5000 differs from the text for 5001 and is rewritten; a matching one
    // skips the write. The model hears of the port in both cases, but not after a failed write.
    if (*parsed.body != TerminalEndpoint::shellFunction(*port) && !write(*port))
        return;
    m_model->shellFunctionRewritten(*port);
}

bool ShellFunctionInstaller::write(std::uint16_t port)
{
    const std::string function = TerminalEndpoint::shellFunction(port);
    return rewrite([&](std::string_view text) { return ShellRCBlock::install(function, text); });
}

bool ShellFunctionInstaller::remove()
{
    return rewrite([](std::string_view text) { return ShellRCBlock::strip(text); });
}

template<typename Change>
bool ShellFunctionInstaller::rewrite(Change change)
{
    if (m_locate)
        return false;
    try {
        const std::string text = m_file.read().value_or(std::string());
        const std::string changed = change(text);
        // Unchanged text is a success without a write, so removing an absent block works even on a
        // read-only file.
        if (changed != text) {
            if (readOnly(m_file.resolvedTarget()))
                throw ConfigFileError(ConfigFileError::Step::open, EACCES);
            m_file.write(changed);
        }
    } catch (const ConfigFileError &error) {
        setLastError(systemMessage(error.code()));
        return false;
    } catch (const ShellRCBlock::Damaged &) {
        // There is no system message: the warning the user sees for the file says it all.
        setLastError(localized("direct.shell.damaged", {DisplayPath::tilde(m_file.path())}));
        return false;
    }
    setLastError(std::nullopt);
    return true;
}

void ShellFunctionInstaller::watchPort()
{
    if (!m_model)
        return;
    m_lastSeenPort = m_model->port();
    // Drops the connection of an earlier call, so that calling twice does not handle each change
    // twice.
    disconnect(m_portWatch);
    m_portWatch = connect(m_model, &AppModel::listenerChanged, this, [this] { portMayHaveChanged(); });
}

void ShellFunctionInstaller::portMayHaveChanged()
{
    if (!m_model)
        return;
    const std::optional<std::uint16_t> port = m_model->port();
    if (port == m_lastSeenPort)
        return;
    m_lastSeenPort = port;
    // Several changes before the next turn of the event loop make one refresh, for the latest port.
    if (std::exchange(m_refreshQueued, true))
        return;
    QMetaObject::invokeMethod(this, &ShellFunctionInstaller::refresh, Qt::QueuedConnection);
}

} // namespace stayvant
