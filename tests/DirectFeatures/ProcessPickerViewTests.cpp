#include "Core/Menu/WindowCoordinator.h"
#include "Core/Texts/AppLanguage.h"
#include "Core/Texts/LocalizedText.h"
#include "DirectFeatures/DirectEdition.h"
#include "Core/Texts/TextFormatters.h"
#include "DirectFeatures/ProcessPickerModel.h"
#include "DirectFeatures/ProcessWatcher.h"
#include "Platform/WindowListing.h"
#include "tests/App/ModelFixture.h"
#include "tests/DirectFeatures/ProcessPickerDoubles.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeScheduler.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/ViewHarness.h"

#include <QTest>

#include <cmath>

using namespace stayvant;
using namespace stayvant::testing;

namespace {

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

// The menu of an application whose edition's panel is the direct edition's: the picker, as the
// menu gets it.
class DirectPanel : public MinimalEdition
{
public:
    std::optional<MenuPanel> menuPanel(AppModel &model) override { return direct->menuPanel(model); }
    std::unique_ptr<DirectEdition> direct;
};

class ProcessPickerViewTest : public ModelTest
{
public:
    void SetUp() override
    {
        ModelTest::SetUp();
        DirectEditionServices services;
        services.loginShell = [] { return std::optional<std::filesystem::path>(); };
        services.shellRC = folder / ".zshrc";
        services.processTable = doubles.table;
        services.desktopApplications = doubles.applications;
        services.clock = clock.clock();
        panel->direct = std::make_unique<DirectEdition>(std::move(services));
        edition = panel;
        make();
        panel->direct->start(*model);
        windows = std::make_unique<WindowCoordinator>(*model, defaults,
                                                      WindowCoordinator::Services{scheduler, {}, listing, true});
        harness = std::make_unique<ViewHarness>();
        ASSERT_TRUE(harness->show(QStringLiteral("MenuContentView"),
                                  {{QStringLiteral("model"), QVariant::fromValue(model.get())},
                                   {QStringLiteral("windows"), QVariant::fromValue(windows.get())}}));
        fit();
    }
    void TearDown() override
    {
        harness.reset();
        windows.reset();
        panel->direct->stop();
        ModelTest::TearDown();
    }

