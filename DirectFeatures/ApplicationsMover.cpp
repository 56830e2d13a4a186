/*
 * Offers to install the running program in the user's home when it was started from a disk image,
 * a read-only or removable place, or the download folder. The constructor fills in each service
 * the caller left empty, and the other methods reach the system largely through those services.
 * The move runs in a fixed order: decide, ask, install, put a downloaded original in the trash,
 * arrange the relaunch, quit. Installing first asks other running copies to end, then prepares
 * temporary files beside their targets and renames them into place; a failure there travels as an
 * exception and is shown to the user.
 */
#include "DirectFeatures/ApplicationsMover.h"

#include "Core/Integrations/ConfigFile.h"
#include "Core/Texts/LocalizedText.h"
#include "Platform/LoginItem.h"
#include "Platform/Relauncher.h"
#include "Platform/RunningApplications.h"
#include "Platform/Trash.h"
#include "Platform/ViewModuleLocation.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stayvant {

namespace fs = std::filesystem;

namespace {

std::string systemError(int code)
{
    return std::strerror(code);
}

bool askWithMessageBox()
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Stayvant"),
                    QString::fromStdString(localized("direct.move.title")));
    box.setInformativeText(QString::fromStdString(localized("direct.move.text")));
    QPushButton *confirm =
        box.addButton(QString::fromStdString(localized("direct.move.confirm")), QMessageBox::AcceptRole);
    QPushButton *notNow =
        box.addButton(QString::fromStdString(localized("direct.move.notNow")), QMessageBox::RejectRole);
    box.setDefaultButton(confirm);
    // Escape or closing the box counts as "not now", so only a click on the confirm button, or
    // Enter on it as the default, gives true.
    box.setEscapeButton(notNow);
    box.exec();
    return box.clickedButton() == confirm;
}

void failureMessageBox(const std::string &reason)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Stayvant"),
                    QString::fromStdString(localized("direct.move.failed")));
    box.setInformativeText(QString::fromStdString(reason));
    box.exec();
}

// Copies in blocks of 64 KiB until the source ends; an empty source succeeds with nothing written.
// `fd` stays open on every path, because it belongs to the caller, while the source is closed
// here. On failure `error` holds the system's text.
bool copyBytes(const fs::path &source, int fd, std::string &error)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = systemError(errno);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = systemError(errno);
            ::close(in);
            return false;
        }
        // A write may take less than it was given: of 65536 bytes it may accept 40000, and the
        // next round then offers the remaining 25536 from that offset.
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::write(fd, buffer.data() + written, size_t(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            // A write of 0 bytes sets no errno, so it is reported as a full disk instead of being
            // tried again without end.
            if (w <= 0) {
                error = systemError(w < 0 ? errno : ENOSPC);
                ::close(in);
                return false;
            }
            written += w;
        }
    }
    ::close(in);
    return true;
}

