// The maintenance window: opening, the open-file states, the action
// buttons and the lower bar, the window update, the action handler, the
// dispatcher, the key handler, cancel and close.
#include <algorithm>
#include <string>

#include "core/errors.h"
#include "core/layout.h"
#include "core/messages.h"
#include "core/paths.h"
#include "core/slots.h"
#include "core/sysvars.h"
#include "core/textops.h"
#include "datafile/data_ops.h"
#include "datafile/dictionary.h"
#include "datafile/fnfiles.h"
#include "datafile/relupdates.h"
#include "expr/eval.h"
#include "proc/params.h"
#include "screens/forms.h"
#include "screens/maint.h"
#include "screens/runtime.h"
#include "screens/screen_params.h"
#include "screens/screendef.h"
#include "screens/windows.h"

namespace tessera {

namespace {

// A failed TextRef becomes an empty string.
std::string Str(TextRef t) { return t.ok() ? t.str() : std::string(); }

// Item n of the comma list, blanks trimmed at both ends; an item past the end gives an empty
// string.
std::string RefItem(TextRef ref, int n) { return Str(TrimText(ListField(ref, ',', n), TRIM_BOTH)); }

// Only a record whose action is MantActionWin keeps a MantState in data; every other record gives
// null.
MantState* StateOf(ScreenLayer& rt, int record) {
    ScreenWindow* sw = ScreenWindowAt(rt, record);
    if (!sw || sw->action != &MantActionWin) return nullptr;
    return static_cast<MantState*>(sw->data);
}

bool IsKeyOf(ScreenLayer& rt, int f, int k, int field) {
    // No file or a field number of 0 or less is never a key field.
    if (!f || field <= 0) return false;
    KeyFieldList keys = KeyFields(rt, f, k);
    for (int i = 0; i < keys.count; ++i)
        if (keys.field[i] == field) return true;
    return false;
}

// Whether screen field n is a key field of index k of the main file.
bool ScreenKeyField(ScreenLayer& rt, int n, int k) {
    ScreenField* f = FieldAt(rt, n);
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    // The field has to be bound to the window's main file, not only to a file with the same key
    // layout.
    return f && sw && f->file == sw->mainFile && IsKeyOf(rt, f->file, k, f->field);
}

// A field without FF_EDITABLE never takes input; with the MODE_NEW bit every editable field does;
// in index search only the current index's key fields; in the other modes only fields in neither
// key 1 nor the current index.
bool EditableInMode(ScreenLayer& rt, int n, int mode) {
    ScreenField* f = FieldAt(rt, n);
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    if (!f || !sw || !(f->flags & FF_EDITABLE)) return false;
    if (mode & MODE_NEW) return true;
    if (mode == MODE_SEARCH) return ScreenKeyField(rt, n, sw->indexNumber);
    return !ScreenKeyField(rt, n, 1) && !ScreenKeyField(rt, n, sw->indexNumber);
}

// The first field that takes input in a mode.
int FirstFieldOfMode(ScreenLayer& rt, int mode) {
    // Walks the edit-field chain from 0; the guard stops it after 1000 steps, and 0 means no field
    // qualifies.
    for (int n = NextEditField(rt, 0, 1), guard = 0; n > 0 && guard < 1000; n = NextEditField(rt, n, 1), ++guard)
        if (EditableInMode(rt, n, mode)) return n;
    return 0;
}

bool IsNavigation(std::uint8_t code) {
    return code == CMD_NEXT || code == CMD_PREV || code == CMD_DOWN || code == CMD_UP;
}

// Moves like the default action; in editing, a move that lands on a key
// field goes on in the same direction, and back when it still ends on one.
StatusCode Navigate(ScreenLayer& rt, ScreenCommand cmd, int* mode) {
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    int from = sw->currentField;
    int modeNow = sw->mode;
    StatusCode r = ScreenDefaultAction(rt, cmd);
    // The extra moves happen only in editing modes (no MODE_NEW bit, not index search) while the
    // field reached is in a zone of at most MODE_SEARCH.
    for (int guard = 0; r == ST_OK && guard < 1000; ++guard) {
        sw = ScreenWindowCurrent(rt);
        if (!sw || (modeNow & MODE_NEW) || modeNow == MODE_SEARCH) break;
        if (MantFieldZone(rt, sw->currentField) > MODE_SEARCH) break;
        int at = sw->currentField;
        r = ScreenDefaultAction(rt, cmd);
        // A move that does not change the field means there is no non-key field that way, so the
        // focus goes back to where the move started.
        if (r == ST_OK && ScreenWindowCurrent(rt)->currentField == at) {
            MantFocusField(rt, from);
            break;
        }
    }
    // 64 means the move passed the last field: the mode becomes MODE_PAST_END, keeping the
    // MODE_NEW bit.
    if (r == 64) {
        *mode = MODE_PAST_END | (modeNow & MODE_NEW);
        return ST_OK;
    }
    // ST_BADINPUTDATA from the move is not passed up.
    return r == ST_BADINPUTDATA ? ST_OK : r;
}

void ReleaseWindowFiles(ScreenLayer& rt, MantState* ms) {
    if (!ms) return;
    // Relational updates are released to the mark only when this window loaded them.
    if (ms->relupLoaded) {
        (void)ReleaseRelationalUpdates(rt, ms->mainFile, ms->relupMark);
        ms->relupLoaded = false;
    }
    if (ms->fileSet) {
        // The flag is cleared before restoring so the set is not restored twice; a restore error
        // of 128 or more is reported, not returned.
        ms->fileSet = false;
        if (StatusCode st = MantRestoreFiles(rt); st >= 128) ReportStatus(rt, st);
    }
}

// Esc: drops the edits after asking, then returns to index search or closes.
StatusCode Cancel(ScreenLayer& rt, MantState* ms) {
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    int mode = sw->mode;
    bool always = ms && (ms->flags & MW_ALWAYS_ASK);
    // In editing modes the user must confirm losing the edits; a refusal returns 2 and the window
    // stays as it is.
    if (mode >= MODE_EDIT && !MantConfirmLoss(rt, always)) return 2;
    int f = sw->mainFile;
    ScreenDef* s = ScreenCurrent(rt);
    // Without a main file, below index search, or in index search on a screen without
    // readOnlyField, 24 is returned and nothing is cleared.
    if (!f || mode < MODE_SEARCH || (mode == MODE_SEARCH && !(s && s->readOnlyField))) return 24;
    (void)DataMove(rt, f, POS_CLEAR);
    (void)RefreshFields(rt, SET_AS_IS, 1, 0, FF_CLEARED);
    if (ms) ms->status.clear();
    // The record and fields are cleared and the window steps back: index search goes to header,
    // any other mode to index search.
    MantUpdateWindow(rt, mode == MODE_SEARCH ? MODE_HEADER : MODE_SEARCH, TextEmpty());
    int first = FirstFieldOfMode(rt, ScreenWindowCurrent(rt)->mode);
    if (first) MantFocusField(rt, first);
    return 2;
}

}  // namespace

void MantFocusField(ScreenLayer& rt, int n) {
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    if (!sw || n <= 0) return;
    SetCurrentField(rt, n);
    if (!rt.ws) return;
    // Field n's control id is ID_FIELD_FIRST-1+n; the current field is set even without a window
    // system, and the control's text is selected once it has the focus.
    if (WinHandle c = rt.ws->ControlById(sw->window, ID_FIELD_FIRST - 1 + n)) {
        FocusControl(rt, c);
        if (rt.ws->Exists(c)) rt.ws->SelectAll(c);
    }
}

// ---- Open-file states -------------------------------------------------------------------------

StatusCode MantOpenFiles(ScreenLayer& rt, TextRef openList, int mainFile, bool* pushed) {
    *pushed = false;
    std::string list = Str(TrimText(openList, TRIM_BOTH));
    // The main file is added to the list unless it is already the list's last item.
    if (mainFile > 0) {
        // The last item is the first ';' part of the last comma item: "CUST;R,ORDERS;W" gives
        // "ORDERS".
        std::string lastItem = Str(TrimText(ListField(TextView(list), ';', 1), TRIM_BOTH));
        TextRef items = TextView(list);
        if (ListCount(items, ',') > 0)
            lastItem = Str(TrimText(ListField(ListField(items, ',', ListCount(items, ',')), ';', 1), TRIM_BOTH));
        AreaMark m = TakeMark(rt);
        int lastFile = lastItem.empty() ? 0 : FileNumberByName(rt, AreaText(rt, lastItem));
        std::string mainName = Str(FileName(rt, mainFile));
        ReleaseToMark(rt, m);
        if (lastFile != mainFile) list += (list.empty() ? "" : ",") + mainName;
    }
    // An empty list applies nothing and leaves *pushed false.
    if (list.empty()) return ST_OK;
    AreaMark m = TakeMark(rt);
    StatusCode st = ApplyFileSet(rt, AreaText(rt, list), 0);
    ReleaseToMark(rt, m);
    // A set that was pushed is there to be restored, whatever opening said.
    *pushed = st != ST_FILEOPENING && st != ST_STROUTBOUND;
    return st;
}

StatusCode MantRestoreFiles(ScreenLayer& rt) {
    AreaMark m = TakeMark(rt);
    // "RESTORE" asks ApplyFileSet to bring back the set that MantOpenFiles pushed.
    StatusCode st = ApplyFileSet(rt, TextFromC("RESTORE"), 0);
    ReleaseToMark(rt, m);
    return st;
}

// ---- Buttons, the lower bar and the window update -------------------------------------------------

StatusCode MantMakeButtons(ScreenLayer& rt, WinHandle window, int setValue) {
    if (!rt.ws) return ST_WINDOWSCONTROLERROR;
    const char* codes;
    TextRef labels;
    AreaMark m = TakeMark(rt);
    ScreenLayout layout = LayoutInForce(rt);
    // Bit 1 chooses the record-browsing buttons and bit 2 the second set; otherwise the third set,
    // whose labels bit 4 chooses; a layout of 30 columns or fewer gets the short browsing labels.
    if (setValue & 1) {
        codes = "NEW,TOP,PRV,NXT,BOT,FND,SVE,DEL";
        labels = layout.columns <= 30 ? TextFromC("/ / /,<<,<,>,>>,?,[x],X") : MessageOf(rt, "0028");
    } else if (setValue & 2) {
        codes = "NEW,FND,SVE,INS,DEL,IMP,DDE,PRN";
        labels = MessageOf(rt, "0029");
    } else {
        codes = "NEW,NLS,BLS,SVE,INS,DEL,IMP,MDE";
        labels = (setValue & 4) ? MessageOf(rt, "0030") : MessageOf(rt, "0029");
    }
    TextRef list = TextFromC(codes);
    int count = ListCount(list, ',');
    CellMetrics c = CellSize(rt);
    // The buttons stay within the visible part of a window that scrolls.
    int width = CellToPixel(rt, CellAxis::Width, layout.columns);
    platform::Size client = rt.ws->ClientSize(window);
    if (client.width > 0 && client.width < width) width = client.width;
    // Every button has the same width and the remainder is split to both sides: 645 pixels for 8
    // buttons gives 80 each and a left edge of 2.
    int bw = std::max(1, width / std::max(1, count));
    int y = CellToPixel(rt, CellAxis::Y, 1);
    int left = (width - bw * count) / 2;
    for (int i = 1; i <= count; ++i) {
        // A button's control id is ID_ACTION_FIRST plus its code's position in kActionList, which
        // is how a click arrives as that action.
        int action = ListFind(TextFromC(kActionList), ListField(list, ',', i), ',');
        platform::Rect r{left + (i - 1) * bw, y, bw, c.height};
        // The first button that cannot be made ends the function with a control error.
        if (!MakeButton(rt, window, r, ListField(labels, ',', i), ID_ACTION_FIRST + action, -1, 0)) {
            ReleaseToMark(rt, m);
            return ST_WINDOWSCONTROLERROR;
        }
    }
    // The lower bar in the row below the layout.
    int barY = CellToPixel(rt, CellAxis::Y, static_cast<std::uint16_t>(layout.rows + 1));
    int x = 0;
    // Bit 16 puts the index-number button, 60 pixels wide, at the left of the bar.
    if (setValue & 16) {
        if (!MakeButton(rt, window, platform::Rect{0, barY, 60, c.height}, TextFromC("[ 1 ]"), ID_SECOND, -1, 0)) {
            ReleaseToMark(rt, m);
            return ST_WINDOWSCONTROLERROR;
        }
        x = 60;
    }
    // Each box is a disabled static control placed after the previous one, x moving on by its
    // width.
    auto box = [&](int id, int width) {
        platform::ControlSpec spec;
        spec.cls = platform::ControlClass::Static;
        spec.parent = window;
        spec.id = id;
        spec.rect = platform::Rect{x, barY, std::max(1, width), c.height};
        WinHandle h = rt.ws->CreateControl(spec);
        if (h) rt.ws->Enable(h, false);
        x += width;
        return h != platform::kNoWindow;
    };
    bool ok = true;
    // Bit 32 adds an info box of 7 cells and bit 64 a title box over the rest of the width;
    // MantWindow's 81 (64+16+1) gives browsing buttons, the index button and the title box.
    if (setValue & 32) ok = box(ID_INFOBOX, 7 * c.width);
    if (ok && (setValue & 64)) ok = box(ID_TITLEBOX, width - x);
    ReleaseToMark(rt, m);
    return ok ? ST_OK : ST_WINDOWSCONTROLERROR;
}

void MantUpdateWindow(ScreenLayer& rt, int mode, TextRef status) {
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    if (!sw) return;
    // kKeepMode leaves the window's mode as it is.
    if (mode != kKeepMode) sw->mode = static_cast<std::uint8_t>(mode);
    MantState* ms = MantCurrent(rt);
    ScreenDef* s = ScreenCurrent(rt);
    if (!rt.ws || !s) return;
    AreaMark m = TakeMark(rt);
    // A screen without lines shows the current index number on the index button, as "[ 2 ]".
    if (!s->linesFirst) {
        TextRef caption = FormatText(rt, 32, "[ %u ]", unsigned(sw->indexNumber));
        if (caption.ok()) (void)ControlTextSet(rt, sw->window, ID_SECOND, caption);
    }
    // The title is item mode+1 of message 0027, the mode capped at 8, followed by the status when
    // there is one.
    std::string title = Str(ListField(MessageOf(rt, "0027"), ',', std::min<int>(sw->mode, 8) + 1));
    if (status.ok() && status.n) title += " " + status.str();
    std::string statMsg = ParamWhole(rt, ScreenParams(rt), PARAM_STATMSG);
    if (!statMsg.empty()) {
        // A STATMSG$ of exactly four characters is taken as a message code and replaced by its
        // text.
        if (statMsg.size() == 4) statMsg = Str(MessageOf(rt, AreaText(rt, statMsg)));
        title += " " + statMsg;
    }
    (void)ControlTextSet(rt, sw->window, ID_TITLEBOX, AreaText(rt, " " + title));
    ReleaseToMark(rt, m);
    // With MW_BY_MODE each editable field is enabled only when EditableInMode allows it in the
    // present mode.
    if (ms && (ms->flags & MW_BY_MODE)) {
        for (int n = 1; n <= s->fieldCount; ++n) {
            const ScreenField& f = s->fields[n - 1];
            if (!(f.flags & FF_EDITABLE)) continue;
            if (WinHandle c = rt.ws->ControlById(sw->window, ID_FIELD_FIRST - 1 + n))
                rt.ws->Enable(c, EditableInMode(rt, n, sw->mode));
        }
    }
    // The focus moves to the current field's control only when it is elsewhere and the control is
    // enabled.
    if (sw->currentField && rt.ws->Focus() != rt.ws->ControlById(sw->window, ID_FIELD_FIRST - 1 + sw->currentField))
        if (WinHandle c = rt.ws->ControlById(sw->window, ID_FIELD_FIRST - 1 + sw->currentField))
            if (rt.ws->IsEnabled(c)) rt.ws->SetFocus(c);
}

int MantFieldZone(ScreenLayer& rt, int n) {
    ScreenDef* s = ScreenCurrent(rt);
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    // No screen, no window or a field out of range counts as past the end.
    if (!s || !sw || n <= 0 || n > s->fieldCount) return MODE_PAST_END;
    // With lines, fields before linesFirst are header, linesFirst is the document type, up to
    // linesLast are lines and later ones summary: with 5 and 9, field 3 is header, 7 lines and 10
    // summary.
    if (s->linesFirst) {
        if (n < s->linesFirst) return MODE_HEADER;
        if (n == s->linesFirst) return MODE_DOCTYPE;
        if (n <= s->linesLast) return MODE_LINES;
        return MODE_SUMMARY;
    }
    // Without lines, only the current index's key fields are in the search zone.
    return ScreenKeyField(rt, n, sw->indexNumber) ? MODE_SEARCH : MODE_EDIT;
}

MantState* MantCurrent(ScreenLayer& rt) { return StateOf(rt, ScreenWindowCurrentIndex(rt)); }

// ---- The handlers ---------------------------------------------------------------------------------

StatusCode MantActionWin(ScreenLayer& rt, void*, ScreenCommand cmd) {
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    if (!sw) return RaiseAssertion(rt, "MantActionWin");
    // The first key field in index search; in other modes, where keys take no input, the first
    // field that does, falling back to index search's first field.
    if (CommandCode(cmd) == CMD_FIRSTFIELD) {
        // The first key field in index search; in the other modes, where the
        // key fields take no input, the first field that does.
        int first = FirstFieldOfMode(rt, sw->mode);
        if (!first) first = FirstFieldOfMode(rt, MODE_SEARCH);
        if (first) MantFocusField(rt, first);
        return ApplyPendingAssignment(rt);
    }
    // Closing goes to the default window action without the maintenance handling.
    if (CommandCode(cmd) == CMD_CLOSE) return ScreenActionWinDefault(rt, cmd);
    return MantAction(rt, cmd);
}

StatusCode MantAction(ScreenLayer& rt, ScreenCommand cmd) {
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    if (!sw) return RaiseAssertion(rt, "MantAction");
    MantState* ms = MantCurrent(rt);
    // kKeepMode stands for no change of mode through the switch.
    int mode = kKeepMode;
    bool zone = false;
    StatusCode r = ST_OK;
    std::uint8_t code = CommandCode(cmd), arg = CommandArg(cmd);
    // An operation's status stays in the lower bar until the next one.
    bool operation = code == CMD_ACTION || code == CMD_NEXTINDEX || code == CMD_KEYSEARCH || code == CMD_SAVE;
    // Only these commands clear the previous status; plain field moves keep it shown.
    if (ms && operation) ms->status.clear();
    switch (code) {
        // The external command runs the current field's automatic lookup.
        case CMD_EXTERNAL: r = sw->currentField ? AutomaticLookup(rt, sw->currentField) : ST_OK; break;
        case CMD_HELP: r = FieldLookup(rt); break;
        case CMD_CANCEL: return Cancel(rt, ms);
        case CMD_EXTERNALARG:
        case CMD_SCANNED: return ScannerCommand(rt, CommandCode(cmd), CommandArg(cmd));
        case CMD_ACTION:
            if (arg == ACT_FND) {
                r = MantSearchDialog(rt, &mode);
            } else if (arg == ACT_SECOND) {
                if (sw->mode != MODE_SEARCH) return ST_OK;
                if (!MantConfirmLoss(rt)) return 2;
                r = MantNextIndex(rt);
                mode = MODE_SEARCH;
            } else if (arg >= ACT_NEW && arg <= ACT_TSL) {
                // What is typed in the focused field counts as entered.
                if (rt.ws) {
                    // Only a focused control of this window is taken over, so a value typed into
                    // another window is never written here.
                    WinHandle c = rt.ws->Focus();
                    if (c && rt.ws->WindowOf(c) == sw->window)
                        if (StatusCode t = TakeOverField(rt, c); t != ST_OK) return t;
                }
                r = MantRecordOperation(rt, arg, &mode);
            }
            break;
        case CMD_NEXTINDEX:
            if (!MantConfirmLoss(rt)) return 2;
            r = MantNextIndex(rt);
            mode = MODE_SEARCH;
            break;
        case CMD_FORMCLOSE:
            // The close box asks as Esc does before anything is dropped.
            if (!MantConfirmLoss(rt, ms && (ms->flags & MW_ALWAYS_ASK) && sw->mode >= MODE_EDIT)) return 2;
            return 24;
        // CMD_STAY refuses the move so the focus stays in the field.
        case CMD_STAY: return ST_BADUSERDATA;
        case CMD_KEYSEARCH: r = MantKeySearch(rt, &mode); break;
        case CMD_SAVE: {
            int before = sw->mode;
            r = MantRecordOperation(rt, ACT_SVE, &mode);
            // A failed save started past the end puts the mode back to new or edit, so the user
            // goes on typing the record.
            if (r != ST_OK && (before == MODE_PAST_END || before == (MODE_PAST_END | MODE_NEW))) {
                // The save did not happen: back to where the user was typing.
                sw = ScreenWindowCurrent(rt);
                sw->mode = static_cast<std::uint8_t>((before & MODE_NEW) ? MODE_NEW : MODE_EDIT);
                MantUpdateWindow(rt, kKeepMode, TextEmpty());
            }
            break;
        }
        case CMD_FOCUSGAINED: return ApplyPendingAssignment(rt);
        // A field entered by the user takes its mode from the field's zone below.
        case CMD_FIELDENTERED: zone = true; break;
        default:
            if (code == CMD_NEXT && sw->currentField) {
                ScreenField f = FieldCopy(rt, sw->currentField);
                // Next out of an empty FF_LOOKUP field runs the automatic lookup instead of
                // moving.
                if ((f.flags & FF_LOOKUP) && TrimText(ScreenFieldValue(rt, sw->currentField), TRIM_BOTH).n == 0) {
                    r = AutomaticLookup(rt, sw->currentField);
                    break;
                }
            }
            if (IsNavigation(code)) {
                r = Navigate(rt, cmd, &mode);
                zone = mode == kKeepMode;
            } else {
                // For other commands ST_BADINPUTDATA and 64 are not errors.
                r = ScreenDefaultAction(rt, cmd);
                if (r == ST_BADINPUTDATA) r = ST_OK;
                if (r == 64) r = ST_OK;
            }
            break;
    }
    // A handler may have switched or closed the window, so it is looked up again.
    sw = ScreenWindowCurrent(rt);
    if (r != ST_OK || !sw) return r;
    if (mode == kKeepMode && zone) {
        int z = MantFieldZone(rt, sw->currentField);
        // The mode follows the field's zone with the MODE_NEW bit kept: zone MODE_LINES in a new
        // record gives MODE_LINES|MODE_NEW; past the end keeps the mode.
        mode = z == MODE_PAST_END ? sw->mode : (z | (sw->mode & MODE_NEW));
    }
    ms = MantCurrent(rt);
    // After an operation the focus goes back to the fields, whatever was clicked.
    if (mode == kKeepMode && !operation) return ST_OK;
    bool newMode = mode != kKeepMode;
    if (newMode) sw->mode = static_cast<std::uint8_t>(mode);
    mode = sw->mode;
    // A new record is typed from its first field on.
    if (newMode && !zone && mode == MODE_NEW) SetCurrentField(rt, FirstFieldOfMode(rt, mode));
    // When the current field takes no input in the new mode, the first field that does becomes
    // current.
    if (mode != MODE_PAST_END && mode != (MODE_PAST_END | MODE_NEW) && !EditableInMode(rt, sw->currentField, mode)) {
        int first = FirstFieldOfMode(rt, mode);
        if (first) {
            // Leaving by the program, not the user: no key search is set off.
            SetCurrentField(rt, first);
        }
    }
    AreaMark m = TakeMark(rt);
    // The stored status goes into the title with the mode.
    MantUpdateWindow(rt, kKeepMode, ms ? AreaText(rt, ms->status) : TextEmpty());
    ReleaseToMark(rt, m);
    return ST_OK;
}

int MantKeys(ScreenLayer&, void*, int modeBefore, int modeAfter, ScreenCommand cmd) {
    int next = -1;
    // Prev with argument 0 in index search asks for the next index; a plain key (below 256) that
    // moves from index search into editing asks for a key search; reaching the past-end mode asks
    // for a save.
    if (modeAfter == MODE_SEARCH && CommandCode(cmd) == CMD_PREV && CommandArg(cmd) == 0) next = CMD_NEXTINDEX;
    else if (modeAfter == MODE_EDIT && modeBefore == MODE_SEARCH && cmd < 256) next = CMD_KEYSEARCH;
    else if (modeAfter == MODE_PAST_END || modeAfter == (MODE_PAST_END | MODE_NEW)) next = CMD_SAVE;
    // A follow-up equal to the command itself becomes -1, so a command never sets itself off
    // again.
    return next == cmd ? -1 : next;
}

bool MantWindowProc(ScreenLayer& rt, WinHandle window, const platform::Event& ev) {
    // On destruction the record owning the window releases its files, has its state reset and its
    // data detached before the screen window is closed; only the first match is handled.
    if (ev.type == platform::EventType::Destroyed) {
        for (int i = 0; i < ArrayCount(rt, 5); ++i) {
            ScreenWindow* sw = ScreenWindowAt(rt, i);
            if (!sw || sw->window != window) continue;
            MantState* ms = StateOf(rt, i);
            ReleaseWindowFiles(rt, ms);
            if (ms) *ms = MantState{};
            if ((sw = ScreenWindowAt(rt, i))) sw->data = nullptr;
            (void)CloseScreenWindow(rt, i);
            break;
        }
        return false;
    }
    // All other events take the normal form handling.
    return FormWindowProc(rt, window, ev);
}

// ---- Opening ----------------------------------------------------------------------------------------

StatusCode MantWindow(ScreenLayer& rt, TextRef reference, std::uint16_t defaultFlags) {
    if (StatusCode st = TextStatus(reference)) return st;
    std::string ref = Str(reference);
    TextRef r = TextView(ref);
    std::string item7 = RefItem(r, 7);
    // Item 7 holds the flags and overrides defaultFlags; only its low 8 bits are kept.
    std::uint8_t flags = static_cast<std::uint8_t>(item7.empty() ? defaultFlags : TextToInt(TextView(item7)));
    LayoutSet(rt, 0, 0, false);
    // Item 10, when given, sets the window's maximum row.
    if (std::string wmax = RefItem(r, 10); !wmax.empty()) SysSlotSet(rt, SYS_WMAXROW, TextToInt(TextView(wmax)));
    // The window's size: reference items 3 and 4, else the screen's SCREENSIZE$.
    int cols = TextToInt(TextView(RefItem(r, 3)));
    int rows = TextToInt(TextView(RefItem(r, 4)));
    if (cols <= 0 || rows <= 0) {
        std::string first = RefItem(r, 1);
        AreaMark m = TakeMark(rt);
        // SCREENSIZE$ is read from the section named by item 1 (before any ';') and the number in
        // item 2; only the missing dimension is taken from it.
        std::string params = SectionParams(rt, AreaText(rt, first.substr(0, first.find(';'))),
                                           TextToInt(TextView(RefItem(r, 2))));
        std::string size = ParamWhole(rt, TextView(params), PARAM_SCREENSIZE);
        ReleaseToMark(rt, m);
        if (cols <= 0) cols = TextToInt(TrimText(ListField(TextView(size), ',', 1), TRIM_BOTH));
        if (rows <= 0) rows = TextToInt(TrimText(ListField(TextView(size), ',', 2), TRIM_BOTH));
    }
    StatusCode st = ST_OK;
    // One row more for the lower bar.
    WinHandle w = OpenWindow(rt, 3, TextEmpty(), rows > 0 ? rows + 1 : -1, cols > 0 ? cols : -1,
                             (flags & MW_AT_FOCUS) ? WS_AT_FOCUS : 0, MantWindowProc, &st);
    if (!w) return st ? st : ST_WINDOWSCONTROLERROR;
    // Every later failure closes the window if it is still on the stack and returns the error.
    auto fail = [&](StatusCode e) {
        if (StackSlot(rt.windows.stack, w)) CloseWindow(rt, w);
        return e;
    };
    if ((st = LoadScreen(rt, reference))) return fail(st);
    if ((st = ScreenSetWin(rt, flags))) return fail(st);
    MantState* ms = nullptr;
    // The first free slot of rt.mant; none free is a control error.
    for (MantState& m : rt.mant)
        if (!m.inUse) {
            ms = &m;
            break;
        }
    if (!ms) return fail(ST_WINDOWSCONTROLERROR);
    *ms = MantState{};
    ms->inUse = true;
    ms->flags = flags;
    ms->record = ScreenWindowCurrentIndex(rt);
    ms->window = w;
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    ms->mainFile = sw->mainFile;
    // If the actions cannot be set the slot is reset, so it stays free.
    if ((st = ScreenActionSet(rt, &MantActionWin, &MantKeys, ms))) {
        *ms = MantState{};
        return fail(st);
    }
    int f = sw->mainFile;
    if (flags & MW_FILES) {
        std::string open = ParamWhole(rt, ScreenParams(rt), PARAM_OPEN);
        std::string item5 = RefItem(r, 5);
        // Item 5 names the main file for the open list, else the screen's main file.
        int mainFile = item5.empty() ? f : TextToInt(TextView(item5));
        AreaMark m = TakeMark(rt);
        StatusCode os = MantOpenFiles(rt, AreaText(rt, open), mainFile, &ms->fileSet);
        ReleaseToMark(rt, m);
        // The open status is kept in SYS_IER whatever it is.
        SysSlotSet(rt, SYS_IER, static_cast<std::int16_t>(os));
        // A failed open still restores a set that was pushed.
        if (os >= 128) {
            if (ms->fileSet) {
                ms->fileSet = false;
                (void)MantRestoreFiles(rt);
            }
            return fail(os);
        }
        // Relational updates load only after an open status of 2 or less; relupLoaded is set only
        // when none existed before and some do after, so the window releases only those it loaded.
        if (os <= 2 && f) {
            ms->relupMark = RelationalUpdateMark(rt);
            bool before = RelationalUpdateBase(rt, f) >= 0;
            std::string relopt = ParamWhole(rt, ScreenParams(rt), PARAM_RELOPT);
            AreaMark rm = TakeMark(rt);
            StatusCode ls = LoadRelationalUpdates(rt, f, AreaText(rt, relopt));
            ReleaseToMark(rt, rm);
            if (ls >= 128) return fail(ls);
            ms->relupLoaded = !before && RelationalUpdateBase(rt, f) >= 0;
        }
        std::string set = ParamWhole(rt, ScreenParams(rt), PARAM_SET);
        if (!set.empty()) {
            std::string stmt = Str(ListField(TextView(set), ',', 1));
            AreaMark sm = TakeMark(rt);
            // The first item of SET$ runs as a statement unless it is empty or starts with
            // "SCRBACK=".
            StatusCode es = stmt.rfind("SCRBACK=", 0) == 0 || stmt.empty() ? ST_OK : ExecStatement(rt, AreaText(rt, stmt));
            ReleaseToMark(rt, sm);
            if (es >= 128) return fail(es);
        }
    }
    // The serial scanner the screen names is armed with the window.
    if ((st = ScannerArm(rt, w))) return fail(st);
    if (f) SetCurrentFile(rt, f);
    // A main file whose last operation did not succeed opens in new mode; otherwise MW_EDITING
    // opens in edit mode and the rest in index search.
    int mode = f && DataLastStatus(rt, f) != ST_OK ? MODE_NEW : (flags & MW_EDITING) ? MODE_EDIT : MODE_SEARCH;
    if (f && (flags & MW_BY_MODE) && !(flags & MW_EDITING)) {
        DataSelectKey(rt, f, sw->indexNumber);
        st = mode == MODE_NEW ? DataMove(rt, f, POS_CLEAR) : DataMove(rt, f, 0x24);
        if (st >= 128) return fail(st);
        // On a successful move the record is shown; otherwise the fields are cleared, and a status
        // below 128 that is not ST_OK turns the mode into new.
        StatusCode fs = st == ST_OK && mode != MODE_NEW ? MantShowRecord(rt) : RefreshFields(rt, SET_AS_IS, 1, 0, FF_CLEARED);
        if (fs >= 128) return fail(fs);
        if (st != ST_OK) mode = MODE_NEW;
    }
    if (flags & MW_EDITING) {
        // Editing starts from the file's values with the assignments applied.
        StatusCode fs = RefreshFields(rt, SET_READ_FILE | SET_ASSIGN, 1, 0, FF_BOUND | FF_ASSIGN);
        if (fs >= 128) return fail(fs);
    }
    // 81 gives the browsing buttons, the index button and the title box.
    ms->buttonSet = 81;
    if ((st = MantMakeButtons(rt, w, ms->buttonSet))) return fail(st);
    // The window record is looked up again after the calls above.
    sw = ScreenWindowCurrent(rt);
    sw->mode = static_cast<std::uint8_t>(mode);
    int first = FirstFieldOfMode(rt, mode);
    if (first) SetCurrentField(rt, first);
    ShowTop(rt, -1);
    if (ScreenWindowCurrent(rt)) MantUpdateWindow(rt, mode, TextEmpty());
    // With MW_TEMP_LAYOUT the layout file of kind 2 named by item 1 is deleted once the screen is
    // loaded.
    if (flags & MW_TEMP_LAYOUT) {
        std::string base = RefItem(r, 1);
        AreaMark m = TakeMark(rt);
        (void)FileDelete(rt, KindFilePath(rt, AreaText(rt, base.substr(0, base.find(';'))), 2));
        ReleaseToMark(rt, m);
    }
    return ST_OK;
}

}  // namespace tessera
