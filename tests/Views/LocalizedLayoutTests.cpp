// The windows in every interface language, offscreen: no text is cut off, right to left mirrors the
// layout, and screenshots of the scripts that differ most go to <build>/screenshots/i18n.
#include "Core/Integrations/AgentIntegration.h"
#include "Core/Menu/CustomDurationEditor.h"
#include "Core/Menu/WindowCoordinator.h"
#include "Core/Settings/SettingsNavigation.h"
#include "Core/Texts/LanguageObserver.h"
#include "Core/Texts/LocalizedText.h"
#include "Core/Texts/ShellStrings.h"
#include "Core/Views/IntegrationsTabPresenter.h"
#include "Core/Views/Theme.h"
#include "DirectFeatures/LidClosedMode.h"
#include "DirectFeatures/LidClosedPresenter.h"
#include "DirectFeatures/ProcessPickerModel.h"
#include "DirectFeatures/ProcessWatcher.h"
#include "DirectFeatures/ShellFunctionInstaller.h"
#include "DirectFeatures/ShellFunctionSetupPresenter.h"
#include "DirectFeatures/ShellRCBlock.h"
#include "Platform/TrayHostMonitor.h"
#include "Platform/WindowListing.h"
#include "tests/App/ModelFixture.h"
#include "tests/DirectFeatures/LidClosedDoubles.h"
#include "tests/DirectFeatures/ProcessPickerDoubles.h"
#include "tests/Views/LanguageFixture.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeScheduler.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/ViewHarness.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QTextLayout>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace stayvant;
using namespace stayvant::testing;

namespace {

class LocalizedLayoutTest : public ModelTest
{
public:
    void SetUp() override
    {
        AppLanguage::configure(LanguageTest::defaults(), LanguageTest::system());
        ModelTest::SetUp();
    }
    void TearDown() override
    {
        close();
        SettingsNavigation::shared().setTab(SettingsTab::general);
        ModelTest::TearDown();
    }
    void close()
    {
        harness.reset();
        if (integrationsPresenter)
            integrationsPresenter->setModel(nullptr);
        integrationsPresenter.reset();
        shellPresenter.reset();
        shellInstaller.reset();
        lidPresenter.reset();
        lidMode.reset();
        picker.reset();
        processes.reset();
        windows.reset();
        model.reset();
    }

    QQuickItem *settings(SettingsTab tab)
    {
        SettingsNavigation::shared().setTab(tab);
        make().setListener(ListenerStatus::listening(49137));
        windows = std::make_unique<WindowCoordinator>(*model, defaults);
        return harness->show(QStringLiteral("SettingsView"),
                             {{QStringLiteral("model"), QVariant::fromValue(model.get())},
                              {QStringLiteral("windows"), QVariant::fromValue(windows.get())}});
    }

    // The Welcome window of a launch that found no tray: the icon reads as hidden, and the notice shows.
    QQuickItem *welcome()
    {
        make();
        defaults.set("welcomeShown", true);
        windows = std::make_unique<WindowCoordinator>(
            *model, defaults,
            WindowCoordinator::Services{scheduler,
                                        [] {
                                            auto monitor = std::make_unique<FakeTrayHostMonitor>();
                                            monitor->set(TrayHostState{true, false, false, false});
                                            return monitor;
                                        },
                                        listing, false});
        windows->launchCompleted(true);
        harness->settle();
        scheduler.advance(Seconds{WindowCoordinator::launchWindowDelay});
        harness->settle();
        EXPECT_TRUE(windows->isMenuBarIconHidden());
        QQuickItem *view = harness->show(QStringLiteral("WelcomeView"),
                                         {{QStringLiteral("coordinator"), QVariant::fromValue(windows.get())}});
        // Grown to the height its wrapped texts ask for, as the window fitter does.
        if (view)
            harness->window()->resize(harness->window()->width(), qCeil(view->implicitHeight()));
        harness->settle();
        return view;
    }

    // What the menu's manual section shows: the duration buttons, or the custom-duration editor
    // with its length of time or its date and time.
    enum class Manual { durations, editorFor, editorUntil };

