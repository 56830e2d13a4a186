// The lid-closed settings section on the offscreen platform, in each state of the mode, with
// screenshots under <build>/screenshots.
#include "Core/Texts/AppLanguage.h"
#include "Core/Texts/LocalizedText.h"
#include "Core/Views/EditionSlots.h"
#include "DirectFeatures/DirectEdition.h"
#include "DirectFeatures/LidClosedMode.h"
#include "DirectFeatures/LidClosedPresenter.h"
#include "Platform/UserDefaults.h"

#include "tests/DirectFeatures/LidClosedDoubles.h"
#include "tests/support/ViewHarness.h"

#include <QDir>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace stayvant;
using namespace stayvant::testing;
using Service = LidHelperServiceStatus;

namespace {

// Shows the section over a mode with no model attached, so the engine never holds and the tests
// reach each state through the registration and the sensors. The window's items use the presenter,
// the presenter uses the mode, and the mode calls back into lid; that chain sets the order of
// teardown.
class LidClosedSectionTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // Fixes the language, so the texts on screen and those from localized() agree whatever the
        // system's locale. TearDown undoes it for later tests.
        AppLanguage::select("en");
        mode = std::make_unique<LidClosedMode>(lid.services(defaults));
        presenter = std::make_unique<LidClosedPresenter>(*mode);
    }
    void TearDown() override
    {
        // Users go before what they use: the items bound to the presenter, then the presenter,
        // then the mode.
        window.reset();
        presenter.reset();
        mode.reset();
        AppLanguage::select(std::nullopt);
    }

    // The section at a settings pane's width, in a window of its own.
    QQuickItem *show()
    {
        return show(QUrl(QStringLiteral("qrc:/qt/qml/Stayvant/Direct/LidClosedSection.qml")),
                    {{QStringLiteral("presenter"), QVariant::fromValue<QObject *>(presenter.get())}});
    }
    QQuickItem *show(const QUrl &url, const QVariantMap &properties)
    {
        QQmlComponent component(&harness.factory().engine(), url);
        // Initial properties are set before the component completes, so its bindings never run
        // without a presenter. The unique_ptr owns the object until the window takes it, which
        // covers the early return below.
        std::unique_ptr<QObject> made(component.createWithInitialProperties(properties));
        auto *section = qobject_cast<QQuickItem *>(made.get());
        if (!section) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        window = std::make_unique<QQuickWindow>();
        window->setColor(Qt::white);
        // The parent item puts the section in the scene, while the QObject parent makes the window
        // own it. Both are needed, and the unique_ptr lets go only after the window has taken
        // over.
        section->setParentItem(window->contentItem());
        section->setParent(window.get());
        made.release();
        section->setX(12);
        section->setY(12);
        section->setWidth(width);
        // 460 plus 24 gives 484, a margin of 12 on either side of the section.
        window->resize(width + 24, 220);
        window->show();
        harness.settle();
        return section;
    }
    QQuickItem *item(QQuickItem *root, const char *name)
    {
        // Accepts a null root, so a failed show() turns into a missing item, not a crash.
        return root ? root->findChild<QQuickItem *>(QLatin1String(name)) : nullptr;
    }
    // A click near the item's leading edge, where a switch's handle is.
    void click(QQuickItem *target)
    {
        ASSERT_TRUE(target);
        // At most 20 from the left edge, or the middle if that is nearer: an item 30 wide is
        // clicked at 15, a row 460 wide at 20.
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier,
                          target->mapToScene(QPointF(qMin(20.0, target->width() / 2), target->height() / 2)).toPoint());
        harness.settle();
    }
    // What the renewal timer does.
    void evaluateNow()
    {
        QMetaObject::invokeMethod(mode->findChild<QTimer *>(QStringLiteral("lidClosedRenewal")), "timeout");
    }
    bool shown(QQuickItem *root, const char *name)
    {
        QQuickItem *found = item(root, name);
        // isVisible() also takes hidden ancestors into account. An item that was never created
        // counts as not shown.
        return found && found->isVisible();
    }
    void screenshot(const QString &name)
    {
        harness.settle();
        // Falls back to the working directory when the variable is unset. A folder that cannot be
        // made shows up as a failed save.
        const QString folder = qEnvironmentVariable("STAYVANT_BINARY_DIR", QStringLiteral(".")) + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        EXPECT_TRUE(window->grabWindow().save(folder + QStringLiteral("/lid-section-") + name + QStringLiteral(".png")));
    }

    static constexpr int width = 460;
    InMemoryUserDefaults defaults;
    LidClosedDoubles lid;
    ViewHarness harness;
    std::unique_ptr<LidClosedMode> mode;
    std::unique_ptr<LidClosedPresenter> presenter;
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(LidClosedSectionTest, OffShowsTitleSwitchAndFooterOnly)
{
    QQuickItem *section = show();
    ASSERT_TRUE(section);
    EXPECT_EQ(item(section, "lidClosedTitle")->property("text").toString().toStdString(), localized("direct.lid.section"));
    EXPECT_EQ(item(section, "lidToggleSwitch")->property("checked"), QVariant(false));
    EXPECT_TRUE(shown(section, "lidClosedFooter"));
    EXPECT_FALSE(shown(section, "lidStatusRow"));
    EXPECT_FALSE(shown(section, "lidApprove"));
    screenshot(QStringLiteral("off"));
}

