/*
 * A window system with no screen, driven by a script: top windows and controls are nodes kept by
 * handle, top windows are also kept in a z-order list, and the script player gets callbacks bound
 * to this object through which it presses keys, types, clicks, closes, quits and asks for dumps.
 * ProcessEvents hands out one queued event per call; when the queue is empty and the caller
 * blocks, it fires every timer once and otherwise runs the next script step, so timers and script
 * steps take turns. A dump renders each shown window as rows of text on a character grid. Output
 * goes to a string or to a C file.
 */
#include "platform/headless_ws.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/html_text.h"
#include "platform/script_words.h"

namespace tessera::platform {

namespace {

// A Windows-1252 text as one line of UTF-8: line breaks become \n.
std::string Printable(std::string_view s) {
    // A "\r\n" or "\n\r" pair becomes one "\n" escape, while "\r\r" or "\n\n" gives two: "a\r\nb"
    // yields "a\\nb". The conversion to UTF-8 comes last, after the escapes are in place.
    std::string flat;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\r' || c == '\n') {
            // Skip the second byte of a mixed pair, so a two-byte line end counts as one break.
            if (i + 1 < s.size() && (s[i + 1] == '\r' || s[i + 1] == '\n') && s[i + 1] != c) ++i;
            flat += "\\n";
        } else {
            flat += c;
        }
    }
    return Cp1252ToUtf8(flat);
}

}  // namespace

// The player is handed callbacks that point back at this object; text goes to the given string.
HeadlessWindowSystem::HeadlessWindowSystem(std::string_view script, std::string* out)
    : outText_(out), player_(script, Actions()) {}

// Text goes to the given C file; owns decides whether the destructor closes it.
HeadlessWindowSystem::HeadlessWindowSystem(std::string_view script, std::FILE* out, bool owns)
    : outFile_(out), ownsFile_(owns), player_(script, Actions()) {}

HeadlessWindowSystem::~HeadlessWindowSystem() {
    // Unrun steps are reported through the player before the output is flushed, so the note can
    // still reach the output.
    std::size_t left = StepsLeft();
    if (left) {
        player_.ForgetStep();
        Note("the run ended with " + std::to_string(left) + " script step(s) not run");
    }
    if (outFile_) {
        std::fflush(outFile_);
        // Only an owned file is closed, so stdout passed in unowned stays open.
        if (ownsFile_) std::fclose(outFile_);
    }
}

ScriptActions HeadlessWindowSystem::Actions() {
    // Each callback captures this, so the player must not call them after this object is gone.
    ScriptActions a;
    a.topWindow = [this] { return TopWindow(); };
    a.key = [this](Key key, std::uint8_t mods) { RunKey(key, mods); };
    a.type = [this](std::string_view text) { RunType(text); };
    a.click = [this](const ScriptClick& what) { RunClick(what); };
    a.close = [this](WinHandle window) { CloseRequest(window); };
    a.quit = [this] { Quit(); };
    a.dump = [this] { DumpNow(); };
    a.write = [this](std::string_view line) { Write(line); };
    return a;
}

std::size_t HeadlessWindowSystem::StepsLeft() const { return player_.StepsLeft(); }

void HeadlessWindowSystem::Write(std::string_view text) {
    // Both targets are checked: output goes to whichever the constructor set, and is dropped when
    // neither is set.
    if (outText_) outText_->append(text);
    if (outFile_) std::fwrite(text.data(), 1, text.size(), outFile_);
}

void HeadlessWindowSystem::Note(std::string_view reason) { player_.Note(reason); }

// Without a sink the event is lost and the result is false.
bool HeadlessWindowSystem::Deliver(const Event& ev) { return sink_ ? sink_->OnEvent(ev) : false; }

// ---- Events -------------------------------------------------------------------------