    // The menu, as the popover and the Status window show it, with the longest of its subtitles
    // in the language in force (the subtitle takes up to two lines and is never cut). A running
    // manual keep-awake hides the buttons and the editor: its subtitles come only with the editor
    // left at its length of time.
    QQuickItem *menu(Manual manual)
    {
        make();
        const Date later = clock.now() + Seconds{90 * 60};
        std::vector<std::pair<std::string, std::function<void()>>> subtitles{
            {localized("menu.sleep.subtitle"), [] {}},
            {localized("menu.allTasksIgnored"),
             [this] {
                 apply(signal(Agent::claude, "s1"));
                 model->setIgnored(true, SessionKey{SignalSource::agent(Agent::claude), "s1"});
             }},
            {ShellStrings::menuSessionsWorking(2),
             [this] {
                 for (const char *id : {"s1", "s2"})
                     apply(signal(Agent::claude, id));
             }},
            {ShellStrings::menuSessionsWorking(11),
             [this] {
                 for (int id = 0; id < 11; ++id)
                     apply(signal(Agent::codex, "s" + std::to_string(id)));
             }},
            {ShellStrings::menuTerminalWorking("cargo"),
             [this] { addHold("terminal:1", ExternalHold::Terminal{}, "cargo", Seconds{600}); }},
        };
        if (manual == Manual::editorFor) {
            subtitles.emplace_back(localized("menu.manual.indefinitely"), [this] { model->keepAwake(std::nullopt); });
            subtitles.emplace_back(ShellStrings::menuManualUntil(later), [this, later] { model->keepAwake(later); });
        }
        const QFontMetricsF metrics(Theme::font(Theme::Style::subheadline, QGuiApplication::font()));
        const auto longest = std::max_element(subtitles.begin(), subtitles.end(), [&](const auto &a, const auto &b) {
            return metrics.horizontalAdvance(QString::fromStdString(a.first))
                   < metrics.horizontalAdvance(QString::fromStdString(b.first));
        });
        longest->second();
        model->reevaluate();
        windows = std::make_unique<WindowCoordinator>(*model, defaults,
                                                      WindowCoordinator::Services{scheduler, {}, listing, true});
        windows->setEditingCustomDuration(manual != Manual::durations);
        QQuickItem *root = harness->show(QStringLiteral("MenuContentView"),
                                         {{QStringLiteral("model"), QVariant::fromValue(model.get())},
                                          {QStringLiteral("windows"), QVariant::fromValue(windows.get())}});
        // The menu state shows the model within a second.
        QCoreApplication::sendPostedEvents();
        scheduler.advance(Seconds{1.0});
        harness->settle();
        harness->fitHeight();
        const QQuickItem *subtitle = harness->item(QStringLiteral("menuSubtitle"));
        if (!subtitle) {
            ADD_FAILURE() << "no subtitle";
            return root;
        }
        EXPECT_EQ(subtitle->property("text").toString().toStdString(), longest->first);
        // Two lines' room, whatever the text takes.
        const qreal line = QFontMetricsF(subtitle->property("font").value<QFont>()).height();
        EXPECT_GE(subtitle->height(), 2 * line) << longest->first;
        EXPECT_LE(subtitle->property("lineCount").toInt(), 2) << longest->first;
        if (manual == Manual::durations) {
            const QQuickItem *row = harness->item(QStringLiteral("durationButtons"));
            EXPECT_TRUE(row && row->isVisible()) << "no duration buttons";
        }
        if (manual == Manual::editorUntil) {
            QQuickItem *until = harness->item(QStringLiteral("editorModeUntil"));
            if (!until) {
                ADD_FAILURE() << "no Until segment";
                return root;
            }
            harness->click(until);
            harness->settle();
            QQuickItem *hour = harness->item(QStringLiteral("untilHour"));
            if (!hour || !hour->isVisible()) {
                ADD_FAILURE() << "no Until hour";
                return root;
            }
            // Tomorrow at the hour whose text is widest in the language in force.
            QObject *editor = harness->item(QStringLiteral("customEditor"))->property("editor").value<QObject *>();
            const QFontMetricsF hourMetrics(hour->property("font").value<QFont>());
            int widest = 0;
            for (int h = 1; h < 24; ++h)
                if (hourMetrics.horizontalAdvance(CustomDurationEditor::hourText(h))
                    > hourMetrics.horizontalAdvance(CustomDurationEditor::hourText(widest)))
                    widest = h;
            editor->setProperty("untilDay", 1);
            editor->setProperty("untilHour", widest);
            harness->settle();
            EXPECT_EQ(hour->property("value").toInt(), widest);
        }
        return root;
    }

