#include "tests/App/ListenerFixture.h"

#include "DirectFeatures/DirectEdition.h"
#include "DirectFeatures/ShellFunctionInstaller.h"
#include "DirectFeatures/ShellRCBlock.h"
#include "tests/support/EventLoop.h"

#include <QProcess>

#include <atomic>
#include <cerrno>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace stayvant;
using namespace std::chrono_literals;
using stayvant::testing::freePorts;
using stayvant::testing::HeldPort;
using stayvant::testing::processEventsFor;
using stayvant::testing::readFile;
using stayvant::testing::waitUntil;
using stayvant::testing::writeFile;
using Status = ShellFunctionInstaller::Status;

namespace {

// Renames are counted; while `renamesFail` they fail as on a read-only file system.
std::atomic<int> renames{0};
std::atomic<bool> renamesFail{false};

int countedRename(const char *from, const char *to)
{
    ++renames;
    if (renamesFail)
        return errno = EROFS, -1;
    return ::rename(from, to);
}

const FileCalls &countedCalls()
{
    static const FileCalls calls = [] {
        FileCalls c = FileCalls::real();
        c.rename = &countedRename;
        return c;
    }();
    return calls;
}

struct stat statOf(const fs::path &path)
{
    struct stat status
    {
    };
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

class ShellFunctionTest : public stayvant::testing::ListenerTest
{
public:
    void SetUp() override
    {
        ListenerTest::SetUp();
        renames = 0;
        renamesFail = false;
        rc = *folder / ".zshrc";
    }

    // A model listening on a port of its own, with terminal commands on.
    std::uint16_t listen()
    {
        portPlan = freePorts(1);
        defaults.set("terminalEnabled", true);
        make();
        model->start();
        EXPECT_TRUE(waitForListener(ListenerStatus::listening(portPlan[0])));
        return portPlan[0];
    }

    // The edition over the temporary rc file, started with the model.
    std::unique_ptr<DirectEdition> startEdition(std::optional<fs::path> loginShell = fs::path("/usr/bin/zsh"))
    {
        DirectEditionServices services;
        services.loginShell = [loginShell] { return loginShell; };
        services.shellRC = rc;
        services.fileCalls = &countedCalls();
        auto direct = std::make_unique<DirectEdition>(std::move(services));
        if (model)
            direct->start(*model);
        return direct;
    }

    // The terminal hold of a command, while it runs.
    std::optional<ExternalHold> terminalHold() const
    {
        for (const auto &[key, hold] : model->externalHolds()) {
            if (std::holds_alternative<ExternalHold::Terminal>(hold.origin))
                return hold;
        }
        return std::nullopt;
    }

    // An interactive zsh that reads the temporary rc file, as a new terminal window would.
    std::unique_ptr<QProcess> zsh(const std::string &command)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(folder->path().string()));
        environment.insert(QStringLiteral("ZDOTDIR"), QString::fromStdString(folder->path().string()));
        process->setProcessEnvironment(environment);
        process->setStandardInputFile(QProcess::nullDevice());
        process->start(QStringLiteral("zsh"),
                       {QStringLiteral("-i"), QStringLiteral("-c"), QString::fromStdString(command)});
        EXPECT_TRUE(process->waitForStarted()) << "zsh cannot run; scripts/install-deps.sh installs it";
        return process;
    }

    // Runs `stayvant sleep 2`: the model holds for "sleep" while it runs and lets go after.
    void holdsWhileSleeping()
    {
        auto process = zsh("stayvant sleep 2");
        EXPECT_TRUE(waitUntil([&] { return terminalHold().has_value(); }))
            << process->readAllStandardError().toStdString();
        const auto hold = terminalHold();
        ASSERT_TRUE(hold);
        EXPECT_EQ(hold->client, "sleep");
        EXPECT_EQ(process->state(), QProcess::Running);
        ASSERT_TRUE(waitUntil([&] { return process->state() == QProcess::NotRunning; }, 30s));
        EXPECT_EQ(process->exitCode(), 0);
        EXPECT_TRUE(waitUntil([&] { return !terminalHold(); }));
    }

    fs::path rc;
};

TEST_F(ShellFunctionTest, AddsTheBlockOnceAndKeepsTheFirstContentsOnce)
{
    const std::uint16_t port = listen();
    auto direct = startEdition();
    ShellFunctionInstaller &installer = direct->shellFunction();
    EXPECT_EQ(installer.status(), Status::notInstalled());
    EXPECT_FALSE(model->shellFunctionManaged());
    EXPECT_FALSE(installer.otherLoginShell());

    ASSERT_TRUE(installer.write(port));
    EXPECT_EQ(readFile(rc), ShellRCBlock::block(port) + "\n");
    EXPECT_EQ(statOf(rc).st_mode & 07777, 0644u);
    EXPECT_EQ(installer.status(), Status::notInstalled()) << "only refresh reads the file";
    installer.refresh();
    EXPECT_EQ(installer.status(), Status::installed());
    EXPECT_TRUE(model->shellFunctionManaged());
    EXPECT_EQ(model->terminalPort(), port);

    // The same block again: nothing is written, not even a backup.
    const ino_t inode = statOf(rc).st_ino;
    renames = 0;
    EXPECT_TRUE(installer.write(port));
    EXPECT_EQ(renames, 0);
    EXPECT_EQ(statOf(rc).st_ino, inode);
    EXPECT_FALSE(fs::exists(installer.file().backupPath()));

    // The first change of the file keeps it as it was; later changes keep that copy.
    EXPECT_TRUE(installer.remove());
    EXPECT_EQ(readFile(rc), "");
    EXPECT_EQ(readFile(installer.file().backupPath()), ShellRCBlock::block(port) + "\n");
    EXPECT_TRUE(installer.write(port));
    EXPECT_EQ(readFile(installer.file().backupPath()), ShellRCBlock::block(port) + "\n");
}

