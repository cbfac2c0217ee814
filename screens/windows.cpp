// The window stack, window geometry, opening and closing windows, modal runs
// and the message loop, texts and controls, window records.
#include "screens/windows.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/layout.h"
#include "core/options.h"
#include "core/numbers.h"
#include "screens/runtime.h"
#include "core/slots.h"
#include "core/sysvars.h"
#include "core/textops.h"

namespace tessera {

using platform::Rect;

namespace {

// The room one scroll bar takes, in the same units as the screen area and frame sizes;
// WindowGeometry adds it to one axis when it cuts the other axis to fit the screen.
constexpr int kScrollBarRoom = 24;

}  // namespace

// ---- The window stack ------------------------------------------------------------------

StatusCode StackPush(WindowStack& s, WinHandle h, std::int16_t value) {
    // A negative depth marks a stack that was never set up, so the whole stack is reset to empty
    // before the first push.
    if (h == platform::kNoWindow) return ST_WINDOWSCONTROLERROR;
    if (s.depth < 0) {
        s = WindowStack{};
        s.depth = 0;
    }
    // A handle already on the stack keeps its slot. Only its owner is replaced, and its entry in
    // order moves to the end, which is the top. For example, order [2,0,1] with the pushed handle
    // in slot 0 becomes [2,1,0], and the others keep their relative order.
    for (int i = 0; i < s.depth; ++i) {
        std::uint8_t k = s.order[i];
        if (s.slots[k].handle != h) continue;
        s.slots[k].owner = value;
        std::memmove(&s.order[i], &s.order[i + 1], static_cast<std::size_t>(s.depth - i - 1));
        s.order[s.depth - 1] = k;
        return ST_OK;
    }
    // A new handle takes the first slot whose handle is kNoWindow. Slot indexes stay fixed while a
    // window lives; only positions in order change.
    if (s.depth >= kMaxWindows) return ST_WINDOWSCONTROLERROR;
    for (int k = 0; k < kMaxWindows; ++k) {
        if (s.slots[k].handle != platform::kNoWindow) continue;
        s.slots[k] = WindowSlot{};
        s.slots[k].handle = h;
        s.slots[k].owner = value;
        s.order[s.depth++] = static_cast<std::uint8_t>(k);
        return ST_OK;
    }
    // Reached only when no slot is free although depth is below kMaxWindows.
    return ST_WINDOWSCONTROLERROR;
}

// Clears the slot so StackPush can reuse it, and closes the gap in order. Returns false for a null
// handle or a handle not on the stack.
bool StackRemove(WindowStack& s, WinHandle h) {
    if (h == platform::kNoWindow) return false;
    for (int i = 0; i < s.depth; ++i) {
        std::uint8_t k = s.order[i];
        if (s.slots[k].handle != h) continue;
        s.slots[k] = WindowSlot{};
        std::memmove(&s.order[i], &s.order[i + 1], static_cast<std::size_t>(s.depth - i - 1));
        --s.depth;
        return true;
    }
    return false;
}

// The top window is the last entry in order; an empty or never set up stack has none.
WinHandle StackTop(const WindowStack& s) {
    return s.depth > 0 ? s.slots[s.order[s.depth - 1]].handle : platform::kNoWindow;
}

WindowSlot* StackSlot(WindowStack& s, WinHandle h) {
    if (h == platform::kNoWindow) return nullptr;
    for (int i = 0; i < s.depth; ++i)
        if (s.slots[s.order[i]].handle == h) return &s.slots[s.order[i]];
    return nullptr;
}

// Gives -1 both for a handle not on the stack and for a window whose owner is still -1, as
// OpenWindow pushes it.
std::int16_t StackValue(const WindowStack& s, WinHandle h) {
    if (h == platform::kNoWindow) return -1;
    for (int i = 0; i < s.depth; ++i)
        if (s.slots[s.order[i]].handle == h) return s.slots[s.order[i]].owner;
    return -1;
}

// A negative depth, meaning a stack never set up, counts as empty.
int StackDepth(const WindowStack& s) { return s.depth > 0 ? s.depth : 0; }

WinHandle StackAt(const WindowStack& s, int position) {
    if (position < 0 || position >= s.depth) return platform::kNoWindow;
    return s.slots[s.order[position]].handle;
}

// ---- Geometry --------------------------------------------------------------------------

GeometryResult WindowGeometry(const GeometryInput& in) {
    GeometryResult g;
    // pitch is a row's height as a percentage of the cell height. With ch 16, spacing 25, 25 rows,
    // vMargin 1 and no extra rows, the content height is DivRound(16*125*26, 100) = 520.
    const std::int64_t cw = in.cellWidth, ch = in.cellHeight, pitch = 100 + in.spacing;
    // -1 for columns or rows means that the layout's own count is used.
    int cols = in.columns == -1 ? in.layoutColumns : in.columns;
    int rows = in.rows == -1 ? in.layoutRows : in.rows;
    // 1. Content.
    g.contentWidth = cols == 0 ? 0 : static_cast<int>(cw * (cols + in.hMargin));
    g.contentHeight =
        rows == 0 ? 0 : static_cast<int>(DivRound(ch * pitch * (rows + in.vMargin + in.extraRows), 100));
    // 2. Frame.
    int fx = in.fixedScreen ? static_cast<int>(cw) : in.frame.width;
    int fy = in.fixedScreen ? static_cast<int>(ch) + in.dialogFrame : in.frame.height;
    int w = g.contentWidth + fx;
    int h = g.contentHeight + fy;
    // 3. Fit to the screen, each axis once.
    Rect area = in.area;
    // An empty area falls back to 80 by 25.
    if (area.width <= 0 || area.height <= 0) area = Rect{0, 0, 80, 25};
    // Cutting the height adds room for a vertical bar to the width, and cutting the width then
    // adds room for a horizontal bar to the height. With an 800x600 area, w 850 and h 500, only
    // the width is cut: w becomes 800 and h becomes 524.
    if (h > area.height) {
        w += kScrollBarRoom;
        h = area.height;
    }
    if (w > area.width) {
        h += kScrollBarRoom;
        w = area.width;
    }
    // 4. Position.
    int x, y;
    // Placed to the right of the focused control, at its top. With a positive maxRows, the top is
    // held no lower than maxRows pitched rows below the owner's top.
    if (in.atFocus) {
        x = in.focus.x + in.focus.width;
        y = in.focus.y;
        if (in.maxRows > 0) {
            int limit = in.owner.y + static_cast<int>(DivRound(ch * pitch * in.maxRows, 100));
            if (y > limit) y = limit;
        }
    } else if (in.hasOwner || in.cascade) {
        x = (in.hasOwner ? in.owner.x : area.x) + 100;
        y = (in.hasOwner ? in.owner.y : area.y) + 60;
    } else {
        int lw = static_cast<int>(cw * (in.layoutColumns + in.hMargin));
        int lh = static_cast<int>(
            DivRound(ch * pitch * (in.layoutRows + in.vMargin + in.extraRows), 100));
        x = area.x + std::max(0, (area.width - lw) / 2);
        y = area.y + std::max(0, (area.height - lh) / 2);
    }
    // 5. Inside the screen.
    if (x + w > area.x + area.width) x = area.x + area.width - w;
    if (y + h > area.y + area.height) y = area.y + area.height - h;
    if (x < area.x) x = area.x;
    if (y < area.y) y = area.y;
    g.frame = Rect{x, y, w, h};
    // 6. Scroll bars; a bar on one axis takes its room from the other first.
    int clientW = w - fx, clientH = h - fy;
    bool vBar = g.contentHeight - clientH > ch / 2;
    int availW = clientW - (vBar ? kScrollBarRoom : 0);
    bool hBar = g.contentWidth - availW > cw;
    int availH = clientH - (hBar ? kScrollBarRoom : 0);
    if (hBar && !vBar && g.contentHeight - availH > ch / 2) {
        vBar = true;
        availW -= kScrollBarRoom;
    }
    g.hBar = hBar;
    g.vBar = vBar;
    // Each range is how far the content reaches past the visible part on that axis, and 0 when
    // that axis has no bar.
    g.hRange = hBar ? std::max(0, g.contentWidth - availW) : 0;
    g.vRange = vBar ? std::max(0, g.contentHeight - availH) : 0;
    return g;
}

// ---- Start -------------------------------------------------------------------------------

void WindowsAttach(ScreenLayer& rt, std::unique_ptr<platform::WindowSystem> ws) {
    // Takes ownership of the window system and points the sink back at rt. A null system leaves
    // only the sink's back pointer set.
    rt.ws = std::move(ws);
    rt.windows.sink.rt = &rt;
    if (rt.ws) rt.ws->SetEventSink(&rt.windows.sink);
}

StatusCode WindowsStart(ScreenLayer& rt) {
    // Creates the platform window system on the first call. Later calls only bind the sink to this
    // rt again. Fails when creation gave no system.
    if (!rt.ws) {
        WindowsAttach(rt, platform::CreateWindowSystem());
    } else {
        rt.windows.sink.rt = &rt;
        rt.ws->SetEventSink(&rt.windows.sink);
    }
    return rt.ws ? ST_OK : ST_WINDOWSCONTROLERROR;
}

// ---- Windows -------------------------------------------------------------------------------

platform::WindowStyle KindStyle(int kind) {
    // Kinds 0, 1, 2 and 8 get captions, and 11 is plain. Every other kind is a dialog, which
    // OpenWindow marks modal.
    switch (kind) {
        case 0:
        case 1:
        case 2:
        case 8: return platform::WindowStyle::Captioned;
        case 11: return platform::WindowStyle::Plain;
        default: return platform::WindowStyle::Dialog;
    }
}

TextRef WindowClassName(ScreenLayer& rt, int kind, TextRef name) {
    // Only kinds 0 to 11 have a class. When the list's field for the kind is empty or missing, the
    // class falls back to the first ':' field of slot (0,2), then to the given name.
    if (kind < 0 || kind > 11) return TextEmpty();
    TextRef k = ListField(TextView(",LnMant,Mant,MantDlg,Grid,Dialogx,DevSel,Progress"), ',', kind + 1);
    if (k.ok() && k.n) return k;
    TextRef app = ListField(SlotGet(rt, 0, 2), ':', 1);
    if (app.ok() && app.n) return app;
    return name.ok() ? name : TextEmpty();
}

WinHandle TopWindow(ScreenLayer& rt) { return StackTop(rt.windows.stack); }

void ApplyModality(ScreenLayer& rt) {
    if (!rt.ws) return;
    WindowStack& s = rt.windows.stack;
    // The barrier is the highest seq of any modal window that is not closing. Windows opened at or
    // after it stay enabled, and all earlier ones are disabled. With seqs 1, 2 (modal) and 3, only
    // window 1 is disabled. With no modal window the barrier is 0 and all are enabled. While
    // boxDepth is nonzero, every window is disabled.
    std::uint32_t barrier = 0;
    for (int i = 0; i < s.depth; ++i) {
        const WindowSlot& w = s.slots[s.order[i]];
        if (w.modal && !w.closing) barrier = std::max(barrier, w.seq);
    }
    for (int i = 0; i < s.depth; ++i) {
        const WindowSlot& w = s.slots[s.order[i]];
        bool on = rt.windows.boxDepth == 0 && w.seq >= barrier;
        rt.ws->Enable(w.handle, on);
    }
}

WinHandle OpenWindow(ScreenLayer& rt, int kind, TextRef title, int rows, int columns,
                     std::uint16_t styleFlags, WindowProc proc, StatusCode* status) {
    // On any failure *status is set, when given, and kNoWindow is returned. No window is created
    // before all the checks pass.
    auto fail = [&](StatusCode st) {
        if (status) *status = st;
        return platform::kNoWindow;
    };
    if (kind < 0 || kind > 11) return fail(ST_BADINPUTDATA);
    std::string className(WindowClassName(rt, kind, title).view());
    if (className.empty()) return fail(ST_BADINPUTDATA);
    if (!rt.ws) return fail(ST_WINDOWSCONTROLERROR);
    platform::WindowSystem& ws = *rt.ws;
    if (StackDepth(rt.windows.stack) >= kMaxWindows) return fail(ST_WINDOWSCONTROLERROR);

    CellMetrics c = CellSize(rt);
    ScreenLayout l = LayoutInForce(rt);
    GeometryInput in;
    in.cellWidth = c.width;
    in.cellHeight = c.height;
    in.columns = columns;
    in.rows = rows;
    in.layoutColumns = l.columns;
    in.layoutRows = l.rows;
    in.hMargin = l.hMargin;
    in.vMargin = l.vMargin;
    in.extraRows = l.extraRows;
    in.spacing = l.spacing;
    in.fixedScreen = ScreenSizeFixed(rt);
    // A fixed screen uses the layout's screen size as its area; otherwise the platform's work area
    // is used.
    in.area = in.fixedScreen ? Rect{0, 0, rt.layout.screenWidth, rt.layout.screenHeight} : ws.WorkArea();
    platform::WindowStyle style = KindStyle(kind);
    in.frame = ws.FrameExtra(style);
    in.dialogFrame = ws.DialogFrameWidth();
    // The current top window becomes the owner, both for placement and for the platform window.
    WinHandle owner = TopWindow(rt);
    if (owner) {
        in.hasOwner = true;
        in.owner = ws.WindowRect(owner);
    }
    // Placement at the focus applies only when the focused window is a control.
    if (styleFlags & WS_AT_FOCUS) {
        WinHandle f = ws.Focus();
        if (f && ws.ClassOf(f) != platform::ControlClass::None) {
            in.atFocus = true;
            in.focus = ws.ScreenRect(f);
        }
    }
    in.maxRows = SysSlotGet(rt, SYS_WMAXROW);
    in.cascade = SysSlotTest(rt, SYS_SCRSTAT, 8) != 0;
    GeometryResult g = WindowGeometry(in);

    std::string titleText(title.ok() ? title.view() : std::string_view());
    platform::WindowSpec spec;
    spec.className = className;
    spec.title = titleText;
    spec.style = style;
    spec.owner = owner;
    spec.frame = g.frame;
    spec.kind = kind;
    // The grid height is the cell height times the row percentage, so 16 with spacing 25 gives
    // 2000.
    spec.grid = platform::CellGrid{c.width, c.height * (100 + l.spacing)};
    WinHandle h = ws.CreateTopWindow(spec);
    if (!h) return fail(ST_WINDOWSCONTROLERROR);
    // The window is pushed with owner -1; WindowActivated assigns its record on the first
    // activation. If the push fails, the new platform window is destroyed.
    if (StackPush(rt.windows.stack, h, -1) != ST_OK) {
        ws.Destroy(h);
        return fail(ST_WINDOWSCONTROLERROR);
    }
    WindowSlot* slot = StackSlot(rt.windows.stack, h);
    slot->proc = proc;
    slot->kind = static_cast<std::uint8_t>(kind);
    slot->modal = style == platform::WindowStyle::Dialog;
    // Each opening takes a higher seq, which ApplyModality uses to tell windows opened after a
    // modal one.
    slot->seq = ++rt.windows.seq;
    // showKind 4 makes ShowTop(-1) maximise the window when the screen size is not fixed.
    slot->showKind = kind == 11 ? 4 : 0;
    slot->contentWidth = g.contentWidth;
    slot->contentHeight = g.contentHeight;
    slot->hRange = g.hRange;
    slot->vRange = g.vRange;
    // The bars scroll one cell per step and start at position 0.
    ws.SetScrollBar(h, platform::ScrollBar::Horizontal, g.hBar, g.hRange, c.width, 0);
    ws.SetScrollBar(h, platform::ScrollBar::Vertical, g.vBar, g.vRange, c.height, 0);
    ApplyModality(rt);
    if (status) *status = ST_OK;
    return h;
}

StatusCode WindowTrack(ScreenLayer& rt, WinHandle h, WindowProc proc, bool modal) {
    if (!rt.ws || !rt.ws->Exists(h)) return ST_WINDOWSCONTROLERROR;
    // StackPush's error is returned as it stands. A window already tracked moves to the top, and
    // its proc and modal flag are replaced.
    if (StatusCode st = StackPush(rt.windows.stack, h, -1)) return st;
    WindowSlot* slot = StackSlot(rt.windows.stack, h);
    slot->proc = proc;
    slot->modal = modal;
    slot->seq = ++rt.windows.seq;
    ApplyModality(rt);
    return ST_OK;
}

void MenuWindowSetChoice(ScreenLayer& rt, WinHandle menu, MenuChoiceFn choice) {
    // Windows that are not on the stack are ignored.
    if (WindowSlot* s = StackSlot(rt.windows.stack, menu)) s->choice = choice;
}

void PostQuit(ScreenLayer& rt) {
    // Without a window system the quit flag is set directly, so the loops still stop.
    if (rt.ws)
        rt.ws->PostQuit();
    else
        rt.windows.quit = true;
}

void CloseWindow(ScreenLayer& rt, WinHandle h) {
    WindowSlot* slot = StackSlot(rt.windows.stack, h);
    // A handle that is not on the stack but still exists is destroyed with no notifications.
    if (!slot) {
        if (rt.ws && rt.ws->Exists(h)) rt.ws->Destroy(h);
        return;
    }
    // The closing flag stops a second close while the Destroyed handler or the scanner runs. It
    // also drops the window out of ApplyModality's barrier.
    if (slot->closing) return;
    slot->closing = true;
    bool wasTop = TopWindow(rt) == h;
    // The proc hears Destroyed before the platform window goes, so it can still use the window.
    // Timers of the window are then cleared.
    if (WindowProc p = slot->proc) {
        platform::Event ev;
        ev.type = platform::EventType::Destroyed;
        ev.window = h;
        p(rt, h, ev);
    }
    ScannerWindowClosed(rt, h);
    for (auto& t : rt.windows.timers)
        if (t.window == h) t = WindowsState::TimerEntry{};
    if (rt.ws) rt.ws->Destroy(h);
    StackRemove(rt.windows.stack, h);
    // Closing the last window posts quit.
    if (StackDepth(rt.windows.stack) == 0) {
        PostQuit(rt);
        return;
    }
    ApplyModality(rt);
    // When the top window closed, the new top is activated. Focus goes back to its last focused
    // control if that control still exists and belongs to it; otherwise the window itself takes
    // focus.
    if (wasTop && rt.ws) {
        WinHandle top = TopWindow(rt);
        WindowSlot* ts = StackSlot(rt.windows.stack, top);
        rt.ws->Activate(top);
        if (ts && ts->lastFocus && rt.ws->Exists(ts->lastFocus) && rt.ws->WindowOf(ts->lastFocus) == top)
            rt.ws->SetFocus(ts->lastFocus);
        else
            rt.ws->SetFocus(top);
        WindowActivated(rt, top);
    }
}

void RequestClose(ScreenLayer& rt, WinHandle h) {
    WindowSlot* slot = StackSlot(rt.windows.stack, h);
    if (!slot) return;
    // A proc that returns true for CloseRequest keeps the window open.
    if (WindowProc p = slot->proc) {
        platform::Event ev;
        ev.type = platform::EventType::CloseRequest;
        ev.window = h;
        if (p(rt, h, ev)) return;
    }
    CloseWindow(rt, h);
}

void ShowTop(ScreenLayer& rt, int mode) {
    WinHandle top = TopWindow(rt);
    WindowSlot* slot = StackSlot(rt.windows.stack, top);
    if (!slot || !rt.ws) return;
    // Modes -1 and 2 show the top window now, and -1 maximises a showKind 4 window. Any other mode
    // is only stored as showKind for a later show.
    if (mode == -1 || mode == 2) {
        bool max = mode == -1 && slot->showKind == 4 && !ScreenSizeFixed(rt);
        rt.ws->Show(top, max ? platform::ShowMode::Maximised : platform::ShowMode::Normal);
        rt.ws->Activate(top);
        WinHandle f = rt.ws->Focus();
        // Focus moves to the window only when it is outside it.
        if (!f || rt.ws->WindowOf(f) != top) rt.ws->SetFocus(top);
        WindowActivated(rt, top);
    } else {
        slot->showKind = static_cast<std::int16_t>(mode);
    }
}

void WindowActivated(ScreenLayer& rt, WinHandle h) {
    WindowSlot* slot = StackSlot(rt.windows.stack, h);
    if (!slot) return;
    // Pushing with the existing owner moves the window to the top without changing the owner. The
    // slot is then fetched again.
    StackPush(rt.windows.stack, h, slot->owner);
    slot = StackSlot(rt.windows.stack, h);
    if (rt.ws) rt.ws->Activate(h);
    // A record is taken only when the current record names this window. The first activation sends
    // CMD_FIRSTFIELD, and later ones send CMD_FOCUSGAINED after switching records when needed.
    if (slot->owner < 0) {
        // A window met for the first time takes the record made for it.
        ScreenWindow* cur = ScreenWindowCurrent(rt);
        if (!cur || cur->window != h) return;
        slot->owner = rt.windows.currentRecord;
        Dispatch(rt, h, MakeCommand(CMD_FIRSTFIELD));
        return;
    }
    // An owner whose record has been freed gets no dispatch.
    if (!ScreenWindowAt(rt, slot->owner)) return;
    if (rt.windows.currentRecord != slot->owner) ScreenWindowSwitch(rt, slot->owner);
    Dispatch(rt, h, MakeCommand(CMD_FOCUSGAINED));
    // A scanned code that waited for this window to be on top again.
    if (rt.windows.scanner.waiting == h && rt.ws) rt.ws->PostEvent(h, kScanResumeEvent, 0);
}

// ---- Loops ----------------------------------------------------------------------------

StatusCode RunModal(ScreenLayer& rt, WinHandle w) {
    if (!rt.ws) return ST_WINDOWSCONTROLERROR;
    // With w == kNoWindow the loop runs until quit or an empty stack. Otherwise it also stops once
    // EndModal marks w or w leaves the stack. Events still pending are then handled without
    // waiting, and the ended mark is cleared so w can run modal again.
    ShowTop(rt, -1);
    auto running = [&]() {
        if (rt.windows.quit || StackDepth(rt.windows.stack) == 0) return false;
        if (w == platform::kNoWindow) return true;
        WindowSlot* s = StackSlot(rt.windows.stack, w);
        return s != nullptr && !s->ended;
    };
    while (running()) rt.ws->ProcessEvents(true);
    while (!rt.windows.quit && rt.ws->ProcessEvents(false)) {
    }
    if (WindowSlot* s = StackSlot(rt.windows.stack, w)) s->ended = false;
    return ST_OK;
}

void EndModal(ScreenLayer& rt, WinHandle w) {
    if (WindowSlot* s = StackSlot(rt.windows.stack, w)) s->ended = true;
}

bool Pump(ScreenLayer& rt) {
    // Handles pending events without blocking. The return is true when the program should stop:
    // quit was posted or no window is left.
    if (rt.ws)
        while (!rt.windows.quit && rt.ws->ProcessEvents(false)) {
        }
    return rt.windows.quit || StackDepth(rt.windows.stack) == 0;
}

StatusCode RunMessageLoop(ScreenLayer& rt) {
    // Without a window system there is nothing to wait for.
    if (!rt.ws) return ST_OK;
    while (!rt.windows.quit && StackDepth(rt.windows.stack) > 0) rt.ws->ProcessEvents(true);
    // What is still queued (the quit signal of the last window) is delivered.
    while (!rt.windows.quit && rt.ws->ProcessEvents(false)) {
    }
    return ST_OK;
}

// ---- Texts and controls ---------------------------------------------------------------------

StatusCode WindowTitleSet(ScreenLayer& rt, WinHandle h, TextRef title) {
    if (!rt.ws || !title.ok()) return ST_WINDOWSCONTROLERROR;
    return rt.ws->SetText(h, title.view()) ? ST_OK : ST_WINDOWSCONTROLERROR;
}

StatusCode ControlTextSet(ScreenLayer& rt, WinHandle window, int id, TextRef text) {
    if (!rt.ws || !text.ok()) return ST_WINDOWSCONTROLERROR;
    WinHandle c = rt.ws->ControlById(window, id);
    if (!c || !rt.ws->SetText(c, text.view())) return ST_WINDOWSCONTROLERROR;
    return ST_OK;
}

TextRef ControlTextGet(ScreenLayer& rt, WinHandle control, std::uint16_t maxLen) {
    std::string text;
    // Without a window system, or when reading fails, ST_BADINPUTDATA is returned.
    if (!rt.ws || !rt.ws->GetText(control, &text)) return TextFail(ST_BADINPUTDATA);
    // A maxLen of 0 means 384, and longer text is cut to that many bytes.
    std::size_t limit = maxLen ? maxLen : 384;
    if (text.size() > limit) text.resize(limit);
    return AreaText(rt, text);
}

TextRef StatusLineText(ScreenLayer& rt, TextRef text) {
    AreaMark m = TakeMark(rt);
    auto part = [](TextRef t) { return std::string(t.ok() ? t.view() : std::string_view()); };
    std::string s = " ";
    // The line reads " text  |  date  |  field folder " with an optional "|  address  " after it.
    // An empty text falls back to slot (0,3), and a missing service leaves its part empty.
    s += part(text.ok() && text.n ? text : SlotGet(rt, 0, 3));
    s += "  |  ";
    if (rt.windows.services.dateText) s += part(rt.windows.services.dateText(rt));
    s += "  |  ";
    s += part(Unquote(ListField(SlotGet(rt, 0, 11), ',', 2)));
    s += ' ';
    if (rt.windows.services.folderName) s += part(rt.windows.services.folderName(rt));
    s += ' ';
    // The application's web address, when it has one.
    TextRef address = SlotGet(rt, 0, CFG_WEBADDRESS);
    if (address.ok() && address.n) s += "|  " + part(address) + "  ";
    return KeepResult(rt, m, AreaText(rt, s));
}

void PaintBanner(ScreenLayer& rt, WinHandle window, TextRef text) {
    if (rt.ws && text.ok()) rt.ws->SetBanner(window, text.view());
}

int AttributeTable(ScreenLayer& rt, WinHandle window, int id, int attribute) {
    WindowSlot* slot = StackSlot(rt.windows.stack, window);
    if (!slot) return -1;
    // Before its first activation a window's owner is -1, so the current record is used if it
    // names this window.
    ScreenWindow* sw = ScreenWindowAt(rt, slot->owner);
    if (!sw) {
        // Before its first activation a window is known by the record made for it.
        sw = ScreenWindowCurrent(rt);
        if (!sw || sw->window != window) return -1;
    }
    std::uint16_t* ids = nullptr;
    std::uint16_t* attrs = nullptr;
    int count = 0;
    // The service hands out pointers into the screen's table, so the writes below change it in
    // place. No service, no table or an empty table gives -1.
    if (!rt.windows.services.attributeTable ||
        !rt.windows.services.attributeTable(rt, sw->screen, &ids, &attrs, &count) || count <= 0 || !ids ||
        !attrs)
        return -1;
    auto key = static_cast<std::uint16_t>(id);
    // An attribute of -1 only reads. Otherwise an existing entry is overwritten, or else the first
    // entry with id 0 is taken as free. -1 means the table is full.
    if (attribute == -1) {
        for (int i = 0; i < count; ++i)
            if (ids[i] == key) return attrs[i];
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        if (ids[i] == key) {
            attrs[i] = static_cast<std::uint16_t>(attribute);
            return attribute;
        }
    }
    for (int i = 0; i < count; ++i) {
        if (ids[i] == 0) {
            ids[i] = key;
            attrs[i] = static_cast<std::uint16_t>(attribute);
            return attribute;
        }
    }
    return -1;
}

WinHandle MakeButton(ScreenLayer& rt, WinHandle window, Rect r, TextRef caption, int id, int attribute,
                     std::uint16_t flags) {
    if (!rt.ws) return platform::kNoWindow;
    platform::ControlSpec spec;
    spec.cls = platform::ControlClass::Button;
    spec.parent = window;
    spec.id = id;
    spec.rect = r;
    std::string text;
    // A picture button takes the caption as it stands, as both its text and its picture.
    if (flags & BTN_PICTURE) {
        text = caption.ok() ? caption.view() : std::string_view();
        spec.text = text;
        WinHandle b = rt.ws->CreateControl(spec);
        if (b) rt.ws->SetPicture(b, text);
        return b;
    }
    // Other buttons show the unquoted caption. They are owner-drawn only when their attribute
    // could be stored in the table.
    if (attribute >= 0 && AttributeTable(rt, window, id, attribute) != -1) spec.flags |= platform::CTL_OWNERDRAW;
    TextRef shown = Unquote(caption);
    text = shown.ok() ? shown.view() : std::string_view();
    spec.text = text;
    return rt.ws->CreateControl(spec);
}

StatusCode ConfirmButton(ScreenLayer& rt, WinHandle window) {
    if (!rt.ws || !rt.ws->Exists(window)) return ST_WINDOWSCONTROLERROR;
    // A window that already has an OK button is left as it is.
    if (rt.ws->ControlById(window, ID_OK)) return ST_OK;
    CellMetrics c = CellSize(rt);
    // The button is 6 cells wide, one cell high, with a gap of a quarter cell. With 8x16 cells
    // that gives 48 by 16 with a gap of 4, so 24 is added below.
    int bw = 6 * c.width;
    int bh = c.height;
    int gap = c.height / 4;
    platform::Size client = rt.ws->ClientSize(window);
    // A window cut to the screen keeps its size; the button goes below the
    // content, where the scroll bar reaches it.
    WindowSlot* slot = StackSlot(rt.windows.stack, window);
    int below = client.height;
    // A window that scrolls vertically keeps its frame: the button goes below the content and the
    // scroll range grows. Any other window has its frame grown to fit the button.
    if (slot && slot->vRange > 0) {
        below = std::max(below, slot->contentHeight);
        slot->vRange += bh + 2 * gap;
    } else {
        Rect frame = rt.ws->WindowRect(window);
        frame.height += bh + 2 * gap;
        rt.ws->Move(window, frame);
    }
    // Centred on the client width measured before any growth.
    Rect r{std::max(0, (client.width - bw) / 2), below + gap, bw, bh};
    platform::ControlSpec spec;
    spec.cls = platform::ControlClass::Button;
    spec.parent = window;
    spec.id = ID_OK;
    spec.rect = r;
    spec.text = "Ok";
    spec.flags = platform::CTL_DEFAULT;
    return rt.ws->CreateControl(spec) ? ST_OK : ST_WINDOWSCONTROLERROR;
}

void InstallKeyFilter(ScreenLayer& rt, WinHandle control) {
    // Only edit and check box controls get the filter, and none do while SYS_COMPAT has bit 512
    // set.
    if (!rt.ws || SysSlotTest(rt, SYS_COMPAT, 512)) return;
    platform::ControlClass c = rt.ws->ClassOf(control);
    if (c == platform::ControlClass::Edit || c == platform::ControlClass::CheckBox)
        rt.ws->SetKeyFilter(control, true);
}

// ---- Window records --------------------------------------------------------------------------

ScreenWindow* ScreenWindowAt(ScreenLayer& rt, int index) {
    // Records are elements of array 5. If the element size differs from ScreenWindow, no record is
    // found, and entries not in use count as free.
    if (index < 0) return nullptr;
    if (ArrayElementSize(rt, 5) != sizeof(ScreenWindow)) return nullptr;
    auto* sw = static_cast<ScreenWindow*>(ArrayElement(rt, 5, static_cast<std::size_t>(index)));
    return sw && sw->inUse ? sw : nullptr;
}

ScreenWindow* ScreenWindowCurrent(ScreenLayer& rt) { return ScreenWindowAt(rt, rt.windows.currentRecord); }

int ScreenWindowCurrentIndex(ScreenLayer& rt) {
    return ScreenWindowCurrent(rt) ? rt.windows.currentRecord : -1;
}

int ScreenWindowMake(ScreenLayer& rt, int screen, std::uint8_t mainFile, std::uint16_t valueLength,
                     std::uint16_t recordLength, StatusCode* status) {
    auto fail = [&](StatusCode st) {
        if (status) *status = st;
        return -1;
    };
    // A record belongs to the current top window, so there must be one.
    WinHandle top = TopWindow(rt);
    if (!top) return fail(ST_SCREENENVIRON);
    std::uint16_t count = ArrayCount(rt, 5);
    if (count && ArrayElementSize(rt, 5) != sizeof(ScreenWindow)) return fail(ST_INTERNALERROR);
    // The first free entry is reused; otherwise the record is appended.
    std::size_t index = count;
    for (std::size_t i = 0; i < count; ++i) {
        if (!ScreenWindowAt(rt, static_cast<int>(i))) {
            index = i;
            break;
        }
    }
    // Indexes must fit currentRecord's int16.
    if (index >= 0x7FFF) return fail(ST_STRUCTMEMERROR);
    ScreenWindow rec;
    rec.screen = static_cast<std::int16_t>(screen);
    rec.mainFile = mainFile;
    rec.window = top;
    rec.valueLength = valueLength;
    rec.recordLength = recordLength;
    rec.inUse = true;
    // One block holds, in order, current values, saved values, the record and its copy, all
    // space-filled. With valueLength 10 and recordLength 50, they start at 0, 10, 20 and 70 in 120
    // bytes, as ScreenWindowBuffer splits them.
    std::size_t size = 2 * std::size_t(valueLength) + 2 * std::size_t(recordLength);
    if (size) {
        rec.buffers = static_cast<char*>(PoolAlloc(rt, MOD_SCREENS, size));
        if (!rec.buffers) return fail(ST_OUTOFMEMORY);
        std::memset(rec.buffers, ' ', size);
    }
    // If the write fails, the buffers are freed again.
    if (!ArrayWrite(rt, 5, index, &rec, sizeof rec)) {
        if (rec.buffers) PoolFree(rt, MOD_SCREENS, rec.buffers);
        return fail(ST_OUTOFMEMORY);
    }
    // The new record becomes current without calling recordSwitched.
    rt.windows.currentRecord = static_cast<std::int16_t>(index);
    if (status) *status = ST_OK;
    return static_cast<int>(index);
}

StatusCode ScreenWindowFree(ScreenLayer& rt, int index) {
    ScreenWindow* sw = ScreenWindowAt(rt, index);
    if (!sw) return ST_SCREENSTRUCTERR;
    if (sw->buffers) PoolFree(rt, MOD_SCREENS, sw->buffers);
    *sw = ScreenWindow{};
    WindowStack& s = rt.windows.stack;
    // Windows that pointed at the freed record get owner -1, so their next activation treats them
    // as new.
    for (int i = 0; i < s.depth; ++i)
        if (s.slots[s.order[i]].owner == index) s.slots[s.order[i]].owner = -1;
    // The entries of other records keep their indexes; free ones at the end go.
    for (std::uint16_t n = ArrayCount(rt, 5); n > 0 && !ScreenWindowAt(rt, n - 1); --n) ArrayDelete(rt, 5, n - 1);
    // When the current record is freed, the highest remaining record becomes current.
    // recordSwitched then sees -1 as the old index.
    if (rt.windows.currentRecord == index) {
        int last = -1;
        for (int i = ArrayCount(rt, 5) - 1; i >= 0; --i) {
            if (ScreenWindowAt(rt, i)) {
                last = i;
                break;
            }
        }
        rt.windows.currentRecord = -1;
        if (last >= 0) ScreenWindowSwitch(rt, last);
    }
    return ST_OK;
}

StatusCode ScreenWindowSwitch(ScreenLayer& rt, int index) {
    if (!ScreenWindowAt(rt, index)) return ST_SCREENSTRUCTERR;
    int from = rt.windows.currentRecord;
    rt.windows.currentRecord = static_cast<std::int16_t>(index);
    // recordSwitched is called only when the index actually changes.
    if (from != index && rt.windows.services.recordSwitched) rt.windows.services.recordSwitched(rt, from, index);
    return ST_OK;
}

char* ScreenWindowBuffer(ScreenLayer& rt, int index, int which) {
    ScreenWindow* sw = ScreenWindowAt(rt, index);
    if (!sw || !sw->buffers) return nullptr;
    switch (which) {
        // A zero length gives null for both parts of that kind.
        case SWB_CURRENT: return sw->valueLength ? sw->buffers : nullptr;
        case SWB_SAVED: return sw->valueLength ? sw->buffers + sw->valueLength : nullptr;
        case SWB_RECORD: return sw->recordLength ? sw->buffers + 2 * sw->valueLength : nullptr;
        case SWB_RECORDCOPY:
            return sw->recordLength ? sw->buffers + 2 * sw->valueLength + sw->recordLength : nullptr;
        default: return nullptr;
    }
}

void SetCurrentField(ScreenLayer& rt, int field) {
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    if (!sw) return;
    // The field is mirrored in SYS_CUREDFLD. Without a current record nothing changes.
    sw->currentField = static_cast<std::uint16_t>(field);
    SysSlotSet(rt, SYS_CUREDFLD, static_cast<std::int16_t>(field));
}

StatusCode ScreenActionSet(ScreenLayer& rt, ActionHandler action, KeyHandler keys, void* data) {
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    // No current record raises an assertion. A record with SW_NOHANDLERS keeps its handlers, and
    // the call still reports ST_OK.
    if (!sw) return RaiseAssertion(rt, "ScreenActionSet");
    if (sw->flags & SW_NOHANDLERS) return ST_OK;
    sw->action = action;
    sw->keys = keys;
    sw->data = data;
    return ST_OK;
}

}  // namespace tessera
