/*
 * Reads and rewrites a user's configuration file so that a failure part-way leaves the old
 * contents in place. A rewrite first finds the real file behind any symbolic links, copies it to a
 * backup if none exists yet, then fills a temporary file in the same folder and renames it over
 * the target. The calls that change files mostly go through a table of function pointers, while
 * checks and reads go straight to the system. Failures surface as ConfigFileError with the step
 * and the errno value. Helpers at the end find the home folder and shorten paths for display.
 */
#include "Core/Integrations/ConfigFile.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace stayvant {

namespace {

// The system's open is variadic and does not fit the three-argument pointer in FileCalls, hence
// this wrapper.
int openFile(const char *path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

// errno after a failed call, or EIO when it names nothing we know.
int lastError()
{
    // Must run before any clean-up call, since close or unlink may overwrite errno.
    const int code = errno;
    return code > 0 ? code : EIO;
}

std::string temporaryName(const fs::path &target)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::random_device random;
    std::string suffix;
    // Each draw keeps four bits, giving eight hex digits: config.json may become
    // ".config.json.vantorel-1A2B3C4D". A clash is caught by O_EXCL when the file is opened.
    for (int i = 0; i < 8; ++i)
        suffix += digits[random() & 0xF];
    return "." + target.filename().string() + ".vantorel-" + suffix;
}

// Writes all of `bytes`; false with errno set when a call fails or writes nothing.
bool writeAll(const FileCalls &calls, int fd, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than asked. With 10 bytes and 4 taken, the next call starts
        // at offset 4 and asks for 6.
        const ssize_t written = calls.write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Zero bytes written sets no errno and would otherwise loop forever, so it is turned into
        // an I/O error.
        if (written == 0) {
            errno = EIO;
            return false;
        }
        done += std::size_t(written);
    }
    return true;
}

// Reads a regular file whole, refusing anything else or anything too large.
std::string readRegularFile(int fd, std::size_t limit, ConfigFileError::Step step)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        throw ConfigFileError(step, lastError());
    if (S_ISDIR(status.st_mode))
        throw ConfigFileError(step, EISDIR);
    if (!S_ISREG(status.st_mode))
        throw ConfigFileError(step, EINVAL);
    // Refuses an oversized file before reserving memory for it; the check inside the loop covers a
    // file that grows while being read.
    if (std::size_t(status.st_size) > limit)
        throw ConfigFileError(step, EFBIG);

    std::string bytes;
    bytes.reserve(std::size_t(status.st_size));
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw ConfigFileError(step, lastError());
        }
        if (count == 0)
            break;
        bytes.append(buffer.data(), std::size_t(count));
        if (bytes.size() > limit)
            throw ConfigFileError(step, EFBIG);
    }
    return bytes;
}

// Owns one descriptor and closes it on scope exit, including when readRegularFile throws. Copying
// is deleted because two owners would close the same number twice.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

ConfigFileError::ConfigFileError(Step step, int code)
    : std::system_error(code, std::generic_category())
    , m_step(step)
{
}

const FileCalls &FileCalls::real()
{
    static const FileCalls calls{&openFile, &::write, &::fsync, &::fchmod, &::close, &::rename};
    return calls;
}

// The table is kept by pointer, so a caller's own table must outlive this object. The default one
// has static lifetime.
ConfigFile::ConfigFile(fs::path path, const FileCalls &calls)
    : m_path(std::move(path))
    , m_calls(&calls)
{
}

std::optional<std::string> ConfigFile::read() const
{
    // Non-blocking, so a FIFO in the file's place cannot hang the application.
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw ConfigFileError(ConfigFileError::Step::read, lastError());
    }
    FileDescriptor file(fd);
    return readRegularFile(file.get(), maxReadSize, ConfigFileError::Step::read);
}

fs::path ConfigFile::backupPath() const
{
    fs::path backup = m_path;
    // Appends to the file name itself; the / operator would instead name a child of the file.
    backup += backupSuffix;
    return backup;
}