    // The lid-closed section at a settings pane's width, inside a localized root, switched on and
    // waiting for approval: its longest row.
    QQuickItem *lidClosed()
    {
        defaults.set(LidClosedMode::defaultsKey, true);
        lidMode = std::make_unique<LidClosedMode>(lid.services(defaults));
        lidPresenter = std::make_unique<LidClosedPresenter>(*lidMode);
        QQuickItem *root = harness->show(QUrl(QStringLiteral("qrc:/qt/qml/Stayvant/Direct/LidClosedSection.qml")),
                                         {{QStringLiteral("presenter"), QVariant::fromValue<QObject *>(lidPresenter.get())}},
                                         460);
        lid.registration->finishRefresh(LidHelperServiceStatus::requiresApproval);
        harness->settle();
        harness->fitHeight();
        return root;
    }

    // The shell function's setup view with the block installed, another copy of the function and a
    // login shell other than zsh: its installed row and the warnings that show beside it.
    QQuickItem *shellSetup()
    {
        make().setListener(ListenerStatus::listening(49137));
        const std::filesystem::path rc = shellFolder / ".zshrc";
        writeFile(rc, "stayvant() { :; }\n\n" + ShellRCBlock::block(49137) + "\n");
        shellInstaller = std::make_unique<ShellFunctionInstaller>(ConfigFile(rc), "bash");
        shellInstaller->setModel(model.get());
        shellPresenter = std::make_unique<ShellFunctionSetupPresenter>(*shellInstaller);
        shellPresenter->setModel(model.get());
        return harness->show(QUrl(QStringLiteral("qrc:/qt/qml/Stayvant/Direct/ShellFunctionSetupView.qml")),
                             {{QStringLiteral("presenter"), QVariant::fromValue<QObject *>(shellPresenter.get())}},
                             460);
    }

    // The process picker at the menu's width, once its first listing arrived: both sections, rows
    // with and without argument lines and icons.
    QQuickItem *processPicker()
    {
        make();
        processes = std::make_unique<ProcessDoubles>(secondsSince1970(clock.now()), clock.clock());
        processes->watcher.attach(*model);
        picker = std::make_unique<ProcessPickerModel>(processes->watcher, [] {});
        QQuickItem *root =
            harness->show(QUrl(QStringLiteral("qrc:/qt/qml/Stayvant/DirectProcesses/ProcessPickerView.qml")),
                          {{QStringLiteral("picker"), QVariant::fromValue<QObject *>(picker.get())}}, 292);
        EXPECT_TRUE(waitUntil([&] { return picker->isLoaded(); })) << "the picker never listed";
        harness->settle();
        harness->fitHeight();
        return root;
    }

    // A table of processes, a desktop and the watcher over them.
    struct ProcessDoubles
    {
        ProcessDoubles(double now, Clock clock)
            : doubles(now)
            , watcher(ProcessSources{doubles.table, doubles.applications, std::move(clock)})
        {
        }
        ProcessPickerDoubles doubles;
        ProcessWatcher watcher;
    };

    // The consent sheet of the Cursor integration, in a home where its folder exists: the file to
    // change and the backup's path in the sentence under the added text.
    QQuickItem *integrationConsent()
    {
        home = consentHome.path();
        std::filesystem::create_directories(AgentIntegration::forAgent(Agent::cursor).folder(home));
        make().setListener(ListenerStatus::listening(49137));
        model->integrations().setPort(49137);
        integrationsPresenter = std::make_unique<IntegrationsTabPresenter>();
        integrationsPresenter->setModel(model.get());
        integrationsPresenter->act(QStringLiteral("cursor"), QStringLiteral("enable"));
        return sheet(QStringLiteral("qrc:/qt/qml/Stayvant/Views/Settings/ConsentSheet.qml"),
                     {{QStringLiteral("plan"), integrationsPresenter->consent()}});
    }

    // Its consent sheet, a window of its own in the interface language's direction.
    QQuickItem *shellConsent()
    {
        if (!shellSetup())
            return nullptr;
        return sheet(QStringLiteral("qrc:/qt/qml/Stayvant/Direct/ShellFunctionConsentSheet.qml"),
                     {{QStringLiteral("presenter"), QVariant::fromValue<QObject *>(shellPresenter.get())},
                      {QStringLiteral("port"), 49137}});
    }