bool HeadlessWindowSystem::ProcessEvents(bool block) {
    // Queued events come first, one per call, whatever block says.
    if (!queue_.empty()) {
        Event ev = queue_.front();
        queue_.pop_front();
        Deliver(ev);
        return true;
    }
    // Without blocking, an empty queue means nothing happened: false.
    if (!block) return false;
    // Each timer fires once per idle pass: with timers A and B this call queues both and delivers
    // A, the next delivers B, the next finds timersFired_ set and runs a script step, and the one
    // after fires the timers again.
    if (!timersFired_ && !timers_.empty()) {
        timersFired_ = true;
        for (const Timer& t : timers_) {
            Event ev;
            ev.type = EventType::Timer;
            ev.window = t.window;
            ev.id = t.id;
            queue_.push_back(ev);
        }
        return ProcessEvents(false);
    }
    timersFired_ = false;
    // A step that cannot run ends the script; a blocking call reports true either way.
    if (!player_.RunStep()) player_.EndOfScript();
    return true;
}

void HeadlessWindowSystem::CloseRequest(WinHandle window) {
    // Close requests and Quit from the script are delivered at once, not queued, unlike PostEvent
    // and PostQuit.
    Deliver(Event{.type = EventType::CloseRequest, .window = window});
}

void HeadlessWindowSystem::Quit() { Deliver(Event{.type = EventType::Quit}); }

void HeadlessWindowSystem::PostEvent(WinHandle window, int code, long param) {
    queue_.push_back(Event{.type = EventType::Posted, .window = window, .id = code, .param = param});
}

void HeadlessWindowSystem::PostQuit() { queue_.push_back(Event{.type = EventType::Quit}); }

// ---- Script -------------------------------------------------------------------------

bool HeadlessWindowSystem::StopKeyPressed() { return player_.TakeStopKey(); }

void HeadlessWindowSystem::RunKey(Key key, std::uint8_t mods) {
    WinHandle target = kNoWindow;
    // Keys go to the focus only when it still exists and the window holding it is enabled and not
    // hidden; otherwise to the top window.
    if (Find(focus_)) {
        Node* w = Find(WindowOf(focus_));
        if (w && w->enabled && w->show != ShowMode::Hidden) target = focus_;
    }
    if (target == kNoWindow) target = TopWindow();
    if (target == kNoWindow) {
        Note("no window for the key");
        return;
    }
    SendKey(target, key, mods);
}

void HeadlessWindowSystem::RunType(std::string_view text) {
    // The script's UTF-8 is turned into Windows-1252 bytes, and each byte is typed separately.
    std::string bytes = Utf8ToCp1252(text);
    for (unsigned char ch : bytes) {
        // The focus is checked again before each byte, so a focus that is lost or moves to a top
        // window part way stops the rest of the text.
        Node* f = Find(focus_);
        if (!f || f->top) {
            Note("no control has the focus for typing");
            return;
        }
        TypeChar(focus_, ch);
    }
}

void HeadlessWindowSystem::RunClick(const ScriptClick& what) {
    WinHandle top = TopWindow();
    // A copy of the child list, so that controls created or destroyed by a click do not disturb
    // the loop.
    std::vector<WinHandle> children = Find(top)->children;
    // By caption, buttons and check boxes are tried first, matching the text exactly or with its
    // mnemonic removed; only then are list items searched, which must match exactly.
    if (what.byCaption) {
        for (WinHandle c : children) {
            Node* n = Find(c);
            if (!n || !n->visible) continue;
            if ((n->cls == ControlClass::Button || n->cls == ControlClass::CheckBox) &&
                (n->text == what.want || WithoutMnemonic(n->text) == what.want)) {
                // A disabled match ends the search with a note; later controls with the same
                // caption are not tried.
                if (!n->enabled) {
                    Note("\"" + what.caption + "\" is disabled");
                    return;
                }
                Click(c);
                return;
            }
        }
        for (WinHandle c : children) {
            Node* n = Find(c);
            if (!n || !n->visible || n->cls != ControlClass::ListBox) continue;
            for (std::size_t i = 0; i < n->items.size(); ++i) {
                if (n->items[i] != what.want) continue;
                if (!n->enabled) {
                    Note("\"" + what.caption + "\" is disabled");
                    return;
                }
                // The list takes the focus first, and is looked up again because moving the focus
                // may have removed it.
                if (focus_ != c) UserFocus(c);
                Node* again = Find(c);
                if (!again) return;
                // The item is selected directly and reported as a selection change, not as a
                // click.
                again->selection = static_cast<int>(i);
                Notify(c, Notify::SelChange);
                return;
            }
        }
        Note("no control \"" + what.caption + "\"");
        return;
    }
    // By id, only visible controls count; the first one found gets the click.
    for (WinHandle c : children) {
        Node* n = Find(c);
        if (!n || n->id != what.id || !n->visible) continue;
        if (!n->enabled) {
            Note("control " + what.idText + " is disabled");
            return;
        }
        Click(c);
        return;
    }
    Note("no control " + what.idText);
}

