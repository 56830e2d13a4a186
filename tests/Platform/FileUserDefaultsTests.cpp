/*
 * Exercises a settings store that keeps typed values in one JSON file, through its public calls
 * and the files it leaves on disk. Values are mostly written by one FileUserDefaults and read back
 * by a freshly built one, which proves that they went through the file and not just through
 * memory. Every fixture test has its own temporary folder. Besides plain round trips, the tests
 * fix what happens to damaged files, entries of unknown shape, failed writes and several stores
 * sharing one path.
 */
#include "Platform/FileUserDefaults.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace stayvant;
namespace fs = std::filesystem;

namespace {

std::string contentsOf(const fs::path &path)
{
    return stayvant::testing::readFile(path);
}

// Makes the parent folder first, because a test may write the settings file before a store has
// created its folder. The inner call must stay qualified: without the namespace this function
// would call itself.
void writeFile(const fs::path &path, const std::string &contents)
{
    fs::create_directories(path.parent_path());
    stayvant::testing::writeFile(path, contents);
}

struct FileUserDefaultsTest : ::testing::Test
{
    stayvant::testing::TemporaryFolder folder;
    // Must stay below folder, since members are initialised in the order of declaration and this
    // one is built from it.
    fs::path file = folder / "Stayvant" / "settings.json";

