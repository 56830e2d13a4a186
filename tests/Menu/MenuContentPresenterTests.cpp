/*
 * Drives the presenter behind the menu with a real model and WindowCoordinator, while time, power
 * and the window list are fakes. Calls on the presenter or its editor change the model or the
 * coordinator, and the tests read the result back through the presenter's properties and its
 * TaskRowModel. Manual timer changes are visible at once, but task rows follow through the
 * throttled menu state, so tests call settle() before reading them. Sessions, holds or an edition
 * that should be there from the start are set before build().
 */
#include "Core/Menu/MenuContentPresenter.h"

#include "Core/Menu/MenuActivity.h"
#include "Core/Settings/SettingsNavigation.h"
#include "Core/Texts/LocalizedText.h"
#include "Core/Texts/ShellStrings.h"
#include "Platform/WindowListing.h"
#include "tests/App/ModelFixture.h"
#include "tests/support/FakeScheduler.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QSignalSpy>

namespace stayvant::testing {
namespace {

QString qtext(const std::string &text)
{
    // Reads the bytes as UTF-8, which the localized texts need.
    return QString::fromStdString(text);
}

// Ten o'clock this morning on the local wall clock, wherever the test runs.
Date tenOClock()
{
    // Built in local time, so the editor's hour fields read 10 in whatever zone the test runs,
    // while the seconds since 1970 differ from zone to zone.
    const QDateTime ten(QDate(2026, 12, 16), QTime(10, 0));
    return dateFromSecondsSince1970(double(ten.toSecsSinceEpoch()));
}

Date minutesAfter(Date start, double minutes)
{
    return start + Seconds{minutes * 60.0};
}

// The actions of a menu and its submenus whose text is `title`.
QAction *findAction(QMenu &menu, const QString &title)
{
    // Depth first: an action's own text is compared before its submenu is searched, and the first
    // match wins. Null means no match, so callers assert before triggering.
    for (QAction *action : menu.actions()) {
        if (action->text() == title)
            return action;
        if (action->menu()) {
            if (QAction *found = findAction(*action->menu(), title))
                return found;
        }
    }
    return nullptr;
}

// An edition with a panel; it keeps the close action the panel was built with.
class EditionWithPanel : public MinimalEdition
{
public:
    std::optional<MenuPanel> menuPanel(AppModel &) override
    {
        // The builder captures this edition, so the edition has to outlive the panel. The close
        // action is stored when the builder runs, not when menuPanel is called.
        return MenuPanel("Processes", "gearshape", [this](MenuPanel::CloseAction closeAction) {
            close = std::move(closeAction);
            ++built;
            return EditionView{QUrl(QStringLiteral("qrc:/panel.qml")), {}};
        });
    }
    // A filled optional around an empty view, which differs from having no donation view.
    std::optional<EditionView> donationView() override { return EditionView{}; }

    MenuPanel::CloseAction close;
    int built = 0;
};

class MenuContentPresenterTest : public ModelTest
{
public:
    void SetUp() override
    {
        ModelTest::SetUp();
        // Set before make(), so the model and the sessions it records start from ten o'clock.
        clock.set(tenOClock());
    }
    void TearDown() override
    {
        // The presenter points to the coordinator and the model, and the coordinator to the model,
        // so they go in that order.
        presenter.reset();
        windows.reset();
        ModelTest::TearDown();
    }

    MenuContentPresenter &build()
    {
        // Keeps a model the test has already filled; otherwise a fresh one is made here.
        if (!model)
            make();
        // Never launched: no tray icon and no window of its own.
        windows = std::make_unique<WindowCoordinator>(*model, defaults,
                                                      WindowCoordinator::Services{scheduler, {}, listing, true});
        presenter = std::make_unique<MenuContentPresenter>();
        presenter->setModel(model.get());
        presenter->setWindows(windows.get());
        return *presenter;
    }
    // Lets the menu state catch up with the model: its next turn, and its one-second throttle.
    void settle()
    {
        // The queued refresh has to run before time moves: if it falls within the throttle's
        // second it sets a timer, which the following advance then fires.
        QCoreApplication::sendPostedEvents();
        advance(1.0);
    }
    // Moves the model's clock and the scheduler together.
    void advance(double seconds)
    {
        // The clock moves first, so a timer fired by the scheduler reads the new time. The other
        // way round, a tick would compute its texts from the old moment.
        clock.advance(Seconds{seconds});
        scheduler.advance(Seconds{seconds});
        QCoreApplication::sendPostedEvents();
    }
    // With no end time this gives the default Date, so a comparison fails instead of reading an
    // empty optional.
    Date until() const { return model->manual().untilDate().value_or(Date{}); }
    QString rowText(int row, TaskRowModel::Role role) const
    {
        return presenter->rows()->data(presenter->rows()->index(row), role).toString();
    }

