/*
 * Loads the real QML menu view on a test model and a window coordinator, then checks what is
 * visible, what the texts say and what clicks do. A test shapes the model first and calls show(),
 * which builds the coordinator and hands both objects to the view as properties. Items are looked
 * up by object name in the live item tree, and the effect of a click is read back from the model,
 * the coordinator or the view. A change of language makes the view anew, so item pointers taken
 * before screenshots() must be fetched again after it.
 */
#include "Core/Menu/MenuContentPresenter.h"

#include "Core/Texts/AppLanguage.h"
#include "Core/Texts/LocalizedText.h"
#include "Core/Texts/ShellStrings.h"
#include "Core/Views/Theme.h"
#include "Platform/WindowListing.h"
#include "tests/App/ModelFixture.h"
#include "tests/support/FakeScheduler.h"
#include "tests/support/ViewHarness.h"

#include <QApplication>
#include <QGuiApplication>
#include <QQmlProperty>

#include <cmath>
#include <functional>
#include <map>

namespace stayvant::testing {
namespace {

// Model and string helpers speak std::string, QML properties speak QString; comparisons are made
// in QString so that a failure prints both sides alike.
QString qtext(const std::string &text)
{
    return QString::fromStdString(text);
}

// An edition whose menu panel is a command block, and which offers a donation view.
class EditionWithPanel : public MinimalEdition
{
public:
    // Gives a description, not a finished view: the title, the symbol and a function that returns
    // a QML URL with its initial properties. The text "echo panel" is what the panel test reads
    // back from the loaded item.
    std::optional<MenuPanel> menuPanel(AppModel &) override
    {
        return MenuPanel("Processes", "gearshape", [](MenuPanel::CloseAction) {
            return EditionView{QUrl(QStringLiteral("qrc:/qt/qml/Stayvant/Views/Settings/CommandBlock.qml")),
                               {{QStringLiteral("command"), QStringLiteral("echo panel")}}};
        });
    }
    // An engaged optional, even around an empty view, is what the panel test relies on to see the
    // support button; the idle test, with the fixture's own edition, expects none.
    std::optional<EditionView> donationView() override { return EditionView{}; }
};

class MenuContentViewTest : public ModelTest
{
public:
    void TearDown() override
    {
        // The view holds plain pointers to the coordinator and the model, and the coordinator is
        // built on the model. So the view goes first, the coordinator next, and the fixture's own
        // teardown comes last.
        harness.reset();
        windows.reset();
        // A view that warns (a binding that fails, also while the window goes) fails.
        QtWarnings::expectNone();
        ModelTest::TearDown();
    }

    // Builds the coordinator on the model and loads the view with both. It has to stay a void
    // function, because ASSERT_TRUE leaves it with a plain return.
    void show()
    {
        // A test that called make() itself keeps the model it prepared; otherwise a fresh one is
        // made here, so an edition has to be set before show().
        if (!model)
            make();
        // Never launched: no tray icon and no window of its own.
        windows = std::make_unique<WindowCoordinator>(*model, defaults,
                                                      WindowCoordinator::Services{scheduler, {}, listing, true});
        harness = std::make_unique<ViewHarness>();
        ASSERT_TRUE(harness->show(QStringLiteral("MenuContentView"),
                                  {{QStringLiteral("model"), QVariant::fromValue(model.get())},
                                   {QStringLiteral("windows"), QVariant::fromValue(windows.get())}}));
    }
    // Lets the menu state show the model's changes.
    void settle()
    {
        // The order matters: posted events go first, so that work they put on the scheduler is
        // there when its time moves on by a second. The harness settles last, on the resulting
        // state.
        QCoreApplication::sendPostedEvents();
        scheduler.advance(Seconds{1.0});
        harness->settle();
    }
    // An item by name among the window's items, also those a Repeater made (they have no object
    // parent to be found by).
    QQuickItem *item(const QString &name) const
    {
        // Walks the visual tree depth first with a vector as the stack. The last child is taken
        // first, so of two siblings with one name the later one is found. The harness must exist
        // already.
        std::vector<QQuickItem *> pending{harness->window()->contentItem()};
        while (!pending.empty()) {
            QQuickItem *next = pending.back();
            pending.pop_back();
            if (next->objectName() == name)
                return next;
            const QList<QQuickItem *> children = next->childItems();
            pending.insert(pending.end(), children.begin(), children.end());
        }
        return nullptr;
    }
    QQuickItem *item(const char *name) const { return item(QString::fromLatin1(name)); }
    // False for a hidden item and also for a missing one. isVisible() is the effective visibility,
    // so an item inside a hidden parent counts as hidden too.
    bool shown(const char *name) const
    {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    // A missing item gives a text that names it instead of an empty string, so a failed comparison
    // tells which name was not found.
    QString text(const char *name) const
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
    }
    // Minus one means the rows object itself was not found, which keeps that case apart from a
    // list with 0 rows.
    int rowCount() const
    {
        QObject *rows = harness->find(QStringLiteral("taskRows"));
        return rows ? rows->property("count").toInt() : -1;
    }
    // The same view in each language, as a screenshot of all of it. A change of language makes
    // the view anew: `prepare` brings it back to the state to show.
    void screenshots(const QString &name, const std::function<void()> &prepare = {})
    {
        // Arabic is written right to left, so the list covers both text directions.
        for (const char *language : {"en", "de", "ar"}) {
            AppLanguage::select(language);
            harness->settle();
            if (prepare)
                prepare();
            // Read after `prepare`, since the new view has a new root. Its implicit size may
            // differ by language, so the window is fitted each time; rounding up keeps a
            // fractional edge in the picture, 300.4 becoming 301.
            const QQuickItem *root = harness->window()->contentItem()->childItems().value(0);
            ASSERT_TRUE(root);
            harness->window()->resize(int(std::ceil(root->implicitWidth())), int(std::ceil(root->implicitHeight())));
            harness->screenshot(QStringLiteral("menu-content-%1-%2").arg(name, QLatin1String(language)));
        }
        // Back to English for the rest of the test. This makes the view once more, this time
        // without `prepare`, so state that lives only in the view is gone when the function
        // returns.
        AppLanguage::select("en");
        harness->settle();
    }

