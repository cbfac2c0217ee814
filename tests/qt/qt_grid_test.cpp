// The grid control on the desktop backend shows what the headless one shows:
// the same cells, the same current cell.
#include <gtest/gtest.h>

#include <string>

#include "tests/qt/qt_support.h"

namespace tessera {
namespace {

platform::GridCells Shown(Backend backend) {
    BackendRuntime rt(backend, "");
    WinHandle w = OpenWindow(rt, 3, TextView("Lines"), 6, 30, 0, FormWindowProc);
    platform::ControlSpec g;
    g.cls = platform::ControlClass::Grid;
    g.parent = w;
    g.id = 4000;
    g.rect = {CellToPixel(rt, CellAxis::X, 1), CellToPixel(rt, CellAxis::Y, 1), 250, 80};
    WinHandle grid = rt.ws->CreateControl(g);
    EXPECT_NE(grid, 0u);
    ShowTop(rt, -1);
    platform::GridCells cells;
    cells.widths = {8, 10};
    cells.rows = {{"A001", "2.000"}, {"A005", "10.000"}, {"Caf\xE9", ""}};
    cells.row = 1;
    cells.column = 0;
    rt.ws->GridSet(grid, cells);
    platform::GridCells back;
    EXPECT_TRUE(rt.ws->GridGet(grid, &back));
    // A control of another class is no grid.
    platform::GridCells none;
    EXPECT_FALSE(rt.ws->GridGet(w, &none));
    CloseWindow(rt, w);
    return back;
}

TEST(QtAgainstHeadless, GridShowsTheCellsAndTheCurrentCell) {
    platform::GridCells h = Shown(Backend::Headless);
    platform::GridCells q = Shown(Backend::Qt);
    ASSERT_EQ(h.rows.size(), 3u);
    EXPECT_EQ(h.rows[2][0], "Caf\xE9");
    EXPECT_EQ(q.widths, h.widths);
    EXPECT_EQ(q.rows, h.rows);
    EXPECT_EQ(q.row, 1);
    EXPECT_EQ(q.column, 0);
}

}  // namespace
}  // namespace tessera