// ---- Input on controls ----------------------------------------------------------------

bool HeadlessWindowSystem::InputAllowed(WinHandle h) {
    Node* n = Find(h);
    // Top windows always accept input; a control only while enabled.
    return n && (n->top || n->enabled);
}

void HeadlessWindowSystem::Click(WinHandle ctrl) {
    Node* n = Find(ctrl);
    if (!n) return;
    // A focusable control takes the focus before the click; the node is found again because the
    // focus change may destroy or disable it, and then the click is dropped.
    if (Focusable(n->cls) && focus_ != ctrl) {
        UserFocus(ctrl);
        n = Find(ctrl);
        if (!n || !n->enabled) return;
    }
    if (n->cls == ControlClass::Button) {
        Notify(ctrl, Notify::Clicked);
    } else if (n->cls == ControlClass::CheckBox) {
        // The check box flips before the notification, so its handler sees the new state. Other
        // classes only take the focus.
        n->checked = !n->checked;
        Notify(ctrl, Notify::Clicked);
    }
}

// Caret moves always work and drop a select-all; deletions are refused for read-only fields. With
// select-all set, either deletion key clears the whole text. Example: "abc" with caret 3,
// Backspace leaves "ab" with caret 2.
void HeadlessWindowSystem::EditKey(WinHandle edit, Key key, std::uint8_t) {
    Node* n = Find(edit);
    if (!n) return;
    switch (key) {
        case Key::Left:
            if (n->caret > 0) --n->caret;
            n->selectAll = false;
            break;
        case Key::Right:
            if (n->caret < n->text.size()) ++n->caret;
            n->selectAll = false;
            break;
        case Key::Home:
            n->caret = 0;
            n->selectAll = false;
            break;
        case Key::End:
            n->caret = n->text.size();
            n->selectAll = false;
            break;
        case Key::Backspace:
        case Key::Delete:
            if (n->flags & CTL_READONLY) break;
            if (n->selectAll) {
                n->text.clear();
                n->caret = 0;
                n->selectAll = false;
            } else if (key == Key::Backspace && n->caret > 0) {
                n->text.erase(--n->caret, 1);
            } else if (key == Key::Delete && n->caret < n->text.size()) {
                n->text.erase(n->caret, 1);
            }
            break;
        default: break;  // the line keys do nothing in the headless fields
    }
}

void HeadlessWindowSystem::InsertChar(WinHandle edit, unsigned char ch) {
    Node* n = Find(edit);
    if (!n) return;
    // Typing over a select-all replaces the whole text, and this happens before the limit check,
    // so a full field can still be retyped.
    if (n->selectAll) {
        n->text.clear();
        n->caret = 0;
        n->selectAll = false;
    }
    // A limit of 0 means none; with limit 3 and text "abc" the byte is dropped.
    if (n->limit > 0 && n->text.size() >= static_cast<std::size_t>(n->limit)) return;
    // Keeps the caret inside the text before inserting at it.
    if (n->caret > n->text.size()) n->caret = n->text.size();
    n->text.insert(n->caret, 1, static_cast<char>(ch));
    ++n->caret;
}