    // Declared before the coordinator and the harness, so it is there before they are built and
    // outlives them.
    QtWarnings warnings;
    FakeScheduler scheduler;
    FakeWindowListing listing;
    // Empty until show() fills them, or until a test builds them itself, as the notice test does.
    // Pointers let TearDown choose the order in which they go.
    std::unique_ptr<WindowCoordinator> windows;
    std::unique_ptr<ViewHarness> harness;
};

TEST_F(MenuContentViewTest, IdleMenuOffersTheButtonsAndSaysNothingIsWorking)
{
    show();
    // Expected texts come from the string helpers, not from literals, so the test checks which
    // text is chosen and a new wording does not break it.
    EXPECT_EQ(text("menuTitle"), qtext(localized("menu.sleep.title")));
    EXPECT_EQ(text("menuSubtitle"), qtext(localized("menu.sleep.subtitle")));
    EXPECT_TRUE(shown("sessionsNone"));
    EXPECT_EQ(rowCount(), 0);
    for (const char *name : {"durationButton30", "durationButton60", "durationButton120", "moreButton",
                             "settingsButton", "quitButton"})
        EXPECT_TRUE(shown(name)) << name;
    // The warnings, the notice, the editor and the running row each need a state that an untouched
    // model does not have; the support button and the panel link need an edition that offers them.
    for (const char *name : {"manualRunning", "customEditor", "listenerWarning", "hiddenIconNotice", "batteryWarning",
                             "integrationsLink", "supportButton", "panelLink", "panelContent"})
        EXPECT_FALSE(shown(name)) << name;
    EXPECT_EQ(text("durationButton30"), qtext(ShellStrings::minutesAbbreviated(30)));
    QQuickItem *root = item(QStringLiteral("middlePart"));
    ASSERT_TRUE(root);
    screenshots(QStringLiteral("idle"));

    // Pressing 30 min shows the running row; Stop brings the buttons back.
    harness->click(item(QStringLiteral("durationButton30")));
    // An assertion, because the date is dereferenced below to build the expected text.
    ASSERT_TRUE(model->manual().untilDate());
    EXPECT_TRUE(shown("manualRunning"));
    EXPECT_FALSE(shown("durationButtons"));
    EXPECT_EQ(text("manualText"), qtext(ShellStrings::menuManualUntil(*model->manual().untilDate())));
    harness->click(item(QStringLiteral("stopButton")));
    EXPECT_TRUE(model->manual().isOff());
    EXPECT_TRUE(shown("durationButtons"));
}

TEST_F(MenuContentViewTest, MoreOpensAMenuUnderTheButton)
{
    show();
    QQuickItem *more = item(QStringLiteral("moreButton"));
    ASSERT_TRUE(more);
    harness->click(more);
    harness->settle();
    QObject *menu = harness->find(QStringLiteral("moreMenu"));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->property("opened").toBool());
    // The window's own menu: the durations, a separator, until turned off and Custom….
    QStringList rows;
    // The menu is reached as a plain QObject, so its count is read as a property and itemAt is
    // called through the meta-object.
    for (int index = 0; index < menu->property("count").toInt(); ++index) {
        QQuickItem *row = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, index));
        ASSERT_TRUE(row);
        // A separator has no text property. The invalid variant marks it, and it enters the list
        // as a dash.
        rows << (row->property("text").isValid() ? row->property("text").toString() : QStringLiteral("-"));
    }
    // The menu offers the durations that have no button of their own: 15, 240 and 480 minutes
    // beside the buttons' 30, 60 and 120.
    EXPECT_EQ(rows, (QStringList{qtext(ShellStrings::minutesWide(15)), qtext(ShellStrings::minutesWide(240)),
                                 qtext(ShellStrings::minutesWide(480)), QStringLiteral("-"),
                                 qtext(localized("menu.manual.untilOff")), qtext(localized("menu.manual.custom"))}));
    // Inside the window, whose edges would cut it off.
    auto *popup = qobject_cast<QQuickItem *>(menu->property("contentItem").value<QObject *>())->parentItem();
    ASSERT_TRUE(popup);
    // The parent of the content item is the popup's whole item, so the box includes padding and
    // frame. It is mapped to the scene to be compared with the window's area.
    const QRectF box = popup->mapRectToScene(QRectF(0, 0, popup->width(), popup->height()));
    EXPECT_TRUE(QRectF(0, 0, harness->window()->width(), harness->window()->height()).contains(box))
        << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
    harness->screenshot(QStringLiteral("menu-content-more"));

    // Custom… shows the editor in place of the buttons.
    QQuickItem *custom = nullptr;
    // The separator counts as a row: three durations are 0 to 2, the separator 3, until turned off
    // 4 and Custom… 5.
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, custom), Q_ARG(int, 5));
    harness->click(custom);
    harness->settle();
    EXPECT_FALSE(menu->property("opened").toBool());
    EXPECT_TRUE(shown("customEditor"));
    EXPECT_FALSE(shown("durationButtons"));
}

