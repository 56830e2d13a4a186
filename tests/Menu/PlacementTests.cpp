/*
 * Checks the rules that decide which icons the application shows, whether its tray icon counts as
 * hidden, and how large the popover is and where it opens. The cases are tables run through
 * functions that take their whole input as arguments, so no window, tray or bus is needed. The
 * popover rules build on one another: hostPoint accepts or refuses the point a tray host sent,
 * anchor picks that point or a fallback, and place turns the anchor into a frame inside the
 * available area. An empty optional means "no answer", "not usable" or "leave it", depending on
 * the rule.
 */
#include "Core/Menu/AppPlacement.h"
#include "Core/Menu/PopoverFitter.h"
#include "Core/Menu/PopoverPlacement.h"
#include "Core/Menu/StatusItemController.h"

#include <gtest/gtest.h>

namespace stayvant {
namespace {

TEST(AppPlacementTest, RawValuesAndRules)
{
    struct Case
    {
        std::string_view raw;
        std::optional<AppPlacement> placement;
    };
    // Raw values match exactly: another case, an empty text or a trailing space gives no
    // placement. Known ones are also turned back, so both directions have to agree.
    for (const Case &c : std::initializer_list<Case>{{"menuBarOrDock", AppPlacement::menuBarOrDock},
                                                      {"menuBarAndDock", AppPlacement::menuBarAndDock},
                                                      {"menuBar", AppPlacement::menuBar},
                                                      {"dock", AppPlacement::dock},
                                                      {"MenuBar", std::nullopt},
                                                      {"", std::nullopt},
                                                      {"menuBar ", std::nullopt}}) {
        EXPECT_EQ(AppPlacements::fromRawValue(c.raw), c.placement) << c.raw;
        if (c.placement) {
            EXPECT_EQ(AppPlacements::rawValue(*c.placement), c.raw);
        }
    }

    // The two dock columns are the answers while the menu bar icon is shown and while it is
    // hidden.
    struct Rule
    {
        AppPlacement placement;
        bool menuBarIcon, dockWhenShown, dockWhenHidden;
    };
    // With menuBarOrDock the Dock stands in when the icon is hidden, and not before. With menuBar
    // nothing stands in, so a hidden icon leaves neither.
    for (const Rule &r : std::initializer_list<Rule>{{AppPlacement::menuBarOrDock, true, false, true},
                                                      {AppPlacement::menuBarAndDock, true, true, true},
                                                      {AppPlacement::menuBar, true, false, false},
                                                      {AppPlacement::dock, false, true, true}}) {
        const auto name = AppPlacements::rawValue(r.placement);
        EXPECT_EQ(AppPlacements::showsMenuBarIcon(r.placement), r.menuBarIcon) << name;
        EXPECT_EQ(AppPlacements::showsDockIcon(r.placement, false), r.dockWhenShown) << name;
        EXPECT_EQ(AppPlacements::showsDockIcon(r.placement, true), r.dockWhenHidden) << name;
    }
}

TEST(IconIsHiddenTest, FollowsTheTrayHost)
{
    struct Case
    {
        const char *what;
        bool hasScreen;
        TrayHostState host;
        // Empty while nothing can be said yet, which is kept apart from a plain false.
        std::optional<bool> hidden;
    };
    // As the rows show, the flags stand for: the bus has answered, a watcher is there, a host is
    // there, our item is listed. Without a host the icon is hidden even though the watcher lists
    // it.
    for (const Case &c : std::initializer_list<Case>{
             {"no screen", false, {true, true, true, true}, std::nullopt},
             {"no answer yet", true, {false, false, false, false}, std::nullopt},
             {"no watcher", true, {true, false, false, false}, true},
             {"watcher without host", true, {true, true, false, true}, true},
             {"host, our item not listed", true, {true, true, true, false}, true},
             {"host lists our item", true, {true, true, true, true}, false}}) {
        EXPECT_EQ(StatusItemController::iconIsHidden(c.hasScreen, c.host), c.hidden) << c.what;
    }
}

TEST(PopoverFitterTest, IgnoresNonLayoutsAndSubPixelChangesAndCapsTheHeight)
{
    struct Case
    {
        QSizeF current, content;
        // Empty means that the popover keeps its current size.
        std::optional<QSizeF> fitted;
    };
    const qreal available = 730;
    // A side of 1 or less is no real layout. A change of 0.3 is ignored while 0.5 counts, in
    // either direction. The cap comes before the comparison: content 4000 high becomes 730, which
    // is no change for a popover already 730 high.
    for (const Case &c : std::initializer_list<Case>{
             {{300, 200}, {0, 0}, std::nullopt},
             {{300, 200}, {1, 40}, std::nullopt},
             {{300, 200}, {40, 1}, std::nullopt},
             {{300, 200}, {300.3, 200.3}, std::nullopt},
             {{300, 200}, {300.5, 200}, QSizeF(300.5, 200)},
             {{300, 200}, {300, 199.5}, QSizeF(300, 199.5)},
             {{300, 200}, {320, 260}, QSizeF(320, 260)},
             {{300, 200}, {300, 4000}, QSizeF(300, 730)},
             {{300, 730}, {300, 4000}, std::nullopt}}) {
        EXPECT_EQ(PopoverFitter::fitted(c.current, c.content, available), c.fitted)
            << c.content.width() << "x" << c.content.height();
    }
}

TEST(PopoverPlacementTest, OpensAtTheClickInsideTheAvailableArea)
{
    // A 1280x800 screen with a 30-pixel panel above and a 40-pixel one below.
    const QRect screen(0, 0, 1280, 800);
    // Reaches from y 30 to 760, which leaves the 40 pixels of the lower panel.
    const QRect available(0, 30, 1280, 730);
    const QSize size(300, 200);
    struct Case
    {
        const char *what;
        QPoint click;
        QPoint topLeft;
    };
    // The popover is centred on the click with a gap of 8. A click at (640, 100) gives x 640 - 150
    // = 490 and y 108; at y 700 it goes above, 700 - 8 - 200 = 492. Then the frame is pushed
    // inside: a click at y 790 would give 582, but 760 - 200 = 560 is the lowest allowed.
    for (const Case &c : std::initializer_list<Case>{
             {"upper half: below, centred", {640, 100}, {490, 108}},
             {"lower half: above, centred", {640, 700}, {490, 492}},
             {"in the top panel: pushed below it", {640, 10}, {490, 30}},
             {"in the bottom panel: above it", {640, 790}, {490, 560}},
             {"left edge", {5, 100}, {0, 108}},
             {"right edge", {1275, 100}, {980, 108}},
             {"bottom-right corner", {1279, 799}, {980, 560}},
             {"just below the middle", {640, 400}, {490, 192}}}) {
        EXPECT_EQ(PopoverPlacement::place({c.click}, size, screen, available), QRect(c.topLeft, size)) << c.what;
    }

    // A second screen to the right, its own available area.
    const QRect right(1280, 0, 1024, 768);
    // The limits are the second screen's own: 1290 - 150 = 1140 would lie on the first screen, so
    // x becomes 1280.
    EXPECT_EQ(PopoverPlacement::place({{1290, 50}}, size, right, right), QRect(QPoint(1280, 58), size));
    // Taller than the area: the top edge stays in.
    EXPECT_EQ(PopoverPlacement::clamped(QRect(0, 500, 300, 900), available).topLeft(), QPoint(0, 30));
}

TEST(PopoverPlacementTest, TakesTheHostsPointOnlyWhenItIsAScreenPoint)
{
    using PopoverPlacement::Screen;
    // A 1440x900 screen with a panel along its top, and one at twice the density to its right.
    const Screen primary{{0, 0, 1440, 900}, {0, 30, 1440, 870}};
    // 1280x800 in logical pixels at a ratio of 2, so 2560x1600 device pixels counted from its left
    // edge at 1440.
    const Screen dense{{1440, 0, 1280, 800}, {1440, 0, 1280, 800}, 2.0};
    const QList<Screen> screens{primary, dense};
    struct Case
    {
        const char *what;
        QPoint host;
        std::optional<QPoint> point;
    };
    // A point is taken for widget-local when it is small on both axes, so (10, 400) and (700, 12)
    // still pass. On the dense screen the offset from its origin is halved: 2000 becomes 1000, and
    // y 1000 becomes 500. An offset of 2560 is already one pixel past the edge.
    for (const Case &c : std::initializer_list<Case>{
             {"screen point at the icon", {1422, 17}, QPoint(1422, 17)},
             {"widget-local, as some hosts send", {10, 17}, std::nullopt},
             {"widget-local at the origin", {0, 0}, std::nullopt},
             {"near the left edge, far down", {10, 400}, QPoint(10, 400)},
             {"far right, near the top", {700, 12}, QPoint(700, 12)},
             {"negative", {-5, 300}, std::nullopt},
             {"below every screen", {100, 2000}, std::nullopt},
             {"on the dense screen, in device pixels", {1440 + 2000, 1000}, QPoint(1440 + 1000, 500)},
             {"past the dense screen's device pixels", {1440 + 2560, 10}, std::nullopt}}) {
        EXPECT_EQ(PopoverPlacement::hostPoint(c.host, screens), c.point) << c.what;
    }
}

TEST(PopoverPlacementTest, FallsBackToThePointerOnX11AndToThePanelsCornerElsewhere)
{
    using PopoverPlacement::Fallback;
    struct Platform
    {
        const char *name;
        bool waylandSession;
        Fallback fallback;
    };
    // The pointer is the fallback just for xcb outside a Wayland session. An X11 program inside
    // one learns where the pointer is only while it is over X11 windows.
    for (const Platform &p : std::initializer_list<Platform>{{"xcb", false, Fallback::pointer},
                                                              {"xcb", true, Fallback::panelCorner},
                                                              {"wayland", true, Fallback::panelCorner},
                                                              {"offscreen", false, Fallback::panelCorner}}) {
        EXPECT_EQ(PopoverPlacement::fallbackFor(QString::fromLatin1(p.name), p.waylandSession), p.fallback)
            << p.name << " " << p.waylandSession;
    }

    // Each side a panel may cut from a 1280x800 screen, and where the popover then sits.
    const QRect whole(0, 0, 1280, 800);
    const QSize size(300, 200);
    struct Case
    {
        const char *what;
        QRect available;
        QRect frame;
    };
    // The corner is at the top right unless the panels say otherwise. A panel on the left moves it
    // to the left, and a bottom panel moves it down if it is taller than the top one: 40 against
    // 30 gives y 760 - 200 = 560, while 30 against 30 stays at the top.
    for (const Case &c : std::initializer_list<Case>{
             {"no panel: top right", whole, {980, 0, 300, 200}},
             {"top panel", {0, 30, 1280, 770}, {980, 30, 300, 200}},
             {"bottom panel", {0, 0, 1280, 760}, {980, 560, 300, 200}},
             {"left panel", {48, 0, 1232, 800}, {48, 0, 300, 200}},
             {"right panel", {0, 0, 1232, 800}, {932, 0, 300, 200}},
             {"left and bottom panels", {48, 0, 1232, 760}, {48, 560, 300, 200}},
             {"top and a taller bottom panel", {0, 30, 1280, 730}, {980, 560, 300, 200}},
             {"top and an equal bottom panel", {0, 30, 1280, 740}, {980, 30, 300, 200}}}) {
        const QList<PopoverPlacement::Screen> screens{{whole, c.available}, {{1280, 0, 1024, 768}, {1280, 0, 1024, 768}}};
        // The point (10, 17) looks widget-local and is refused, so the corner of the first screen
        // decides. The pointer passed last plays no part in this case.
        const auto anchor = PopoverPlacement::anchor(QPoint(10, 17), screens, Fallback::panelCorner, QPoint(640, 400));
        EXPECT_EQ(PopoverPlacement::place(anchor, size, whole, c.available), QRect(c.frame)) << c.what;
        EXPECT_EQ(PopoverPlacement::anchor(std::nullopt, screens, Fallback::pointer, QPoint(640, 400)),
                  PopoverPlacement::Anchor{QPoint(640, 400)})
            << c.what << ": the pointer on X11";
        // This point lies on the second screen, so it holds whatever the panels on the first one
        // are.
        EXPECT_EQ(PopoverPlacement::anchor(QPoint(1500, 300), screens, Fallback::panelCorner, QPoint(640, 400)),
                  PopoverPlacement::Anchor{QPoint(1500, 300)})
            << c.what << ": a usable host point wins";
    }
    EXPECT_EQ(PopoverPlacement::anchor(std::nullopt, {}, Fallback::panelCorner, QPoint(5, 6)),
              PopoverPlacement::Anchor{QPoint(5, 6)})
        << "no screen: the pointer";
}

} // namespace
} // namespace stayvant
