/*
 * Stores typed settings in a JSON file shared between threads and processes. A change enters
 * m_pending, then writePending() takes the file lock, loads a newer version if there is one, lays
 * the pending changes over copies of the loaded maps, writes them and only then adopts the copies
 * and clears m_pending. A read is answered from m_pending if the key is there, else from the
 * loaded values after refresh() has looked for a newer file. m_mutex guards this state: the public
 * methods and change() take it, while refresh(), load(), keepAside(), holdCurrentFile() and
 * writePending() expect it to be held.
 */
#include "Platform/FileUserDefaults.h"

#include "Core/Integrations/ConfigFile.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stayvant {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int formatVersion = 1;
constexpr auto formatKey = "format";
// load() takes a file without an object under this key for a damaged one, so renaming the key
// would set existing settings files aside.
constexpr auto valuesKey = "values";

// Each value becomes an object with one member whose key names its type, such as {"int": 5}.
// decode() looks for the same tags, so both must change together.
json encode(const DefaultsValue &value)
{
    struct Encoder
    {
        // The double braces make an object with one member; a single pair would become a
        // two-element array.
        json operator()(bool flag) const { return {{"bool", flag}}; }
        json operator()(std::int64_t integer) const { return {{"int", integer}}; }
        json operator()(double real) const { return {{"double", real}}; }
        json operator()(const std::string &text) const { return {{"string", text}}; }
        json operator()(Date date) const { return {{"date", secondsSince1970(date)}}; }
        json operator()(const std::vector<std::string> &texts) const { return {{"strings", texts}}; }
    };
    return std::visit(Encoder{}, value);
}

// Accepts just the shape encode() writes. More than one member, an unknown tag or a payload of the
// wrong type gives nullopt, and load() then keeps the entry as unknown.
std::optional<DefaultsValue> decode(const json &entry)
{
    if (!entry.is_object() || entry.size() != 1)
        return std::nullopt;
    const auto only = entry.begin();
    const std::string &tag = only.key();
    const json &payload = only.value();
    if (tag == "bool" && payload.is_boolean())
        return DefaultsValue(payload.get<bool>());
    if (tag == "int" && payload.is_number_integer()) {
        // The parser holds non-negative integers as unsigned. Without this check
        // 9223372036854775808, one above INT64_MAX, would turn negative.
        if (payload.is_number_unsigned() && payload.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            return std::nullopt;
        return DefaultsValue(payload.get<std::int64_t>());
    }
    // is_number() also takes integers, so {"double": 3} reads as 3.0.
    if (tag == "double" && payload.is_number())
        return DefaultsValue(payload.get<double>());
    if (tag == "string" && payload.is_string())
        return DefaultsValue(payload.get<std::string>());
    if (tag == "date" && payload.is_number())
        return DefaultsValue(dateFromSecondsSince1970(payload.get<double>()));
    if (tag == "strings" && payload.is_array()) {
        std::vector<std::string> texts;
        // One item that is not a string rejects the whole list, so the entry is kept in full
        // rather than shortened.
        for (const json &item : payload) {
            if (!item.is_string())
                return std::nullopt;
            texts.push_back(item.get<std::string>());
        }
        return DefaultsValue(std::move(texts));
    }
    return std::nullopt;
}

std::string describe(const char *what, const fs::path &path, int error)
{
    return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

// Nanoseconds since 1970 fit into 64 bits until the year 2262.
std::int64_t nanoseconds(const struct timespec &time)
{
    return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The lock every writer of the file holds from reading it to renaming the new version over it.
class WriteLock
{
public:
    // The lock sits on a file of its own because each write renames a new file over the settings:
    // a lock on the old one would not stop a writer that opens the new one. O_CLOEXEC keeps a
    // started program from inheriting the descriptor and with it the lock.
    explicit WriteLock(const fs::path &path)
        : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
        if (m_fd < 0) {
            m_error = errno;
            return;
        }
        // Waits until the lock is free. A signal can interrupt the wait, which is then taken up
        // again; other errors leave held() false.
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                // Saved before close(), which may change errno.
                m_error = errno;
                ::close(std::exchange(m_fd, -1));
                return;
            }
        }
    }
    ~WriteLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    WriteLock(const WriteLock &) = delete;
    WriteLock &operator=(const WriteLock &) = delete;

    bool held() const { return m_fd >= 0; }
    int error() const { return m_error; }

private:
    int m_fd;
    int m_error = 0;
};

// Lays one pending change over the given maps. The unknown entry goes first, so a key never stands
// in both maps; removing a key that is in neither does nothing.
void apply(std::string_view key, const std::optional<DefaultsValue> &value,
           std::map<std::string, DefaultsValue, std::less<>> &values,
           std::map<std::string, std::string, std::less<>> &unknownEntries)
{
    if (auto it = unknownEntries.find(key); it != unknownEntries.end())
        unknownEntries.erase(it);
    if (value)
        values.insert_or_assign(std::string(key), *value);
    else if (auto it = values.find(key); it != values.end())
        values.erase(it);
}

