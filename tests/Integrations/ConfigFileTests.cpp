/*
 * Runs ConfigFile against real files in temporary folders, then checks how paths are shortened for
 * display and how the home folder is found. The write tests follow one path: the old contents go
 * to a backup beside the file, then the new contents replace the file, through links and with its
 * permission bits kept. Failures are provoked by swapping single functions in a FileCalls table,
 * and the thrown ConfigFileError must name the step and the errno. The creation mask and HOME
 * belong to the whole process, so tests that change them put them back.
 */
#include "Core/Integrations/ConfigFile.h"

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include <pwd.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace stayvant;
using stayvant::testing::readFile;
using stayvant::testing::TemporaryFolder;
using stayvant::testing::writeFile;

namespace {

// Uses lstat, so a link would report its own mode and not its target's. The 07777 mask drops the
// file type and keeps the permission, set-id and sticky bits.
mode_t modeOf(const fs::path &path)
{
    struct stat status;
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Lists every entry, hidden ones too, so a leftover temporary file shows up in a comparison.
// Sorting is needed because directory iteration has no fixed order.
std::vector<std::string> namesIn(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Sets the process-wide creation mask for a scope and restores the old one in the destructor,
// which also runs when an ASSERT leaves the test early.
class Umask
{
public:
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

TEST(ConfigFile, NewFileThenBackupOnceWithTheFirstContents)
{
    TemporaryFolder folder;
    Umask mask(077); // the creation mask must not narrow the modes
    ConfigFile file(folder / "settings.json");
    EXPECT_FALSE(file.read());

    file.write("one");
    EXPECT_EQ(file.read(), "one");
    // Creating the file with 0644 under mask 077 would leave 0600, so this holds only if the mode
    // is set regardless of the mask.
    EXPECT_EQ(modeOf(file.path()), 0644u);
    // There was no earlier file, so the first write has nothing to back up.
    EXPECT_FALSE(fs::exists(file.backupPath()));

    file.write("two");
    EXPECT_EQ(readFile(folder / "settings.json.vantorel-backup"), "one");
    // The backup keeps the contents from before our first change. Copying again here would replace
    // "one" with "two" and lose the user's original.
    file.write("three");
    EXPECT_EQ(readFile(file.backupPath()), "one");
    EXPECT_EQ(file.read(), "three");
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"settings.json", "settings.json.vantorel-backup"}));

    // Empty text is real content: read gives an empty string here, not the empty optional of a
    // missing file.
    file.write("");
    EXPECT_EQ(file.read(), "");
}

TEST(ConfigFile, KeepsPermissionBitsAndNeverWidensTheBackup)
{
    TemporaryFolder folder;
    Umask mask(022);
    for (mode_t mode : {mode_t(0600), mode_t(0755), mode_t(0640)}) {
        // Each mode gets a file of its own, named by the decimal value (0600 gives "f384"), so
        // each round also makes a fresh backup.
        const fs::path path = folder / ("f" + std::to_string(mode));
        writeFile(path, "old");
        ::chmod(path.c_str(), mode);
        ConfigFile(path).write("new");
        EXPECT_EQ(modeOf(path), mode);
        // The backup loses the execute bits but gains none: 0755 becomes 0644, while 0600 and 0640
        // stay as they are.
        EXPECT_EQ(modeOf(ConfigFile(path).backupPath()), mode & 0666);
    }
}

TEST(ConfigFile, AnExistingBackupIsLeftAlone)
{
    TemporaryFolder folder;
    writeFile(folder / "hooks.json", "current");
    // A file already at the backup path counts as the backup, whoever made it, and is not
    // overwritten.
    writeFile(folder / "hooks.json.vantorel-backup", "the user's own");
    ConfigFile(folder / "hooks.json").write("new");
    EXPECT_EQ(readFile(folder / "hooks.json.vantorel-backup"), "the user's own");
}

TEST(ConfigFile, ALinkStaysALink)
{
    TemporaryFolder folder;
    fs::create_directories(folder / "dotfiles/claude");
    fs::create_directory_symlink("dotfiles/claude", folder / ".claude"); // a linked folder too
    writeFile(folder / "dotfiles/claude/real.json", "old");
    ::chmod((folder / "dotfiles/claude/real.json").c_str(), 0600);
    // Two links now lie on the path: the folder .claude and the file inside it. Replacing the path
    // itself would turn the inner link into a plain file and leave real.json old.
    fs::create_symlink("real.json", folder / ".claude/settings.json");

    ConfigFile file(folder / ".claude/settings.json");
    // The expected path is made canonical because the temporary folder may itself be reached
    // through a link.
    EXPECT_EQ(file.resolvedTarget(), fs::canonical(folder / "dotfiles/claude/real.json"));
    file.write("new");

    EXPECT_TRUE(fs::is_symlink(folder / ".claude/settings.json"));
    EXPECT_EQ(readFile(folder / "dotfiles/claude/real.json"), "new");
    EXPECT_EQ(modeOf(folder / "dotfiles/claude/real.json"), 0600u);
    EXPECT_FALSE(fs::is_symlink(file.backupPath()));
    // The backup takes its name from the link, settings.json, not from real.json. It appears under
    // dotfiles/claude because .claude leads there.
    EXPECT_EQ(readFile(folder / "dotfiles/claude/settings.json.vantorel-backup"), "old");
}

TEST(ConfigFile, ReadRefusesWhatIsNotASettingsFile)
{
    TemporaryFolder folder;
    // A link to nothing reads as a missing file, without an exception.
    fs::create_symlink("missing-target", folder / "dangling");
    EXPECT_FALSE(ConfigFile(folder / "dangling").read());

    fs::create_directory(folder / "dir");
    // Opening a fifo for reading normally blocks until a writer comes, so a read that did not
    // refuse it could hang the test.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);
    writeFile(folder / "huge", "");
    // One byte over the limit is enough to be refused. Growing the file by resizing avoids writing
    // that much data.
    fs::resize_file(folder / "huge", ConfigFile::maxReadSize + 1);

    const std::pair<const char *, int> cases[] = {{"dir", EISDIR}, {"fifo", EINVAL}, {"huge", EFBIG}};
    for (const auto &[name, code] : cases) {
        try {
            ConfigFile(folder / name).read();
            ADD_FAILURE() << name << " was read";
        } catch (const ConfigFileError &error) {
            EXPECT_EQ(error.code(), code) << name;
            EXPECT_EQ(error.step(), ConfigFileError::Step::read);
        }
    }
}

// The file does not exist, so there is nothing to back up and the first failure is opening for the
// write. The missing parent folder is reported, not created.
TEST(ConfigFile, AMissingFolderFailsAtOpen)
{
    TemporaryFolder folder;
    try {
        ConfigFile(folder / "absent/config.toml").write("x");
        FAIL();
    } catch (const ConfigFileError &error) {
        EXPECT_EQ(error.step(), ConfigFileError::Step::open);
        EXPECT_EQ(error.code(), ENOENT);
    }
    EXPECT_FALSE(fs::exists(folder / "absent"));
}

// Calls that fail at one chosen step.
ssize_t failWrite(int, const void *, std::size_t) { return errno = ENOSPC, -1; }
// Returns 0 without setting errno, so the EIO expected for this case has to come from the writing
// code. Taking 0 as progress would loop forever.
ssize_t writeNothing(int, const void *, std::size_t) { return 0; }
// Passes on at most one byte, a legal short write that makes the caller loop.
ssize_t writeOneByte(int fd, const void *buffer, std::size_t count) { return ::write(fd, buffer, count ? 1 : 0); }
int failSync(int) { return errno = EIO, -1; }
int failRename(const char *, const char *) { return errno = EXDEV, -1; }
int failOpen(const char *, int, mode_t) { return errno = EACCES, -1; }

// Each case replaces one call in a copy of the real table, so the steps before it run for real and
// the failure falls at a known place.
TEST(ConfigFile, AFailedWriteLeavesTheFileAndNoTemporary)
{
    struct Case
    {
        const char *name;
        FileCalls calls;
        ConfigFileError::Step step;
        int code;
    };
    const FileCalls real = FileCalls::real();
    FileCalls write = real, nothing = real, sync = real, rename = real, open = real;
    write.write = &failWrite;
    nothing.write = &writeNothing;
    sync.fsync = &failSync;
    rename.rename = &failRename;
    open.open = &failOpen;
    const Case cases[] = {
        {"write", write, ConfigFileError::Step::write, ENOSPC},
        {"write of nothing", nothing, ConfigFileError::Step::write, EIO},
        {"fsync", sync, ConfigFileError::Step::sync, EIO},
        {"rename", rename, ConfigFileError::Step::rename, EXDEV},
    };
    for (const Case &c : cases) {
        TemporaryFolder folder;
        writeFile(folder / "settings.json", "original");
        // With a backup already there, the backup step has nothing to write, and the failing call
        // hits the replacement itself.
        writeFile(folder / "settings.json.vantorel-backup", "backup");
        try {
            ConfigFile(folder / "settings.json", c.calls).write("replacement");
            ADD_FAILURE() << c.name << " did not fail";
        } catch (const ConfigFileError &error) {
            EXPECT_EQ(error.step(), c.step) << c.name;
            EXPECT_EQ(error.code(), c.code) << c.name;
        }
        EXPECT_EQ(readFile(folder / "settings.json"), "original") << c.name;
        // An exact list of names proves that the temporary file was removed after the failure.
        EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"settings.json", "settings.json.vantorel-backup"}))
            << c.name;
    }

    // A failed backup stops the write before anything is touched.
    TemporaryFolder folder;
    // There is no backup this time, so the failing open is met while making one and is reported as
    // the backup step, not as open.
    writeFile(folder / "settings.json", "original");
    try {
        ConfigFile(folder / "settings.json", open).write("replacement");
        FAIL();
    } catch (const ConfigFileError &error) {
        EXPECT_EQ(error.step(), ConfigFileError::Step::backup);
        EXPECT_EQ(error.code(), EACCES);
    }
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"settings.json"}));
}

