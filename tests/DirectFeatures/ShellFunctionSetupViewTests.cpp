// The shell function's setup view and consent sheet on the offscreen platform, made by the direct
// edition's slot over a temporary rc file, with screenshots under <build>/screenshots/shell-setup.
#include "Core/Texts/AppLanguage.h"
#include "Core/Texts/LocalizedText.h"
#include "DirectFeatures/DirectEdition.h"
#include "DirectFeatures/ShellFunctionInstaller.h"
#include "DirectFeatures/ShellRCBlock.h"
#include "tests/App/ModelFixture.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/ViewHarness.h"

#include <QDir>
#include <QScopeGuard>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <future>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace stayvant;
using namespace stayvant::testing;

namespace {

// The tests set the listening status on the model themselves; none of them starts a listener on
// this port.
constexpr std::uint16_t port = 49137;

// Builds the model, the edition and the view on top of each other for each show(), and offers
// helpers that look items up by object name. Expected texts are made with localized(), so they
// follow the selected language.
class ShellSetupViewTest : public ModelTest
{
public:
    void SetUp() override
    {
        ModelTest::SetUp();
        rc = folder / ".zshrc";
    }
    // Takes things down from the top: the view uses the edition's objects, and the edition has
    // been given the model.
    void TearDown() override
    {
        harness.reset();
        direct.reset();
        ModelTest::TearDown();
    }

    // The view the edition's slot gives, over the temporary rc file, with the model listening on
    // `listening` (none: not listening).
    // With `locate`, the rc file is the one it finds instead.
    QQuickItem *show(std::optional<std::uint16_t> listening, std::string loginShell = "zsh",
                     ShellFunctionInstaller::Locate locate = {})
    {
        // A test may call show() repeatedly. The old view and edition must go before make()
        // replaces the model they refer to.
        harness.reset();
        direct.reset();
        make();
        // Set before the installer gets the model, so the view starts out with the port known.
        if (listening)
            model->setListener(ListenerStatus::listening(*listening));
        DirectEditionServices services;
        services.loginShell = [loginShell] { return std::optional(fs::path("/usr/bin") / loginShell); };
        // A given locate function stands in for the fixed path; the two are not set together.
        if (locate)
            services.locateShellRC = std::move(locate);
        else
            services.shellRC = rc;
        direct = std::make_unique<DirectEdition>(std::move(services));
        // Connects the installer to the model directly; the edition itself is not started in these
        // tests.
        direct->shellFunction().setModel(model.get());
        harness = std::make_unique<ViewHarness>();
        const std::optional<EditionView> view = direct->shellFunctionSetup(*model);
        if (!view) {
            ADD_FAILURE() << "the edition gives no setup view";
            return nullptr;
        }
        // A view owns what it is handed without a parent; the edition's objects must outlive it.
        for (const QVariant &value : view->properties) {
            // A property that holds something other than an object gives a null pointer here and
            // passes.
            const QObject *object = value.value<QObject *>();
            EXPECT_TRUE(!object || object->parent())
                << object->metaObject()->className() << " would belong to the view";
        }
        return harness->show(view->component, view->properties, 460);
    }

