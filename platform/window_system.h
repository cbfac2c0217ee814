// The window-system interface of the run-time.
//
// The run-time's logic owns every loop and all modality: it runs
// `while (!done) ws.ProcessEvents(true)`, enables and disables its own
// windows, keeps the window stack, translates keys and dispatches screen
// commands. A backend only creates and shows windows and controls, reports the
// user's input as events to the one event sink, and answers queries.
//
// Rules every backend keeps:
// - Texts cross this interface as Windows-1252 bytes. Backends convert at
//   their own edge.
// - Handles of windows and controls share one space; 0 is no handle. A handle
//   is never reused while the backend lives.
// - Rectangles are pixels. A top-level window's rectangle is its outer frame
//   in screen coordinates; a control's rectangle is relative to the client
//   area of its window.
// - Windows are created hidden and shown with Show. Nothing is destroyed by
//   the backend on its own: a user's wish to close a window arrives as a
//   CloseRequest event and the logic decides.
// - Focus and activation are decided by the logic. SetFocus and Activate
//   report nothing back; only moves the user causes (a click into another
//   control, the platform's own Tab handling in a control without key filter,
//   activating another window) are reported, after the backend has made them.
// - Disabled windows and controls receive no input.
// - Key and Char events go to the sink first for controls that have a key
//   filter; when the sink does not consume them the control's own handling
//   runs. Keys that a control does not use itself (Esc, function keys, Enter
//   outside a push button or list) are then offered to the top-level window
//   as a Key event whose control is 0.
// - Tab that a window holding the focus itself does not consume moves the
//   focus to its first control (Shift+Tab: its last), as a move by the user.
// - Events are delivered from ProcessEvents only, one at a time, in order.
//   The sink may call ProcessEvents again (nested loops), so a backend holds
//   no iterator or reference into its own tables across a delivery.
// - Message boxes do not block: OpenBox shows the box and returns; its answer
//   arrives as a BoxAnswered event. The logic waits for it in its own loop.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessera::platform {

using WinHandle = std::uint32_t;
inline constexpr WinHandle kNoWindow = 0;
using BoxHandle = std::uint32_t;

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct Size {
    int width = 0;
    int height = 0;
};

// The decoration of a top-level window.
enum class WindowStyle : std::uint8_t {
    Captioned,  // caption, system menu, minimise box
    Dialog,     // pop-up with caption, system menu and modal frame
    Plain,      // no decoration
};

// The character grid the logic laid the window out in: a cell's width in
// pixels and a row's height in hundredths of a pixel. Column c (from 0) starts
// at x = c * cellWidth + 1 and row r (from 0) at y = r * rowPitch100 / 100 + 1.
// Text front-ends and the headless dump use it to place controls in cells.
struct CellGrid {
    int cellWidth = 0;
    int rowPitch100 = 0;
};

struct WindowSpec {
    std::string_view className;  // windows of one class share their look
    std::string_view title;
    WindowStyle style = WindowStyle::Captioned;
    WinHandle owner = kNoWindow;  // stays above its owner
    Rect frame;
    int kind = 0;  // the run-time's window kind (0 to 11), for front-ends and the dump
    CellGrid grid;
};

enum class ControlClass : std::uint8_t {
    None,      // not a control (a top-level window or an unknown handle)
    Static,    // "STATIC": a label
    Edit,      // "EDIT": an edit field
    Button,    // "BUTTON": a push button
    CheckBox,  // "BUTTON" with the check-box style
    ListBox,   // "LISTBOX"
    Grid,      // a table of text cells with a current cell (the lines of a document)
};

enum ControlFlag : std::uint32_t {
    CTL_RIGHT = 1,        // text right-aligned (labels, edit fields)
    CTL_CENTER = 2,       // text centred (labels)
    CTL_READONLY = 4,     // edit field that cannot be typed in
    CTL_PASSWORD = 8,     // edit field that hides its text
    CTL_BORDER = 16,      // sunken edge
    CTL_MULTILINE = 32,   // edit field of several lines
    CTL_OWNERDRAW = 64,   // button whose drawing is left to the window
    CTL_DEFAULT = 128,    // push button pressed by Enter in the window
    CTL_DISABLED = 256,   // created disabled
    CTL_HIDDEN = 512,     // created hidden
};

