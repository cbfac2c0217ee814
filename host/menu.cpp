/*
 * Opens a menu window whose buttons run tasks. MenuOpen builds the labels and a base index into
 * slot table kMenuCommands, records the window and its base in one of the 32 entries of
 * rt.menus.open, and lays the labels out as a single column of buttons. When the window reports a
 * choice, MenuChosen passes it to MenuChoose, which finds the window's entry and runs the command
 * at base + item as a task. Entries whose windows no longer exist are reused the next time a menu
 * opens.
 */
#include "host/menu.h"

#include <algorithm>

#include "core/layout.h"
#include "host/runtime.h"
#include "core/slots.h"
#include "host/tasks.h"
#include "core/sysvars.h"
#include "core/textops.h"
#include "screens/windows.h"

namespace tessera {

namespace {


// A linear search that gives null when the window was never remembered or its entry has since been
// reused.
MenuState::Entry* EntryOf(Runtime& rt, platform::WinHandle w) {
    for (auto& e : rt.menus.open)
        if (e.window == w) return &e;
    return nullptr;
}

// If all 32 entries belong to live windows, the new window is not remembered, and its choices then
// fail with ST_BADINPUTDATA in MenuChoose. When there is no window system, every entry is freed.
void Remember(Runtime& rt, platform::WinHandle w, std::uint16_t base) {
    MenuState::Entry* free = nullptr;
    for (auto& e : rt.menus.open) {
        // Entries of windows that are gone are free again.
        if (e.window != platform::kNoWindow && !(rt.ws && rt.ws->Exists(e.window))) e.window = platform::kNoWindow;
        if (!free && e.window == platform::kNoWindow) free = &e;
    }
    if (free) *free = MenuState::Entry{w, base};
}

}  // namespace

StatusCode MenuChoose(Runtime& rt, platform::WinHandle menu, int item) {
    MenuState::Entry* e = EntryOf(rt, menu);
    if (!e || item < 0) return ST_BADINPUTDATA;
    AreaMark m = TakeMark(rt);
    // The item is added to the window's base. For example, base 40 with item 2 runs the command in
    // slot 42 of kMenuCommands, which is copied into the area before TaskRun.
    StatusCode st = AreaCopy(rt, SlotGet(rt, kMenuCommands, std::size_t(e->base) + item));
    if (st == ST_OK) st = TaskRun(rt, AreaLast(rt));
    ReleaseToMark(rt, m);
    return st;
}

namespace {

// The menu window's choice, as the window layer reports it.
StatusCode MenuChosen(ScreenLayer& rt, platform::WinHandle menu, int item) {
    return MenuChoose(LayerOf<Runtime>(rt), menu, item);
}

}  // namespace

StatusCode MenuOpen(Runtime& rt, TextRef menuRef) {
    if (StatusCode st = TextStatus(menuRef)) return st;
    if (!rt.ws) return ST_SCREENENVIRON;
    AreaMark m = TakeMark(rt);
    ScreenLayout before = LayoutInForce(rt);
    LayoutMargins(rt, 0, 1, 1, 0);
    SysSlotBits(rt, SYS_SCRSTAT, 2, true);
    StatusCode st = ST_OK;
    // OpenWindow reports its failure through st. A null window with st still 0 gives
    // ST_WINDOWSCONTROLERROR instead.
    WinHandle w = OpenWindow(rt, 0, StatusLineText(rt, TextEmpty()), -1, -1, 0, &MenuWindowProc, &st);
    if (!w) {
        LayoutMargins(rt, 0, 0, 0, 0);
        ReleaseToMark(rt, m);
        return st ? st : ST_WINDOWSCONTROLERROR;
    }
    std::uint16_t base = 0;
    TextRef labels = MenuBuild(rt, menuRef, &base);
    // When the build fails, the window stays open with no buttons.
    if (!labels.ok()) labels = TextEmpty();
    Remember(rt, w, base);
    MenuWindowSetChoice(rt, w, &MenuChosen);

    std::uint16_t count = ListCount(labels, ',');
    if (count) {
        std::uint16_t longest = ListMaxLen(labels, ',');
        platform::Size client = rt.ws->ClientSize(w);
        ButtonGridRequest req;
        req.width = client.width;
        req.height = client.height;
        req.count = count;
        req.columns = 1;
        req.rows = count;
        // Each button is as wide as the longest label plus 5 cells and is 2 cells high. A longest
        // label of 10 gives 15 cells.
        req.buttonWidth = static_cast<std::uint16_t>(CellToPixel(rt, CellAxis::Width, static_cast<std::uint16_t>(longest + 5)));
        req.buttonHeight = static_cast<std::uint16_t>(CellToPixel(rt, CellAxis::Height, 2));
        req.spread = SPREAD_VERTICAL | SPREAD_HORIZONTAL;
        ButtonGridLayout grid = ButtonGrid(req);
        for (int i = 0; i < count; ++i) {
            TextRef label = ListField(labels, ',', i + 1);
            // A trailing /#n hands a number to the button; the label is what precedes it.
            std::uint16_t slash = FindText(label, TextFromC("/#"));
            int attribute = -1;
            if (slash != kNotFound) {
                // For example, "Print/#3" gives the label "Print" with attribute 3, while a label
                // without /# keeps attribute -1. Button ids run 1500, 1501 and onwards.
                attribute = TextToInt(SubText(label, slash + 2));
                label = SubText(label, 0, slash);
            }
            MakeButton(rt, w, ButtonGridCell(grid, i), label, kMenuButtonFirst + i, attribute, 0);
        }
    }
    LayoutMargins(rt, 0, 0, 0, 0);
    // The layout is set again when opening the window changed the column count.
    if (before.columns != LayoutInForce(rt).columns) LayoutSet(rt, 0, 0, false);
    ShowTop(rt, -1);
    ReleaseToMark(rt, m);
    return ST_OK;
}

}  // namespace tessera