    // False for a missing item as well as a hidden one. Visibility in Qt Quick includes the
    // parents', so an item in a hidden parent counts as hidden.
    bool shown(const char *name) const
    {
        const QQuickItem *item = harness->item(QLatin1String(name));
        return item && item->isVisible();
    }
    // With `inside`, the search for the name starts at that item. The warnings need this, since
    // each has a text called warningText. A missing object gives a marker such as "<no
    // shellStep>", which fails a comparison with a readable message.
    std::string text(const char *name, const char *inside = nullptr) const
    {
        QObject *object = harness->find(QLatin1String(inside ? inside : name));
        if (object && inside)
            object = object->findChild<QObject *>(QLatin1String(name));
        return object ? object->property("text").toString().toStdString() : "<no " + std::string(name) + ">";
    }
    // Looked up afresh on each call, and null once the sheet is closed. A pointer kept from before
    // a close must not be used again.
    QQuickWindow *sheet() const { return qobject_cast<QQuickWindow *>(harness->find(QStringLiteral("shellConsentSheet"))); }
    QQuickItem *inSheet(const char *name) const
    {
        return sheet() ? sheet()->findChild<QQuickItem *>(QLatin1String(name)) : nullptr;
    }
    // Opens the sheet as the Add button does, active for the keyboard.
    QQuickWindow *openSheet()
    {
        harness->click(harness->item(QStringLiteral("shellAdd")));
        QQuickWindow *window = sheet();
        if (!window || !window->isVisible()) {
            ADD_FAILURE() << "the sheet did not open";
            return nullptr;
        }
        window->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        return window;
    }
    // Needs an open sheet. The ASSERT leaves this helper but not the test that called it.
    void clickInSheet(const char *name)
    {
        const QQuickItem *item = inSheet(name);
        ASSERT_TRUE(item) << name;
        // The click goes to the middle of the item, mapped from its own coordinates to those of
        // the sheet's window.
        QTest::mouseClick(sheet(), Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        harness->settle();
    }
    // The key goes to whichever sheet is open now, so one must be; settling lets a close or a
    // write finish before the next check.
    void key(Qt::Key key)
    {
        QTest::keyClick(sheet(), key);
        harness->settle();
    }
    // Changes the port under a view that is already shown. No port becomes a failed listener,
    // unlike show(), which then leaves the new model's status alone.
    void relist(std::optional<std::uint16_t> listening)
    {
        model->setListener(listening ? ListenerStatus::listening(*listening) : ListenerStatus::failed("stopped"));
        harness->settle();
    }
    // Tells a missing file from an empty one, which removing the block can leave behind.
    std::string rcText() const { return fs::exists(rc) ? readFile(rc) : "<missing>"; }
    std::string tilde(const fs::path &path) const { return DisplayPath::tilde(path); }
    void screenshot(const std::string &name)
    {
        harness->fitHeight();
        harness->screenshot(QString::fromStdString("shell-setup/" + name));
    }
    // The sheet is a window of its own, so it is grabbed directly. The folder is created first
    // because saving an image does not create it.
    void sheetScreenshot(const std::string &name)
    {
        const QString path = qEnvironmentVariable("STAYVANT_BINARY_DIR", QStringLiteral("."))
                             + QStringLiteral("/screenshots/shell-setup/") + QString::fromStdString(name)
                             + QStringLiteral(".png");
        QDir().mkpath(QFileInfo(path).path());
        harness->settle();
        EXPECT_TRUE(sheet()->grabWindow().save(path)) << path.toStdString();
    }

    // Declared first and so destroyed last, after the edition and the view that work with the file
    // in it.
    TemporaryFolder folder;
    fs::path rc;
    std::unique_ptr<DirectEdition> direct;
    std::unique_ptr<ViewHarness> harness;
};

TEST_F(ShellSetupViewTest, EachStatusHasItsRowAndEveryWarningThatApplies)
{
    const std::string block = ShellRCBlock::block(port);
    // Defines the function outside the block's markers, which is what the view reports as another
    // copy.
    const std::string otherCopy = "stayvant() { curl -s http://127.0.0.1:1/ ; }\n";
    // One state of the rc file and the listener, with what the view must show for it. An empty
    // statusWarning means the warning is hidden and its text empty.
    struct Case
    {
        const char *name;
        std::optional<std::string> file; // none: no file; "/": a folder in its place
        bool listening;
        bool add, addEnabled, installed, otherCopy;
        std::string statusWarning;
    };
    const std::string damaged = localized("direct.shell.damaged", {tilde(rc)});
    // Without a port the Add button shows but is disabled, as there is no block to write yet. The
    // damaged case holds the same complete block twice. In the damaged and unreadable cases
    // neither Add nor Remove is offered.
    const Case cases[] = {
        {"no-file", std::nullopt, true, true, true, false, false, ""},
        {"no-port", "alias l=ls\n", false, true, false, false, false, ""},
        {"installed", "alias l=ls\n\n" + block + "\n", true, false, false, true, false, ""},
        {"installed-other-copy", otherCopy + "\n" + block + "\n", true, false, false, true, true, ""},
        {"damaged", block + "\n" + block + "\n", true, false, false, false, false, damaged},
        {"unreadable", "/", true, false, false, false, false,
         localized("direct.shell.unreadable", {tilde(rc), "Is a directory"})},
    };
    for (const Case &c : cases) {
        for (const std::string shell : {"zsh", "bash"}) {
            SCOPED_TRACE(std::string(c.name) + " " + shell);
            // The unreadable case leaves a folder at this path, so a plain file removal would not
            // be enough in general.
            fs::remove_all(rc);
            // An empty optional is unequal to "/" and false below, so the no-file case creates
            // nothing.
            if (c.file == "/")
                fs::create_directory(rc);
            else if (c.file)
                writeFile(rc, *c.file);
            ASSERT_TRUE(show(c.listening ? std::optional(port) : std::nullopt, shell));

            EXPECT_EQ(text("shellStep"), localized("direct.shell.step", {tilde(rc)}));
            EXPECT_EQ(shown("shellAdd"), c.add);
            if (c.add) {
                EXPECT_EQ(harness->item(QStringLiteral("shellAdd"))->isEnabled(), c.addEnabled);
                EXPECT_EQ(text("shellAdd"), localized("direct.shell.add", {tilde(rc)}));
            }
            EXPECT_EQ(shown("shellInstalled"), c.installed);
            EXPECT_EQ(shown("shellRemove"), c.installed);
            // The item must exist even without a warning: the text check that follows expects an
            // empty string, not the marker for a missing object.
            EXPECT_EQ(shown("shellStatusWarning"), !c.statusWarning.empty());
            EXPECT_EQ(text("warningText", "shellStatusWarning"), c.statusWarning);
            EXPECT_EQ(shown("shellOtherCopy"), c.otherCopy);
            // The warning about the login shell depends on the shell alone and joins whatever the
            // file's status shows.
            EXPECT_EQ(shown("shellOtherShell"), shell != "zsh");
            if (shell != "zsh") {
                EXPECT_EQ(text("warningText", "shellOtherShell"), localized("direct.shell.otherShell", {shell}));
            }
            EXPECT_FALSE(shown("shellFailed"));
            // The model learns whether the function is managed from the view's read of the file.
            EXPECT_EQ(model->shellFunctionManaged(), c.installed);
            screenshot(std::string(c.name) + "-" + shell);
        }
    }
}

TEST_F(ShellSetupViewTest, TheSheetShowsTheBlockOfTheCurrentPortAndOnlyConfirmWritesIt)
{
    ASSERT_TRUE(show(port));
    ASSERT_TRUE(openSheet());
    EXPECT_EQ(sheet()->width(), 540);
    EXPECT_EQ(sheet()->modality(), Qt::WindowModal);
    EXPECT_EQ(sheet()->transientParent(), harness->window());
    EXPECT_EQ(sheet()->title().toStdString(), localized("direct.shell.consent.title", {tilde(rc)}));
    EXPECT_EQ(inSheet("shellConsentText")->property("text").toString().toStdString(),
              localized("direct.shell.consent.text", {tilde(rc), tilde(folder / ".zshrc.vantorel-backup")}));
    // Reads the property on each call, so the same lambda shows whether the block followed a
    // change of port.
    const auto shownBlock = [&] { return inSheet("shellConsentBlock")->property("command").toString().toStdString(); };
    EXPECT_EQ(shownBlock(), ShellRCBlock::block(port));
    // As tall as its content, the buttons included.
    const QQuickItem *confirm = inSheet("shellConsentConfirm");
    // The button's lower edge in window coordinates must not lie below the window's.
    EXPECT_LE(confirm->mapToScene(QPointF(0, confirm->height())).y(), sheet()->height());
    sheetScreenshot("sheet");

    // The block follows the port; without one there is nothing to confirm, but Escape cancels.
    relist(port + 1);
    EXPECT_EQ(shownBlock(), ShellRCBlock::block(port + 1));
    relist(std::nullopt);
    // An open sheet loses its content along with the port but stays open.
    for (const char *name : {"shellConsentTitle", "shellConsentText", "shellConsentBlock", "shellConsentConfirm"})
        EXPECT_FALSE(inSheet(name)->isVisible()) << name;
    sheetScreenshot("sheet-no-port");
    // With no block to confirm, Return neither writes nor closes the sheet.
    key(Qt::Key_Return);
    EXPECT_TRUE(sheet()->isVisible());
    key(Qt::Key_Escape);
    EXPECT_EQ(sheet(), nullptr) << "a closed sheet is let go";
    EXPECT_EQ(rcText(), "<missing>");

    // With a port: Escape and the window's close button cancel, Return writes what is shown.
    relist(port + 1);
    ASSERT_TRUE(openSheet());
    key(Qt::Key_Escape);
    EXPECT_EQ(sheet(), nullptr);
    ASSERT_TRUE(openSheet());
    // Closing through the window takes another path than Escape and must end the same way: no
    // sheet and no file.
    sheet()->close();
    harness->settle();
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_EQ(rcText(), "<missing>");
    ASSERT_TRUE(openSheet());
    key(Qt::Key_Return);
    EXPECT_EQ(sheet(), nullptr);
    // The port moved to 49138 before the sheet opened, and that block is written. A new file holds
    // the block and a newline, with no blank line in front.
    EXPECT_EQ(rcText(), ShellRCBlock::block(port + 1) + "\n");
    EXPECT_TRUE(shown("shellInstalled"));
    EXPECT_TRUE(model->shellFunctionManaged());
}

// Until zsh has said where its rc file is, the view names the file zsh reads unless its start-up
// files move it ($ZDOTDIR here) and offers nothing to click; then it names the file found, and
// confirming writes there.
TEST_F(ShellSetupViewTest, WhileTheFileIsBeingLocatedTheLikelyOneIsShownAndNothingCanBeChanged)
{
    const fs::path guessed = folder / "zdotdir/.zshrc", found = folder / "dots/.zshrc";
    // Only the folder of the found file is created; the guessed one must not appear later either.
    fs::create_directories(found.parent_path());
    const QByteArray zdotdir = qgetenv("ZDOTDIR");
    // qgetenv() gives an empty value for a variable that is unset and for one that is empty, so
    // this is needed to restore the right one.
    const bool hadZdotdir = qEnvironmentVariableIsSet("ZDOTDIR");
    qputenv("ZDOTDIR", QByteArray::fromStdString(guessed.parent_path().string()));
    std::promise<void> answer;
    // Shared so that the locate function can keep a copy to wait on while the guard below looks at
    // the same answer.
    std::shared_future<void> answered = answer.get_future().share();
    // Answered in any case, so the worker never outlives the test.
    const auto release = qScopeGuard([&] {
        // Setting a promise twice throws, so the guard sets it only if the test has not got that
        // far.
        if (answered.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            answer.set_value();
    });
    // The locate function blocks until the test answers. That show() returns at all means the view
    // does not wait for it.
    ASSERT_TRUE(show(port, "zsh", [answered, found] {
        answered.wait();
        return found;
    }));
    // The environment belongs to the whole test process, so it is put back as soon as the view has
    // made its guess.
    if (hadZdotdir)
        qputenv("ZDOTDIR", zdotdir);
    else
        qunsetenv("ZDOTDIR");
    EXPECT_EQ(text("shellStep"), localized("direct.shell.step", {tilde(guessed)}));
    EXPECT_TRUE(shown("shellAdd"));
    // The port is known here; the button is disabled because the file is not.
    EXPECT_FALSE(harness->item(QStringLiteral("shellAdd"))->isEnabled());
    screenshot("locating");

    answer.set_value();
    // The answer comes from another thread and is taken up by the event loop, so the text is
    // polled.
    EXPECT_TRUE(waitUntil([&] { return text("shellStep") == localized("direct.shell.step", {tilde(found)}); }));
    harness->settle();
    EXPECT_TRUE(harness->item(QStringLiteral("shellAdd"))->isEnabled());
    ASSERT_TRUE(openSheet());
    EXPECT_EQ(sheet()->title().toStdString(), localized("direct.shell.consent.title", {tilde(found)}));
    key(Qt::Key_Return);
    EXPECT_EQ(readFile(found), ShellRCBlock::block(port) + "\n");
    EXPECT_FALSE(fs::exists(guessed));
    EXPECT_TRUE(shown("shellInstalled"));
}

TEST_F(ShellSetupViewTest, AFailureStaysUntilTheNextActionAndTheFileIsReadEachTimeTheViewShows)
{
    const std::string before = "alias l=ls\n";
    writeFile(rc, before);
    ::chmod(rc.c_str(), 0444);
    // The root item is kept so that the view can be hidden and shown again below without being
    // rebuilt.
    QQuickItem *root = show(port);
    ASSERT_TRUE(root);
    const std::string failed = localized("direct.shell.failed", {tilde(rc), "Permission denied"});

    ASSERT_TRUE(openSheet());
    // The file is read-only for its owner, so confirming fails. The sheet closes all the same, and
    // the failure shows in the view behind it.
    clickInSheet("shellConsentConfirm");
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_EQ(text("warningText", "shellFailed"), failed);
    EXPECT_TRUE(shown("shellAdd"));
    screenshot("failed");
    // Shown again, the file is read again and the failure still shows.
    ::chmod(rc.c_str(), 0644);
    // Writes the block past the view, which has no way to know until it reads the file again.
    writeFile(rc, before + "\n" + ShellRCBlock::block(port) + "\n");
    // Settling between the two changes lets the view see itself hidden first; becoming visible is
    // what makes it read the file.
    root->setVisible(false);
    harness->settle();
    root->setVisible(true);
    harness->settle();
    EXPECT_TRUE(shown("shellInstalled"));
    EXPECT_EQ(text("warningText", "shellFailed"), failed);

    // Removing: a failure replaces the old one, a success clears it.
    ::chmod(rc.c_str(), 0444);
    harness->click(harness->item(QStringLiteral("shellRemove")));
    EXPECT_EQ(text("warningText", "shellFailed"), failed);
    ::chmod(rc.c_str(), 0644);
    harness->click(harness->item(QStringLiteral("shellRemove")));
    EXPECT_FALSE(shown("shellFailed"));
    EXPECT_TRUE(shown("shellAdd"));
    // Removing takes the blank line before the block as well: "alias l=ls", an empty line and the
    // block become "alias l=ls" again.
    EXPECT_EQ(rcText(), before);
}

// The view and its sheet in a language of each kind: long words, right to left.
TEST_F(ShellSetupViewTest, ViewAndSheetReadWholeAndMirrorRightToLeft)
{
    // A foreign function next to an installed block, with bash as the login shell, brings up two
    // warnings at once and so more text to fit.
    writeFile(rc, "stayvant() { :; }\n\n" + ShellRCBlock::block(port) + "\n");
    for (const char *language : {"en", "de", "ar"}) {
        SCOPED_TRACE(language);
        // Selected before show(), so the view is built in this language.
        AppLanguage::select(language);
        QQuickItem *root = show(port, "bash");
        ASSERT_TRUE(root);
        EXPECT_TRUE(shown("shellOtherCopy"));
        screenshot(std::string("view-") + language);
        // The block is installed, so there is no Add button to click; the property opens the sheet
        // instead.
        harness->find(QStringLiteral("shellFunctionSetup"))->setProperty("confirming", true);
        harness->settle();
        ASSERT_TRUE(sheet() && sheet()->isVisible());
        // Right to left, the texts hang from the right edge; the block reads left to right.
        const bool rightToLeft = std::string(language) == "ar";
        // The effective alignment is the one after mirroring, so it differs between Arabic and the
        // other two.
        for (const char *name : {"shellConsentTitle", "shellConsentText"})
            EXPECT_EQ(inSheet(name)->property("effectiveHorizontalAlignment").toInt(),
                      rightToLeft ? Qt::AlignRight : Qt::AlignLeft)
                << name;
        const QQuickItem *confirm = inSheet("shellConsentConfirm");
        const QQuickItem *cancel = inSheet("shellConsentCancel");
        // Compares two booleans: the confirm button is left of cancel exactly when the language
        // runs right to left.
        EXPECT_EQ(confirm->mapToScene(QPointF(0, 0)).x() < cancel->mapToScene(QPointF(0, 0)).x(), rightToLeft);
        for (const char *name : {"shellConsentTitle", "shellConsentText"})
            EXPECT_FALSE(inSheet(name)->property("truncated").toBool()) << name;
        sheetScreenshot(std::string("sheet-") + language);
    }
    // The selection is not part of this fixture, so English is put back for the tests that follow.
    AppLanguage::select("en");
}

} // namespace