std::string serialized(const std::map<std::string, DefaultsValue, std::less<>> &values,
                       const std::map<std::string, std::string, std::less<>> &unknownEntries)
{
    json entries = json::object();
    // The text came from dump() in load(), so it parses again without throwing.
    for (const auto &[key, entry] : unknownEntries)
        entries[key] = json::parse(entry);
    for (const auto &[key, value] : values)
        entries[key] = encode(value);
    const json document{{formatKey, formatVersion}, {valuesKey, entries}};
    // Invalid UTF-8 in a text must not make the whole file unwritable.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

} // namespace

FileUserDefaults::FileUserDefaults(fs::path file)
    : m_file(std::move(file))
    , m_lockFile(fs::path(m_file) += ".lock")
{
    // Without a folder there is no file to read and no writer to wait for.
    std::error_code error;
    // Declared outside the if so that it lasts to the end of the constructor: load() may move a
    // damaged file aside, and another process must not replace the file meanwhile.
    std::optional<WriteLock> lock;
    if (fs::is_directory(m_file.parent_path(), error))
        lock.emplace(m_lockFile);
    const std::lock_guard guard(m_mutex);
    load(/*atStart=*/true);
}

FileUserDefaults::~FileUserDefaults()
{
    if (m_heldFile >= 0)
        ::close(m_heldFile);
}

// An empty or relative XDG_CONFIG_HOME counts as unset, and the same test applies to HOME.
std::optional<fs::path> FileUserDefaults::defaultPath()
{
    fs::path base;
    const char *config = std::getenv("XDG_CONFIG_HOME");
    const char *home = std::getenv("HOME");
    if (config && fs::path(config).is_absolute())
        base = config;
    else if (home && fs::path(home).is_absolute())
        base = fs::path(home) / ".config";
    else
        return std::nullopt;
    return base / "Stayvant" / "settings.json";
}

// The change time is included because a program can set the modification time back, and a new
// version may have the same size. A mere chmod therefore also looks like a change, which costs one
// extra read.
FileUserDefaults::Identity FileUserDefaults::identity(const struct stat &status)
{
    return Identity{true,
                    std::uint64_t(status.st_dev),
                    std::uint64_t(status.st_ino),
                    std::int64_t(status.st_size),
                    nanoseconds(status.st_mtim),
                    nanoseconds(status.st_ctim)};
}

