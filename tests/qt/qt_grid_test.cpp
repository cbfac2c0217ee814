// The grid control on the desktop backend shows what the headless one shows:
// the same cells, the same current cell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/rubrella.h"
#include "tests/tempdir.h"

#include "tests/qt/qt_support.h"
#include "tests/rubrella_run.h"

namespace tessera {
namespace {

// Builds one form window holding a single grid control on the given backend, fills the grid, reads
// it back and returns that copy, so the caller can compare what each backend hands back for the
// same input.
platform::GridCells Shown(Backend backend) {
    BackendRuntime rt(backend, "");
    WinHandle w = OpenWindow(rt, 3, TextView("Lines"), 6, 30, 0, FormWindowProc);
    platform::ControlSpec g;
    g.cls = platform::ControlClass::Grid;
    g.parent = w;
    g.id = 4000;
    // The grid sits one cell in from the window's left and top, 250 by 80 pixels.
    g.rect = {CellToPixel(rt, CellAxis::X, 1), CellToPixel(rt, CellAxis::Y, 1), 250, 80};
    WinHandle grid = rt.ws->CreateControl(g);
    EXPECT_NE(grid, 0u);
    ShowTop(rt, -1);
    platform::GridCells cells;
    cells.widths = {8, 10};
    // The third row holds a byte above 127 and an empty cell, so the round trip covers both.
    cells.rows = {{"A001", "2.000"}, {"A005", "10.000"}, {"Caf\xE9", ""}};
    // The current cell set here is the one the test expects back: row 1, column 0.
    cells.row = 1;
    cells.column = 0;
    rt.ws->GridSet(grid, cells);
    platform::GridCells back;
    EXPECT_TRUE(rt.ws->GridGet(grid, &back));
    // A control of another class is no grid.
    platform::GridCells none;
    // Asking the form window itself for grid cells fails.
    EXPECT_FALSE(rt.ws->GridGet(w, &none));
    // The window is closed before returning; back is a plain value and outlives the runtime.
    CloseWindow(rt, w);
    return back;
}

TEST(QtAgainstHeadless, GridShowsTheCellsAndTheCurrentCell) {
    platform::GridCells h = Shown(Backend::Headless);
    platform::GridCells q = Shown(Backend::Qt);
    // Guards the rows[2] access on the next line.
    ASSERT_EQ(h.rows.size(), 3u);
    EXPECT_EQ(h.rows[2][0], "Caf\xE9");
    EXPECT_EQ(q.widths, h.widths);
    EXPECT_EQ(q.rows, h.rows);
    EXPECT_EQ(q.row, 1);
    EXPECT_EQ(q.column, 0);
}

// ---- One invoice written on both backends --------------------------------------------------

// The top window as the user sees it: its title, the texts of its fields
// and the cells of its grid with the current cell.
std::string Look(Runtime& rt) {
    const WindowStack& st = rt.windows.stack;
    // An empty window stack gives "none" rather than indexing slot -1.
    if (st.depth <= 0) return "none";
    // order[depth - 1] names the slot of the topmost window.
    WinHandle w = st.slots[st.order[st.depth - 1]].handle;
    std::string title, s;
    rt.ws->GetText(w, &title);
    // Only the title up to the first '|' is kept; with no '|', find gives npos and substr keeps
    // the whole title.
    s = "[" + title.substr(0, title.find('|')) + "]";
    // Scans twenty field ids and skips those the window lacks, so gaps in the ids are allowed.
    for (int id = ID_FIELD_FIRST; id < ID_FIELD_FIRST + 20; ++id)
        if (WinHandle c = rt.ws->ControlById(w, id)) {
            std::string text;
            rt.ws->GetText(c, &text);
            s += " " + std::to_string(id) + "=" + text;
        }
    platform::GridCells cells;
    // Grid cells are added only when control 3950 exists and GridGet succeeds.
    if (WinHandle g = rt.ws->ControlById(w, 3950); g && rt.ws->GridGet(g, &cells)) {
        for (const auto& row : cells.rows) {
            s += "\n ";
            for (const std::string& c : row) s += "|" + c;
        }
        s += "\n current " + std::to_string(cells.row) + "," + std::to_string(cells.column);
    }
    return s;
}

struct InvoiceRun {
    std::vector<std::string> looks;
    std::string stored;
    std::string notes;
    // Stays 0xFFFF when the backend cannot be attached and RubrellaMain never runs.
    std::uint16_t code = 0xFFFF;
};

InvoiceRun RunInvoice(Backend backend, const std::string& script) {
    InvoiceRun out;
    testing::TempDir dir;
    testing::CopyApplicationWithData(dir);
    Runtime rt;
    std::string text;
    std::unique_ptr<platform::QtScriptPlayer> player;
    auto look = [&] { out.looks.push_back(Look(rt)); };
    // On failure the run returns with empty looks and stored text.
    if (!AttachScripted(rt.ws, backend, script, &text, look, player)) return out;
    std::string command = "rubrella /DPATH:'" + dir.path().string() + "'";
    out.code = RubrellaMain(rt, TextView(command));
    if (player) {
        // The notes are taken before the player is reset.
        out.notes = player->Notes();
        player.reset();
    }
    // The built tessera tool dumps the invoices table of the copied data into dump.txt; a non-zero
    // exit fails the test.
    std::string cmd = "'" TESSERA_BINARY_DIR "/tools/tessera/tessera' data -C '" + dir.path().string() +
                      "' dump invoices > '" + (dir.path() / "dump.txt").string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    out.stored = dir.Read("dump.txt");
    return out;
}

TEST(QtAgainstHeadless, InvoiceWithTwoLines) {
    const std::string script =
        "click \"Invoices\"\nclick \"Invoices\"\n"
        "type 000103\nkey Tab\ntype 12-13-26\nkey Tab\ntype 000002\nkey PgDn\ndump\n"
        "type A001\nkey Tab\ntype 2\nkey Tab\ntype 24.9\nkey Tab\ntype 0\nkey Tab\ndump\n"
        "type A005\nkey Tab\ntype 10\nkey Tab\ntype 6.9\nkey Tab\ntype 10\nkey Tab\nkey Up\ndump\n"
        "key CtrlEnd\ndump\nclick 3005\ndump\nkey Esc\nkey Esc\nkey Esc\n";
    InvoiceRun h = RunInvoice(Backend::Headless, script);
    InvoiceRun q = RunInvoice(Backend::Qt, script);
    // Five dump steps in the script give five looks.
    ASSERT_EQ(h.looks.size(), 5u);
    // The second line is consistent with 10 × 6.9 = 69.00 less 10 percent = 62.10.
    EXPECT_NE(h.looks[2].find("|A005|10.000|6.9000|10.00|62.10"), std::string::npos) << h.looks[2];
    // The total is 2 × 24.9 = 49.80 plus 62.10 = 111.90.
    EXPECT_NE(h.looks[3].find("=      111.90"), std::string::npos) << h.looks[3];
    EXPECT_NE(h.stored.find("000103 |   2"), std::string::npos) << h.stored;
    EXPECT_EQ(q.looks, h.looks);
    EXPECT_EQ(q.stored, h.stored);
    EXPECT_EQ(q.notes, "");
    EXPECT_EQ(q.code, h.code);
}

}  // namespace
}  // namespace tessera