TEST_F(MenuContentViewTest, BusyMenuListsRowsAndWarnings)
{
    make();
    apply(signal(Agent::claude, "s1"));
    clock.advance(Seconds{90});
    apply(signal(Agent::codex, "s2"));
    addHold("mcp-1", ExternalHold::MCP{}, "Editor", Seconds{1800}, "indexing the repository");
    model->setIgnored(true, SessionKey{SignalSource::agent(Agent::codex), "s2"});
    model->setListener(ListenerStatus::portConflict(49137, true));
    model->setBatteryThreshold(20);
    // The charge of 12 lies under the threshold of 20 set above; reevaluate() then lets that
    // decide before the view is first shown.
    model->setPowerSource(PowerSourceState{true, 12});
    model->reevaluate();
    clock.advance(Seconds{120});
    show();

    // The battery lets the computer sleep although two items are watched.
    EXPECT_EQ(text("menuTitle"), qtext(localized("menu.sleep.title")));
    // Three rows but two at work: session s1 and the hold count, while the ignored session s2
    // stays in the list without being counted.
    EXPECT_EQ(text("menuSubtitle"), qtext(ShellStrings::menuSessionsWorking(2)));
    EXPECT_EQ(rowCount(), 3);
    EXPECT_FALSE(shown("sessionsNone"));
    EXPECT_TRUE(shown("listenerWarning"));
    EXPECT_TRUE(shown("listenerAction"));
    EXPECT_EQ(text("listenerAction"), qtext(localized("listener.useAnotherPort")));
    EXPECT_TRUE(shown("batteryWarning"));

    QQuickItem *ignored = item(QStringLiteral("taskRow_session:codex:s2"));
    ASSERT_TRUE(ignored);
    // The dimming sits on the row's first child, not on the row itself: 0.4 while ignored, 1.0
    // when watched.
    EXPECT_DOUBLE_EQ(ignored->childItems().value(0)->opacity(), 0.4);
    QQuickItem *hold = item(QStringLiteral("taskRow_hold:mcp-1"));
    ASSERT_TRUE(hold);
    // Inside a row the object tree is intact, so findChild works here; the row itself has to come
    // from item().
    const auto *detail = hold->findChild<QQuickItem *>(QStringLiteral("taskDetail"));
    ASSERT_TRUE(detail);
    // The end time is taken from the model's own hold, so the expected text does not depend on how
    // far the clock was moved.
    EXPECT_EQ(detail->property("text").toString(),
              qtext(ShellStrings::menuMcpHoldReason(model->externalHolds().at("mcp-1").until, "indexing the repository")));
    screenshots(QStringLiteral("busy")); // each language makes the view anew

    // The 👀 button of the ignored row watches it again.
    ignored = item(QStringLiteral("taskRow_session:codex:s2"));
    ASSERT_TRUE(ignored);
    auto *toggle = ignored->findChild<QQuickItem *>(QStringLiteral("taskToggle"));
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->property("text").toString(), QStringLiteral("\U0001F440"));
    harness->click(toggle);
    EXPECT_FALSE(model->isIgnored(SessionKey{SignalSource::agent(Agent::codex), "s2"}));
    // The click has already changed the model. The full settle lets posted events and scheduled
    // work carry that to the rows before they are read.
    settle();
    EXPECT_EQ(item(QStringLiteral("taskRow_session:codex:s2")), ignored) << "the same row, updated";
    EXPECT_DOUBLE_EQ(ignored->childItems().value(0)->opacity(), 1.0);
}