void HeadlessWindowSystem::ToggleCheck(WinHandle box) {
    if (Node* n = Find(box)) n->checked = !n->checked;
}

int HeadlessWindowSystem::ListCount(WinHandle list) {
    Node* n = Find(list);
    return n ? static_cast<int>(n->items.size()) : 0;
}

// ---- Windows and controls ----------------------------------------------------------

WinHandle HeadlessWindowSystem::CreateTopWindow(const WindowSpec& spec) {
    // Windows and controls draw handles from one counter, so each handle names only one node.
    WinHandle h = next_++;
    Node n;
    n.top = true;
    n.className = spec.className;
    n.text = spec.title;
    n.style = spec.style;
    // An owner that does not exist is dropped rather than stored.
    n.owner = Find(spec.owner) ? spec.owner : kNoWindow;
    n.kind = spec.kind;
    n.grid = spec.grid;
    n.rect = spec.frame;
    nodes_.emplace(h, std::move(n));
    // New windows go to the end of zorder_, the same place Activate moves a window to.
    zorder_.push_back(h);
    return h;
}

WinHandle HeadlessWindowSystem::CreateControl(const ControlSpec& spec) {
    Node* w = Find(spec.parent);
    // Controls live only in top windows and need a real class; otherwise kNoWindow.
    if (!w || !w->top || spec.cls == ControlClass::None) return kNoWindow;
    WinHandle h = next_++;
    w->children.push_back(h);
    Node n;
    n.parent = spec.parent;
    n.cls = spec.cls;
    n.id = spec.id;
    n.rect = spec.rect;
    n.text = spec.text;
    // The caret starts after the initial text.
    n.caret = n.text.size();
    n.flags = spec.flags;
    n.enabled = !(spec.flags & CTL_DISABLED);
    n.visible = !(spec.flags & CTL_HIDDEN);
    nodes_.emplace(h, std::move(n));
    return h;
}

void HeadlessWindowSystem::Destroy(WinHandle h) {
    Node* n = Find(h);
    if (!n) return;
    // Destroying a top window also removes its controls, its timers, its z-order entry and the
    // focus when it was inside it; windows it owned stay but lose their owner.
    if (n->top) {
        std::vector<WinHandle> children = n->children;
        for (WinHandle c : children) {
            if (focus_ == c) focus_ = kNoWindow;
            nodes_.erase(c);
        }
        if (focus_ == h) focus_ = kNoWindow;
        zorder_.erase(std::remove(zorder_.begin(), zorder_.end(), h), zorder_.end());
        timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                                     [h](const Timer& t) { return t.window == h; }),
                      timers_.end());
        for (auto& [k, other] : nodes_)
            if (other.top && other.owner == h) other.owner = kNoWindow;
        nodes_.erase(h);
    } else {
        // A control is unhooked from its parent's child list before its node goes.
        Node* w = Find(n->parent);
        if (w) w->children.erase(std::remove(w->children.begin(), w->children.end(), h), w->children.end());
        if (focus_ == h) focus_ = kNoWindow;
        nodes_.erase(h);
    }
}

void HeadlessWindowSystem::Show(WinHandle h, ShowMode mode) {
    Node* n = Find(h);
    if (!n) return;
    // Top windows keep the full show mode; a control only records whether it is shown.
    if (n->top)
        n->show = mode;
    else
        n->visible = mode != ShowMode::Hidden;
}

void HeadlessWindowSystem::Activate(WinHandle window) {
    Node* n = Find(window);
    if (!n || !n->top) return;
    // Moving the window to the end of zorder_ also sets the order in which dumps list it.
    zorder_.erase(std::remove(zorder_.begin(), zorder_.end(), window), zorder_.end());
    zorder_.push_back(window);
}

