// Inline forms: reading a definition, building and running the form, the
// form action handler, confirm and cancel, collecting the results and the
// remembered answers.
#include "screens/forms.h"

#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "core/layout.h"
#include "core/logs.h"
#include "format/errorlog.h"
#include "core/messages.h"
#include "screens/runtime.h"
#include "core/slots.h"
#include "core/textops.h"
#include "datafile/dictionary.h"
#include "expr/eval.h"
#include "core/sysvars.h"
#include "expr/variables.h"
#include "proc/params.h"
#include "screens/form_state.h"
#include "screens/screen_params.h"
#include "screens/screendef.h"
#include "screens/windows.h"

namespace tessera {

namespace {

// Saved before a form runs and put back after its modal loop.
constexpr std::size_t kCurEdFld = 3;  // _CUREDFLD

std::string Str(TextRef t) { return t.ok() ? t.str() : std::string(); }

// Trims spaces only, not tabs; all-space input gives an empty string.
std::string Trim(std::string s) {
    std::size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return std::string();
    std::size_t b = s.find_last_not_of(' ');
    return s.substr(a, b - a + 1);
}

// A case-insensitive prefix match that also needs the word to end the text or be followed by a
// space. For example, 'accept x' matches 'Accept' but 'Accepted' does not.
bool StartsWithWord(std::string_view s, std::string_view word) {
    if (s.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(s[i])) != std::toupper(static_cast<unsigned char>(word[i])))
            return false;
    return s.size() == word.size() || s[word.size()] == ' ';
}

// Removes "/ROW n" or "/COL n" from a receiver; the number, or 0.
int TakePlacement(std::string* text, const char* word) {
    // The first occurrence is cut together with the spaces and digits after it. For example, 'X
    // /ROW 3' becomes 'X ' and gives 3. A word with no digits still gets removed and gives 0.
    std::size_t at = text->find(word);
    if (at == std::string::npos) return 0;
    std::size_t end = at + std::strlen(word);
    while (end < text->size() && (*text)[end] == ' ') ++end;
    std::size_t digits = end;
    while (digits < text->size() && std::isdigit(static_cast<unsigned char>((*text)[digits]))) ++digits;
    int v = digits > end ? std::atoi(text->substr(end, digits - end).c_str()) : 0;
    text->erase(at, digits - at);
    return v;
}

// A reference has a '{' after the first character, a '}' somewhere later, and no leading quote.
// For example, 'C{NAME}' is one, while '{1,2}' and quoted text are not.
bool IsFieldReference(const std::string& s) {
    std::size_t open = s.find('{');
    if (open == std::string::npos || open == 0 || s.find('}', open) == std::string::npos) return false;
    return s[0] != '\'' && s[0] != '"';
}

// Only letters, digits and the characters _ $ # % . are allowed, and the first character may not
// be a digit.
bool IsPlainName(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$' && c != '#' && c != '%' && c != '.')
            return false;
    return !std::isdigit(static_cast<unsigned char>(s[0]));
}

// The item of message 0080 that a receiver's comparison selects.
int ComparisonItem(const std::string& receiver) {
    std::string r = Trim(receiver);
    auto ends = [&](const char* op) {
        std::size_t n = std::strlen(op);
        return r.size() >= n && r.compare(r.size() - n, n, op) == 0;
    };
    // Two-character operators are tested first, because 'X{A}>=' also ends in '='; that receiver
    // gives item 4.
    if (ends("<>") || ends("!=")) return 6;
    if (ends(">=")) return 4;
    if (ends("<=")) return 5;
    if (ends("==") || ends("=")) return 3;
    if (ends(">")) return 1;
    if (ends("<")) return 2;
    return 0;
}

// Records ST_BADINPUTDATA for the screens module, with the offending item as the error text, and
// returns that status.
StatusCode BadPart(ScreenLayer& rt, const std::string& item) {
    AreaMark m = TakeMark(rt);
    RecordError(rt, 1, MOD_SCREENS, ST_BADINPUTDATA, ST_BADINPUTDATA);
    RecordErrorText(rt, ST_BADINPUTDATA, AreaText(rt, item), false);
    ReleaseToMark(rt, m);
    return ST_BADINPUTDATA;
}

// The items of a list separated by sep outside quotes, parentheses and braces.
std::vector<std::string> SplitOutside(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::string cur;
    char quote = 0;
    int depth = 0;
    // Quotes do not nest, and a closing bracket without an opener stays plain text. The separators
    // are dropped, so 'a(b,c),d' split on ',' gives 'a(b,c)' and 'd'. Empty text gives one empty
    // item.
    for (char c : text) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(' || c == '{') {
            ++depth;
        } else if ((c == ')' || c == '}') && depth > 0) {
            --depth;
        } else if (c == sep && depth == 0) {
            out.push_back(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    out.push_back(cur);
    return out;
}

}  // namespace

// The value is wrapped in apostrophes, or in double quotes when it holds an apostrophe; a value
// holding both fails. For example, it's becomes "it's".
bool QuoteValue(const std::string& value, std::string* out) {
    bool apostrophe = value.find('\'') != std::string::npos;
    bool dquote = value.find('"') != std::string::npos;
    if (apostrophe && dquote) return false;
    char q = apostrophe ? '"' : '\'';
    *out = q + value + q;
    return true;
}

// ---- Reading a definition -----------------------------------------------------------------------

StatusCode ParseInlineDefinition(ScreenLayer& rt, TextRef definition, std::vector<FormItem>* items, std::string* params) {
    std::string def = Trim(Str(definition));
    // A leading 'Accept' word is dropped. The first ' /' outside quotes then separates the item
    // list from the parameters, which start just after the slash.
    if (StartsWithWord(def, "Accept")) def = Trim(def.substr(6));
    AreaMark m = TakeMark(rt);
    TextRef d = TextView(def);
    std::uint16_t slash = FindText(d, TextFromC(" /"), 0, SEARCH_QUOTES);
    std::string list = slash == kNotFound ? def : def.substr(0, slash);
    *params = slash == kNotFound ? std::string() : def.substr(slash + 2);
    TextRef l = TextView(list);
    char sep = ':';
    // The parts of an item are split by ':' unless the list has no ':' but does have a ';'.
    if (FindChar(l, ':', 0, SEARCH_QUOTES) == kNotFound && FindChar(l, ';', 0, SEARCH_QUOTES) != kNotFound) sep = ';';
    // Items are split on ',' outside quotes and brackets; a blank list gives no items at all.
    std::vector<std::string> itemTexts = Trim(list).empty() ? std::vector<std::string>() : SplitOutside(list, ',');
    items->clear();
    for (const std::string& whole : itemTexts) {
        FormItem it;
        // Up to five parts are read. Missing parts stay empty and extra parts are ignored.
        std::string part[5];
        std::vector<std::string> parts = SplitOutside(whole, sep);
        for (std::size_t k = 0; k < 5 && k < parts.size(); ++k) part[k] = Trim(parts[k]);
        // Part 1: an optional position, then the label.
        std::string label = part[0];
        // A '{row,col}' prefix places the label. For example, '{2,5}Name' gives row 2 and column
        // 5, and without a comma the column is 0.
        if (!label.empty() && label[0] == '{') {
            std::size_t close = label.find('}');
            if (close == std::string::npos) {
                ReleaseToMark(rt, m);
                return BadPart(rt, whole);
            }
            std::string pos = label.substr(1, close - 1);
            it.labelRow = std::atoi(pos.c_str());
            std::size_t comma = pos.find(',');
            it.labelColumn = comma == std::string::npos ? 0 : std::atoi(pos.c_str() + comma + 1);
            label = Trim(label.substr(close + 1));
        }
        // Part 3 is the receiver; any /ROW and /COL placements are cut out of it and kept as the
        // field position.
        std::string receiver = part[2];
        it.row = TakePlacement(&receiver, "/ROW");
        it.column = TakePlacement(&receiver, "/COL");
        receiver = Trim(receiver);
        // A field-reference label becomes the field's name, followed by the word from message 0080
        // when the receiver ends in a comparison. A reference that does not resolve stays as
        // written. Any other label is evaluated, falling back to its own text.
        if (IsFieldReference(label)) {
            FieldRef r = ResolveFieldRef(rt, TextView(label), false);
            if (r.status == 0 && r.field > 0) {
                it.file = r.file;
                it.field = r.field;
                it.label = Str(FieldName(rt, r.file, r.field));
                if (int k = ComparisonItem(receiver))
                    it.label += " " + Trim(Str(ListField(MessageOf(rt, "0080"), ',', k)));
            } else {
                it.label = label;
            }
        } else if (!label.empty()) {
            TextRef v = EvalText(rt, TextView(label));
            it.label = v.ok() ? Str(v) : label;
        }
        // Part 2: type letter and width.
        if (!part[1].empty()) {
            TextRef v = EvalText(rt, TextView(part[1]));
            std::string tw = v.ok() ? Trim(Str(v)) : std::string();
            if (tw.size() < 2 || !std::isdigit(static_cast<unsigned char>(tw[1]))) {
                ReleaseToMark(rt, m);
                return BadPart(rt, whole);
            }
            it.type = static_cast<char>(std::toupper(static_cast<unsigned char>(tw[0])));
            it.width = std::atoi(tw.c_str() + 1);
        } else if (it.file) {
            it.type = FieldType(rt, it.file, it.field);
            it.width = FieldWidth(rt, it.file, it.field);
        } else {
            ReleaseToMark(rt, m);
            return BadPart(rt, whole);
        }
        // Widths outside 1..255 reject the item.
        if (it.width <= 0 || it.width > 255) {
            ReleaseToMark(rt, m);
            return BadPart(rt, whole);
        }
        if (it.type == 'P') it.password = true;
        // Without part 3, the receiver is the whole of part 1, position prefix included.
        it.receiver = receiver.empty() ? part[0] : receiver;
        // An item not yet bound takes its file field from the reference at the start of the
        // receiver, up to the first '}'.
        if (!it.file && IsFieldReference(it.receiver)) {
            FieldRef r = ResolveFieldRef(rt, TextView(it.receiver.substr(0, it.receiver.find('}') + 1)), false);
            if (r.status == 0 && r.field > 0) {
                it.file = r.file;
                it.field = r.field;
            }
        }
        it.initial = part[3];
        it.target = part[4];
        items->push_back(it);
    }
    ReleaseToMark(rt, m);
    return ST_OK;
}

// ---- Building ----------------------------------------------------------------------------------

namespace {

// The remembered values when this definition was confirmed last.
std::string RememberedValues(ScreenLayer& rt, const std::string& key) {
    // Only one definition is remembered at a time. Values come back only when the stored key
    // equals this definition exactly.
    TextRef k = SlotGet(rt, kFormMemoryTable, kFormMemoryKey);
    if (k.view() != key) return std::string();
    return Str(SlotGet(rt, kFormMemoryTable, kFormMemoryValues));
}

void Remember(ScreenLayer& rt, const std::string& key) {
    TextRef k = SlotGet(rt, kFormMemoryTable, kFormMemoryKey);
    // A different key replaces the stored key and clears the stored values; the same key leaves
    // both alone.
    if (k.view() == key) return;
    AreaMark m = TakeMark(rt);
    SlotSet(rt, kFormMemoryTable, kFormMemoryKey, AreaText(rt, key));
    SlotSet(rt, kFormMemoryTable, kFormMemoryValues, TextEmpty());
    ReleaseToMark(rt, m);
}

}  // namespace

// Builds the form in the top window: the screen, its window record, the
// controls, the labels and the initial values.
StatusCode BuildInlineForm(ScreenLayer& rt, FormState& st, const std::string& params) {
    std::vector<ScreenField> fields;
    int longest = 0;
    // Unplaced fields go one per row in item order, two columns after the longest label. For
    // example, labels of 4 and 7 characters put them at column 9.
    for (const FormItem& it : st.items) longest = std::max(longest, static_cast<int>(it.label.size()));
    for (std::size_t i = 0; i < st.items.size(); ++i) {
        const FormItem& it = st.items[i];
        ScreenField f;
        f.row = static_cast<std::uint16_t>(it.row ? it.row : int(i) + 1);
        f.column = static_cast<std::uint16_t>(it.column ? it.column : longest + 2);
        f.type = it.type;
        f.width = f.length = static_cast<std::uint16_t>(it.width);
        SettleFieldType(rt, f);
        fields.push_back(f);
    }
    StatusCode status = ST_OK;
    int index = BuildScreen(rt, fields.data(), static_cast<int>(fields.size()), TextView(st.key), TextView(params), 0,
                            &status);
    // A failed build returns its status, and a failed window record releases the screen again.
    if (index < 0) return status;
    ScreenDef* s = ScreenAt(rt, index);
    st.record = ScreenWindowMake(rt, index, 0, s->valueLength, 0, &status);
    if (st.record < 0) {
        ScreenRelease(rt, index);
        return status;
    }
    ++ScreenAt(rt, index)->refCount;
    if (StatusCode e = ScreenSetWin(rt, 2)) return e;
    WinHandle w = TopWindow(rt);
    s = ScreenAt(rt, index);
    for (std::size_t i = 0; i < st.items.size(); ++i) {
        const FormItem& it = st.items[i];
        if (it.label.empty()) continue;
        // A label defaults to its field's row and column 1. Its width reaches two columns short of
        // the field and is never less than the label's length.
        int row = it.labelRow ? it.labelRow : s->fields[i].row;
        int col = it.labelColumn ? it.labelColumn : 1;
        int width = it.labelColumn ? static_cast<int>(it.label.size()) : std::max(1, int(s->fields[i].column) - 2);
        ScreenLabel(rt, w, row, col, TextView(it.label), std::max(width, static_cast<int>(it.label.size())));
    }
    // Initial values: part 4, or the answer confirmed last time.
    std::string remembered = RememberedValues(rt, st.key);
    // The key is stored before the values are placed. A different definition's stored values are
    // therefore cleared now, while this definition's own values are kept for the loop below.
    Remember(rt, st.key);
    // Bit 64 of SYS_AUXSTAT is set while the initial values are placed, then put back as it was.
    bool had64 = SysSlotTest(rt, SYS_AUXSTAT, 64) != 0;
    SysSlotBits(rt, SYS_AUXSTAT, 64, true);
    StatusCode result = ST_OK;
    for (std::size_t i = 0; i < st.items.size() && result == ST_OK; ++i) {
        AreaMark m = TakeMark(rt);
        TextRef v;
        if (!st.items[i].initial.empty()) {
            v = EvalText(rt, TextView(st.items[i].initial));
        } else {
            // Without part 4, the i-th comma item of the remembered values is unquoted and used.
            // Empty values are not set, and a failed evaluation or a status of 128 or more stops
            // the loop.
            TextRef r = Unquote(TrimText(ListField(TextView(remembered), ',', static_cast<int>(i) + 1)));
            v = AreaCopy(rt, r) == ST_OK ? AreaLast(rt) : TextEmpty();
        }
        if (!v.ok()) {
            result = TextStatus(v);
        } else if (v.n) {
            StatusCode sst = SetScreenField(rt, kUserEntryFlags, static_cast<int>(i) + 1, v);
            if (sst >= 128) result = sst;
        }
        ReleaseToMark(rt, m);
    }
    SysSlotBits(rt, SYS_AUXSTAT, 64, had64);
    return result;
}

// ---- The form action handler ----------------------------------------------------------------------

namespace {

int LastKey(ScreenLayer& rt) { return SysSlotGet(rt, SYS_LASTKEY); }

// These keys end the form as a confirmation; any other last key makes CollectResults report a
// cancel.
bool ConfirmingKey(int k) {
    return k == KEY_ENTER || k == KEY_TAB || k == KEY_DOWN || k == KEY_PGDN || k == KEY_CTRLEND;
}

// Without a state or a hook, fallback is returned; Cancel and Confirm both pass 24.
StatusCode CallHook(ScreenLayer& rt, FormState* st, ScreenCommand cmd, StatusCode fallback) {
    if (!st || !st->hook) return fallback;
    return st->hook(rt, nullptr, cmd);
}

// Runs the ON_CANCEL statement, marks the state cancelled and calls the hook. A nonzero status
// from the statement takes precedence over the hook's result.
StatusCode Cancel(ScreenLayer& rt, FormState* st, ScreenCommand cmd) {
    AreaMark m = TakeMark(rt);
    TextRef stmt = GetParam(rt, PARAM_ON_CANCEL, kParamWhole, ScreenParams(rt));
    StatusCode kept = stmt.ok() && stmt.n ? ExecStatement(rt, stmt) : ST_OK;
    ReleaseToMark(rt, m);
    if (st) st->cancelled = true;
    StatusCode r = CallHook(rt, st, cmd, 24);
    return kept ? kept : r;
}

StatusCode Confirm(ScreenLayer& rt, FormState* st, ScreenCommand cmd) {
    // No form is confirmed while one of its fields fails its check.
    ScreenDef* s = ScreenCurrent(rt);
    // Walks the edit order from the first field, capped at 1000 steps. A field failing its check
    // becomes current and gets the focus, and its status is returned. Any other nonzero status is
    // returned too.
    for (int n = s ? NextEditField(rt, 0, 1) : -1, guard = 0; n > 0 && guard < 1000;
         n = NextEditField(rt, n, 1), ++guard) {
        StatusCode chk = FieldAlarmCheck(rt, n);
        if (chk == ST_OK) continue;
        if (chk == ST_BADUSERDATA) {
            ScreenWindow* sw = ScreenWindowCurrent(rt);
            SetCurrentField(rt, n);
            if (sw && rt.ws)
                if (WinHandle c = rt.ws->ControlById(sw->window, ID_FIELD_FIRST - 1 + n)) FocusControl(rt, c);
        }
        return chk;
    }
    // The last key is set to Enter so CollectResults treats the close as confirming.
    SysSlotSet(rt, SYS_LASTKEY, KEY_ENTER);
    AreaMark m = TakeMark(rt);
    std::string onConfirm = Str(GetParam(rt, PARAM_ON_CONFIRM, kParamWhole, ScreenParams(rt)));
    StatusCode kept = ST_OK;
    // An ON_CONFIRM of the form 'SCRBACK=name', in any case, assigns the whole current buffer to
    // that variable. For example, 'SCRBACK=X' assigns it to X. Statuses below 128 from the
    // assignment are ignored.
    if (StartsWithWord(onConfirm.substr(0, 7), "SCRBACK") && onConfirm.size() > 8 && onConfirm[7] == '=') {
        ScreenWindow* sw = ScreenWindowCurrent(rt);
        char* b = ScreenWindowBuffer(rt, ScreenWindowCurrentIndex(rt), SWB_CURRENT);
        TextRef whole = b && sw ? TextRef{b, sw->valueLength} : TextEmpty();
        kept = AssignVariable(rt, AreaText(rt, Trim(onConfirm.substr(8))), whole);
        if (kept < 128) kept = ST_OK;
    }
    ReleaseToMark(rt, m);
    if (st) st->confirmed = true;
    StatusCode r = CallHook(rt, st, cmd, 24);
    return kept ? kept : r;
}

StatusCode Help(ScreenLayer& rt) {
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    int field = sw ? sw->currentField : 0;
    // A registered form help hook gets the current field and its row and column. Otherwise, the
    // HELP parameter and the field number form a 'help,field' reference for HelpText, and statuses
    // below 128 give ST_OK.
    if (auto hook = reinterpret_cast<FormHelpHook>(rt.windows.formHelpHook)) {
        ScreenField f = FieldCopy(rt, field);
        return hook(rt, field, f.row, f.column);
    }
    AreaMark m = TakeMark(rt);
    TextRef help = GetParam(rt, PARAM_HELP, kParamWhole, ScreenParams(rt));
    StatusCode st = ST_OK;
    if (help.ok() && help.n) {
        TextRef ref = FormatText(rt, 512, "%s,%d", TextToC(rt, help), field);
        st = HelpText(rt, ref);
    }
    ReleaseToMark(rt, m);
    return st >= 128 ? st : ST_OK;
}

}  // namespace

StatusCode FormAction(ScreenLayer& rt, void* data, ScreenCommand cmd) {
    // data is the FormState registered through ScreenActionSet; Cancel and Confirm also accept a
    // null state.
    auto* st = static_cast<FormState*>(data);
    switch (CommandCode(cmd)) {
        case CMD_HELP: {
            // A field with lookup windows looks up; any other gets its help.
            ScreenWindow* sw = ScreenWindowCurrent(rt);
            // A current field with lookup windows runs its lookup; any other field gets help.
            if (sw && sw->currentField && FieldCopy(rt, sw->currentField).windows.length) return FieldLookup(rt);
            return Help(rt);
        }
        case CMD_EXTERNAL: {
            ScreenWindow* sw = ScreenWindowCurrent(rt);
            return sw && sw->currentField ? AutomaticLookup(rt, sw->currentField) : ST_OK;
        }
        case CMD_EXTERNALARG:
        case CMD_SCANNED: return ScannerCommand(rt, CommandCode(cmd), CommandArg(cmd));
        case CMD_ACTION: {
            // OK confirms. PgUp or PgDn on a field with a recompute list runs its after-change
            // work without the perform statement, with bit 64 of SYS_SCRSTAT set only for the
            // duration.
            if (CommandArg(cmd) == ACT_OK) return Confirm(rt, st, cmd);
            ScreenWindow* sw = ScreenWindowCurrent(rt);
            int lk = LastKey(rt);
            if ((lk == KEY_PGUP || lk == KEY_PGDN) && sw && sw->currentField) {
                ScreenField f = FieldCopy(rt, sw->currentField);
                if (f.flags & FF_RECOMPUTE) {
                    bool had = SysSlotTest(rt, SYS_SCRSTAT, 64) != 0;
                    SysSlotBits(rt, SYS_SCRSTAT, 64, true);
                    StatusCode r = AfterChange(rt, static_cast<std::uint16_t>(kUserEntryFlags & ~SET_PERFORM),
                                               sw->currentField);
                    SysSlotBits(rt, SYS_SCRSTAT, 64, had);
                    if (r >= 128) return r;
                }
            }
            return ST_OK;
        }
        case CMD_FORMCLOSE:
            // The close box always cancels, whatever key was pressed before it.
            SysSlotSet(rt, SYS_LASTKEY, KEY_ESC);
            return Cancel(rt, st, cmd);
        case CMD_CANCEL: return Cancel(rt, st, cmd);
        case CMD_STAY: return ST_BADUSERDATA;
        // Gaining focus applies one pending assignment. Reaching the first field does the same,
        // but only after the default action succeeds.
        case CMD_FOCUSGAINED: return ApplyPendingAssignment(rt);
        case CMD_FIRSTFIELD: {
            StatusCode r = ScreenActionWinDefault(rt, cmd);
            return r ? r : ApplyPendingAssignment(rt);
        }
        default: {
            // A default status of 64 confirms as if OK were pressed, and ST_BADINPUTDATA from the
            // default is swallowed.
            StatusCode r = ScreenDefaultAction(rt, cmd);
            if (r == 64) return Confirm(rt, st, MakeCommand(CMD_ACTION, ACT_OK));
            if (r == ST_BADINPUTDATA) return ST_OK;
            return r;
        }
    }
}

// ---- Collecting the results ------------------------------------------------------------------------

FormResult CollectResults(ScreenLayer& rt, FormState& st) {
    FormResult res;
    res.lastKey = static_cast<KeyCode>(LastKey(rt));
    // The stored limits are cleared first, so a cancelled form leaves none behind.
    SlotSet(rt, kFormMemoryTable, kFormMemoryLimits, TextEmpty());
    // Both a confirming last key and the confirmed flag are needed; Esc after a confirm still
    // reports ST_USERCANCELED.
    if (!ConfirmingKey(res.lastKey) || !st.confirmed) {
        res.status = ST_USERCANCELED;
        return res;
    }
    // Every value is read and quoted before anything is assigned.
    std::vector<std::string> values, quoted;
    std::string remembered;
    for (std::size_t i = 0; i < st.items.size(); ++i) {
        const FormItem& it = st.items[i];
        // Every value is read and quoted before anything is assigned, and an item without a
        // receiver stops collection with an error.
        if (it.receiver.empty()) {
            res.status = BadPart(rt, it.label);
            return res;
        }
        std::string v = Trim(Str(ScreenFieldValue(rt, static_cast<int>(i) + 1)));
        ScreenField f = FieldCopy(rt, static_cast<int>(i) + 1);
        // An empty L value counts as 0.
        if (f.type == 'L' && v.empty()) v = "0";
        std::string q;
        if (!QuoteValue(v, &q)) {
            res.values.clear();
            res.status = BadPart(rt, v);
            return res;
        }
        values.push_back(v);
        quoted.push_back(q);
        if (i) {
            res.values += ',';
            remembered += ',';
        }
        res.values += q;
        // Password items are remembered as '' so the typed value is not stored in the memory
        // table.
        remembered += it.password ? std::string("''") : q;
    }
    for (std::size_t i = 0; i < st.items.size(); ++i) {
        const FormItem& it = st.items[i];
        ScreenField f = FieldCopy(rt, static_cast<int>(i) + 1);
        bool text = std::strchr("ABCDF", f.type) != nullptr;
        // The variable to define is part 5, or else the receiver when it is a plain name. A status
        // of 128 or more stops collection.
        std::string target = !it.target.empty() ? it.target : IsPlainName(it.receiver) ? it.receiver : std::string();
        if (!target.empty()) {
            AreaMark m = TakeMark(rt);
            StatusCode a = DefineVariable(rt, AreaText(rt, target), AreaText(rt, values[i]));
            ReleaseToMark(rt, m);
            if (a >= 128) {
                res.status = a;
                return res;
            }
        }
        // A field-reference receiver adds a condition to the limits, joined by &&. For example,
        // 'C{AMT}>' with value 5 on a numeric field adds 'C{AMT}>5', and 'C{NAME}=' on a text
        // field adds FN$TRIM(C{NAME})= followed by the quoted value.
        if (IsFieldReference(it.receiver) && !values[i].empty()) {
            // Text fields compare trimmed: the stored field is padded with blanks.
            std::size_t close = it.receiver.find('}') + 1;
            std::string ref = Trim(it.receiver.substr(0, close));
            std::string op = it.receiver.substr(close);
            if (!res.limits.empty()) res.limits += "&&";
            res.limits += text ? "FN$TRIM(" + ref + ")" + op + quoted[i] : ref + op + values[i];
        }
    }
    // Ctrl+End is reported to the caller in res.lastKey, but the slot itself becomes Enter.
    if (res.lastKey == KEY_CTRLEND) SysSlotSet(rt, SYS_LASTKEY, KEY_ENTER);
    AreaMark m = TakeMark(rt);
    // The key, the remembered values and the limits are stored together, so a later run of the
    // same definition finds its last answers.
    SlotSet(rt, kFormMemoryTable, kFormMemoryKey, AreaText(rt, st.key));
    SlotSet(rt, kFormMemoryTable, kFormMemoryValues, AreaText(rt, remembered));
    SlotSet(rt, kFormMemoryTable, kFormMemoryLimits, AreaText(rt, res.limits));
    ReleaseToMark(rt, m);
    return res;
}

// ---- Running ----------------------------------------------------------------------------------

FormResult RunInlineForm(ScreenLayer& rt, TextRef title, TextRef definition) {
    FormResult res;
    FormState st;
    std::string params;
    if (StatusCode e = ParseInlineDefinition(rt, definition, &st.items, &params)) {
        res.status = e;
        return res;
    }
    // An empty item list is rejected, with the whole definition as the error text.
    if (st.items.empty()) {
        res.status = BadPart(rt, Str(definition));
        return res;
    }
    // The memory key is the trimmed definition, including any Accept word and parameters.
    st.key = Trim(Str(definition));
    std::int16_t curField = SysSlotGet(rt, kCurEdFld);
    int previous = ScreenWindowCurrentIndex(rt);
    // The layout is sized to the fields.
    int longest = 0, width = 0, height = 0;
    for (const FormItem& it : st.items) longest = std::max(longest, static_cast<int>(it.label.size()));
    for (std::size_t i = 0; i < st.items.size(); ++i) {
        const FormItem& it = st.items[i];
        int col = it.column ? it.column : longest + 2;
        width = std::max(width, col + it.width);
        height = std::max(height, it.row ? it.row : int(i) + 1);
    }
    ScreenLayout before = LayoutInForce(rt);
    width = std::clamp(width + 1, 25, std::max<int>(25, before.columns));
    StatusCode status = ST_OK;
    WinHandle w = OpenWindow(rt, 5, title, height, width, 0, FormWindowProc, &status);
    if (!w) {
        res.status = status ? status : ST_WINDOWSCONTROLERROR;
        return res;
    }
    // The layout takes the form size only while the form is built, then is reset.
    LayoutSet(rt, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), false);
    status = BuildInlineForm(rt, st, params);
    LayoutSet(rt, 0, 0, false);
    if (status == ST_OK) status = ScreenActionSet(rt, &FormAction, nullptr, &st);
    if (status == ST_OK) status = ConfirmButton(rt, w);
    // On any setup failure, the window record and the window are both closed.
    if (status != ST_OK) {
        if (st.record >= 0) CloseScreenWindow(rt, st.record);
        CloseWindow(rt, w);
        res.status = status;
        return res;
    }
    // The last key is cleared so that a leftover key cannot count as confirming.
    SysSlotSet(rt, SYS_LASTKEY, KEY_NONE);
    RunModal(rt, w);
    // The window is closed here only if it is still on the window stack when the loop ends.
    if (StackSlot(rt.windows.stack, w)) CloseWindow(rt, w);
    SysSlotSet(rt, kCurEdFld, curField);
    // Results are read with the form's own record made current again. The record is then closed
    // and the previous window restored.
    if (ScreenWindowAt(rt, st.record)) ScreenWindowSwitch(rt, st.record);
    res = CollectResults(rt, st);
    CloseScreenWindow(rt, st.record);
    if (ScreenWindowAt(rt, previous)) ScreenWindowSwitch(rt, previous);
    return res;
}

StatusCode AcceptTask(ScreenLayer& rt, TextRef definition) {
    AreaMark m = TakeMark(rt);
    std::vector<FormItem> items;
    std::string params;
    // The definition is parsed here only to find the WINNAME title, falling back to item 2 of
    // message 0022; RunInlineForm parses it again.
    StatusCode st = ParseInlineDefinition(rt, definition, &items, &params);
    if (st) {
        ReleaseToMark(rt, m);
        return st;
    }
    TextRef title = GetParam(rt, PARAM_WINNAME, kParamWhole, TextView(params));
    if (!title.ok() || title.n == 0) title = ListField(MessageOf(rt, "0022"), ',', 2);
    std::string t = Str(title);
    FormResult r = RunInlineForm(rt, TextView(t), definition);
    ReleaseToMark(rt, m);
    // A cancelled form is not an error for the caller.
    return r.status == ST_USERCANCELED ? ST_OK : r.status;
}

}  // namespace tessera
