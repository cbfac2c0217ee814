// The desktop backend on its own: modality, the focus the widgets really
// have, message boxes, timers and posted events in nested loops, texts
// through the code page, controls, scrolling, the banner and fonts.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/qt/qt_support.h"

namespace tessera {
namespace {

using Log = std::vector<std::string>;
using platform::BoxAnswer;
using platform::Key;

// Choice callback for the button windows: appends "item N" to the UiRuntime's log so tests can
// compare the sequence. The cast requires that rt really is a UiRuntime, which holds for every
// runtime these tests build.
StatusCode LogChoice(ScreenLayer& rt, WinHandle, int item) {
    static_cast<UiRuntime&>(rt).log.push_back("item " + std::to_string(item));
    return ST_OK;
}

// Opens a menu window that is one row taller than the item count and 20 cells wide. Each item gets
// a button at column 2, row i + 1, 12 cells wide and one cell high, with id ID_MENU_FIRST + i. For
// {"First", "Second"} that gives 3 rows, with buttons on rows 1 and 2. A click on button i reaches
// LogChoice as "item i".
WinHandle OpenButtons(UiRuntime& rt, int kind, const char* title, std::vector<std::string> items) {
    WinHandle m = OpenWindow(rt, kind, TextView(title), int(items.size()) + 1, 20, 0, MenuWindowProc);
    MenuWindowSetChoice(rt, m, LogChoice);
    CellMetrics c = CellSize(rt);
    for (std::size_t i = 0; i < items.size(); ++i) {
        platform::Rect r{CellToPixel(rt, CellAxis::X, 2), CellToPixel(rt, CellAxis::Y, std::uint16_t(i + 1)),
                         12 * c.width, c.height};
        MakeButton(rt, m, r, TextView(items[i]), ID_MENU_FIRST + int(i), -1, 0);
    }
    ShowTop(rt, -1);
    return m;
}

// Opening the test form over the menu disables the menu. Every kind of input sent to the menu
// below must leave both the event record and the logic's log untouched until the form closes.
TEST(QtModality, WindowsBelowAModalWindowGetNoInput) {
    QtRuntime rt;
    ASSERT_NE(rt.ws, nullptr);
    WinHandle menu = OpenButtons(rt, 0, "Main", {"First", "Second"});
    rt.AddField("N:", 4);
    WinHandle form = OpenTestForm(rt, "Entry");
    ShowTop(rt, -1);
    rt.Settle();
    // Without this the checks below would prove nothing, since an enabled menu could also ignore
    // input for other reasons.
    ASSERT_FALSE(rt.ws->IsEnabled(menu));
    WinHandle button = rt.ws->ControlById(menu, ID_MENU_FIRST);
    // The record's size before the input; if it is the same afterwards, no event from that input
    // reached the sink.
    std::size_t seen = rt.recorder.log.size();
    // Keys, characters, clicks and the close button of the window below.
    EXPECT_TRUE(platform::QtPressKey(*rt.ws, button, Key::Enter, 0));
    EXPECT_TRUE(platform::QtPressKey(*rt.ws, button, Key::Space, 0));
    EXPECT_TRUE(platform::QtPressKey(*rt.ws, menu, Key::Esc, 0));
    EXPECT_TRUE(platform::QtTypeText(*rt.ws, button, "x"));
    EXPECT_TRUE(platform::QtClick(*rt.ws, button));
    EXPECT_TRUE(platform::QtRequestClose(*rt.ws, menu));
    rt.Settle();
    EXPECT_EQ(rt.recorder.log.size(), seen);
    EXPECT_TRUE(rt.log.empty());
    // Both windows are still on the stack with the form on top, so neither Esc nor the close
    // request closed anything.
    EXPECT_EQ(StackDepth(rt.windows.stack), 2);
    EXPECT_EQ(TopWindow(rt), form);
    // The modal window itself takes them.
    WinHandle field = rt.ws->ControlById(form, ID_FIELD_FIRST);
    // Typing then Enter in the form's first field stores 42 and confirms, which closes the form
    // and enables the menu again.
    EXPECT_TRUE(platform::QtTypeText(*rt.ws, field, "42"));
    EXPECT_TRUE(platform::QtPressKey(*rt.ws, field, Key::Enter, 0));
    rt.Settle();
    EXPECT_EQ(rt.log, (Log{"store 1=42", "confirm"}));
    EXPECT_FALSE(rt.ws->Exists(form));
    EXPECT_TRUE(rt.ws->IsEnabled(menu));
    // And the menu again, now that it is enabled.
    EXPECT_TRUE(platform::QtClick(*rt.ws, button));
    rt.Settle();
    EXPECT_EQ(rt.log.back(), "item 0");
}

TEST(QtFocus, AFailedCheckTakesTheWidgetFocusBack) {
    QtRuntime rt;
    // Field A gets the third argument set, and the log below shows it refusing an empty value:
    // leaving A empty logs "store 1=" and the focus stays on A.
    rt.AddField("A:", 3, true);
    rt.AddField("B:", 3);
    WinHandle w = OpenTestForm(rt, "Checked");
    ShowTop(rt, -1);
    rt.Settle();
    WinHandle a = rt.ws->ControlById(w, ID_FIELD_FIRST);
    WinHandle b = rt.ws->ControlById(w, ID_FIELD_FIRST + 1);
    ASSERT_EQ(platform::QtFocusHandle(*rt.ws), a);
    // The click moves the widget focus; the check fails and moves it back
    // once the focus handling has returned.
    EXPECT_TRUE(platform::QtClick(*rt.ws, b));
    rt.Settle();
    EXPECT_EQ(rt.ws->Focus(), a);
    EXPECT_EQ(platform::QtFocusHandle(*rt.ws), a);
    // currentField counts from 1, so 1 is field A; after the accepted move below it becomes 2.
    EXPECT_EQ(ScreenWindowCurrent(rt)->currentField, 1);
    // Typed ahead: the click waits for the typing before it, so the check
    // passes and the move stands; Tab comes back with the text selected.
    ControlTextSet(rt, w, ID_FIELD_FIRST + 1, TextView("old"));
    EXPECT_TRUE(platform::QtTypeText(*rt.ws, a, "7"));
    EXPECT_TRUE(platform::QtClick(*rt.ws, b));
    rt.Settle();
    EXPECT_EQ(platform::QtFocusHandle(*rt.ws), b);
    EXPECT_EQ(ScreenWindowCurrent(rt)->currentField, 2);
    EXPECT_TRUE(platform::QtPressKey(*rt.ws, b, Key::Tab, platform::KMOD_SHIFT));
    EXPECT_TRUE(platform::QtPressKey(*rt.ws, a, Key::Tab, 0));
    rt.Settle();
    EXPECT_EQ(platform::QtFocusHandle(*rt.ws), b);
    platform::QtControlFacts facts;
    ASSERT_TRUE(platform::QtControlFactsOf(*rt.ws, b, &facts));
    EXPECT_TRUE(facts.selected);
    // Typing replaces the selection; a click on Ok right after the typing
    // takes the whole value over before the button's command.
    EXPECT_TRUE(platform::QtTypeText(*rt.ws, b, "new"));
    EXPECT_TRUE(platform::QtClick(*rt.ws, rt.ws->ControlById(w, ID_OK)));
    rt.Settle();
    // (BackTab takes field 2 over as it stands before moving back.)
    EXPECT_EQ(rt.log, (Log{"store 1=", "store 1=7", "store 2=old", "store 1=7", "store 2=new", "confirm"}));
    EXPECT_FALSE(rt.ws->Exists(w));
}

// Handle 0 sends the input to whichever widget holds the focus. Only the Tab, handled between the
// two texts, sends "34" on to field B.
TEST(QtFocus, KeysTypedAheadGoWhereTheFocusIsWhenTheirTurnComes) {
    QtRuntime rt;
    rt.AddField("A:", 3);
    rt.AddField("B:", 3);
    WinHandle w = OpenTestForm(rt, "Fast");
    ShowTop(rt, -1);
    rt.Settle();
    // All of it arrives at field A before any of it is handled.
    EXPECT_TRUE(platform::QtTypeText(*rt.ws, 0, "12"));
    EXPECT_TRUE(platform::QtPressKey(*rt.ws, 0, Key::Tab, 0));
    EXPECT_TRUE(platform::QtTypeText(*rt.ws, 0, "34"));
    EXPECT_TRUE(platform::QtPressKey(*rt.ws, 0, Key::Enter, 0));
    rt.Settle();
    EXPECT_EQ(rt.log, (Log{"store 1=12", "store 2=34", "confirm"}));
    EXPECT_FALSE(rt.ws->Exists(w));
}

TEST(QtFocus, MessageBoxesAndActivationsMoveNoField) {
    // The script's dump step calls the OnDump hook while the box is open; the answer step then
    // presses Ok.
    BackendRuntime rt(Backend::Qt, "dump\nanswer Ok\n");
    rt.AddField("A:", 3);
    rt.AddField("B:", 3);
    WinHandle w = OpenTestForm(rt, "Boxed");
    ShowTop(rt, -1);
    WinHandle b = rt.ws->ControlById(w, ID_FIELD_FIRST + 1);
    FocusControl(rt, b);
    Pump(rt);
    ASSERT_EQ(platform::QtFocusHandle(*rt.ws), b);
    rt.recorder.log.clear();
    bool boxHadFocus = false;
    // While the box is open, none of our widgets may hold the Qt focus; kNoWindow at that moment
    // shows that the box has it.
    rt.player->OnDump([&] { boxHadFocus = platform::QtFocusHandle(*rt.ws) == platform::kNoWindow; });
    EXPECT_EQ(WindowMessageBox(rt, TextView("Saved"), TextView("Note"), 2), BoxAnswer::Ok);
    EXPECT_TRUE(boxHadFocus);
    // Three pumps, the same as Settle, which BackendRuntime lacks.
    for (int i = 0; i < 3; ++i) Pump(rt);
    // Only the answer reached the logic; the field has the focus again.
    ASSERT_EQ(rt.recorder.log.size(), 2u);
    EXPECT_EQ(rt.recorder.log[0], "BoxAnswered - - answer 1");
    EXPECT_EQ(rt.ws->Focus(), b);
    EXPECT_EQ(platform::QtFocusHandle(*rt.ws), b);
    EXPECT_EQ(ScreenWindowCurrent(rt)->currentField, 2);
}

TEST(QtFocus, ClickingAnotherWindowActivatesIt) {
    QtRuntime rt;
    WinHandle main = OpenButtons(rt, 0, "Main", {"First", "Second"});
    // Kind 8 opens a second window over the first without disabling it, unlike the form in the
    // modality test, so a click on the main window is still taken.
    WinHandle sub = OpenButtons(rt, 8, "Other", {"Third"});
    rt.Settle();
    ASSERT_EQ(TopWindow(rt), sub);
    ASSERT_TRUE(rt.ws->IsEnabled(main));
    rt.recorder.log.clear();
    EXPECT_TRUE(platform::QtClick(*rt.ws, rt.ws->ControlById(main, ID_MENU_FIRST + 1)));
    rt.Settle();
    EXPECT_EQ(TopWindow(rt), main);
    // Events sit at even indices and the states after them at odd ones, hence indices 0, 2 and 4.
    // They are the activation, then the focus moving onto control 1501 (ID_MENU_FIRST + 1, the
    // second button), then that button's command.
    ASSERT_GE(rt.recorder.log.size(), 6u);
    EXPECT_EQ(rt.recorder.log[0], "Activated 'Main' -");
    EXPECT_EQ(rt.recorder.log[2], "FocusMoved 'Main' 1501 from 'Main'");
    EXPECT_EQ(rt.recorder.log[4], "Command 'Main' 1501 id 1501 notify 0");
    EXPECT_EQ(rt.log, (Log{"item 1"}));
    // Activations the logic makes itself are not reported back.
    rt.recorder.log.clear();
    WindowActivated(rt, sub);
    rt.Settle();
    // No entry may be an activation, whatever else settling delivers.
    for (const std::string& e : rt.recorder.log) EXPECT_EQ(e.find("Activated"), std::string::npos) << e;
}

// ---- Message boxes ---------------------------------------------------------------------------

TEST(QtMessageBox, KindsIconsButtonsAndAnswers) {
    // For each message box kind: the icon, the buttons in order and the Esc answer that the Qt box
    // must show. The first button is also expected as the Enter default.
    struct Case {
        int kind;
        const char* icon;
        std::vector<BoxAnswer> buttons;
        BoxAnswer escape;
    } cases[] = {
        {0, "information", {BoxAnswer::Ok}, BoxAnswer::Ok},
        {1, "warning", {BoxAnswer::Ok}, BoxAnswer::Ok},
        {2, "information", {BoxAnswer::Ok, BoxAnswer::Cancel}, BoxAnswer::Cancel},
        {3, "error", {BoxAnswer::Ok}, BoxAnswer::Ok},
        {4, "error", {BoxAnswer::Retry, BoxAnswer::Cancel}, BoxAnswer::Cancel},
        {5, "information", {BoxAnswer::Yes, BoxAnswer::No}, BoxAnswer::No},
        {6, "information", {BoxAnswer::Yes, BoxAnswer::No, BoxAnswer::Cancel}, BoxAnswer::Cancel},
    };
    // Script words indexed by the answer's numeric value. Entry 0 stands for None and is never
    // written into a script.
    const char* names[] = {"", "Ok", "Cancel", "Yes", "No", "Retry", "Abort", "Ignore"};
    for (const Case& c : cases) {
        // Every button of the box gives its answer; Esc gives the default.
        std::vector<BoxAnswer> answers = c.buttons;
        // None marks the Esc run, so each kind runs once per button and once more for Esc.
        answers.push_back(BoxAnswer::None);
        for (BoxAnswer want : answers) {
            std::string script = "dump\n";
            if (want != BoxAnswer::None) script += std::string("answer ") + names[int(want)] + "\n";
            // A fresh runtime for each answer, so every box starts with a new player and window
            // stack.
            BackendRuntime rt(Backend::Qt, script);
            WinHandle w = OpenButtons(rt, 0, "Main", {"First"});
            platform::QtBoxFacts seen;
            bool open = false;
            rt.player->OnDump([&] { open = platform::QtBoxFactsOf(*rt.ws, &seen); });
            if (want == BoxAnswer::None) {
                // Esc pressed in the box, from a timer running in the box's loop.
                TimerStart(rt, w, 1, 5, [](ScreenLayer& r, WinHandle, int, void*) {
                    platform::QtPressKeyInBox(*r.ws, Key::Esc);
                }, nullptr);
                rt.player.reset();
            }
            // The text holds code page bytes above 0x7F and a CR LF. The box must show them as
            // UTF-8 with a plain LF, as checked below.
            BoxAnswer got = WindowMessageBox(rt, TextView("Caf\xE9 \x80 10\r\nline two"), TextView("Caption"),
                                             std::uint16_t(c.kind));
            EXPECT_EQ(got, want == BoxAnswer::None ? c.escape : want) << c.kind << " " << int(want);
            // The Esc run has no dump step, so no box facts were captured to check.
            if (want == BoxAnswer::None) continue;
            ASSERT_TRUE(open) << c.kind;
            EXPECT_EQ(seen.caption, "Caption");
            EXPECT_EQ(seen.text, "Caf\xC3\xA9 \xE2\x82\xAC 10\nline two");
            EXPECT_EQ(seen.icon, c.icon) << c.kind;
            EXPECT_EQ(seen.buttons, c.buttons) << c.kind;
            EXPECT_EQ(seen.enter, c.buttons[0]) << c.kind;
            EXPECT_EQ(seen.escape, c.escape) << c.kind;
            // The windows are enabled again and the box is gone.
            EXPECT_TRUE(rt.ws->IsEnabled(w));
            // QtBoxFactsOf failing now shows that the box is closed.
            EXPECT_FALSE(platform::QtBoxFactsOf(*rt.ws, &seen));
        }
    }
}

// ---- Timers and posted events in nested loops ----------------------------------------------

struct Clock {
    int ticks = 0;
    // Ticks counted while the box was open, that is, from the second tick on.
    int ticksInBox = 0;
    // Posted events the window handled while the box was open.
    int postedInBox = 0;
    // True only while the first tick's WindowMessageBox is running.
    bool inBox = false;
    BoxAnswer answer = BoxAnswer::None;
    // Set after the box returns; the test's outer loop spins until then.
    bool done = false;
};

// Window procedure of the clock window. It takes only posted events with id 9, whose param carries
// the Clock, and counts those handled while the box is open. It returns false for everything else.
bool ClockProc(ScreenLayer& rt, WinHandle, const platform::Event& ev) {
    if (ev.type != platform::EventType::Posted || ev.id != 9) return false;
    auto* c = reinterpret_cast<Clock*>(ev.param);
    if (c->inBox) ++c->postedInBox;
    (void)rt;
    return true;
}

// The first tick opens a box and blocks inside it. The ticks that the box's nested loop keeps
// delivering each post an event, and the fourth of them answers the box. Ticks outside the box do
// nothing.
void ClockTick(ScreenLayer& rt, WinHandle w, int id, void* data) {
    auto* c = static_cast<Clock*>(data);
    ++c->ticks;
    if (c->ticks == 1) {
        // The box waits in a loop of its own, inside this tick.
        c->inBox = true;
        c->answer = WindowMessageBox(rt, TextView("Waiting"), TextView("Clock"), 2);
        c->inBox = false;
        // Stopped only after the box returns; the test later checks that no further tick arrives.
        TimerStop(rt, w, id);
        c->done = true;
        return;
    }
    if (!c->inBox) return;
    ++c->ticksInBox;
    rt.ws->PostEvent(w, 9, reinterpret_cast<long>(c));
    // Answering on the fourth tick inside the box ends its loop, so the first tick's
    // WindowMessageBox returns Ok.
    if (c->ticksInBox == 4) platform::QtAnswerBox(*rt.ws, BoxAnswer::Ok);
}

TEST(QtEventLoop, TimersAndPostedEventsRunInNestedLoops) {
    QtRuntime rt;
    WinHandle w = OpenWindow(rt, 0, TextView("Clock"), 2, 10, 0, ClockProc);
    ShowTop(rt, -1);
    Clock clock;
    ASSERT_EQ(TimerStart(rt, w, 7, 5, ClockTick, &clock), 0);
    while (!clock.done) rt.ws->ProcessEvents(true);
    EXPECT_EQ(clock.answer, BoxAnswer::Ok);
    EXPECT_GE(clock.ticksInBox, 4);
    // Four events are posted while the box is open. Only three need to be counted there, because
    // the fourth goes out together with the answer and may be handled after inBox is cleared.
    EXPECT_GE(clock.postedInBox, 3);
    // Stopped: no tick comes any more while another timer ticks three times.
    int ticks = clock.ticks;
    // A second timer proves that the loop still delivers ticks while clock.ticks stays where it
    // was.
    int other = 0;
    ASSERT_EQ(TimerStart(rt, w, 8, 20, [](ScreenLayer&, WinHandle, int, void* d) { ++*static_cast<int*>(d); }, &other),
              0);
    while (other < 3) rt.ws->ProcessEvents(true);
    TimerStop(rt, w, 8);
    EXPECT_EQ(clock.ticks, ticks);
}

// ---- Texts --------------------------------------------------------------------------------------

TEST(QtTexts, EveryByteOfTheCodePageCrossesBothWays) {
    QtRuntime rt;
    std::string all;
    // Every printable byte from 0x20 to 0xFF except 0x7F: 223 bytes.
    for (int b = 0x20; b <= 0xFF; ++b)
        if (b != 0x7F) all += static_cast<char>(b);
    WinHandle w = OpenButtons(rt, 0, "Main", {"First"});
    platform::ControlSpec spec;
    spec.parent = w;
    spec.rect = {1, 1, 200, 20};
    // The window itself is in the list too, so its title must round-trip as well.
    std::vector<WinHandle> handles{w};
    for (platform::ControlClass c : {platform::ControlClass::Static, platform::ControlClass::Edit,
                                     platform::ControlClass::Button, platform::ControlClass::CheckBox}) {
        spec.cls = c;
        // Ids 11 to 14, derived from the number of handles already made.
        spec.id = 10 + int(handles.size());
        handles.push_back(rt.ws->CreateControl(spec));
    }
    for (WinHandle h : handles) {
        ASSERT_TRUE(rt.ws->SetText(h, all));
        std::string back;
        ASSERT_TRUE(rt.ws->GetText(h, &back));
        EXPECT_EQ(back, all) << int(rt.ws->ClassOf(h));
    }
    // Line breaks of labels and multi-line fields keep their CR LF.
    spec.cls = platform::ControlClass::Edit;
    spec.flags = platform::CTL_MULTILINE;
    WinHandle memo = rt.ws->CreateControl(spec);
    // handles[1] is the Static label and memo is the multi-line edit.
    for (WinHandle h : {handles[1], memo}) {
        ASSERT_TRUE(rt.ws->SetText(h, "one\r\ntwo"));
        std::string back;
        rt.ws->GetText(h, &back);
        EXPECT_EQ(back, "one\r\ntwo");
    }
}

TEST(QtTexts, TypedCharactersArriveInTheCodePage) {
    QtRuntime rt;
    rt.AddField("N:", 8);
    WinHandle w = OpenTestForm(rt, "Se\xF1" "al");
    ShowTop(rt, -1);
    rt.Settle();
    WinHandle f = rt.ws->ControlById(w, ID_FIELD_FIRST);
    // Typed text is UTF-8, as Qt receives it; the field must store it in the code page.
    EXPECT_TRUE(platform::QtTypeText(*rt.ws, f, "Pe\xC3\xB1" "a \xE2\x82\xAC\xC5\x91"));
    rt.Settle();
    std::string text;
    rt.ws->GetText(f, &text);
    // The one letter outside the code page becomes '?'.
    EXPECT_EQ(text, "Pe\xF1" "a \x80?");
    // The title, set through the logic in the code page, must read back unchanged.
    std::string title;
    rt.ws->GetText(w, &title);
    EXPECT_EQ(title, "Se\xF1" "al");
}

// ---- Controls ----------------------------------------------------------------------------------------

TEST(QtControls, EditFieldStyles) {
    QtRuntime rt;
    WinHandle w = OpenButtons(rt, 0, "Main", {"First"});
    platform::ControlSpec spec;
    spec.cls = platform::ControlClass::Edit;
    spec.parent = w;
    spec.rect = {1, 30, 100, 20};
    // Flags for the edit, the text typed, the text expected back, and the facts Qt must show. A
    // read-only field keeps its empty text.
    struct Case {
        std::uint32_t flags;
        const char* typed;
        const char* text;
        bool password, readOnly, right;
    } cases[] = {
        {0, "abc", "abc", false, false, false},
        {platform::CTL_PASSWORD, "secret", "secret", true, false, false},
        {platform::CTL_READONLY, "abc", "", false, true, false},
        {platform::CTL_RIGHT | platform::CTL_BORDER, "12", "12", false, false, true},
    };
    int id = 50;
    for (const Case& c : cases) {
        spec.id = id++;
        spec.flags = c.flags;
        WinHandle e = rt.ws->CreateControl(spec);
        InstallKeyFilter(rt, e);
        ShowTop(rt, -1);
        // Focus first, then settle, so the typing below lands in this field.
        rt.ws->SetFocus(e);
        rt.Settle();
        EXPECT_TRUE(platform::QtTypeText(*rt.ws, e, c.typed));
        rt.Settle();
        std::string text;
        rt.ws->GetText(e, &text);
        EXPECT_EQ(text, c.text) << c.flags;
        platform::QtControlFacts facts;
        ASSERT_TRUE(platform::QtControlFactsOf(*rt.ws, e, &facts));
        EXPECT_EQ(facts.password, c.password) << c.flags;
        EXPECT_EQ(facts.readOnly, c.readOnly) << c.flags;
        EXPECT_EQ(facts.rightAligned, c.right) << c.flags;
    }
    // The limit holds for typing; a text the logic sets is kept whole.
    spec.id = id++;
    spec.flags = 0;
    WinHandle e = rt.ws->CreateControl(spec);
    rt.ws->SetTextLimit(e, 3);
    rt.ws->SetFocus(e);
    EXPECT_TRUE(platform::QtTypeText(*rt.ws, e, "abcdef"));
    rt.Settle();
    std::string text;
    rt.ws->GetText(e, &text);
    EXPECT_EQ(text, "abc");
    rt.ws->SetText(e, "longer text");
    rt.ws->GetText(e, &text);
    EXPECT_EQ(text, "longer text");
    // Select-all makes typing replace the whole text, within the limit.
    rt.ws->SelectAll(e);
    // With everything selected, "xyzw" replaces "longer text" and the limit of 3 cuts it to "xyz".
    EXPECT_TRUE(platform::QtTypeText(*rt.ws, e, "xyzw"));
    rt.Settle();
    rt.ws->GetText(e, &text);
    EXPECT_EQ(text, "xyz");
    // Hidden and disabled controls, and a hidden one shown again.
    spec.id = id++;
    spec.flags = platform::CTL_HIDDEN | platform::CTL_DISABLED;
    WinHandle h = rt.ws->CreateControl(spec);
    platform::QtControlFacts facts;
    platform::QtControlFactsOf(*rt.ws, h, &facts);
    EXPECT_FALSE(facts.shown);
    EXPECT_FALSE(facts.enabled);
    rt.ws->Show(h, platform::ShowMode::Normal);
    rt.ws->Enable(h, true);
    platform::QtControlFactsOf(*rt.ws, h, &facts);
    EXPECT_TRUE(facts.shown);
    EXPECT_TRUE(facts.enabled);
}

// A 2 x 2 bitmap of 24-bit pixels.
std::string WriteBitmap(const std::string& path) {
    const unsigned char bmp[] = {
        'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                         // file header
        40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0,  // info header
        0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 255, 0, 255, 0, 0, 0,  // a red and a green pixel, padded to 4 bytes
        255, 0, 0, 0, 0, 0, 0, 0,    // a blue and a black one
    };
    // The temporary stream writes and closes within this statement, so the file is complete by the
    // time the path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bmp), sizeof bmp);
    return path;
}

TEST(QtControls, PicturesOwnerDrawnButtonsAndCheckBoxes) {
    QtRuntime rt;
    WinHandle w = OpenButtons(rt, 0, "Main", {"First", "", "", ""});
    std::string file = WriteBitmap(std::string(TESSERA_BINARY_DIR) + "/qt_button.bmp");
    platform::Rect r{1, 42, 60, 30};
    // With BTN_PICTURE, the button takes the file path as its text and loads the picture from it.
    WinHandle pic = MakeButton(rt, w, r, TextView(file), 3001, -1, BTN_PICTURE);
    ASSERT_NE(pic, 0u);
    platform::QtControlFacts facts;
    platform::QtControlFactsOf(*rt.ws, pic, &facts);
    EXPECT_TRUE(facts.picture);
    std::string text;
    rt.ws->GetText(pic, &text);
    EXPECT_EQ(text, file);  // the caption stays the button's text
    // SetPicture fails both for a missing file and for an empty path on a plain menu button.
    EXPECT_FALSE(rt.ws->SetPicture(pic, "/nonexistent/none.bmp"));
    EXPECT_FALSE(rt.ws->SetPicture(rt.ws->ControlById(w, ID_MENU_FIRST), ""));
    // The bitmap is removed once the picture button exists; nothing after this reads it.
    std::remove(file.c_str());
    platform::ControlSpec spec;
    spec.cls = platform::ControlClass::Button;
    spec.parent = w;
    spec.id = 3002;
    spec.rect = r;
    spec.text = "Drawn";
    spec.flags = platform::CTL_OWNERDRAW;
    WinHandle drawn = rt.ws->CreateControl(spec);
    platform::QtControlFactsOf(*rt.ws, drawn, &facts);
    // An owner-drawn button shows as flat and keeps its caption.
    EXPECT_TRUE(facts.flat);
    rt.ws->GetText(drawn, &text);
    EXPECT_EQ(text, "Drawn");
    // A check box: the click toggles it before its command arrives.
    spec.cls = platform::ControlClass::CheckBox;
    spec.id = 3003;
    spec.rect = {70, 42, 100, 20};
    spec.flags = 0;
    WinHandle box = rt.ws->CreateControl(spec);
    // Settle before the click, so the new check box is on screen to receive it.
    rt.Settle();
    EXPECT_TRUE(platform::QtClick(*rt.ws, box));
    rt.Settle();
    EXPECT_TRUE(rt.ws->IsChecked(box));
    rt.ws->GetText(box, &text);
    EXPECT_EQ(text, "1");  // the caption of a checked box
    rt.ws->SetCheck(box, false);
    EXPECT_FALSE(rt.ws->IsChecked(box));
}

TEST(QtControls, ListBoxes) {
    QtRuntime rt;
    WinHandle w = OpenButtons(rt, 0, "Main", {"First"});
    platform::ControlSpec spec;
    spec.cls = platform::ControlClass::ListBox;
    spec.parent = w;
    spec.id = ID_LIST_FIRST;
    spec.rect = {1, 40, 100, 80};
    WinHandle l = rt.ws->CreateControl(spec);
    // ListAdd returns the new entry's index, 0 to 11.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(rt.ws->ListAdd(l, "Entry " + std::to_string(i)), i);
    EXPECT_EQ(rt.ws->ListSelection(l), -1);
    rt.ws->ListSelect(l, 3);
    EXPECT_EQ(rt.ws->ListSelection(l), 3);
    // An index past the end clears the selection rather than keeping 3.
    rt.ws->ListSelect(l, 99);
    EXPECT_EQ(rt.ws->ListSelection(l), -1);
    rt.Settle();
    rt.recorder.log.clear();
    // Keys move the selection as the headless backend moves it.
    rt.ws->SetFocus(l);
    // Starting from no selection, every key except the second Home changes the selection, ending
    // on the last entry, 11.
    for (Key k : {Key::Down, Key::PgDn, Key::PgDn, Key::Up, Key::Home, Key::Home, Key::End})
        platform::QtPressKey(*rt.ws, l, k, 0);
    rt.Settle();
    EXPECT_EQ(rt.ws->ListSelection(l), 11);
    int changes = 0;
    // 1700 is the list's id (ID_LIST_FIRST). Each selection change must log one command with
    // notify 9.
    for (const std::string& e : rt.recorder.log)
        if (e == "Command 'Main' 1700 id 1700 notify 9") ++changes;
    EXPECT_EQ(changes, 6);  // the second Home changes nothing
    rt.ws->ListClear(l);
    EXPECT_EQ(rt.ws->ListSelection(l), -1);
    // After ListClear, indices start again at 0.
    EXPECT_EQ(rt.ws->ListAdd(l, "again"), 0);
}

// ---- Geometry, scrolling and the banner --------------------------------------------------------

TEST(QtGeometry, ATallWindowScrollsItsContent) {
    QtRuntime rt;
    platform::Rect area = rt.ws->WorkArea();
    ASSERT_GT(area.height, 0);
    // More rows than the screen holds.
    int rows = area.height / 20 + 10;
    WinHandle w = OpenWindow(rt, 3, TextView("Tall"), rows, 20, 0, FormWindowProc);
    ScreenWindowMake(rt, 0, 0, 0, 0);
    platform::ControlSpec spec;
    spec.cls = platform::ControlClass::Static;
    spec.parent = w;
    spec.id = ID_LABEL_FIRST;
    spec.rect = {CellToPixel(rt, CellAxis::X, 1), CellToPixel(rt, CellAxis::Y, 3), 100, 20};
    spec.text = "Row 3";
    WinHandle label = rt.ws->CreateControl(spec);
    ShowTop(rt, -1);
    rt.Settle();
    WindowSlot* s = StackSlot(rt.windows.stack, w);
    // A positive vRange shows that the window was clipped to the screen and given room to scroll.
    ASSERT_GT(s->vRange, 0);
    platform::QtControlFacts facts;
    platform::QtControlFactsOf(*rt.ws, label, &facts);
    EXPECT_TRUE(facts.vBar);
    platform::Rect frame = rt.ws->WindowRect(w);
    EXPECT_LE(frame.height, area.height);
    EXPECT_LT(rt.ws->ClientSize(w).width, frame.width);
    int y = rt.ws->WindowRect(label).y;
    struct Step {
        int action;
        int pos;
    } steps[] = {{0, 2}, {2, 22}, {1, 20}, {3, 0}, {3, 0}};
    for (const Step& st : steps) {
        EXPECT_TRUE(platform::QtScrollBarAction(*rt.ws, w, platform::ScrollBar::Vertical, st.action));
        rt.Settle();
        EXPECT_EQ(StackSlot(rt.windows.stack, w)->vPos, st.pos) << st.action;
        platform::QtControlFactsOf(*rt.ws, label, &facts);
        EXPECT_EQ(facts.scrollY, st.pos);
        EXPECT_EQ(rt.ws->WindowRect(label).y, y - st.pos);
    }
}

TEST(QtGeometry, WindowsSitWhereTheLogicPutsThem) {
    QtRuntime rt;
    WinHandle w = OpenButtons(rt, 0, "Main", {"First"});
    platform::Rect r = rt.ws->WindowRect(w);
    WinHandle b = rt.ws->ControlById(w, ID_MENU_FIRST);
    EXPECT_EQ(rt.ws->WindowRect(b).x, CellToPixel(rt, CellAxis::X, 2));
    EXPECT_EQ(rt.ws->WindowRect(b).y, CellToPixel(rt, CellAxis::Y, 1));
    // After Move only the size is compared; the position is not checked.
    platform::Rect moved{r.x + 10, r.y + 20, r.width + 30, r.height + 40};
    rt.ws->Move(w, moved);
    platform::Rect now = rt.ws->WindowRect(w);
    EXPECT_EQ(now.width, moved.width);
    EXPECT_EQ(now.height, moved.height);
    platform::Size extra = rt.ws->FrameExtra(platform::WindowStyle::Captioned);
    // The client width is the frame width minus FrameExtra for a captioned window, for example
    // (r.width + 30) - extra.width.
    EXPECT_EQ(rt.ws->ClientSize(w).width, moved.width - extra.width);
    platform::Rect screen = rt.ws->ScreenRect(b);
    EXPECT_GE(screen.x, now.x);
    EXPECT_EQ(screen.width, rt.ws->WindowRect(b).width);
}

TEST(QtGeometry, TheBannerPaintsTheClientAreaGrey) {
    QtRuntime rt;
    // A kind 8 window with no procedure, 3 rows by 30 cells, used only to hold the banner.
    WinHandle w = OpenWindow(rt, 8, TextView("Wait"), 3, 30, 0, nullptr);
    PaintBanner(rt, w, TextView("Reorganising\r\nplease wait"));
    ShowTop(rt, -1);
    rt.Settle();
    std::string path = std::string(TESSERA_BINARY_DIR) + "/qt_banner.png";
    ASSERT_TRUE(platform::QtSaveImage(*rt.ws, w, path));
    platform::QtImageFacts facts;
    ASSERT_TRUE(platform::QtReadImageFacts(path, &facts));
    // The background must be 0x808080 grey, and more than 50 light pixels must appear on it where
    // the text was drawn.
    EXPECT_EQ(facts.background, 0x808080u);
    EXPECT_GT(facts.lightPixels, 50);
    std::remove(path.c_str());
}

// ---- Fonts -------------------------------------------------------------------------------------

TEST(QtFonts, CellsComeFromTheFontMetrics) {
    QtRuntime rt;
    WinHandle w = OpenButtons(rt, 0, "Main", {"First"});
    WinHandle b = rt.ws->ControlById(w, ID_MENU_FIRST);
    // The screen's own font gives the cells when no screen font is defined.
    platform::TextMetrics m = rt.ws->ScreenTextMetrics();
    platform::QtFontFacts sys;
    ASSERT_TRUE(platform::QtFontOf(*rt.ws, b, &sys));
    EXPECT_EQ(m.aveCharWidth, sys.aveCharWidth);
    EXPECT_EQ(m.charHeight, sys.height);
    // With fontCount 0, the cell is expected to be one pixel wider and three higher than the
    // screen font: an aveCharWidth of 7 and a height of 16 would give 8 x 19.
    rt.layout.fontCount = 0;
    CellMetrics c = CellSize(rt);
    EXPECT_EQ(c.width, m.aveCharWidth + 1);
    EXPECT_EQ(c.height, m.charHeight + 3);
    // With no screen font, mode 2 takes the platform's fixed font.
    ASSERT_EQ(SetWindowFont(rt, w, 2), 0);
    platform::QtFontFacts fixed;
    platform::QtFontOf(*rt.ws, b, &fixed);
    EXPECT_TRUE(fixed.fixedPitch) << fixed.family;
    // The entry point's font: cell 26 high and 9 wide, bold "Courier New",
    // made 23 pixels high and 8 wide on Liberation Mono.
    AddScreenFont(rt, 26, 9, 700, "Courier New");
    ASSERT_EQ(SetWindowFont(rt, w, 2), 0);
    platform::QtFontFacts courier;
    ASSERT_TRUE(platform::QtFontOf(*rt.ws, b, &courier));
    EXPECT_EQ(courier.family, "Liberation Mono");
    EXPECT_TRUE(courier.fixedPitch);
    EXPECT_EQ(courier.weight, 700);
    // The width must match exactly, while the height only has to fall between 21 and 23.
    EXPECT_EQ(courier.aveCharWidth, 8);
    EXPECT_LE(courier.height, 23);
    EXPECT_GE(courier.height, 21);
    // Mode 0 goes back to the system font.
    ASSERT_EQ(SetWindowFont(rt, w, 0), 0);
    platform::QtFontFacts back;
    platform::QtFontOf(*rt.ws, b, &back);
    // Mode 0 must restore the family and height exactly as they were before mode 2.
    EXPECT_EQ(back.family, sys.family);
    EXPECT_EQ(back.height, sys.height);
}

// ---- Choosing the backend ------------------------------------------------------------------------

TEST(QtChoice, TheEnvironmentChoosesTheDesktopBackend) {
    // This process runs offscreen: QT_QPA_PLATFORM counts as a display.
    ASSERT_TRUE(platform::DisplayAvailable());
    EXPECT_TRUE(platform::DesktopBackendBuilt());
    // WindowSystemProblem returns an empty text for this name. CreateWindowSystem then picks Qt,
    // which both Name and IsQtBackend report.
    EXPECT_EQ(platform::WindowSystemProblem("rubrella"), "");
    std::unique_ptr<platform::WindowSystem> ws = platform::CreateWindowSystem();
    ASSERT_NE(ws, nullptr);
    EXPECT_EQ(ws->Name(), "qt");
    EXPECT_TRUE(platform::IsQtBackend(*ws));
}

}  // namespace
}  // namespace tessera
