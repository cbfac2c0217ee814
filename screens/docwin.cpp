// The document task: the step windows of a document, their action
// dispatcher (LinsMovsAction), the document operations of each step, the
// lines grid and the step transitions.
#include "screens/docwin.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/layout.h"
#include "core/logs.h"
#include "core/messages.h"
#include "core/slots.h"
#include "core/sysvars.h"
#include "core/textops.h"
#include "datafile/data_ops.h"
#include "datafile/dictionary.h"
#include "datafile/recordbuffer.h"
#include "datafile/relupdates.h"
#include "expr/eval.h"
#include "format/masks.h"
#include "proc/params.h"
#include "screens/document.h"
#include "screens/forms.h"
#include "screens/linestore.h"
#include "screens/maint.h"
#include "screens/runtime.h"
#include "screens/screen_params.h"
#include "screens/screendef.h"
#include "screens/windows.h"

namespace tessera {

namespace {

enum : int { STEP_HEADER = 1, STEP_LINES = 2, STEP_SUMMARY = 3 };
// Document operations.
enum : int { OP_ENTER = 2 };

// Turns a text reference into a std::string; a reference that is not ok gives an empty string
// rather than failing.
std::string Str(TextRef t) { return t.ok() ? t.str() : std::string(); }

// The state of one document task. RunStep, the action callback (through its void* data) and the
// step operations all share it, and it outlives each step's window. A store of -1 means no line
// store exists yet.
struct DocTask {
    std::string reference;
    int baseSection = 0;
    int step = STEP_HEADER;
    // The window flags passed to ScreenSetWin. The task loop switches them to kMantLookupFlags
    // after the first step and clears MW_EDITING when a save returns to the header.
    std::uint8_t flags = kMantMainFlags;
    int store = -1;
    // The store mode used when the screen gives no MODE$. DocumentTask overrides this default of 2
    // with its argument.
    int storeMode = 2;
    int file = 0;
    std::string selector;
    std::string header;  // the header's record image when the header was left forward
    bool fileSet = false;
    bool relupLoaded = false;
    // The count of relational update lines before the task loaded its own. It is used to count the
    // lines added for the selector and to release them at the end.
    std::uint16_t relupMark = 0;
    WinHandle window = platform::kNoWindow;
    StatusCode error = ST_OK;  // an error of 122 or more ends the task
};

// Reads parameter n whole from the current screen's parameters, so its result follows whichever
// step's screen is loaded.
std::string ParamText(ScreenLayer& rt, int n) { return ParamWhole(rt, ScreenParams(rt), n); }

// Gives the nth comma item of a list, trimmed on both sides. For example, item 2 of "A, B" is "B".
// An empty list gives an empty item.
std::string Item(const std::string& list, int n) {
    return list.empty() ? std::string() : Str(TrimText(ListField(TextView(list), ',', n), TRIM_BOTH));
}

StatusCode Run(ScreenLayer& rt, const std::string& statement) { return RunStatement(rt, statement); }

// Checks ALARMLINS$: 126 with its message when it does not hold.
StatusCode CheckAlarmLines(ScreenLayer& rt) {
    std::string alarm = ParamText(rt, PARAM_ALARMLINS);
    if (alarm.empty()) return ST_OK;
    AreaMark m = TakeMark(rt);
    StatusCode st = EvalCondition(rt, AreaText(rt, alarm));
    ReleaseToMark(rt, m);
    if (st == 1) return ST_OK;
    if (st >= 122) return st;
    return ST_BADUSERDATA;
}

// The lines block of the current screen: first field and count (the whole
// screen when it has none).
void Block(ScreenLayer& rt, int* first, int* count) {
    // Works out the block. linesFirst 5 and linesLast 9 give first 5 and count 5. A screen without
    // a block gives first 1 and all its fields. With no current screen the count is 0.
    ScreenDef* s = ScreenCurrent(rt);
    *first = s && s->linesFirst ? s->linesFirst : 1;
    *count = !s ? 0 : s->linesFirst ? s->linesLast - s->linesFirst + 1 : s->fieldCount;
}

// Returns the LNASSIGN$ items in their order. Each becomes a store column after the block's
// fields, so this order must match the store's columns.
std::vector<std::string> LnAssignItems(ScreenLayer& rt) {
    std::string list = ParamText(rt, PARAM_LNASSIGN);
    std::vector<std::string> items;
    if (list.empty()) return items;
    int n = ListCount(TextView(list), ',');
    for (int i = 1; i <= n; ++i) items.push_back(Item(list, i));
    return items;
}

// The statements of the document as the current step's screen gives them.
DocumentStatements Statements(ScreenLayer& rt, const DocTask& d) {
    // Rebuilt from the current screen on each call, because every step loads its own screen and
    // its own parameters.
    DocumentStatements s;
    std::string cabs = ParamText(rt, PARAM_READCABS);
    s.readCabs1 = Item(cabs, 1);
    s.readCabs2 = Item(cabs, 2);
    std::string lins = ParamText(rt, PARAM_READLINS);
    s.readLins1 = Item(lins, 1);
    s.readLins2 = Item(lins, 2);
    s.writeCab0 = ParamText(rt, PARAM_WRITECAB0);
    s.numCab = ParamText(rt, PARAM_NUMCAB);
    // At least one header condition is collected. NUMCAB$, when given, is clamped to 1..9: a value
    // of 12 gives 9, and 0 gives 1.
    int count = 1;
    if (!s.numCab.empty()) {
        AreaMark m = TakeMark(rt);
        count = std::clamp(int(EvalInt(rt, AreaText(rt, s.numCab))), 1, 9);
        ReleaseToMark(rt, m);
    }
    // The condition of header k is the parameter WRITECAB<k>$.
    for (int k = 1; k <= count; ++k) {
        std::string name = "WRITECAB" + std::to_string(k) + "$";
        s.headerConds.push_back(Str(ParamNamedView(rt, ScreenParams(rt), TextView(name))));
    }
    std::string cabsW = ParamText(rt, PARAM_WRITECABS);
    // Exactly four WRITECABS$ items are taken, and missing items stay empty.
    for (int i = 0; i < 4; ++i) s.writeCabs[i] = Item(cabsW, i + 1);
    s.writeLins = ParamText(rt, PARAM_WRITELINS);
    s.fitClc = ParamText(rt, PARAM_FITCLC);
    s.saved = ParamText(rt, PARAM_SAVED);
    // The selector is computed once, when the task starts, not per screen.
    s.selector = d.selector;
    return s;
}

TextRef Key(ScreenLayer& rt, const DocTask& d) {
    // The key lives in the area, so callers take a mark before calling and release it only after
    // they are done with the key.
    return DocumentKey(rt, d.file, AreaText(rt, ParamText(rt, PARAM_IK1)));
}

// The first editable field that is no key field of index 1.
int FirstNonKeyField(ScreenLayer& rt, const DocTask& d) {
    // Walks the edit order from the start. The guard bounds the walk at 1000 fields in case
    // NextEditField keeps returning fields. When every editable field is a key field of index 1,
    // the first editable field is used.
    KeyFieldList keys = KeyFields(rt, d.file, 1);
    for (int n = NextEditField(rt, 0, 1), guard = 0; n > 0 && guard < 1000; n = NextEditField(rt, n, 1), ++guard) {
        ScreenField* f = FieldAt(rt, n);
        bool key = false;
        for (int i = 0; f && i < keys.count; ++i) key = key || (f->file == d.file && f->field == keys.field[i]);
        if (!key) return n;
    }
    return NextEditField(rt, 0, 1);
}

void ShowIndicator(ScreenLayer& rt, const DocTask& d) {
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    // Nothing is shown without a window or a store.
    if (!sw || d.store < 0) return;
    AreaMark m = TakeMark(rt);
    (void)ControlTextSet(rt, sw->window, ID_INFOBOX, LineRowIndicator(rt, d.store));
    ReleaseToMark(rt, m);
}

// ---- The lines grid ----------------------------------------------------------------------

void ShowGrid(ScreenLayer& rt, const DocTask& d) {
    // Rebuilds the whole grid from the store and the line fields on every call, so it must run
    // after any change to rows or to the current row.
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    LineStore* ls = LineStoreAt(rt, d.store);
    if (!sw || !ls || !rt.ws) return;
    WinHandle grid = rt.ws->ControlById(sw->window, ID_LINES_GRID);
    if (!grid) return;
    int first = 0, count = 0;
    Block(rt, &first, &count);
    platform::GridCells cells;
    for (int i = 0; i < count; ++i) cells.widths.push_back(FieldCopy(rt, first + i).editWidth);
    // A new row past the used ones is shown as well. With used 3 and current 4, four rows are
    // drawn, and row 4 comes from the fields.
    int rows = std::max<int>(ls->used, ls->current);
    AreaMark m = TakeMark(rt);
    for (int r = 1; r <= rows; ++r) {
        std::vector<std::string> row;
        for (int i = 0; i < count; ++i) {
            ScreenField f = FieldCopy(rt, first + i);
            // The current row shows what its fields hold.
            TextRef stored = r == ls->current ? ScreenFieldValue(rt, first + i) : LineCell(rt, d.store, r, i + 1);
            // Blank cells are shown as empty text instead of going through DisplayValue.
            TextRef shown = TrimText(stored, TRIM_BOTH).n ? DisplayValue(rt, f.type, stored, f.length) : TextEmpty();
            row.push_back(Str(TrimText(shown, TRIM_BOTH)));
        }
        cells.rows.push_back(std::move(row));
    }
    ReleaseToMark(rt, m);
    // The grid's selection is 0-based and is set only while the focus is inside the block.
    if (ls->current >= 1 && sw->currentField >= first && sw->currentField < first + count) {
        cells.row = ls->current - 1;
        cells.column = sw->currentField - first;
    }
    rt.ws->GridSet(grid, cells);
}

// The fields of the lines block get their controls; the grid lies below them.
StatusCode MakeLinesControls(ScreenLayer& rt) {
    ScreenDef* s = ScreenCurrent(rt);
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    // Only a screen with a lines block gets the grid.
    if (!s || !sw || !s->linesFirst || !rt.ws) return ST_OK;
    int lastRow = 0;
    for (int n = s->linesFirst; n <= s->linesLast; ++n) {
        if (StatusCode st = MakeFieldControl(rt, n)) return st;
        lastRow = std::max<int>(lastRow, ScreenAt(rt, sw->screen)->fields[n - 1].row);
    }
    ScreenLayout layout = LayoutInForce(rt);
    // The grid starts two rows below the lowest field of the block and fills the rest of the
    // layout, at least one row. With a last row of 6 and a layout of 24 rows, the grid starts at
    // row 8 and is 16 rows high.
    int top = lastRow + 2;
    int rows = std::max(1, layout.rows - top);
    platform::ControlSpec spec;
    spec.cls = platform::ControlClass::Grid;
    spec.parent = sw->window;
    spec.id = ID_LINES_GRID;
    spec.flags = platform::CTL_BORDER;
    spec.rect = platform::Rect{CellToPixel(rt, CellAxis::X, 2), CellToPixel(rt, CellAxis::Y, static_cast<std::uint16_t>(top)),
                               CellToPixel(rt, CellAxis::Width, static_cast<std::uint16_t>(std::max(1, layout.columns - 3))),
                               CellToPixel(rt, CellAxis::Height, static_cast<std::uint16_t>(rows))};
    return rt.ws->CreateControl(spec) ? ST_OK : ST_WINDOWSCONTROLERROR;
}

// ---- The line store and the line fields ------------------------------------------------------

StatusCode EnsureStore(ScreenLayer& rt, DocTask& d) {
    // The store is created only once per document. It is dropped when the header changes or the
    // document is saved.
    if (LineStoreAt(rt, d.store)) return ST_OK;
    int first = 0, count = 0;
    Block(rt, &first, &count);
    std::vector<LineColumn> cols;
    for (int i = 0; i < count; ++i) {
        ScreenField f = FieldCopy(rt, first + i);
        // Each block field gives a column as wide as the screen field. Only fields of the main
        // file carry a field number; the others get 0 and are never written to the record.
        cols.push_back({0, f.width, static_cast<std::uint16_t>(f.file == d.file ? f.field : 0)});
    }
    for (const std::string& item : LnAssignItems(rt)) {
        AreaMark m = TakeMark(rt);
        FieldRef ref = ResolveFieldRef(rt, AreaText(rt, item), false);
        ReleaseToMark(rt, m);
        bool named = ref.status == ST_OK && ref.file == d.file && ref.field > 0;
        // An LNASSIGN$ item that resolves to a main-file field takes that field's width and
        // number. Any other item gets a 40-character cell with no field.
        cols.push_back({0, static_cast<std::uint16_t>(named ? FieldWidth(rt, d.file, ref.field) : 40),
                        static_cast<std::uint16_t>(named ? ref.field : 0)});
    }
    std::string mode = ParamText(rt, PARAM_MODE);
    int storeMode = d.storeMode;
    if (!mode.empty()) {
        int k = ListFind(TextFromC("ALONE,DOCUMENT,NAVIGATION"), TextView(mode), ',');
        // MODE$ maps ALONE to 1, DOCUMENT to 2 and NAVIGATION to 4. An unknown word keeps the
        // task's mode.
        if (k > 0) storeMode = k == 3 ? 4 : k;
    }
    StatusCode st = ST_OK;
    d.store = LineStoreCreate(rt, cols, ParamNumber(rt, ScreenParams(rt), PARAM_MAXLIN), storeMode, &st);
    // A new store is flagged LINES_TO_READ, so the lines step's enter reads the document into it
    // once.
    if (d.store >= 0) LineStoreAt(rt, d.store)->flags |= LINES_TO_READ;
    return st;
}

// The column expressions of the store: the LNASSIGN$ items, which follow
// the block's fields whatever the block's place in the screen.
std::vector<std::string> ColumnExprs(ScreenLayer& rt) {
    int first = 0, count = 0;
    Block(rt, &first, &count);
    // The block's columns get empty expressions, so index c of the result stands for column c+1,
    // as DocumentStatements.columnExprs expects.
    std::vector<std::string> exprs(static_cast<std::size_t>(count));
    for (const std::string& item : LnAssignItems(rt)) exprs.push_back(item);
    return exprs;
}

StatusCode StoreLineFields(ScreenLayer& rt, const DocTask& d) {
    LineStore* ls = LineStoreAt(rt, d.store);
    if (!ls) return RecordError(rt, 1, MOD_SCREENS, ST_INTERNALERROR, ST_INTERNALERROR);
    // Only a real line row is written. A current row of 0 (header) or -1 (summary) stores nothing.
    if (ls->current < 1) return ST_OK;
    int first = 0, count = 0;
    Block(rt, &first, &count);
    std::vector<std::string> items = LnAssignItems(rt);
    for (std::size_t c = 0; c < ls->columns.size(); ++c) {
        AreaMark m = TakeMark(rt);
        // Columns past the block are recomputed from their LNASSIGN$ expression at each store. The
        // items are indexed by c minus count, which assumes the store was built from this screen's
        // block and items.
        TextRef v = int(c) < count ? ScreenFieldValue(rt, first + int(c))
                                   : EvalText(rt, AreaText(rt, items[c - std::size_t(count)]));
        StatusCode st = LineSetCell(rt, d.store, -1, int(c) + 1, v.ok() ? v : TextEmpty());
        ReleaseToMark(rt, m);
        if (st) return st;
    }
    return ST_OK;
}

StatusCode LoadLineFields(ScreenLayer& rt, const DocTask& d) {
    LineStore* ls = LineStoreAt(rt, d.store);
    if (!ls) return RecordError(rt, 1, MOD_SCREENS, ST_INTERNALERROR, ST_INTERNALERROR);
    int first = 0, count = 0;
    Block(rt, &first, &count);
    std::vector<std::string> items = LnAssignItems(rt);
    // A row past the used ones is a new line. Its block fields start from their assign
    // expressions, or blank, instead of from stored cells.
    const bool beyond = ls->current > ls->used;
    for (std::size_t c = 0; c < ls->columns.size(); ++c) {
        AreaMark m = TakeMark(rt);
        TextRef v;
        if (!beyond) {
            v = LineCell(rt, d.store, -1, int(c) + 1);
        } else if (int(c) < count) {
            ScreenField f = FieldCopy(rt, first + int(c));
            v = (f.flags & FF_ASSIGN) ? ComputeScreenField(rt, SET_ASSIGN, first + int(c)) : TextEmpty();
        } else {
            v = EvalText(rt, AreaText(rt, items[c - std::size_t(count)]));
        }
        if (!v.ok()) v = TextEmpty();
        StatusCode st = ST_OK;
        // Block columns go to the screen fields. Other columns go to their main-file field,
        // without trailing blanks, and columns without a field are dropped.
        if (int(c) < count)
            st = SetScreenField(rt, kUserEntryFlags, first + int(c), v);
        else if (ls->columns[c].field)
            st = SetField(rt, d.file, ls->columns[c].field, TrimText(v, TRIM_TRAILING));
        ReleaseToMark(rt, m);
        // Results below 128 from setting a field are ignored, so one refused value does not stop
        // the rest of the row from loading.
        if (st >= 128) return st;
    }
    return ST_OK;
}

// Whether the line fields hold what the current row does not.
bool LineFieldsEdited(ScreenLayer& rt, const DocTask& d) {
    LineStore* ls = LineStoreAt(rt, d.store);
    if (!ls) return false;
    int first = 0, count = 0;
    Block(rt, &first, &count);
    // Only the block's columns are compared, each trimmed on both sides. Cells differing only in
    // blanks count as equal, and with no current row nothing counts as edited.
    for (int i = 0; i < count && ls->current >= 1; ++i) {
        AreaMark m = TakeMark(rt);
        TextRef field = TrimText(ScreenFieldValue(rt, first + i), TRIM_BOTH);
        TextRef cell = TrimText(LineCell(rt, d.store, -1, i + 1), TRIM_BOTH);
        bool differs = field.view() != cell.view();
        ReleaseToMark(rt, m);
        if (differs) return true;
    }
    return false;
}

// Whether the lines hold edits that were not written.
bool LinesEdited(ScreenLayer& rt, const DocTask& d) {
    LineStore* ls = LineStoreAt(rt, d.store);
    // Fields typed but not yet stored count as edits just like rows already changed in the store.
    return ls && ((ls->flags & LINES_CHANGED) || LineFieldsEdited(rt, d));
}

// ---- Document operations -------------------------------------------------------------------

StatusCode ShowMessage(ScreenLayer& rt, StatusCode st) {
    // Codes 1 to 9 show their maintenance status text in an info box. Codes from 126 up are
    // reported. Codes 10 to 125 show nothing. The code is returned unchanged either way.
    if (st > 0 && st < 10) {
        AreaMark m = TakeMark(rt);
        TextRef text = MantStatusText(rt, st);
        if (text.ok() && text.n) (void)InfoBox(rt, TextEmpty(), text);
        ReleaseToMark(rt, m);
    } else if (st >= 126) {
        ReportStatus(rt, st);
    }
    return st;
}

StatusCode HeaderOperation(ScreenLayer& rt, DocTask& d, int action) {
    switch (action) {
        case OP_ENTER: {
            // _USER01 holds the action that ended the step before. When the header is reached back
            // from the lines, the header image saved on leaving is restored and the window stays
            // in edit mode.
            if (SysSlotGet(rt, SYS_USER01) == STEP_SUMMARY || SysSlotGet(rt, SYS_USER01) == ACT_PRV) {
                // Back from the lines: the header as it was left.
                if (!d.header.empty()) (void)PutImage(rt, d.file, IMAGE_CURRENT, TextView(d.header));
                StatusCode st = MantShowRecord(rt);
                if (ScreenWindow* sw = ScreenWindowCurrent(rt)) sw->mode = MODE_EDIT;
                return st;
            }
            (void)DataMove(rt, d.file, POS_CLEAR);
            d.header.clear();
            StatusCode st = RefreshFields(rt, SET_AS_IS, 1, 0, FF_CLEARED);
            if (st < 128) st = MantShowRecord(rt);
            if (ScreenWindow* sw = ScreenWindowCurrent(rt)) sw->mode = MODE_SEARCH;
            return st < 128 ? ST_OK : st;
        }
        // Previous on the header drops the store. The task loop then moves to step 0, which ends
        // the task.
        case ACT_PRV:
            LineStoreDelete(rt, d.store);
            d.store = -1;
            return ST_OK;
        case ACT_NXT: {
            if (StatusCode st = CheckAlarmLines(rt)) return st;
            AreaMark m = TakeMark(rt);
            // A blank document key is refused before the lines are opened.
            bool blank = BlankKey(Key(rt, d));
            ReleaseToMark(rt, m);
            if (blank) return ST_BADKEY;
            std::size_t len = 0;
            const char* image = RecordImageBytes(rt, d.file, IMAGE_CURRENT, &len);
            // The header image is kept because reading the lines moves the record image. Entering
            // the lines and the summary put it back from here.
            d.header.assign(image ? image : "", image ? len : 0);
            return ST_OK;
        }
        case ACT_DEL: {
            AreaMark m = TakeMark(rt);
            TextRef key = Key(rt, d);
            if (BlankKey(key)) {
                ReleaseToMark(rt, m);
                return ST_BADKEY;
            }
            // The whole document goes only when the user says so.
            if (Confirm(rt, MessageOf(rt, "0025")) != 1) {
                ReleaseToMark(rt, m);
                return 1;
            }
            StatusCode st = DeleteDocument(rt, d.file, key, AreaText(rt, d.selector));
            ReleaseToMark(rt, m);
            if (st >= 128) return st;
            LineStoreDelete(rt, d.store);
            d.store = -1;
            (void)Run(rt, Item(ParamText(rt, PARAM_SET), 1));
            SysSlotSet(rt, SYS_USER01, 0);
            if ((st = HeaderOperation(rt, d, OP_ENTER)) >= 128) return st;
            MantUpdateWindow(rt, MODE_SEARCH, TextEmpty());
            MantFocusField(rt, NextEditField(rt, 0, 1));
            // Returning 1 keeps the header window open for the next document.
            return 1;
        }
        default: return ST_OK;
    }
}

StatusCode LinesOperation(ScreenLayer& rt, DocTask& d, int action) {
    // The lines step creates its store on first use, so every action below can count on the store
    // existing.
    if (StatusCode st = EnsureStore(rt, d)) return st;
    LineStore* ls = LineStoreAt(rt, d.store);
    StatusCode st = ST_OK;
    switch (action) {
        case OP_ENTER: {
            // The fields outside the block show the header.
            ScreenDef* sd = ScreenCurrent(rt);
            // Only the fields before and after the block are refreshed from the record, so the
            // line fields keep their values.
            if (sd && sd->linesFirst > 1) (void)RefreshFields(rt, SET_READ_FILE, 1, sd->linesFirst - 1, FF_BOUND);
            if (sd && sd->linesLast && sd->linesLast < sd->fieldCount)
                (void)RefreshFields(rt, SET_READ_FILE, sd->linesLast + 1, sd->fieldCount, FF_BOUND);
            // The current row is clamped to 1..maxRows. A store coming back from the header with
            // row 0 opens on row 1.
            if (ls->current <= 0) LineSetCurrent(rt, d.store, 1);
            if (ls->current > ls->maxRows) LineSetCurrent(rt, d.store, ls->maxRows);
            // Lines are read only into an untouched store, and only when the main file's last
            // operation succeeded. A new document, which KeySearch marks ST_KEYNOTFOUND, reads
            // none.
            if ((ls->flags & LINES_TO_READ) && ls->used == 0 && DataLastStatus(rt, d.file) == ST_OK) {
                AreaMark m = TakeMark(rt);
                DocumentStatements s = Statements(rt, d);
                s.columnExprs = ColumnExprs(rt);
                st = ReadDocumentLines(rt, d.file, Key(rt, d), d.store, s);
                ReleaseToMark(rt, m);
                // More lines than the store holds: shown, read-only.
                if (st == ST_BADUSERDATA) {
                    ReportStatus(rt, st);
                    st = ST_OK;
                }
                if (!d.header.empty()) (void)PutImage(rt, d.file, IMAGE_CURRENT, TextView(d.header));
            }
            // The flag is cleared even when nothing was read, so a later enter never reads over
            // edited lines.
            if ((ls = LineStoreAt(rt, d.store))) ls->flags = static_cast<std::uint8_t>(ls->flags & ~LINES_TO_READ);
            break;
        }
        case ACT_NXT:
        case ACT_PRV: {
            if (action == ACT_NXT && (st = CheckAlarmLines(rt))) return st;
            const bool down = SysSlotGet(rt, SYS_LASTKEY) == KEY_DOWN;
            // An empty new line is not kept when the lines are left by Down.
            bool keep = !(down && ls->current > ls->used && !LineFieldsEdited(rt, d));
            if (keep && (st = StoreLineFields(rt, d))) return st;
            ls = LineStoreAt(rt, d.store);
            if (action == ACT_PRV) {
                // On row 1 this asks for row 0. That fails the row check below, so ST_OK closes
                // the window and the task goes back to the header.
                LineSetCurrent(rt, d.store, ls->current - 1);
            } else if (down || ls->current >= ls->maxRows) {
                return ST_OK;  // on to the summary
            } else {
                LineSetCurrent(rt, d.store, ls->current + 1);
            }
            break;
        }
        case ACT_DEL:
            if ((st = LineDeleteRow(rt, d.store))) return st;
            ls = LineStoreAt(rt, d.store);
            // After a delete the current row is kept within the used rows, and never below 1.
            if (ls->current > std::max<int>(ls->used, 1)) LineSetCurrent(rt, d.store, std::max<int>(ls->used, 1));
            break;
        case ACT_INS:
            // Typed edits are stored before the insert so that they are not lost.
            if ((st = StoreLineFields(rt, d))) return st;
            if ((st = LineInsertRow(rt, d.store))) return st;
            break;
        default: return ST_OK;
    }
    ls = LineStoreAt(rt, d.store);
    // The window stays on the current row; the last line of a full store
    // stays editable.
    if (st < 122 && ls && ls->current >= 1 && ls->current <= ls->maxRows) {
        if ((st = LoadLineFields(rt, d)) >= 128) return st;
        MantFocusField(rt, FirstNonKeyField(rt, d));
        ShowIndicator(rt, d);
        ShowGrid(rt, d);
        // Returning 1 keeps the window open. The dispatcher turns 1 into 2.
        return 1;
    }
    return st;
}

StatusCode SummaryOperation(ScreenLayer& rt, DocTask& d, int action) {
    switch (action) {
        case OP_ENTER: {
            // A current row of -1 means no line row. The summary loads each used row into the
            // record itself.
            LineSetCurrent(rt, d.store, -1);
            DocumentStatements s = Statements(rt, d);
            StatusCode st = LineStoreAt(rt, d.store) ? DocumentSummary(rt, d.file, d.store, s) : ST_OK;
            if (st >= 128) return st;
            // Fields are reread from the record the summary filled. The main-file assign
            // expressions are then recomputed unconditionally.
            st = RefreshFields(rt, SET_READ_FILE, 1, 0, FF_BOUND);
            if (st < 128) st = RefreshFields(rt, SET_ASSIGN | SET_MAINFILE | SET_ALWAYS, 1, 0, FF_ASSIGN);
            return st >= 128 ? st : ST_OK;
        }
        case ACT_NXT: {
            DocumentStatements s = Statements(rt, d);
            // The merged image starts from the header as left. Only the bytes of main-file fields
            // shown on the summary screen are copied from the current image. For example, a field
            // at offset 10 of width 8 copies bytes 10 to 17, and header fields not on this screen
            // keep their values.
            if (!d.header.empty()) {
                // The header as it was left, with what the summary computed into it.
                std::size_t len = 0;
                char* image = RecordImageBytes(rt, d.file, IMAGE_CURRENT, &len);
                ScreenDef* sd = ScreenCurrent(rt);
                std::string merged = d.header;
                for (int n = 1; image && sd && n <= sd->fieldCount; ++n) {
                    const ScreenField& f = sd->fields[n - 1];
                    if (f.file != d.file || !f.field) continue;
                    int at = FieldOffset(rt, d.file, f.field), w = FieldWidth(rt, d.file, f.field);
                    if (at + w <= int(merged.size())) merged.replace(std::size_t(at), std::size_t(w), image + at, std::size_t(w));
                }
                (void)PutImage(rt, d.file, IMAGE_CURRENT, TextView(merged));
            }
            AreaMark m = TakeMark(rt);
            int empty = -1;
            // Without a store, a temporary empty one-row store is passed. The document is then
            // written with no lines, and the temporary store is dropped right after.
            if (d.store < 0) empty = LineStoreCreate(rt, {}, 1, 2);
            StatusCode st = WriteDocument(rt, d.file, Key(rt, d), d.store >= 0 ? d.store : empty, s);
            LineStoreDelete(rt, empty);
            ReleaseToMark(rt, m);
            // Any result other than ST_OK, including codes 1 to 9, returns before WRITE$ and
            // printing. The store is kept, so the user can correct the lines and save again.
            if (st != ST_OK) return st;
            if ((st = Run(rt, ParamText(rt, PARAM_WRITE))) >= 128) return st;
            std::string doc = ParamText(rt, PARAM_DOC);
            // Printing needs DOC$, a printer set through DocumentPrintSet, and a save that was not
            // reached by Down. A print error is reported but does not undo the save.
            if (!doc.empty() && SysSlotGet(rt, SYS_LASTKEY) != KEY_DOWN && rt.documentPrint) {
                AreaMark pm = TakeMark(rt);
                st = rt.documentPrint(rt, AreaText(rt, doc), AreaText(rt, ParamText(rt, PARAM_DOCSETS)));
                ReleaseToMark(rt, pm);
                if (st >= 128) ReportStatus(rt, st);
            }
            // After a save the store and the saved header are dropped. The task loop then takes
            // the summary's Next back to a new header.
            LineStoreDelete(rt, d.store);
            d.store = -1;
            d.header.clear();
            return ST_OK;
        }
        case ACT_PRV: return ST_OK;
        default: return ST_OK;
    }
}

StatusCode DocumentOperation(ScreenLayer& rt, DocTask& d, int action) {
    if (action != OP_ENTER && action != ACT_PRV && action != ACT_NXT && action != ACT_DEL && action != ACT_INS)
        return ST_OK;
    // Insert applies only to the lines step. Elsewhere it is ignored.
    if (action == ACT_INS && d.step != STEP_LINES) return ST_OK;
    StatusCode st = d.step == STEP_HEADER  ? HeaderOperation(rt, d, action)
                    : d.step == STEP_LINES ? LinesOperation(rt, d, action)
                                           : SummaryOperation(rt, d, action);
    // _USER01 records the action only when it succeeded (0 or 1). The task loop reads it to choose
    // the next step, and 0 sends the task back one step.
    SysSlotSet(rt, SYS_USER01, static_cast<std::int16_t>(st == ST_OK || st == 1 ? action : 0));
    // Errors from 122 up end the task, except 126, which stays a refusal inside the step.
    if (st >= 122 && st != ST_BADUSERDATA) d.error = st;
    return st;
}

// ---- The dispatcher ----------------------------------------------------------------------------

StatusCode KeySearch(ScreenLayer& rt, DocTask& d) {
    AreaMark m = TakeMark(rt);
    TextRef key = Key(rt, d);
    // A blank key starts no search and leaves the screen as it is.
    if (BlankKey(key)) {
        ReleaseToMark(rt, m);
        return ST_OK;
    }
    // The key is copied because its area text is released before the not-found branch sets the key
    // fields.
    std::string keyText = Str(key);
    DocumentStatements s = Statements(rt, d);
    (void)DataRefresh(rt, d.file, ST_OK);
    StatusCode st = ReadDocumentHeader(rt, d.file, key, s);
    ReleaseToMark(rt, m);
    if (st >= 128) return st;
    if (st != ST_OK) {
        // A new document with the number typed.
        (void)DataMove(rt, d.file, POS_CLEAR);
        AreaMark k = TakeMark(rt);
        (void)SetKeyFields(rt, d.file, 1, AreaText(rt, keyText));
        ReleaseToMark(rt, k);
        DataSetLastStatus(rt, d.file, ST_KEYNOTFOUND);
    }
    LineStoreDelete(rt, d.store);
    d.store = -1;
    st = MantShowRecord(rt);
    (void)CopyImage(rt, d.file, COPY_CURRENT_TO_SAVED);
    if (ScreenWindow* sw = ScreenWindowCurrent(rt)) sw->mode = MODE_EDIT;
    MantUpdateWindow(rt, kKeepMode, TextEmpty());
    return st >= 128 ? st : ST_OK;
}

// Return codes for the window: 24 closes it and ends the step, 2 keeps it open, and codes from 122
// up are errors.
StatusCode LinsMovsAction(ScreenLayer& rt, void* data, ScreenCommand cmd) {
    auto& d = *static_cast<DocTask*>(data);
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    if (!sw) return RaiseAssertion(rt, "LinsMovsAction");
    std::uint8_t code = CommandCode(cmd), arg = CommandArg(cmd);
    StatusCode r = ST_OK;
    switch (code) {
        case CMD_FIRSTFIELD:
            MantFocusField(rt, FirstNonKeyField(rt, d));
            return ApplyPendingAssignment(rt);
        case CMD_CLOSE: return ScreenActionWinDefault(rt, cmd);
        case CMD_EXTERNAL: return sw->currentField ? AutomaticLookup(rt, sw->currentField) : ST_OK;
        case CMD_HELP: return FieldLookup(rt);
        case CMD_EXTERNALARG:
        case CMD_SCANNED: return ST_OK;
        case CMD_STAY: return ST_BADUSERDATA;
        case CMD_FOCUSGAINED: return ApplyPendingAssignment(rt);
        case CMD_FORMCLOSE:
        case CMD_CANCEL: {
            (void)CopyImage(rt, d.file, COPY_CURRENT_TO_SAVED);
            if (d.step == STEP_LINES) {
                // Esc in the lines drops them only when the user says so.
                if (LinesEdited(rt, d) && !MantConfirmLoss(rt, true)) return 2;
                SysSlotSet(rt, SYS_LASTKEY, KEY_ESC);
                SysSlotSet(rt, SYS_USER01, ACT_PRV);  // back to the header as it was left
                // Esc in the lines sets _USER01 to Previous and _LASTKEY to Esc. The task loop
                // then drops the store and returns to the header as it was left.
                return 24;
            }
            // Cancel in a header being edited runs SET$ item 2 and starts a fresh header in the
            // same window instead of closing it.
            if (d.step == STEP_HEADER && code == CMD_CANCEL && sw->mode >= MODE_EDIT) {
                (void)Run(rt, Item(ParamText(rt, PARAM_SET), 2));
                (void)HeaderOperation(rt, d, OP_ENTER);
                MantUpdateWindow(rt, MODE_SEARCH, TextEmpty());
                MantFocusField(rt, NextEditField(rt, 0, 1));
                return 2;
            }
            return 24;
        }
        case CMD_KEYSEARCH:
            if (d.step != STEP_HEADER) return ST_OK;
            return KeySearch(rt, d);
        case CMD_SAVE:
            r = DocumentOperation(rt, d, ACT_NXT);
            break;
        case CMD_ACTION: {
            // What is typed in the focused field counts as entered.
            if (rt.ws && arg != ACT_DEL) {
                WinHandle c = rt.ws->Focus();
                if (c && rt.ws->WindowOf(c) == sw->window)
                    if (StatusCode t = TakeOverField(rt, c); t != ST_OK) return t;
            }
            // New is handled exactly as Cancel.
            if (arg == ACT_NEW) return LinsMovsAction(rt, data, MakeCommand(CMD_CANCEL));
            r = DocumentOperation(rt, d, arg);
            break;
        }
        case CMD_PASTLINES:
            if (d.step != STEP_LINES) return ST_OK;
            // Leaving the lines by the past-lines command acts like Down: no empty new line is
            // kept, and the summary follows.
            SysSlotSet(rt, SYS_LASTKEY, KEY_DOWN);
            r = DocumentOperation(rt, d, ACT_NXT);
            break;
        case CMD_DOWN:
        case CMD_UP:
            if (d.step == STEP_LINES) {
                LineStore* ls = LineStoreAt(rt, d.store);
                // Down on a new empty line leaves the lines for the summary.
                if (code == CMD_DOWN && ls && ls->current > ls->used && !LineFieldsEdited(rt, d)) {
                    SysSlotSet(rt, SYS_LASTKEY, KEY_DOWN);
                    r = DocumentOperation(rt, d, ACT_NXT);
                } else {
                    SysSlotSet(rt, SYS_LASTKEY, KEY_NONE);
                    r = DocumentOperation(rt, d, code == CMD_DOWN ? ACT_NXT : ACT_PRV);
                }
                break;
            }
            // Outside the lines, Down and Up move between fields like Next and Previous.
            [[fallthrough]];
        default: {
            if (code == CMD_NEXT && sw->currentField) {
                ScreenField f = FieldCopy(rt, sw->currentField);
                // Next on an empty lookup field opens the lookup instead of moving on.
                if ((f.flags & FF_LOOKUP) && TrimText(ScreenFieldValue(rt, sw->currentField), TRIM_BOTH).n == 0)
                    return AutomaticLookup(rt, sw->currentField);
            }
            int before = sw->currentField;
            r = ScreenDefaultAction(rt, cmd == MakeCommand(CMD_DOWN) ? MakeCommand(CMD_NEXT)
                                         : cmd == MakeCommand(CMD_UP) ? MakeCommand(CMD_PREV) : cmd);
            if (r == ST_BADINPUTDATA) r = ST_OK;
            sw = ScreenWindowCurrent(rt);
            ScreenDef* s = ScreenCurrent(rt);
            // Past the last field of a line: the line is stored and the next one opens.
            bool wrapped = d.step == STEP_LINES && r == ST_OK && s && sw && code == CMD_NEXT && sw->currentField &&
                           before && FieldCopy(rt, sw->currentField).editOrder < FieldCopy(rt, before).editOrder;
            if (wrapped) {
                SysSlotSet(rt, SYS_LASTKEY, KEY_NONE);
                r = DocumentOperation(rt, d, ACT_NXT);
                break;
            }
            // A result of 64 from the default action is taken as Next for the step.
            if (r == 64) {
                r = DocumentOperation(rt, d, ACT_NXT);
                break;
            }
            // In the header, moving the focus into another zone switches the window between search
            // and edit mode.
            if (d.step == STEP_HEADER && sw && r == ST_OK && (sw->mode == MODE_SEARCH || sw->mode == MODE_EDIT)) {
                int zone = MantFieldZone(rt, sw->currentField);
                if ((zone == MODE_SEARCH || zone == MODE_EDIT) && zone != sw->mode) {
                    sw->mode = static_cast<std::uint8_t>(zone);
                    MantUpdateWindow(rt, kKeepMode, TextEmpty());
                }
            }
            if (d.step == STEP_LINES) ShowGrid(rt, d);
            return r;
        }
    }
    // A step action that succeeded closes the window. The task loop then reads _USER01 to pick the
    // next step.
    if (r == ST_OK) return 24;  // the step is done: the window closes
    if (r == 1) return 2;
    if (r < 10) ShowMessage(rt, r);
    if (d.step == STEP_LINES) ShowGrid(rt, d);
    // Errors below 122 keep the window open after their message. Higher errors are passed on.
    return r >= 122 ? r : 2;
}

int LinsMovsKeys(ScreenLayer& rt, void* data, int modeBefore, int modeAfter, ScreenCommand cmd) {
    auto& d = *static_cast<DocTask*>(data);
    // Only the header uses the maintenance key handling. For the other steps, -1 is returned.
    if (d.step != STEP_HEADER) return -1;
    return MantKeys(rt, nullptr, modeBefore, modeAfter, cmd);
}

bool DocWindowProc(ScreenLayer& rt, WinHandle window, const platform::Event& ev) {
    if (ev.type == platform::EventType::Destroyed) {
        for (int i = 0; i < ArrayCount(rt, 5); ++i) {
            ScreenWindow* sw = ScreenWindowAt(rt, i);
            if (!sw || sw->window != window) continue;
            // The data pointer is cleared before the screen window closes, so the action callback
            // no longer reaches a task that may be gone.
            sw->data = nullptr;
            (void)CloseScreenWindow(rt, i);
            break;
        }
        return false;
    }
    return FormWindowProc(rt, window, ev);
}

// The screen reference of a step: item 2 becomes the step's section.
std::string StepReference(const DocTask& d) {
    // Item 2 becomes baseSection + step - 1 and the other items stay. For example, "DOC,10,80,24"
    // at step 2 gives "DOC,11,80,24", and "DOC" alone at step 2 gives "DOC,1".
    TextRef ref = TextView(d.reference);
    int items = std::max(2, int(ListCount(ref, ',')));
    std::string out;
    for (int i = 1; i <= items; ++i) {
        if (i > 1) out += ',';
        out += i == 2 ? std::to_string(d.baseSection + d.step - 1) : Str(ListField(ref, ',', i));
    }
    return out;
}

// Opens the window of the current step and enters the step; the window
// runs until it closes. A step that cannot be entered closes its window.
StatusCode RunStep(ScreenLayer& rt, DocTask& d) {
    std::string ref = StepReference(d);
    TextRef r = TextView(ref);
    // Items 3 and 4 give columns and rows. When either is missing, it comes from SCREENSIZE$ of
    // the step's section, whose screen name is item 1 up to any ';'.
    int cols = TextToInt(TrimText(ListField(r, ',', 3), TRIM_BOTH));
    int rows = TextToInt(TrimText(ListField(r, ',', 4), TRIM_BOTH));
    if (cols <= 0 || rows <= 0) {
        std::string first = Str(TrimText(ListField(r, ',', 1), TRIM_BOTH));
        AreaMark m = TakeMark(rt);
        std::string params = SectionParams(rt, AreaText(rt, first.substr(0, first.find(';'))), d.baseSection + d.step - 1);
        std::string size = ParamWhole(rt, TextView(params), PARAM_SCREENSIZE);
        ReleaseToMark(rt, m);
        if (cols <= 0) cols = TextToInt(TrimText(ListField(TextView(size), ',', 1), TRIM_BOTH));
        if (rows <= 0) rows = TextToInt(TrimText(ListField(TextView(size), ',', 2), TRIM_BOTH));
    }
    LayoutSet(rt, 0, 0, false);
    StatusCode st = ST_OK;
    WinHandle w = OpenWindow(rt, 3, TextEmpty(), rows > 0 ? rows + 1 : -1, cols > 0 ? cols : -1,
                             (d.flags & MW_AT_FOCUS) ? WS_AT_FOCUS : 0, DocWindowProc, &st);
    if (!w) return st ? st : ST_WINDOWSCONTROLERROR;
    d.window = w;
    // Every failure after the window opens closes it, if it is still on the window stack.
    auto fail = [&](StatusCode e) {
        if (StackSlot(rt.windows.stack, w)) CloseWindow(rt, w);
        return e;
    };
    AreaMark m = TakeMark(rt);
    st = LoadScreen(rt, AreaText(rt, ref));
    ReleaseToMark(rt, m);
    if (st) return fail(st);
    if ((st = ScreenSetWin(rt, d.flags))) return fail(st);
    if (d.step == STEP_LINES && (st = MakeLinesControls(rt))) return fail(st);
    if ((st = ScreenActionSet(rt, &LinsMovsAction, &LinsMovsKeys, &d))) return fail(st);
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    // The main file comes from the screen when FILEDEF$ did not give a valid one.
    if (!d.file) d.file = sw->mainFile;
    if (!d.file) return fail(RecordErrorText(rt, ST_BADINPUTDATA, TextFromC("MantMovs: the screen has no main file"), false));
    SetCurrentFile(rt, d.file);
    // Step 1 shows Next and Delete, step 2 Previous, Next and Delete, step 3 Previous and Next.
    if ((st = MantMakeButtons(rt, w, 97))) return fail(st);
    // Each row lists the buttons a step keeps, and every other action button is destroyed.
    static const int kShown[3][3] = {{ACT_NXT, ACT_DEL, 0}, {ACT_PRV, ACT_NXT, ACT_DEL}, {ACT_PRV, ACT_NXT, 0}};
    for (int a : {ACT_NEW, ACT_TOP, ACT_PRV, ACT_NXT, ACT_BOT, ACT_FND, ACT_SVE, ACT_DEL}) {
        const int* shown = kShown[d.step - 1];
        if (a == shown[0] || a == shown[1] || a == shown[2]) continue;
        if (WinHandle b = rt.ws ? rt.ws->ControlById(w, ID_ACTION_FIRST + a) : platform::kNoWindow) rt.ws->Destroy(b);
    }
    // Entering sees how the step was reached (_USER01 of the step before).
    sw = ScreenWindowCurrent(rt);
    sw->mode = static_cast<std::uint8_t>(d.step == STEP_HEADER ? MODE_SEARCH : d.step == STEP_LINES ? MODE_LINES : MODE_SUMMARY);
    // The enter operation sees the _USER01 left by the step before. The value is reset to 0
    // afterwards, so a window closed without an action leads back one step.
    st = DocumentOperation(rt, d, OP_ENTER);
    if (st >= 122) return fail(st);
    SysSlotSet(rt, SYS_USER01, 0);
    ShowTop(rt, -1);
    MantUpdateWindow(rt, kKeepMode, TextEmpty());
    // The header focuses its first editable field. The lines and the summary focus their first
    // non-key field.
    int first = d.step == STEP_HEADER ? NextEditField(rt, 0, 1) : FirstNonKeyField(rt, d);
    MantFocusField(rt, first);
    if (d.step == STEP_LINES) {
        ShowIndicator(rt, d);
        ShowGrid(rt, d);
    }
    (void)RunModal(rt, w);
    // RunModal returns when the window closes. The window is closed here only if it is still open.
    if (StackSlot(rt.windows.stack, w)) CloseWindow(rt, w);
    return ST_OK;
}

}  // namespace

void DocumentPrintSet(ScreenLayer& rt, DocumentPrintFn print) { rt.documentPrint = print; }

StatusCode DocumentTask(ScreenLayer& rt, TextRef reference, int storeMode) {
    if (StatusCode st = TextStatus(reference)) return st;
    DocTask d;
    d.reference = Str(TrimText(reference, TRIM_BOTH));
    // Item 2 of the reference is the section of the header step. The later steps use the sections
    // that follow it.
    d.baseSection = TextToInt(TrimText(ListField(reference, ',', 2), TRIM_BOTH));
    d.storeMode = storeMode;
    SysSlotSet(rt, SYS_SAFE, 243);
    // The files of the header screen's OPEN$ and the main file's relational
    // updates are the task's, from its start to its end.
    {
        std::string first = Str(TrimText(ListField(reference, ',', 1), TRIM_BOTH));
        AreaMark m = TakeMark(rt);
        std::string params = SectionParams(rt, AreaText(rt, first.substr(0, first.find(';'))), d.baseSection);
        std::string fd = ParamWhole(rt, TextView(params), PARAM_FD);
        int count = fd.empty() ? 0 : ListCount(TextView(fd), ',');
        std::string filedef = ParamWhole(rt, TextView(params), PARAM_FILEDEF);
        // The main file is the FILEDEF$ item that follows as many items as FD$ holds. For example,
        // an FD$ of three items gives item 4. A number outside the file range gives 0.
        d.file = TextToInt(TrimText(ListField(TextView(filedef), ',', count + 1), TRIM_BOTH));
        if (d.file <= 0 || d.file > FileCount(rt)) d.file = 0;
        std::string open = ParamWhole(rt, TextView(params), PARAM_OPEN);
        // fileSet tells whether the task changed the open files and must restore them on every way
        // out.
        StatusCode st = MantOpenFiles(rt, AreaText(rt, open), d.file, &d.fileSet);
        std::string relopt = ParamWhole(rt, TextView(params), PARAM_RELOPT);
        ReleaseToMark(rt, m);
        if (st >= 128) {
            if (d.fileSet) (void)MantRestoreFiles(rt);
            return st;
        }
        if (d.file) {
            d.relupMark = RelationalUpdateMark(rt);
            bool before = RelationalUpdateBase(rt, d.file) >= 0;
            AreaMark lm = TakeMark(rt);
            st = LoadRelationalUpdates(rt, d.file, AreaText(rt, relopt));
            ReleaseToMark(rt, lm);
            if (st >= 128) {
                if (d.fileSet) (void)MantRestoreFiles(rt);
                return st;
            }
            // Updates are released at the end only when this task loaded them: none were loaded
            // before and some are loaded now.
            d.relupLoaded = !before && RelationalUpdateBase(rt, d.file) >= 0;
            AreaMark sm = TakeMark(rt);
            // The selector gets the number of update lines the task's own load added.
            d.selector = DocumentSelector(rt, d.file, AreaText(rt, relopt), RelationalUpdateMark(rt) - d.relupMark);
            ReleaseToMark(rt, sm);
        }
    }
    StatusCode result = ST_OK;
    int guard = 0;
    // The loop ends at step 0 or on a stored error from 122 up. The guard caps it at 10000 steps.
    while (d.step != 0 && d.error < 122 && ++guard < 10000) {
        StatusCode st = RunStep(rt, d);
        if (st >= 122) {
            result = st;
            ReportStatus(rt, st);
            break;
        }
        // Leaving the lines by Esc drops their store, so their edits are not kept.
        if (d.step == STEP_LINES && SysSlotGet(rt, SYS_LASTKEY) == KEY_ESC) {
            LineStoreDelete(rt, d.store);
            d.store = -1;
        }
        d.flags = kMantLookupFlags;
        int code = SysSlotGet(rt, SYS_USER01);
        // Previous, Enter and 0 go back one step. Next goes forward, and from the summary it
        // returns to the header. Any other code reopens the same step. For example, a summary
        // saved with Next leads to a fresh header.
        int next = code == 0 || code == OP_ENTER || code == ACT_PRV ? d.step - 1
                   : code == ACT_NXT                                ? (d.step == STEP_SUMMARY ? STEP_HEADER : d.step + 1)
                                                                    : d.step;
        SysSlotSet(rt, SYS_LASTKEY, KEY_NONE);
        if (d.step == STEP_SUMMARY && next == STEP_HEADER) d.flags &= static_cast<std::uint8_t>(~MW_EDITING);
        // The store's current row follows the next step: 0 for the header, -1 for the summary, and
        // the last used row when the lines are reopened from the summary.
        if (LineStoreAt(rt, d.store)) {
            if (next == 0) {
                LineStoreDelete(rt, d.store);
                d.store = -1;
            } else if (next == STEP_HEADER) {
                LineSetCurrent(rt, d.store, 0);
            } else if (next == STEP_SUMMARY) {
                LineSetCurrent(rt, d.store, -1);
            } else if (next == STEP_LINES && LineStoreAt(rt, d.store)->current == -1) {
                LineSetCurrent(rt, d.store, LineStoreAt(rt, d.store)->used);
            }
        }
        d.step = next;
    }
    // The store, the task's own relational updates and the open files are cleaned up whatever
    // ended the loop.
    LineStoreDelete(rt, d.store);
    if (d.relupLoaded) (void)ReleaseRelationalUpdates(rt, d.file, d.relupMark);
    if (d.fileSet) (void)MantRestoreFiles(rt);
    // An error from RunStep is returned as it is. A stored error is returned only from 128 up, so
    // errors from 122 to 127 end the task with ST_OK.
    return result ? result : d.error >= 128 ? d.error : ST_OK;
}

}  // namespace tessera
