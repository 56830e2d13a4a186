/*
 * Checks the layer between the application model and its QML views. One test scans the QML sources
 * for text keys, others call the text and theme functions directly, and the rest drive a
 * ModelPresenter over a live model. The Presenter fixture attaches a presenter to a new model and
 * counts its signals, so that a test can change either side and read the effect from the other.
 * ViewsOverAModel adds an edition with a menu footer and builds a QML component over that same
 * model.
 */
#include "Core/Texts/TextCatalogue.h"
#include "Core/Views/ModelPresenter.h"
#include "Core/Views/Texts.h"
#include "Core/Views/Theme.h"
#include "LanguageFixture.h"
#include "tests/App/ModelFixture.h"
#include "tests/support/ViewHarness.h"

#include <QDirIterator>
#include <QFile>
#include <QFontInfo>
#include <QRegularExpression>

using namespace stayvant;
using namespace stayvant::testing;

TEST(ViewModule, EveryKeyTheViewsNameIsInTheCatalogue)
{
    // The sources are read from disk at run time, so the variable must be set in the environment
    // that runs the tests.
    const QString source = qEnvironmentVariable("STAYVANT_SOURCE_DIR");
    ASSERT_FALSE(source.isEmpty()) << "STAYVANT_SOURCE_DIR must name the source folder";
    // Matches only a call whose whole argument is one double-quoted literal:
    // Texts.text("common.copy") captures common.copy. A key put together from parts does not
    // match, because the closing parenthesis must follow the quote, and so it is not checked here.
    const QRegularExpression literal(QString::fromUtf8(R"re(Texts\.text\(\s*"([^"]*)"\s*\))re"));
    int keys = 0;
    for (const char *folder : {"Core/Views", "Core/Menu", "Core/Settings"}) {
        QDirIterator files(source + QLatin1Char('/') + QLatin1String(folder), {QStringLiteral("*.qml")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            const QString text = QString::fromUtf8(file.readAll());
            for (const QRegularExpressionMatch &match : literal.globalMatch(text)) {
                ++keys;
                EXPECT_TRUE(TextKey::find(match.captured(1).toStdString()))
                    << match.captured(1).toStdString() << " in " << file.fileName().toStdString();
            }
        }
    }
    // The count runs over the three folders together. Without it, a scan that found no files would
    // pass with nothing checked.
    EXPECT_GT(keys, 0) << "no key found: the scan looks in the wrong place";
}

TEST_F(LanguageTest, TextsBuildsEveryTextInTheLanguageInForce)
{
    EXPECT_EQ(Texts::text(QStringLiteral("common.copy")), QStringLiteral("Copy"));
    // An unknown key comes back unchanged instead of as an empty text.
    EXPECT_EQ(Texts::text(QStringLiteral("no.such.key")), QStringLiteral("no.such.key"));
    EXPECT_EQ(Texts::integrationsListening(49137), QStringLiteral("Listening on 127.0.0.1:49137"));
    // 4,000,000,000 is above 2,147,483,647, the largest signed 32-bit value, so an ID narrowed to
    // int on the way would show up here as another number.
    EXPECT_EQ(Texts::verificationAssertionHeld(4'000'000'000), QStringLiteral("Held (ID 4000000000)"));
    EXPECT_EQ(Texts::minutesWide(90), QStringLiteral("1 hour, 30 minutes"));
    EXPECT_EQ(Texts::agentName(QStringLiteral("codex")), QStringLiteral("Codex"));
    // The first argument is the moment, the second the present: 300 seconds apart gives 5 minutes.
    EXPECT_EQ(Texts::relativeTime(1'800'000'000 - 300, 1'800'000'000), QStringLiteral("5 minutes ago"));
    // Texts keeps no text from before the switch: the next static call already answers in German.
    AppLanguage::select("de");
    EXPECT_EQ(Texts::text(QStringLiteral("settings.language")), QStringLiteral("Sprache"));
}

TEST(Theme, TextStylesScaleFromTheDesktopFont)
{
    QFont desktop(QStringLiteral("DejaVu Sans"));
    // The size is set in pixels because QFont::pixelSize() gives -1 for a font sized in points.
    desktop.setPixelSize(13);
    const struct
    {
        Theme::Style style;
        int pixels;
        bool bold;
    } cases[] = {
        {Theme::Style::largeTitle, 26, false}, {Theme::Style::title2, 17, false}, {Theme::Style::title3, 15, false},
        {Theme::Style::headline, 13, true},    {Theme::Style::body, 13, false},   {Theme::Style::callout, 12, false},
        {Theme::Style::subheadline, 11, false}, {Theme::Style::footnote, 10, false}, {Theme::Style::caption, 10, false},
    };
    for (const auto &c : cases) {
        const QFont font = Theme::font(c.style, desktop);
        // The style is an enum class, which has no stream output, so a failure prints its number.
        EXPECT_EQ(font.pixelSize(), c.pixels) << int(c.style);
        EXPECT_EQ(font.bold(), c.bold) << int(c.style);
        EXPECT_EQ(font.family(), desktop.family());
    }
    // The sizes are proportions of the desktop font, not fixed steps: caption is 10 at 13 pixels,
    // and 10 / 13 * 20 is about 15.4, which is expected as 15.
    desktop.setPixelSize(20);
    EXPECT_EQ(Theme::font(Theme::Style::body, desktop).pixelSize(), 20);
    EXPECT_EQ(Theme::font(Theme::Style::caption, desktop).pixelSize(), 15);
    // QFontInfo describes the font the machine really matched, not the one asked for, so this
    // needs a fixed-pitch font to be installed.
    EXPECT_TRUE(QFontInfo(Theme::monospaced(Theme::Style::caption, desktop)).fixedPitch());
    EXPECT_EQ(Theme::monospaced(Theme::Style::caption, desktop).pixelSize(), 15);
    // The tolerance covers rounding inside QColor, but not an alpha cut to 8 bits: 31 / 255 is
    // about 0.1216 and would fail.
    EXPECT_NEAR(Theme::warningFill().alphaF(), 0.12, 0.001);
}

namespace {

class Presenter : public ModelTest
{
public:
    void SetUp() override
    {
        ModelTest::SetUp();
        presenter.setModel(&make());
    }
    void TearDown() override
    {
        // The presenter is a member and outlives TearDown, so it lets go of the model before the
        // base fixture cleans up.
        presenter.setModel(nullptr);
        ModelTest::TearDown();
    }

    // Starts counting a notification of the presenter and returns the index that taken() expects.
    // Signals sent before this call are not counted.
    int count(void (ModelPresenter::*notification)())
    {
        // Shared between the vector and the connected lambda. The vector may grow without moving
        // the number, and the lambda's copy stays valid while the members are destroyed, when the
        // vector goes before the presenter.
        auto counter = std::make_shared<int>(0);
        QObject::connect(&presenter, notification, &presenter, [counter] { ++*counter; });
        counters.push_back(counter);
        return int(counters.size() - 1);
    }
    // Reads the counter and sets it back to zero, so each check covers only what happened since
    // the one before.
    int taken(int index) { return std::exchange(*counters[std::size_t(index)], 0); }

    ModelPresenter presenter;
    std::vector<std::shared_ptr<int>> counters;
};

} // namespace

TEST_F(Presenter, NotifiesWithTheModelsOwnChanges)
{
    const int listener = count(&ModelPresenter::listenerChanged);
    const int manual = count(&ModelPresenter::manualChanged);
    const int terminal = count(&ModelPresenter::terminalPortChanged);

    model->setListener(ListenerStatus::portConflict(49137, true));
    EXPECT_EQ(taken(listener), 1);
    EXPECT_EQ(presenter.listenerState(), QStringLiteral("portConflict"));
    EXPECT_EQ(presenter.listenerPort(), 49137);
    EXPECT_TRUE(presenter.listenerConflictUsesHooks());
    // port() answers only for a listener that works; the port in conflict is read through
    // listenerPort().
    EXPECT_EQ(presenter.port(), -1);
    // Setting an equal status again is not a change and must stay silent.
    model->setListener(ListenerStatus::portConflict(49137, true));
    EXPECT_EQ(taken(listener), 0);

    // The 61 seconds added further down outlast this period. The checks use "at least one" because
    // the number of notifications per change is not fixed.
    presenter.keepAwake(1);
    EXPECT_GE(taken(manual), 1);
    EXPECT_EQ(presenter.manualState(), QStringLiteral("until"));
    EXPECT_TRUE(presenter.isManualActive());
    // The end passes: the next evaluation tells the views, which then read inactive.
    clock.advance(Seconds(61));
    model->reevaluate();
    EXPECT_GE(taken(manual), 1);
    EXPECT_FALSE(presenter.isManualActive());

    presenter.keepAwakeIndefinitely();
    EXPECT_EQ(presenter.manualState(), QStringLiteral("indefinitely"));
    presenter.stopManual();
    EXPECT_EQ(presenter.manualState(), QStringLiteral("off"));

    model->shellFunctionRewritten(49143);
    EXPECT_EQ(taken(terminal), 1);
    EXPECT_EQ(presenter.terminalPort(), 49143);
    // A rewritten shell function changes the port but does not count as a signal from the
    // terminal.
    EXPECT_FALSE(presenter.hasTerminalLastSignal());
}

TEST_F(Presenter, BatteryPolicyByItsRawValue)
{
    const int policy = count(&ModelPresenter::batteryPolicyChanged);
    EXPECT_EQ(presenter.batteryPolicy(), QStringLiteral("sleepWhenLow"));
    presenter.setBatteryPolicy(QStringLiteral("ignoreBattery"));
    EXPECT_EQ(model->batteryPolicy(), BatteryPolicy::ignoreBattery);
    EXPECT_EQ(taken(policy), 1);
    // This differs from the raw value only in its first letter. The policy must stay as the call
    // before left it.
    presenter.setBatteryPolicy(QStringLiteral("IgnoreBattery"));
    EXPECT_EQ(model->batteryPolicy(), BatteryPolicy::ignoreBattery);
    // -1 stands for no assertion, as it does for no port.
    EXPECT_EQ(presenter.assertionID(), -1);
}

namespace {

// An edition whose menu footer is a command block.
class EditionWithFooter : public MinimalEdition
{
public:
    // The URL names the view to load, and the map holds the properties it starts with; the last
    // test reads the command back from the loaded item.
    EditionView menuItems() override
    {
        return {QUrl(QStringLiteral("qrc:/qt/qml/Stayvant/Views/Settings/CommandBlock.qml")),
                {{QStringLiteral("command"), QStringLiteral("echo footer")}}};
    }
};

class ViewsOverAModel : public Presenter
{
public:
    void SetUp() override
    {
        // Set before Presenter::SetUp(), because the model is made there and must find this
        // edition.
        edition = std::make_shared<EditionWithFooter>();
        Presenter::SetUp();
    }
};

} // namespace

TEST_F(ViewsOverAModel, TakeTheModelAsARequiredPropertyAndLoadTheEditionsViews)
{
    // Declared first so that it is destroyed last: the component and the view both depend on its
    // engine.
    ViewHarness harness;
    QQmlComponent component(&harness.factory().engine());
    component.setData("import QtQuick\nimport Stayvant.Views\n"
                      "Item {\n"
                      "  id: root\n"
                      "  required property AppModel model\n"
                      "  property ModelPresenter presenter: ModelPresenter { model: root.model }\n"
                      "  property string state: presenter.listenerState\n"
                      "  property EditionView footer: EditionView { model: root.model; slot: \"menuItems\" }\n"
                      "  property EditionView donation: EditionView { model: root.model; slot: \"donationView\" }\n"
                      "}\n",
                      QUrl());
    ASSERT_FALSE(component.isError()) << component.errorString().toStdString();
    // A required property must have its value when the object is created; setting it afterwards
    // would be too late. The fixture keeps ownership of the model.
    std::unique_ptr<QObject> view(
        component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(model.get())}}));
    ASSERT_TRUE(view) << component.errorString().toStdString();
    EXPECT_EQ(view->property("state").toString(), QStringLiteral("starting"));
    // No event loop runs before the next check, so the change has to pass from model to presenter
    // to QML binding within this call.
    model->setListener(ListenerStatus::listening(49137));
    EXPECT_EQ(view->property("state").toString(), QStringLiteral("listening"));

    auto *footer = view->property("footer").value<QObject *>();
    ASSERT_TRUE(footer);
    auto *block = footer->property("item").value<QObject *>();
    ASSERT_TRUE(block);
    EXPECT_EQ(block->property("command").toString(), QStringLiteral("echo footer"));
    auto *donation = view->property("donation").value<QObject *>();
    ASSERT_TRUE(donation);
    // An edition with no view for a slot leaves the EditionView in place with a null item.
    EXPECT_FALSE(donation->property("item").value<QObject *>());

    // Without the model the view is not made.
    std::unique_ptr<QObject> missing(component.create());
    EXPECT_FALSE(missing);
}