void HeadlessWindowSystem::Enable(WinHandle h, bool on) {
    if (Node* n = Find(h)) n->enabled = on;
}

void HeadlessWindowSystem::SetFocus(WinHandle h) {
    // Handles that do not exist are ignored; kNoWindow clears the focus.
    if (h == kNoWindow || Find(h)) focus_ = h;
}

bool HeadlessWindowSystem::SetText(WinHandle h, std::string_view text) {
    Node* n = Find(h);
    if (!n) return false;
    n->text = text;
    // New text puts the caret at its end and drops any select-all; any node, not only edits, takes
    // text.
    n->caret = n->text.size();
    n->selectAll = false;
    return true;
}

bool HeadlessWindowSystem::GetText(WinHandle h, std::string* text) {
    Node* n = Find(h);
    if (!n) return false;
    *text = n->text;
    return true;
}

void HeadlessWindowSystem::SetTextLimit(WinHandle edit, int chars) {
    // Negative limits become 0, which means no limit.
    if (Node* n = Find(edit)) n->limit = chars < 0 ? 0 : chars;
}

void HeadlessWindowSystem::SelectAll(WinHandle edit) {
    Node* n = Find(edit);
    if (n && n->cls == ControlClass::Edit) {
        n->selectAll = true;
        // Only edit fields take select-all; the caret moves to the end.
        n->caret = n->text.size();
    }
}

void HeadlessWindowSystem::SetCheck(WinHandle box, bool on) {
    if (Node* n = Find(box)) n->checked = on;
}

bool HeadlessWindowSystem::IsChecked(WinHandle box) {
    Node* n = Find(box);
    return n && n->checked;
}

bool HeadlessWindowSystem::SetPicture(WinHandle button, std::string_view file) {
    Node* n = Find(button);
    if (!n || n->cls != ControlClass::Button) return false;
    n->picture = file;
    return true;
}

void HeadlessWindowSystem::ListClear(WinHandle list) {
    Node* n = Find(list);
    if (!n) return;
    n->items.clear();
    n->selection = -1;
}

int HeadlessWindowSystem::ListAdd(WinHandle list, std::string_view text) {
    Node* n = Find(list);
    if (!n || n->cls != ControlClass::ListBox) return -1;
    n->items.emplace_back(text);
    return static_cast<int>(n->items.size()) - 1;
}

void HeadlessWindowSystem::ListSelect(WinHandle list, int index) {
    Node* n = Find(list);
    if (!n) return;
    // An index outside the items clears the selection to -1.
    n->selection = index >= 0 && index < static_cast<int>(n->items.size()) ? index : -1;
}

Size HeadlessWindowSystem::FrameExtra(WindowStyle style) {
    // Plain windows have no frame; every other style adds the same kFrameX by kFrameY.
    if (style == WindowStyle::Plain) return Size{0, 0};
    return Size{kFrameX, kFrameY};
}

Rect HeadlessWindowSystem::WindowRect(WinHandle h) {
    Node* n = Find(h);
    return n ? n->rect : Rect{};
}

Rect HeadlessWindowSystem::ScreenRect(WinHandle h) {
    Node* n = Find(h);
    if (!n) return Rect{};
    if (n->top) return n->rect;
    Node* w = Find(n->parent);
    if (!w) return n->rect;
    Size f = FrameExtra(w->style);
    Rect r = n->rect;
    // Half the frame's width is taken as the side border and the rest of its height as the top:
    // with a frame of 8 by 30, a control at (10, 5) in a window at (100, 200) lands at (114, 231).
    r.x += w->rect.x + f.width / 2;
    r.y += w->rect.y + f.height - f.width / 2;
    return r;
}