TEST_F(ShellFunctionTest, ALinkStaysALinkAndItsTargetIsWritten)
{
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling link" : "link");
        freshHome();
        rc = *folder / ".zshrc";
        const std::uint16_t port = listen();
        fs::create_directory(*folder / "dotfiles");
        const fs::path target = *folder / "dotfiles/zshrc";
        if (!dangling)
            writeFile(target, "alias l=ls\n");
        fs::create_symlink("dotfiles/zshrc", rc);
        auto direct = startEdition();
        ShellFunctionInstaller &installer = direct->shellFunction();
        EXPECT_EQ(installer.status(), Status::notInstalled());

        ASSERT_TRUE(installer.write(port)) << installer.lastError().value_or("");
        EXPECT_TRUE(fs::is_symlink(rc));
        EXPECT_EQ(readFile(target), (dangling ? "" : "alias l=ls\n\n") + ShellRCBlock::block(port) + "\n");
        EXPECT_EQ(fs::exists(*folder / ".zshrc.vantorel-backup"), !dangling);
        if (!dangling) {
            EXPECT_EQ(readFile(*folder / ".zshrc.vantorel-backup"), "alias l=ls\n");
        }
    }
}

TEST_F(ShellFunctionTest, AFileThatCannotBeChangedIsLeftAsItWas)
{
    const std::uint16_t port = listen();
    const std::string oldBlock = ShellRCBlock::block(1);
    const std::string installed = "alias l=ls\n\n" + oldBlock + "\n";

    // A directory in the file's place.
    fs::create_directory(rc);
    auto direct = startEdition();
    ShellFunctionInstaller &installer = direct->shellFunction();
    EXPECT_EQ(installer.status(), Status::unreadable("Is a directory"));
    EXPECT_FALSE(installer.write(port));
    EXPECT_EQ(installer.lastError(), "Is a directory");
    EXPECT_FALSE(model->shellFunctionManaged());
    fs::remove(rc);

    // A file its owner made read-only, directly or behind a link: refused, also for root, whose
    // rename would go through.
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "behind a link" : "the file");
        const fs::path file = link ? *folder / "zshrc-target" : rc;
        writeFile(file, installed);
        ::chmod(file.c_str(), 0444);
        if (link)
            fs::create_symlink("zshrc-target", rc);
        installer.setLastError(std::nullopt);
        installer.refresh(); // wants the block for the listener's port
        EXPECT_EQ(installer.lastError(), "Permission denied");
        EXPECT_EQ(installer.status(), Status::installed());
        EXPECT_TRUE(model->shellFunctionManaged());
        EXPECT_EQ(model->terminalPort(), std::nullopt);
        EXPECT_FALSE(installer.remove());
        EXPECT_EQ(readFile(file), installed);
        EXPECT_FALSE(fs::exists(installer.file().backupPath()));
        fs::remove(rc);
        fs::remove(file);
    }

    // The replacing rename fails: the file is intact, the block still managed; a later success
    // clears the error.
    writeFile(rc, installed);
    renamesFail = true;
    installer.refresh();
    EXPECT_EQ(installer.lastError(), "Read-only file system");
    EXPECT_EQ(readFile(rc), installed);
    EXPECT_TRUE(model->shellFunctionManaged());
    EXPECT_EQ(model->terminalPort(), std::nullopt);
    renamesFail = false;
    EXPECT_TRUE(installer.write(port));
    EXPECT_EQ(installer.lastError(), std::nullopt);
    installer.refresh();
    EXPECT_EQ(model->terminalPort(), port);

    // A damaged block: never written; the other copy seen before stays reported.
    writeFile(rc, "stayvant() { :; }\n");
    installer.refresh();
    EXPECT_TRUE(installer.hasOtherCopy());
    const std::string damaged =
        "stayvant() { :; }\n" + oldBlock + "\n" + std::string(ShellRCBlock::beginMarker) + "\n";
    writeFile(rc, damaged);
    renames = 0;
    installer.refresh();
    EXPECT_EQ(installer.status(), Status::damaged());
    EXPECT_TRUE(installer.hasOtherCopy());
    EXPECT_FALSE(model->shellFunctionManaged());
    const std::string sentence = "Stayvant's block in " + rc.string()
                                 + " is incomplete or there is more than one. Fix it by hand; Stayvant does "
                                   "not change the file until then.";
    EXPECT_FALSE(installer.write(port));
    EXPECT_EQ(installer.lastError(), sentence);
    EXPECT_FALSE(installer.remove());
    EXPECT_EQ(readFile(rc), damaged);
    EXPECT_EQ(renames, 0);
}