TEST_F(MenuContentViewTest, ListenerWarningsWithoutAButton)
{
    make();
    model->setListener(ListenerStatus::anotherInstanceRunning());
    show();
    EXPECT_TRUE(shown("listenerWarning"));
    EXPECT_FALSE(shown("listenerAction"));
    // The second argument decides the button's text: false gives the terminal wording here, true
    // gives the plain one in the busy test.
    model->setListener(ListenerStatus::portConflict(49143, false));
    harness->settle();
    EXPECT_EQ(text("listenerAction"), qtext(localized("listener.useAnotherPort.terminal")));
    model->setListener(ListenerStatus::listening(49143));
    harness->settle();
    EXPECT_FALSE(shown("listenerWarning"));
}

TEST_F(MenuContentViewTest, PanelReplacesTheMiddlePart)
{
    // Has to be in place before show(), which makes the model in this test.
    edition = std::make_shared<EditionWithPanel>();
    show();
    EXPECT_TRUE(shown("panelLink"));
    EXPECT_TRUE(shown("supportButton"));
    harness->click(item(QStringLiteral("panelLink")));
    EXPECT_TRUE(windows->isShowingMenuPanel());
    EXPECT_TRUE(shown("panelContent"));
    EXPECT_FALSE(shown("middlePart"));
    EXPECT_FALSE(shown("panelLink"));
    EXPECT_TRUE(shown("sessionsSection"));
    QObject *panel = harness->find(QStringLiteral("panelContent"));
    ASSERT_TRUE(panel);
    // The panel's `item` property holds the view loaded from the edition's URL, so finding the
    // command there shows that the initial properties arrived.
    auto *content = panel->property("item").value<QObject *>();
    ASSERT_TRUE(content);
    EXPECT_EQ(content->property("command").toString(), QStringLiteral("echo panel"));
    // No `prepare` is needed: the coordinator keeps the panel open, and it outlives the views that
    // the language changes replace.
    screenshots(QStringLiteral("panel"));
}