Size HeadlessWindowSystem::ClientSize(WinHandle h) {
    Node* n = Find(h);
    if (!n) return Size{};
    // A control's client area is its whole rectangle.
    if (!n->top) return Size{n->rect.width, n->rect.height};
    Size f = FrameExtra(n->style);
    // Each shown scroll bar takes 24 from its side; results below zero become 0.
    int w = n->rect.width - f.width - (n->vbar.shown ? 24 : 0);
    int ht = n->rect.height - f.height - (n->hbar.shown ? 24 : 0);
    return Size{std::max(0, w), std::max(0, ht)};
}

void HeadlessWindowSystem::Move(WinHandle h, const Rect& r) {
    if (Node* n = Find(h)) n->rect = r;
}

void HeadlessWindowSystem::SetScrollBar(WinHandle window, ScrollBar bar, bool shown, int range,
                                        int page, int pos) {
    Node* n = Find(window);
    // Scroll bars exist only on top windows; the values are stored as given, unchecked.
    if (!n || !n->top) return;
    Bar& b = bar == ScrollBar::Horizontal ? n->hbar : n->vbar;
    b.shown = shown;
    b.range = range;
    b.page = page;
    b.pos = pos;
}

bool HeadlessWindowSystem::ScrollBarShown(WinHandle window, ScrollBar bar) {
    Node* n = Find(window);
    if (!n) return false;
    return (bar == ScrollBar::Horizontal ? n->hbar : n->vbar).shown;
}

int HeadlessWindowSystem::ScrollBarRange(WinHandle window, ScrollBar bar) {
    Node* n = Find(window);
    if (!n) return 0;
    return (bar == ScrollBar::Horizontal ? n->hbar : n->vbar).range;
}

void HeadlessWindowSystem::ScrollContent(WinHandle window, int dx, int dy) {
    Node* n = Find(window);
    if (!n || !n->top) return;
    // Offsets add up over calls; nothing here clamps them to the scroll range.
    n->scrollX += dx;
    n->scrollY += dy;
}

void HeadlessWindowSystem::SetBanner(WinHandle window, std::string_view text) {
    Node* n = Find(window);
    if (n && n->top) n->banner = text;
}

bool HeadlessWindowSystem::SetFont(WinHandle window, const FontSpec& font) {
    Node* n = Find(window);
    if (!n) return false;
    n->font = font;
    return true;
}

bool HeadlessWindowSystem::StartTimer(WinHandle window, int id, int ms) {
    Node* n = Find(window);
    // There is no clock: the interval only has to be positive, and the timer fires on idle passes
    // of ProcessEvents.
    if (!n || !n->top || ms <= 0) return false;
    for (Timer& t : timers_)
        if (t.window == window && t.id == id) return true;
    timers_.push_back(Timer{window, id});
    return true;
}

void HeadlessWindowSystem::StopTimer(WinHandle window, int id) {
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                                 [&](const Timer& t) { return t.window == window && t.id == id; }),
                  timers_.end());
}

// ---- Message boxes ------------------------------------------------------------------

BoxHandle HeadlessWindowSystem::OpenBox(WinHandle, int kind, std::string_view caption,
                                        std::string_view text) {
    // Kinds outside 0 to 6 are refused with handle 0.
    if (kind < 0 || kind > 6) return 0;
    BoxHandle h = nextBox_++;
    boxes_.push_back(Box{h, kind, std::string(caption), std::string(text)});
    // The answer comes from the script at once, chosen by kind and caption, and reaches the
    // program later as a queued BoxAnswered event.
    BoxAnswer answer = player_.AnswerForBox(kind, Printable(caption));
    Event ev;
    ev.type = EventType::BoxAnswered;
    ev.box = h;
    ev.answer = answer;
    queue_.push_back(ev);
    // The box closes with its answer; it is gone once the answer is delivered.
    boxes_.erase(std::remove_if(boxes_.begin(), boxes_.end(), [h](const Box& b) { return b.handle == h; }),
                 boxes_.end());
    return h;
}

// ---- Dump ---------------------------------------------------------------------------