QByteArray resource(const char *path)
{
    QFile file(QString::fromUtf8(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The packaged desktop entry, its program replaced by the installed one (without the login marker).
std::string desktopEntryFor(const fs::path &program)
{
    // The line comes from the login item, so it may end with the argument that marks a start at
    // login. Left in, a start from the menu would look like one at login.
    std::string exec = AutostartLoginItem::execLine(program);
    const std::string marker = " " + std::string(AutostartLoginItem::launchedAtLoginArgument);
    if (exec.ends_with(marker))
        exec.resize(exec.size() - marker.size());
    const std::string packaged = resource(":/stayvant/install/stayvant.desktop").toStdString();
    std::string entry;
    std::size_t start = 0;
    while (start < packaged.size()) {
        std::size_t end = packaged.find('\n', start);
        if (end == std::string::npos)
            end = packaged.size();
        const std::string_view line(packaged.data() + start, end - start);
        // Each line that begins with "Exec=" is replaced, in whichever group it stands; "TryExec="
        // does not match and is kept. A last line without a newline gains one.
        entry += line.starts_with("Exec=") ? "Exec=" + exec : std::string(line);
        entry += '\n';
        start = end + 1;
    }
    return entry;
}

// Compares the files themselves, not their paths, so a symbolic or hard link to the same file
// matches. A file that cannot be examined counts as different.
bool sameFile(const fs::path &a, const fs::path &b)
{
    std::error_code error;
    return fs::equivalent(a, b, error) && !error;
}

} // namespace

// The text becomes what(), which is what moveIfNeeded() hands to showFailure.
ApplicationsMover::MoveError::MoveError(Kind kind, const std::string &text)
    : std::runtime_error(text)
    , m_kind(kind)
{
}

// After this, `home` and `self` hold values and the pointers to the trash and the process list are
// set, so the other methods use them unchecked. `relauncher` may stay null; moveIfNeeded() then
// makes its own.
ApplicationsMover::ApplicationsMover(MoverServices services)
    : m_services(std::move(services))
{
    // Static because only their addresses are kept in the services; they must outlive this
    // constructor.
    static XdgTrash trash;
    static ProcRunningApplications running;
    if (!m_services.home)
        m_services.home = RealHome::path();
    if (!m_services.locate)
        m_services.locate = [] { return locateExecutable({"/", ApplicationsMover::downloadFolder()}); };
    if (!m_services.form)
        m_services.form = [] { return installationForm(); };
    if (!m_services.unattended)
        m_services.unattended = [] { return QGuiApplication::platformName() == u"offscreen"; };
    if (!m_services.askToMove)
        m_services.askToMove = askWithMessageBox;
    if (!m_services.showFailure)
        m_services.showFailure = failureMessageBox;
    if (!m_services.trash)
        m_services.trash = &trash;
    if (!m_services.running)
        m_services.running = &running;
    if (!m_services.self)
        m_services.self = ::getpid();
    // Queued, because QCoreApplication::quit() does nothing before the event loop runs. The queued
    // call is delivered once the loop has started.
    if (!m_services.quit)
        m_services.quit = [] {
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        };
    if (!m_services.copy)
        m_services.copy = copyBytes;
}

std::optional<fs::path> ApplicationsMover::downloadFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Desktops may point a user folder they do not use at the home folder. Accepting that would
    // make each program under the home folder look like a download.
    if (folder.isEmpty() || QDir(folder) == QDir(QDir::homePath()))
        return std::nullopt;
    return fs::path(folder.toStdString());
}

ApplicationsMover::Destination ApplicationsMover::destination() const
{
    const fs::path &home = *m_services.home;
    const fs::path program = home / ".local/bin/Stayvant";
    return {program, ViewModuleLocation::installedPath(program.parent_path()),
            home / ".local/share/applications/stayvant.desktop",
            home / ".local/share/icons/hicolor/scalable/apps/stayvant.svg"};
}

bool ApplicationsMover::shouldOffer(const ExecutableLocation &location) const
{
    // A package is the package manager's to update; a FUSE mount may be anything (an AppImage
    // included); a build tree is a developer's.
    if (location.executable.empty() || location.fuse || location.inBuildTree)
        return false;
    // The installed copy must not offer to install itself, even when it was started through a
    // link.
    if (sameFile(location.executable, destination().program))
        return false;
    return location.diskImage || location.readOnly || location.removable || location.inDownloadFolder;
}

// True means that the installed copy has been arranged to start and this process has been asked to
// quit. Each other outcome gives false: nothing to move, "not now", or a failed installation,
// which has been shown by then.
bool ApplicationsMover::moveIfNeeded()
{
    // Comes before anything that could open a dialog, since nobody is there to answer it.
    if (m_services.unattended())
        return false;
    if (m_services.form() == InstallationForm::package)
        return false;
    const ExecutableLocation location = m_services.locate();
    if (!shouldOffer(location) || !m_services.askToMove())
        return false;
    try {
        install(location.executable);
    } catch (const std::exception &error) {
        m_services.showFailure(error.what());
        return false;
    }
    const bool fromMedia = location.diskImage || location.readOnly || location.removable;
    // Only a plain download is cleared away. A read-only image mounted inside the download folder
    // sets both flags, and its program stays where it is.
    if (location.inDownloadFolder && !fromMedia) {
        std::string ignored;
        // The installation has already succeeded, so a failure to trash the original is ignored
        // and does not stop the relaunch.
        m_services.trash->moveToTrash(location.executable, &ignored);
        const fs::path module = location.executable.parent_path() / ViewModuleLocation::fileName();
        std::error_code error;
        if (fs::is_regular_file(module, error))
            m_services.trash->moveToTrash(module, &ignored);
    }
    std::optional<std::string> device;
    // Stays empty for media that is merely read-only or removable; only a disk image with a known
    // mount passes its device on.
    if (location.diskImage && location.mount)
        device = location.mount->source;
    // Arranged before quitting, while this process is still there to do it.
    if (m_services.relauncher) {
        m_services.relauncher->relaunch(*m_services.self, destination().program, device);
    } else {
        ShellRelauncher relauncher(*m_services.home);
        relauncher.relaunch(*m_services.self, destination().program, device);
    }
    m_services.quit();
    return true;
}

// Throws MoveError on the failures it handles. The source must not be the installed program
// itself, which shouldOffer() rules out, since the target is moved to the trash on the way.
void ApplicationsMover::install(const fs::path &source) const
{
    const Destination target = destination();
    std::error_code error;
    fs::create_directories(target.program.parent_path(), error);
    if (error)
        throw MoveError(MoveError::Kind::copyFailed, error.message());

    // Does not follow links, so a dangling link at the target still counts as something to
    // replace.
    const bool replacing = fs::symlink_status(target.program, error).type() != fs::file_type::not_found;
    // Done before any temporary file exists, so a copy that will not end leaves nothing to unlink.
    if (replacing)
        quitOtherCopy(target.program);

    // The new copy is complete beside the old one before the old one goes.
    std::vector<std::string> temporaries;
    // Each call throws, so the code after a call runs only when the step worked. From the first
    // temporary on, failures have to go through here, or the hidden files would stay behind.
    const auto abandon = [&temporaries](const std::string &reason) {
        for (const std::string &temporary : temporaries)
            ::unlink(temporary.c_str());
        throw MoveError(MoveError::Kind::copyFailed, reason);
    };
    const auto copyBeside = [this, &temporaries, &abandon](const fs::path &from, const fs::path &to, mode_t mode) {
        // In the target's own folder, so that the later rename stays within one directory and
        // replaces the name in a single step. mkostemp() writes the chosen name back into this
        // string.
        std::string temporary = (to.parent_path() / ".Stayvant-XXXXXX").string();
        const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0)
            abandon(systemError(errno));
        temporaries.push_back(temporary);
        std::string reason;
        bool copied = m_services.copy(from, fd, reason);
        // mkostemp() creates the file readable by its owner alone, so the mode is set here. The
        // sync puts the contents on disk before the rename gives them their final name.
        if (copied && (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)) {
            reason = systemError(errno);
            copied = false;
        }
        ::close(fd);
        if (!copied)
            abandon(reason);
        return temporary;
    };
    const std::string program = copyBeside(source, target.program, 0755);
    // The module the source loads travels with it, so the installed copy shows its windows too.
    const std::optional<fs::path> sourceModule = ViewModuleLocation::find(source.parent_path());
    std::string module;
    if (sourceModule) {
        fs::create_directories(target.viewModule.parent_path(), error);
        if (error)
            abandon(error.message());
        module = copyBeside(*sourceModule, target.viewModule, 0644);
    }

    try {
        fs::create_directories(target.desktopEntry.parent_path());
        fs::create_directories(target.icon.parent_path());
        writeAtomically(target.desktopEntry, desktopEntryFor(target.program), 0644);
        const QByteArray icon = resource(":/stayvant/install/stayvant.svg");
        writeAtomically(target.icon, std::string_view(icon.constData(), std::size_t(icon.size())), 0644);
    } catch (const std::system_error &failure) {
        // Filesystem errors derive from std::system_error, so this also catches the folders that
        // could not be created.
        abandon(systemError(failure.code().value()));
    }

    std::string reason;
    // The new files are complete by now, so only renames are left once the old program has gone.
    if (replacing && !m_services.trash->moveToTrash(target.program, &reason))
        abandon(reason);
    if (sourceModule && ::rename(module.c_str(), target.viewModule.c_str()) != 0)
        abandon(systemError(errno));
    // A module left by an earlier installation does not belong to the new program. That there is
    // none to remove is no error.
    if (!sourceModule)
        fs::remove(target.viewModule, error);
    // Last, so the module is already in place when the program appears under its final name.
    if (::rename(program.c_str(), target.program.c_str()) != 0)
        abandon(systemError(errno));
}

