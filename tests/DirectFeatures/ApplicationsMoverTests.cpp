/*
 * Tests the move of a program into the user's home folder and the restart that follows. The
 * fixture hands ApplicationsMover a set of services whose trash and relauncher are fakes and whose
 * answers come from fixture fields, so a test sets the fields, runs the mover and reads back
 * files, counters and recorded requests. Some tests go through moveIfNeeded, which decides and
 * asks first; others call install directly to check the files, the replacement of an older copy
 * and the handling of a running one. The last two tests need no fixture: one reads the download
 * folder setting, the other runs the real relaunch script with small shell programs.
 */
#include "DirectFeatures/ApplicationsMover.h"

#include "Platform/DesktopEntry.h"
#include "Platform/Relauncher.h"
#include "Platform/RunningApplications.h"
#include "Platform/Trash.h"
#include "Platform/ViewModuleLocation.h"
#include "tests/DirectFeatures/ChildProcess.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

using namespace stayvant;
using namespace stayvant::testing;
namespace fs = std::filesystem;

namespace {

// Holds a source program in media and an empty place for it under home. The tests change the
// public state of the fakes and the plain fields here before or between runs, and the services
// look at them at the time of the call.
class ApplicationsMoverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(folder / "media");
        // The file is 100,015 bytes long with its distinctive text at the very end, so a copy that
        // stops early differs from the source.
        writeFile(source, std::string(100'000, 's') + "the new program");
    }

    MoverServices services(ExecutableLocation location, InstallationForm form = InstallationForm::other)
    {
        // The location and form are captured by value, while the other lambdas go through this: a
        // change to unattended or answer takes effect even in services already built. The pointers
        // refer to fixture members, so a mover must not outlive the fixture.
        MoverServices s;
        s.locate = [location] { return location; };
        s.form = [form] { return form; };
        s.unattended = [this] { return unattended; };
        s.askToMove = [this] {
            ++questions;
            return answer;
        };
        s.showFailure = [this](const std::string &reason) { failures.push_back(reason); };
        s.trash = &trash;
        s.running = &running;
        s.relauncher = &relauncher;
        s.home = home;
        s.quit = [this] { ++quits; };
        // Has to stay well below the 30 seconds for which the copy that ignores SIGTERM sleeps, or
        // that copy would end by itself during the wait.
        s.quitWait = std::chrono::milliseconds(1500);
        return s;
    }

    ExecutableLocation at(const fs::path &executable) const
    {
        // Everything but the path keeps its default, so a test switches on just the property it is
        // about.
        ExecutableLocation location;
        location.executable = executable;
        return location;
    }

    // The paths below are built from folder, and installed from home, so the order of these
    // declarations matters.
    TemporaryFolder folder;
    fs::path home = folder / "home";
    fs::path source = folder / "media/Stayvant";
    fs::path installed = home / ".local/bin/Stayvant";
    FakeTrash trash;
    ProcRunningApplications running;
    FakeRelauncher relauncher;
    bool unattended = false;
    bool answer = true;
    int questions = 0;
    int quits = 0;
    std::vector<std::string> failures;
};

TEST_F(ApplicationsMoverTest, WhereTheQuestionIsAskedAndWhatFollows)
{
    struct Case
    {
        std::string name;
        // Changes the plain location of the source into the one the case describes.
        std::function<void(ExecutableLocation &)> place;
        InstallationForm form;
        bool unattended;
        bool asked;
        std::optional<std::string> unmounted; // the device let go of after the relaunch
        bool trashedAfter;                    // the downloaded copy
    };
    // Describes a mounted image without mounting one. The device /dev/loop3 is what the relaunch
    // request must carry afterwards.
    const auto diskImage = [](ExecutableLocation &l) {
        l.diskImage = "/home/ann/Downloads/Stayvant.img";
        l.readOnly = true;
        l.mount = MountInfo{"7:3", "/media/ann/Stayvant", {"ro"}, "ext2", "/dev/loop3"};
    };
    // Several cases set two properties to show which one wins. A build tree inside the download
    // folder is not asked about, FUSE outweighs read-only, and a package outweighs read-only as
    // well. A download on a removable disk is asked about, but its source does not go to the
    // trash.
    const Case cases[] = {
        {"ordinary folder", [](ExecutableLocation &) {}, InstallationForm::other, false, false, {}, false},
        {"disk image", diskImage, InstallationForm::other, false, true, "/dev/loop3", false},
        {"read-only mount", [](ExecutableLocation &l) { l.readOnly = true; }, InstallationForm::other, false, true, {}, false},
        {"removable disk", [](ExecutableLocation &l) { l.removable = true; }, InstallationForm::other, false, true, {}, false},
        {"download folder", [](ExecutableLocation &l) { l.inDownloadFolder = true; }, InstallationForm::other, false, true, {}, true},
        {"downloaded onto a stick", [](ExecutableLocation &l) { l.inDownloadFolder = l.removable = true; },
         InstallationForm::other, false, true, {}, false},
        {"FUSE", [](ExecutableLocation &l) { l.fuse = l.readOnly = true; }, InstallationForm::other, false, false, {}, false},
        {"build tree", [](ExecutableLocation &l) { l.inBuildTree = l.inDownloadFolder = true; }, InstallationForm::other, false, false, {}, false},
        {"package", [](ExecutableLocation &l) { l.readOnly = true; }, InstallationForm::package, false, false, {}, false},
        {"offscreen", [](ExecutableLocation &l) { l.removable = true; }, InstallationForm::other, true, false, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts without an installed copy and with empty records, since the fixture is
        // shared by the whole loop.
        fs::remove_all(home);
        questions = quits = 0;
        relauncher.requests.clear();
        trash.trashed.clear();
        ExecutableLocation location = at(source);
        c.place(location);
        unattended = c.unattended;
        ApplicationsMover mover(services(location, c.form));
        // The return value tells that the move took place, which here equals having been asked,
        // because answer stays true.
        EXPECT_EQ(mover.moveIfNeeded(), c.asked);
        EXPECT_EQ(questions, c.asked ? 1 : 0);
        EXPECT_EQ(quits, c.asked ? 1 : 0);
        EXPECT_TRUE(failures.empty());
        if (!c.asked) {
            EXPECT_FALSE(fs::exists(installed));
            continue;
        }
        EXPECT_EQ(readFile(installed), readFile(source));
        ASSERT_EQ(relauncher.requests.size(), 1u);
        EXPECT_EQ(relauncher.requests[0].program, installed);
        // The new copy has to wait for this very process, which is still running when the request
        // is made.
        EXPECT_EQ(relauncher.requests[0].waitFor, ::getpid());
        EXPECT_EQ(relauncher.requests[0].device, c.unmounted);
        EXPECT_EQ(trash.trashed, c.trashedAfter ? std::vector<fs::path>{source} : std::vector<fs::path>{});
    }
}

TEST_F(ApplicationsMoverTest, DecliningOrRunningFromTheDestinationChangesNothing)
{
    // The location is one that does lead to the question, so the single question followed by no
    // installed file shows that the answer was respected.
    answer = false;
    ExecutableLocation location = at(source);
    location.removable = true;
    EXPECT_FALSE(ApplicationsMover(services(location)).moveIfNeeded());
    EXPECT_EQ(questions, 1);
    EXPECT_FALSE(fs::exists(installed));

    answer = true;
    fs::create_directories(installed.parent_path());
    fs::copy_file(source, installed);
    // The same file as installed, spelled with a detour through the parent folder: a plain
    // comparison of the strings would not recognise it. The location is removable too, so the
    // question would be asked if the match failed, and the count would go from 1 to 2.
    ExecutableLocation there = at(home / ".local/bin/../bin/Stayvant");
    there.removable = true;
    EXPECT_FALSE(ApplicationsMover(services(there)).moveIfNeeded());
    EXPECT_EQ(questions, 1);
}

TEST_F(ApplicationsMoverTest, InstallsTheSameBytesWithItsEntryAndIcon)
{
    // Calling install directly skips the decision and the question, so an ordinary location is
    // enough.
    ApplicationsMover mover(services(at(source)));
    mover.install(source);

    EXPECT_EQ(readFile(installed), readFile(source));
    struct stat status {};
    ASSERT_EQ(::stat(installed.c_str(), &status), 0);
    // The mask drops the file type but keeps the special bits, so a setuid or sticky bit would
    // fail the check too.
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    const auto entry = readDesktopEntry(home / ".local/share/applications/stayvant.desktop");
    ASSERT_TRUE(entry);
    EXPECT_EQ(execWords(*entry->value("Exec")), std::vector<std::string>{installed.string()});
    EXPECT_EQ(entry->value("Icon"), "stayvant");
    EXPECT_TRUE(readFile(home / ".local/share/icons/hicolor/scalable/apps/stayvant.svg").starts_with("<"));

    // The validator is an outside program that must be on the PATH; the test fails rather than
    // skips when it cannot be started.
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"),
                   {QString::fromStdString((home / ".local/share/applications/stayvant.desktop").string())});
    ASSERT_TRUE(validate.waitForFinished()) << "desktop-file-validate could not run";
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();

    // A path that needs quoting in Exec.
    const fs::path oddHome = folder / "home with \"quotes\" and $dollar";
    // Just the home differs, so the quotes, spaces and dollar sign reach Exec through the
    // destination path.
    MoverServices odd = services(at(source));
    odd.home = oddHome;
    ApplicationsMover(odd).install(source);
    const auto oddEntry = readDesktopEntry(oddHome / ".local/share/applications/stayvant.desktop");
    ASSERT_TRUE(oddEntry);
    // Splitting the value again must give back one word with the exact path; a space left unquoted
    // would split it into several.
    EXPECT_EQ(execWords(*oddEntry->value("Exec")),
              std::vector<std::string>{(oddHome / ".local/bin/Stayvant").string()});
}

// The installed copy finds the module its source loads, wherever the source kept it; an older
// copy's module never stays beside a program it does not match.
TEST_F(ApplicationsMoverTest, TheViewModuleTravelsWithTheProgram)
{
    // The two places where a source may keep its module, and the one place where the installed
    // copy has it.
    const fs::path beside = source.parent_path() / ViewModuleLocation::fileName();
    const fs::path inLibraryFolder = ViewModuleLocation::installedPath(source.parent_path());
    const fs::path installedModule = ViewModuleLocation::installedPath(installed.parent_path());
    const struct
    {
        const char *name;
        std::optional<fs::path> sourceModule;
    } cases[] = {{"beside the program", beside}, {"in its library folder", inLibraryFolder}, {"none", std::nullopt}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home);
        // Both lie in the media folder, which removing home does not touch, so the module of the
        // previous case would still be found without this.
        fs::remove(beside);
        fs::remove(inLibraryFolder);
        fs::create_directories(installedModule.parent_path());
        // Planted in every case: with a source module it must be overwritten, and without one it
        // must disappear.
        writeFile(installedModule, "an older copy's module");
        if (c.sourceModule) {
            fs::create_directories(c.sourceModule->parent_path());
            writeFile(*c.sourceModule, std::string(70'000, 'm') + "the new module");
        }
        ApplicationsMover mover(services(at(source)));
        // The destination is the same in all cases, including the one where the source has no
        // module.
        EXPECT_EQ(mover.destination().viewModule, installedModule);
        mover.install(source);

        EXPECT_EQ(readFile(installed), readFile(source));
        if (c.sourceModule) {
            // The lookup that starts from the program's folder has to arrive at the file just
            // installed, not merely find that some module exists.
            EXPECT_EQ(ViewModuleLocation::find(installed.parent_path()), installedModule);
            EXPECT_EQ(readFile(installedModule), readFile(*c.sourceModule));
            std::vector<std::string> names;
            // Listing the whole folder also catches leftovers whose names the test does not know.
            for (const auto &entry : fs::directory_iterator(installedModule.parent_path()))
                names.push_back(entry.path().filename().string());
            EXPECT_EQ(names, std::vector<std::string>{ViewModuleLocation::fileName().string()}) << "no temporary file";
        } else {
            EXPECT_FALSE(ViewModuleLocation::find(installed.parent_path()));
        }
    }
}

// An older copy goes to the Trash only once the new one is complete; on any failure it stays as it
// was and no temporary file is left beside it.
TEST_F(ApplicationsMoverTest, AnOlderCopyIsReplacedOnlyByACompleteOne)
{
    // error holds the expected message; when it is empty, the install must succeed.
    struct Case
    {
        std::string name;
        bool copyFails;
        bool trashFails;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"replaced", false, false, std::nullopt},
        {"copy fails", true, false, "No space left on device"},
        {"trash fails", false, true, "The trash is not available"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home);
        fs::create_directories(installed.parent_path());
        writeFile(installed, "the old program");
        trash.trashed.clear();
        trash.fails = c.trashFails;
        MoverServices s = services(at(source));
        // Takes the place of the real copy: it leaves four bytes in the open file and then reports
        // a failure, as a full disk would. Its message must come out of install unchanged.
        if (c.copyFails)
            s.copy = [](const fs::path &, int fd, std::string &error) {
                (void)::write(fd, "half", 4);
                error = "No space left on device";
                return false;
            };
        ApplicationsMover mover(std::move(s));
        if (c.error) {
            try {
                mover.install(source);
                ADD_FAILURE() << "no error";
            } catch (const ApplicationsMover::MoveError &error) {
                EXPECT_EQ(error.what(), *c.error);
                // A failing trash is reported under the same kind as a failing copy; the message
                // tells them apart.
                EXPECT_EQ(error.kind(), ApplicationsMover::MoveError::Kind::copyFailed);
            }
            // The old program has to be intact in both failing cases, so it may not be touched
            // before the new file is complete and the trash has accepted it.
            EXPECT_EQ(readFile(installed), "the old program");
            EXPECT_TRUE(trash.trashed.empty());
        } else {
            mover.install(source);
            EXPECT_EQ(readFile(installed), readFile(source));
            // The trash is given the path of the old copy, which is the destination itself.
            EXPECT_EQ(trash.trashed, std::vector<fs::path>{installed});
        }
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(installed.parent_path()))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"Stayvant"});
    }
}