    FakeScheduler scheduler;
    FakeWindowListing listing;
    std::unique_ptr<WindowCoordinator> windows;
    std::unique_ptr<MenuContentPresenter> presenter;
};

TEST_F(MenuContentPresenterTest, DurationButtonsStopAndTheMoreMenu)
{
    MenuContentPresenter &menu = build();
    EXPECT_EQ(menu.manualSection(), QStringLiteral("buttons"));
    EXPECT_EQ(menu.title(), qtext(localized("menu.sleep.title")));
    ASSERT_EQ(menu.durationButtons().size(), 3);
    EXPECT_EQ(menu.durationButtons()[0].toMap()[QStringLiteral("label")].toString(),
              qtext(ShellStrings::minutesAbbreviated(30)));

    menu.keepAwake(30);
    EXPECT_EQ(until(), minutesAfter(tenOClock(), 30));
    EXPECT_EQ(menu.manualSection(), QStringLiteral("running"));
    EXPECT_EQ(menu.manualText(), qtext(ShellStrings::menuManualUntil(minutesAfter(tenOClock(), 30))));
    // The power assertion exists without settle(), so keepAwake re-evaluates the model within the
    // call.
    EXPECT_TRUE(power->id) << "the model re-evaluated";
    menu.stopManual();
    EXPECT_TRUE(model->manual().isOff());
    EXPECT_EQ(menu.manualSection(), QStringLiteral("buttons"));

    // These are the lengths that have no button of their own: a quarter of an hour, four hours and
    // eight hours.
    QStringList more;
    for (const QVariant &item : menu.moreDurations())
        more << item.toMap()[QStringLiteral("label")].toString();
    EXPECT_EQ(more, (QStringList{qtext(ShellStrings::minutesWide(15)), qtext(ShellStrings::minutesWide(240)),
                                 qtext(ShellStrings::minutesWide(480))}));
}

TEST_F(MenuContentPresenterTest, EditorStartsForADurationOrUntilATime)
{
    MenuContentPresenter &menu = build();
    EXPECT_EQ(menu.editor(), nullptr);
    menu.editCustomDuration();
    CustomDurationEditor *editor = menu.editor();
    ASSERT_TRUE(editor);
    // A new editor starts at three hours, and its "until" fields at now plus the same three hours:
    // 10:00 becomes 13:00 today, day 0.
    EXPECT_EQ(editor->mode(), QStringLiteral("duration"));
    EXPECT_EQ(editor->hours(), 3);
    EXPECT_EQ(editor->minutes(), 0);
    EXPECT_EQ(editor->untilDay(), 0);
    EXPECT_EQ(editor->untilHour(), 13);
    EXPECT_EQ(editor->untilMinute(), 0);
    EXPECT_TRUE(editor->canStart());

    editor->setHours(0);
    editor->setMinutes(0);
    // Zero hours and zero minutes is no duration, so starting is refused.
    EXPECT_FALSE(editor->canStart());
    editor->setMinutes(57);
    // 57 goes to the nearest step of five, 55, which is also the largest minute value.
    EXPECT_EQ(editor->minutes(), 55) << "whole steps, within the range";
    editor->setHours(80);
    EXPECT_EQ(editor->hours(), 72);

    editor->setHours(1);
    editor->setMinutes(30);
    // Created after the fields are set, so it counts just what start() causes. Starting the timer
    // and closing the editor both affect the editor, yet one signal comes out.
    QSignalSpy editorChanges(&menu, &MenuContentPresenter::editorChanged);
    editor->start();
    EXPECT_EQ(until(), minutesAfter(tenOClock(), 90));
    EXPECT_FALSE(windows->isEditingCustomDuration());
    EXPECT_EQ(menu.manualSection(), QStringLiteral("running"));
    EXPECT_EQ(menu.editor(), nullptr);
    EXPECT_EQ(editorChanges.count(), 1);

    // Until a time: never before the minute the editor was made; a time that passed sets nothing.
    menu.stopManual();
    menu.editCustomDuration();
    // Fetched again because the earlier editor ended with start(); the old pointer must not be
    // used.
    editor = menu.editor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->hours(), 3) << "a fresh editor";
    editor->setMode(QStringLiteral("until"));
    editor->setUntilHour(9);
    // 9:00 lies before the minute the editor was made, so the field moves up to 10:00.
    EXPECT_EQ(editor->untilHour(), 10) << "not before ten";
    editor->setUntilMinute(5);
    EXPECT_EQ(editor->until(), QDateTime(QDate(2026, 12, 16), QTime(10, 5)));
    EXPECT_TRUE(editor->canStart());
    // 360 seconds take the clock to 10:06, one minute past the chosen 10:05.
    advance(6 * 60);
    EXPECT_FALSE(editor->canStart()) << "re-checked at the clock's tick";
    // Starting with a passed time still closes the editor, although no timer is set.
    editor->start();
    EXPECT_TRUE(model->manual().isOff());
    EXPECT_FALSE(windows->isEditingCustomDuration());
    EXPECT_EQ(menu.manualSection(), QStringLiteral("buttons"));

