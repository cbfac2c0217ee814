// Windows and the event loop: the window stack, the twelve window kinds and
// their geometry, window records, the event handling that turns input into
// screen commands, dispatch to the handlers of the current window, modal runs
// and the message loop.
#pragma once
#include <cstdint>
#include <memory>

#include "core/status.h"
#include "core/text.h"
#include "platform/window_system.h"
#include "screens/keys.h"
#include "screens/scanner.h"

namespace tessera {

struct ScreenLayer;
using platform::WinHandle;

// ---- Handlers ------------------------------------------------------------------------

// The action handler of a window record: called with a screen command, returns
// a result (see Dispatch).
using ActionHandler = StatusCode (*)(ScreenLayer& rt, void* data, ScreenCommand cmd);
// The key handler: called after the action handler with the record's mode
// before and after the command; returns the next command to run, or -1.
using KeyHandler = int (*)(ScreenLayer& rt, void* data, int modeBefore, int modeAfter, ScreenCommand cmd);
// A window procedure: sees every event of its window first; returns true when
// it handled the event, false to leave it to the common handling.
using WindowProc = bool (*)(ScreenLayer& rt, WinHandle window, const platform::Event& ev);
// The choice handler of a menu window without an action handler.
using MenuChoiceFn = StatusCode (*)(ScreenLayer& rt, WinHandle menu, int item);
using TimerFn = void (*)(ScreenLayer& rt, WinHandle window, int id, void* data);

// ---- Window records ------------------------------------------------------------------

// The record of a window that shows a screen; kept in run-time array 5.
struct ScreenWindow {
    std::int16_t screen = -1;          // the loaded screen shown
    std::uint8_t mainFile = 0;         // the screen's main data file
    std::uint16_t currentField = 0;    // field with the focus, 0 for none (mirrored in _CUREDFLD)
    std::uint16_t indexNumber = 1;     // index of the main file used for searching
    std::int16_t lines = -1;           // lines store of a document window, -1 for none
    std::uint16_t lookupField = 0;     // field whose help or lookup runs
    std::uint8_t mode = 0;             // the maintenance mode
    std::uint16_t flags = 0;           // SW_NOHANDLERS: the window takes no handlers
    WinHandle window = platform::kNoWindow;
    ActionHandler action = nullptr;
    KeyHandler keys = nullptr;
    void* data = nullptr;
    // One block: current values, saved values (valueLength each), then two
    // copies of the main file's record (recordLength each); blank-filled.
    char* buffers = nullptr;
    std::uint16_t valueLength = 0;
    std::uint16_t recordLength = 0;
    bool inUse = false;
};
enum : std::uint16_t { SW_NOHANDLERS = 0x80 };
enum : int { SWB_CURRENT = 0, SWB_SAVED = 1, SWB_RECORD = 2, SWB_RECORDCOPY = 3 };

// What the window code needs of the loaded screens, the formats and the
// scanner. Each is optional; the defaults behave as a screen without fields.
struct ScreenServices {
    // The current window record changed from one index to another (switch the
    // current screen, set _KEYMAP from it, keep the record copies).
    void (*recordSwitched)(ScreenLayer& rt, int from, int to) = nullptr;
    // The leaving check (ALARM$) of field n of the current screen: 0 passes,
    // 126 fails (its detail recorded), other statuses are errors.
    StatusCode (*fieldCheck)(ScreenLayer& rt, int field) = nullptr;
    // The edit order of field n, 0 when it is not editable.
    int (*editOrder)(ScreenLayer& rt, int field) = nullptr;
    // The next (dir 1) or previous (dir -1) field in edit order; field 0 gives
    // the first; -1 when there is none.
    int (*nextField)(ScreenLayer& rt, int field, int dir) = nullptr;
    // The most characters field n holds.
    int (*fieldLength)(ScreenLayer& rt, int field) = nullptr;
    // Converts a typed text to field n's stored form and stores it with the
    // user-entry flags 118; a status of 128 or more fails.
    StatusCode (*storeTyped)(ScreenLayer& rt, int field, TextRef text) = nullptr;
    // Restores field n from the saved values.
    StatusCode (*restoreField)(ScreenLayer& rt, int field) = nullptr;
    // The first field after the lines block, -1 when none.
    int (*pastLines)(ScreenLayer& rt) = nullptr;
    // The display text of a value of a type letter (for check-box captions).
    TextRef (*displayValue)(ScreenLayer& rt, char type, TextRef value, std::uint16_t width) = nullptr;
    // The identifier and attribute arrays of a screen; false when it keeps none.
    bool (*attributeTable)(ScreenLayer& rt, int screen, std::uint16_t** ids, std::uint16_t** attrs,
                           int* count) = nullptr;
    // Today's date in display form 8, and the name of the current working
    // folder, for the status line.
    TextRef (*dateText)(ScreenLayer& rt) = nullptr;
    TextRef (*folderName)(ScreenLayer& rt) = nullptr;
    // Keyboard capture of a scanner: while active, keys pass to the field
    // unchanged; every character typed into a field is offered to scannerChar
    // first, which returns true when it kept the character from the field.
    bool (*scannerActive)(ScreenLayer& rt, WinHandle control) = &ScannerCapturing;
    bool (*scannerChar)(ScreenLayer& rt, WinHandle control, unsigned char ch) = &ScannerChar;
};

// ---- The window stack ------------------------------------------------------------------

constexpr int kMaxWindows = 32;

struct WindowSlot {
    WinHandle handle = platform::kNoWindow;  // 0: free
    std::int16_t owner = -1;                 // index of the ScreenWindow shown, -1 for none
    std::int16_t showKind = 0;               // 0 normal, 4 maximised
    // Kept by the run-time beside the stack entry.
    WindowProc proc = nullptr;
    MenuChoiceFn choice = nullptr;
    std::uint8_t kind = 0;
    bool modal = false;
    bool ended = false;    // a modal run on the window was ended by the logic
    bool closing = false;  // being destroyed
    std::uint32_t seq = 0;
    WinHandle lastFocus = platform::kNoWindow;
    int contentWidth = 0, contentHeight = 0;
    int hRange = 0, vRange = 0, hPos = 0, vPos = 0;
};

struct WindowStack {
    WindowSlot slots[kMaxWindows];
    std::uint8_t order[kMaxWindows] = {};
    std::int16_t depth = -1;  // -1: never used
};

// Pure stack operations.
// A handle already in the stack moves to the top and takes the value; a new
// one takes the first free slot. A full stack refuses with 179.
StatusCode StackPush(WindowStack& s, WinHandle h, std::int16_t value);
// Removes the handle's own entry; false for an unknown handle.
bool StackRemove(WindowStack& s, WinHandle h);
WinHandle StackTop(const WindowStack& s);
// The slot of a handle, null when unknown.
WindowSlot* StackSlot(WindowStack& s, WinHandle h);
// The value of a handle's slot, -1 when unknown.
std::int16_t StackValue(const WindowStack& s, WinHandle h);
int StackDepth(const WindowStack& s);
// The handle at a position of the order list (0 is the bottom).
WinHandle StackAt(const WindowStack& s, int position);

// ---- Geometry ----------------------------------------------------------------------------

enum : std::uint16_t { WS_AT_FOCUS = 0x40 };

// Everything the placement of a window depends on.
struct GeometryInput {
    int cellWidth = 0;
    int cellHeight = 0;
    int columns = 0;  // -1: the layout's columns
    int rows = 0;     // -1: the layout's rows
    // The layout in force.
    int layoutColumns = 80, layoutRows = 25, hMargin = 0, vMargin = 0, extraRows = 0, spacing = 0;
    bool fixedScreen = false;  // the entry point fixed the screen size
    platform::Rect area;       // the usable screen area
    platform::Size frame;      // what the platform's frame adds for the style
    int dialogFrame = 0;
    bool hasOwner = false;
    platform::Rect owner;  // the owner's frame
    bool atFocus = false;  // style flag 0x40 with a control that has the focus
    platform::Rect focus;  // that control, on the screen
    int maxRows = 0;       // _WMAXROW
    bool cascade = false;  // bit 8 of _SCRSTAT
};

struct GeometryResult {
    platform::Rect frame;
    int contentWidth = 0;
    int contentHeight = 0;
    bool hBar = false;
    bool vBar = false;
    int hRange = 0;
    int vRange = 0;
};

GeometryResult WindowGeometry(const GeometryInput& in);

// ---- Module state ------------------------------------------------------------------------

struct ScreenLayer;

class WindowsSink final : public platform::EventSink {
public:
    ScreenLayer* rt = nullptr;
    bool OnEvent(const platform::Event& ev) override;
};

constexpr int kMaxTimers = 8;
constexpr int kMaxDeferred = 8;

struct WindowsState {
    WindowStack stack;
    std::int16_t currentRecord = -1;
    std::int16_t currentScreen = -1;  // the loaded screen that is current (screens/screendef.h)
    // The hooks of the forms (screens/forms.h): process hooks by number, help.
    void (*formHooks[25])() = {};
    void (*formHelpHook)() = nullptr;
    bool quit = false;
    std::uint32_t seq = 0;
    int boxDepth = 0;
    struct BoxWait {
        platform::BoxHandle box = 0;
        platform::BoxAnswer answer = platform::BoxAnswer::None;
    } boxes[8];
    struct TimerEntry {
        WinHandle window = platform::kNoWindow;
        int id = 0;
        TimerFn fn = nullptr;
        void* data = nullptr;
    } timers[kMaxTimers];
    // Statuses raised while a focus change runs; shown once it has completed.
    int focusDepth = 0;
    StatusCode deferred[kMaxDeferred] = {};
    int deferredCount = 0;
    ScreenServices services;
    // Scanner input (screens/scanner.h).
    ScannerState scanner;
    // Shows a status to the user; the message module's ShowStatus at
    // integration. Without it a box shows the code.
    void (*showStatus)(ScreenLayer& rt, StatusCode st) = nullptr;
    // The file the assertion failures are appended to.
    const char* assertLog = "assertions.log";
    WindowsSink sink;
};

// Creates the window system named by the environment when the ScreenLayer has
// none yet, and connects its events to the window code.
StatusCode WindowsStart(ScreenLayer& rt);
// Connects a window system the caller made (tests, hosts).
void WindowsAttach(ScreenLayer& rt, std::unique_ptr<platform::WindowSystem> ws);

// ---- Windows ---------------------------------------------------------------------------------

// The class name of a window kind: ",LnMant,Mant,MantDlg,Grid,Dialogx,DevSel,Progress"
// field kind + 1, else the application's name, else the given name. Empty for
// kinds of 12 and above.
TextRef WindowClassName(ScreenLayer& rt, int kind, TextRef name);
platform::WindowStyle KindStyle(int kind);

// Opens a top-level window of a kind, owned by the top window, sized in cells
// (-1: the layout's columns or rows) and pushed on the stack. Null on failure,
// with *status 163 (bad kind, no class name) or 179 (creation failed, stack full).
WinHandle OpenWindow(ScreenLayer& rt, int kind, TextRef title, int rows, int columns,
                     std::uint16_t styleFlags, WindowProc proc, StatusCode* status = nullptr);
// Tracks a window made directly with the window system (its stack entry, its
// procedure and its modality). 179 when the stack is full.
StatusCode WindowTrack(ScreenLayer& rt, WinHandle h, WindowProc proc, bool modal);
// Destroys a window of the run-time: its procedure sees Destroyed, it leaves
// the stack; when the stack becomes empty the quit signal is posted,
// otherwise the new top window is enabled and activated.
void CloseWindow(ScreenLayer& rt, WinHandle h);
// A close request: form windows dispatch 28, menu windows 17, and close when
// the result is 1 to 121; other windows close.
void RequestClose(ScreenLayer& rt, WinHandle h);
WinHandle TopWindow(ScreenLayer& rt);
// mode -1: normal, or maximised for a show kind 4 without a fixed screen
// size; mode 2: normal; other modes store the show kind.
void ShowTop(ScreenLayer& rt, int mode);
// Raises a window of the stack and runs its activation: its window record
// becomes current (or a window without one is bound to the current record
// made for it, and 95 is dispatched), then 91 is dispatched.
void WindowActivated(ScreenLayer& rt, WinHandle h);
// Enables the windows above the last-opened modal window (or all when none)
// and disables the others; all are disabled while a message box is open.
void ApplyModality(ScreenLayer& rt);
void MenuWindowSetChoice(ScreenLayer& rt, WinHandle menu, MenuChoiceFn choice);

// Shows the top window and processes events until the quit signal, an empty
// stack, or the given window is gone or ended; then drains what is queued.
StatusCode RunModal(ScreenLayer& rt, WinHandle w);
// Ends a modal run on a window without destroying it.
void EndModal(ScreenLayer& rt, WinHandle w);
// Processes the queued events; true when the loop is finished (quit or no window).
bool Pump(ScreenLayer& rt);
// The run-time's message loop: runs until the last window is closed.
StatusCode RunMessageLoop(ScreenLayer& rt);
void PostQuit(ScreenLayer& rt);

// ---- Texts and controls ------------------------------------------------------------------------

StatusCode WindowTitleSet(ScreenLayer& rt, WinHandle h, TextRef title);
// 179 when the control does not exist or refuses the text.
StatusCode ControlTextSet(ScreenLayer& rt, WinHandle window, int id, TextRef text);
// At most maxLen characters (0: 384); 163 when it cannot be read.
TextRef ControlTextGet(ScreenLayer& rt, WinHandle control, std::uint16_t maxLen = 384);
// " %s  |  %s  |  %s %s |  " and the address.
TextRef StatusLineText(ScreenLayer& rt, TextRef text);
void PaintBanner(ScreenLayer& rt, WinHandle window, TextRef text);

enum : std::uint16_t { BTN_PICTURE = 2 };
// A push button; the caption is shown without enclosing quotes, or, with
// BTN_PICTURE, names the bitmap shown. An attribute number (>= 0) is recorded
// for the identifier; when that succeeds the button is owner-drawn.
WinHandle MakeButton(ScreenLayer& rt, WinHandle window, platform::Rect r, TextRef caption, int id,
                     int attribute, std::uint16_t flags);
// -1 reads the attribute recorded for the identifier (-1 when none); another
// value stores it (in the identifier's entry or the first free one) and is
// returned, -1 when no entry is free or the window shows no screen.
int AttributeTable(ScreenLayer& rt, WinHandle window, int id, int attribute);
// Adds the "Ok" button (3100) at the bottom centre, growing the window by its
// row, unless the window has one.
StatusCode ConfirmButton(ScreenLayer& rt, WinHandle window);
// Places the key filter on an edit field or check box, unless bit 512 of
// _COMPAT is set.
void InstallKeyFilter(ScreenLayer& rt, WinHandle control);
// Moves the focus to a control as the logic's own move: the focus-lost and
// focus-gained handling of the fields runs as for a move by the user.
void FocusControl(ScreenLayer& rt, WinHandle control);
// The focus has moved from one control to another (the backend reported a
// move by the user): the field left takes its value over (92) and the field
// entered runs its checks (91). When the leaving check of the current field
// fails, the focus goes back to it. Statuses raised meanwhile are shown once
// the change has completed.
void FocusChanged(ScreenLayer& rt, WinHandle from, WinHandle to);

// ---- Window records and dispatch ------------------------------------------------------------------

// Makes a record for the top window with blank-filled value buffers and makes
// it current; its index, or -1 (status in *status: 145 when memory fails, 143
// without a window).
int ScreenWindowMake(ScreenLayer& rt, int screen, std::uint8_t mainFile, std::uint16_t valueLength,
                     std::uint16_t recordLength, StatusCode* status = nullptr);
// Frees a record's buffers and its entry; 177 when there is no such record.
StatusCode ScreenWindowFree(ScreenLayer& rt, int index);
ScreenWindow* ScreenWindowAt(ScreenLayer& rt, int index);
ScreenWindow* ScreenWindowCurrent(ScreenLayer& rt);
int ScreenWindowCurrentIndex(ScreenLayer& rt);
StatusCode ScreenWindowSwitch(ScreenLayer& rt, int index);
char* ScreenWindowBuffer(ScreenLayer& rt, int index, int which);
// Sets the current field of the current record and _CUREDFLD.
void SetCurrentField(ScreenLayer& rt, int field);

// Installs the handlers in the current record (nothing when its flags have
// SW_NOHANDLERS). Without a current record: the assertion failure.
StatusCode ScreenActionSet(ScreenLayer& rt, ActionHandler action, KeyHandler keys, void* data);
// Dispatches a command for a control (or window): focus handling, taking over
// the field value, the handlers or the default actions, closing and reporting.
StatusCode Dispatch(ScreenLayer& rt, WinHandle control, ScreenCommand cmd);
// The handlers of the current record, or the default actions.
StatusCode RunCommand(ScreenLayer& rt, ScreenCommand cmd);
// The default actions (1, 31, 2, 32, 20, 22; 29 and 95 by the default window action).
StatusCode ScreenDefaultAction(ScreenLayer& rt, ScreenCommand cmd);
// 29: a close request to the window; 95: the first field in edit order gets
// the focus; others: 163. Without a current record: the assertion failure.
StatusCode ScreenActionWinDefault(ScreenLayer& rt, ScreenCommand cmd);
// Takes a field control's text over into its field (identifiers 2000 to 2999).
StatusCode TakeOverField(ScreenLayer& rt, WinHandle control);
// Shows a status (statuses raised during a focus change wait until it has completed).
void ReportStatus(ScreenLayer& rt, StatusCode st);
// The run-time's assertion failure: a box "Assertion Fail" with the name, the
// name appended to the assertion log, and the run stopped (141).
StatusCode RaiseAssertion(ScreenLayer& rt, const char* name);

// The common window procedures.
// Form and maintenance windows: close request 28, control commands, scrolling.
bool FormWindowProc(ScreenLayer& rt, WinHandle window, const platform::Event& ev);
// Forms whose lists double-click to confirm and notify 94.
bool SelectWindowProc(ScreenLayer& rt, WinHandle window, const platform::Event& ev);
// Menu windows: close request 17, buttons 1500 + i raise 16 with i.
bool MenuWindowProc(ScreenLayer& rt, WinHandle window, const platform::Event& ev);

// ---- Timers and message boxes ----------------------------------------------------------------

StatusCode TimerStart(ScreenLayer& rt, WinHandle window, int id, int ms, TimerFn fn, void* data);
void TimerStop(ScreenLayer& rt, WinHandle window, int id);

// Shows a message box of a kind (0 to 6) through the window system, modal
// over every window of the run-time, and waits for its answer. None when no
// box can be shown. The caption is used as given.
platform::BoxAnswer WindowMessageBox(ScreenLayer& rt, TextRef text, TextRef caption, std::uint16_t kind);
// The answer byte of a box: OK, Retry and Yes give the first byte of field 1
// of the yes/no list, No the first byte of field 2, anything else 3.
unsigned char AnswerByte(platform::BoxAnswer a, TextRef yesNo);

}  // namespace tessera
