// The desktop backend against the headless one: the same scripted input gives
// the same events at the logic and the same end state; modality, focus,
// timers and nested loops, and fonts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/qt/qt_support.h"

namespace tessera {
namespace {

using Log = std::vector<std::string>;

// ---- A menu with a submenu, a question and a form ----------------------------------------

StatusCode SubmenuChoice(ScreenLayer& rt, WinHandle, int item) {
    static_cast<UiRuntime&>(rt).log.push_back("sub " + std::to_string(item));
    return ST_OK;
}

WinHandle OpenMenu(UiRuntime& rt, const char* title, const std::vector<std::string>& items, MenuChoiceFn choice) {
    WinHandle m = OpenWindow(rt, 0, TextView(title), int(items.size()) + 1, 20, 0, MenuWindowProc);
    MenuWindowSetChoice(rt, m, choice);
    CellMetrics c = CellSize(rt);
    for (std::size_t i = 0; i < items.size(); ++i) {
        platform::Rect r{CellToPixel(rt, CellAxis::X, 2), CellToPixel(rt, CellAxis::Y, std::uint16_t(i + 1)),
                         12 * c.width, c.height};
        MakeButton(rt, m, r, TextView(items[i]), ID_MENU_FIRST + int(i), -1, 0);
    }
    ShowTop(rt, -1);
    return m;
}

StatusCode MainChoice(ScreenLayer& rt, WinHandle menu, int item) {
    auto& u = static_cast<UiRuntime&>(rt);
    switch (item) {
        case 0:
            u.log.push_back("open submenu");
            OpenMenu(u, "Submenu", {"One", "Two"}, SubmenuChoice);
            return ST_OK;
        case 1: {
            platform::BoxAnswer a = WindowMessageBox(rt, TextView("Save the changes?"), TextView("Question"), 6);
            u.log.push_back("answer " + std::to_string(int(a)));
            return ST_OK;
        }
        case 2: {
            u.fields.clear();
            u.AddField("Qty:", 3);
            u.AddField("Ref:", 6, true);
            WinHandle f = OpenTestForm(u, "Entry");
            u.log.push_back(std::string("menu enabled: ") + (rt.ws->IsEnabled(menu) ? "yes" : "no"));
            RunModal(rt, f);
            u.log.push_back("form closed, Qty=" + u.fields[0].value + " Ref=" + u.fields[1].value);
            ScreenWindowFree(rt, ScreenWindowCurrentIndex(rt));
            return ST_OK;
        }
        default: return ST_FILENOTFOUND;
    }
}

struct Outcome {
    Log events;
    Log log;
    std::vector<StatusCode> reported;
    std::string notes;
    bool quit = false;
    int depth = 0;
};

using Setup = void (*)(BackendRuntime& rt);

Outcome Run(Backend b, Setup setup, const std::string& script) {
    BackendRuntime rt(b, script);
    Outcome o;
    if (!rt.ws) return o;
    setup(rt);
    o.events = rt.recorder.log;
    o.log = rt.log;
    o.reported = rt.reported;
    o.notes = rt.Notes();
    o.quit = rt.windows.quit;
    o.depth = StackDepth(rt.windows.stack);
    return o;
}

// The same script on both backends: the same events at the logic, with the
// same state after each, the same handler calls and the same end.
void ExpectSameOutcome(Setup setup, const std::string& script, Outcome* reference = nullptr) {
    Outcome h = Run(Backend::Headless, setup, script);
    Outcome q = Run(Backend::Qt, setup, script);
    EXPECT_FALSE(h.events.empty()) << script;
    EXPECT_EQ(q.events, h.events) << script;
    EXPECT_EQ(q.log, h.log) << script;
    EXPECT_EQ(q.reported, h.reported) << script;
    EXPECT_EQ(q.notes, h.notes) << script;
    EXPECT_EQ(q.quit, h.quit) << script;
    EXPECT_EQ(q.depth, h.depth) << script;
    if (reference) *reference = h;
}

void MenuSetup(BackendRuntime& rt) {
    OpenMenu(rt, "Main", {"Submenu", "Ask", "Form", "Missing"}, MainChoice);
    RunMessageLoop(rt);
}

TEST(QtAgainstHeadless, MenuSubmenuBoxFormAndClose) {
    Outcome h;
    ExpectSameOutcome(MenuSetup,
                      "click \"Submenu\"\n"
                      "click \"Two\"\n"
                      "key Esc\n"
                      "click \"Ask\"\n"
                      "answer No\n"
                      "click \"Form\"\n"
                      "type 12\n"
                      "key Tab\n"
                      "type AB-7\n"
                      "key Enter\n"
                      "click \"Missing\"\n"
                      "close\n",
                      &h);
    // What the scenario does, seen once on the reference backend.
    EXPECT_EQ(h.log, (Log{"open submenu", "sub 1", "answer 4", "menu enabled: no", "store 1=12", "store 2=AB-7",
                          "confirm", "form closed, Qty=12 Ref=AB-7"}));
    EXPECT_EQ(h.reported, (std::vector<StatusCode>{ST_FILENOTFOUND}));
    EXPECT_TRUE(h.quit);
    EXPECT_EQ(h.depth, 0);
}

TEST(QtAgainstHeadless, MenuScripts) {
    const char* scripts[] = {
        // A box without an answer takes its default; one the box has no button for, too.
        "click \"Ask\"\n"
        "click \"Ask\"\n"
        "answer Retry\n"
        "click \"Ask\"\n"
        "# looked at first\n"
        "dump\n"
        "answer Yes\n",
        // Esc on the submenu window itself, then on a button of the main menu.
        "click \"Submenu\"\n"
        "key Esc\n"
        "click \"Submenu\"\n"
        "key Tab\n"
        "click \"One\"\n"
        "close\n"
        "key Esc\n",
        // Keyboard only: Tab through the buttons, Space and Enter press them.
        "click \"Submenu\"\n"
        "key Esc\n"
        "key Tab\n"
        "key Space\n"
        "answer Cancel\n"
        "key BackTab\n"
        "key BackTab\n"
        "key Enter\n"
        "key Down\n"
        "key F1\n"
        "key Esc\n"
        "key Esc\n",
        // From the window itself Tab enters its buttons, Shift+Tab from the end.
        "key Tab\n"
        "key Tab\n"
        "key Enter\n"
        "answer Yes\n"
        "key BackTab\n"
        "key Space\n"
        "key BackTab\n"
        "key Enter\n"
        "key Esc\n"
        "key Esc\n",
        // Mistakes in the script are noted the same way.
        "click \"Nope\"\n"
        "click 77\n"
        "type abc\n"
        "key Hyper\n"
        "jump\n",
    };
    for (const char* script : scripts) ExpectSameOutcome(MenuSetup, script);
}

// A form of two fields (the first required), a check box as field 3 and a
// list, with the list notifications of the selection dialogs.
void FormSetup(BackendRuntime& rt) {
    rt.AddField("A:", 3, true);
    rt.AddField("B:", 6);
    rt.AddField("C:", 1);
    WinHandle w = OpenTestForm(rt, "Form");
    StackSlot(rt.windows.stack, w)->proc = SelectWindowProc;
    WinHandle edit = rt.ws->ControlById(w, 2002);
    platform::ControlSpec box;
    box.cls = platform::ControlClass::CheckBox;
    box.parent = w;
    box.id = 2002;
    box.rect = rt.ws->WindowRect(edit);
    rt.ws->Destroy(edit);
    InstallKeyFilter(rt, rt.ws->CreateControl(box));
    CellMetrics c = CellSize(rt);
    platform::ControlSpec list;
    list.cls = platform::ControlClass::ListBox;
    list.parent = w;
    list.id = ID_LIST_FIRST;
    list.rect = {CellToPixel(rt, CellAxis::X, 16), CellToPixel(rt, CellAxis::Y, 1), 10 * c.width, 4 * c.height};
    WinHandle l = rt.ws->CreateControl(list);
    for (const char* e : {"North", "South", "East", "West"}) rt.ws->ListAdd(l, e);
    RunModal(rt, w);
}

TEST(QtAgainstHeadless, FormScripts) {
    struct Case {
        const char* script;
        Log log;  // what the handlers saw, on the reference backend
    } cases[] = {
        // The required field keeps the focus until it has a value; Esc cancels.
        {"key Tab\n"
         "type 5\n"
         "key Tab\n"
         "key Tab\n"
         "key Esc\n",
         {"store 1=", "store 1=5", "store 2=", "cancel"}},
        // Caret keys raise nothing; BackTab goes back; the check box toggles
        // with Space and confirms with Tab at the end of the fields.
        {"type 5\n"
         "key Tab\n"
         "type xy\n"
         "key Left\n"
         "key Home\n"
         "type Z\n"
         "key End\n"
         "key Backspace\n"
         "key BackTab\n"
         "key Tab\n"
         "key Tab\n"
         "key Space\n"
         "key Tab\n",
         {"store 1=5", "store 2=Zx", "store 1=5", "store 2=Zx", "store 3=1", "confirm"}},
        // The mouse: a click into another field runs the leaving check (and
        // fails while the first field is empty); a click on the button takes
        // the field's value over before the button's command.
        {"click 2001\n"
         "type 9\n"
         "click 2001\n"
         "type 8\n"
         "click 3100\n",
         {"store 1=", "store 1=9", "store 2=8", "confirm"}},
        // The list: a click selects, Down moves, Enter chooses.
        {"type 1\n"
         "click \"South\"\n"
         "key Down\n"
         "key End\n"
         "key Enter\n",
         {"store 1=1", "confirm"}},
        // The key map: function keys and page keys are actions; F2, Up and
        // Ctrl+End run the default actions.
        {"type 3\n"
         "key F9\n"
         "key PgDn\n"
         "key F3\n"
         "key F2\n"
         "key Up\n"
         "key F12\n"
         "key CtrlEnd\n",
         {"store 1=3", "action 9", "store 1=3", "action 5", "action 13", "store 1=3", "store 1=3", "confirm"}},
        // The check box with the mouse, and Esc in it.
        {"type 7\n"
         "click 2002\n"
         "click 2002\n"
         "click 2002\n"
         "key Esc\n",
         {"store 1=7", "cancel"}},
    };
    for (const Case& c : cases) {
        Outcome h;
        ExpectSameOutcome(FormSetup, c.script, &h);
        EXPECT_EQ(h.log, c.log) << c.script;
    }
}

}  // namespace
}  // namespace tessera