// The content of a grid control: the width of each column in character
// cells, the rows (each a text per column) and the current cell (row and
// column from 0; -1 for none).
struct GridCells {
    std::vector<int> widths;
    std::vector<std::vector<std::string>> rows;
    int row = -1;
    int column = -1;
};

struct ControlSpec {
    ControlClass cls = ControlClass::Static;
    WinHandle parent = kNoWindow;  // a top-level window
    int id = 0;                    // numeric identifier, unique within its window by convention
    Rect rect;
    std::string_view text;  // caption or initial text
    std::uint32_t flags = 0;
};

enum class ShowMode : std::uint8_t { Hidden, Normal, Maximised };

enum class Key : std::uint8_t {
    None,
    Enter,
    Esc,
    Tab,
    Up,
    Down,
    Left,
    Right,
    PgUp,
    PgDn,
    Home,
    End,
    Space,
    Backspace,
    Delete,
    Insert,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Other,  // any key not named here (letters arrive as Char events)
};

enum KeyModifier : std::uint8_t {
    KMOD_SHIFT = 1,
    KMOD_CTRL = 2,
    KMOD_ALT = 4,
};

// What a control reports when the user acts on it.
enum class Notify : std::uint8_t {
    Clicked = 0,      // push button pressed; check box toggled (its state is already new)
    DoubleClick = 2,  // list entry chosen (double click, or Enter in the list)
    SelChange = 9,    // list selection moved
};

enum class ScrollBar : std::uint8_t { Horizontal, Vertical };

enum class ScrollRequest : std::uint8_t { LineBack, LineForward, PageBack, PageForward, Track, Start, End };

// The seven kinds of box, with their buttons:
// 0 OK (information), 1 OK (warning), 2 OK and Cancel (information),
// 3 OK (error), 4 Retry and Cancel (error), 5 Yes and No (information),
// 6 Yes, No and Cancel (information).
enum class BoxAnswer : std::uint8_t { None, Ok, Cancel, Yes, No, Retry, Abort, Ignore };

// The answer a box gets when the user closes it without choosing: Cancel, or
// No, or OK when the box has only that.
BoxAnswer BoxDefaultAnswer(int kind);
// Whether a box of the kind has a button for the answer.
bool BoxHasAnswer(int kind, BoxAnswer answer);

enum class EventType : std::uint8_t {
    Key,           // window, control (0: the window itself), key, mods
    Char,          // window, control, ch (a Windows-1252 byte)
    Command,       // window, control, id, notify
    FocusMoved,    // window, control (gained focus), other (lost focus, may be 0 or in another window)
    Activated,     // window: the user activated it
    CloseRequest,  // window: the user (or the script) asks it to close
    Scroll,        // window, bar, request, pos (the tracked position for Track)
    Timer,         // window, id
    Posted,        // window, id (the code given to PostEvent), param
    BoxAnswered,   // box, answer
    Quit,          // the quit signal posted with PostQuit
    Destroyed,     // never sent by a backend: the run-time tells its window procedures
};

struct Event {
    EventType type = EventType::Quit;
    WinHandle window = kNoWindow;
    WinHandle control = kNoWindow;
    WinHandle other = kNoWindow;
    Key key = Key::None;
    std::uint8_t mods = 0;
    unsigned char ch = 0;
    int id = 0;
    Notify notify = Notify::Clicked;
    ScrollBar bar = ScrollBar::Vertical;
    ScrollRequest request = ScrollRequest::LineForward;
    int pos = 0;
    long param = 0;
    BoxHandle box = 0;
    BoxAnswer answer = BoxAnswer::None;
};

class EventSink {
public:
    virtual ~EventSink() = default;
    // Returns true when the event was consumed. The answer matters for Key and
    // Char events: an unconsumed key gets the control's own handling.
    virtual bool OnEvent(const Event& ev) = 0;
};

// What the print dialog asks: the printer (a queue name), or a PDF file to
// print to instead, and the orientation of the pages.
struct PrinterChoice {
    std::string printer;
    std::string file;  // a Linux path; empty: print on the printer
    bool landscape = false;
};

struct TextMetrics {
    int aveCharWidth = 0;
    int charHeight = 0;
};