void HeadlessWindowSystem::RenderWindow(WinHandle h, std::string& out) {
    Node* w = Find(h);
    if (!w) return;
    // Cell width defaults to kCharWidth + 1 pixels; row pitch is kept in hundredths of a pixel and
    // defaults to (kCharHeight + 3) * 100.
    int cw = w->grid.cellWidth > 0 ? w->grid.cellWidth : kCharWidth + 1;
    int pitch = w->grid.rowPitch100 > 0 ? w->grid.rowPitch100 : (kCharHeight + 3) * 100;
    struct Item {
        int row;
        int col;
        std::size_t order;
        std::string text;
    };
    std::vector<Item> items;
    std::size_t order = 0;
    for (WinHandle c : w->children) {
        Node* n = Find(c);
        if (!n || !n->visible) continue;
        // Positions are rounded to the nearest cell after dropping one pixel: with cw 8 and x 21,
        // (40 + 8) / 16 gives column 3; with pitch 1600 and y 33, (6400 + 1600) / 3200 gives row
        // 2.
        int col = (std::max(0, n->rect.x - 1) * 2 + cw) / (2 * cw);
        int row = static_cast<int>((static_cast<long long>(std::max(0, n->rect.y - 1)) * 200 + pitch) /
                                   (2LL * pitch));
        // Width in cells is rounded and never below 1.
        int widthCells = std::max(1, (n->rect.width + cw / 2) / cw);
        // The focused control's text is marked with a leading '*'.
        std::string mark = c == focus_ ? "*" : "";
        switch (n->cls) {
            case ControlClass::Static: {
                std::string t = n->text;
                // Right-aligned text moves right by the spare cells, centred text by half of them;
                // text as wide as the control or wider is not moved.
                if ((n->flags & (CTL_RIGHT | CTL_CENTER)) && static_cast<int>(t.size()) < widthCells) {
                    int pad = widthCells - static_cast<int>(t.size());
                    if (n->flags & CTL_CENTER) pad /= 2;
                    col += pad;
                }
                items.push_back(Item{row, col, order++, mark + t});
                break;
            }
            case ControlClass::Edit: {
                // Passwords show one '*' per byte.
                std::string t = n->flags & CTL_PASSWORD ? std::string(n->text.size(), '*') : n->text;
                if (n->flags & CTL_MULTILINE) {
                    std::vector<std::string> lines = SplitLines(t);
                    for (std::size_t i = 0; i < lines.size(); ++i)
                        items.push_back(Item{row + static_cast<int>(i), col, order++,
                                             (i == 0 ? mark : std::string()) + lines[i]});
                    break;
                }
                // Single-line fields are padded to their width and bracketed, so an empty field
                // still shows its size.
                if (static_cast<int>(t.size()) < widthCells) t.append(widthCells - t.size(), ' ');
                items.push_back(Item{row, col, order++, mark + "[" + t + "]"});
                break;
            }
            case ControlClass::Button:
                items.push_back(Item{row, col, order++, mark + "<" + n->text + ">"});
                break;
            case ControlClass::CheckBox:
                items.push_back(Item{row, col, order++, mark + (n->checked ? "[x] " : "[ ] ") + n->text});
                break;
            case ControlClass::ListBox:
                for (std::size_t i = 0; i < n->items.size(); ++i)
                    items.push_back(Item{row + static_cast<int>(i), col, order++,
                                         (i == 0 ? mark : std::string()) + n->items[i]});
                // An empty focused list still shows its '*' mark.
                if (n->items.empty() && !mark.empty()) items.push_back(Item{row, col, order++, mark});
                break;
            default: break;
        }
    }
    // Items sort by row, then column, then creation order, so controls at the same cell keep the
    // order they were created in.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.row != b.row) return a.row < b.row;
        if (a.col != b.col) return a.col < b.col;
        return a.order < b.order;
    });
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < items.size();) {
        int row = items[i].row;
        std::string line;
        for (; i < items.size() && items[i].row == row; ++i) {
            // Each item starts at its column, or right after the previous text when that already
            // reaches past it, so overlapping controls are pushed right rather than overwritten.
            std::size_t at = std::max<std::size_t>(static_cast<std::size_t>(items[i].col), line.size());
            line.resize(at, ' ');
            line += items[i].text;
        }
        // Rows are indexed by grid row; rows with no item stay as empty lines.
        if (rows.size() <= static_cast<std::size_t>(row)) rows.resize(row + 1);
        rows[row] = line;
    }
    if (!w->banner.empty()) {
        // Banner lines are centred on the client width in cells and come after every control row.
        int cols = std::max(1, (ClientSize(h).width + cw / 2) / cw);
        for (const std::string& l : SplitLines(w->banner)) {
            int pad = std::max(0, (cols - static_cast<int>(l.size())) / 2);
            rows.push_back(std::string(pad, ' ') + l);
        }
    }
    for (std::string& r : rows) {
        while (!r.empty() && r.back() == ' ') r.pop_back();
        out += Printable(r);
        out += '\n';
    }
}