    menu.editCustomDuration();
    menu.editor()->setMode(QStringLiteral("until"));
    // This editor was made at 10:06, so its time begins at 13:06; day 1 moves that to the 17th
    // with hour and minute unchanged.
    menu.editor()->setUntilDay(1);
    menu.editor()->start();
    EXPECT_EQ(until(), dateFromSecondsSince1970(
                           double(QDateTime(QDate(2026, 12, 17), QTime(13, 6)).toSecsSinceEpoch())));

    menu.stopManual();
    menu.editCustomDuration();
    // Cancelling closes the editor and leaves the manual mode off.
    menu.editor()->cancel();
    EXPECT_FALSE(windows->isEditingCustomDuration());
    EXPECT_TRUE(model->manual().isOff());
}

TEST(CustomDurationEditorFields, TypedTextIsReadAsANumberWithinTheFieldsRangeAndStep)
{
    struct Case
    {
        const char16_t *typed;
        // The field's range with both ends included, its step, the value kept when the text has no
        // digits, and the result.
        int from, to, step, current, expected;
    };
    // Signs and letters are dropped, so "-5" gives 5 and "1 h" gives 1. Twenty nines exceed a
    // 64-bit integer and still end at the upper bound, 72. With a step of five, 42 goes down to 40
    // and 43 up to 45, while 58 is held at 55 because 60 is out of range.
    const Case cases[] = {
        {u"25", 0, 72, 1, 3, 25},
        {u"1 h", 0, 72, 1, 3, 1},
        {u"\u0662\u0665", 0, 72, 1, 3, 25}, // Arabic-Indic digits
        {u"\u06F4", 0, 72, 1, 3, 4},         // Urdu's
        {u"100", 0, 72, 1, 3, 72},
        {u"99999999999999999999", 0, 72, 1, 3, 72},
        {u"-5", 0, 72, 1, 3, 5},
        {u"", 0, 72, 1, 3, 3},
        {u"h", 0, 55, 5, 10, 10},
        {u"40", 0, 55, 5, 0, 40},
        {u"42", 0, 55, 5, 0, 40},
        {u"43", 0, 55, 5, 0, 45},
        {u"58", 0, 55, 5, 0, 55},
        {u"7", 0, 23, 1, 0, 7},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CustomDurationEditor::typedValue(QString::fromUtf16(c.typed), c.from, c.to, c.step, c.current),
                  c.expected)
            << QString::fromUtf16(c.typed).toStdString();
}

TEST_F(MenuContentPresenterTest, TaskBarMenuTimerReplacesTheOpenEditor)
{
    MenuContentPresenter &menu = build();
    menu.editCustomDuration();
    menu.editor()->setHours(5);
    // The test owns this menu, and the actions found in it are valid as long as it lives.
    std::unique_ptr<QMenu> dock = windows->dockMenu();
    QAction *thirty = findAction(*dock, qtext(ShellStrings::minutesWide(30)));
    ASSERT_TRUE(thirty);
    thirty->trigger();
    EXPECT_EQ(menu.manualSection(), QStringLiteral("running"));
    EXPECT_EQ(menu.editor(), nullptr);

    // A timer started outside the editor leaves the request to edit standing, so stopping it
    // brings the editor back, unlike a timer started by the editor itself. The object is new, so
    // the 5 hours typed earlier are gone.
    menu.stopManual();
    EXPECT_EQ(menu.manualSection(), QStringLiteral("editor"));
    ASSERT_TRUE(menu.editor());
    EXPECT_EQ(menu.editor()->hours(), 3) << "a fresh editor, not the one left";
}

TEST_F(MenuContentPresenterTest, WatchToggleAndSettingsLinks)
{
    make();
    apply(signal(Agent::claude, "s1"));
    addHold("mcp-1", ExternalHold::MCP{}, "Editor", Seconds{600}, "indexing");
    model->reevaluate();
    MenuContentPresenter &menu = build();
    // The session is row 0 and the hold row 1; the toggles below rely on that order.
    ASSERT_EQ(menu.rows()->rowCount(), 2);
    // The session and the MCP hold each count as one.
    EXPECT_EQ(menu.subtitle(), qtext(ShellStrings::menuSessionsWorking(2)));
    EXPECT_TRUE(menu.holding());

    const SessionKey key{SignalSource::agent(Agent::claude), "s1"};
    menu.toggle(0);
    // The model changes at once, while the rows wait for settle().
    EXPECT_TRUE(model->isIgnored(key));
    menu.toggle(1);
    // A hold is ignored by its key text, a session by its SessionKey.
    EXPECT_TRUE(model->isIgnored(std::string_view("mcp-1")));
    settle();
    EXPECT_EQ(menu.rows()->data(menu.rows()->index(0), TaskRowModel::IgnoredRole).toBool(), true);
    // The label offers the opposite of the row's state, here to watch the task again.
    EXPECT_EQ(rowText(1, TaskRowModel::ToggleLabelRole), QStringLiteral("\U0001F440"));
    EXPECT_EQ(menu.subtitle(), qtext(localized("menu.allTasksIgnored")));
    EXPECT_FALSE(menu.holding());
    // The same call on an ignored row takes it out of the ignored ones.
    menu.toggle(0);
    EXPECT_FALSE(model->isIgnored(key));

    for (const auto &[name, tab] : {std::pair{"integrations", SettingsTab::integrations},
                                    std::pair{"about", SettingsTab::about}, std::pair{"general", SettingsTab::general}}) {
        menu.showSettings(QString::fromLatin1(name));
        EXPECT_EQ(SettingsNavigation::shared().tab(), tab) << name;
    }
}

TEST_F(MenuContentPresenterTest, EditionPanelOpensAndClosesThroughTheCoordinator)
{
    auto panelEdition = std::make_shared<EditionWithPanel>();
    // Has to be set before build(), which makes the model. The test keeps its own pointer to reach
    // the stored close action.
    edition = panelEdition;
    MenuContentPresenter &menu = build();
    EXPECT_TRUE(menu.showsPanelLink());
    EXPECT_EQ(menu.panelTitle(), QStringLiteral("Processes"));
    EXPECT_TRUE(menu.showsSupport()) << "an empty donation view is still a donation view";

    menu.editCustomDuration();
    menu.openPanel();
    // Opening the panel ends the editing, so the two do not compete for the middle of the menu.
    EXPECT_FALSE(windows->isEditingCustomDuration());
    EXPECT_TRUE(menu.showsPanel());
    EXPECT_FALSE(menu.showsPanelLink());
    EXPECT_EQ(menu.panelView()[QStringLiteral("component")].toUrl(), QUrl(QStringLiteral("qrc:/panel.qml")));
    // Filled in by the builder, so this also shows that the panel was built through the edition.
    ASSERT_TRUE(panelEdition->close);
    panelEdition->close();
    EXPECT_FALSE(windows->isShowingMenuPanel());
    EXPECT_FALSE(menu.showsPanel());
    EXPECT_TRUE(menu.panelView().isEmpty());

    menu.openPanel();
    // The edition and its stored action outlive both objects, so the action is called with no
    // coordinator behind it.
    presenter.reset();
    windows.reset();
    panelEdition->close(); // the coordinator is gone: nothing happens
}

TEST_F(MenuContentPresenterTest, PanelFlagWithoutAnEditionPanelShowsTheNormalMenu)
{
    MenuContentPresenter &menu = build();
    // The flag alone is not enough: the edition here offers no panel, so the menu keeps its normal
    // content.
    windows->setShowingMenuPanel(true);
    EXPECT_FALSE(menu.showsPanel());
    EXPECT_FALSE(menu.showsPanelLink());
    EXPECT_FALSE(menu.showsSupport());
    windows->setEditingCustomDuration(true);
    EXPECT_TRUE(menu.editor()) << "the normal middle part, with the editor";
}

TEST_F(MenuContentPresenterTest, ElapsedTimesAdvanceOnlyWithTheThirtySecondTick)
{
    make();
    apply(signal(Agent::cursor, "s1"));
    model->reevaluate();
    // Moves the clock alone, before the presenter exists. The session is then 80 seconds old when
    // the presenter takes its first time, and the thirty-second tick counts from there.
    clock.advance(Seconds{80});
    MenuContentPresenter &menu = build();
    const QString first = rowText(0, TaskRowModel::ElapsedRole);
    EXPECT_EQ(first, qtext(ShellStrings::elapsed(tenOClock(), tenOClock() + Seconds{80})));
    QSignalSpy changes(menu.rows(), &QAbstractItemModel::dataChanged);

    // One second short of the tick: the clock has moved on, but the row keeps its text.
    advance(29);
    EXPECT_EQ(rowText(0, TaskRowModel::ElapsedRole), first);
    EXPECT_EQ(changes.count(), 0);
    advance(1);
    // The tick comes at 30 seconds, so the age is 80 + 30 = 110 seconds.
    EXPECT_EQ(rowText(0, TaskRowModel::ElapsedRole), qtext(ShellStrings::elapsed(tenOClock(), tenOClock() + Seconds{110})));
    EXPECT_NE(rowText(0, TaskRowModel::ElapsedRole), first);
    ASSERT_EQ(changes.count(), 1);
    // The third argument of dataChanged lists the changed roles; naming one role spares views from
    // reading the others again.
    EXPECT_EQ(changes[0][2].value<QList<int>>(), QList<int>{TaskRowModel::ElapsedRole}) << "the elapsed text only";
    EXPECT_EQ(menu.now(), tenOClock() + Seconds{110});
}

TEST_F(MenuContentPresenterTest, RowsKeepTheirIdentityAsTheListChanges)
{
    make();
    apply(signal(Agent::claude, "s1"));
    // Gives the two sessions different start times.
    clock.advance(Seconds{1});
    apply(signal(Agent::codex, "s2"));
    model->reevaluate();
    MenuContentPresenter &menu = build();
    TaskRowModel &rows = *menu.rows();
    ASSERT_EQ(rows.rowCount(), 2);
    // Follows the codex row through inserts, removals and moves; rebuilding the list with a reset
    // would lose it.
    QPersistentModelIndex second(rows.index(1));
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);