struct FontSpec {
    enum class Kind : std::uint8_t { System, FixedOem, Defined } kind = Kind::System;
    int charHeight = 0;  // Defined: pixels
    int charWidth = 0;   // Defined: average character width in pixels
    int weight = 400;
    std::string face;
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // "headless", "qt" ...
    virtual std::string_view Name() const = 0;

    // ---- Events ---------------------------------------------------------------
    virtual void SetEventSink(EventSink* sink) = 0;
    // Delivers the next event to the sink. Without block it delivers only what
    // is queued already and returns false when nothing was. With block it waits
    // for the next event (a backend that cannot wait, like the headless one,
    // makes one). Returns true when an event was delivered.
    virtual bool ProcessEvents(bool block) = 0;
    // While a procedure runs and no events are delivered: whether the user
    // pressed the stop key (Ctrl+Break) since the last call. Other input
    // waits for the event loop.
    virtual bool StopKeyPressed() { return false; }
    // Queues a Posted event for a window.
    virtual void PostEvent(WinHandle window, int code, long param) = 0;
    // Queues the Quit event.
    virtual void PostQuit() = 0;
    // Drops every queued event.
    virtual void DiscardEvents() = 0;

    // ---- Windows and controls ------------------------------------------------------
    virtual WinHandle CreateTopWindow(const WindowSpec& spec) = 0;
    virtual WinHandle CreateControl(const ControlSpec& spec) = 0;
    // Destroys a window with its controls and timers, or one control.
    virtual void Destroy(WinHandle h) = 0;
    virtual bool Exists(WinHandle h) = 0;
    // Windows: hidden, normal or maximised. Controls: hidden or shown.
    virtual void Show(WinHandle h, ShowMode mode) = 0;
    // Brings a top-level window to the front of the others.
    virtual void Activate(WinHandle window) = 0;
    virtual void Enable(WinHandle h, bool on) = 0;
    virtual bool IsEnabled(WinHandle h) = 0;
    // Moves the keyboard focus to a control or a window.
    virtual void SetFocus(WinHandle h) = 0;
    virtual WinHandle Focus() = 0;
    virtual WinHandle ControlById(WinHandle window, int id) = 0;
    // The identifier of a control, 0 for a window or an unknown handle.
    virtual int IdOf(WinHandle h) = 0;
    // The top-level window of a control (a window gives itself).
    virtual WinHandle WindowOf(WinHandle h) = 0;
    virtual ControlClass ClassOf(WinHandle h) = 0;
    // A window's title or a control's text. False for an unknown handle.
    virtual bool SetText(WinHandle h, std::string_view text) = 0;
    virtual bool GetText(WinHandle h, std::string* text) = 0;
    // Edit fields: the most characters the user can type (0: no limit).
    virtual void SetTextLimit(WinHandle edit, int chars) = 0;
    // Edit fields: selects the whole text, so that typing replaces it.
    virtual void SelectAll(WinHandle edit) = 0;
    virtual void SetCheck(WinHandle box, bool on) = 0;
    virtual bool IsChecked(WinHandle box) = 0;
    // Push buttons: shows the picture of a bitmap file (a run-time path)
    // instead of the caption. False when the file cannot be shown.
    virtual bool SetPicture(WinHandle button, std::string_view file) = 0;
    // Places or removes the key filter of an edit field or a check box.
    virtual void SetKeyFilter(WinHandle control, bool on) = 0;
    virtual bool HasKeyFilter(WinHandle control) = 0;

    // ---- List boxes --------------------------------------------------------------
    virtual void ListClear(WinHandle list) = 0;
    // Appends an entry; returns its index.
    virtual int ListAdd(WinHandle list, std::string_view text) = 0;
    virtual void ListSelect(WinHandle list, int index) = 0;
    // The selected entry, -1 for none.
    virtual int ListSelection(WinHandle list) = 0;

    // ---- Grids -------------------------------------------------------------------
    // Shows the cells of a grid: its columns (widths in character cells), its
    // rows of texts and the current cell. Backends without grids ignore it.
    virtual void GridSet(WinHandle grid, const GridCells& cells) {
        (void)grid;
        (void)cells;
    }
    // What a grid shows, as the user sees it. False for no grid.
    virtual bool GridGet(WinHandle grid, GridCells* cells) {
        (void)grid;
        (void)cells;
        return false;
    }