    // A sheet, a window of its own in the interface language's direction, opened by no window.
    QQuickItem *sheet(const QString &address, QVariantMap properties)
    {
        QQmlComponent component(&harness->factory().engine(), QUrl(address));
        properties.insert(QStringLiteral("mirrored"),
                          harness->factory().languageState().layoutDirection() == Qt::RightToLeft);
        properties.insert(QStringLiteral("opener"), QVariant::fromValue<QObject *>(nullptr));
        std::unique_ptr<QObject> made(component.createWithInitialProperties(properties));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(made.get()));
        if (!window) {
            ADD_FAILURE() << "The sheet could not be made: " << component.errorString().toStdString();
            return nullptr;
        }
        made.release();
        return harness->show(std::move(window));
    }

    FakeScheduler scheduler;
    FakeWindowListing listing;
    LidClosedDoubles lid;
    std::unique_ptr<WindowCoordinator> windows;
    std::unique_ptr<LidClosedMode> lidMode;
    std::unique_ptr<LidClosedPresenter> lidPresenter;
    TemporaryFolder shellFolder;
    std::unique_ptr<ShellFunctionInstaller> shellInstaller;
    std::unique_ptr<ShellFunctionSetupPresenter> shellPresenter;
    std::unique_ptr<ProcessDoubles> processes;
    std::unique_ptr<ProcessPickerModel> picker;
    TemporaryFolder consentHome;
    std::unique_ptr<IntegrationsTabPresenter> integrationsPresenter;
    std::unique_ptr<ViewHarness> harness;
};

// One row a view: its name in the screenshots, the object name of its first row's leading item, and
// how it is shown.
struct ViewCase
{
    const char *name;
    const char *leadingItem;
    std::function<QQuickItem *(LocalizedLayoutTest &)> show;
};

const ViewCase views[] = {
    {"menu", "menuTitle", [](LocalizedLayoutTest &t) { return t.menu(LocalizedLayoutTest::Manual::durations); }},
    {"menu-editor", "menuTitle", [](LocalizedLayoutTest &t) { return t.menu(LocalizedLayoutTest::Manual::editorFor); }},
    {"menu-until", "menuTitle", [](LocalizedLayoutTest &t) { return t.menu(LocalizedLayoutTest::Manual::editorUntil); }},
    {"settings-general", "placementTitle", [](LocalizedLayoutTest &t) { return t.settings(SettingsTab::general); }},
    {"settings-integrations", "agentsSectionTitle",
     [](LocalizedLayoutTest &t) { return t.settings(SettingsTab::integrations); }},
    {"settings-verification", "sendStart",
     [](LocalizedLayoutTest &t) { return t.settings(SettingsTab::verification); }},
    // Its content is centred; the tab bar above it is the first row.
    {"settings-about", "tab:general", [](LocalizedLayoutTest &t) { return t.settings(SettingsTab::about); }},
    {"welcome", "welcomeIcon", [](LocalizedLayoutTest &t) { return t.welcome(); }},
    {"lid-closed", "lidClosedTitle", [](LocalizedLayoutTest &t) { return t.lidClosed(); }},
    {"shell-setup", "shellStep", [](LocalizedLayoutTest &t) { return t.shellSetup(); }},
    {"process-picker", "processTitle", [](LocalizedLayoutTest &t) { return t.processPicker(); }},
    {"shell-consent", "shellConsentTitle", [](LocalizedLayoutTest &t) { return t.shellConsent(); }},
    {"integration-consent", "consentTitle", [](LocalizedLayoutTest &t) { return t.integrationConsent(); }},
};

const std::set<std::string> screenshotLanguages{"ar", "de", "en", "ja", "ru", "ur"};

std::vector<std::string> allLanguages()
{
    std::vector<std::string> languages{"en"};
    for (const std::string_view code : AppLanguage::supported)
        if (code != "en")
            languages.emplace_back(code);
    return languages;
}

// QML's Text, read through its properties.
bool isText(const QQuickItem &item)
{
    return item.inherits("QQuickText");
}
// Any item that shows a text: also the fields that pickers show their choice in.
bool showsText(const QQuickItem &item)
{
    return isText(item) || item.inherits("QQuickTextInput") || item.inherits("QQuickTextEdit");
}
QString textOf(const QQuickItem &item)
{
    return item.property("text").toString();
}

