/*
 * These are table-driven checks of window rules that work on plain values: height caps, frame
 * clamping, saved frame parsing, activation policy and the window to open at start. Every function
 * is called statically, so the tests share no state and can run in any order. The loops use EXPECT
 * and most stream the row's inputs, so one bad row neither hides the next nor needs a debugger to
 * find.
 */
#include "Core/Menu/ManagedWindow.h"
#include "Core/Menu/WindowCoordinator.h"
#include "Core/Menu/WindowFitter.h"

#include <gtest/gtest.h>

namespace stayvant::testing {
namespace {

using Kind = WindowCoordinator::WindowKind;
using Policy = WindowCoordinator::ActivationPolicy;

TEST(WindowFitterTest, CapKeepsTheWindowInsideTheAvailableHeight)
{
    // The expected cap is available minus chrome minus 16, but at least 240: 1000 - 28 - 16 = 956,
    // while 250 - 28 - 16 = 206 is raised to 240.
    struct Case
    {
        double available, chrome, cap;
    } cases[] = {{1000, 28, 956}, {250, 28, 240}, {730, 25, 689}, {730, 0, 714}, {0, 0, 240}};
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(WindowFitter::cap(c.available, c.chrome), c.cap) << c.available << " " << c.chrome;

    // A difference of up to 0.5 keeps the old cap and 0.6 replaces it, in both directions.
    EXPECT_FALSE(WindowFitter::replaces(956.0, 956.4));
    EXPECT_FALSE(WindowFitter::replaces(956.0, 955.5));
    EXPECT_TRUE(WindowFitter::replaces(956.0, 956.6));
    EXPECT_TRUE(WindowFitter::replaces(956.0, 955.4));
}

TEST(WindowFitterTest, ClampMovesFramesIntoTheAvailableArea)
{
    const QRect available(0, 30, 1280, 730); // under a 30-pixel top and a 40-pixel bottom panel
    struct Case
    {
        const char *what;
        // Sizes never change; vertically leaves x alone, restored corrects both axes. The area
        // ends at y 760 and x 1280, giving 760 - 300 = 460 and 1280 - 400 = 880. A frame too tall
        // to fit is aligned to the top.
        QRect frame, vertically, restored;
    } cases[] = {
        {"inside", {100, 100, 400, 300}, {100, 100, 400, 300}, {100, 100, 400, 300}},
        {"above the top", {100, -300, 400, 300}, {100, 30, 400, 300}, {100, 30, 400, 300}},
        {"below the bottom", {100, 600, 400, 300}, {100, 460, 400, 300}, {100, 460, 400, 300}},
        {"taller than the area", {100, 200, 400, 900}, {100, 30, 400, 900}, {100, 30, 400, 900}},
        {"off to the right", {5000, 100, 400, 300}, {5000, 100, 400, 300}, {880, 100, 400, 300}},
        {"off to the left", {-600, 100, 400, 300}, {-600, 100, 400, 300}, {0, 100, 400, 300}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(WindowFitter::clampVertically(c.frame, available), c.vertically) << c.what;
        EXPECT_EQ(WindowFitter::clampRestored(c.frame, available), c.restored) << c.what;
    }
}

TEST(WindowFitterTest, SavedFramesThatCannotBeReadAreNone)
{
    EXPECT_EQ(ManagedWindow::parseFrame(QStringLiteral("10 -20 400 300")), QRect(10, -20, 400, 300));
    // The last two have four numbers yet fail, for a zero width and a doubled space.
    for (const char *bad : {"", "10 20 400", "10 20 400 300 1", "a b c d", "10 20 0 300", "10  20 400 300"})
        EXPECT_EQ(ManagedWindow::parseFrame(QString::fromLatin1(bad)), std::nullopt) << bad;
}

TEST(WindowCoordinatorRulesTest, ActivationPolicy)
{
    struct Case
    {
        AppPlacement placement;
        // A visible window gives regular even for menuBar, whereas hidden alone does so for
        // menuBarOrDock but not for menuBar.
        bool hidden, windowVisible;
        Policy policy;
    } cases[] = {
        {AppPlacement::menuBarOrDock, true, false, Policy::regular},
        {AppPlacement::menuBarOrDock, false, true, Policy::regular},
        {AppPlacement::menuBarOrDock, false, false, Policy::accessory},
        {AppPlacement::menuBarAndDock, false, false, Policy::regular},
        {AppPlacement::menuBar, true, true, Policy::regular},
        {AppPlacement::menuBar, true, false, Policy::accessory},
        {AppPlacement::menuBar, false, false, Policy::accessory},
        {AppPlacement::dock, false, false, Policy::regular},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(WindowCoordinator::policyFor(c.placement, c.hidden, c.windowVisible), c.policy)
            << AppPlacements::rawValue(c.placement) << " hidden " << c.hidden << " window " << c.windowVisible;
    }
}

TEST(WindowCoordinatorRulesTest, InitialWindow)
{
    struct Case
    {
        // Another instance means no window. Once welcome has been shown it returns only when the
        // app is hidden without a dock icon; otherwise status opens.
        bool anotherInstance, welcomeShown, hidden, showsDockIcon;
        std::optional<Kind> window;
    } cases[] = {
        {true, false, false, false, std::nullopt}, {false, false, false, true, Kind::welcome},
        {false, true, true, false, Kind::welcome}, {false, true, true, true, Kind::status},
        {false, true, false, false, Kind::status},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(WindowCoordinator::initialWindow(c.anotherInstance, c.welcomeShown, c.hidden, c.showsDockIcon),
                  c.window)
            << c.anotherInstance << c.welcomeShown << c.hidden << c.showsDockIcon;
    }
}

} // namespace
} // namespace stayvant::testing
