/*
 * Tests how access to an agent's folder is asked for, remembered and given up, with and without a
 * system grant. A sandboxed request opens a panel, compares the chosen folder with the requested
 * one, stores a bookmark in the defaults and reports through a completion on the Qt event loop.
 * Fakes stand in for the panel and the bookmarks, and their state lives in the fixture, so a new
 * access object acts like a new launch. The last tests use the real Linux bookmarks and the real
 * file dialog, which needs a running QApplication.
 */
#include "Core/Integrations/FolderAccess.h"

#include "Platform/UserDefaults.h"
#include "tests/Integrations/FolderAccessFakes.h"
#include "tests/support/TemporaryFolder.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QObject>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace stayvant;
using stayvant::testing::FakeBookmarkState;
using stayvant::testing::FakeFolderBookmarks;
using stayvant::testing::FakeOpenPanel;
using stayvant::testing::TemporaryFolder;
using stayvant::testing::writeFile;

namespace {

// Runs the main loop until the completion has come, or a generous deadline passes.
void waitFor(const std::optional<AccessResult> &result)
{
    // Ten seconds at most. The function does not fail by itself on a timeout, so callers check the
    // result afterwards.
    QDeadlineTimer deadline(10000);
    while (!result && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

TEST(UnrestrictedFolderAccessTest, GrantsEverythingOnALaterTurnOfTheLoop)
{
    UnrestrictedFolderAccess access;
    EXPECT_FALSE(access.needsSystemGrant());
    EXPECT_TRUE(access.hasAccess("/no/such/folder"));

    QObject context;
    std::optional<AccessResult> result;
    // The context object ties the completion to its caller's life, and it must stay alive until
    // waitFor has returned.
    access.requestAccess("/no/such/folder", "message", &context, [&](AccessResult r) { result = r; });
    EXPECT_FALSE(result) << "completed before the request returned";
    waitFor(result);
    EXPECT_EQ(result, AccessResult::granted());

    // A caller that is gone is not called back.
    bool called = false;
    {
        // The context dies before the event loop runs, so the pending completion has to be
        // dropped. Calling it could touch a caller that no longer exists.
        QObject gone;
        access.requestAccess("/x", "message", &gone, [&](AccessResult) { called = true; });
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST(AccessResultTest, EqualityComparesTheChosenFolderOfWrongFolder)
{
    EXPECT_EQ(AccessResult::wrongFolder("/a"), AccessResult::wrongFolder("/a"));
    EXPECT_NE(AccessResult::wrongFolder("/a"), AccessResult::wrongFolder("/b"));
    EXPECT_NE(AccessResult::granted(), AccessResult::cancelled());
}

// Different spellings of one folder must share a key, or a grant would be lost when the path is
// written another way. In the third case "." disappears and "x/.." cancels out, which leaves
// /home/ada/.claude. The root keeps its only slash.
TEST(SandboxedFolderAccessKeyTest, KeysUseTheStandardizedPath)
{
    const std::pair<const char *, const char *> cases[] = {
        {"/home/ada/.claude", "bookmark:/home/ada/.claude"},
        {"/home/ada/.claude/", "bookmark:/home/ada/.claude"},
        {"/home/ada/./x/../.claude", "bookmark:/home/ada/.claude"},
        {"/", "bookmark:/"},
    };
    for (const auto &[folder, key] : cases)
        EXPECT_EQ(SandboxedFolderAccess::bookmarkKey(folder), key) << folder;
}

// Holds what survives a launch, the defaults and the bookmark state, apart from the access object,
// which startProcess replaces.
class SandboxedFolderAccessTest : public ::testing::Test
{
protected:
    SandboxedFolderAccessTest()
    {
        fs::create_directory(folder);
        fs::create_directory(other);
        startProcess();
    }

    // A new access object over the same settings and bookmarks, as in a new launch.
    void startProcess()
    {
        auto fakePanel = std::make_unique<FakeOpenPanel>();
        // Taken before the panel is moved into the access object, which owns it from then on. The
        // pointer is renewed on each start because the old panel goes away with the old object.
        panel = fakePanel.get();
        access = std::make_unique<SandboxedFolderAccess>(
            defaults, std::make_unique<FakeFolderBookmarks>(bookmarks), std::move(fakePanel),
            [] { return std::string("Grant Access"); });
    }

    // Plays one whole request: ask, answer the panel as the user would, then run the loop until
    // the completion comes. An empty optional for the choice means the panel was cancelled.
    AccessResult request(const fs::path &requested, std::optional<fs::path> chosen)
    {
        QObject context;
        std::optional<AccessResult> result;
        access->requestAccess(requested, "Select the folder", &context, [&](AccessResult r) { result = r; });
        EXPECT_TRUE(panel->isOpen());
        // Needs a pending request, since the fake panel calls the completion it was given by
        // begin.
        panel->finish(std::move(chosen));
        waitFor(result);
        EXPECT_TRUE(result) << "no completion";
        // A missing completion has already been recorded as a failure; the fallback only spares
        // the caller an empty optional.
        return result.value_or(AccessResult::cancelled());
    }

    // Reads the defaults directly, so tests can tell what is stored from what the access object
    // says.
    std::optional<std::string> storedBookmark() const
    {
        return defaults.stringValue(SandboxedFolderAccess::bookmarkKey(folder));
    }

    // Declared first because the two folders are built from it. The access object comes last and
    // so is destroyed first, while the defaults and bookmark state it was given still exist.
    TemporaryFolder home;
    fs::path folder = home / ".claude";
    fs::path other = home / ".cursor";
    InMemoryUserDefaults defaults;
    FakeBookmarkState bookmarks;
    FakeOpenPanel *panel = nullptr;
    std::unique_ptr<SandboxedFolderAccess> access;
};

// Asking about access is only a lookup and must leave no key behind.
TEST_F(SandboxedFolderAccessTest, WithoutABookmarkThereIsNoAccessAndNothingIsWritten)
{
    EXPECT_TRUE(access->needsSystemGrant());
    EXPECT_FALSE(access->hasAccess(folder));
    EXPECT_TRUE(defaults.values().empty());
}

TEST_F(SandboxedFolderAccessTest, PickingTheFolderGrantsItUntilRevoked)
{
    EXPECT_EQ(request(folder, folder), AccessResult::granted());
    ASSERT_EQ(panel->requests.size(), 1u);
    EXPECT_EQ(panel->requests[0].message, "Select the folder");
    EXPECT_EQ(panel->requests[0].prompt, "Grant Access");
    // The panel opens in the requested folder, so confirming at once picks the right one.
    EXPECT_EQ(panel->requests[0].startingFolder, folder);

    ASSERT_TRUE(storedBookmark());
    EXPECT_TRUE(access->hasAccess(folder));
    // The fake keeps an entry only while a folder's starts outnumber its stops, so this shows the
    // access is being held.
    EXPECT_EQ(bookmarks.accessing.count(folder), 1u);

    // The grant outlives the process.
    startProcess();
    EXPECT_TRUE(access->hasAccess(folder));

    // Revoking has to clear both the stored bookmark and the access in use; with only one gone,
    // this process or the next would still get in.
    access->revokeAccess(folder);
    EXPECT_FALSE(storedBookmark());
    EXPECT_FALSE(access->hasAccess(folder));
}

TEST_F(SandboxedFolderAccessTest, CancellingOrConfirmingNothingStoresNothing)
{
    // The first choice is a cancelled panel, the second a confirmed one with an empty path. Both
    // count as cancelled.
    for (const std::optional<fs::path> &chosen :
         {std::optional<fs::path>(), std::optional<fs::path>(fs::path())}) {
        EXPECT_EQ(request(folder, chosen), AccessResult::cancelled());
        EXPECT_TRUE(defaults.values().empty());
    }
    // The right folder was picked, but without a bookmark the grant could not be kept, so this too
    // is reported as cancelled.
    bookmarks.failCreate = true;
    EXPECT_EQ(request(folder, folder), AccessResult::cancelled());
    EXPECT_TRUE(defaults.values().empty());
}

// The chosen folder is compared by where it leads, not by its text: links to it or to its parent,
// a trailing slash and a detour through ".." are all accepted.
TEST_F(SandboxedFolderAccessTest, TheSameFolderReachedAnotherWayCounts)
{
    fs::create_directory_symlink(folder, home / "link-to-claude");
    fs::create_directory_symlink(home.path(), home / "link-to-home");
    const fs::path ways[] = {
        home / "link-to-claude",
        home / "link-to-home" / ".claude",
        fs::path(folder.string() + "/"),
        home / ".cursor" / ".." / ".claude",
    };
    for (const fs::path &chosen : ways) {
        EXPECT_EQ(request(folder, chosen), AccessResult::granted()) << chosen;
        EXPECT_TRUE(storedBookmark()) << chosen;
        // Clears the grant so that the next round cannot pass on a bookmark left by this one.
        access->revokeAccess(folder);
    }
    // Asking through the link, picking the real folder.
    EXPECT_EQ(request(home / "link-to-claude", folder), AccessResult::granted());
}

TEST_F(SandboxedFolderAccessTest, PickingAnotherFolderLeavesTheEarlierGrantAlone)
{
    ASSERT_EQ(request(folder, folder), AccessResult::granted());
    const auto before = storedBookmark();

    EXPECT_EQ(request(folder, other), AccessResult::wrongFolder(other));
    // The fake numbers its bookmarks, so making a new one for the same folder would change the
    // data from "fake 1" to "fake 2" and show up here.
    EXPECT_EQ(storedBookmark(), before);
    EXPECT_TRUE(access->hasAccess(folder));
    EXPECT_FALSE(defaults.stringValue(SandboxedFolderAccess::bookmarkKey(other)));
    // The access already in use must not be stopped by a wrong choice either.
    EXPECT_EQ(bookmarks.stopped, 0);
}

TEST_F(SandboxedFolderAccessTest, ABookmarkThatNoLongerResolvesIsDroppedByTheNextProcess)
{
    ASSERT_EQ(request(folder, folder), AccessResult::granted());
    // Set after the grant, so the bookmark was good when stored and only fails when it is resolved
    // again.
    bookmarks.unresolvable.insert(folder);

    // This process already uses the folder.
    EXPECT_TRUE(access->hasAccess(folder));

    startProcess();
    // The new object has nothing but the stored data. When that leads nowhere, the bookmark is
    // removed and the user can be asked afresh.
    EXPECT_FALSE(access->hasAccess(folder));
    EXPECT_FALSE(storedBookmark());
}

TEST_F(SandboxedFolderAccessTest, ABookmarkThatCannotBeAccessedIsDropped)
{
    ASSERT_EQ(request(folder, folder), AccessResult::granted());
    startProcess();
    // Set once the new object exists, so the bookmark resolves but the start made for hasAccess
    // fails.
    bookmarks.failStart = true;
    EXPECT_FALSE(access->hasAccess(folder));
    EXPECT_FALSE(storedBookmark());
}

TEST_F(SandboxedFolderAccessTest, AStaleBookmarkIsRefreshedAndAccessGranted)
{
    ASSERT_EQ(request(folder, folder), AccessResult::granted());
    const std::string old = *storedBookmark();
    // Staleness is tied to the bookmark data, not to the folder, so a refreshed bookmark is no
    // longer stale.
    bookmarks.stale.insert(old);

    // A failed refresh keeps the old data and still grants.
    startProcess();
    // A stale bookmark still resolves to the folder, so failing to renew it is no reason to refuse
    // access or discard it.
    bookmarks.failCreate = true;
    EXPECT_TRUE(access->hasAccess(folder));
    EXPECT_EQ(storedBookmark(), old);

    startProcess();
    bookmarks.failCreate = false;
    EXPECT_TRUE(access->hasAccess(folder));
    ASSERT_TRUE(storedBookmark());
    // The failed attempt used up no number, so the data goes from "fake 1" to "fake 2" here.
    EXPECT_NE(*storedBookmark(), old);
}

TEST_F(SandboxedFolderAccessTest, GrantingAgainReplacesTheBookmarkAndStopsTheOldAccess)
{
    ASSERT_EQ(request(folder, folder), AccessResult::granted());
    const std::string first = *storedBookmark();

    ASSERT_EQ(request(folder, folder), AccessResult::granted());
    EXPECT_NE(*storedBookmark(), first);
    // Two starts and one stop leave a count of 1. Without the stop the count would be 2, and one
    // later stop would not release the folder.
    EXPECT_EQ(bookmarks.stopped, 1);
    EXPECT_EQ(bookmarks.accessing.at(folder), 1);
}

TEST_F(SandboxedFolderAccessTest, NoCompletionOnceTheCallerIsGone)
{
    bool called = false;
    {
        QObject context;
        access->requestAccess(folder, "m", &context, [&](AccessResult) { called = true; });
    }
    // The panel is answered after the context has died, so the choice arrives but must not reach
    // the caller.
    panel->finish(folder);
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST(LinuxFolderBookmarksTest, FollowsTheFolderAtItsRealPath)
{
    TemporaryFolder home;
    const fs::path folder = home / "agent";
    fs::create_directory(folder);
    fs::create_directory_symlink(folder, home / "link");
    writeFile(home / "file", "x");
    LinuxFolderBookmarks bookmarks;

    EXPECT_FALSE(bookmarks.create(home / "file"));
    EXPECT_FALSE(bookmarks.create(home / "missing"));
    // Malformed data yields no folder and no exception, whichever part is missing or wrong.
    for (const char *garbage : {"", "folder1 ", "folder1 1 2", "folder1 x 2 /a", "other 1 2 /a"})
        EXPECT_FALSE(bookmarks.resolve(garbage)) << garbage;

    // Made through the link, yet it must resolve to the real folder. The expected path is
    // canonical because the temporary folder may itself lie behind a link.
    const std::optional<std::string> data = bookmarks.create(home / "link");
    ASSERT_TRUE(data);
    auto resolved = bookmarks.resolve(*data);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->folder, fs::canonical(folder));
    EXPECT_FALSE(resolved->stale);
    EXPECT_TRUE(bookmarks.startAccessing(resolved->folder));

    // Another folder in its place: still found, but stale.
    fs::rename(folder, home / "agent-old");
    fs::create_directory(folder);
    resolved = bookmarks.resolve(*data);
    ASSERT_TRUE(resolved);
    EXPECT_TRUE(resolved->stale);

    fs::remove(folder);
    // The original still exists as agent-old, but the bookmark follows the path and not the moved
    // folder, so nothing is found.
    EXPECT_FALSE(bookmarks.resolve(*data));
    EXPECT_FALSE(bookmarks.startAccessing(folder));
}

// Finds the picker among the application's top-level windows, since the panel does not hand it
// out. Hidden dialogs are skipped because one that is finished may linger until it is deleted.
QFileDialog *openDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

TEST(FileDialogOpenPanelTest, ShowsAFolderPickerAndReportsTheChoice)
{
    TemporaryFolder home;
    const fs::path folder = home / ".claude";
    fs::create_directory(folder);
    FileDialogOpenPanel panel;

    // The outer optional tells whether the panel answered at all, the inner one whether a folder
    // was chosen. A single optional could not tell a cancel from silence.
    std::optional<std::optional<fs::path>> answer;
    panel.begin({"Select the folder", "Grant Access", folder},
                [&](std::optional<fs::path> chosen) { answer = chosen; });
    QFileDialog *dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Select the folder"));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Grant Access"));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_TRUE(dialog->testOption(QFileDialog::ReadOnly));
    // Agent folders such as .claude start with a dot and would not be listed without this filter.
    EXPECT_TRUE(dialog->filter().testFlag(QDir::Hidden));
    EXPECT_EQ(dialog->directory().absolutePath().toStdString(), folder.string());

    dialog->reject();
    // No events are processed in between, so the answer has to come during reject itself.
    ASSERT_TRUE(answer) << "no answer";
    EXPECT_FALSE(*answer);

    answer.reset();
    panel.begin({"m", "p", folder}, [&](std::optional<fs::path> chosen) { answer = chosen; });
    dialog = openDialog();
    // The dialog is confirmed below through its QDialog base because QFileDialog declares accept
    // as protected.
    ASSERT_TRUE(dialog);
    // Confirming in the starting folder picks that folder.
    static_cast<QDialog *>(dialog)->accept();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, folder);

    // A panel still open when its owner goes away answers nothing.
    answer.reset();
    {
        FileDialogOpenPanel gone;
        gone.begin({"m", "p", folder}, [&](std::optional<fs::path> chosen) { answer = chosen; });
    }
    // Lets any queued answer arrive before the check. The variable it would write to is still
    // alive, so a late call would be seen.
    QCoreApplication::processEvents();
    EXPECT_FALSE(answer);
}

} // namespace