void visibleTexts(QQuickItem *item, std::vector<QQuickItem *> &found)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    if (showsText(*item) && !textOf(*item).isEmpty())
        found.push_back(item);
    for (QQuickItem *child : item->childItems())
        visibleTexts(child, found);
}

// Every visible text is shown whole: not elided, and one that does not wrap fits its width inside
// its padding.
void expectTextsWhole(QQuickWindow &window, const std::string &where)
{
    std::vector<QQuickItem *> texts;
    visibleTexts(window.contentItem(), texts);
    EXPECT_FALSE(texts.empty()) << where;
    for (const QQuickItem *text : texts) {
        const std::string which = where + " \"" + textOf(*text).left(40).toStdString() + "\"";
        EXPECT_FALSE(text->property("truncated").toBool()) << which;
        constexpr int noWrap = 0;
        if (text->property("wrapMode").toInt() == noWrap) {
            const qreal available =
                text->width() - text->property("leftPadding").toReal() - text->property("rightPadding").toReal();
            EXPECT_LE(text->property("contentWidth").toReal(), available + 0.5)
                << which << " has " << available << " of its width";
        }
    }
}

// Where the item shows in the window: a text's painted line, any other item's bounds.
QRectF shownRect(const QQuickItem &item)
{
    QRectF rect(0, 0, item.width(), item.height());
    if (isText(item)) {
        const qreal painted = std::min(item.property("contentWidth").toReal(), item.width());
        const int alignment = item.property("effectiveHorizontalAlignment").toInt();
        if (alignment == Qt::AlignRight)
            rect.setLeft(item.width() - painted);
        else if (alignment == Qt::AlignHCenter)
            rect.setLeft((item.width() - painted) / 2);
        rect.setWidth(painted);
    }
    return item.mapRectToScene(rect);
}

void visibleButtons(QQuickItem *item, std::vector<QQuickItem *> &found)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    if (item->inherits("QQuickAbstractButton") && !item->property("text").toString().isEmpty())
        found.push_back(item);
    for (QQuickItem *child : item->childItems())
        visibleButtons(child, found);
}

QQuickItem *textWithin(QQuickItem *item)
{
    if (isText(*item))
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *text = textWithin(child))
            return text;
    return nullptr;
}

// Every button with a text keeps its line inside its own padding, on both sides, and a framed button
// keeps room between its text and its frame: a button given less than it asks for, a label wider
// than its content or a padding too thin for a long text puts the text against an edge.
void expectButtonTextsInsidePadding(QQuickWindow &window, const std::string &where)
{
    constexpr qreal framedMargin = 6;
    std::vector<QQuickItem *> buttons;
    visibleButtons(window.contentItem(), buttons);
    for (QQuickItem *button : buttons) {
        auto *content = button->property("contentItem").value<QQuickItem *>();
        QQuickItem *text = content ? textWithin(content) : nullptr;
        const std::string which = where + " button \"" + button->property("text").toString().left(40).toStdString() + "\"";
        if (!text || !text->isVisible()) {
            ADD_FAILURE() << which << " shows no text item";
            continue;
        }
        const QRectF line = button->mapRectFromScene(shownRect(*text));
        const QVariant flat = button->property("flat");
        const qreal margin = flat.isValid() && !flat.toBool() ? framedMargin : 0;
        const qreal left = std::max(margin, button->property("leftPadding").toReal());
        const qreal right = button->width() - std::max(margin, button->property("rightPadding").toReal());
        EXPECT_GE(line.left(), left - 0.5) << which << " starts its text at " << line.left() << ", not inside "
                                            << left << "…" << right;
        EXPECT_LE(line.right(), right + 0.5) << which << " ends its text at " << line.right() << ", not inside "
                                              << left << "…" << right;
        // A row wider than the window pushes a button past its edge.
        const QRectF box = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        EXPECT_GE(box.left(), -0.5) << which << " spans " << box.left() << "…" << box.right() << " of " << window.width();
        EXPECT_LE(box.right(), window.width() + 0.5)
            << which << " spans " << box.left() << "…" << box.right() << " of " << window.width();
    }
}

