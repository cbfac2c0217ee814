/*
 * Checks the layout arithmetic. CellToPixel turns cell columns, rows and extents into pixels from
 * the screen font and layout in force, and 0xFFFF asks for the whole extent. CellSize falls back
 * on the platform's character metrics for missing font values, while ScreenFontSpec and
 * SetWindowFont derive and apply fonts. ButtonGrid sizes and spaces a grid of buttons for an area,
 * and ButtonGridCell places one of them. Each test builds its own runtime, adds a font definition
 * and usually a layout, and reads results derived from both.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/layout.h"
#include "platform/headless_ws.h"
#include "screens/windows.h"
#include "tests/support.h"

namespace tessera {
namespace {

// The entry point's settings: cell 26 high and 9 wide, layout 26 x 8.
struct EntryLayout : CoreRuntime {
    // Fixture shared by the first test, so its expectations rest on a 26×9 cell and 26 columns by
    // 8 rows.
    EntryLayout() {
        AddScreenFont(*this, 26, 9, 1, "Courier New");
        // true sets the base layout; a call with false sets the override layout used in a later
        // test.
        LayoutSet(*this, 26, 8, true);
    }
};

TEST(CellToPixel, ColumnsAndRowsOfTheEntryLayout) {
    EntryLayout rt;
    EXPECT_EQ(CellToPixel(rt, CellAxis::X, 1), 1);
    // Column positions start at pixel 1 and advance by the 9-pixel cell: 1 + 25 × 9 = 226.
    EXPECT_EQ(CellToPixel(rt, CellAxis::X, 26), 226);
    EXPECT_EQ(CellToPixel(rt, CellAxis::Width, 0xFFFF), 234);
    // The full width is 26 × 9 = 234. X for 0xFFFF is one pixel past it, at 1 + 234.
    EXPECT_EQ(CellToPixel(rt, CellAxis::X, 0xFFFF), 235);
    EXPECT_EQ(CellToPixel(rt, CellAxis::Y, 1), 1);
    // Rows advance by the 26-pixel cell height: 1 + 2 × 26 = 53. The full height is 8 × 26 = 208.
    EXPECT_EQ(CellToPixel(rt, CellAxis::Y, 3), 53);
    EXPECT_EQ(CellToPixel(rt, CellAxis::Height, 0xFFFF), 208);
}

TEST(CellToPixel, MarginsAndSpacingOfTheLayoutInForce) {
    CoreRuntime rt;
    AddScreenFont(rt, 20, 10, 0, "Mono");
    LayoutSet(rt, 40, 10, true);
    // As the results show: 2 margin columns, 1 margin row above, 3 margin rows counted in the full
    // height, and rows 50% taller than the 20-pixel cell, that is 30 pixels.
    LayoutMargins(rt, 2, 1, 3, 50);
    EXPECT_EQ(CellToPixel(rt, CellAxis::X, 1), 21);       // two margin cells
    EXPECT_EQ(CellToPixel(rt, CellAxis::Y, 1), 31);       // one margin row of 30 pixels
    EXPECT_EQ(CellToPixel(rt, CellAxis::Y, 2), 61);
    EXPECT_EQ(CellToPixel(rt, CellAxis::Height, 2), 60);  // rows of 1.5 cells
    EXPECT_EQ(CellToPixel(rt, CellAxis::Height, 0xFFFF), 420);  // (10 + 1 + 3) rows
    EXPECT_EQ(CellToPixel(rt, CellAxis::Width, 0xFFFF), 420);   // (40 + 2) columns
    EXPECT_EQ(CellToPixel(rt, CellAxis::Y, 0xFFFF), 301);       // full rows, no margin

    // An override layout is in force while its columns are not 0.
    LayoutSet(rt, 20, 5, false);
    // (20 + 2) × 10: the override's 20 columns replace the base's 40, while the 2 margin columns
    // still count.
    EXPECT_EQ(CellToPixel(rt, CellAxis::Width, 0xFFFF), 220);
}

TEST(CellToPixel, RowsRoundHalfAwayFromZero) {
    CoreRuntime rt;
    AddScreenFont(rt, 15, 8, 0, "Mono");
    LayoutSet(rt, 40, 10, true);
    // 0xFFFF for the margins leaves no margin row above. Y of row 2 is 1 + 17, one rounded row
    // only.
    LayoutMargins(rt, 0xFFFF, 0xFFFF, 0xFFFF, 10);
    // 1.1 x 15 = 16.5 pixels a row.
    EXPECT_EQ(CellToPixel(rt, CellAxis::Height, 1), 17);
    // With half away from zero, 16.5 becomes 17 and 49.5 becomes 50, not the even neighbours.
    EXPECT_EQ(CellToPixel(rt, CellAxis::Height, 3), 50);  // 49.5
    EXPECT_EQ(CellToPixel(rt, CellAxis::Y, 2), 18);
}

TEST(CellSize, FontDefinitionOrPlatformMetrics) {
    CoreRuntime rt;
    // A headless window system supplies the character metrics used when no font definition gives a
    // cell.
    rt.ws = std::make_unique<platform::HeadlessWindowSystem>("", nullptr);
    CellMetrics c = CellSize(rt);
    EXPECT_EQ(c.width, platform::HeadlessWindowSystem::kCharWidth + 1);
    EXPECT_EQ(c.height, platform::HeadlessWindowSystem::kCharHeight + 3);
    AddScreenFont(rt, 0, 12, 0, "Zero");  // a height of 0 keeps the platform's cell
    EXPECT_EQ(CellSize(rt).width, platform::HeadlessWindowSystem::kCharWidth + 1);
    // Each dimension falls back on its own: 0xFFFF takes the platform's width, while the height 22
    // comes from the definition.
    AddScreenFont(rt, 22, 0xFFFF, 0, "Half");
    c = CellSize(rt);
    EXPECT_EQ(c.width, platform::HeadlessWindowSystem::kCharWidth + 1);
    EXPECT_EQ(c.height, 22);
}

TEST(ScreenFont, MadeFromTheDefinition) {
    ScreenFontDef def;
    def.cellHeight = 26;
    def.cellWidth = 9;
    def.weight = 700;
    platform::FontSpec f = ScreenFontSpec(def);
    // The cell height 26 gives a character height of 23. The width loses the cell width over 16,
    // rounded: 9 / 16 rounds to 1, giving 8.
    EXPECT_EQ(f.charHeight, 23);
    EXPECT_EQ(f.charWidth, 8);
    def.cellWidth = 24;  // 24 / 16 rounds to 2
    EXPECT_EQ(ScreenFontSpec(def).charWidth, 22);
}

TEST(ScreenFont, SetWindowFontModes) {
    CoreRuntime rt;
    WindowsAttach(rt, std::make_unique<platform::HeadlessWindowSystem>("", nullptr));
    platform::WindowSpec spec;
    spec.title = "w";
    WinHandle w = rt.ws->CreateTopWindow(spec);
    EXPECT_EQ(SetWindowFont(rt, w, 0), 0);
    EXPECT_EQ(SetWindowFont(rt, w, 2), 0);  // no definition: the fixed font
    // Modes 1 and 3 are refused here, where the runtime holds no font definition.
    EXPECT_EQ(SetWindowFont(rt, w, 1), ST_BADINPUTDATA);
    EXPECT_EQ(SetWindowFont(rt, w, 3), ST_BADINPUTDATA);
    // An unknown window handle gives a separate status from a bad mode.
    EXPECT_EQ(SetWindowFont(rt, 999, 0), ST_WINDOWSCONTROLERROR);
}

TEST(ScreenFont, FontFileLine) {
    // A weight field containing BOLD anywhere, matched case-sensitively, gives 700; any other
    // weight or none gives 400. The face loses surrounding spaces and tabs, and an absent face is
    // empty.
    struct Case {
        const char* line;
        int height, width, weight;
        const char* face;
    } cases[] = {
        {"18;9;BOLD;Courier New", 18, 9, 700, "Courier New"},
        {"18;9;SEMIBOLDISH; \tLucida\t ", 18, 9, 700, "Lucida"},
        {"18;9;bold;Arial", 18, 9, 400, "Arial"},  // the search is exact
        {"20;10", 20, 10, 400, ""},
    };
    // A fresh runtime for each line means the only definition present is the one parsed from that
    // line.
    for (const Case& c : cases) {
        CoreRuntime rt;
        AddScreenFontFromLine(rt, TextView(c.line));
        const ScreenFontDef* f = CurrentScreenFont(rt);
        ASSERT_NE(f, nullptr) << c.line;
        EXPECT_EQ(f->cellHeight, c.height) << c.line;
        EXPECT_EQ(f->cellWidth, c.width) << c.line;
        EXPECT_EQ(f->weight, c.weight) << c.line;
        EXPECT_STREQ(f->face, c.face) << c.line;
    }
}

TEST(ButtonGrid, RequestedColumnsShrinkTheButtonsToFit) {
    ButtonGridRequest r;
    r.width = 294;
    r.height = 240;
    r.count = 8;
    r.columns = 8;
    r.buttonWidth = 50;
    r.buttonHeight = 50;
    r.spread = SPREAD_HORIZONTAL;
    ButtonGridLayout g = ButtonGrid(r);
    // 8 requested columns of 50 pixels do not fit 294. Buttons shrink to 34, and 8 × 34 = 272
    // leaves 22 pixels for the gaps. The height is not shrunk.
    EXPECT_EQ(g.buttonWidth, 34);
    EXPECT_EQ(g.buttonHeight, 50);
    EXPECT_EQ(g.columns, 8);
    EXPECT_EQ(g.rows, 3);
    EXPECT_EQ(g.hGap, 3);
    EXPECT_EQ(g.vGap, 6);
    // Cell 1 lies one button width and one gap to the right of cell 0.
    platform::Rect second = ButtonGridCell(g, 1);
    EXPECT_EQ(second.x, 1 + 34 + 3);
    EXPECT_EQ(second.y, 3);
}

TEST(ButtonGrid, MenuColumnSpreadBothWays) {
    // A menu of 3 items: one column, as many rows as items requested.
    ButtonGridRequest r;
    r.width = 234;
    r.height = 208;
    r.count = 3;
    r.columns = 1;
    r.rows = 3;
    r.buttonWidth = 120;
    r.buttonHeight = 52;
    r.spread = SPREAD_HORIZONTAL | SPREAD_VERTICAL;
    ButtonGridLayout g = ButtonGrid(r);
    EXPECT_EQ(g.columns, 1);
    EXPECT_EQ(g.rows, 3);
    EXPECT_EQ(g.buttonWidth, 120);
    // The one column's spare width is 234 − 120 = 114.
    EXPECT_EQ(g.hGap, 114);
    // (208 - 156) / 3 = 17.33: rounded to the nearest, as every rounded
    // division of the run-time does.
    EXPECT_EQ(g.vGap, 17);
    platform::Rect third = ButtonGridCell(g, 2);
    // Horizontally the only cell sits half the gap in: 114 / 2 = 57.
    EXPECT_EQ(third.x, 57);
    EXPECT_EQ(third.y, 8 + 2 * (52 + 17));
}

TEST(ButtonGrid, AutomaticCountsAndSpreadingDropUnneededRows) {
    ButtonGridRequest r;
    r.width = 400;
    r.height = 300;
    r.count = 2;
    r.buttonWidth = 100;
    r.buttonHeight = 40;
    ButtonGridLayout g = ButtonGrid(r);
    EXPECT_EQ(g.columns, 3);  // 400 / 125
    EXPECT_EQ(g.rows, 6);     // 300 / 50
    // With vertical spread, rows drop to 1, since 2 buttons fit one row of 3 columns. With both
    // spreads, the columns drop to the 2 needed as well, and the 200 spare pixels are shared
    // between them.
    r.spread = SPREAD_VERTICAL;
    g = ButtonGrid(r);
    EXPECT_EQ(g.rows, 1);
    EXPECT_EQ(g.columns, 3);
    r.spread = SPREAD_VERTICAL | SPREAD_HORIZONTAL;
    g = ButtonGrid(r);
    EXPECT_EQ(g.rows, 1);
    EXPECT_EQ(g.columns, 2);
    EXPECT_EQ(g.hGap, 100);  // (400 - 200) / 2
}

TEST(ButtonGrid, ShrinkingWithRequestedRowsRecomputesThemToo) {
    ButtonGridRequest r;
    r.width = 100;
    r.height = 60;
    r.count = 10;
    r.rows = 1;
    r.buttonHeight = 50;
    // The requested single row is recomputed from the height. No row fits, so the shrinking ends
    // at once, leaving one column and a width of 180.
    ButtonGridLayout g = ButtonGrid(r);
    EXPECT_EQ(g.rows, 0);  // 60 / (50 + 12): the loop stops
    EXPECT_EQ(g.columns, 1);
    EXPECT_EQ(g.buttonWidth, 180);
}

TEST(ButtonGrid, EndsWhenButtonsCannotShrinkFurther) {
    // Small sizes round back to themselves (90% of 5 is 5): the loop stops
    // instead of running for ever.
    ButtonGridRequest r;
    r.width = 60;
    r.height = 600;
    r.count = 10000;
    // 10 columns and 100 rows of 5 pixels give 1000 places in the 60 × 600 area, fewer than the
    // 10000 buttons requested.
    ButtonGridLayout g = ButtonGrid(r);
    EXPECT_EQ(g.buttonWidth, 5);
    EXPECT_EQ(g.buttonHeight, 5);
    EXPECT_EQ(g.columns, 10);
    EXPECT_EQ(g.rows, 100);
}

TEST(ButtonGrid, EmptyAreaDividesByNothing) {
    ButtonGridRequest r;
    r.count = 3;
    r.columns = 2;
    r.spread = SPREAD_HORIZONTAL | SPREAD_VERTICAL;
    // The area's width and height are left at 0. The grid still returns, with 0 rows and buttons 0
    // pixels wide.
    ButtonGridLayout g = ButtonGrid(r);
    EXPECT_EQ(g.rows, 0);
    EXPECT_EQ(g.buttonWidth, 0);
    r.columns = kAutomatic;
    g = ButtonGrid(r);
    EXPECT_EQ(g.columns, 1);
    // Even with 0 rows, a cell past the first still gets the grid's button width.
    platform::Rect cell = ButtonGridCell(g, 2);
    EXPECT_EQ(cell.width, g.buttonWidth);
}

}  // namespace
}  // namespace tessera
