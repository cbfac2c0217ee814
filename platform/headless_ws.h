// The headless window system: every window and control lives in memory; a
// script drives the input and the state is written out as text.
//
// Script: one step a line.
//   key NAME        a key for the focused control (or the top window): Enter,
//                   Esc, Tab, BackTab, Up, Down, Left, Right, PgUp, PgDn, Home,
//                   End, CtrlEnd, Space, Backspace, Delete, Insert, F1 ... F12
//   type TEXT       the characters of TEXT (UTF-8) typed into the focused control
//   click ID        the control with that identifier in the top window
//   click "Caption" the push button or check box with that caption in the top
//                   window, else the list entry with that text (it is selected)
//   answer A        the answer of the next message box: Yes, No, Ok, Cancel,
//                   Retry, Abort, Ignore
//   close           a close request on the top window
//   dump            writes the dump
//   # ...           a comment; blank lines are skipped too
// The top window is the front-most shown and enabled top-level window.
//
// Waiting: ProcessEvents(true) delivers a queued event when there is one.
// Otherwise every running timer fires once (once between two steps), or the
// next step runs. When the script is exhausted the windows are dumped once
// (unless the last step was a dump), then the top window gets close requests
// until no window is left; a window that outlives two close requests ends
// the run with the quit signal. The backend never blocks.
//
// Message boxes: a box takes the first queued answer. Without one, the steps
// that follow the step that opened it are read while they are comments,
// dumps (which show the box) or answers, and the first answer is taken.
// Without any, the box is dumped and gets its default answer (Cancel, or No,
// or OK when it has only that). An answer the box has no button for is noted
// and the default is taken instead.
//
// Dump: for every shown top-level window from the back to the front, a line
//   === window KIND "TITLE"
// followed by its content laid out in character cells (by the window's cell
// grid; positions are rounded to the nearest cell): labels as their text,
// edit fields as [text] padded to their width in cells (password fields show
// '*'), push buttons as <Caption>, check boxes as [x] Caption or [ ] Caption,
// list entries one a line, and the banner text centred. The control that has
// the focus gets a '*' in front. Items of one row are written left to right;
// one that would overlap the item before it starts right after it. Trailing
// blanks are cut. An open message box follows as
//   === box "CAPTION": TEXT
// A help page shown (ShowHelpPage) follows the windows, until the run ends,
// as its file name and then its text, a paragraph a line:
//   === help "TITLE": NAME
// Texts are written in UTF-8; a line break inside a text is written as \n.
// A step that cannot be carried out writes a line "!!! line N: reason".
#pragma once
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/script_player.h"
#include "platform/window_tree.h"

namespace tessera::platform {

// A window or control of the headless window system.
struct HeadlessNode : TreeNode {
    struct Bar {
        bool shown = false;
        int range = 0;
        int page = 0;
        int pos = 0;
    };

    // top-level windows
    std::string className;
    WindowStyle style = WindowStyle::Captioned;
    WinHandle owner = kNoWindow;
    int kind = 0;
    CellGrid grid;
    std::string banner;
    Bar hbar, vbar;
    int scrollX = 0, scrollY = 0;
    // controls
    bool checked = false;
    bool selectAll = false;
    std::size_t caret = 0;
    std::vector<std::string> items;
    std::string picture;
    // both
    Rect rect;
    std::string text;
    FontSpec font;
};

class HeadlessWindowSystem final : public WindowTree<HeadlessNode> {
public:
    // The fixed metrics of the headless screen.
    static constexpr int kWorkWidth = 800;
    static constexpr int kWorkHeight = 600;
    static constexpr int kFrameX = 8;   // left and right border together
    static constexpr int kFrameY = 30;  // caption and borders together
    static constexpr int kDialogFrame = 3;
    static constexpr int kCharWidth = 8;
    static constexpr int kCharHeight = 16;

    // Dumps are appended to *out.
    HeadlessWindowSystem(std::string_view script, std::string* out);
    // Dumps are written to the stream; with owns the stream is closed at the end.
    HeadlessWindowSystem(std::string_view script, std::FILE* out, bool owns);
    ~HeadlessWindowSystem() override;
    // The script's actions hold this object: it stays where it was made.
    HeadlessWindowSystem(const HeadlessWindowSystem&) = delete;
    HeadlessWindowSystem& operator=(const HeadlessWindowSystem&) = delete;

    std::string_view Name() const override { return "headless"; }
    // Called at every dump, before the dump is written (tests look at the
    // windows through the interface there).
    void OnDump(std::function<void()> fn) { onDump_ = std::move(fn); }

