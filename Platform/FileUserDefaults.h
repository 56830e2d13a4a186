#pragma once

#include "Platform/UserDefaults.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace stayvant {

// The settings store the application keeps between runs: a JSON file in which every value carries
// its type, so a number stays a number, a flag a flag and a date a date after a restart.
//
// Each change rewrites the file atomically (temporary file, fsync, rename). A write that fails
// leaves the value in memory for the rest of the session and is retried with the next change; the
// failure stays readable in lastWriteError(). A file that cannot be read or understood is moved
// aside (kept, never overwritten) and the store starts empty, so the defaults apply. Entries this
// version does not understand read as missing and are written back unchanged.
class FileUserDefaults final : public UserDefaults
{
public:
    explicit FileUserDefaults(std::filesystem::path file);

    // $XDG_CONFIG_HOME/Stayvant/settings.json, else ~/.config/Stayvant/settings.json; none when
    // neither variable gives an absolute folder.
    static std::optional<std::filesystem::path> defaultPath();

    std::optional<DefaultsValue> object(std::string_view key) const override;
    void set(std::string_view key, DefaultsValue value) override;
    void remove(std::string_view key) override;

    const std::filesystem::path &file() const { return m_file; }
    // Why the last write did not reach the disk, in words for the user; none after a good write.
    const std::optional<std::string> &lastWriteError() const { return m_lastWriteError; }
    // Where an unusable file found at start was moved to.
    const std::optional<std::filesystem::path> &keptAsidePath() const { return m_keptAside; }

private:
    void load();
    void keepAside();
    std::string serialized() const;
    void save();

    std::filesystem::path m_file;
    std::map<std::string, DefaultsValue, std::less<>> m_values;
    std::map<std::string, std::string, std::less<>> m_unknownEntries; // key → the entry's JSON text
    bool m_mayWrite = true; // false when an unusable file could not be moved aside
    std::optional<std::string> m_lastWriteError;
    std::optional<std::filesystem::path> m_keptAside;
};

} // namespace stayvant