    // The window as tall as the menu wants to be.
    void fit()
    {
        harness->settle();
        const QQuickItem *root = harness->window()->contentItem()->childItems().value(0);
        ASSERT_TRUE(root);
        harness->window()->resize(int(std::ceil(root->implicitWidth())), int(std::ceil(root->implicitHeight())));
        harness->settle();
    }
    // An item by name among the window's items, also those a view made (they have no object parent);
    // visible ones first, since a list's rows linger hidden a moment after they left.
    QQuickItem *item(const QString &name, QQuickItem *inside = nullptr) const
    {
        QQuickItem *hidden = nullptr;
        std::vector<QQuickItem *> pending{inside ? inside : harness->window()->contentItem()};
        while (!pending.empty()) {
            QQuickItem *next = pending.back();
            pending.pop_back();
            if (next->objectName() == name && !next->isVisible())
                hidden = hidden ? hidden : next;
            else if (next->objectName() == name)
                return next;
            const QList<QQuickItem *> children = next->childItems();
            pending.insert(pending.end(), children.begin(), children.end());
        }
        return hidden;
    }
    // Keys pressed on the window: they go where the focus is.
    void type(std::string_view keys)
    {
        for (const char key : keys)
            QTest::keyClick(harness->window(), key);
    }
    bool shown(const QString &name) const
    {
        const QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    QObject *picker() const
    {
        QQuickItem *view = item(QStringLiteral("processPicker"));
        return view ? view->property("picker").value<QObject *>() : nullptr;
    }
    // Opens the panel and waits for its first listing.
    bool openPicker()
    {
        QQuickItem *link = item(QStringLiteral("panelLink"));
        if (!link || !link->isVisible()) {
            ADD_FAILURE() << "the menu shows no link to the panel";
            return false;
        }
        harness->click(link);
        return waitForListing();
    }
    bool waitForListing()
    {
        const bool loaded = waitUntil([&] { return picker() && picker()->property("loaded").toBool(); });
        EXPECT_TRUE(loaded) << "the picker never listed";
        fit();
        return loaded;
    }
    // The rows shown, top to bottom, by name, with the section headings.
    std::vector<std::string> rows() const
    {
        std::vector<std::pair<qreal, std::string>> found;
        std::vector<QQuickItem *> pending{item(QStringLiteral("processList"))};
        while (!pending.empty() && pending.back()) {
            QQuickItem *next = pending.back();
            pending.pop_back();
            const QString name = next->objectName();
            const qreal y = next->mapToScene(QPointF()).y();
            if (next->isVisible() && name.startsWith(QLatin1String("processRow_")))
                found.emplace_back(y, next->property("name").toString().toStdString());
            else if (next->isVisible() && name.startsWith(QLatin1String("processHeading_")))
                found.emplace_back(y, "# " + next->property("text").toString().toStdString());
            const QList<QQuickItem *> children = next->childItems();
            pending.insert(pending.end(), children.begin(), children.end());
        }
        std::sort(found.begin(), found.end());
        std::vector<std::string> names;
        for (auto &[y, name] : found)
            names.push_back(std::move(name));
        return names;
    }
    QQuickItem *row(pid_t pid) const
    {
        const RunningProcess *process = nullptr;
        const auto listed = ProcessCatalog::list(*doubles.table, {});
        for (const RunningProcess &candidate : listed)
            process = candidate.pid == pid ? &candidate : process;
        return process ? item(QStringLiteral("processRow_") + q(process->id())) : nullptr;
    }

    TemporaryFolder folder;
    ProcessPickerDoubles doubles{secondsSince1970(clock.now())};
    std::shared_ptr<DirectPanel> panel = std::make_shared<DirectPanel>();
    FakeScheduler scheduler;
    FakeWindowListing listing;
    std::unique_ptr<WindowCoordinator> windows;
    std::unique_ptr<ViewHarness> harness;
};

TEST_F(ProcessPickerViewTest, TheMenusPanelListsPicksAndCloses)
{
    ASSERT_TRUE(openPicker());
    EXPECT_FALSE(shown(QStringLiteral("middlePart")));
    const QQuickItem *search = item(QStringLiteral("processSearch"));
    ASSERT_TRUE(search);
    EXPECT_TRUE(search->hasActiveFocus()) << "typing must start at once";
    search = nullptr; // a change of language below makes it anew
    EXPECT_FALSE(shown(QStringLiteral("processNone")));

    const std::string candidates = "# " + localized("direct.process.candidates");
    const std::string others = "# " + localized("direct.process.others");
    EXPECT_EQ(rows(), (std::vector<std::string>{candidates, "make", others, "Ghost", "Notes", "Render", "vim"}));

    // The build's row: its arguments and its running time, whose words also go to assistive technology.
    QQuickItem *make = row(ProcessPickerDoubles::make);
    ASSERT_TRUE(make);
    EXPECT_EQ(item(QStringLiteral("processArguments"), make)->property("text").toString(), QStringLiteral("-j8 all"));
    EXPECT_EQ(item(QStringLiteral("processRunningTime"), make)->property("text").toString(),
              q(TextFormatters::runningTime(125, AppLanguage::locale())));
    EXPECT_EQ(make->property("runningFor").toString(),
              q(localized("direct.process.runningFor", {TextFormatters::runningTime(125, AppLanguage::locale())})));
    // An application shows no argument line; its icon, else the terminal symbol.
    struct IconCase
    {
        pid_t pid;
        bool ownIcon;
    };
    for (const IconCase &icon : {IconCase{ProcessPickerDoubles::render, true}, IconCase{ProcessPickerDoubles::notes, true},
                                 IconCase{ProcessPickerDoubles::ghost, false}, IconCase{ProcessPickerDoubles::vim, false}}) {
        QQuickItem *shownRow = row(icon.pid);
        ASSERT_TRUE(shownRow) << icon.pid;
        EXPECT_EQ(item(QStringLiteral("terminalSymbol"), shownRow)->isVisible(), !icon.ownIcon) << icon.pid;
        EXPECT_EQ(item(QStringLiteral("processArguments"), shownRow)->isVisible(),
                  icon.pid == ProcessPickerDoubles::vim)
            << icon.pid;
    }

    for (const char *language : {"en", "de", "ar"}) {
        AppLanguage::select(language);
        // A new language makes the menu anew, and with it the panel's picker.
        ASSERT_TRUE(waitForListing()) << language;
        harness->screenshot(QStringLiteral("process-picker-%1").arg(QLatin1String(language)));
    }
    AppLanguage::select("en");
    ASSERT_TRUE(waitForListing());

    // Typed with the focus the panel opened with; spaces around the word do not count.
    type(" zsh ");
    harness->settle();
    EXPECT_EQ(rows(), (std::vector<std::string>{others, "zsh"}));
    type("x");
    harness->settle();
    EXPECT_EQ(rows(), std::vector<std::string>{});
    EXPECT_TRUE(shown(QStringLiteral("processNone")));
    harness->screenshot(QStringLiteral("process-picker-none"));
    item(QStringLiteral("processSearch"))->setProperty("text", QString());
    picker()->setProperty("query", QString());
    harness->settle();

    // A pick keeps the computer awake; the row leaves and the panel stays.
    harness->click(row(ProcessPickerDoubles::make));
    // The hold carries the picked process's name, though the rows moved up as it left.
    ASSERT_EQ(model->externalHolds().size(), 1u);
    EXPECT_EQ(model->externalHolds().begin()->second.client, "make");
    EXPECT_TRUE(power->id);
    EXPECT_NE(power->reason.find(ProcessWatcher::holdReason("make")), std::string::npos) << power->reason;
    EXPECT_EQ(rows(), (std::vector<std::string>{others, "Ghost", "Notes", "Render", "vim"}));
    EXPECT_TRUE(shown(QStringLiteral("processPicker")));

    harness->click(item(QStringLiteral("processDone")));
    EXPECT_FALSE(windows->isShowingMenuPanel());
    EXPECT_TRUE(shown(QStringLiteral("middlePart")));
    EXPECT_FALSE(item(QStringLiteral("processPicker")));
}

// Escape is the Done button's key; a view that goes without it stops its picker all the same.
TEST_F(ProcessPickerViewTest, EscapeClosesAndAViewThatGoesStopsItsPicker)
{
    ASSERT_TRUE(openPicker());
    QTest::keyClick(harness->window(), Qt::Key_Escape);
    harness->settle();
    EXPECT_FALSE(windows->isShowingMenuPanel());

    ASSERT_TRUE(openPicker());
    QPointer<ProcessPickerModel> open = qobject_cast<ProcessPickerModel *>(picker());
    ASSERT_TRUE(open);
    int listings = 0;
    QObject::connect(open.data(), &ProcessPickerModel::listed, [&] { ++listings; });
    // A new language makes the menu anew in the same engine: the old view goes, the panel stays.
    AppLanguage::select("de");
    ASSERT_TRUE(waitForListing());
    EXPECT_NE(picker(), open.data());
    EXPECT_TRUE(windows->isShowingMenuPanel());
    processEventsFor(std::chrono::milliseconds(ProcessPickerModel::refreshDelay + 1000));
    EXPECT_EQ(listings, 0) << "the picker of a view that went still lists";
}

} // namespace
