// The record work of a maintenance window: the record operation of an
// action (the write, its relational updates, the movement), the key search,
// the search dialog, the unsaved-changes question and the field checks.
#include <cstring>
#include <string>

#include "core/logs.h"
#include "core/messages.h"
#include "core/sysvars.h"
#include "core/textops.h"
#include "datafile/data_ops.h"
#include "datafile/dictionary.h"
#include "datafile/recordbuffer.h"
#include "datafile/recordsets.h"
#include "datafile/relupdates.h"
#include "expr/eval.h"
#include "format/masks.h"
#include "proc/params.h"
#include "screens/forms.h"
#include "screens/maint.h"
#include "screens/runtime.h"
#include "screens/screen_params.h"
#include "screens/screendef.h"
#include "screens/windows.h"

namespace tessera {

namespace {

// The operation mask of each action (index: the action's number).
constexpr std::uint16_t kActionMasks[] = {
    0,      0x0F01, 0x0F24, 0x0F16, 0,   0x0F12, 0x0F20, 0x40, 0x0F00, 0x0D00,
    0x0642, 0x42,   255,    0x46,   255, 255,    255,    255,  255,
};
constexpr std::uint16_t kDeleteMask = 0x0642;
constexpr std::uint16_t kUpstatAnyKey = 64;

std::string Str(TextRef t) { return t.ok() ? t.str() : std::string(); }

bool Blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

int MainFile(ScreenLayer& rt) {
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    return sw ? sw->mainFile : 0;
}

std::string ParamText(ScreenLayer& rt, int n) { return ParamWhole(rt, ScreenParams(rt), n); }

void RunStatement(ScreenLayer& rt, const std::string& stmt) {
    if (Blank(stmt)) return;
    AreaMark m = TakeMark(rt);
    StatusCode st = ExecStatement(rt, AreaText(rt, stmt));
    ReleaseToMark(rt, m);
    if (st >= 128) ReportStatus(rt, st);
}

// Item n of SET$: SCRBACK=variable restores the saved values from it,
// anything else is a statement.
void RunSetItem(ScreenLayer& rt, int item) {
    std::string set = ParamText(rt, PARAM_SET);
    if (set.empty()) return;
    std::string stmt = Str(ListField(TextView(set), ',', item));
    if (stmt.rfind("SCRBACK=", 0) == 0) {
        ScreenWindow* sw = ScreenWindowCurrent(rt);
        AreaMark m = TakeMark(rt);
        TextRef v = EvalText(rt, AreaText(rt, stmt.substr(8)));
        char* saved = ScreenWindowBuffer(rt, ScreenWindowCurrentIndex(rt), SWB_SAVED);
        if (sw && saved && v.ok() && v.n <= sw->valueLength) std::memcpy(saved, v.p, v.n);
        ReleaseToMark(rt, m);
        return;
    }
    RunStatement(rt, stmt);
}

void ShowText(ScreenLayer& rt, TextRef text) {
    if (MantState* ms = MantCurrent(rt)) ms->status = Str(text);
    MantUpdateWindow(rt, kKeepMode, text);
}

void ShowInStatus(ScreenLayer& rt, StatusCode st) {
    AreaMark m = TakeMark(rt);
    ShowText(rt, MantStatusText(rt, st));
    ReleaseToMark(rt, m);
}

// A status that ends an operation: positioning statuses in the status line
// (and in a box when a write was refused), errors in an error box.
void Report(ScreenLayer& rt, StatusCode st, bool refusedWrite) {
    if (st == ST_OK) return;
    if (st >= ST_USERCANCELED) {
        if (st >= 128) ReportStatus(rt, st);
        return;
    }
    ShowInStatus(rt, st);
    if (refusedWrite) {
        AreaMark m = TakeMark(rt);
        AskBox(rt, MantStatusText(rt, st), TextEmpty(), ASK_OK_WARNING);
        ReleaseToMark(rt, m);
    }
}

// The screen fields shown from the record: the bound fields first, then
// the computed ones, which read them.
StatusCode ShowRecord(ScreenLayer& rt) {
    StatusCode st = RefreshFields(rt, SET_READ_FILE | SET_PERFORM | SET_ALWAYS, 1, 0, FF_BOUND);
    if (st < 128) st = RefreshFields(rt, SET_ASSIGN | SET_ALWAYS, 1, 0, FF_ASSIGN);
    return st >= 128 ? st : ST_OK;
}

StatusCode ClearFields(ScreenLayer& rt) {
    StatusCode st = RefreshFields(rt, SET_AS_IS, 1, 0, FF_CLEARED);
    return st >= 128 ? st : ST_OK;
}

// No record: a cleared record (status 3) and cleared fields.
}  // namespace

StatusCode MantShowRecord(ScreenLayer& rt) { return ShowRecord(rt); }

namespace {

StatusCode ClearRecordShown(ScreenLayer& rt, int f) {
    (void)DataMove(rt, f, POS_CLEAR);
    return ClearFields(rt);
}

// The key fields of index k set again from the saved image.
void RestoreKeyFields(ScreenLayer& rt, int f, int k) {
    KeyFieldList keys = KeyFields(rt, f, k);
    for (int i = 0; i < keys.count; ++i) {
        int field = keys.field[i];
        AreaMark m = TakeMark(rt);
        TextRef saved = GetField(rt, f, field, IMAGE_SAVED);
        std::string bytes = Str(saved);
        (void)SetField(rt, f, field, TextView(bytes));
        ReleaseToMark(rt, m);
    }
    ScreenDef* s = ScreenCurrent(rt);
    for (int n = 1; s && n <= s->fieldCount; ++n) {
        const ScreenField& sf = s->fields[n - 1];
        for (int i = 0; i < keys.count; ++i)
            if (sf.file == f && sf.field == keys.field[i]) (void)RecomputeField(rt, kUserEntryFlags, n);
    }
}

// The relational-update statements chosen for file f's writes.
std::string ChosenUpdates(ScreenLayer& rt, int f) {
    std::string selector = ParamText(rt, PARAM_RELOPT);
    AreaMark m = TakeMark(rt);
    TextRef chosen = SelectedUpdates(rt, f, AreaText(rt, selector.empty() ? std::string("0") : selector));
    std::string out = Str(chosen);
    ReleaseToMark(rt, m);
    return out;
}

enum WriteKind { WRITE_NONE = 0, WRITE_INSERT = 0x0500, WRITE_DELETE = 0x0600, WRITE_UPDATE = 0x0700 };

// The write step of an operation mask. 0 when written (or nothing to
// write; *wrote tells); a status when refused or failed: the record and
// the fields are then as they were.
StatusCode WriteStep(ScreenLayer& rt, int f, std::uint16_t mask, bool* wrote) {
    *wrote = false;
    if (!(mask & 0x0F00)) return ST_OK;
    if ((mask & 0x0200) && DataLastStatus(rt, f) > 1) {
        if (!(mask & 0x0100)) return ST_BADKEY;
        mask = static_cast<std::uint16_t>(mask & ~0x0200);
    }
    int kind = mask & 0x0700;
    if (kind != WRITE_INSERT && kind != WRITE_DELETE && kind != WRITE_UPDATE) return ST_OK;
    bool changed = RecordChanged(rt, f);
    // An update asked for only when something changed; an insert of a record
    // nobody typed into is nothing to save either.
    if ((mask & 0x0300) == 0x0300 && !changed) return ST_OK;
    if (kind == WRITE_INSERT && !changed) return ST_OK;
    if (kind != WRITE_DELETE) {
        if (StatusCode chk = MantCheckFields(rt)) return chk;
    }
    if ((mask & 0x0800) && kind != WRITE_DELETE) {
        std::string key = DataKeyValue(rt, f, 1, IMAGE_CURRENT);
        if (Blank(key)) return ST_BADKEY;
        if (kind == WRITE_INSERT && !SysSlotTest(rt, SYS_UPSTAT, kUpstatAnyKey)) {
            const FilePlace place = SaveFilePlace(rt, f);
            StatusCode found = DataLocate(rt, f, 1, key, 0);
            RestoreFilePlace(rt, f, place);
            if (found >= 128) return found;
            if (found == ST_OK) return ST_BADKEY;
        }
    }
    StatusCode st = ST_OK;
    std::string updates;
    if (kind == WRITE_INSERT) st = DataInsert(rt, f);
    else if (kind == WRITE_UPDATE) st = DataUpdate(rt, f);
    if (st != ST_OK) return st;
    updates = ChosenUpdates(rt, f);
    if (kind == WRITE_DELETE) {
        st = DataDelete(rt, f, 0);
        if (st != ST_OK) return st;
    }
    *wrote = true;
    int relKind = kind == WRITE_INSERT ? RELUP_INSERT : kind == WRITE_UPDATE ? RELUP_UPDATE : RELUP_DELETE;
    if (!updates.empty()) {
        AreaMark m = TakeMark(rt);
        StatusCode rs = RunRelationalUpdates(rt, f, AreaText(rt, updates), relKind);
        ReleaseToMark(rt, m);
        if (rs >= 128) ReportStatus(rt, rs);
    }
    // What was written is now the record as read.
    if (kind != WRITE_DELETE) (void)DataCopyImage(rt, f, COPY_CURRENT_TO_SAVED);
    if (DataRefresh(rt, f, ST_OK) == ST_OK) RunStatement(rt, ParamText(rt, PARAM_SAVED));
    return ST_OK;
}

}  // namespace

TextRef MantStatusText(ScreenLayer& rt, StatusCode st) {
    if (st == 0 || st >= ST_DETAIL) return TextEmpty();
    AreaMark m = TakeMark(rt);
    TextRef t = st == ST_CLEARED ? TextEmpty() : ListField(MessageOf(rt, "0023"), ',', st);
    if (t.ok() && t.n == 0 && st != ST_CLEARED) t = StatusText(rt, st);
    return KeepResult(rt, m, t);
}

bool MantHasUnsavedEdits(ScreenLayer& rt) {
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    // Index search holds no data of a record.
    if (!sw || sw->mode < MODE_EDIT) return false;
    if (sw->mainFile && RecordChanged(rt, sw->mainFile)) return true;
    // Text typed into the focused field and not yet taken over.
    if (!rt.ws) return false;
    WinHandle c = rt.ws->Focus();
    if (!c || rt.ws->WindowOf(c) != sw->window) return false;
    int id = rt.ws->IdOf(c);
    if (id < ID_FIELD_FIRST || id > ID_FIELD_LAST) return false;
    int n = id - (ID_FIELD_FIRST - 1);
    ScreenField* f = FieldAt(rt, n);
    if (!f || rt.ws->ClassOf(c) != platform::ControlClass::Edit) return false;
    std::string typed;
    if (!rt.ws->GetText(c, &typed)) return false;
    AreaMark m = TakeMark(rt);
    TextRef cur = ScreenFieldValue(rt, n, SWB_CURRENT);
    TextRef shown = cur.ok() ? DisplayValue(rt, f->type, cur, f->length) : cur;
    bool differs = shown.ok() && TrimText(shown, TRIM_BOTH).view() != TrimText(TextView(typed), TRIM_BOTH).view();
    ReleaseToMark(rt, m);
    return differs;
}

bool MantConfirmLoss(ScreenLayer& rt, bool force) {
    if (!force && !MantHasUnsavedEdits(rt)) return true;
    AreaMark m = TakeMark(rt);
    int yes = Confirm(rt, MessageOf(rt, "0018"));
    ReleaseToMark(rt, m);
    return yes == 1;
}

StatusCode MantCheckFields(ScreenLayer& rt) {
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    if (!sw) return ST_OK;
    for (int n = NextEditField(rt, 0, 1), guard = 0; n > 0 && guard < 1000; n = NextEditField(rt, n, 1), ++guard) {
        StatusCode chk = FieldAlarmCheck(rt, n);
        if (chk == ST_OK) continue;
        if (chk == ST_BADUSERDATA) {
            SetCurrentField(rt, n);
            if (rt.ws)
                if (WinHandle c = rt.ws->ControlById(sw->window, ID_FIELD_FIRST - 1 + n)) {
                    rt.ws->SetFocus(c);
                    rt.ws->SelectAll(c);
                }
        }
        return chk;
    }
    return ST_OK;
}

StatusCode MantRecordOperation(ScreenLayer& rt, int action, int* mode) {
    *mode = kKeepMode;
    int f = MainFile(rt);
    if (!f || action < 1 || action > ACT_TSL) return ST_OK;
    // Another process may have changed the file since the last action.
    if (StatusCode st = DataRefresh(rt, f, ST_OK); st >= 128) {
        ReportStatus(rt, st);
        return st;
    }
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    std::uint16_t last = DataLastStatus(rt, f);
    if (last != 0 && action == ACT_SVE) action = ACT_NEW;
    if (action == ACT_RLD) {
        if (!MantConfirmLoss(rt)) return ST_OK;
        std::uint32_t rec = DataCurrentRecord(rt, f);
        StatusCode st = rec == kNoRecord ? ST_ENDOFFILE : DataReadRecordAt(rt, f, rec, IMAGE_BOTH);
        if (st != ST_OK) {
            (void)ClearRecordShown(rt, f);
            *mode = MODE_SEARCH;
            Report(rt, st >= 128 ? st : ST_ENDOFFILE, false);
            return st;
        }
        *mode = MODE_EDIT;
        return ShowRecord(rt);
    }
    int voidMode = ParamNumber(rt, ScreenParams(rt), PARAM_VOIDMODE);
    std::uint16_t mask = static_cast<std::uint16_t>(kActionMasks[action] & ~voidMode);
    // Page Up or Down on a field with a recompute list recomputes it instead.
    int lk = SysSlotGet(rt, SYS_LASTKEY);
    if ((lk == KEY_PGUP || lk == KEY_PGDN) && sw && sw->currentField &&
        (FieldCopy(rt, sw->currentField).flags & FF_RECOMPUTE)) {
        StatusCode r = AfterChange(rt, static_cast<std::uint16_t>(kUserEntryFlags & ~SET_PERFORM), sw->currentField);
        return r >= 128 ? r : ST_OK;
    }
    if (kActionMasks[action] == kDeleteMask) {
        if (last != ST_OK) {
            Report(rt, ST_BADKEY, true);
            return ST_BADKEY;
        }
        AreaMark m = TakeMark(rt);
        int yes = Confirm(rt, MessageOf(rt, "0025"));
        ReleaseToMark(rt, m);
        if (yes != 1) return ST_OK;
    } else if (last <= 1 && DataKeyValue(rt, f, 1, IMAGE_CURRENT) != DataKeyValue(rt, f, 1, IMAGE_SAVED)) {
        AreaMark m = TakeMark(rt);
        InfoBox(rt, TextEmpty(), MessageOf(rt, "0024"));
        ReleaseToMark(rt, m);
        RestoreKeyFields(rt, f, sw ? sw->indexNumber : 1);
        RestoreKeyFields(rt, f, 1);
        return ST_OK;
    }
    // A movement that would drop edits the write step does not keep asks first.
    std::uint8_t low = static_cast<std::uint8_t>(mask & 0xFF);
    bool keepsEdits = (mask & 0x0300) == 0x0300 || ((mask & 0x0100) && last > 1);
    if (low && !keepsEdits && !MantConfirmLoss(rt)) return ST_OK;

    bool wrote = false;
    StatusCode st = WriteStep(rt, f, mask, &wrote);
    if (st != ST_OK) {
        // Refused or failed: nothing moves, the user's values stay.
        Report(rt, st, st < ST_USERCANCELED);
        return st;
    }
    bool deleted = wrote && (mask & 0x0700) == WRITE_DELETE;
    bool read = false;
    if (low & 0x01) {
        (void)DataMove(rt, f, POS_CLEAR);
        RunSetItem(rt, 2);
    } else if (low & 0x30) {
        DataSelectKey(rt, f, sw ? sw->indexNumber : 1);
        std::uint8_t how = static_cast<std::uint8_t>(low & 0x36);
        // Past an end of the index, a step back in the other direction
        // comes to the record at that end.
        MantState* ms = MantCurrent(rt);
        std::int8_t end = ms && DataCurrentRecord(rt, f) == kNoRecord ? ms->pastEnd : 0;
        if (end > 0 && (how & 0x34) == 0x14) how = 0x20;
        if (end < 0 && (how & 0x34) == 0x10) how = 0x24;
        st = DataMove(rt, f, how);
        // Running off either end of the index is the end of the file, and
        // then no record is shown, nor kept in the buffer.
        if (st == ST_KEYNOTFOUND) st = ST_ENDOFFILE;
        if (st != ST_OK && st < 128) (void)DataMove(rt, f, POS_CLEAR);
        read = st == ST_OK;
        if (ms) ms->pastEnd = st == ST_ENDOFFILE ? ((how & 0x34) == 0x14 ? -1 : 1) : 0;
    } else if (deleted || !wrote || (mask & 0x0700) != 0) {
        (void)DataMove(rt, f, POS_CLEAR);
    }
    StatusCode shown = st;
    if (st < 128) {
        StatusCode fs = read ? ShowRecord(rt) : ClearFields(rt);
        if (fs >= 128) shown = fs;
    }
    if (shown >= 128) {
        ReportStatus(rt, shown);
    } else if (st != ST_OK && st != ST_CLEARED) {
        ShowInStatus(rt, st);
    } else if (wrote) {
        // Only what reached the file is reported as saved.
        AreaMark m = TakeMark(rt);
        ShowText(rt, ListField(MessageOf(rt, "0027"), ',', MODE_PAST_END + 1));
        ReleaseToMark(rt, m);
    }
    *mode = action == ACT_NEW || (low & 0x01) ? MODE_NEW : read ? MODE_EDIT : MODE_SEARCH;
    return shown >= 128 ? shown : ST_OK;
}

StatusCode MantKeySearch(ScreenLayer& rt, int* mode) {
    *mode = kKeepMode;
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    int f = MainFile(rt);
    if (!sw || !f) return ST_OK;
    if (StatusCode st = DataRefresh(rt, f, ST_OK); st >= 128) return st;
    int k = sw->indexNumber;
    std::string key;
    std::string ik = ParamText(rt, k == 1 ? PARAM_IK1 : k == 2 ? PARAM_IK2 : k == 3 ? PARAM_IK3 : 0);
    if (k <= 3 && !ik.empty()) {
        TextRef items = TextView(ik);
        for (int i = 1; i <= ListCount(items, ','); ++i) {
            AreaMark m = TakeMark(rt);
            key += Str(EvalText(rt, ListField(items, ',', i)));
            ReleaseToMark(rt, m);
        }
    } else {
        key = DataKeyValue(rt, f, k, IMAGE_CURRENT);
        KeyFieldList keys = KeyFields(rt, f, k);
        if (k != 1 && keys.count == 1) key = Str(TrimText(TextView(key), TRIM_BOTH));
    }
    if (Blank(key)) return MantNextIndex(rt);
    StatusCode st = DataFind(rt, f, k, key, 0);
    std::string first = ParamText(rt, PARAM_IK1);
    if (st == ST_OK && k == 1 && !first.empty()) {
        AreaMark m = TakeMark(rt);
        std::string prefix = Str(EvalText(rt, ListField(TextView(first), ',', 1)));
        ReleaseToMark(rt, m);
        if (DataKeyValue(rt, f, 1, IMAGE_CURRENT).rfind(prefix, 0) != 0) st = ST_KEYNOTFOUND;
    }
    // A key past the last one is not found either.
    if (st == ST_ENDOFFILE) st = ST_KEYNOTFOUND;
    SysSlotSet(rt, SYS_IER, static_cast<std::int16_t>(st));
    if (st >= 128) {
        ReportStatus(rt, st);
        return st;
    }
    if (st != ST_OK) {
        // Nothing found: no record is shown, so nothing can be saved over one.
        (void)ClearRecordShown(rt, f);
        ShowInStatus(rt, st);
        *mode = MODE_SEARCH;
        return ST_OK;
    }
    *mode = MODE_EDIT;
    return ShowRecord(rt);
}

StatusCode MantSearchDialog(ScreenLayer& rt, int* mode) {
    *mode = kKeepMode;
    int f = MainFile(rt);
    int record = ScreenWindowCurrentIndex(rt);
    if (!f) return ST_OK;
    if (!MantConfirmLoss(rt)) return ST_OK;
    std::string def;
    for (int n = 1; n <= FieldCount(rt, f); ++n) {
        std::string name = Str(FieldName(rt, f, n));
        if (!def.empty()) def += ',';
        def += "'" + name + ":':'" + std::string(1, FieldType(rt, f, n)) + std::to_string(FieldWidth(rt, f, n)) +
               "':" + name + "{}==";
    }
    AreaMark m = TakeMark(rt);
    FormResult res = RunInlineForm(rt, MessageOf(rt, "0096"), AreaText(rt, def));
    ReleaseToMark(rt, m);
    if (ScreenWindowAt(rt, record)) ScreenWindowSwitch(rt, record);
    if (res.status != ST_OK || res.lastKey != KEY_ENTER) return res.status >= 128 ? res.status : ST_OK;
    if (StatusCode st = DataRefresh(rt, f, ST_OK); st >= 128) return st;
    SetCurrentFile(rt, f);
    AreaMark sm = TakeMark(rt);
    StatusCode st = ScanRecords(rt, f, 0x10, AreaText(rt, res.limits), TextEmpty());
    ReleaseToMark(rt, sm);
    if (st >= 128) {
        ReportStatus(rt, st);
        return st;
    }
    if (st != ST_OK) {
        StatusCode top = DataMove(rt, f, 0x24);
        if (top == ST_OK) (void)ShowRecord(rt);
        else (void)ClearRecordShown(rt, f);
        ShowInStatus(rt, st);
        *mode = top == ST_OK ? MODE_EDIT : MODE_SEARCH;
        return ST_OK;
    }
    *mode = MODE_EDIT;
    return ShowRecord(rt);
}

StatusCode MantNextIndex(ScreenLayer& rt) {
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    if (!sw || !sw->mainFile) return ST_OK;
    int keys = KeyCount(rt, sw->mainFile);
    sw->indexNumber = static_cast<std::uint16_t>(sw->indexNumber >= keys || keys < 1 ? 1 : sw->indexNumber + 1);
    DataSelectKey(rt, sw->mainFile, sw->indexNumber);
    (void)ClearRecordShown(rt, sw->mainFile);
    MantUpdateWindow(rt, MODE_SEARCH, TextEmpty());
    return ST_OK;
}

}  // namespace tessera