// The notice in both forms: the warning symbol in its own colours beside the title; the compact form
// with a smaller semibold title, no body and a small button, the full one with a headline, the body
// and a regular button.
TEST_F(MenuContentViewTest, HiddenIconNoticeInItsCompactAndFullForms)
{
    make();
    windows = std::make_unique<WindowCoordinator>(*model, defaults,
                                                  WindowCoordinator::Services{scheduler, {}, listing, true});
    // Measurements are copied out by value, because the next pass replaces the harness and the
    // items of the first form go with it.
    struct Shown
    {
        QFont title;
        qreal buttonHeight = 0;
        qreal buttonTextSize = 0;
        qreal inset = 0;
    };
    std::map<bool, Shown> forms;
    for (const bool compact : {true, false}) {
        const std::string form = compact ? "compact" : "full";
        harness = std::make_unique<ViewHarness>();
        QQuickItem *notice = harness->show(QUrl(QStringLiteral("qrc:/qt/qml/Stayvant/Views/Menu/HiddenIconNotice.qml")),
                                           {{QStringLiteral("coordinator"), QVariant::fromValue(windows.get())},
                                            {QStringLiteral("compact"), compact}},
                                           300);
        ASSERT_TRUE(notice) << form;
        QQuickItem *symbol = item("hiddenIconSymbol");
        QQuickItem *title = item("hiddenIconTitle");
        QQuickItem *button = item("moveNextToClock");
        ASSERT_TRUE(symbol && title && button) << form;
        EXPECT_TRUE(symbol->isVisible()) << form;
        EXPECT_EQ(symbol->property("symbol").toString(), QStringLiteral("exclamationmark.triangle.fill"));
        EXPECT_EQ(shown("hiddenIconBody"), !compact) << form;
        const QImage image = harness->screenshot(QStringLiteral("hidden-icon-notice-%1").arg(QString::fromStdString(form)));
        // Inside the triangle, beside its exclamation mark.
        const QPoint centre = symbol->mapToScene(QPointF(symbol->width() * 0.3, symbol->height() * 0.7)).toPoint();
        // The picture counts device pixels and the scene logical ones, so the point is scaled: at
        // a ratio of 2, (10, 20) is read at (20, 40).
        const QColor drawn = image.pixelColor(centre * image.devicePixelRatio());
        // The three bounds accept a range of yellow and orange shades. A symbol drawn in a grey
        // text colour fails, since no grey has red above 200 and blue below 80.
        EXPECT_GT(drawn.red(), 200) << form << " symbol drawn " << drawn.name().toStdString();
        EXPECT_GT(drawn.green(), 140) << form << " symbol drawn " << drawn.name().toStdString();
        EXPECT_LT(drawn.blue(), 80) << form << " symbol drawn " << drawn.name().toStdString();
        // The inset is the symbol's left edge measured from the notice's. Multiplying by 1.0 turns
        // the whole pixel size into a qreal, as braces do not allow the narrowing from int.
        forms[compact] = Shown{title->property("font").value<QFont>(), button->height(),
                               button->property("font").value<QFont>().pixelSize() * 1.0,
                               symbol->mapToItem(notice, QPointF(0, 0)).x()};
    }
    const Shown &small = forms[true];
    const Shown &full = forms[false];
    EXPECT_EQ(small.title.pixelSize(), Theme::font(Theme::Style::callout, QGuiApplication::font()).pixelSize());
    EXPECT_EQ(small.title.weight(), QFont::DemiBold);
    EXPECT_EQ(full.title.pixelSize(), Theme::font(Theme::Style::headline, QGuiApplication::font()).pixelSize());
    // bold() holds for weights above medium, so this accepts a semibold headline as well; the
    // compact title above is held to exactly DemiBold.
    EXPECT_TRUE(full.title.bold());
    EXPECT_LT(small.buttonTextSize, full.buttonTextSize);
    EXPECT_LT(small.buttonHeight, full.buttonHeight);
    EXPECT_DOUBLE_EQ(small.inset, 8);
    EXPECT_DOUBLE_EQ(full.inset, 12);
}

TEST_F(MenuContentViewTest, EditorInUntilMode)
{
    make();
    show();
    // Opens the editor through the coordinator, where the menu test gets there by clicking
    // Custom….
    windows->setEditingCustomDuration(true);
    harness->settle();
    EXPECT_TRUE(shown("customEditor"));
    EXPECT_TRUE(shown("durationInputs"));
    EXPECT_TRUE(item(QStringLiteral("editorStart"))->isEnabled());
    harness->click(item(QStringLiteral("editorModeUntil")));
    EXPECT_TRUE(shown("untilInputs"));
    EXPECT_FALSE(shown("durationInputs"));
    QQuickItem *hour = item(QStringLiteral("untilHour"));
    ASSERT_TRUE(hour);
    // The hour shown is not fixed, so the test formats whatever value the field holds and compares
    // that with what it displays.
    EXPECT_EQ(hour->property("displayText").toString(),
              qtext(MenuContentRules::hourOfDay(hour->property("value").toInt())));
    // The open editor is the coordinator's state and survives a new view, but the until mode is
    // the view's own and has to be clicked again for each language.
    screenshots(QStringLiteral("editor-until"), [this] { harness->click(item("editorModeUntil")); });

    harness->click(item(QStringLiteral("editorCancel")));
    EXPECT_FALSE(windows->isEditingCustomDuration());
    EXPECT_FALSE(shown("customEditor"));
    EXPECT_TRUE(shown("durationButtons"));
}

} // namespace
} // namespace stayvant::testing