void ApplicationsMover::quitOtherCopy(const fs::path &program) const
{
    std::error_code error;
    // Resolves links, so the result can be compared with the executables of running processes. A
    // dangling link fails here, and there is nothing to ask to quit.
    const fs::path target = fs::canonical(program, error);
    if (error)
        return;
    const auto others = [this, &target] {
        std::vector<pid_t> found;
        for (const RunningApplication &application : m_services.running->running()) {
            // This process is left out, or it would send itself the signal.
            if (application.pid == *m_services.self || application.terminated)
                continue;
            if (application.executable == target || sameFile(application.executable, target))
                found.push_back(application.pid);
        }
        return found;
    };
    std::vector<pid_t> running = others();
    if (running.empty())
        return;
    // SIGTERM is a request that lets a copy shut down in its own way; nothing stronger follows if
    // it stays.
    for (const pid_t pid : running)
        ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + m_services.quitWait;
    // Each round handles pending events, so the application keeps responding, then sleeps 100 ms
    // and reads the process list afresh. With nothing left running the wait ends early.
    while (!running.empty() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        QThread::msleep(100);
        running = others();
    }
    // Stops the installation before anything has been copied, with the old program still in its
    // place.
    if (!running.empty())
        throw MoveError(MoveError::Kind::otherCopyRunning, localized("direct.move.otherCopyRunning"));
}

} // namespace stayvant