TEST_F(ShellFunctionTest, TheBlockFollowsTheListenerToAnotherPort)
{
    // The plan's port is taken, and the installed function posts to it: a conflict the user settles.
    HeldPort taken;
    portPlan = {taken.port, freePorts(1)[0]};
    const std::uint16_t next = portPlan[1];
    defaults.set("listenerPort", std::int64_t(taken.port));
    defaults.set("terminalEnabled", true);
    defaults.set("terminal.port", std::int64_t(taken.port));
    const std::string before = "export EDITOR=vi\n\n", after = "\nalias l=ls\n";
    writeFile(rc, before + ShellRCBlock::block(taken.port) + after);
    make();
    model->start();
    auto direct = startEdition();
    ASSERT_TRUE(waitForListener(ListenerStatus::portConflict(taken.port, false)));
    EXPECT_TRUE(model->shellFunctionManaged());
    EXPECT_EQ(renames, 0);

    model->moveToAnotherPort();
    ASSERT_TRUE(waitForListener(ListenerStatus::listening(next)));
    ASSERT_TRUE(waitUntil([&] { return model->terminalPort() == next; }));
    processEventsFor(100ms);
    EXPECT_EQ(renames, 1);
    EXPECT_EQ(readFile(rc), before + ShellRCBlock::block(next) + after);
    holdsWhileSleeping();

    // The listener stops: nothing is rewritten, and the managed flag still follows the file.
    model->setListener(ListenerStatus::failed("stopped"));
    processEventsFor(100ms);
    EXPECT_EQ(renames, 1);
    EXPECT_TRUE(model->shellFunctionManaged());
    writeFile(rc, before);
    direct->shellFunction().refresh();
    EXPECT_FALSE(model->shellFunctionManaged());
}

// zsh (here a stand-in that notes each run) is asked for the rc file only once the file is needed,
// off the main thread: making the edition runs nothing and starting it waits for nothing; the answer,
// kept for the process, then brings the block up to the listener's port.
TEST_F(ShellFunctionTest, ZshIsAskedOffTheMainThreadOnceTheFileIsNeeded)
{
    const std::uint16_t port = listen();
    const fs::path dots = *folder / "dots", runs = *folder / "runs", zsh = *folder / "bin/zsh";
    fs::create_directories(dots);
    fs::create_directories(zsh.parent_path());
    const std::string before = "alias l=ls\n";
    writeFile(dots / ".zshrc", before + ShellRCBlock::block(std::uint16_t(port ^ 1)) + "\n");
    writeFile(zsh, "#!/bin/sh\necho run >> '" + runs.string() + "'\nprintf '\\0%s' '" + dots.string() + "'\n");
    fs::permissions(zsh, fs::perms::owner_all);

    DirectEditionServices services;
    services.loginShell = [zsh] { return std::optional(zsh); };
    auto direct = std::make_unique<DirectEdition>(std::move(services));
    ShellFunctionInstaller &installer = direct->shellFunction();
    processEventsFor(100ms);
    EXPECT_FALSE(fs::exists(runs)) << "zsh ran before anything needed the file";
    EXPECT_FALSE(installer.located());

    // The answer can only be taken up by the main loop, which has not turned since start.
    direct->start(*model);
    EXPECT_FALSE(installer.located());
    EXPECT_FALSE(model->shellFunctionManaged());
    ASSERT_TRUE(waitUntil([&] { return installer.located(); }));
    EXPECT_EQ(installer.file().path(), dots / ".zshrc");
    EXPECT_EQ(installer.status(), Status::installed());
    EXPECT_TRUE(model->shellFunctionManaged());
    EXPECT_EQ(model->terminalPort(), port);
    EXPECT_EQ(readFile(dots / ".zshrc"), before + ShellRCBlock::block(port) + "\n");

    installer.refresh();
    processEventsFor(100ms);
    EXPECT_EQ(readFile(runs), "run\n") << "asked once for the process";
}

TEST_F(ShellFunctionTest, ARealZshRunsTheInstalledFunctionUntilItIsRemoved)
{
    const std::uint16_t port = listen();
    auto direct = startEdition(fs::path("/bin/bash"));
    ShellFunctionInstaller &installer = direct->shellFunction();
    EXPECT_EQ(installer.otherLoginShell(), "bash");
    ASSERT_TRUE(installer.write(port));
    holdsWhileSleeping();

    auto failing = zsh("stayvant false");
    ASSERT_TRUE(waitUntil([&] { return failing->state() == QProcess::NotRunning; }, 30s));
    EXPECT_EQ(failing->exitCode(), 1);

    ASSERT_TRUE(installer.remove());
    auto whence = zsh("whence stayvant");
    ASSERT_TRUE(waitUntil([&] { return whence->state() == QProcess::NotRunning; }, 30s));
    EXPECT_NE(whence->exitCode(), 0);
}

} // namespace