// A copy running from the destination is asked to quit; one that does not is left in place.
TEST_F(ApplicationsMoverTest, ARunningCopyAtTheDestinationMustQuitFirst)
{
    for (const bool ignoresTerm : {false, true}) {
        SCOPED_TRACE(ignoresTerm ? "ignores SIGTERM" : "quits");
        fs::remove_all(home);
        fs::create_directories(installed.parent_path());
        // A copy of a real program is needed here, because the other process must run from the
        // destination path itself.
        fs::copy_file("/bin/sleep", installed);
        const std::string program = installed.string();
        // The argument after the script becomes $0, so the shell replaces itself with the
        // installed copy and its pid stays the same. An ignored signal remains ignored across
        // exec, which makes the sleep deaf to SIGTERM in the second round.
        ChildProcess other({"/bin/sh", "-c", (ignoresTerm ? "trap '' TERM; " : "") + std::string("exec \"$0\" 30"), program});
        // Until exec has happened the process still shows the shell as its executable, and the
        // mover would find no copy running at the destination.
        ASSERT_TRUE(waitUntil([&] {
            const auto record = running.read(other.pid());
            return record && record->executable == installed;
        })) << "the other copy did not start";

        ApplicationsMover mover(services(at(source)));
        if (ignoresTerm) {
            try {
                mover.install(source);
                ADD_FAILURE() << "no error";
            } catch (const ApplicationsMover::MoveError &error) {
                EXPECT_EQ(error.kind(), ApplicationsMover::MoveError::Kind::otherCopyRunning);
            }
            // The running program must still be the file that was there before, byte for byte.
            EXPECT_EQ(readFile(installed), readFile("/bin/sleep"));
        } else {
            // The child is not reaped before the end of the round, so install has to succeed while
            // the ended process may still have its entry in the process table.
            mover.install(source);
            EXPECT_EQ(readFile(installed), readFile(source));
        }
        // The first entry is the program and the count is one, so together these lines rule out a
        // temporary file.
        EXPECT_EQ(fs::directory_iterator(installed.parent_path())->path(), installed);
        EXPECT_EQ(std::distance(fs::directory_iterator(installed.parent_path()), fs::directory_iterator()), 1);
    }
}