void HeadlessWindowSystem::DumpNow() {
    // The dump hook runs before the text is built, so changes it makes are in the dump.
    if (onDump_) onDump_();
    Write(DumpText());
}

std::string HeadlessWindowSystem::DumpText() {
    std::string out;
    for (WinHandle h : zorder_) {
        Node* n = Find(h);
        // Windows are listed in z-order, hidden ones left out, each under a header with its kind
        // and title.
        if (!n || n->show == ShowMode::Hidden) continue;
        out += "=== window " + std::to_string(n->kind) + " \"" + Printable(n->text) + "\"\n";
        RenderWindow(h, out);
    }
    if (help_.shown) {
        out += "=== help \"" + Printable(help_.title) + "\": " + help_.name + "\n";
        if (!help_.text.empty()) out += help_.text + "\n";
    }
    for (const Box& b : boxes_) out += "=== box \"" + Printable(b.caption) + "\": " + Printable(b.text) + "\n";
    return out;
}

bool HeadlessWindowSystem::ShowHelpPage(std::string_view title, std::string_view page) {
    // The whole page is read before help_ changes, so a page that cannot be opened leaves the
    // previous help as it was.
    std::string host = HostPath(page);
    std::FILE* f = std::fopen(host.c_str(), "rb");
    if (!f) return false;
    std::string bytes;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
    help_.shown = true;
    help_.title.assign(title);
    // The name is the last part of the host path; with no slash, npos + 1 wraps to 0 and the whole
    // path is kept.
    help_.name = host.substr(host.find_last_of('/') + 1);
    help_.text = HtmlText(HtmlPageUtf8(bytes));
    return true;
}

// ---- From the environment ------------------------------------------------------------

std::unique_ptr<WindowSystem> CreateHeadlessFromEnvironment() {
    std::string script;
    std::string problem;
    // An empty TESSERA_SCRIPT counts as unset; an unreadable script leaves the script empty and
    // adds a problem line.
    if (const char* path = std::getenv("TESSERA_SCRIPT"); path && *path) {
        if (std::FILE* f = std::fopen(path, "rb")) {
            char buf[4096];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) script.append(buf, n);
            std::fclose(f);
        } else {
            problem = std::string("!!! the script ") + path + " cannot be read\n";
        }
    }
    std::FILE* out = stdout;
    bool owns = false;
    // The dump file is created or truncated; when it cannot be opened, output stays on stdout.
    if (const char* path = std::getenv("TESSERA_DUMP"); path && *path) {
        if (std::FILE* f = std::fopen(path, "wb")) {
            out = f;
            owns = true;
        } else {
            problem += std::string("!!! the dump file ") + path + " cannot be written\n";
        }
    }
    // Problems are written to the chosen output first, so they come before any dump.
    if (!problem.empty()) std::fwrite(problem.data(), 1, problem.size(), out);
    return std::make_unique<HeadlessWindowSystem>(script, out, owns);
}

}  // namespace tessera::platform
