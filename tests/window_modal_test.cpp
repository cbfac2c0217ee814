// Modal runs, handler results, message boxes, menu windows, timers and the
// end of scripted runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/options.h"
#include "tests/ui_support.h"

namespace tessera {
namespace {

using Log = std::vector<std::string>;

// A form whose F9 (action 9) opens a captioned window above it and whose F6
// (action 7) ends its modal run; focus commands are logged.
StatusCode OpenerAction(ScreenLayer& rt, void* data, ScreenCommand cmd) {
    // The handler receives the ScreenLayer base. In this file it is installed only on a UiRuntime,
    // so the downcast reaches the test's log.
    auto& u = static_cast<UiRuntime&>(rt);
    // Only the focus-gained and first-field codes are logged, so the expected logs show just when
    // the form is first shown and when it becomes active again.
    if (CommandCode(cmd) == CMD_FOCUSGAINED || CommandCode(cmd) == CMD_FIRSTFIELD)
        u.log.push_back("cmd " + std::to_string(CommandCode(cmd)));
    if (cmd == MakeCommand(CMD_ACTION, ACT_INS)) {
        u.log.push_back("open B");
        // Opens B as a kind 8 window without a window procedure and raises it. Returning 0 keeps
        // A's modal run going underneath.
        OpenWindow(rt, 8, TextView("B"), 1, 10, 0, nullptr);
        ShowTop(rt, 2);
        return 0;
    }
    if (cmd == MakeCommand(CMD_ACTION, ACT_FND)) {
        u.log.push_back("end modal");
        // data must point to A's handle here. Only the second test presses F6, and it installs
        // this handler again with &w as data.
        EndModal(rt, *static_cast<WinHandle*>(data));
        return 0;
    }
    // Other commands go to TestFormAction, which produces the store, cancel and confirm entries in
    // the expected logs.
    return TestFormAction(rt, data, cmd);
}

TEST(ModalRun, EndsWhenItsWindowIsGoneNotWhenAnotherBecomesTop) {
    UiRuntime rt(
        "key F9\n"
        "dump\n"
        "close\n"
        "dump\n"
        "key Esc\n");
    rt.AddField("N:", 3);
    WinHandle w = OpenTestForm(rt, "A", OpenerAction);
    // RunModal returns only after Esc cancels A. Neither B becoming the top window nor B closing
    // ends the run, which is why "returned" is the last log entry.
    RunModal(rt, w);
    rt.log.push_back("returned");
    // The first dump lists A below B, with no focus mark in A. After close removes B, A is active
    // again and the star marks its focused field.
    EXPECT_EQ(rt.out,
              "=== window 5 \"A\"\n"
              "N:    [   ]\n"
              "            <Ok>\n"
              "=== window 8 \"B\"\n"
              "=== window 5 \"A\"\n"
              "N:    *[   ]\n"
              "            <Ok>\n");
    // 95 when the form is first shown, 91 when it is active again; F9 is a
    // navigation key, so the field is taken over before the action.
    EXPECT_EQ(rt.log, (Log{"cmd 95", "store 1=", "open B", "cmd 91", "cancel", "returned"}));
}

TEST(ModalRun, EndedByTheLogicWithoutClosing) {
    UiRuntime rt("key F6\n");
    rt.AddField("N:", 3);
    WinHandle w = OpenTestForm(rt, "A", OpenerAction);
    // Installs OpenerAction again so that its data is &w, which the F6 branch passes to EndModal.
    ScreenActionSet(rt, OpenerAction, nullptr, &w);
    RunModal(rt, w);
    EXPECT_EQ(rt.log, (Log{"cmd 95", "end modal"}));
    // Ending the run leaves the window open: it still exists, its slot's ended flag is clear again
    // once RunModal returns, and no quit was requested.
    ASSERT_TRUE(rt.ws->Exists(w));
    EXPECT_FALSE(StackSlot(rt.windows.stack, w)->ended);
    EXPECT_FALSE(rt.windows.quit);
}

TEST(ModalRun, EveryOtherWindowIsDisabledWhileAModalWindowIsOpen) {
    UiRuntime rt("");
    // Menu windows opened one after the other stay enabled together. Only the form opened next
    // disables them.
    WinHandle menu = OpenWindow(rt, 0, TextView("menu"), 2, 10, 0, MenuWindowProc);
    WinHandle sub = OpenWindow(rt, 0, TextView("submenu"), 2, 10, 0, MenuWindowProc);
    EXPECT_TRUE(rt.ws->IsEnabled(menu));
    EXPECT_TRUE(rt.ws->IsEnabled(sub));
    // A form window disables the windows below it and stays enabled itself.
    WinHandle f1 = OpenWindow(rt, 3, TextView("f1"), 2, 10, 0, FormWindowProc);
    EXPECT_FALSE(rt.ws->IsEnabled(menu));
    EXPECT_FALSE(rt.ws->IsEnabled(sub));
    EXPECT_TRUE(rt.ws->IsEnabled(f1));
    WinHandle x = OpenWindow(rt, 8, TextView("x"), 2, 10, 0, nullptr);  // opened from the dialog
    // The second form disables the first form and the window x opened from it.
    WinHandle f2 = OpenWindow(rt, 5, TextView("f2"), 2, 10, 0, FormWindowProc);
    EXPECT_FALSE(rt.ws->IsEnabled(f1));
    EXPECT_FALSE(rt.ws->IsEnabled(x));
    EXPECT_TRUE(rt.ws->IsEnabled(f2));
    // While a message box is open nothing takes input.
    ++rt.windows.boxDepth;
    // boxDepth is changed directly, so ApplyModality recomputes which windows are enabled, here
    // and again after it is lowered.
    ApplyModality(rt);
    EXPECT_FALSE(rt.ws->IsEnabled(f2));
    --rt.windows.boxDepth;
    ApplyModality(rt);
    EXPECT_TRUE(rt.ws->IsEnabled(f2));
    // Closing f2 enables f1 and x again, but sub stays disabled because f1 is still open above it.
    CloseWindow(rt, f2);
    EXPECT_TRUE(rt.ws->IsEnabled(f1));
    EXPECT_TRUE(rt.ws->IsEnabled(x));
    EXPECT_FALSE(rt.ws->IsEnabled(sub));
    // Only once no form is left do the menus take input again, and x stays enabled too.
    CloseWindow(rt, f1);
    EXPECT_TRUE(rt.ws->IsEnabled(menu));
    EXPECT_TRUE(rt.ws->IsEnabled(sub));
    EXPECT_TRUE(rt.ws->IsEnabled(x));
}

// ---- Handler results -----------------------------------------------------------------------

StatusCode ResultAction(ScreenLayer&, void* data, ScreenCommand) { return *static_cast<StatusCode*>(data); }

// Each case gives what the handler returns, what Dispatch returns, whether the window closes and
// whether the status is reported. For example, 9 closes and gives 1, 120 closes and gives 96, and
// 6 gives 4 without closing. From 122 upward the value comes back unchanged, is reported once and
// closes nothing.
TEST(Dispatch, HandlerResultsKeepStatusesAndCloseRequestsApart) {
    struct Case {
        StatusCode handler;
        StatusCode result;
        bool closes;
        bool reported;
    } cases[] = {
        {0, 0, false, false},    {2, 0, false, false},     {6, 4, false, false},
        {64, 64, false, false},  {8, 0, true, false},      {24, 0, true, false},
        {28, 0, true, false},    {9, 1, true, false},      {120, 96, true, false},
        {121, 97, true, false},  {122, 122, false, true},  {126, 126, false, true},
        {127, 127, false, true}, {163, 163, false, true},  {200, 200, false, true},
    };
    for (const Case& c : cases) {
        UiRuntime rt("");
        rt.AddField("N:", 3);
        WinHandle w = OpenTestForm(rt, "R");
        // result lives on the stack for the whole dispatch. Its address is the handler's data, so
        // ResultAction returns c.handler.
        StatusCode result = c.handler;
        ScreenActionSet(rt, ResultAction, nullptr, &result);
        // Slot 11 holds the last key, which the check-box test reads back; it is set to KEY_NONE
        // before the dispatch.
        SysSlotSet(rt, 11, KEY_NONE);
        EXPECT_EQ(Dispatch(rt, w, MakeCommand(CMD_ACTION, 1)), c.result) << c.handler;
        EXPECT_EQ(rt.ws->Exists(w), !c.closes) << c.handler;
        EXPECT_EQ(rt.reported.size(), c.reported ? 1u : 0u) << c.handler;
        // The guard turns a missing report into just the size failure instead of a read from an
        // empty vector.
        if (c.reported && !rt.reported.empty()) {
            EXPECT_EQ(rt.reported[0], c.handler);
        }
    }
}

TEST(Dispatch, CloseRequestClosesOnlyOnResultsOneTo121) {
    struct Case {
        StatusCode handler;
        bool closes;
    } cases[] = {{0, false}, {4, true}, {1, true}, {64, true}, {121, true}, {122, false}, {126, false}};
    for (const Case& c : cases) {
        UiRuntime rt("");
        rt.AddField("N:", 3);
        WinHandle w = OpenTestForm(rt, "R");
        StatusCode result = c.handler;
        ScreenActionSet(rt, ResultAction, nullptr, &result);
        // RequestClose feeds the handler's result into the close decision. Unlike the Dispatch
        // table, 4 and 64 close here as well.
        RequestClose(rt, w);
        EXPECT_EQ(rt.ws->Exists(w), !c.closes) << c.handler;
    }
}

// Scripted input for the chaining test: the values the key handler hands back one by one, and a
// log of both handlers' calls.
struct Chain {
    std::vector<int> next;  // what the key handler returns, in turn
    Log log;
};

// Logs the command and stores it in the current window record's mode, so the key handler sees it
// as the new mode. Returns 2 for 7, 1 for 8 and 0 otherwise.
StatusCode ChainAction(ScreenLayer& rt, void* data, ScreenCommand cmd) {
    auto* ch = static_cast<Chain*>(data);
    ch->log.push_back("action " + std::to_string(cmd));
    ScreenWindowCurrent(rt)->mode = static_cast<std::uint8_t>(cmd);
    return cmd == 7 ? 2 : cmd == 8 ? 1 : 0;
}

// Called after each action with the mode before and after it and the command, so "keys 0,5,5"
// means mode 0 before, 5 after, command 5. Its return value becomes the next command.
int ChainKeys(ScreenLayer&, void* data, int before, int after, ScreenCommand cmd) {
    auto* ch = static_cast<Chain*>(data);
    ch->log.push_back("keys " + std::to_string(before) + "," + std::to_string(after) + "," + std::to_string(cmd));
    // With the queue empty it answers 9 every time, which makes the chain endless for the cut-off
    // check.
    if (ch->next.empty()) return 9;
    int n = ch->next.front();
    ch->next.erase(ch->next.begin());
    return n;
}

TEST(Dispatch, KeyHandlerChainsCommandsWhileTheResultIsZero) {
    UiRuntime rt("");
    OpenWindow(rt, 3, TextView("chain"), 2, 10, 0, FormWindowProc);
    // Creates the window record that holds the handlers and the mode field. Without one
    // ScreenActionSet fails, as HandlersNeedAWindowRecord shows.
    ScreenWindowMake(rt, 0, 0, 0, 0);
    Chain ch;
    ch.next = {7, 8};
    ScreenActionSet(rt, ChainAction, ChainKeys, &ch);
    EXPECT_EQ(RunCommand(rt, 5), 1);
    // 5 gives 0: on to 7; 7 gives 2 (taken as 0): on to 8; 8 gives 1: stop.
    EXPECT_EQ(ch.log, (Log{"action 5", "keys 0,5,5", "action 7", "keys 5,7,7", "action 8"}));
    ch.log.clear();
    // -1 from the key handler ends the chain with 0. The "before" value is 8, the mode left by the
    // previous chain.
    ch.next = {-1};
    EXPECT_EQ(RunCommand(rt, 6), 0);
    EXPECT_EQ(ch.log, (Log{"action 6", "keys 8,6,6"}));
    // A key handler that never stops is cut off.
    ch.log.clear();
    ch.next.clear();
    // Each pass logs one action entry and one keys entry, so 200 entries mean the cut-off came
    // after 100 passes.
    EXPECT_EQ(RunCommand(rt, 9), ST_LOOPFAILURE);
    EXPECT_EQ(ch.log.size(), 200u);
}

TEST(Dispatch, WithoutHandlersTheDefaultActionsRun) {
    UiRuntime rt("");
    rt.AddField("A:", 3);
    rt.AddField("B:", 3);
    WinHandle w = OpenTestForm(rt, "D");
    // Removing the action leaves only the default actions, which the calls below exercise.
    ScreenWindowCurrent(rt)->action = nullptr;
    ShowTop(rt, -1);  // 95 puts the focus on the first field
    EXPECT_EQ(ScreenWindowCurrent(rt)->currentField, 1);
    EXPECT_EQ(rt.ws->Focus(), rt.ws->ControlById(w, 2000));
    // Fields A and B are controls 2000 and 2001, and CMD_NEXT moves the focus from the first to
    // the second.
    EXPECT_EQ(RunCommand(rt, CMD_NEXT), 0);
    EXPECT_EQ(rt.ws->Focus(), rt.ws->ControlById(w, 2001));
    EXPECT_EQ(RunCommand(rt, CMD_DOWN), 64);  // past the last field
    // CMD_PASTLINES on the last field also gives 64.
    EXPECT_EQ(RunCommand(rt, CMD_PASTLINES), 64);
    EXPECT_EQ(RunCommand(rt, CMD_UP), 0);
    EXPECT_EQ(SysSlotGet(rt, 3), 1);
    EXPECT_EQ(RunCommand(rt, CMD_PREV), 0);  // no field before the first
    // Help has no default action and is refused as bad input.
    EXPECT_EQ(RunCommand(rt, CMD_HELP), ST_BADINPUTDATA);
    // With the flag that refuses handlers, installing them does nothing.
    ScreenWindowCurrent(rt)->flags = SW_NOHANDLERS;
    // ScreenActionSet reports success although SW_NOHANDLERS keeps the action null.
    EXPECT_EQ(ScreenActionSet(rt, TestFormAction, nullptr, nullptr), 0);
    EXPECT_EQ(ScreenWindowCurrent(rt)->action, nullptr);
    // With no handler, the default close removes the window.
    EXPECT_EQ(RunCommand(rt, MakeCommand(CMD_CLOSE)), 0);
    EXPECT_FALSE(rt.ws->Exists(w));
}

TEST(Dispatch, HandlersNeedAWindowRecord) {
    UiRuntime rt("");
    std::string log = std::string(TESSERA_BINARY_DIR) + "/assertions_test.log";
    // A log left from an earlier run is removed, so the comparison at the end sees only this run's
    // lines.
    std::remove(log.c_str());
    // assertLog keeps a pointer into log's buffer, so log must stay alive and unchanged while
    // failures may be written.
    rt.windows.assertLog = log.c_str();
    // The window is opened without ScreenWindowMake, so the handlers have no record.
    OpenWindow(rt, 0, TextView("menu"), 2, 10, 0, nullptr);
    ShowTop(rt, -1);
    EXPECT_EQ(ScreenActionSet(rt, TestFormAction, nullptr, nullptr), ST_INTERNALERROR);
    // Both failures set quit, record ST_INTERNALERROR in MOD_SCREENS as the error location, show
    // an Assertion Fail box and append the function's name with CRLF to the log.
    EXPECT_EQ(ScreenActionWinDefault(rt, MakeCommand(CMD_FIRSTFIELD)), ST_INTERNALERROR);
    EXPECT_TRUE(rt.windows.quit);
    EXPECT_EQ(ErrorLocationGet(rt).code, ST_INTERNALERROR);
    EXPECT_EQ(ErrorLocationGet(rt).module, MOD_SCREENS);
    EXPECT_NE(rt.out.find("=== box \"Assertion Fail\": ScreenActionSet\n"), std::string::npos) << rt.out;
    std::ifstream in(log, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "ScreenActionSet\r\nScreenActionWinDefault\r\n");
    std::remove(log.c_str());
}

// ---- Message boxes -----------------------------------------------------------------------------

TEST(MessageBox, AnswersFromTheScript) {
    // Each case gives the script, the box kind, the expected answer and the dump output. Answers
    // match regardless of case, and comment and blank lines are skipped. With no answer step, the
    // box is printed and takes its kind's default: No for kind 5, Cancel for 6 and 4, Ok for 0.
    struct Case {
        const char* script;
        std::uint16_t kind;
        platform::BoxAnswer answer;
        const char* out;
    } cases[] = {
        {"answer Yes\n", 5, platform::BoxAnswer::Yes, ""},
        {"answer no\n", 6, platform::BoxAnswer::No, ""},
        {"# a comment\n\nanswer Retry\n", 4, platform::BoxAnswer::Retry, ""},
        {"", 5, platform::BoxAnswer::No, "=== box \"Question\": Save?\n"},
        {"", 6, platform::BoxAnswer::Cancel, "=== box \"Question\": Save?\n"},
        {"", 0, platform::BoxAnswer::Ok, "=== box \"Question\": Save?\n"},
        {"", 4, platform::BoxAnswer::Cancel, "=== box \"Question\": Save?\n"},
        {"dump\nanswer Ok\n", 2, platform::BoxAnswer::Ok, "=== box \"Question\": Save?\n"},
        {"answer Retry\n", 5, platform::BoxAnswer::No,
         "!!! line 1: the box \"Question\" has no such answer; it takes its default\n"},
        {"key Tab\nanswer Yes\n", 5, platform::BoxAnswer::No, "=== box \"Question\": Save?\n"},
    };
    // An answer the kind does not offer is noted with its script line, and the default is taken
    // without printing the box. A key step before the answer also leaves the default.
    for (const Case& c : cases) {
        UiRuntime rt(c.script);
        EXPECT_EQ(WindowMessageBox(rt, TextView("Save?"), TextView("Question"), c.kind), c.answer) << c.script;
        EXPECT_EQ(rt.out, c.out) << c.script;
    }
}

TEST(MessageBox, QueuedAnswerAndTheWindowsBehind) {
    UiRuntime rt(
        "answer Cancel\n"
        "answer Yes\n");
    rt.ws->ProcessEvents(true);  // queues the first answer
    // The queued answer is taken without printing the box, and the second box reads the next step.
    EXPECT_EQ(WindowMessageBox(rt, TextView("a"), TextView("b"), 2), platform::BoxAnswer::Cancel);
    EXPECT_EQ(WindowMessageBox(rt, TextView("a"), TextView("b"), 6), platform::BoxAnswer::Yes);
    WinHandle w = OpenWindow(rt, 0, TextView("Main"), 1, 10, 0, nullptr);
    ShowTop(rt, -1);
    // The CRLF in the text is printed as a literal backslash-n within the one-line dump.
    EXPECT_EQ(WindowMessageBox(rt, TextView("Line one\r\nline two"), TextView("Note"), 1), platform::BoxAnswer::Ok);
    EXPECT_EQ(rt.out,
              "=== window 0 \"Main\"\n"
              "=== box \"Note\": Line one\\nline two\n");
    // After the box is gone, Main takes input again and has the focus back.
    EXPECT_TRUE(rt.ws->IsEnabled(w));
    EXPECT_EQ(rt.ws->Focus(), w);
}

TEST(MessageBox, AnswerBytes) {
    // Yes, Ok and Retry give the first byte before the comma, and No the first byte after it.
    // Cancel, Abort and None give 3 whatever the text.
    TextRef yn = TextView("Yy,Nn");
    EXPECT_EQ(AnswerByte(platform::BoxAnswer::Yes, yn), 'Y');
    EXPECT_EQ(AnswerByte(platform::BoxAnswer::Ok, yn), 'Y');
    EXPECT_EQ(AnswerByte(platform::BoxAnswer::Retry, yn), 'Y');
    EXPECT_EQ(AnswerByte(platform::BoxAnswer::No, yn), 'N');
    EXPECT_EQ(AnswerByte(platform::BoxAnswer::Cancel, yn), 3);
    EXPECT_EQ(AnswerByte(platform::BoxAnswer::Abort, yn), 3);
    EXPECT_EQ(AnswerByte(platform::BoxAnswer::None, yn), 3);
    EXPECT_EQ(AnswerByte(platform::BoxAnswer::Yes, TextView("Ss,Nn")), 'S');
}

TEST(MessageBox, NoWindowSystemNoBox) {
    // A CoreRuntime on which WindowsStart was never called has no window system, so the box
    // answers None.
    CoreRuntime rt;
    EXPECT_EQ(WindowMessageBox(rt, TextView("t"), TextView("c"), 0), platform::BoxAnswer::None);
}

// ---- Menus and the message loop --------------------------------------------------------------

StatusCode MenuChoice(ScreenLayer& rt, WinHandle menu, int item) {
    // Item 1 runs a nested modal form and logs whether the menu is enabled around it. Item 0
    // returns ST_FILENOTFOUND and any other item ST_OK.
    auto& u = static_cast<UiRuntime&>(rt);
    u.log.push_back("item " + std::to_string(item));
    if (item != 1) return item == 0 ? ST_FILENOTFOUND : ST_OK;
    // Clears the fields so the nested form has only the one Qty field.
    u.fields.clear();
    u.AddField("N:", 3);
    WinHandle f = OpenTestForm(u, "Qty");
    u.log.push_back(std::string("menu enabled: ") + (rt.ws->IsEnabled(menu) ? "yes" : "no"));
    RunModal(rt, f);
    u.log.push_back(std::string("menu enabled: ") + (rt.ws->IsEnabled(menu) ? "yes" : "no"));
    // Frees the current window record once the nested run is over.
    ScreenWindowFree(rt, ScreenWindowCurrentIndex(rt));
    return ST_OK;
}

// Opens a menu with one button per item at column 2, row i+1, ten cells wide and one cell high.
// Ids count up from ID_MENU_FIRST, so the second item is ID_MENU_FIRST + 1.
WinHandle OpenTestMenu(UiRuntime& rt, std::vector<std::string> items) {
    WinHandle m = OpenWindow(rt, 0, TextView("Main"), 3, 20, 0, MenuWindowProc);
    MenuWindowSetChoice(rt, m, MenuChoice);
    CellMetrics c = CellSize(rt);
    for (std::size_t i = 0; i < items.size(); ++i) {
        platform::Rect r{CellToPixel(rt, CellAxis::X, 2), CellToPixel(rt, CellAxis::Y, std::uint16_t(i + 1)),
                         10 * c.width, c.height};
        MakeButton(rt, m, r, TextView(items[i]), ID_MENU_FIRST + int(i), -1, 0);
    }
    ShowTop(rt, -1);
    return m;
}

TEST(MenuLoop, ChoosingAnItemRunsANestedModalForm) {
    UiRuntime rt(
        "click \"Second\"\n"
        "type 5\n"
        "dump\n"
        "key Enter\n"
        "click 1500\n");
    // The quotes around Second are dropped from its label, as the dump and the click step show.
    OpenTestMenu(rt, {"First", "'Second'"});
    EXPECT_EQ(RunMessageLoop(rt), 0);
    // Clicking Second runs item 1: the menu is disabled during the Qty form and enabled again
    // after Enter confirms it. "click 1500" then picks the button the log shows as item 0, whose
    // ST_FILENOTFOUND is reported before the loop ends with no window left.
    EXPECT_EQ(rt.out,
              "=== window 0 \"Main\"\n"
              " <First>\n"
              " <Second>\n"
              "=== window 5 \"Qty\"\n"
              "N:    *[5  ]\n"
              "            <Ok>\n"
              "=== window 0 \"Main\"\n"
              " *<First>\n"
              " <Second>\n");
    EXPECT_EQ(rt.log, (Log{"item 1", "menu enabled: no", "store 1=5", "confirm", "menu enabled: yes", "item 0"}));
    EXPECT_EQ(rt.reported, (std::vector<StatusCode>{ST_FILENOTFOUND}));
    EXPECT_TRUE(rt.windows.quit);
    EXPECT_EQ(StackDepth(rt.windows.stack), 0);
}

// Logs every command and returns 0 to each, close included.
StatusCode RefuseClose(ScreenLayer& rt, void*, ScreenCommand cmd) {
    auto& u = static_cast<UiRuntime&>(rt);
    u.log.push_back("cmd " + std::to_string(cmd));
    return 0;
}

TEST(MenuLoop, ScriptEndsAWindowThatRefusesToClose) {
    UiRuntime rt("");
    WinHandle m = OpenWindow(rt, 0, TextView("Main"), 1, 10, 0, MenuWindowProc);
    ScreenWindowMake(rt, 0, 0, 0, 0);
    ScreenActionSet(rt, RefuseClose, nullptr, nullptr);
    ShowTop(rt, -1);
    // With no script steps, the loop asks the window to close. It refuses both requests (the two
    // "cmd 17" entries), so the run ends with a note while the window still exists.
    RunMessageLoop(rt);
    EXPECT_EQ(rt.out,
              "=== window 0 \"Main\"\n"
              "!!! a window refused to close; the run ends\n");
    EXPECT_EQ(rt.log, (Log{"cmd 95", "cmd 17", "cmd 17"}));
    EXPECT_TRUE(rt.ws->Exists(m));
    EXPECT_TRUE(rt.windows.quit);
}

TEST(MenuLoop, ClosingTheLastWindowEndsTheLoop) {
    UiRuntime rt("close\n");
    WinHandle m = OpenWindow(rt, 0, TextView("Main"), 1, 10, 0, MenuWindowProc);
    ShowTop(rt, -1);
    // The close step removes the only window, and the loop ends with nothing printed and no script
    // step left.
    RunMessageLoop(rt);
    EXPECT_FALSE(rt.ws->Exists(m));
    EXPECT_TRUE(rt.windows.quit);
    EXPECT_EQ(rt.out, "");
    EXPECT_EQ(rt.hs->StepsLeft(), 0u);
}

// ---- Timers, posted events, check boxes, scrolling ---------------------------------------------

StatusCode LogAction(ScreenLayer& rt, void* data, ScreenCommand cmd) {
    // Logs external commands as code/argument, then does the usual form handling.
    auto& u = static_cast<UiRuntime&>(rt);
    if (CommandCode(cmd) == CMD_EXTERNALARG || CommandCode(cmd) == CMD_EXTERNAL)
        u.log.push_back("external " + std::to_string(CommandCode(cmd)) + "/" + std::to_string(CommandArg(cmd)));
    return TestFormAction(rt, data, cmd);
}

// Logs the timer id and posts an event to w with 1 on the first tick and 2 afterwards. ticks is
// the caller's counter.
void PollTimer(ScreenLayer& rt, WinHandle w, int id, void* data) {
    auto& u = static_cast<UiRuntime&>(rt);
    int& ticks = *static_cast<int*>(data);
    u.log.push_back("tick " + std::to_string(id));
    rt.ws->PostEvent(w, ++ticks == 1 ? 1 : 2, 3);
}

TEST(EventLoop, TimersFireBetweenStepsAndPostedEventsBecomeCommands) {
    UiRuntime rt(
        "dump\n"
        "key Esc\n");
    rt.AddField("N:", 3);
    WinHandle w = OpenTestForm(rt, "Scan", LogAction);
    int ticks = 0;
    // The callback writes through &ticks, so ticks must outlive every tick of timer 7.
    ASSERT_EQ(TimerStart(rt, w, 7, 350, PollTimer, &ticks), 0);
    RunModal(rt, w);
    // One tick comes before each of the two script steps. The first posted event arrives as
    // command 23 with argument 3, the second as 18 with argument 0.
    EXPECT_EQ(rt.log, (Log{"tick 7", "external 23/3", "tick 7", "external 18/0", "cancel"}));
    // TimerStop drops timer 7 before ticks goes out of scope.
    TimerStop(rt, w, 7);
}

TEST(EventLoop, CheckBoxesToggleAndDispatchTheirKeys) {
    // Each case gives the last script step, the expected log and the key left in slot 11.
    struct Case {
        const char* last;
        Log log;
        KeyCode lastKey;
    } cases[] = {
        {"key Enter\n", {"store 1=", "store 2=1", "confirm"}, KEY_ENTER},
        {"key Esc\n", {"store 1=", "cancel"}, KEY_ESC},
    };
    for (const Case& c : cases) {
        // Tab moves to B, Space ticks the box and dump shows it; then Enter or Esc ends the form.
        UiRuntime rt(std::string("key Tab\nkey Space\ndump\n") + c.last);
        rt.AddField("A:", 3);
        rt.AddField("B:", 3);
        WinHandle w = OpenTestForm(rt, "Box");
        WinHandle edit = rt.ws->ControlById(w, 2001);
        platform::ControlSpec box;
        box.cls = platform::ControlClass::CheckBox;
        box.parent = w;
        box.id = 2001;
        box.rect = rt.ws->WindowRect(edit);
        // The edit is destroyed before the check box is made, so id 2001 names only the box.
        rt.ws->Destroy(edit);
        // With the key filter on the box, Enter stores 2=1 and confirms, while Esc cancels without
        // storing B.
        InstallKeyFilter(rt, rt.ws->CreateControl(box));
        RunModal(rt, w);
        EXPECT_EQ(rt.out,
                  "=== window 5 \"Box\"\n"
                  "A:    [   ]\n"
                  "B:    *[x] 1\n"
                  "            <Ok>\n")
            << c.last;
        EXPECT_EQ(rt.log, c.log) << c.last;
        EXPECT_EQ(SysSlotGet(rt, 11), c.lastKey) << c.last;
    }
}

TEST(EventLoop, NoKeyFiltersWithTheCompatibilityBit) {
    UiRuntime rt(
        "key Tab\n"
        "dump\n");
    // Slot 20 set to 512 is the compatibility bit of the test's name; with it no key filters take
    // part.
    SysSlotSet(rt, 20, 512);
    rt.AddField("A:", 3);
    rt.AddField("B:", 3);
    RunModal(rt, OpenTestForm(rt, "Plain"));
    // Tab is the platform's own: focus to B; the focus handling still runs.
    EXPECT_EQ(rt.out,
              "=== window 5 \"Plain\"\n"
              "A:    [   ]\n"
              "B:    *[   ]\n"
              "            <Ok>\n");
    EXPECT_EQ(SysSlotGet(rt, 3), 1);  // without filters the fields take no part
}

TEST(EventLoop, ScrollingMovesWithinTheRange) {
    UiRuntime rt("");
    WinHandle w = OpenWindow(rt, 3, TextView("tall"), 40, 20, 0, FormWindowProc);
    WindowSlot* s = StackSlot(rt.windows.stack, w);
    // This form's vertical range is 230, so positions stay within 0 to 230.
    ASSERT_EQ(s->vRange, 230);
    struct Step {
        platform::ScrollRequest request;
        int pos;
        int expected;
    } steps[] = {
        {platform::ScrollRequest::LineForward, 0, 2}, {platform::ScrollRequest::PageForward, 0, 22},
        {platform::ScrollRequest::LineBack, 0, 20},   {platform::ScrollRequest::Track, 100, 100},
        {platform::ScrollRequest::End, 0, 230},       {platform::ScrollRequest::PageForward, 0, 230},
        {platform::ScrollRequest::Track, 999, 230},   {platform::ScrollRequest::Start, 0, 0},
        {platform::ScrollRequest::PageBack, 0, 0},
    };
    // Each step starts from the position the last one left. A line moves 2 and a page 20 (0, 2,
    // 22, 20), and Track sets pos directly. Every move is clamped, so PageForward at 230 and Track
    // 999 stay at 230, and PageBack at 0 stays at 0.
    for (const Step& st : steps) {
        platform::Event ev;
        ev.type = platform::EventType::Scroll;
        ev.window = w;
        ev.bar = platform::ScrollBar::Vertical;
        ev.request = st.request;
        ev.pos = st.pos;
        // The event goes straight to the sink, with no script step involved.
        rt.windows.sink.OnEvent(ev);
        EXPECT_EQ(StackSlot(rt.windows.stack, w)->vPos, st.expected) << int(st.request);
    }
    EXPECT_EQ(s->hRange, 0);
}

// ---- Texts, buttons, records ----------------------------------------------------------------------

TEST(WindowTexts, StatusLine) {
    UiRuntime rt("");
    // Slot 3 gives the text used when none is passed. Slot 11 is a comma list whose second item,
    // without its quotes, appears before the folder name.
    SlotSet(rt, 0, 3, TextView("Rubrella"));
    SlotSet(rt, 0, 11, TextView("server,'stock',user,secret"));
    // Fixed date and folder services make the line predictable.
    rt.windows.services.dateText = [](ScreenLayer&) { return TextView("12/05/26"); };
    rt.windows.services.folderName = [](ScreenLayer&) { return TextView("apps"); };
    // No web address unless the application sets one.
    struct Case {
        const char* address;
        const char* text;
        const char* line;
    };
    // A passed text replaces the slot 3 text, and an address adds a further section after the
    // folder name.
    const Case cases[] = {
        {"", "", " Rubrella  |  12/05/26  |  stock apps "},
        {"", "Orders", " Orders  |  12/05/26  |  stock apps "},
        {"www.example.com", "", " Rubrella  |  12/05/26  |  stock apps |  www.example.com  "},
        {"shop.example.org", "Orders", " Orders  |  12/05/26  |  stock apps |  shop.example.org  "},
    };
    for (const Case& c : cases) {
        SlotSet(rt, 0, CFG_WEBADDRESS, TextView(c.address));
        EXPECT_EQ(StatusLineText(rt, TextView(c.text)).str(), c.line) << c.address;
    }
}

TEST(WindowTexts, TitlesControlTextsAndBanner) {
    UiRuntime rt("dump\n");
    rt.AddField("N:", 6);
    WinHandle w = OpenTestForm(rt, "Old");
    EXPECT_EQ(WindowTitleSet(rt, w, TextView("New")), 0);
    EXPECT_EQ(ControlTextSet(rt, w, 2000, TextView("abcdefgh")), 0);
    // A control id the form lacks gives ST_WINDOWSCONTROLERROR.
    EXPECT_EQ(ControlTextSet(rt, w, 2999, TextView("x")), ST_WINDOWSCONTROLERROR);
    // The length argument cuts the text, so 3 gives abc.
    EXPECT_EQ(ControlTextGet(rt, rt.ws->ControlById(w, 2000), 3).str(), "abc");
    EXPECT_EQ(ControlTextGet(rt, rt.ws->ControlById(w, 2000)).str(), "abcdefgh");
    // 4242 is no control, so the returned text carries ST_BADINPUTDATA.
    EXPECT_EQ(TextStatus(ControlTextGet(rt, 4242)), ST_BADINPUTDATA);
    WinHandle pop = OpenWindow(rt, 8, TextView("Wait"), 2, 20, 0, nullptr);
    // The banner splits at CRLF, and each line is drawn indented by four spaces, as the dump
    // shows.
    PaintBanner(rt, pop, TextView("Reorganising\r\nplease wait"));
    RunModal(rt, pop);
    // The find skips the earlier output, which includes window 5.
    EXPECT_EQ(rt.out.substr(rt.out.find("=== window 8")),
              "=== window 8 \"Wait\"\n"
              "    Reorganising\n"
              "    please wait\n");
}

// Runtime whose attribute-table service lends out its own two-entry id and attribute arrays.
struct AttrRuntime : UiRuntime {
    std::uint16_t ids[2] = {0, 0};
    std::uint16_t attrs[2] = {0, 0};
    AttrRuntime() : UiRuntime("dump\n") {
        // The service returns pointers into the runtime, so AttributeTable edits ids and attrs in
        // place. The table has 2 entries each time.
        windows.services.attributeTable = [](ScreenLayer& rt, int, std::uint16_t** ids, std::uint16_t** attrs, int* n) {
            auto& a = static_cast<AttrRuntime&>(rt);
            *ids = a.ids;
            *attrs = a.attrs;
            *n = 2;
            return true;
        };
    }
};

TEST(WindowTexts, ButtonsAndTheAttributeTable) {
    AttrRuntime rt;
    rt.AddField("N:", 3);
    WinHandle w = OpenTestForm(rt, "Btn");
    platform::Rect r{CellToPixel(rt, CellAxis::X, 20), 1, 60, 20};
    // Attribute 5 takes the first entry for id 3008.
    EXPECT_NE(MakeButton(rt, w, r, TextView("'Save'"), 3008, 5, 0), 0u);
    EXPECT_EQ(AttributeTable(rt, w, 3008, -1), 5);
    EXPECT_EQ(AttributeTable(rt, w, 3008, 6), 6);  // replaced in its entry
    // 3009 takes the second, still free entry.
    EXPECT_EQ(AttributeTable(rt, w, 3009, 7), 7);
    EXPECT_EQ(AttributeTable(rt, w, 3010, 8), -1);  // no entry left
    EXPECT_EQ(AttributeTable(rt, w, 3010, -1), -1);
    // 999 is no window, so the lookup gives -1.
    EXPECT_EQ(AttributeTable(rt, 999, 3008, -1), -1);
    EXPECT_EQ(ConfirmButton(rt, w), 0);  // has one already
    // frame is taken after the first call, so the second call can be checked against it.
    platform::Rect frame = rt.ws->WindowRect(w);
    EXPECT_EQ(ConfirmButton(rt, w), 0);
    EXPECT_EQ(rt.ws->WindowRect(w).height, frame.height);
    RunModal(rt, w);
    // The Save button at column 20 shares the N: line, and the quotes in its text are dropped.
    EXPECT_EQ(rt.out,
              "=== window 5 \"Btn\"\n"
              "N:    *[   ]       <Save>\n"
              "            <Ok>\n");
}

// Runtime that records each recordSwitched call as a from/to pair.
struct SwitchRuntime : UiRuntime {
    std::vector<std::pair<int, int>> switches;
    SwitchRuntime() : UiRuntime("") {
        windows.services.recordSwitched = [](ScreenLayer& rt, int from, int to) {
            static_cast<SwitchRuntime&>(rt).switches.push_back({from, to});
        };
    }
};

TEST(WindowRecords, IndexesStayWhileOthersClose) {
    SwitchRuntime rt;
    OpenWindow(rt, 3, TextView("a"), 2, 10, 0, FormWindowProc);
    // ScreenWindowMake returns the index of the new record, 0 for the first.
    EXPECT_EQ(ScreenWindowMake(rt, 4, 2, 5, 3), 0);
    char* cur = ScreenWindowBuffer(rt, 0, SWB_CURRENT);
    ASSERT_NE(cur, nullptr);
    // The current buffer starts as 16 spaces, and the record copy starts 13 bytes into it.
    EXPECT_EQ(std::string(cur, 16), std::string(16, ' '));
    EXPECT_EQ(ScreenWindowBuffer(rt, 0, SWB_RECORDCOPY), cur + 13);
    OpenWindow(rt, 3, TextView("b"), 2, 10, 0, FormWindowProc);
    EXPECT_EQ(ScreenWindowMake(rt, 5, 0, 0, 0), 1);
    // With all sizes 0, the record has no buffer.
    EXPECT_EQ(ScreenWindowBuffer(rt, 1, SWB_CURRENT), nullptr);
    EXPECT_EQ(ScreenWindowSwitch(rt, 0), 0);
    // Freeing record 0 while it is current leaves record 1 current; the switches log shows this as
    // -1 to 1.
    EXPECT_EQ(ScreenWindowFree(rt, 0), 0);
    EXPECT_EQ(ScreenWindowAt(rt, 0), nullptr);
    ASSERT_NE(ScreenWindowAt(rt, 1), nullptr);
    EXPECT_EQ(ScreenWindowAt(rt, 1)->screen, 5);
    EXPECT_EQ(ScreenWindowCurrentIndex(rt), 1);
    EXPECT_EQ(ScreenWindowMake(rt, 6, 0, 0, 0), 0);  // the free entry is taken again
    // Index 7 was never made, so both calls fail and record no switch.
    EXPECT_EQ(ScreenWindowFree(rt, 7), ST_SCREENSTRUCTERR);
    EXPECT_EQ(ScreenWindowSwitch(rt, 7), ST_SCREENSTRUCTERR);
    // Only the explicit switch to 0 and the free of the current record were reported; making
    // records reported nothing.
    EXPECT_EQ(rt.switches, (std::vector<std::pair<int, int>>{{1, 0}, {-1, 1}}));
    EXPECT_EQ(ScreenWindowFree(rt, 0), 0);
    EXPECT_EQ(ScreenWindowFree(rt, 1), 0);
    EXPECT_EQ(ArrayCount(rt, 5), 0);
    // With every record freed, there is no current one.
    EXPECT_EQ(ScreenWindowCurrent(rt), nullptr);
}

// ---- The headless backend itself ----------------------------------------------------------------

TEST(Headless, ScriptMistakesAreNoted) {
    UiRuntime rt(
        "jump\n"
        "key Hyper\n"
        "click 77\n"
        "click \"Nope\"\n"
        "click x1\n"
        "answer Maybe\n"
        "type Peña\n"
        "dump\n");
    rt.AddField("N:", 6);
    // The title is in Windows-1252, and the dump prints it as UTF-8.
    WinHandle w = OpenTestForm(rt, "Se\xF1" "al");
    RunModal(rt, w);
    // Each bad step is noted with its script line and skipped, and the final dump still runs.
    EXPECT_EQ(rt.out,
              "!!! line 1: unknown step \"jump\"\n"
              "!!! line 2: unknown key \"Hyper\"\n"
              "!!! line 3: no control 77\n"
              "!!! line 4: no control \"Nope\"\n"
              "!!! line 5: bad control \"x1\"\n"
              "!!! line 6: unknown answer \"Maybe\"\n"
              "=== window 5 \"Señal\"\n"
              "N:    *[Peña  ]\n"
              "            <Ok>\n");
    // Typed as Windows-1252 (one byte for the n with tilde), shown as UTF-8.
    EXPECT_EQ(rt.fields[0].value, "");
}

TEST(Headless, StepsNotRunAreNotedAtTheEnd) {
    std::string out;
    {
        // The window system is scoped, so its destructor writes the note before out is checked.
        platform::HeadlessWindowSystem ws("dump\nkey Tab\n\n# done\nclose\n", &out);
        // Blank lines and comments are not steps, so the five lines hold 3 steps.
        EXPECT_EQ(ws.StepsLeft(), 3u);
        // One ProcessEvents call runs one step, the dump.
        ws.ProcessEvents(true);
        EXPECT_EQ(ws.StepsLeft(), 2u);
    }
    EXPECT_EQ(out, "!!! the run ended with 2 script step(s) not run\n");
}

}  // namespace
}  // namespace tessera
