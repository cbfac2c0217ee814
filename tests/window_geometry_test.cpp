/*
 * Checks WindowGeometry, which turns cell size, column and row counts, layout size, work area and
 * frame sizes into a frame rectangle, content size and scroll-bar ranges. Each case builds its
 * input from one of two fixtures: a desktop, or a fixed entry screen. The last case runs
 * OpenWindow on UiRuntime, which sets up the same 10 × 20 cells and 40 × 10 layout as the desktop
 * fixture.
 */
#include <gtest/gtest.h>

#include "tests/ui_support.h"

namespace tessera {
namespace {

// A desktop of 800 x 600 with a frame of 8 x 30, cells of 10 x 20 and a
// layout of 40 x 10.
GeometryInput Desktop(int columns, int rows) {
    GeometryInput in;
    in.cellWidth = 10;
    in.cellHeight = 20;
    in.columns = columns;
    in.rows = rows;
    in.layoutColumns = 40;
    in.layoutRows = 10;
    in.area = {0, 0, 800, 600};
    in.frame = {8, 30};
    in.dialogFrame = 3;
    return in;
}

// The entry point's screen: 294 x 240 fixed, cells 9 x 26, layout 26 x 8.
GeometryInput EntryScreen(int columns, int rows) {
    GeometryInput in;
    in.cellWidth = 9;
    in.cellHeight = 26;
    in.columns = columns;
    in.rows = rows;
    in.layoutColumns = 26;
    in.layoutRows = 8;
    in.fixedScreen = true;
    in.area = {0, 0, 294, 240};
    in.frame = {8, 30};
    in.dialogFrame = 3;
    return in;
}

void ExpectRect(const platform::Rect& r, int x, int y, int w, int h) {
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.y, y);
    EXPECT_EQ(r.width, w);
    EXPECT_EQ(r.height, h);
}

TEST(WindowGeometry, FirstWindowWhereTheFullLayoutWouldBeCentred) {
    // 30 × 2 cells give 300 × 40 of content. The frame adds 8 × 30, for 308 × 70.
    GeometryResult g = WindowGeometry(Desktop(30, 2));
    // The layout's full size is 400 x 200: centred at (200, 200).
    ExpectRect(g.frame, 200, 200, 308, 70);
    EXPECT_EQ(g.contentWidth, 300);
    EXPECT_EQ(g.contentHeight, 40);
    EXPECT_FALSE(g.hBar);
    EXPECT_FALSE(g.vBar);
    // -1 takes the layout's columns and rows.
    g = WindowGeometry(Desktop(-1, -1));
    // 40 × 10 cells give 400 × 200, and with the frame, 408 × 230.
    ExpectRect(g.frame, 200, 200, 408, 230);
}

TEST(WindowGeometry, MarginsExtraRowsAndSpacingSizeTheContent) {
    GeometryInput in = Desktop(30, 4);
    in.hMargin = 1;
    in.vMargin = 1;
    in.extraRows = 1;
    in.spacing = 25;
    GeometryResult g = WindowGeometry(in);
    EXPECT_EQ(g.contentWidth, 310);
    EXPECT_EQ(g.contentHeight, 150);  // 6 rows of 25 pixels
    // With no columns or rows, both content sizes are zero, whatever the margins, extra rows and
    // spacing.
    in.columns = 0;
    in.rows = 0;
    g = WindowGeometry(in);
    EXPECT_EQ(g.contentWidth, 0);
    EXPECT_EQ(g.contentHeight, 0);
}

TEST(WindowGeometry, OwnedWindowsCascadeFromTheOwner) {
    GeometryInput in = Desktop(30, 2);
    in.hasOwner = true;
    in.owner = {50, 40, 400, 300};
    // The window is placed 100 × 60 from the owner's corner, at (50 + 100, 40 + 60). The cascade
    // case below uses the same offset from the screen's corner.
    ExpectRect(WindowGeometry(in).frame, 150, 100, 308, 70);
    // The cascade bit places a window without owner from the screen's corner.
    in = Desktop(30, 2);
    in.cascade = true;
    ExpectRect(WindowGeometry(in).frame, 100, 60, 308, 70);
}

TEST(WindowGeometry, PulledBackInsideTheScreen) {
    GeometryInput in = Desktop(30, 2);
    in.hasOwner = true;
    in.owner = {700, 570, 100, 30};
    // Cascading from this owner would reach 800 × 630. The frame is moved back so that its right
    // and bottom edges meet the area's edges, at 492 × 530.
    ExpectRect(WindowGeometry(in).frame, 800 - 308, 600 - 70, 308, 70);
}

TEST(WindowGeometry, PopUpAtTheFocusKeptWithinMaxRows) {
    GeometryInput in = Desktop(10, 2);
    in.hasOwner = true;
    in.owner = {100, 50, 400, 300};
    in.atFocus = true;
    in.focus = {160, 300, 100, 20};
    // The window opens just right of the focus rectangle, at x 160 + 100 = 260, level with its
    // top.
    ExpectRect(WindowGeometry(in).frame, 260, 300, 108, 70);
    in.maxRows = 5;  // at most 5 rows (100 pixels) below the owner's top
    ExpectRect(WindowGeometry(in).frame, 260, 150, 108, 70);
    in.maxRows = 20;
    ExpectRect(WindowGeometry(in).frame, 260, 300, 108, 70);
}

// Horizontally, 26 columns of 9 give 234, centred in 294 at (294 − 234) / 2 = 30. The width adds
// one cell of 9 and no side frame.
TEST(WindowGeometry, FixedScreenAddsACellAndTheDialogFrame) {
    GeometryResult g = WindowGeometry(EntryScreen(26, 8));
    // 234 + 9 by 208 + 26 + 3; the layout's full size 234 x 208 is centred.
    ExpectRect(g.frame, 30, 3, 243, 237);
    EXPECT_FALSE(g.vBar);
    EXPECT_FALSE(g.hBar);
}

TEST(WindowGeometry, ScreenTallerThanTheAreaGetsAVerticalBar) {
    // 10 rows of 26 give 260, more than the area's 240. The frame is cut to 240 high, and x is
    // moved so the right edge meets 294. The scroll range is 260 − 211 = 49.
    GeometryResult g = WindowGeometry(EntryScreen(26, 10));
    EXPECT_EQ(g.contentHeight, 260);
    // 24 pixels wider than content and frame; cut to the screen's height.
    ExpectRect(g.frame, 294 - 267, 0, 234 + 9 + 24, 240);
    EXPECT_TRUE(g.vBar);
    EXPECT_FALSE(g.hBar);
    EXPECT_EQ(g.vRange, 260 - (240 - 29));
}

TEST(WindowGeometry, ScreenWiderThanTheAreaGetsAHorizontalBar) {
    // 40 columns of 9 give 360. The frame is cut to 294 wide, and the range is 360 − 285 = 75.
    GeometryResult g = WindowGeometry(EntryScreen(40, 4));
    EXPECT_EQ(g.contentWidth, 360);
    ExpectRect(g.frame, 0, 16, 294, 104 + 29 + 24);
    EXPECT_TRUE(g.hBar);
    EXPECT_FALSE(g.vBar);
    EXPECT_EQ(g.hRange, 360 - (294 - 9));
}

TEST(WindowGeometry, ScreenLargerBothWaysGetsBothBars) {
    // With both bars shown, each bar takes 24 pixels from the other axis's visible size. The
    // horizontal range grows to 99, and the vertical range is 49.
    GeometryResult g = WindowGeometry(EntryScreen(40, 10));
    ExpectRect(g.frame, 0, 0, 294, 240 + 24);
    EXPECT_TRUE(g.vBar);
    EXPECT_TRUE(g.hBar);
    EXPECT_EQ(g.hRange, 360 - (294 - 9 - 24));
    EXPECT_EQ(g.vRange, 260 - (240 + 24 - 29 - 24));
}

TEST(WindowGeometry, UnknownAreaIsEightyByTwentyFive) {
    // With an empty area and no frame, zero columns give an empty rectangle. 20 columns of 10
    // would need 200 pixels but are cut to 80.
    GeometryInput in = Desktop(0, 0);
    in.area = {};
    in.frame = {0, 0};
    GeometryResult g = WindowGeometry(in);
    ExpectRect(g.frame, 0, 0, 0, 0);
    in.columns = 20;
    g = WindowGeometry(in);
    EXPECT_EQ(g.frame.width, 80);
}

TEST(WindowGeometry, OpenWindowPlacesFirstAndOwnedWindows) {
    UiRuntime rt("");
    // The first window is sized and centred as in the desktop fixture.
    WinHandle first = OpenWindow(rt, 0, TextView("menu"), 2, 30, 0, nullptr);
    platform::Rect r = rt.ws->WindowRect(first);
    ExpectRect(r, 200, 200, 308, 70);
    WinHandle owned = OpenWindow(rt, 5, TextView("form"), 3, 20, 0, nullptr);
    // The owned window is placed 100 × 60 from the first window's corner. 20 × 3 cells give 200 ×
    // 60 of content, and the frame brings that to 208 × 90.
    ExpectRect(rt.ws->WindowRect(owned), 300, 260, 208, 90);
    // A screen taller than the work area: a vertical bar and 24 more pixels.
    WinHandle tall = OpenWindow(rt, 3, TextView("tall"), 40, 20, 0, nullptr);
    r = rt.ws->WindowRect(tall);
    EXPECT_EQ(r.height, 600);
    EXPECT_EQ(r.width, 200 + 8 + 24);
    EXPECT_TRUE(rt.hs->ScrollBarShown(tall, platform::ScrollBar::Vertical));
    EXPECT_FALSE(rt.hs->ScrollBarShown(tall, platform::ScrollBar::Horizontal));
    EXPECT_EQ(rt.hs->ScrollBarRange(tall, platform::ScrollBar::Vertical), 800 - 570);
}

}  // namespace
}  // namespace tessera