// Replaces the descriptor and the identity together, so both describe the same version; for a
// missing file they end as -1 and an empty Identity. Nothing is read through the descriptor, it
// just keeps the inode in use.
void FileUserDefaults::holdCurrentFile() const
{
    if (m_heldFile >= 0)
        ::close(std::exchange(m_heldFile, -1));
    m_identity = Identity{};
    // Non-blocking, so a FIFO in the file's place cannot hang the application.
    m_heldFile = ::open(m_file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // One that cannot be opened is still told apart from its next version by its status.
    struct stat status;
    // fstat() describes the file held open even if the path has been given to a new one since.
    if (m_heldFile >= 0 ? ::fstat(m_heldFile, &status) == 0 : ::stat(m_file.c_str(), &status) == 0)
        m_identity = identity(status);
}

bool FileUserDefaults::changedOnDisk() const
{
    struct stat status;
    // A missing file counts as an empty Identity, so one that was missing before and still is does
    // not look changed.
    return (::stat(m_file.c_str(), &status) == 0 ? identity(status) : Identity{}) != m_identity;
}

// Must not be called with a WriteLock held: flock() treats a second open of the lock file as
// another owner, so the thread would wait for itself. writePending() calls load() directly for
// that reason.
void FileUserDefaults::refresh() const
{
    if (!changedOnDisk())
        return;
    // Another version: read it once its writer is done.
    const WriteLock lock(m_lockFile);
    load(/*atStart=*/false);
}

void FileUserDefaults::load(bool atStart) const
{
    // The identity is taken before the bytes are read: a change in between is seen by the next
    // look, never missed.
    holdCurrentFile();
    std::optional<std::string> contents;
    try {
        contents = ConfigFile(m_file).read();
    } catch (const ConfigFileError &) {
        // At start the defaults apply. Later, something in the file's place that cannot be read is
        // not a new version of the settings: what was read before stays.
        if (atStart)
            keepAside();
        return;
    }
    if (!contents) {
        // Gone while running: what was read before stays, and the next write puts it back.
        m_mayWrite = true;
        return;
    }
    // With exceptions off, broken JSON gives a discarded value that is not an object, so it takes
    // the same way as JSON of the wrong shape. contains() must come before the [] look-up, which
    // on a const object requires the key to exist.
    const json document = json::parse(*contents, nullptr, /*allow_exceptions=*/false);
    if (!document.is_object() || !document.contains(valuesKey) || !document[valuesKey].is_object()) {
        keepAside();
        return;
    }
    // Filled apart and moved in at the end, so the earlier returns leave the previous values
    // whole.
    Values values;
    UnknownEntries unknownEntries;
    for (const auto &[key, entry] : document[valuesKey].items()) {
        if (auto value = decode(entry))
            values.insert_or_assign(key, std::move(*value));
        else
            unknownEntries.insert_or_assign(key, entry.dump());
    }
    m_values = std::move(values);
    m_unknownEntries = std::move(unknownEntries);
    m_mayWrite = true;
}

void FileUserDefaults::keepAside() const
{
    fs::path aside = m_file;
    aside += ".damaged";
    std::error_code error;
    // Tries settings.json.damaged, then .damaged-2, .damaged-3 and so on, since rename() would
    // replace an earlier kept file. symlink_status() does not follow links, so a dangling link
    // also counts as a taken name.
    for (int n = 2; fs::symlink_status(aside, error).type() != fs::file_type::not_found; ++n) {
        aside = m_file;
        aside += ".damaged-" + std::to_string(n);
    }
    if (std::rename(m_file.c_str(), aside.c_str()) == 0) {
        m_keptAside = aside;
        m_mayWrite = true;
        // Records that the path is now empty, so the next look reports a change only once a new
        // file appears there.
        holdCurrentFile();
        return;
    }
    // Never write over a file we could not keep.
    m_mayWrite = false;
    m_lastWriteError = describe("Could not set aside the unreadable settings file", m_file, errno);
}

std::optional<DefaultsValue> FileUserDefaults::object(std::string_view key) const
{
    const std::lock_guard guard(m_mutex);
    // A pending removal holds nullopt, which is returned as it is: the key reads as missing
    // although the file may still contain it.
    if (auto pending = m_pending.find(key); pending != m_pending.end())
        return pending->second;
    refresh();
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

void FileUserDefaults::set(std::string_view key, DefaultsValue value)
{
    change(key, std::move(value));
}

void FileUserDefaults::remove(std::string_view key)
{
    change(key, std::nullopt);
}

std::optional<std::string> FileUserDefaults::lastWriteError() const
{
    const std::lock_guard guard(m_mutex);
    return m_lastWriteError;
}

std::optional<fs::path> FileUserDefaults::keptAsidePath() const
{
    const std::lock_guard guard(m_mutex);
    return m_keptAside;
}

// Records the change before trying to write, so a failed write loses nothing. A newer change to
// the same key replaces the pending one, and the caller learns of a failure through
// lastWriteError().
void FileUserDefaults::change(std::string_view key, std::optional<DefaultsValue> value)
{
    const std::lock_guard guard(m_mutex);
    m_pending.insert_or_assign(std::string(key), std::move(value));
    writePending();
}

// Each early return leaves m_pending untouched, so the next change writes the earlier ones along
// with its own.
void FileUserDefaults::writePending()
{
    const fs::path folder = m_file.parent_path();
    std::error_code folderError;
    fs::create_directories(folder, folderError);
    if (folderError) {
        m_lastWriteError = "Could not create the settings folder " + folder.string() + ": " + folderError.message();
        return;
    }
    const WriteLock lock(m_lockFile);
    if (!lock.held()) {
        m_lastWriteError = describe("Could not lock the settings file", m_lockFile, lock.error());
        return;
    }
    // Only the keys changed here replace what is on disk now.
    if (changedOnDisk())
        load(/*atStart=*/false);
    // keepAside() could not move the unusable file and has set the error text. A later load() that
    // succeeds or finds the file gone allows writing again.
    if (!m_mayWrite)
        return;
    // Working on copies keeps m_values equal to what was read if the write fails. If another
    // process has saved "b" and "a" is changed here, the load above brought in the new "b" and
    // just "a" is laid over it.
    Values values = m_values;
    UnknownEntries unknownEntries = m_unknownEntries;
    for (const auto &[key, value] : m_pending)
        apply(key, value, values, unknownEntries);

    try {
        // Only the user may read the settings.
        writeAtomically(m_file, serialized(values, unknownEntries), 0600);
    } catch (const ConfigFileError &error) {
        m_lastWriteError = describe("Could not write the settings file", m_file, error.code());
        return;
    }
    // Adopted after the write has succeeded. Clearing m_pending earlier would lose the changes
    // when writeAtomically() throws.
    m_values = std::move(values);
    m_unknownEntries = std::move(unknownEntries);
    m_pending.clear();
    m_lastWriteError.reset();
    // Done while the lock is still held, so the identity is that of the version just written.
    // After the release another process could put its own version there, which would then pass for
    // one already read.
    holdCurrentFile();
}

} // namespace stayvant
