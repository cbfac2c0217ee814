// Scanner input (see scanner.h).
#include "screens/scanner.h"

#include <string>

#include "core/errors.h"
#include "core/slots.h"
#include "core/sysvars.h"
#include "core/textops.h"
#include "expr/eval.h"
#include "expr/variables.h"
#include "proc/params.h"
#include "screens/keys.h"
#include "screens/runtime.h"
#include "screens/screen_params.h"
#include "screens/screendef.h"
#include "screens/serial.h"
#include "screens/windows.h"

namespace tessera {

namespace {

// The prefix byte that starts a wedge capture. Receiving it in ScannerChar always restarts capture
// for that control, so any characters already buffered are discarded.
constexpr unsigned char kPrefix = 29;
constexpr std::uint16_t kClearFlags = 17;

// Every scanner function reaches one shared state through the windows state, so there is only one
// capture, one waiting window and one armed port at a time.
ScannerState& State(ScreenLayer& rt) { return rt.windows.scanner; }

// A failed TextRef becomes the empty string, so callers treat failure and emptiness alike.
std::string Str(TextRef t) { return t.ok() ? t.str() : std::string(); }

// The code without control bytes.
std::string Cleaned(std::string_view code) {
    // Only bytes below 32 are dropped, and the comparison is done unsigned so bytes of 128 and up
    // are kept; for example "12\t3\r" becomes "123".
    std::string out;
    for (char c : code)
        if (static_cast<unsigned char>(c) >= 32) out += c;
    return out;
}

// A code is dispatched only when no message box is open (boxDepth 0), the window exists and it is
// the top window; otherwise it has to wait.
bool ReadyFor(ScreenLayer& rt, WinHandle window) {
    return rt.windows.boxDepth == 0 && window && TopWindow(rt) == window;
}

// The item n of a list parameter of the current screen.
std::string ScreenItem(ScreenLayer& rt, int param, int n) {
    std::string whole = ParamWhole(rt, ScreenParams(rt), param);
    // For a parameter "A, B ,C" and n = 2 the result is "B". A missing item or parameter gives "".
    return Str(TrimText(ListField(TextView(whole), ',', n), TRIM_BOTH));
}

}  // namespace

bool ScannerCapturing(ScreenLayer& rt, WinHandle control) {
    const ScannerState& s = State(rt);
    return s.capturing && s.control == control;
}

bool ScannerChar(ScreenLayer& rt, WinHandle control, unsigned char ch) {
    ScannerState& s = State(rt);
    // A second prefix in the middle of a code starts over, dropping the characters captured so
    // far.
    if (ch == kPrefix) {
        s.capturing = true;
        s.control = control;
        s.length = 0;
        s.tooLong = false;
        return true;
    }
    // A character from another control while a capture is running goes into that field untouched.
    if (!s.capturing || s.control != control) return false;
    if (ch >= 32) {
        // The buffer keeps the first characters; a longer code is ignored.
        if (s.length + 1 < kScanCodeMax)
            s.buffer[s.length++] = static_cast<char>(ch);
        else
            s.tooLong = true;
        // Code characters return false, so they still reach the field as typed; only the prefix
        // and the terminator are withheld.
        return false;
    }
    // Any byte below 32 ends the capture. For example the prefix, then "ABC", then 13 yields the
    // code "ABC".
    std::string code(s.buffer, s.length);
    // An empty or overlong code is dropped, but its terminator is still withheld by returning
    // true.
    bool keep = !s.tooLong && !code.empty();
    s.capturing = false;
    s.control = platform::kNoWindow;
    s.length = 0;
    if (!keep) return true;
    AreaMark m = TakeMark(rt);
    StatusCode pushed = SlotPush(rt, kScanQueueTable, AreaText(rt, code));
    ReleaseToMark(rt, m);
    // If the queue refuses the code, nothing is dispatched and the terminator is still consumed.
    if (pushed != ST_OK) return true;
    // Without a window system the window is kNoWindow, ReadyFor fails, and waiting is left at
    // kNoWindow.
    WinHandle window = rt.ws ? rt.ws->WindowOf(control) : platform::kNoWindow;
    // Only one waiting window is held. A later code from another window replaces it, while every
    // pushed code stays in the queue.
    if (ReadyFor(rt, window))
        Dispatch(rt, control, MakeCommand(CMD_SCANNED));
    else
        s.waiting = window;
    return true;
}

StatusCode ScannerArm(ScreenLayer& rt, WinHandle window) {
    AreaMark m = TakeMark(rt);
    // CHKSCAN is evaluated as an expression. A zero result, or an empty SCANDEF$, leaves any armed
    // port untouched.
    std::int16_t check = EvalInt(rt, TextFromC("CHKSCAN"));
    std::string def = ParamWhole(rt, ScreenParams(rt), PARAM_SCANDEF);
    std::string description;
    // Bracketed parts of SCANDEF$ are expanded before the text is used as the port description.
    if (!def.empty()) description = Str(TrimText(ExpandBrackets(rt, TextView(def), 0, TextEmpty()), TRIM_BOTH));
    ReleaseToMark(rt, m);
    if (check == 0 || description.empty()) return ST_OK;
    // The old port is closed before the new one is opened, so re-arming never leaves two ports
    // open.
    ScannerDisarm(rt);
    ScannerState& s = State(rt);
    int port = -1;
    StatusCode st = SerialOpen(rt, TextView(description), false, &port);
    // Statuses up to ST_DETAIL count as success, but the returned port must also lie in
    // 0..kSerialPorts-1.
    bool open = st <= ST_DETAIL && port >= 0 && port < kSerialPorts;
    // A port that opened but cannot be watched is closed again and reported as not opened.
    if (open && SerialWatch(rt, window, port) != ST_OK) {
        (void)SerialClose(rt, port);
        open = false;
    }
    if (!open) {
        RecordErrorText(rt, ST_DEVICEIOERROR, TextView(description), false);
        return RecordError(rt, 1, MOD_SCREENS, ST_DEVICEIOERROR, ST_DEVICEIOERROR);
    }
    s.port = port;
    s.armed = window;
    // The offset of 256 keeps port 0 nonzero so ScannerDisarm can detect it; port 2 gives 258.
    SysSlotSet(rt, SYS_SERIAL, static_cast<std::int16_t>(256 + port));
    return ST_OK;
}

void ScannerDisarm(ScreenLayer& rt) {
    ScannerState& s = State(rt);
    if (SysSlotGet(rt, SYS_SERIAL) == 0 && s.port < 0) return;
    // When the state has no port but _SERIAL does, the port is recovered from it: 258 % 256 = 2.
    int port = s.port >= 0 ? s.port : SysSlotGet(rt, SYS_SERIAL) % 256;
    (void)SerialClose(rt, port);  // and its watch
    s.port = -1;
    s.armed = platform::kNoWindow;
    SysSlotSet(rt, SYS_SERIAL, 0);
}

void ScannerWindowClosed(ScreenLayer& rt, WinHandle window) {
    ScannerState& s = State(rt);
    if (s.armed == window) ScannerDisarm(rt);
    if (s.waiting == window) s.waiting = platform::kNoWindow;
    // A capture running on a control of the closing window is abandoned; the next prefix resets
    // its buffer.
    if (s.capturing && rt.ws && rt.ws->WindowOf(s.control) == window) s.capturing = false;
}

void ScannerResume(ScreenLayer& rt) {
    ScannerState& s = State(rt);
    WinHandle window = s.waiting;
    // Nothing happens while a box is still open or another window is on top; waiting is kept for a
    // later call.
    if (!window || !ReadyFor(rt, window)) return;
    s.waiting = platform::kNoWindow;
    WinHandle focus = rt.ws ? rt.ws->Focus() : platform::kNoWindow;
    // The command goes to the focused control when it belongs to the window, else to the window
    // itself.
    Dispatch(rt, focus && rt.ws->WindowOf(focus) == window ? focus : window, MakeCommand(CMD_SCANNED));
}

void ScannerPortNotified(ScreenLayer& rt, WinHandle window, int port) {
    // When not ready, the bytes stay in the port and a later notification retries.
    if (!ReadyFor(rt, window)) return;
    WinHandle focus = rt.ws ? rt.ws->Focus() : platform::kNoWindow;
    Dispatch(rt, focus && rt.ws->WindowOf(focus) == window ? focus : window,
             MakeCommand(CMD_EXTERNALARG, static_cast<std::uint8_t>(port)));
}

StatusCode ScannerCommand(ScreenLayer& rt, std::uint8_t command, std::uint8_t arg) {
    ScannerState& s = State(rt);
    std::string code;
    if (command == CMD_SCANNED) {
        if (SlotCount(rt, kScanQueueTable) == 0) return ST_OK;
        TextRef top = SlotTop(rt, kScanQueueTable);
        code = top.ok() ? top.str() : std::string();
        if (StatusCode st = SlotPop(rt, kScanQueueTable)) return st;
    } else {
        // Notifications from any port other than the armed one are ignored.
        if (static_cast<int>(arg) != s.port) return ST_OK;
        TextRef got = SerialReadQuiet(rt, arg);
        code = Str(got);
    }
    code = Cleaned(code);
    // Codes over kScanCodeMax (20) are ignored. Wedge codes hold at most 19 characters because of
    // the buffer check.
    if (code.empty() || code.size() > kScanCodeMax) return ST_OK;
    AreaMark m = TakeMark(rt);
    StatusCode st = ScannerProcess(rt, AreaText(rt, code));
    ReleaseToMark(rt, m);
    return st;
}

StatusCode ScannerProcess(ScreenLayer& rt, TextRef code) {
    AreaMark m = TakeMark(rt);
    // A screen field named _SCAN$ receives it, else the variable.
    StatusCode st = VarAssignText(rt, TextFromC("_SCAN$"), code);
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    // Field numbers start at 1; 0 means there is no current screen window, and SCANSET$ is then
    // not consulted.
    int n = sw ? sw->currentField : 0;
    // SCANSET$ is consulted only when the _SCAN$ assignment returned below 128.
    std::string set = n > 0 && st < 128 ? ScreenItem(rt, PARAM_SCANSET, n) : std::string();
    if (!set.empty()) {
        std::string when = ScreenItem(rt, PARAM_SCANWIN, n);
        // An empty SCANWIN$ item counts as 0, so SCANSET$ applies. A result other than 0 or 1 is
        // returned as the status.
        StatusCode c = when.empty() ? 0 : EvalCondition(rt, TextView(when));
        if (c == 1) {
            // On a true condition the field is cleared with kClearFlags, and the window is posted
            // event 2 if clearing succeeded.
            st = SetScreenField(rt, kClearFlags, n, TextEmpty());
            if (st < 128 && rt.ws && sw) rt.ws->PostEvent(sw->window, 2, 0);
        } else if (c == 0) {
            TextRef value = EvalText(rt, TextView(set));
            st = TextStatus(value);
            // An empty SCANSET$ result leaves the field and the cursor alone, and st keeps the
            // evaluation status.
            if (value.ok() && value.n) {
                st = SetScreenField(rt, kUserEntryFlags, n, value);
                // After the field is set, CMD_NEXT moves the cursor on to the next field.
                if (st < 128) st = RunCommand(rt, MakeCommand(CMD_NEXT));
            }
        } else {
            st = c;
        }
    }
    ReleaseToMark(rt, m);
    // The dispatch reports what is above 121.
    return st > ST_DETAIL ? st : ST_OK;
}

}  // namespace tessera