TEST_F(LidClosedSectionTest, ADeclinedWarningLeavesTheSwitchOff)
{
    QQuickItem *section = show();
    ASSERT_TRUE(section);
    QQuickItem *toggle = item(section, "lidToggleSwitch");
    lid.confirm = false;
    // The click reaches the switch itself, so it has to fall back to unchecked once the mode turns
    // the change down.
    click(toggle);
    EXPECT_EQ(lid.warnings, 1);
    EXPECT_EQ(toggle->property("checked"), QVariant(false));
    EXPECT_FALSE(shown(section, "lidStatusRow"));

    lid.confirm = true;
    click(toggle);
    EXPECT_EQ(toggle->property("checked"), QVariant(true));
    EXPECT_TRUE(mode->isEnabled());
    EXPECT_TRUE(shown(section, "lidStatusRow"));
    // Turned off again from outside, the switch follows.
    mode->setEnabled(false);
    harness.settle();
    EXPECT_EQ(toggle->property("checked"), QVariant(false));
}

TEST_F(LidClosedSectionTest, EachStatusHasItsLineAndOnlyApprovalHasAButton)
{
    defaults.set(LidClosedMode::defaultsKey, true);
    // SetUp built its mode before the setting was stored, so a new one is needed to start switched
    // on. The presenter refers to the old mode and goes first; services() also points
    // lid.registration and lid.thermal at the new mode's fakes.
    presenter.reset();
    mode = std::make_unique<LidClosedMode>(lid.services(defaults));
    presenter = std::make_unique<LidClosedPresenter>(*mode);
    QQuickItem *section = show();
    ASSERT_TRUE(section);
    EXPECT_EQ(item(section, "lidToggleSwitch")->property("checked"), QVariant(true));

    // The order matters: the states follow one another in the same window, and the verdict of
    // enabled in "waiting" clears "missing" before the sensor turns hot. A sensor change has no
    // signal here, so "hot" runs an evaluation itself.
    const struct
    {
        const char *name;
        std::function<void()> reach;
        std::string text;
    } states[] = {
        {"approval", [&] { lid.registration->finishRefresh(Service::requiresApproval); },
         localized("direct.lid.status.approval")},
        {"unavailable", [&] { lid.registration->finishRefresh(Service::notAllowed); },
         localized("direct.lid.notAllowed")},
        {"missing", [&] { lid.registration->finishRefresh(Service::notFound); },
         localized("direct.lid.helperMissing")},
        {"waiting", [&] { lid.registration->finishRefresh(Service::enabled); }, localized("direct.lid.status.waiting")},
        {"hot",
         [&] {
             lid.thermal->hot = true;
             evaluateNow();
         },
         localized("direct.lid.status.hot")},
    };
    for (const auto &state : states) {
        state.reach();
        harness.settle();
        EXPECT_TRUE(shown(section, "lidStatusRow")) << state.name;
        EXPECT_EQ(item(section, "lidStatus")->property("text").toString().toStdString(), state.text) << state.name;
        const bool approval = std::string_view(state.name) == "approval";
        // Because approval comes first, the later states also prove that the button goes away
        // again.
        EXPECT_EQ(shown(section, "lidApprove"), approval) << state.name;
        if (approval) {
            // At the trailing edge of the row, beside the status, on one line with it.
            QQuickItem *button = item(section, "lidApprove");
            QQuickItem *row = item(section, "lidStatusRow");
            // The button's right edge, in the row's coordinates, must meet the row's width within
            // one pixel. The next check keeps the two widths from overlapping.
            EXPECT_NEAR(button->mapToItem(row, QPointF(button->width(), 0)).x(), row->width(), 1.0);
            EXPECT_LE(item(section, "lidStatus")->width() + button->width(), row->width() + 1);
            click(button);
        }
        screenshot(QString::fromLatin1(state.name));
    }
    // The one click in the "approval" state must reach the registration exactly once.
    EXPECT_EQ(lid.registration->approvals, 1);
}

// The edition's settings views, as the General tab loads them: the lid section comes first.
TEST_F(LidClosedSectionTest, LeadsTheEditionsSettingsSections)
{
    DirectEditionServices services;
    // Fixed answers for the shell, so the edition's other sections don't depend on the account
    // that runs the test.
    services.loginShell = [] { return std::filesystem::path("/bin/zsh"); };
    services.shellRC = "/nonexistent/.zshrc";
    // A third use of services() in this file's pattern: lid's pointers now lead to the edition's
    // fakes, while the fixture's own mode keeps the ones it was given.
    services.lidClosed = lid.services(defaults);
    DirectEdition edition(std::move(services));
    const QVariantMap view = EditionSlots::loaderForm(edition.settingsSections());
    QQuickItem *sections = show(view.value(QStringLiteral("component")).toUrl(),
                                view.value(QStringLiteral("properties")).toMap());
    ASSERT_TRUE(sections);
    const auto children = sections->childItems();
    ASSERT_FALSE(children.isEmpty());
    // Compares the first child item, so a section placed ahead of this one fails the test even if
    // the lid section is still there.
    EXPECT_EQ(children.first()->objectName(), QStringLiteral("lidClosed"));
    EXPECT_TRUE(item(sections, "lidToggleSwitch"));
    window.reset(); // the views go before the edition, as in the application
}

} // namespace
