// Dispatch of screen commands to the handlers of the current window record,
// the default actions, focus handling and the reporting of statuses.
#include <cstdio>
#include <string>

#include "core/errors.h"
#include "screens/runtime.h"
#include "core/slots.h"
#include "screens/windows.h"

namespace tessera {

namespace {

// Index of the system slot that LastKey reads to tell navigation keys and ESC from other input.
constexpr int kLastKey = 11;  // _LASTKEY
// Cap on the action and key-handler round trips of one RunCommand. Reaching it returns
// ST_LOOPFAILURE instead of looping forever.
constexpr int kMaxChain = 100;

int LastKey(ScreenLayer& rt) { return SysSlotGet(rt, kLastKey); }

// No field (0 or less) has order 0. Without an editOrder service, the field number itself is the
// order, so field 5 comes after field 3.
int EditOrder(ScreenLayer& rt, int field) {
    if (field <= 0) return 0;
    return rt.windows.services.editOrder ? rt.windows.services.editOrder(rt, field) : field;
}

// Without a nextField service the answer is -1, so the default navigation finds no field to move
// to.
int NextField(ScreenLayer& rt, int field, int dir) {
    return rt.windows.services.nextField ? rt.windows.services.nextField(rt, field, dir) : -1;
}

// No field or no fieldCheck service means the check passes.
StatusCode FieldCheck(ScreenLayer& rt, int field) {
    if (field <= 0 || !rt.windows.services.fieldCheck) return ST_OK;
    return rt.windows.services.fieldCheck(rt, field);
}

// Field n's control has the id ID_FIELD_FIRST + n - 1 in the current record's window, so field 1
// is ID_FIELD_FIRST. No window system, no record or no field gives kNoWindow.
WinHandle FieldControl(ScreenLayer& rt, int field) {
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    if (!sw || !rt.ws || field <= 0) return platform::kNoWindow;
    return rt.ws->ControlById(sw->window, ID_FIELD_FIRST - 1 + field);
}

// Command 30 after a failed check. Without a handler for it the check's own
// status is the result, so that the user learns why the cursor stays.
StatusCode StayInField(ScreenLayer& rt, StatusCode check) {
    // The field keeps the focus with its whole text selected, so that typing replaces it.
    if (ScreenWindow* sw = ScreenWindowCurrent(rt); sw && rt.ws)
        if (WinHandle c = rt.ws->ControlById(sw->window, ID_FIELD_FIRST - 1 + sw->currentField)) rt.ws->SelectAll(c);
    StatusCode r = RunCommand(rt, MakeCommand(CMD_STAY));
    // ScreenDefaultAction answers ST_BADINPUTDATA for CMD_STAY, and that status is how the lack of
    // a handler shows here.
    return r == ST_BADINPUTDATA ? check : r;
}

// The leaving check runs only when moving forward in edit order: going from field 3 to 5 checks 3,
// but going from 5 to 3 does not. The target is made current before the focus moves, so the
// focus-gained step sees no change of field and does not check again.
StatusCode MoveToField(ScreenLayer& rt, int field) {
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    if (!sw) return ST_BADINPUTDATA;
    int cur = sw->currentField;
    if (cur && EditOrder(rt, cur) < EditOrder(rt, field)) {
        if (StatusCode chk = FieldCheck(rt, cur)) return StayInField(rt, chk);
    }
    SetCurrentField(rt, field);
    if (WinHandle c = FieldControl(rt, field)) FocusControl(rt, c);
    return ST_OK;
}

// A showStatus service replaces the default box entirely. Without one, "Status N" is shown with
// style 1 for statuses below 128 and style 3 otherwise.
void ShowStatusNow(ScreenLayer& rt, StatusCode st) {
    if (rt.windows.showStatus) {
        rt.windows.showStatus(rt, st);
        return;
    }
    std::string text = "Status " + std::to_string(st);
    WindowMessageBox(rt, TextView(text), TextEmpty(), st < 128 ? 1 : 3);
}

// Shows queued statuses first in, first out, shifting the array down one place for each. It stops
// at once if showing a status starts a new focus change (focusDepth above 0).
void FlushDeferred(ScreenLayer& rt) {
    while (rt.windows.deferredCount > 0 && rt.windows.focusDepth == 0) {
        StatusCode st = rt.windows.deferred[0];
        for (int i = 1; i < rt.windows.deferredCount; ++i) rt.windows.deferred[i - 1] = rt.windows.deferred[i];
        --rt.windows.deferredCount;
        ShowStatusNow(rt, st);
    }
}

// The focus-gained part of Dispatch; *failed tells that the leaving check of
// the current field failed, so that the focus goes back to it.
StatusCode FocusGained(ScreenLayer& rt, WinHandle control, ScreenCommand cmd, bool* failed) {
    // A control without an id just runs the command. Controls outside the field id range get field
    // 0. Leaving the current field for another control runs its check. ST_BADUSERDATA goes through
    // StayInField, and other failures come back as they are, both setting *failed, so failed must
    // not be null for focus gained. An entered field becomes current only if its edit order is
    // nonzero.
    int id = rt.ws ? rt.ws->IdOf(control) : 0;
    if (id == 0) return RunCommand(rt, cmd);
    int field = id >= ID_FIELD_FIRST && id <= ID_FIELD_LAST ? id - (ID_FIELD_FIRST - 1) : 0;
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    if (!sw) return ST_OK;
    int cur = sw->currentField;
    if (cur && cur != field) {
        if (StatusCode chk = FieldCheck(rt, cur)) {
            *failed = true;
            return chk == ST_BADUSERDATA ? StayInField(rt, chk) : chk;
        }
    }
    if (field > 0 && EditOrder(rt, field) != 0) {
        SetCurrentField(rt, field);
        if (rt.ws) rt.ws->SelectAll(control);
        return RunCommand(rt, MakeCommand(CMD_FIELDENTERED));
    }
    return ST_OK;
}

// The typed text is taken over at one of two points. On focus lost it is taken over unless the
// last key was a navigation key. For any other command it is taken over before the command only
// when the last key was a navigation key, and the command runs only if that succeeds.
StatusCode DispatchImpl(ScreenLayer& rt, WinHandle control, ScreenCommand cmd, bool* failed) {
    WinHandle win = rt.ws ? rt.ws->WindowOf(control) : platform::kNoWindow;
    StatusCode r;
    switch (CommandCode(cmd)) {
        case CMD_FOCUSGAINED: r = FocusGained(rt, control, cmd, failed); break;
        case CMD_FOCUSLOST: r = IsNavigationKey(LastKey(rt)) ? ST_OK : TakeOverField(rt, control); break;
        default:
            r = IsNavigationKey(LastKey(rt)) ? TakeOverField(rt, control) : ST_OK;
            if (r == ST_OK) r = RunCommand(rt, cmd);
            else if (r == ST_BADUSERDATA && rt.ws && rt.ws->Exists(control)) rt.ws->SelectAll(control);
            break;
    }
    // A result below 122 with bit 8 closes the window at once; statuses from
    // 122 up are reported and never close anything by themselves.
    if (r < ST_USERCANCELED && (r & 8)) {
        // Bits 4, 8 and 16 are cleared from the result, so 9 becomes 1. The window closed is the
        // control's own window, or the top window when the control has none.
        r = static_cast<StatusCode>(r & ~(4 | 8 | 16));
        WinHandle target = win ? win : TopWindow(rt);
        if (StackSlot(rt.windows.stack, target)) CloseWindow(rt, target);
    }
    // Statuses above ST_DETAIL are reported, and ReportStatus queues them while a focus change is
    // in progress.
    if (r > ST_DETAIL) ReportStatus(rt, r);
    return r;
}

// The focus moved from one control to another (by the user or by the logic):
// focus lost on the control left, focus gained on the one entered. Only the
// fields of the current record's window take part.
void FocusMoved(ScreenLayer& rt, WinHandle from, WinHandle to) {
    // focusDepth counts nested focus changes, so statuses reported by the handlers are queued and
    // shown only when the outermost change ends. The entered control is remembered as its window
    // slot's last focus before any handler runs.
    if (!rt.ws) return;
    platform::WindowSystem& ws = *rt.ws;
    ++rt.windows.focusDepth;
    if (to) {
        if (WindowSlot* s = StackSlot(rt.windows.stack, ws.WindowOf(to))) s->lastFocus = to;
    }
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    WinHandle curWin = sw ? sw->window : platform::kNoWindow;
    if (from && from != to && ws.Exists(from) && ws.HasKeyFilter(from) && curWin && ws.WindowOf(from) == curWin) {
        // A field whose typed text was refused keeps the focus, showing it.
        if (DispatchImpl(rt, from, MakeCommand(CMD_FOCUSLOST), nullptr) == ST_BADUSERDATA && ws.Exists(from)) {
            // The control left takes the focus back and is remembered as its window's last focus.
            // The focus-gained step for the target is skipped.
            ws.SetFocus(from);
            if (WindowSlot* s = StackSlot(rt.windows.stack, ws.WindowOf(from))) s->lastFocus = from;
            // The early exit also lowers the depth and flushes, so focusDepth stays balanced.
            --rt.windows.focusDepth;
            if (rt.windows.focusDepth == 0) FlushDeferred(rt);
            return;
        }
    }
    // The current record is read again because focus-lost handlers may have changed it.
    sw = ScreenWindowCurrent(rt);
    curWin = sw ? sw->window : platform::kNoWindow;
    if (to && ws.Exists(to) && ws.HasKeyFilter(to) && curWin && ws.WindowOf(to) == curWin) {
        bool failed = false;
        DispatchImpl(rt, to, MakeCommand(CMD_FOCUSGAINED), &failed);
        // After a failed leaving check, the focus goes back to the control of the field that is
        // still current, with its text selected and remembered as last focus.
        if (failed) {
            ScreenWindow* now = ScreenWindowCurrent(rt);
            WinHandle back = now ? FieldControl(rt, now->currentField) : platform::kNoWindow;
            if (back && ws.Exists(back)) {
                ws.SetFocus(back);
                ws.SelectAll(back);
                if (WindowSlot* s = StackSlot(rt.windows.stack, ws.WindowOf(back))) s->lastFocus = back;
            }
        }
    }
    --rt.windows.focusDepth;
    if (rt.windows.focusDepth == 0) FlushDeferred(rt);
}

}  // namespace

// Nonexistent controls are ignored. FocusMoved runs only when the focus actually changed.
void FocusControl(ScreenLayer& rt, WinHandle control) {
    if (!rt.ws || !rt.ws->Exists(control)) return;
    WinHandle old = rt.ws->Focus();
    rt.ws->SetFocus(control);
    if (old != control) FocusMoved(rt, old, control);
}

void FocusChanged(ScreenLayer& rt, WinHandle from, WinHandle to) { FocusMoved(rt, from, to); }

StatusCode Dispatch(ScreenLayer& rt, WinHandle control, ScreenCommand cmd) {
    bool failed = false;
    return DispatchImpl(rt, control, cmd, &failed);
}

// With no record, no action handler or SW_NOHANDLERS, the default action answers. Otherwise the
// action runs, and if it answered 0 or 2 and a key handler exists, the key handler maps the
// command (given the record's mode before and after) to the next command, and the loop repeats. -1
// ends the chain. The record is fetched again on each round because handlers may close it.
StatusCode RunCommand(ScreenLayer& rt, ScreenCommand cmd) {
    int index = rt.windows.currentRecord;
    ScreenWindow* sw = ScreenWindowAt(rt, index);
    if (!sw || !sw->action || (sw->flags & SW_NOHANDLERS)) return ScreenDefaultAction(rt, cmd);
    StatusCode r = ST_OK;
    int c = cmd;
    for (int step = 0;; ++step) {
        if (step >= kMaxChain) return ST_LOOPFAILURE;
        sw = ScreenWindowAt(rt, index);
        if (!sw || !sw->action) break;
        ActionHandler action = sw->action;
        KeyHandler keys = sw->keys;
        void* data = sw->data;
        int before = sw->mode;
        StatusCode orig = action(rt, data, static_cast<ScreenCommand>(c));
        sw = ScreenWindowAt(rt, index);
        int after = sw ? sw->mode : before;
        // Below ST_USERCANCELED bit 2 is cleared, so an action answer of 2 counts as ST_OK but
        // still goes on to the key handler.
        r = orig < ST_USERCANCELED ? static_cast<StatusCode>(orig & ~2) : orig;
        if (!((orig == 0 || orig == 2) && keys)) break;
        c = keys(rt, data, before, after, static_cast<ScreenCommand>(c));
        if (c == -1 || r != ST_OK) break;
    }
    return r;
}

// Next and down move forward; at the last field the current field is checked as if it were left,
// and 64 is returned when it passes. Prev and up move back without a check. Unhandled commands
// give ST_BADINPUTDATA, which callers such as StayInField read as "no handler".
StatusCode ScreenDefaultAction(ScreenLayer& rt, ScreenCommand cmd) {
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    if (!sw) return ST_BADINPUTDATA;
    int cur = sw->currentField;
    switch (CommandCode(cmd)) {
        case CMD_NEXT:
        case CMD_DOWN: {
            int next = NextField(rt, cur, 1);
            if (next > 0) return MoveToField(rt, next);
            StatusCode chk = FieldCheck(rt, cur);
            if (chk == ST_OK) return 64;
            return chk == ST_BADUSERDATA ? StayInField(rt, chk) : chk;
        }
        case CMD_PREV:
        case CMD_UP: {
            int prev = NextField(rt, cur, -1);
            return prev > 0 ? MoveToField(rt, prev) : ST_OK;
        }
        case CMD_RESTOREFIELD:
            if (cur > 0 && rt.windows.services.restoreField) return rt.windows.services.restoreField(rt, cur);
            return ST_OK;
        case CMD_PASTLINES:
            // Only in mode 4 does a past-lines command move to the field the pastLines service
            // names. In other modes it gives 64.
            if (sw->mode == 4) {
                int f = rt.windows.services.pastLines ? rt.windows.services.pastLines(rt) : -1;
                return f > 0 ? MoveToField(rt, f) : ST_OK;
            }
            return 64;
        case CMD_CLOSE:
        case CMD_FIRSTFIELD: return ScreenActionWinDefault(rt, cmd);
        case CMD_EXTERNALARG:
        case CMD_SCANNED: return ScannerCommand(rt, CommandCode(cmd), CommandArg(cmd));
        default: return ST_BADINPUTDATA;
    }
}

// With no current record this raises an assertion, which also asks the program to quit.
StatusCode ScreenActionWinDefault(ScreenLayer& rt, ScreenCommand cmd) {
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    if (!sw) return RaiseAssertion(rt, "ScreenActionWinDefault");
    switch (CommandCode(cmd)) {
        case CMD_CLOSE: RequestClose(rt, sw->window); return ST_OK;
        case CMD_FIRSTFIELD: {
            // The first field is the one after field 0 in the nextField service's order. It is
            // made current, focused and fully selected.
            int first = NextField(rt, 0, 1);
            if (first <= 0) return ST_OK;
            SetCurrentField(rt, first);
            if (WinHandle c = FieldControl(rt, first)) {
                FocusControl(rt, c);
                if (rt.ws && rt.ws->Exists(c)) rt.ws->SelectAll(c);
            }
            return ST_OK;
        }
        default: return ST_BADINPUTDATA;
    }
}

// Copies a field control's text into its field through the storeTyped service. Nothing is stored
// for non-field ids, when the last key is ESC, or for controls outside the current record's
// window. A check box gives "1" or "0". A text the window system cannot give is ST_BADINPUTDATA.
StatusCode TakeOverField(ScreenLayer& rt, WinHandle control) {
    if (!rt.ws || !control) return ST_OK;
    int id = rt.ws->IdOf(control);
    if (id < ID_FIELD_FIRST || id > ID_FIELD_LAST) return ST_OK;
    if (LastKey(rt) == KEY_ESC) return ST_OK;
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    if (!sw || rt.ws->WindowOf(control) != sw->window) return ST_OK;
    int field = id - (ID_FIELD_FIRST - 1);
    std::string text;
    if (rt.ws->ClassOf(control) == platform::ControlClass::CheckBox)
        text = rt.ws->IsChecked(control) ? "1" : "0";
    else if (!rt.ws->GetText(control, &text))
        return ST_BADINPUTDATA;
    int length = rt.windows.services.fieldLength ? rt.windows.services.fieldLength(rt, field) : 384;
    // The text is cut to the field's length, 384 without a fieldLength service. With length 10 and
    // 14 typed characters, the first 10 are kept. A negative length means no cut.
    if (length >= 0 && text.size() > static_cast<std::size_t>(length)) text.resize(length);
    if (!rt.windows.services.storeTyped) return ST_OK;
    AreaMark m = TakeMark(rt);
    TextRef t = AreaText(rt, text);
    StatusCode st = t.ok() ? rt.windows.services.storeTyped(rt, field, t) : TextStatus(t);
    ReleaseToMark(rt, m);
    // Text that is no value of the field (126) is refused as errors are.
    return st >= ST_USERCANCELED ? st : ST_OK;
}

void ReportStatus(ScreenLayer& rt, StatusCode st) {
    if (rt.windows.focusDepth > 0) {
        // While focus handling is in progress the status is queued. When the queue already holds
        // kMaxDeferred statuses, the new one is dropped.
        if (rt.windows.deferredCount < kMaxDeferred) rt.windows.deferred[rt.windows.deferredCount++] = st;
        return;
    }
    ShowStatusNow(rt, st);
}

// Shows the name in an "Assertion Fail" box and appends it with CRLF to assertLog when that is set
// and non-empty. It then records an internal error, sets quit and posts a quit.
StatusCode RaiseAssertion(ScreenLayer& rt, const char* name) {
    WindowMessageBox(rt, TextView(name), TextView("Assertion Fail"), 3);
    if (rt.windows.assertLog && *rt.windows.assertLog) {
        if (std::FILE* f = std::fopen(rt.windows.assertLog, "ab")) {
            std::fputs(name, f);
            std::fputs("\r\n", f);
            std::fclose(f);
        }
    }
    RecordError(rt, 1, MOD_SCREENS, ST_INTERNALERROR, ST_INTERNALERROR);
    rt.windows.quit = true;
    PostQuit(rt);
    return ST_INTERNALERROR;
}

}  // namespace tessera