// In a right-to-left language every path in a sentence ("~/.cursor", "/etc/…") sits in an isolate,
// reads left to right, and stays on one line where the line has room for it.
void expectPathsWholeAndInOrder(QQuickWindow &window, const std::string &where)
{
    constexpr char16_t open = u'\u2068';
    constexpr char16_t close = u'\u2069';
    constexpr char16_t joiner = u'\u2060';
    std::vector<QQuickItem *> texts;
    visibleTexts(window.contentItem(), texts);
    for (const QQuickItem *item : texts) {
        if (!isText(*item))
            continue;
        const QString text = textOf(*item);
        const std::string which = where + " \"" + text.left(40).toStdString() + "\"";
        int depth = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == open)
                ++depth;
            else if (text[i] == close)
                depth = std::max(0, depth - 1);
            const bool startsPath = (text[i] == u'~' && text.mid(i + 1).remove(joiner).startsWith(u'/'))
                                    || (text[i] == u'/' && (i == 0 || text[i - 1] == u' ' || text[i - 1] == open));
            if (startsPath) {
                EXPECT_GT(depth, 0) << which << ": a path at " << i << " outside an isolate";
            }
        }

        // The text laid out as the item lays it out: each isolated path's characters on one line,
        // left to right.
        QTextLayout layout(text, item->property("font").value<QFont>());
        QTextOption option;
        option.setWrapMode(item->property("wrapMode").toInt() == 0 ? QTextOption::NoWrap
                                                                    : QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        const qreal width = item->width() - item->property("leftPadding").toReal() - item->property("rightPadding").toReal();
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(width);
        layout.endLayout();
        for (qsizetype start = text.indexOf(open); start >= 0; start = text.indexOf(open, start + 1)) {
            const qsizetype end = text.indexOf(close, start);
            const QString inside = text.mid(start + 1, end - start - 1).remove(joiner);
            if (end < 0 || !(inside.startsWith(u'/') || inside.startsWith(QStringLiteral("~/"))))
                continue;
            const QTextLine first = layout.lineForTextPosition(int(start + 1));
            const QTextLine last = layout.lineForTextPosition(int(end - 1));
            QFontMetricsF metrics(item->property("font").value<QFont>());
            if (metrics.horizontalAdvance(inside) < width) {
                EXPECT_EQ(first.lineNumber(), last.lineNumber())
                    << which << ": " << inside.toStdString() << " split over two lines";
            }
            if (first.lineNumber() != last.lineNumber())
                continue;
            // Between the characters inside: the first position borders the sentence around it.
            qreal previous = -1;
            for (qsizetype i = start + 2; i < end; ++i) {
                if (text[i] == joiner)
                    continue;
                const qreal x = first.cursorToX(int(i));
                EXPECT_GT(x, previous) << which << ": " << inside.toStdString() << " does not read left to right";
                previous = x;
            }
        }
    }
}

TEST_F(LocalizedLayoutTest, EveryViewShowsItsTextsWholeInEveryLanguageAndMirrorsRightToLeft)
{
    for (const ViewCase &view : views) {
        std::optional<QRectF> english;
        for (const std::string &language : allLanguages()) {
            const std::string where = std::string(view.name) + " " + language;
            AppLanguage::select(language);
            close();
            harness = std::make_unique<ViewHarness>();
            QQuickItem *root = view.show(*this);
            ASSERT_TRUE(root) << where;
            harness->settle();
            QQuickWindow &window = *harness->window();
            expectTextsWhole(window, where);
            expectButtonTextsInsidePadding(window, where);
            if (AppLanguage::isRightToLeft(language))
                expectPathsWholeAndInOrder(window, where);

            const QQuickItem *leading = harness->item(QString::fromLatin1(view.leadingItem));
            ASSERT_TRUE(leading && leading->isVisible()) << where << " has no visible " << view.leadingItem;
            const QRectF shown = shownRect(*leading);
            if (language == "en") {
                english = shown;
            } else if (language == "ar") {
                // Its leading edge keeps the English margin, from the right.
                ASSERT_TRUE(english);
                EXPECT_NEAR(window.width() - shown.right(), english->left(), 2.0)
                    << where << ": " << view.leadingItem << " spans " << shown.left() << "…" << shown.right()
                    << " of " << window.width();
            }

            if (screenshotLanguages.count(language))
                harness->screenshot(QStringLiteral("i18n/%1-%2").arg(QLatin1String(view.name), QString::fromStdString(language)));
        }
    }
}

} // namespace