    // ---- Geometry -------------------------------------------------------------------
    // The desktop's work area; an empty rectangle when unknown.
    virtual Rect WorkArea() = 0;
    // What the frame of a style adds to the client area.
    virtual Size FrameExtra(WindowStyle style) = 0;
    // The width of a dialog frame.
    virtual int DialogFrameWidth() = 0;
    // Windows: the frame on the screen. Controls: relative to their window's client area.
    virtual Rect WindowRect(WinHandle h) = 0;
    // Any handle: its rectangle in screen coordinates.
    virtual Rect ScreenRect(WinHandle h) = 0;
    virtual Size ClientSize(WinHandle h) = 0;
    virtual void Move(WinHandle h, const Rect& r) = 0;
    // Shows or hides a scroll bar of a window and sets its range (0 to range),
    // page and position.
    virtual void SetScrollBar(WinHandle window, ScrollBar bar, bool shown, int range, int page,
                              int pos) = 0;
    // Moves the content of a window's client area by (dx, dy) pixels.
    virtual void ScrollContent(WinHandle window, int dx, int dy) = 0;
    // Paints the client area grey with the text in white, centred; the text
    // may hold several lines (CR LF). An empty text removes the banner.
    virtual void SetBanner(WinHandle window, std::string_view text) = 0;

    // ---- Fonts -------------------------------------------------------------------
    // Text metrics of the platform screen's font.
    virtual TextMetrics ScreenTextMetrics() = 0;
    // Gives a window and its controls a font, and redraws it.
    virtual bool SetFont(WinHandle window, const FontSpec& font) = 0;

    // ---- Timers ------------------------------------------------------------------
    // A Timer event for the window every ms milliseconds until stopped.
    virtual bool StartTimer(WinHandle window, int id, int ms) = 0;
    virtual void StopTimer(WinHandle window, int id) = 0;

    // ---- Message boxes -------------------------------------------------------------
    // Shows a box of one of the seven kinds above the owner (0: above
    // everything); 0 when it cannot be shown.
    virtual BoxHandle OpenBox(WinHandle owner, int kind, std::string_view caption,
                              std::string_view text) = 0;

    // ---- Help pages ----------------------------------------------------------------
    // Shows an HTML page (a run-time path) in the help window: one window
    // beside the run-time's own, outside the window stack, made on first use
    // and kept until the user closes it; links to pages of the same folder
    // are followed in it. False when the page cannot be shown.
    virtual bool ShowHelpPage(std::string_view title, std::string_view page) {
        (void)title;
        (void)page;
        return false;
    }

    // ---- Printing -------------------------------------------------------------------
    // Shows the print dialog, preset with the choice (the printer's name in
    // Windows-1252): 1 when the user chose to print (the choice filled in), 0
    // when the dialog was cancelled, -1 when this window system has none.
    virtual int ChoosePrinter(PrinterChoice* choice) {
        (void)choice;
        return -1;
    }
};

// The backend named by TESSERA_UI ("qt", "headless"); without it, the desktop
// one when a display is available. Null when the chosen backend is not
// available in this build, its plugin cannot be loaded, or it has no display.
//
// The desktop backend is a plugin, "tessera-qt.so", loaded only when it is
// chosen, so that a run without windows never loads Qt: the file named by
// TESSERA_QT_PLUGIN when that is set, else the one beside the program, else
// the one in the folder the build put it in.
std::unique_ptr<WindowSystem> CreateWindowSystem();
// Whether the environment names a display for the desktop backend: DISPLAY
// or WAYLAND_DISPLAY set, or QT_QPA_PLATFORM naming a platform.
bool DisplayAvailable();
// Whether this build has the desktop backend (its plugin was built).
bool DesktopBackendBuilt();
// The file the desktop backend's plugin is loaded from.
std::string DesktopPluginPath();
// A symbol of the desktop plugin, which is loaded when it is not yet; null
// with the reason in *problem.
void* DesktopPluginSymbol(const char* name, std::string* problem);
// Empty when CreateWindowSystem can choose a backend in this environment;
// otherwise what is wrong and how to run the program (named by program).
std::string WindowSystemProblem(std::string_view program);

}  // namespace tessera::platform