fs::path ConfigFile::resolvedTarget() const
{
    std::error_code error;
    fs::path path = fs::absolute(m_path, error);
    if (error)
        path = m_path;
    // Follow the chain of links, each relative to the real folder of the link before it.
    for (int hop = 0; hop < 40; ++hop) {
        // A relative link counts from the real folder that holds it. If /home/u/.x is a link to
        // /data/x, then /home/u/.x/c.json becomes /data/x/c.json before its own link is read. When
        // the folder cannot be resolved, the path stays as it is.
        const fs::path folder = fs::canonical(path.parent_path(), error);
        if (!error)
            path = folder / path.filename();
        // Fails when the path is not a link or does not exist, which ends the walk. A dangling
        // link therefore yields its missing destination, which a write then creates. The hop limit
        // stops links that point at each other.
        const fs::path link = fs::read_symlink(path, error);
        if (error)
            break;
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return path.lexically_normal();
}

void ConfigFile::makeBackup(const fs::path &target, mode_t mode) const
{
    using Step = ConfigFileError::Step;
    const fs::path backup = backupPath();
    struct stat existing;
    // lstat does not follow links, so even a dangling link at the backup's name counts as an
    // existing backup.
    if (::lstat(backup.c_str(), &existing) == 0)
        return; // made before, or the user's own: never refreshed

    const int sourceFD = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (sourceFD < 0)
        throw ConfigFileError(Step::backup, lastError());
    FileDescriptor source(sourceFD);
    const std::string bytes = readRegularFile(source.get(), SIZE_MAX, Step::backup);

    // The copy may hold secrets: it is never readable by more people than the original.
    const mode_t backupMode = mode & 0666;
    // Created with at most owner access, then widened once the contents are in. An original of
    // mode 0755 gives backupMode 0644 and a file that starts as 0600. EEXIST means another process
    // made the backup after the check above, and that one is kept.
    const int fd = m_calls->open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                                 backupMode & 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return;
        throw ConfigFileError(Step::backup, lastError());
    }
    bool ok = writeAll(*m_calls, fd, bytes);
    if (ok)
        m_calls->fchmod(fd, backupMode);
    ok = ok && m_calls->fsync(fd) == 0;
    // Saved now because the close and unlink below may change errno.
    const int error = ok ? 0 : lastError();
    m_calls->close(fd);
    // A partial copy must go: the next write would find it and take it for a finished backup.
    if (!ok) {
        ::unlink(backup.c_str());
        throw ConfigFileError(Step::backup, error);
    }
}

void ConfigFile::write(std::string_view bytes) const
{
    const fs::path target = resolvedTarget();
    mode_t mode = 0644;
    struct stat status;
    // With no file to stat there is nothing to back up, and the new file gets 0644. Otherwise the
    // mask drops the file-type bits, so 0100600 becomes 0600. A backup that fails throws here,
    // before the target is touched.
    if (::stat(target.c_str(), &status) == 0) {
        mode = status.st_mode & 07777;
        makeBackup(target, mode);
    }
    writeAtomically(target, bytes, mode, *m_calls);
}

void writeAtomically(const fs::path &target, std::string_view bytes, mode_t mode, const FileCalls &calls)
{
    using Step = ConfigFileError::Step;
    // The temporary file sits in the target's own folder because a rename cannot cross file
    // systems.
    const fs::path folder = target.parent_path();
    const fs::path temporary = folder / temporaryName(target);
    const int fd = calls.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        throw ConfigFileError(Step::open, lastError());

    // Takes the error first, then cleans up and throws, so it never returns. `open` is false once
    // close has been called: closing again could hit a descriptor another thread has since been
    // given.
    auto fail = [&](Step step, bool open) {
        const int error = lastError();
        if (open)
            calls.close(fd);
        ::unlink(temporary.c_str());
        throw ConfigFileError(step, error);
    };

    if (!writeAll(calls, fd, bytes))
        fail(Step::write, true);
    // Exactly the old mode, whatever the creation mask; set before the sync so it is durable too.
    calls.fchmod(fd, mode);
    // Syncing before the rename keeps a crash from leaving the target's name on contents that
    // never reached the disk.
    if (calls.fsync(fd) != 0)
        fail(Step::sync, true);
    // Some file systems report a delayed write error only at close, so it counts as a failed
    // write.
    if (calls.close(fd) != 0)
        fail(Step::write, false);
    if (calls.rename(temporary.c_str(), target.c_str()) != 0)
        fail(Step::rename, false);

    // Make the rename itself durable. The new contents are in place already, so a failure here
    // does not fail the write.
    const int folderFD = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFD >= 0) {
        ::fsync(folderFD);
        ::close(folderFD);
    }
}

std::optional<std::string> processVariable(std::string_view name)
{
    // The name is copied because a string_view need not end in a null character, which getenv
    // requires. A variable set to nothing yields an empty string, not none.
    if (const char *value = std::getenv(std::string(name).c_str()))
        return std::string(value);
    return std::nullopt;
}

namespace RealHome {

fs::path path()
{
    return path(processVariable);
}

fs::path path(const EnvironmentVariable &variable)
{
    // The agents read $HOME (Node's home directory, Rust's), so their folders are where it says.
    if (const std::optional<std::string> home = variable("HOME"); home && fs::path(*home).is_absolute())
        return fs::path(*home);
    // Holds the strings that entry points into, so pw_dir is copied into a path before the buffer
    // goes away.
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd *result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result
        && result->pw_dir && *result->pw_dir)
        return fs::path(result->pw_dir);
    return fs::path("/");
}

} // namespace RealHome

namespace DisplayPath {

std::string tilde(const fs::path &path)
{
    return tilde(path, RealHome::path());
}

std::string tilde(const fs::path &path, const fs::path &home)
{
    // Trailing slashes are dropped so that the separator test below lines up; a home of "/" keeps
    // its one.
    std::string homeText = home.string();
    while (homeText.size() > 1 && homeText.back() == '/')
        homeText.pop_back();
    const std::string text = path.string();
    // The slash after the prefix keeps sibling names apart: with home /home/ann, /home/ann/x
    // becomes ~/x while /home/anna/x is unchanged. The home folder itself is also returned in
    // full.
    if (text.size() > homeText.size() && text.compare(0, homeText.size(), homeText) == 0
        && text[homeText.size()] == '/')
        return "~" + text.substr(homeText.size());
    return text;
}

} // namespace DisplayPath

} // namespace stayvant