    addHold("terminal:1", ExternalHold::Terminal{}, "cargo", Seconds{600});
    settle();
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(rows.rowCount(), 3);
    // Ends the first session, so its row goes and the codex row moves from 1 to 0.
    apply(signal(Agent::claude, "s1", SignalKind::turnEnded));
    settle();
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(second.row(), 0) << "the codex row moved up with its identity";
    EXPECT_EQ(second.data(TaskRowModel::TitleRole).toString(), qtext(displayName(Agent::codex)));
    EXPECT_EQ(reset.count(), 0);
    EXPECT_FALSE(menu.sessionsEmpty());
}

TEST(TaskRowModel, UpdatesMoveRowsInsteadOfRebuildingThem)
{
    const auto hold = [](std::string key) {
        // The key is the row's identity; the rest is equal in all rows, so differences in the list
        // come from order and membership alone.
        return TaskRowItem{std::move(key), {"powerplug", "title", "detail", true, Date{}}, false};
    };
    TaskRowModel rows;
    rows.update({hold("a"), hold("b"), hold("c")});
    QPersistentModelIndex c(rows.index(2));
    QSignalSpy moved(&rows, &QAbstractItemModel::rowsMoved);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);

    // From a, b, c: removing b leaves a, c; moving c to the front gives c, a; inserting d between
    // them gives c, d, a. That is one signal of each kind.
    rows.update({hold("c"), hold("d"), hold("a")});
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(changed.count(), 0) << "nothing in the rows themselves changed";
    EXPECT_EQ(c.row(), 0);
    QStringList order;
    for (int i = 0; i < rows.rowCount(); ++i)
        order << rows.data(rows.index(i), TaskRowModel::IdentityRole).toString();
    // The identity carries a prefix for the kind of row in front of the key.
    EXPECT_EQ(order, (QStringList{QStringLiteral("hold:c"), QStringLiteral("hold:d"), QStringLiteral("hold:a")}));

    TaskRowItem ignored = hold("d");
    ignored.ignored = true;
    // Same keys in the same order, with one flag changed in the middle row: the row is updated in
    // place and dataChanged comes once.
    rows.update({hold("c"), ignored, hold("a")});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(rows.data(rows.index(1), TaskRowModel::RowOpacityRole).toDouble(), 0.4);
}

} // namespace
} // namespace stayvant::testing
