#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/types.h>

namespace stayvant {

// A failed read or write of a configuration file: the errno-style code of the failing call.
class ConfigFileError : public std::system_error
{
public:
    enum class Step { read, backup, open, write, sync, rename };

    ConfigFileError(Step step, int code);

    Step step() const { return m_step; }
    int code() const { return std::system_error::code().value(); }

private:
    Step m_step;
};

// The system calls a rewrite makes, so tests can make any one of them fail.
struct FileCalls
{
    int (*open)(const char *path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void *buffer, std::size_t count);
    int (*fsync)(int fd);
    int (*fchmod)(int fd, mode_t mode);
    int (*close)(int fd);
    int (*rename)(const char *from, const char *to);

    static const FileCalls &real();
};

// The one way a user's configuration file is read and rewritten: the file is replaced in one step
// (temporary file beside the real target, synced, renamed over it), keeps its permission bits,
// stays a link when it was one, and a copy of it as it was before the first change is kept once.
class ConfigFile
{
public:
    static constexpr std::string_view backupSuffix = ".vantorel-backup";
    // Larger files are not settings files; reading one is refused rather than exhausting memory.
    static constexpr std::size_t maxReadSize = 8 * 1024 * 1024;

    explicit ConfigFile(std::filesystem::path path, const FileCalls &calls = FileCalls::real());

    // The path as the caller named it (it may be a symbolic link).
    const std::filesystem::path &path() const { return m_path; }
    const FileCalls &calls() const { return *m_calls; }

    // The file's bytes, or none when no file exists there (a dangling link included). Anything
    // else (not a regular file, too large, no permission) throws ConfigFileError.
    std::optional<std::string> read() const;

    // Replaces the file's contents. Throws ConfigFileError; the file is then as it was.
    void write(std::string_view bytes) const;

    // Beside the caller's name: "<name>.vantorel-backup".
    std::filesystem::path backupPath() const;

    // The file a write replaces: the path with every symbolic link resolved.
    std::filesystem::path resolvedTarget() const;

private:
    void makeBackup(const std::filesystem::path &target, mode_t mode) const;

    std::filesystem::path m_path;
    const FileCalls *m_calls;
};

// One variable of an environment; none when it is not set.
using EnvironmentVariable = std::function<std::optional<std::string>(std::string_view name)>;
// This process's environment.
std::optional<std::string> processVariable(std::string_view name);

// The home folder of the process's user as the agents take it: $HOME when it is an absolute path,
// otherwise the account database's home.
namespace RealHome {
std::filesystem::path path();
std::filesystem::path path(const EnvironmentVariable &variable);
} // namespace RealHome

// Replaces the file at `target` (no links followed) in one step: a temporary file beside it, written,
// given exactly `mode`, synced, renamed over it, then the folder synced. Throws ConfigFileError; the
// file is then as it was and no temporary file is left.
void writeAtomically(const std::filesystem::path &target, std::string_view bytes, mode_t mode,
                     const FileCalls &calls = FileCalls::real());

// A path shown with "~" in place of the home folder.
namespace DisplayPath {
std::string tilde(const std::filesystem::path &path);
std::string tilde(const std::filesystem::path &path, const std::filesystem::path &home);
} // namespace DisplayPath

} // namespace stayvant
