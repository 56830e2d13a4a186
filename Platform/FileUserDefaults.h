#pragma once

#include "Platform/UserDefaults.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

struct stat;

namespace stayvant {

// The settings store the application keeps between runs: a JSON file in which every value carries
// its type, so a number stays a number, a flag a flag and a date a date after a restart.
//
// Other processes may use the same file (another copy of the application): every change is a
// read-modify-write under an advisory lock on "<file>.lock" beside it, replacing only the key it
// changes, and the file is rewritten atomically (temporary file, fsync, rename). Reads see the
// other processes' changes: the file is read again whenever it is no longer the one last read.
// A write that fails leaves the value in memory for the rest of the session and is retried with
// the next change; the failure stays readable in lastWriteError(). A file that cannot be read or
// understood at start is moved aside (kept, never overwritten) and the store starts empty, so the
// defaults apply; one that cannot be understood later is moved aside too, and the values read
// before stay. Entries this version does not understand read as missing and are written back
// unchanged. Safe to use from several threads.
class FileUserDefaults final : public UserDefaults
{
public:
    explicit FileUserDefaults(std::filesystem::path file);
    ~FileUserDefaults() override;
    FileUserDefaults(const FileUserDefaults &) = delete;
    FileUserDefaults &operator=(const FileUserDefaults &) = delete;

    // $XDG_CONFIG_HOME/Stayvant/settings.json, else ~/.config/Stayvant/settings.json; none when
    // neither variable gives an absolute folder.
    static std::optional<std::filesystem::path> defaultPath();

    std::optional<DefaultsValue> object(std::string_view key) const override;
    void set(std::string_view key, DefaultsValue value) override;
    void remove(std::string_view key) override;

    const std::filesystem::path &file() const { return m_file; }
    // Why the last write did not reach the disk, in words for the user; none after a good write.
    std::optional<std::string> lastWriteError() const;
    // Where an unusable file was last moved to.
    std::optional<std::filesystem::path> keptAsidePath() const;

private:
    // Which version of the file was read last: any difference means someone replaced or changed it.
    struct Identity
    {
        bool exists = false;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modified = 0; // nanoseconds
        std::int64_t changed = 0;  // nanoseconds
        friend bool operator==(const Identity &, const Identity &) = default;
    };
    using Values = std::map<std::string, DefaultsValue, std::less<>>;
    using UnknownEntries = std::map<std::string, std::string, std::less<>>; // key → the entry's JSON text

    static Identity identity(const struct stat &status);
    bool changedOnDisk() const;
    void refresh() const;
    void load(bool atStart) const;
    void holdCurrentFile() const;
    void keepAside() const;
    void change(std::string_view key, std::optional<DefaultsValue> value);
    void writePending();

    const std::filesystem::path m_file;
    const std::filesystem::path m_lockFile;
    mutable std::mutex m_mutex;
    // What was last read from the file; reads refresh it.
    mutable Values m_values;
    mutable UnknownEntries m_unknownEntries;
    mutable Identity m_identity;
    // The version last read stays open, so its inode cannot go to a later version of the file.
    mutable int m_heldFile = -1;
    mutable bool m_mayWrite = true; // false while an unusable file could not be moved aside
    mutable std::optional<std::string> m_lastWriteError;
    mutable std::optional<std::filesystem::path> m_keptAside;
    // Changes not on disk yet (none = removed): they stay over what is read until a write succeeds.
    std::map<std::string, std::optional<DefaultsValue>, std::less<>> m_pending;
};

} // namespace stayvant