TEST(ConfigFile, ShortWritesContinue)
{
    TemporaryFolder folder;
    FileCalls calls = FileCalls::real();
    calls.write = &writeOneByte;
    // The text has 13 bytes, so it takes 13 successful writes, each going on where the last one
    // ended.
    ConfigFile(folder / "a", calls).write("several bytes");
    EXPECT_EQ(readFile(folder / "a"), "several bytes");
}

// A match must end at a slash: /home/ann2/x begins with the same letters but lies outside. The
// home itself stays in full, and a trailing slash on the home argument changes nothing.
TEST(DisplayPath, ShortensOnlyPathsInsideTheHome)
{
    const std::pair<const char *, const char *> cases[] = {
        {"/home/ann/.codex/config.toml", "~/.codex/config.toml"},
        {"/home/ann", "/home/ann"},
        {"/home/ann/", "~/"},
        {"/home/ann2/x", "/home/ann2/x"},
        {"/etc/passwd", "/etc/passwd"},
    };
    for (const auto &[path, shown] : cases) {
        EXPECT_EQ(DisplayPath::tilde(path, "/home/ann"), shown) << path;
        EXPECT_EQ(DisplayPath::tilde(path, "/home/ann/"), shown) << path;
    }
}

// The home the agents themselves use: $HOME when it is an absolute path, else the account's.
TEST(RealHome, IsHomeWhenAbsoluteElseTheAccountDatabases)
{
    const fs::path account = ::getpwuid(::getuid())->pw_dir;
    const std::pair<std::optional<std::string>, fs::path> cases[] = {
        {"/srv/container/ann", "/srv/container/ann"},
        {"/", "/"},
        {std::nullopt, account},
        {"", account},
        {"ann", account},
        {"./ann", account},
    };
    // The lookup is passed in, so these cases leave the real environment alone. A relative or
    // empty HOME falls back to the account's folder just as an unset one does.
    for (const auto &[variable, home] : cases) {
        const fs::path found = RealHome::path([&](std::string_view name) {
            return name == "HOME" ? variable : std::nullopt;
        });
        EXPECT_EQ(found, home) << variable.value_or("(unset)");
    }
    // This process's: the "~" of the paths shown follows it.
    const char *saved = std::getenv("HOME");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string previous = saved ? saved : "";
    ::setenv("HOME", "/nonexistent/container", 1);
    const fs::path home = RealHome::path();
    const std::string shown = DisplayPath::tilde("/nonexistent/container/.zshrc");
    // Restored before the checks, with unset kept apart from empty, so that later tests see the
    // environment as it was.
    if (saved)
        ::setenv("HOME", previous.c_str(), 1);
    else
        ::unsetenv("HOME");
    EXPECT_EQ(home, "/nonexistent/container");
    EXPECT_EQ(shown, "~/.zshrc");
}

} // namespace
