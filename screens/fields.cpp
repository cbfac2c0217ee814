// Field values: reading, computing and setting the fields of the current
// screen, the after-change work, typed text, the leaving check, the edit
// order, the screen-field variables of hook 0 and the answers the window code
// asks of the screens.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/messages.h"
#include "screens/runtime.h"
#include "core/slots.h"
#include "core/textops.h"
#include "datafile/data_ops.h"
#include "datafile/dictionary.h"
#include "datafile/recordbuffer.h"
#include "expr/eval.h"
#include "core/sysvars.h"
#include "expr/variables.h"
#include "format/dates.h"
#include "format/locale.h"
#include "format/masks.h"
#include "screens/screen_params.h"
#include "screens/screendef.h"
#include "screens/windows.h"

namespace tessera {

namespace {

// The slot table that ApplyPendingAssignment pops from. Each entry is an expression, optionally
// followed by ':' and a ';'-separated list of field names to recompute.
constexpr int kPendingTable = 34;
// The most field numbers that one name list yields. FieldNumbers stops at this count, which also
// sizes the stack arrays in AfterChange and ApplyPendingAssignment.
constexpr int kMaxFields = 1000;

// True for the type letters A, B, C, D and F. The zero test is needed because strchr finds the
// string's terminating NUL when the character searched for is 0.
bool TextType(char type) { return type && std::strchr("ABCDF", type) != nullptr; }

// Copies a text into a std::string owned by the caller. A failed text becomes an empty string.
std::string Str(TextRef t) { return t.ok() ? t.str() : std::string(); }

// Control ids for fields start at ID_FIELD_FIRST, so field 1 maps to ID_FIELD_FIRST itself. With
// no current screen window or no window system, the result is kNoWindow.
WinHandle ControlOf(ScreenLayer& rt, int n) {
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    if (!sw || !rt.ws) return platform::kNoWindow;
    return rt.ws->ControlById(sw->window, ID_FIELD_FIRST - 1 + n);
}

// Message 0017 with the field number and the text, in a warning box.
void BadFieldParams(ScreenLayer& rt, int n, TextRef text) {
    // The mark is released only after the box is dismissed, so the formatted message stays valid
    // while it is shown.
    AreaMark m = TakeMark(rt);
    TextRef msg = FormatArgs(rt, 512, MessageOf(rt, "0017"), {IntToText(rt, static_cast<std::int16_t>(n)), text});
    if (msg.ok()) AskBox(rt, msg, TextEmpty(), ASK_OK_WARNING);
    ReleaseToMark(rt, m);
}

}  // namespace

// ---- Values ---------------------------------------------------------------------------------

TextRef ScreenFieldValue(ScreenLayer& rt, int n, int buffer) {
    // Any buffer argument other than SWB_SAVED reads the current buffer. The result points
    // straight into the window buffer rather than into a copy, so SetScreenField can overwrite the
    // field through it. A field of width 0, or a window with no buffer, gives an empty text.
    ScreenField* f = FieldAt(rt, n);
    if (!f) return TextFail(FieldCopy(rt, n).status);
    char* b = ScreenWindowBuffer(rt, ScreenWindowCurrentIndex(rt), buffer == SWB_SAVED ? SWB_SAVED : SWB_CURRENT);
    if (!b || f->width == 0) return TextEmpty();
    return TextRef{b + f->valueOffset, f->width};
}

TextRef ComputeScreenField(ScreenLayer& rt, std::uint16_t flags, int n) {
    ScreenField* f = FieldAt(rt, n);
    if (!f) return TextFail(FieldCopy(rt, n).status);
    AreaMark m = TakeMark(rt);
    // With flags 0 or COMPUTE_SAVED, the value is the buffer content itself. It is copied into the
    // area so that KeepResult can hand it back past the mark.
    if (flags == 0 || (flags & COMPUTE_SAVED)) {
        TextRef v = ScreenFieldValue(rt, n, flags & COMPUTE_SAVED ? SWB_SAVED : SWB_CURRENT);
        if (AreaCopy(rt, v) != ST_OK) return KeepResult(rt, m, TextEmpty());
        return KeepResult(rt, m, AreaLast(rt));
    }
    // The three sources below are tried in order, and the first whose flags match supplies the
    // value. When none matches, v stays the empty text.
    int current = SysSlotGet(rt, SYS_CURFIL);
    TextRef v = TextEmpty();
    TextRef source = TextEmpty();
    // Reads the bound file field and converts it to this screen field's type and width. A failed
    // read is passed on unconverted.
    auto readBound = [&]() {
        TextRef raw = ReadField(rt, f->file, f->field);
        return raw.ok() ? StoreConvert(rt, f->type, raw, f->width) : raw;
    };
    // Reading the current file needs SET_READ_FILE. A bound field of any other file is read in the
    // third branch unless SET_AS_IS is given. For example, SET_ASSIGN on a bound field of another
    // file that lacks FF_ASSIGN falls through to that branch.
    if ((flags & SET_READ_FILE) && (f->flags & FF_BOUND) && f->file == current) {
        v = readBound();
    } else if ((flags & SET_ASSIGN) && (f->flags & FF_ASSIGN)) {
        // The assign text is kept in source so that a failure can name it in the warning.
        source = ScreenText(rt, f->assign);
        std::string expr = Str(source);
        TextRef expanded = ExpandBrackets(rt, TextView(expr), kBracketsPlain, TextEmpty());
        v = expanded.ok() ? EvalText(rt, expanded) : expanded;
    } else if (!(flags & SET_AS_IS) && (f->flags & FF_BOUND) && f->file != current) {
        v = readBound();
    }
    // On failure the mark is released before the warning box. The warning carries the assign text
    // only when the assign branch ran. The caller gets an empty text, not the failure.
    if (!v.ok()) {
        std::string text = source.n ? Str(source) : std::string();
        ReleaseToMark(rt, m);
        BadFieldParams(rt, n, TextView(text));
        return TextEmpty();
    }
    return KeepResult(rt, m, v);
}

StatusCode SetScreenField(ScreenLayer& rt, std::uint16_t flags, int n, TextRef value) {
    ScreenField* f = FieldAt(rt, n);
    if (!f) return FieldCopy(rt, n).status;
    // A field with a nonzero status refuses every value, and a failed value is returned as its own
    // status.
    if (f->status) return f->status;
    if (StatusCode st = TextStatus(value)) return st;
    AreaMark m = TakeMark(rt);
    TextRef stored, shown;
    // With SET_AS_IS on a field marked FF_CLEARED, the value is stored and shown without any
    // conversion.
    if ((flags & SET_AS_IS) && (f->flags & FF_CLEARED)) {
        stored = shown = value;
    } else {
        // The value is converted to its stored form once; what is shown is
        // derived from what is stored.
        stored = FieldStoreFormat(rt, f->type, value, f->width);
        if (!stored.ok()) {
            ReleaseToMark(rt, m);
            return TextStatus(stored);
        }
        shown = DisplayValue(rt, f->type, stored, f->length);
        // When the display conversion fails, the stored form is shown instead.
        if (!shown.ok()) shown = stored;
    }
    // Trailing blanks are cut from the shown text for every type except F.
    if (f->type != 'F') shown = TrimText(shown, TRIM_TRAILING);
    std::string storedCopy = Str(stored);
    if (WinHandle c = ControlOf(rt, n)) {
        // A check box is ticked when the stored text reads as a nonzero integer: ' 1 ' is on,
        // while '0' or blanks are off. Its caption is the L-type display of "1" when on and empty
        // when off.
        if (rt.ws->ClassOf(c) == platform::ControlClass::CheckBox) {
            bool on = TextToInt(TrimText(TextView(storedCopy))) != 0;
            rt.ws->SetCheck(c, on);
            TextRef caption = on ? DisplayValue(rt, 'L', TextFromC("1"), 1) : TextEmpty();
            rt.ws->SetText(c, caption.ok() ? caption.view() : std::string_view());
        } else {
            rt.ws->SetText(c, shown.view());
            // The field being edited shows its new value selected, so that typing replaces it.
            if (rt.ws->Focus() == c) rt.ws->SelectAll(c);
        }
    }
    f = FieldAt(rt, n);
    TextRef cur = ScreenFieldValue(rt, n, SWB_CURRENT);
    // The stored text is padded with blanks, or cut, to the field width so it can be compared with
    // the buffer slot and copied over it. For example, width 5 and stored 'AB' give 'AB   '.
    std::string fitted = storedCopy;
    fitted.resize(f->width, ' ');
    // A value counts as changed when the buffer cannot be read or its bytes differ from the fitted
    // text. SET_ALWAYS forces the writes and the after-change work even when nothing changed.
    bool changed = !cur.ok() || cur.view() != fitted;
    StatusCode st = ST_OK;
    if ((flags & SET_ALWAYS) || changed) {
        // The buffer is written in place, through the pointer ScreenFieldValue returned, only when
        // that slot spans exactly the field width.
        if (cur.ok() && cur.n == f->width) std::memcpy(const_cast<char*>(cur.p), fitted.data(), f->width);
        // The bound file field is written only when both the call and the field ask for it. A
        // status of 128 or more aborts; lower statuses are dropped.
        if ((flags & SET_MAINFILE) && (f->flags & FF_MAINFILE)) {
            st = SetField(rt, f->file, f->field, TextView(storedCopy));
            if (st >= 128) {
                ReleaseToMark(rt, m);
                return st;
            }
            st = ST_OK;
        }
        // The after-change work runs when perform or recompute is both requested by the flags and
        // present on the field. Its status becomes the result.
        if ((flags & (SET_PERFORM | SET_RECOMPUTE)) && (f->flags & (FF_PERFORM | FF_RECOMPUTE)))
            st = AfterChange(rt, flags, n);
    }
    ReleaseToMark(rt, m);
    return st;
}

// Computes field n and sets it, both with the same flags.
StatusCode RecomputeField(ScreenLayer& rt, std::uint16_t flags, int n) {
    AreaMark m = TakeMark(rt);
    TextRef v = ComputeScreenField(rt, flags, n);
    StatusCode st = SetScreenField(rt, flags, n, v);
    ReleaseToMark(rt, m);
    return st;
}

// Runs the field's perform statement. Then, with SET_RECOMPUTE, it recomputes the fields named in
// the field's recompute list and, in a second pass, the whole chain of fields reachable through
// those lists.
StatusCode AfterChange(ScreenLayer& rt, std::uint16_t flags, int n) {
    ScreenField* f = FieldAt(rt, n);
    if (!f) return FieldCopy(rt, n).status;
    AreaMark m = TakeMark(rt);
    if (f->flags & FF_PERFORM) {
        std::string stmt = Str(ScreenText(rt, f->perform));
        TextRef expanded = ExpandBrackets(rt, TextView(stmt), kBracketsPlain, TextEmpty());
        StatusCode st = expanded.ok() ? ExecStatement(rt, expanded) : TextStatus(expanded);
        // A status of 128 or more from the perform statement stops here; lower statuses are
        // ignored.
        if (st >= 128) {
            ReleaseToMark(rt, m);
            return st;
        }
    }
    ReleaseToMark(rt, m);
    // Without SET_RECOMPUTE, only the perform statement runs.
    if (!(flags & SET_RECOMPUTE)) return ST_OK;
    // Fills out with the numbers of the fields named in field k's comma-separated recompute list.
    // It leaves out untouched when k has no such list. Names matching no field are dropped by
    // FieldNumbers.
    auto listOf = [&](int k, std::vector<int>* out) {
        ScreenField* g = FieldAt(rt, k);
        if (!g || !(g->flags & FF_RECOMPUTE)) return;
        int nums[kMaxFields];
        std::string list = Str(ScreenText(rt, g->recompute));
        int count = FieldNumbers(rt, TextView(list), ',', nums, kMaxFields);
        out->assign(nums, nums + count);
    };
    std::vector<int> direct;
    listOf(n, &direct);
    // The directly named fields are recomputed without SET_RECOMPUTE, so RecomputeField's own
    // after-change work does not walk their lists here. Their perform statements can still run.
    std::uint16_t without64 = static_cast<std::uint16_t>(flags & ~SET_RECOMPUTE);
    for (int k : direct)
        if (StatusCode st = RecomputeField(rt, without64, k); st >= 128) return st;
    // The dependants: every field the list names, and through their own lists
    // every field that depends on one of these, each once.
    std::vector<int> dependants;
    ScreenDef* s = ScreenCurrent(rt);
    if (!s) return ST_OK;
    // With SET_ALWAYS, every bound field of the screen is put into the list first, so it is
    // recomputed even when no list names it.
    if (flags & SET_ALWAYS)
        for (int k = 1; k <= s->fieldCount; ++k)
            if (s->fields[k - 1].flags & FF_BOUND) dependants.push_back(k);
    // This is a breadth-first walk over the lists. A field already in dependants is skipped, which
    // ends cycles, and the list of field n is not read again. For example, starting at n=1 with
    // lists 1→2 and 2→1, the dependants are 2 then 1, so n itself is recomputed too.
    std::vector<int> queue = direct;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        int k = queue[i];
        if (std::find(dependants.begin(), dependants.end(), k) != dependants.end()) continue;
        dependants.push_back(k);
        std::vector<int> more;
        if (k != n) listOf(k, &more);
        for (int x : more) queue.push_back(x);
    }
    // The second pass drops SET_READ_FILE, SET_PERFORM and SET_RECOMPUTE, so each dependant is
    // recomputed from its source without its statement or list. The directly named fields are
    // recomputed again here, now with these narrower flags.
    std::uint16_t plain = static_cast<std::uint16_t>(flags & ~(SET_READ_FILE | SET_PERFORM | SET_RECOMPUTE));
    for (int k : dependants)
        if (StatusCode st = RecomputeField(rt, plain, k); st >= 128) return st;
    return ST_OK;
}