// The desktop names the home folder as the download folder when the user has none: then nothing
// counts as downloaded, or every program in the home folder would be offered to move.
TEST(ApplicationsMoverDownloads, TheHomeFolderIsNoDownloadFolder)
{
    // The settings file is found through the environment, which belongs to the whole test process,
    // so the old values are kept and put back at the end.
    TemporaryFolder folder;
    const QByteArray home = qgetenv("HOME");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QByteArray::fromStdString(folder.path().string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((folder / "config").string()));
    fs::create_directories(folder / "config");
    // With $HOME/Downloads the folder below home is returned. $HOME/ names home itself despite the
    // trailing slash, so the result is empty.
    for (const auto &[line, expected] : std::vector<std::pair<std::string, std::optional<fs::path>>>{
             {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", folder / "Downloads"},
             {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", std::nullopt},
         }) {
        SCOPED_TRACE(line);
        // Replaces the line of the previous round; the second result comes out right only if the
        // setting is read anew on each call.
        writeFile(folder / "config/user-dirs.dirs", line);
        EXPECT_EQ(ApplicationsMover::downloadFolder(), expected);
    }
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", config);
}

TEST(ShellRelauncher, TheScriptWaitsStartsAndLetsGoOfTheDevice)
{
    // Both scripts append to one log, which makes their starts and arguments visible to the test.
    TemporaryFolder folder;
    const fs::path log = folder / "log";
    const fs::path program = folder / "program";
    // Writing $PWD shows in which folder the program was started.
    writeFile(program, "#!/bin/sh\necho started \"$PWD\" >> '" + log.string() + "'\n");
    fs::permissions(program, fs::perms::owner_all);
    const fs::path unmount = folder / "udisksctl";
    writeFile(unmount, "#!/bin/sh\necho unmount \"$@\" >> '" + log.string() + "'\n");
    fs::permissions(unmount, fs::perms::owner_all);

    ChildProcess waited({"/bin/sleep", "30"});
    // The third argument is a command together with its options, and the device is appended to it
    // as the last word.
    ShellRelauncher relauncher(folder.path(), "/bin/sh", unmount.string() + " unmount --no-user-interaction -b");
    ASSERT_TRUE(relauncher.relaunch(waited.pid(), program, std::string("/dev/loop7")));
    processEventsFor(std::chrono::milliseconds(400));
    EXPECT_FALSE(fs::exists(log)); // still waiting
    // Killing alone is not enough: the pid stays taken until the child is reaped, and the script
    // is waiting for that pid.
    waited.kill();
    waited.reap();
    // The program is expected to start in the folder given to the relauncher. In the next line the
    // first unmount is the script's own word and the second its first argument. The wait compares
    // total length, which is the same in either order.
    const std::string started = "started " + folder.path().string() + "\n";
    const std::string unmounted = "unmount unmount --no-user-interaction -b /dev/loop7\n";
    // The program starts in the background while the unmount runs: either may write first.
    ASSERT_TRUE(waitUntil([&] { return readFile(log).size() == started.size() + unmounted.size(); }));
    const std::string written = readFile(log);
    EXPECT_TRUE(written == started + unmounted || written == unmounted + started) << written;
}

} // namespace