    void SetEventSink(EventSink* sink) override { sink_ = sink; }
    bool ProcessEvents(bool block) override;
    // The step "key CtrlBreak" when it is the next one (it is then taken).
    bool StopKeyPressed() override;
    void PostEvent(WinHandle window, int code, long param) override;
    void PostQuit() override;
    void DiscardEvents() override { queue_.clear(); }

    WinHandle CreateTopWindow(const WindowSpec& spec) override;
    WinHandle CreateControl(const ControlSpec& spec) override;
    void Destroy(WinHandle h) override;
    void Show(WinHandle h, ShowMode mode) override;
    void Activate(WinHandle window) override;
    void Enable(WinHandle h, bool on) override;
    void SetFocus(WinHandle h) override;
    bool SetText(WinHandle h, std::string_view text) override;
    bool GetText(WinHandle h, std::string* text) override;
    void SetTextLimit(WinHandle edit, int chars) override;
    void SelectAll(WinHandle edit) override;
    void SetCheck(WinHandle box, bool on) override;
    bool IsChecked(WinHandle box) override;
    bool SetPicture(WinHandle button, std::string_view file) override;

    void ListClear(WinHandle list) override;
    int ListAdd(WinHandle list, std::string_view text) override;
    void ListSelect(WinHandle list, int index) override;

    Rect WorkArea() override { return Rect{0, 0, kWorkWidth, kWorkHeight}; }
    Size FrameExtra(WindowStyle style) override;
    int DialogFrameWidth() override { return kDialogFrame; }
    Rect WindowRect(WinHandle h) override;
    Rect ScreenRect(WinHandle h) override;
    Size ClientSize(WinHandle h) override;
    void Move(WinHandle h, const Rect& r) override;
    void SetScrollBar(WinHandle window, ScrollBar bar, bool shown, int range, int page,
                      int pos) override;
    void ScrollContent(WinHandle window, int dx, int dy) override;
    void SetBanner(WinHandle window, std::string_view text) override;

    TextMetrics ScreenTextMetrics() override { return TextMetrics{kCharWidth, kCharHeight}; }
    bool SetFont(WinHandle window, const FontSpec& font) override;

    bool StartTimer(WinHandle window, int id, int ms) override;
    void StopTimer(WinHandle window, int id) override;

    BoxHandle OpenBox(WinHandle owner, int kind, std::string_view caption,
                      std::string_view text) override;
    bool ShowHelpPage(std::string_view title, std::string_view page) override;

    // The dump of the present state, as the dump step writes it.
    std::string DumpText();
    void DumpNow();
    // Scroll bar state of a window, for tests: shown, range.
    bool ScrollBarShown(WinHandle window, ScrollBar bar);
    int ScrollBarRange(WinHandle window, ScrollBar bar);
    // The steps of the script not run yet.
    std::size_t StepsLeft() const;

private:
    using Node = HeadlessNode;
    using Bar = HeadlessNode::Bar;
    struct Timer {
        WinHandle window;
        int id;
    };
    struct Box {
        BoxHandle handle;
        int kind;
        std::string caption;
        std::string text;
    };

    bool Deliver(const Event& ev) override;
    bool InputAllowed(WinHandle h) override;
    void EditKey(WinHandle edit, Key key, std::uint8_t mods) override;
    void InsertChar(WinHandle edit, unsigned char ch) override;
    void ToggleCheck(WinHandle box) override;
    int ListCount(WinHandle list) override;
    void Write(std::string_view text);
    void Note(std::string_view reason);
    ScriptActions Actions();
    void RunKey(Key key, std::uint8_t mods);
    void RunType(std::string_view text);
    void RunClick(const ScriptClick& what);
    void CloseRequest(WinHandle window);
    void Quit();
    void Click(WinHandle ctrl);
    void RenderWindow(WinHandle h, std::string& out);

    EventSink* sink_ = nullptr;
    WinHandle next_ = 1;
    std::deque<Event> queue_;
    std::vector<Timer> timers_;
    bool timersFired_ = false;
    std::vector<Box> boxes_;  // open boxes
    BoxHandle nextBox_ = 1;
    std::string* outText_ = nullptr;
    std::FILE* outFile_ = nullptr;
    bool ownsFile_ = false;
    std::function<void()> onDump_;
    ScriptPlayer player_;
    // The help window: its title, the page's file name and text (UTF-8).
    struct Help {
        bool shown = false;
        std::string title, name, text;
    } help_;
};

// The headless backend configured from the environment: the script from the
// file named by TESSERA_SCRIPT, the dump to the file named by TESSERA_DUMP or
// to standard output.
std::unique_ptr<WindowSystem> CreateHeadlessFromEnvironment();

}  // namespace tessera::platform