    std::vector<fs::path> filesBeside() const
    {
        std::vector<fs::path> names;
        for (const auto &entry : fs::directory_iterator(file.parent_path()))
            names.push_back(entry.path().filename());
        // Directory iteration has no defined order, so the names are sorted before they are
        // compared with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(FileUserDefaultsTest, EveryValueTypeSurvivesARestart)
{
    // The first integer is -(2^53 + 1); a trip through a double would turn it into
    // -9007199254740992. The largest one, 2^63 - 1, would round up to 2^63 and no longer fit. The
    // text "10" must come back as text, not as a number.
    const std::vector<std::pair<std::string, DefaultsValue>> values{
        {"flag", false},
        {"integer", std::int64_t{-9'007'199'254'740'993}}, // not exact as a double
        {"largest", std::numeric_limits<std::int64_t>::max()},
        {"real", 0.1},
        {"wholeReal", 10.0}, // stays a double, not an integer
        {"text", std::string("Ünïcode \"quoted\" \\ text")},
        {"numericText", std::string("10")},
        {"date", dateFromSecondsSince1970(1'800'000'000.123456)},
        {"texts", std::vector<std::string>{"a", "", "c"}},
    };
    {
        // The inner scope ends this store before the next one opens the file, as a restart would.
        FileUserDefaults defaults(file);
        for (const auto &[key, value] : values)
            defaults.set(key, value);
        defaults.set("removed", true);
        defaults.remove("removed");
        EXPECT_EQ(defaults.lastWriteError(), std::nullopt);
    }
    FileUserDefaults restarted(file);
    for (const auto &[key, value] : values)
        EXPECT_EQ(restarted.object(key), value) << key;
    EXPECT_EQ(restarted.object("removed"), std::nullopt);
    // No temporary file left behind; the writers' lock file stays.
    EXPECT_EQ(filesBeside(), (std::vector<fs::path>{"settings.json", "settings.json.lock"}));
    // Only the owner may read and write, mode 0600.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(FileUserDefaultsTest, ADamagedFileIsKeptAsideAndTheDefaultsApply)
{
    // Four kinds of damage: text cut off in the middle, valid JSON that is not an object, an
    // object without "values", and an empty file.
    for (const std::string damaged : {"{\"format\": 1, \"values\": {\"a\": ", "[1, 2]", "{\"format\": 1}", ""}) {
        SCOPED_TRACE(damaged);
        // Every round needs an empty folder. A ".damaged" file left by the round before would push
        // this round's copy to another name, as the check after the loop shows.
        fs::remove_all(file.parent_path());
        writeFile(file, damaged);
        {
            FileUserDefaults defaults(file);
            EXPECT_EQ(defaults.object("a"), std::nullopt);
            ASSERT_EQ(defaults.keptAsidePath(), fs::path(file.string() + ".damaged"));
            // Keeping the bad file aside frees the original path, so the next write starts a good
            // file there.
            defaults.set("a", std::int64_t{1});
            EXPECT_EQ(defaults.lastWriteError(), std::nullopt);
        }
        EXPECT_EQ(contentsOf(file.string() + ".damaged"), damaged);
        EXPECT_EQ(FileUserDefaults(file).object("a"), DefaultsValue(std::int64_t{1}));
    }
    // A second damaged file does not replace the first one kept.
    writeFile(file, "not json");
    // The last round of the loop left its ".damaged" file in place, so this copy has to take the
    // next free name.
    FileUserDefaults defaults(file);
    EXPECT_EQ(defaults.keptAsidePath(), fs::path(file.string() + ".damaged-2"));
    EXPECT_EQ(contentsOf(file.string() + ".damaged-2"), "not json");
}

TEST_F(FileUserDefaultsTest, EntriesNotUnderstoodReadAsMissingAndAreKept)
{
    // "future" has a type tag the store does not know and "wrong" has text under "int". "huge" is
    // 2^64 - 1, above the int64 limit of 9223372036854775807, and must read as missing instead of
    // wrapping to -1.
    writeFile(file, R"({"format": 1, "values": {"known": {"int": 3}, "future": {"colour": [1, 2, 3]},
                       "wrong": {"int": "three"}, "huge": {"int": 18446744073709551615}}})");
    FileUserDefaults defaults(file);
    // Single entries that cannot be read do not make the whole file damaged.
    EXPECT_EQ(defaults.keptAsidePath(), std::nullopt);
    EXPECT_EQ(defaults.object("known"), DefaultsValue(std::int64_t{3}));
    EXPECT_EQ(defaults.object("future"), std::nullopt);
    EXPECT_EQ(defaults.object("wrong"), std::nullopt);
    EXPECT_EQ(defaults.object("huge"), std::nullopt);
    defaults.set("known", std::int64_t{4});
    // Setting a key whose entry was not understood replaces that entry; the others are carried
    // over.
    defaults.set("wrong", std::int64_t{3});
    const std::string written = contentsOf(file);
    // The raw text is searched because object() reports these entries as missing, whether or not
    // they are still in the file.
    EXPECT_NE(written.find("\"colour\""), std::string::npos) << written;
    EXPECT_NE(written.find("18446744073709551615"), std::string::npos) << written;
    EXPECT_EQ(FileUserDefaults(file).object("wrong"), DefaultsValue(std::int64_t{3}));
}

TEST_F(FileUserDefaultsTest, AFailedWriteKeepsTheValueForTheSessionAndIsRetried)
{
    FileUserDefaults defaults(file);
    defaults.set("first", std::int64_t{1});
    ASSERT_EQ(defaults.lastWriteError(), std::nullopt);

    // A folder where the file should be: the rename cannot replace it (root can write anywhere,
    // so permissions cannot make the write fail here).
    fs::remove(file);
    fs::create_directory(file);
    defaults.set("second", std::int64_t{2});
    ASSERT_TRUE(defaults.lastWriteError().has_value());
    EXPECT_NE(defaults.lastWriteError()->find(file.string()), std::string::npos) << *defaults.lastWriteError();
    // The value is served from memory although it never reached the disk.
    EXPECT_EQ(defaults.object("second"), DefaultsValue(std::int64_t{2}));
    // The temporary file was removed.
    EXPECT_EQ(filesBeside(), (std::vector<fs::path>{"settings.json", "settings.json.lock"}));

    // The folder is empty, so remove deletes it and clears the way for the next rename.
    fs::remove(file);
    defaults.set("third", std::int64_t{3});
    EXPECT_EQ(defaults.lastWriteError(), std::nullopt);
    // The file that held "first" was deleted above, so finding all three values shows that the
    // later write put out the whole set and not just the new key.
    FileUserDefaults restarted(file);
    EXPECT_EQ(restarted.object("first"), DefaultsValue(std::int64_t{1}));
    EXPECT_EQ(restarted.object("second"), DefaultsValue(std::int64_t{2}));
    EXPECT_EQ(restarted.object("third"), DefaultsValue(std::int64_t{3}));
}

TEST_F(FileUserDefaultsTest, TwoStoresOverOneFileSeeEachOthersChangesAndLoseNothing)
{
    // Both stores open before there is a file, so neither starts with the other's values. A store
    // that wrote out only what it knew itself would drop the other's keys, for example at the
    // second set below.
    FileUserDefaults first(file);
    FileUserDefaults second(file);
    first.set("listenerPort", std::int64_t{49137});
    second.set("integration.claude.enabled", true);
    first.set("terminal.port", std::int64_t{49140});
    second.remove("listenerPort");
    first.set("integration.codex.enabled", true);

    for (const FileUserDefaults *store : {&first, &second}) {
        EXPECT_EQ(store->object("listenerPort"), std::nullopt);
        EXPECT_EQ(store->object("integration.claude.enabled"), DefaultsValue(true));
        EXPECT_EQ(store->object("terminal.port"), DefaultsValue(std::int64_t{49140}));
        EXPECT_EQ(store->object("integration.codex.enabled"), DefaultsValue(true));
    }
    // Rewrites that keep the file's size: each one is seen.
    for (std::int64_t n = 1; n <= 5; ++n) {
        second.set("batteryThreshold", n);
        ASSERT_EQ(first.object("batteryThreshold"), DefaultsValue(n)) << n;
    }
    FileUserDefaults restarted(file);
    EXPECT_EQ(restarted.object("integration.claude.enabled"), DefaultsValue(true));
    EXPECT_EQ(restarted.object("integration.codex.enabled"), DefaultsValue(true));
}

TEST_F(FileUserDefaultsTest, WritersAtTheSameTimeLoseNothing)
{
    // Each store takes the lock through its own descriptor, as another process does.
    constexpr int perWriter = 40;
    // The prefixes keep the keys apart, a.0 to a.39 and b.0 to b.39. All 80 must be in the file at
    // the end; a write based on an outdated read would show up as a missing key.
    auto writer = [this](std::string prefix) {
        FileUserDefaults store(file);
        for (int i = 0; i < perWriter; ++i)
            store.set(prefix + std::to_string(i), std::int64_t{i});
    };
    // The folder exists before either thread starts, which keeps its creation out of the race.
    fs::create_directories(file.parent_path());
    std::thread a(writer, "a."), b(writer, "b.");
    a.join();
    b.join();
    FileUserDefaults restarted(file);
    for (const char *prefix : {"a.", "b."}) {
        for (int i = 0; i < perWriter; ++i)
            EXPECT_EQ(restarted.object(prefix + std::to_string(i)), DefaultsValue(std::int64_t{i}))
                << prefix << i;
    }
}

TEST_F(FileUserDefaultsTest, AFileDamagedWhileRunningIsKeptAsideAndTheValuesReadStay)
{
    FileUserDefaults defaults(file);
    defaults.set("kept", std::int64_t{1});
    writeFile(file, "{\"format\": 1, \"values\": {"); // a hand edit gone wrong
    // This read meets the broken text: the file is kept aside while the value read earlier still
    // answers.
    EXPECT_EQ(defaults.object("kept"), DefaultsValue(std::int64_t{1}));
    EXPECT_EQ(defaults.keptAsidePath(), fs::path(file.string() + ".damaged"));
    // The new file is written from the values in memory, so "kept" returns to disk together with
    // "added".
    defaults.set("added", std::int64_t{2});
    FileUserDefaults restarted(file);
    EXPECT_EQ(restarted.object("kept"), DefaultsValue(std::int64_t{1}));
    EXPECT_EQ(restarted.object("added"), DefaultsValue(std::int64_t{2}));
    EXPECT_EQ(contentsOf(file.string() + ".damaged"), "{\"format\": 1, \"values\": {");
}

TEST(FileUserDefaultsPath, FollowsXdgConfigHome)
{
    // The text is copied at once because setenv may invalidate what getenv returned. Afterwards
    // the pointer is only tested for null, which tells an unset variable from an empty one.
    const char *savedConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = savedConfig ? savedConfig : "";
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";

    ::setenv("XDG_CONFIG_HOME", "/tmp/config", 1);
    EXPECT_EQ(FileUserDefaults::defaultPath(), fs::path("/tmp/config/Stayvant/settings.json"));
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    // A relative value is ignored and the path falls back to .config in the home folder. Without
    // HOME there is no expected path to compare with.
    if (!home.empty()) {
        EXPECT_EQ(FileUserDefaults::defaultPath(), fs::path(home) / ".config/Stayvant/settings.json");
    }

    // The environment belongs to the whole process, so later tests would see the change. The
    // checks above use EXPECT, not ASSERT, so a failure still reaches this step.
    if (savedConfig)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