// The range is clamped to the screen: first below 1 becomes 1, and last below 1 or past the count
// becomes the last field, so (0,0) covers every field. A nonzero mask skips fields that have none
// of its bits. A status of 128 or more stops the loop.
StatusCode RefreshFields(ScreenLayer& rt, std::uint16_t flags, int first, int last, std::uint16_t mask) {
    ScreenDef* s = ScreenCurrent(rt);
    if (!s) return ST_SCREENSTRUCTERR;
    if (first < 1) first = 1;
    if (last < 1 || last > s->fieldCount) last = s->fieldCount;
    for (int n = first; n <= last; ++n) {
        ScreenField* f = FieldAt(rt, n);
        if (!f || (mask && !(f->flags & mask))) continue;
        if (StatusCode st = RecomputeField(rt, flags, n); st >= 128) return st;
    }
    return ST_OK;
}

// ---- Typed text and the leaving check ----------------------------------------------------------

namespace {

// Whether a typed text is a value of the field's type: numbers without
// separators or letters, dates that exist.
bool TypedTextFits(ScreenLayer& rt, char type, TextRef typed) {
    TextRef t = TrimText(typed);
    // Blank input always fits, whatever the type.
    if (t.n == 0) return true;
    // Date types D and F fit when DateInput yields a non-empty result.
    if (type == 'D' || type == 'F') {
        AreaMark m = TakeMark(rt);
        TextRef d = DateInput(rt, t);
        bool ok = d.ok() && d.n > 0;
        ReleaseToMark(rt, m);
        return ok;
    }
    // Numeric types are N, a digit, or any byte value below 'A'. Every other type accepts any
    // text.
    bool numeric = type == 'N' || (type >= '0' && type <= '9') || static_cast<unsigned char>(type) < 'A';
    if (!numeric) return true;
    AreaMark m = TakeMark(rt);
    // Both the locale's decimal character and '.' are accepted as the point, but only one point in
    // total.
    char decimal = NumberLocaleOf(rt, false).decimal;
    ReleaseToMark(rt, m);
    bool point = false, digit = false;
    // A '-' is allowed only as the first character after trimming, and at least one digit is
    // needed. For example, '-1.5' fits, '-' alone fails, and '1,000' fails unless ',' is the
    // decimal character.
    for (std::size_t i = 0; i < t.n; ++i) {
        char c = static_cast<char>(t.p[i]);
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '-' && i == 0) {
        } else if ((c == decimal || c == '.') && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

}  // namespace

StatusCode StoreTyped(ScreenLayer& rt, int n, TextRef typed) {
    ScreenField* f = FieldAt(rt, n);
    if (!f) return FieldCopy(rt, n).status;
    AreaMark m = TakeMark(rt);
    // A check box hands over its state, 1 or 0, as the stored value.
    WinHandle c = ControlOf(rt, n);
    if (c && rt.ws->ClassOf(c) == platform::ControlClass::CheckBox) {
        // TextToInt of the typed text chooses between 1 and 0.
        StatusCode st = SetScreenField(rt, kUserEntryFlags, n, TextFromC(TextToInt(typed) ? "1" : "0"));
        ReleaseToMark(rt, m);
        return st;
    }
    // Text that still shows the stored value hands back nothing new: the
    // stored value is not converted a second time.
    {
        TextRef cur = ScreenFieldValue(rt, n, SWB_CURRENT);
        TextRef shown = cur.ok() ? DisplayValue(rt, f->type, cur, f->length) : cur;
        // Unchanged non-blank text returns ST_OK without setting anything, so no after-change work
        // runs. Blank text never takes this shortcut.
        if (shown.ok() && TrimText(shown).view() == TrimText(typed).view() && TrimText(typed).n) {
            ReleaseToMark(rt, m);
            return ST_OK;
        }
    }
    // Text that fails the type check is recorded as an error with message 0017, naming the field
    // and the typed text, rather than shown in a box. The call then returns ST_BADUSERDATA.
    if (!TypedTextFits(rt, f->type, typed)) {
        TextRef msg = FormatArgs(rt, 512, MessageOf(rt, "0017"), {IntToText(rt, static_cast<std::int16_t>(n)), typed});
        RecordErrorText(rt, ST_BADUSERDATA, msg, false);
        ReleaseToMark(rt, m);
        return ST_BADUSERDATA;
    }
    TextRef v = InputValue(rt, f->type, typed, f->width);
    StatusCode st = v.ok() ? SetScreenField(rt, kUserEntryFlags, n, v) : TextStatus(v);
    ReleaseToMark(rt, m);
    // An out-of-bounds result from setting the field is reported in the same way and turned into
    // ST_BADUSERDATA. The first mark is released beforehand, so a second one is taken for the
    // message.
    if (st == ST_DATAOUTBOUND) {
        AreaMark m2 = TakeMark(rt);
        TextRef msg = FormatArgs(rt, 512, MessageOf(rt, "0017"), {IntToText(rt, static_cast<std::int16_t>(n)), typed});
        RecordErrorText(rt, ST_BADUSERDATA, msg, false);
        ReleaseToMark(rt, m2);
        return ST_BADUSERDATA;
    }
    return st;
}

StatusCode FieldAlarmCheck(ScreenLayer& rt, int n) {
    ScreenField* f = FieldAt(rt, n);
    // Fields without an alarm pass. For the rest, a condition result of 1 passes, ST_USERCANCELED
    // or above is returned as is, and anything else fails with ST_BADUSERDATA.
    if (!f || !(f->flags & FF_ALARM)) return ST_OK;
    AreaMark m = TakeMark(rt);
    std::string item = Str(ScreenText(rt, f->alarm));
    TextRef expr = TextView(item);
    StatusCode r = EvalCondition(rt, expr);
    if (r == 1) {
        ReleaseToMark(rt, m);
        return ST_OK;
    }
    if (r >= ST_USERCANCELED) {
        ReleaseToMark(rt, m);
        return r;
    }
    // sequence is true when the trimmed first ';' item is shorter than the whole alarm text, as it
    // is when a second item follows. If that first item is a text expression, its value is
    // recorded as the error text.
    TextRef first = TrimText(ListField(expr, ';', 1));
    bool sequence = first.n < expr.n;
    // Earlier error detail is cleared, so a failing alarm without a message text leaves no stale
    // detail behind.
    ClearErrorDetail(rt);
    if (sequence && IsTextExpr(rt, first) == 1) {
        TextRef msg = EvalText(rt, first);
        if (msg.ok()) RecordErrorText(rt, ST_BADUSERDATA, msg, false);
    }
    ReleaseToMark(rt, m);
    return ST_BADUSERDATA;
}

// ---- Edit order and names ----------------------------------------------------------------------

int NextEditField(ScreenLayer& rt, int field, int dir) {
    ScreenDef* s = ScreenCurrent(rt);
    if (!s) return -1;
    // linesFirst 0 means the screen has no lines block. A field inside the block limits the order
    // to the block's own fields.
    bool inLines = s->linesFirst && field >= s->linesFirst && field <= s->linesLast;
    std::vector<int> list;
    for (int n = 1; n <= s->fieldCount; ++n) {
        const ScreenField& f = s->fields[n - 1];
        if (!(f.flags & FF_EDITABLE)) continue;
        if (inLines && (n < s->linesFirst || n > s->linesLast)) continue;
        list.push_back(n);
    }
    // stable_sort keeps field-number order among fields with equal edit orders.
    std::stable_sort(list.begin(), list.end(),
                     [&](int a, int b) { return s->fields[a - 1].editOrder < s->fields[b - 1].editOrder; });
    if (list.empty()) return -1;
    // Field 0 starts the order when going forward; going backward from 0 gives -1. A field not in
    // the list also gives -1.
    if (field == 0) return dir > 0 ? list.front() : -1;
    auto it = std::find(list.begin(), list.end(), field);
    if (it == list.end()) return -1;
    std::size_t at = static_cast<std::size_t>(it - list.begin());
    // Past either end of the order there is no next field (-1) outside the lines block. Inside the
    // block the order wraps and bit 16 of SYS_SCRSTAT is set. For example, with block 5..7 and
    // orders 1, 2, 3, field 7 forward gives 5, and field 5 backward gives 7.
    if (dir > 0) {
        if (at + 1 < list.size()) return list[at + 1];
        if (!inLines) return -1;
        SysSlotBits(rt, SYS_SCRSTAT, 16, true);
        return list.front();
    }
    if (at > 0) return list[at - 1];
    if (!inLines) return -1;
    SysSlotBits(rt, SYS_SCRSTAT, 16, true);
    return list.back();
}

int FieldByName(ScreenLayer& rt, TextRef name) {
    ScreenDef* s = ScreenCurrent(rt);
    // This is a linear search with SameName over the names held in the screen's parameter text,
    // and the first match wins. 0 means no match, and is also the result for an empty or failed
    // name.
    if (!s || !name.ok() || name.n == 0) return 0;
    TextRef params{s->params, s->paramLength};
    for (int n = 1; n <= s->fieldCount; ++n)
        if (SameName(ScreenTextIn(params, s->fields[n - 1].name), name)) return n;
    return 0;
}

int FieldNumbers(ScreenLayer& rt, TextRef names, char sep, int* out, int max) {
    int count = 0;
    // Each trimmed item of the sep-separated list is resolved, and unknown names are skipped, so
    // out can hold fewer numbers than there are items. For example, 'A, X, B' with X unknown gives
    // two numbers. At most max are written.
    std::uint16_t items = names.ok() && names.n ? ListCount(names, sep) : 0;
    for (int i = 1; i <= items && count < max; ++i) {
        int n = FieldByName(rt, TrimText(ListField(names, sep, i)));
        if (n > 0) out[count++] = n;
    }
    return count;
}

TextRef ScreenFieldName(ScreenLayer& rt, int n) {
    ScreenField* f = FieldAt(rt, n);
    if (!f) return TextEmpty();
    AreaMark m = TakeMark(rt);
    // The name is copied into the area so KeepResult can return it past the mark.
    if (AreaCopy(rt, ScreenText(rt, f->name)) != ST_OK) return KeepResult(rt, m, TextEmpty());
    return KeepResult(rt, m, AreaLast(rt));
}

// ---- Pending assignments -----------------------------------------------------------------------

StatusCode ApplyPendingAssignment(ScreenLayer& rt) {
    // Each call pops and applies only one entry.
    if (SlotCount(rt, kPendingTable) == 0) return ST_OK;
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    if (!sw) return ST_OK;
    AreaMark m = TakeMark(rt);
    TextRef entry = SlotPopCopy(rt, kPendingTable);
    if (!entry.ok()) {
        ReleaseToMark(rt, m);
        return ST_OK;
    }
    // The first ':' outside quotes splits the entry into the expression for the current field and
    // the ';' list of fields to recompute. For example, 'a+1:TOTAL;TAX' assigns a+1, then
    // recomputes TOTAL and TAX.
    std::uint16_t colon = FindChar(entry, ':', 0, SEARCH_QUOTES);
    TextRef expr = colon == kNotFound ? entry : SubText(entry, 0, colon);
    TextRef fields = colon == kNotFound ? TextEmpty() : SubText(entry, colon + 1);
    StatusCode st = ST_OK;
    // Without a current field, the expression is not evaluated, but the recompute list still runs.
    if (sw->currentField) {
        TextRef v = EvalText(rt, expr);
        st = v.ok() ? SetScreenField(rt, kUserEntryFlags, sw->currentField, v) : TextStatus(v);
    }
    int nums[kMaxFields];
    int count = FieldNumbers(rt, fields, ';', nums, kMaxFields);
    // Each listed field is recomputed with the fixed flags 116. A status of 128 or more stops the
    // loop and is returned; lower statuses give ST_OK.
    for (int i = 0; i < count && st < 128; ++i) st = RecomputeField(rt, 116, nums[i]);
    ReleaseToMark(rt, m);
    return st >= 128 ? st : ST_OK;
}

// ---- Wiring ------------------------------------------------------------------------------------

namespace {

// Hook 0: a name beginning with '_' that is a field's variable name.
TextRef ScreenFieldResolver(ExprLayer& layer, TextRef name, std::uint16_t mode) {
    ScreenLayer& rt = LayerOf<ScreenLayer>(layer);
    int n = FieldByName(rt, name);
    // An unknown name, or no current screen window, fails with ST_BADINPUTDATA.
    if (n == 0 || !ScreenWindowCurrent(rt)) return TextFail(ST_BADINPUTDATA);
    ScreenField* f = FieldAt(rt, n);
    // Mode 5 assigns the last area text with SET_MAINFILE only, so no conversion bypass and no
    // after-change work. ST_BADINPUTDATA becomes ST_BADUSERDATA, a status of 122 or more fails,
    // and lower ones give an empty text.
    if (mode == 5) {
        TextRef value = AreaLast(rt);
        StatusCode st = SetScreenField(rt, SET_MAINFILE, n, value);
        if (st == ST_BADINPUTDATA) st = ST_BADUSERDATA;
        return st >= 122 ? TextFail(st) : TextEmpty();
    }
    // Mode 2 reads the saved buffer and other modes read the current one. Text types lose only
    // trailing blanks, while other types are trimmed on both sides, and an empty L value reads as
    // '0'.
    TextRef v = ScreenFieldValue(rt, n, mode == 2 ? SWB_SAVED : SWB_CURRENT);
    if (!v.ok()) return v;
    if (TextType(f->type)) return TrimText(v, TRIM_TRAILING);
    v = TrimText(v);
    if (f->type == 'L' && v.n == 0) return TextFromC("0");
    return v;
}

void RecordSwitched(ScreenLayer& rt, int from, int to) {
    // The old window's main-file record image is kept in its SWB_RECORD buffer, copied only when
    // the lengths agree. The target window's screen is then made current.
    if (ScreenWindow* old = ScreenWindowAt(rt, from)) {
        if (old->mainFile) {
            std::size_t len = 0;
            char* image = RecordImageBytes(rt, old->mainFile, 1, &len);
            char* keep = ScreenWindowBuffer(rt, from, SWB_RECORD);
            if (image && keep && len == old->recordLength) std::memcpy(keep, image, len);
        }
    }
    ScreenWindow* sw = ScreenWindowAt(rt, to);
    if (sw) ScreenMakeCurrent(rt, sw->screen);
}

int EditOrderOf(ScreenLayer& rt, int n) {
    ScreenField* f = FieldAt(rt, n);
    // Fields that are unknown or not editable report 0.
    return f && (f->flags & FF_EDITABLE) ? f->editOrder : 0;
}

int LengthOf(ScreenLayer& rt, int n) {
    ScreenField* f = FieldAt(rt, n);
    return f ? f->length : 0;
}

// Sets field n back to its saved-buffer value with flags 0. Only the control and the buffer
// change: no file field is written and no after-change work runs.
StatusCode RestoreFromSaved(ScreenLayer& rt, int n) {
    AreaMark m = TakeMark(rt);
    TextRef v = ComputeScreenField(rt, COMPUTE_SAVED, n);
    StatusCode st = SetScreenField(rt, 0, n, v);
    ReleaseToMark(rt, m);
    return st;
}

int PastLines(ScreenLayer& rt) {
    ScreenDef* s = ScreenCurrent(rt);
    // Picks the editable field after the lines block with the lowest edit order, keeping the first
    // on ties. The result is -1 when there is no block or no editable field after it.
    if (!s || !s->linesLast) return -1;
    int best = -1;
    for (int n = s->linesLast + 1; n <= s->fieldCount; ++n) {
        const ScreenField& f = s->fields[n - 1];
        if ((f.flags & FF_EDITABLE) && (best < 0 || f.editOrder < s->fields[best - 1].editOrder)) best = n;
    }
    return best;
}

TextRef ShownValue(ScreenLayer& rt, char type, TextRef value, std::uint16_t width) {
    return DisplayValue(rt, type, value, width);
}

bool Attributes(ScreenLayer& rt, int screen, std::uint16_t** ids, std::uint16_t** attrs, int* count) {
    ScreenDef* s = ScreenAt(rt, screen);
    // Hands out the screen's own id and attribute arrays, not copies. The result is false when the
    // screen is missing or has no entries.
    if (!s || s->maxIdsAttr == 0) return false;
    *ids = s->ids;
    *attrs = s->attrs;
    *count = s->maxIdsAttr;
    return true;
}

}  // namespace

void InstallScreens(ScreenLayer& rt) {
    // Connects this file's functions to the evaluator's name hook and to the window services
    // table.
    rt.eval.hooks.nameResolver = &ScreenFieldResolver;
    auto& sv = rt.windows.services;
    sv.recordSwitched = &RecordSwitched;
    sv.fieldCheck = &FieldAlarmCheck;
    sv.editOrder = &EditOrderOf;
    sv.nextField = &NextEditField;
    sv.fieldLength = &LengthOf;
    sv.storeTyped = &StoreTyped;
    sv.restoreField = &RestoreFromSaved;
    sv.pastLines = &PastLines;
    sv.displayValue = &ShownValue;
    sv.attributeTable = &Attributes;
}

}  // namespace tessera
