/*
 * Runs the lookup of the zsh rc file against a real zsh in temporary homes, then checks the
 * reading of zsh's answer on plain strings. The cases settle when the folder zsh reports is used
 * and when the result falls back to .zshrc in the real home. One test also bounds the time a slow
 * ~/.zshenv may take and looks in /proc to see that a background child is gone. The tests that
 * start zsh stop early if none is on PATH.
 */
#include "DirectFeatures/ShellRCPath.h"

#include "Core/Integrations/ConfigFile.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <signal.h>

namespace fs = std::filesystem;
using namespace stayvant;
using stayvant::testing::readFile;
using stayvant::testing::TemporaryFolder;
using stayvant::testing::writeFile;

namespace {

// Returns the first PATH entry holding something named zsh, without checking that it can be
// executed. For "/a:/b" the pieces start at 0 and 3; then start becomes 6, past the size of 5, and
// the loop ends.
std::optional<fs::path> zshOnPath()
{
    const char *path = std::getenv("PATH");
    std::string folders = path ? path : "";
    std::size_t start = 0;
    // The comparison includes the size so that an empty piece after a trailing colon is still
    // tried; an empty piece gives the relative path "zsh", which means the current folder.
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const fs::path candidate = fs::path(folders.substr(start, end - start)) / "zsh";
        if (fs::exists(candidate))
            return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// A process that exists and is not a zombie.
bool alive(pid_t pid)
{
    // Signal 0 delivers nothing and only asks whether the process can be signalled. A zombie still
    // passes this, hence the look at its state below.
    if (::kill(pid, 0) != 0)
        return false;
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The state letter comes two characters after the parenthesis that closes the command name.
    // The name may hold parentheses itself, so the search runs from the end: in "12 (a) b) Z" it
    // finds the one at 8 and reads Z at 10.
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST(ShellRCPath, AsksZshWhereItReadsItsRcFile)
{
    const auto zsh = zshOnPath();
    ASSERT_TRUE(zsh) << "zsh is not on PATH; scripts/install-deps.sh installs it";
    // Lies in the real home and not in the HOME handed to zsh, so a row can tell a fallback from
    // an answer of "~/.zshrc".
    const fs::path fallback = RealHome::path() / ".zshrc";
    const std::string path = std::getenv("PATH");

    struct Case
    {
        const char *name;
        std::string zshenv;           // none when empty
        std::vector<std::string> env; // besides HOME and PATH
        std::optional<fs::path> loginShell;
        bool zshOnPath;
        std::string expected; // "~" stands for the temporary home
    };
    // A bash login shell does not rule out asking the zsh on PATH, and a zsh login shell is enough
    // when PATH has none. In the row that prints, "/tmp" follows a NUL but more output and the
    // real answer come after it, so it must not be taken for the folder. The "dots" folder exists
    // in each home, so the relative ZDOTDIR is refused for being relative.
    const Case cases[] = {
        {"no ZDOTDIR: the home zsh is given", "", {}, fs::path("/bin/bash"), true, "~/.zshrc"},
        {"ZDOTDIR in the environment", "", {"ZDOTDIR=~/dots/"}, std::nullopt, true, "~/dots/.zshrc"},
        {"ZDOTDIR exported by ~/.zshenv",
         "export ZDOTDIR=$HOME/dots\n",
         {},
         std::nullopt,
         true,
         "~/dots/.zshrc"},
        {"a ~/.zshenv that prints, NULs too",
         "print -rn -- $'noise\\0/tmp'\necho more\n",
         {},
         std::nullopt,
         true,
         "~/.zshrc"},
        {"the login shell zsh, none on PATH",
         "export ZDOTDIR=$HOME/dots\n",
         {},
         *zsh,
         false,
         "~/dots/.zshrc"},
        {"ZDOTDIR a missing folder", "", {"ZDOTDIR=~/missing"}, std::nullopt, true, fallback.string()},
        {"ZDOTDIR relative", "", {"ZDOTDIR=dots"}, std::nullopt, true, fallback.string()},
        {"a ~/.zshenv that fails", "exit 3\n", {}, std::nullopt, true, fallback.string()},
        {"no zsh and a bash login shell", "", {}, fs::path("/bin/bash"), false, fallback.string()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder home;
        TemporaryFolder emptyFolder;
        fs::create_directory(home / "dots");
        if (!c.zshenv.empty())
            writeFile(home / ".zshenv", c.zshenv);
        // Replaces the first "~" alone, which is enough for one path per string: "ZDOTDIR=~/dots/"
        // becomes the absolute folder in this row's home. The .zshenv texts are not expanded here;
        // they use $HOME.
        auto expand = [&](std::string text) {
            if (const auto at = text.find('~'); at != std::string::npos)
                text.replace(at, 1, home.path().string());
            return text;
        };
        std::vector<std::string> environment{"HOME=" + home.path().string(),
                                             "PATH=" + (c.zshOnPath ? path : emptyFolder.path().string())};
        for (const std::string &entry : c.env)
            environment.push_back(expand(entry));
        EXPECT_EQ(ShellRCPath::discover(c.loginShell, environment), fs::path(expand(c.expected)));
    }
}

TEST(ShellRCPath, AZshenvThatWaitsOrLeavesAChildIsNotWaitedFor)
{
    ASSERT_TRUE(zshOnPath()) << "zsh is not on PATH; scripts/install-deps.sh installs it";
    const std::string path = std::getenv("PATH");

    // One that sleeps past the limit gives no answer: the real home's file, once the limit passed.
    TemporaryFolder sleeping;
    writeFile(sleeping / ".zshenv", "sleep 5\n");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ShellRCPath::discover(std::nullopt, {"HOME=" + sleeping.path().string(), "PATH=" + path}),
              RealHome::path() / ".zshrc");
    // The bound is below the five seconds of the sleep, so passing it shows that the lookup gave
    // up and did not wait for the script to end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));

    // A child started in the background holds the pipe open; the answer still counts, and the child
    // goes with the shell's process group.
    TemporaryFolder leaving;
    fs::create_directory(leaving / "dots");
    // The script leaves the child's process id in a file for the check below. Its 30 seconds
    // outlast the five allowed there, so a child that is gone in time did not simply finish.
    writeFile(leaving / ".zshenv", "sleep 30 &\nprint $! > $HOME/child\nexport ZDOTDIR=$HOME/dots\n");
    EXPECT_EQ(ShellRCPath::discover(std::nullopt, {"HOME=" + leaving.path().string(), "PATH=" + path}),
              leaving / "dots/.zshrc");
    const pid_t child = pid_t(std::stol(readFile(leaving / "child")));
    // Must come before alive(), because kill() takes zero or a negative number as a process group
    // and not as one process.
    ASSERT_GT(child, 0);
    // The kill is delivered asynchronously: give it a moment to land.
    const auto killed = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (alive(child) && std::chrono::steady_clock::now() < killed)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(alive(child));
}

TEST(ShellRCPath, AnswerCountsAfterItsLastNulAsAnExistingAbsoluteFolder)
{
    TemporaryFolder folder;
    const std::string existing = folder.path().string();
    // The NUL strings are given a length, since a plain literal would end at the NUL and be empty.
    // An existing folder with no NUL before it is no answer, nor is an empty rest after the NUL.
    // The trailing "/./" must be tidied away, because paths compare by their elements and not by
    // the folder they reach.
    const std::pair<std::string, std::optional<fs::path>> cases[] = {
        {std::string("\0", 1) + existing, folder / ".zshrc"},
        {"noise" + std::string("\0", 1) + "/x" + std::string("\0", 1) + existing + "/./", folder / ".zshrc"},
        {existing, std::nullopt},
        {std::string("\0", 1), std::nullopt},
        {std::string("\0", 1) + existing + "/missing", std::nullopt},
    };
    for (const auto &[answer, expected] : cases)
        EXPECT_EQ(ShellRCPath::fromAnswer(answer), expected) << answer;
}

} // namespace
