// The grid control of the headless window system: one line of cells a row,
// the current cell marked as the focused control is.
#include <gtest/gtest.h>

#include <string>

#include "platform/headless_ws.h"

namespace tessera {
namespace {

TEST(HeadlessGrid, RowsOfCellsWithTheCurrentCellMarked) {
    std::string out;
    platform::HeadlessWindowSystem hs("", &out);
    platform::WindowSpec spec;
    spec.title = "Lines";
    spec.kind = 3;
    spec.frame = {0, 0, 400, 200};
    spec.grid = {10, 2000};
    platform::WinHandle w = hs.CreateTopWindow(spec);
    hs.Show(w, platform::ShowMode::Normal);
    platform::ControlSpec label;
    label.cls = platform::ControlClass::Static;
    label.parent = w;
    label.rect = {1, 1, 50, 20};
    label.text = "Lines:";
    hs.CreateControl(label);
    platform::ControlSpec g;
    g.cls = platform::ControlClass::Grid;
    g.parent = w;
    g.id = 4000;
    g.rect = {1, 21, 300, 60};
    platform::WinHandle grid = hs.CreateControl(g);
    ASSERT_NE(grid, 0u);
    EXPECT_EQ(hs.ClassOf(grid), platform::ControlClass::Grid);
    platform::GridCells cells;
    cells.widths = {4, 6};
    cells.rows = {{"A001", "2.00"}, {"A005", "10.00"}, {"", ""}};
    cells.row = 1;
    cells.column = 1;
    hs.GridSet(grid, cells);
    EXPECT_EQ(hs.DumpText(),
              "=== window 3 \"Lines\"\n"
              "Lines:\n"
              "[A001] [2.00  ]\n"
              "[A005] *[10.00 ]\n"
              "[    ] [      ]\n");
    // A grid without a current cell marks none; a shape without rows shows nothing.
    cells.row = -1;
    cells.rows.resize(1);
    hs.GridSet(grid, cells);
    EXPECT_EQ(hs.DumpText(), "=== window 3 \"Lines\"\nLines:\n[A001] [2.00  ]\n");
}

}  // namespace
}  // namespace tessera
