// Events of the window system: the key filters of fields and check boxes,
// window events, the common window procedures, scrolling, timers and
// message boxes.
#include <string>

#include "core/layout.h"
#include "screens/runtime.h"
#include "core/slots.h"
#include "core/textops.h"
#include "screens/serial.h"
#include "screens/windows.h"

namespace tessera {

using platform::Event;
using platform::EventType;
using platform::Key;

namespace {

// Index of the system slot that holds the last translated key. Key handlers write it, and typed
// characters and clicks reset it to KEY_NONE, so a form can tell whether its last action came from
// a key.
constexpr int kLastKey = 11;  // _LASTKEY
constexpr int kKeyMap = 29;   // _KEYMAP

// The focused control when it lies in the window, else the window itself.
WinHandle FocusIn(ScreenLayer& rt, WinHandle window) {
    // If the focus belongs to another window, or there is none, the window itself is returned.
    // Posted commands therefore always reach a control of the window they were posted to.
    WinHandle f = rt.ws ? rt.ws->Focus() : platform::kNoWindow;
    return f && rt.ws->WindowOf(f) == window ? f : window;
}

// The character a key types, 0 for keys that type none.
unsigned char KeyChar(Key key) {
    switch (key) {
        case Key::Enter: return 13;
        case Key::Tab: return 9;
        case Key::Esc: return 27;
        case Key::Backspace: return 8;
        default: return 0;
    }
}

// Returns true when the key is consumed, so the field does not see it. While the scanner is
// capturing for this control, keys are neither translated nor recorded in the last-key slot.
bool EditKey(ScreenLayer& rt, const Event& ev) {
    auto& sv = rt.windows.services;
    if (sv.scannerActive && sv.scannerActive(rt, ev.control)) {
        // A key that types a control character ends the code and is kept
        // from the field; other keys pass to the field unchanged.
        unsigned char c = KeyChar(ev.key);
        // Consumed only when the key types a control character and the scanner accepts it, for
        // example Enter (13) ending a scanned code.
        return c && sv.scannerChar && sv.scannerChar(rt, ev.control, c);
    }
    KeyCode code = TranslateKey(ev.key, ev.mods, true);
    // The slot is written even when the key translates to KEY_NONE, so an older key cannot be
    // taken for this one.
    SysSlotSet(rt, kLastKey, code);
    if (code == KEY_NONE) return false;
    // Any key that translates is consumed, even if the key map in slot 29 has no command for it.
    // Only then is the mapped command dispatched.
    if (ScreenCommand cmd = KeyMapCommand(SysSlotGet(rt, kKeyMap), code)) Dispatch(rt, ev.control, cmd);
    return true;
}

// Only Enter, Tab and Esc are taken, so other keys such as Space keep toggling the box in the
// usual way.
bool CheckBoxKey(ScreenLayer& rt, const Event& ev) {
    if (ev.key != Key::Enter && ev.key != Key::Tab && ev.key != Key::Esc) return false;
    KeyCode code = TranslateKey(ev.key, ev.mods, true);
    // The key is remembered like a field's, so that a form left with Esc
    // from a check box counts as cancelled.
    SysSlotSet(rt, kLastKey, code);
    if (ScreenCommand cmd = KeyMapCommand(SysSlotGet(rt, kKeyMap), code)) Dispatch(rt, ev.control, cmd);
    return true;
}

bool FieldChar(ScreenLayer& rt, const Event& ev) {
    auto& sv = rt.windows.services;
    bool capturing = sv.scannerActive && sv.scannerActive(rt, ev.control);
    // A typed character clears the last key, except the scanner prefix 29 and characters arriving
    // while the scanner captures.
    if (!capturing && ev.ch != 29) SysSlotSet(rt, kLastKey, KEY_NONE);
    // The scanner sees each character first. Any character it accepts is kept from the field.
    if (sv.scannerChar && sv.scannerChar(rt, ev.control, ev.ch)) return true;
    return ev.ch == 29;  // the scanner's prefix never reaches the field
}

// Makes the box text follow its state: empty when cleared, and the 'L' display form of "1" when
// checked. Plain "1" is used when there is no display service or it fails.
void CheckBoxToggled(ScreenLayer& rt, WinHandle box) {
    if (!rt.ws) return;
    AreaMark m = TakeMark(rt);
    TextRef caption = TextEmpty();
    if (rt.ws->IsChecked(box)) {
        TextRef one = TextView("1");
        caption = rt.windows.services.displayValue ? rt.windows.services.displayValue(rt, 'L', one, 1) : one;
        if (!caption.ok()) caption = one;
    }
    // The text is set before the area is released back to the mark, because the caption may live
    // in that area.
    rt.ws->SetText(box, caption.view());
    ReleaseToMark(rt, m);
}

// Moves the window's content and bar position within 0..range. A line step is 2 and a page step is
// the cell width or height. For example, with vPos 5 and vRange 6, LineForward gives 7, which
// clamps to 6; the delta of 1 scrolls the content up by 1.
void Scroll(ScreenLayer& rt, const Event& ev) {
    WindowSlot* slot = StackSlot(rt.windows.stack, ev.window);
    if (!slot || !rt.ws) return;
    CellMetrics c = CellSize(rt);
    bool horizontal = ev.bar == platform::ScrollBar::Horizontal;
    int& pos = horizontal ? slot->hPos : slot->vPos;
    int range = horizontal ? slot->hRange : slot->vRange;
    int page = horizontal ? c.width : c.height;
    int np = pos;
    switch (ev.request) {
        case platform::ScrollRequest::LineBack: np -= 2; break;
        case platform::ScrollRequest::LineForward: np += 2; break;
        case platform::ScrollRequest::PageBack: np -= page; break;
        case platform::ScrollRequest::PageForward: np += page; break;
        case platform::ScrollRequest::Track: np = ev.pos; break;
        case platform::ScrollRequest::Start: np = 0; break;
        case platform::ScrollRequest::End: np = range; break;
    }
    if (np > range) np = range;
    if (np < 0) np = 0;
    int delta = np - pos;
    if (delta == 0) return;
    pos = np;
    // Content moves opposite to the position. Only the axis of the scrolled bar moves.
    rt.ws->ScrollContent(ev.window, horizontal ? -delta : 0, horizontal ? 0 : -delta);
    rt.ws->SetScrollBar(ev.window, ev.bar, true, range, page, np);
}

// Events every window of the run-time handles the same way.
bool CommonEvent(ScreenLayer& rt, const Event& ev) {
    switch (ev.type) {
        case EventType::Activated: WindowActivated(rt, ev.window); return true;
        case EventType::CloseRequest: CloseWindow(rt, ev.window); return true;
        // A key on a control that is neither a field nor a check box falls through to default
        // handling. A key on the window itself only handles Esc.
        case EventType::Key:
            if (ev.control) {
                platform::ControlClass c = rt.ws->ClassOf(ev.control);
                if (c == platform::ControlClass::Edit) return EditKey(rt, ev);
                if (c == platform::ControlClass::CheckBox) return CheckBoxKey(rt, ev);
                return false;
            }
            if (ev.key == Key::Esc) {
                RequestClose(rt, ev.window);
                return true;
            }
            return false;
        case EventType::Char:
            if (ev.control && rt.ws->ClassOf(ev.control) == platform::ControlClass::Edit) return FieldChar(rt, ev);
            return false;
        case EventType::FocusMoved: FocusChanged(rt, ev.other, ev.control); return true;
        case EventType::Command:
            if (ev.control && rt.ws->ClassOf(ev.control) == platform::ControlClass::CheckBox &&
                ev.notify == platform::Notify::Clicked) {
                CheckBoxToggled(rt, ev.control);
                return true;
            }
            return false;
        case EventType::Posted:
            // Posted event 1 carries a one-byte argument: only the low 8 bits of param go with the
            // command, so 0x1234 sends 0x34.
            if (ev.id == 1) {
                Dispatch(rt, FocusIn(rt, ev.window),
                         MakeCommand(CMD_EXTERNALARG, static_cast<std::uint8_t>(ev.param & 0xFF)));
                return true;
            }
            if (ev.id == 2) {
                Dispatch(rt, FocusIn(rt, ev.window), MakeCommand(CMD_EXTERNAL));
                return true;
            }
            if (ev.id == kSerialNotify) {
                ScannerPortNotified(rt, ev.window, SerialNotifySlot(ev.param));
                return true;
            }
            if (ev.id == kScanResumeEvent) {
                ScannerResume(rt);
                return true;
            }
            return false;
        case EventType::Scroll: Scroll(rt, ev); return true;
        default: return false;
    }
}

// A close request that asks the window's handlers first: it closes when the
// dispatch gives 1 to 121. A window without handlers closes at once.
void CloseByCommand(ScreenLayer& rt, WinHandle window, std::uint8_t cmd) {
    // The owner index comes from the stack slot. When no screen window sits there, the current
    // record is used if its window is this one.
    WindowSlot* slot = StackSlot(rt.windows.stack, window);
    if (!slot) return;
    int index = slot->owner;
    ScreenWindow* sw = ScreenWindowAt(rt, index);
    if (!sw) {
        ScreenWindow* cur = ScreenWindowCurrent(rt);
        if (cur && cur->window == window) {
            sw = cur;
            index = rt.windows.currentRecord;
        }
    }
    if (!sw || !sw->action || (sw->flags & SW_NOHANDLERS)) {
        CloseWindow(rt, window);
        return;
    }
    // Switches to the window's record before dispatching, so the handlers act on that window's
    // data.
    if (rt.windows.currentRecord != index) ScreenWindowSwitch(rt, index);
    StatusCode r = Dispatch(rt, FocusIn(rt, window), MakeCommand(cmd));
    // The stack is checked again because the handlers may already have closed the window during
    // the dispatch.
    if (r >= 1 && r <= ST_DETAIL && StackSlot(rt.windows.stack, window)) CloseWindow(rt, window);
}

// Uses the same owner lookup as CloseByCommand but never switches records.
bool HasHandler(ScreenLayer& rt, WinHandle window) {
    WindowSlot* slot = StackSlot(rt.windows.stack, window);
    if (!slot) return false;
    ScreenWindow* sw = ScreenWindowAt(rt, slot->owner);
    if (!sw) {
        ScreenWindow* cur = ScreenWindowCurrent(rt);
        if (cur && cur->window == window) sw = cur;
    }
    return sw && sw->action && !(sw->flags & SW_NOHANDLERS);
}

}  // namespace

// Quit, box answers and timers are routed without a window slot. Other events are handled only for
// windows on the stack: the window's own procedure gets them first, and common handling applies
// when it declines.
bool WindowsSink::OnEvent(const Event& ev) {
    if (!rt) return false;
    ScreenLayer& r = *rt;
    switch (ev.type) {
        case EventType::Quit: r.windows.quit = true; return true;
        case EventType::BoxAnswered:
            for (auto& b : r.windows.boxes) {
                if (b.box == ev.box) {
                    b.answer = ev.answer;
                    return true;
                }
            }
            // An answer for a box with no waiting entry is left unhandled.
            return false;
        case EventType::Timer:
            for (const auto& t : r.windows.timers) {
                if (t.window == ev.window && t.id == ev.id && t.fn) {
                    // The entry is copied before the call, so the callback can stop or restart its
                    // own timer without changing the values in use.
                    WindowsState::TimerEntry entry = t;
                    entry.fn(r, entry.window, entry.id, entry.data);
                    return true;
                }
            }
            return false;
        default: break;
    }
    WindowSlot* slot = StackSlot(r.windows.stack, ev.window);
    if (!slot || !r.ws) return false;
    if (WindowProc p = slot->proc)
        if (p(r, ev.window, ev)) return true;
    return CommonEvent(r, ev);
}

// Close requests go through the handlers with CMD_FORMCLOSE. Check-box clicks are left to
// CommonEvent, which updates their text. Other clicks become the command mapped to the control's
// id, if any.
bool FormWindowProc(ScreenLayer& rt, WinHandle window, const Event& ev) {
    switch (ev.type) {
        case EventType::CloseRequest: CloseByCommand(rt, window, CMD_FORMCLOSE); return true;
        case EventType::Command: {
            if (ev.notify != platform::Notify::Clicked) return false;
            if (rt.ws->ClassOf(ev.control) == platform::ControlClass::CheckBox) return false;
            ScreenCommand cmd = ControlCommand(ev.id);
            if (!cmd) return false;
            // Clears the last key so the handler sees a mouse action, not the last key pressed.
            SysSlotSet(rt, kLastKey, KEY_NONE);
            Dispatch(rt, ev.control, cmd);
            return true;
        }
        default: return false;
    }
}

// In a selection window, a double click acts as OK and a selection change notifies the handlers.
// Everything else behaves as in a form.
bool SelectWindowProc(ScreenLayer& rt, WinHandle window, const Event& ev) {
    if (ev.type == EventType::Command && ev.notify == platform::Notify::DoubleClick) {
        Dispatch(rt, ev.control, MakeCommand(CMD_ACTION, ACT_OK));
        return true;
    }
    if (ev.type == EventType::Command && ev.notify == platform::Notify::SelChange) {
        SysSlotSet(rt, kLastKey, KEY_NONE);
        Dispatch(rt, ev.control, MakeCommand(CMD_LISTNOTIFY));
        return true;
    }
    return FormWindowProc(rt, window, ev);
}

bool MenuWindowProc(ScreenLayer& rt, WinHandle window, const Event& ev) {
    switch (ev.type) {
        case EventType::CloseRequest: CloseByCommand(rt, window, CMD_MENUCLOSE); return true;
        case EventType::Command: {
            if (ev.notify != platform::Notify::Clicked || ev.id < ID_MENU_FIRST || ev.id > ID_MENU_LAST)
                return false;
            SysSlotSet(rt, kLastKey, KEY_NONE);
            // The item is the offset from ID_MENU_FIRST, so ID_MENU_FIRST+3 gives item 3. The
            // dispatch below passes it as one byte.
            int item = ev.id - ID_MENU_FIRST;
            if (HasHandler(rt, window)) {
                Dispatch(rt, ev.control, MakeCommand(CMD_MENUENTRY, static_cast<std::uint8_t>(item)));
            } else if (WindowSlot* slot = StackSlot(rt.windows.stack, window); slot && slot->choice) {
                StatusCode st = slot->choice(rt, window, item);
                // The choice callback's status is reported only when it is above ST_DETAIL.
                if (st > ST_DETAIL) ReportStatus(rt, st);
            }
            return true;
        }
        case EventType::Key:
            // F1 asks for help only when pressed on the menu window itself, not on a control, and
            // only when handlers exist.
            if (ev.control == platform::kNoWindow && ev.key == Key::F1 && HasHandler(rt, window)) {
                Dispatch(rt, window, MakeCommand(CMD_HELP));
                return true;
            }
            return false;
        default: return false;
    }
}

// ---- Timers -------------------------------------------------------------------------------

StatusCode TimerStart(ScreenLayer& rt, WinHandle window, int id, int ms, TimerFn fn, void* data) {
    // Fails without a window system or a callback. The entry reused is the one with the same
    // window and id, even if an empty entry came earlier; otherwise the first empty entry is
    // taken.
    if (!rt.ws || !fn) return ST_WINDOWSCONTROLERROR;
    WindowsState::TimerEntry* free = nullptr;
    for (auto& t : rt.windows.timers) {
        if (t.window == window && t.id == id) {
            free = &t;
            break;
        }
        if (!free && !t.fn) free = &t;
    }
    // The table entry is written only after the platform starts the timer, so a failed start
    // leaves the table unchanged.
    if (!free || !rt.ws->StartTimer(window, id, ms)) return ST_WINDOWSCONTROLERROR;
    *free = WindowsState::TimerEntry{window, id, fn, data};
    return ST_OK;
}

void TimerStop(ScreenLayer& rt, WinHandle window, int id) {
    // The platform timer is stopped even when the table has no entry for it. Then every matching
    // entry is cleared.
    if (rt.ws) rt.ws->StopTimer(window, id);
    for (auto& t : rt.windows.timers)
        if (t.window == window && t.id == id) t = WindowsState::TimerEntry{};
}

// ---- Message boxes ----------------------------------------------------------------------------

platform::BoxAnswer WindowMessageBox(ScreenLayer& rt, TextRef text, TextRef caption, std::uint16_t kind) {
    // Kinds above 6 are rejected. Each open box needs a free wait entry, so the table's size
    // limits how many boxes can nest.
    if (!rt.ws || kind > 6) return platform::BoxAnswer::None;
    platform::WindowSystem& ws = *rt.ws;
    WindowsState::BoxWait* wait = nullptr;
    for (auto& b : rt.windows.boxes) {
        if (b.box == 0) {
            wait = &b;
            break;
        }
    }
    if (!wait) return platform::BoxAnswer::None;
    // With no window on the stack, pending events are discarded before the box opens.
    if (StackDepth(rt.windows.stack) == 0) ws.DiscardEvents();
    WinHandle owner = StackAt(rt.windows.stack, 0);
    WinHandle focus = ws.Focus();
    std::string t(text.ok() ? text.view() : std::string_view());
    std::string c(caption.ok() ? caption.view() : std::string_view());
    // The depth is raised and modality applied before the box opens, and both are undone after it
    // closes, whether or not it opened.
    ++rt.windows.boxDepth;
    ApplyModality(rt);
    platform::BoxHandle box = ws.OpenBox(owner, kind, c, t);
    platform::BoxAnswer answer = platform::BoxAnswer::None;
    if (box) {
        wait->box = box;
        wait->answer = platform::BoxAnswer::None;
        // Runs the event loop until OnEvent stores an answer for this box, or until event
        // processing stops.
        while (wait->answer == platform::BoxAnswer::None)
            if (!ws.ProcessEvents(true)) break;
        answer = wait->answer;
        *wait = WindowsState::BoxWait{};
    }
    --rt.windows.boxDepth;
    ApplyModality(rt);
    // The focus goes back where it was, without running the field checks again.
    if (focus && ws.Exists(focus)) ws.SetFocus(focus);
    // A scanned code that waited for the box goes on once its caller is done.
    if (rt.windows.boxDepth == 0 && rt.windows.scanner.waiting)
        ws.PostEvent(rt.windows.scanner.waiting, kScanResumeEvent, 0);
    // A box that closed without an answer gives the default answer for its kind. A box that never
    // opened gives None.
    if (box && answer == platform::BoxAnswer::None) answer = platform::BoxDefaultAnswer(kind);
    return answer;
}

// yesNo is a comma list with the yes letter first and the no letter second. With "J,N", Yes gives
// 'J' and No gives 'N'; a missing or empty field falls back to 'Y' or 'N'. Every other answer
// gives 3.
unsigned char AnswerByte(platform::BoxAnswer a, TextRef yesNo) {
    auto first = [&](int n, char fallback) {
        TextRef f = ListField(yesNo, ',', n);
        return static_cast<unsigned char>(f.ok() && f.n ? f.p[0] : fallback);
    };
    switch (a) {
        case platform::BoxAnswer::Ok:
        case platform::BoxAnswer::Retry:
        case platform::BoxAnswer::Yes: return first(1, 'Y');
        case platform::BoxAnswer::No: return first(2, 'N');
        default: return 3;
    }
}

}  // namespace tessera
