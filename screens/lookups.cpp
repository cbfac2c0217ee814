// Field lookups: the lookup windows of a field (WINDOWS$), the pop-up list
// of choices, help entries, the two built-in applets, the list of a data
// file's records, and the automatic lookup.
#include <algorithm>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/layout.h"
#include "core/logs.h"
#include "format/errorlog.h"
#include "core/messages.h"
#include "screens/runtime.h"
#include "core/slots.h"
#include "core/task_kinds.h"
#include "core/textops.h"
#include "datafile/data_ops.h"
#include "datafile/dictionary.h"
#include "datafile/dictlayout.h"
#include "datafile/recordbuffer.h"
#include "expr/eval.h"
#include "datafile/recordsets.h"
#include "proc/params.h"
#include "screens/forms.h"
#include "screens/screen_params.h"
#include "screens/screendef.h"
#include "screens/windows.h"

namespace tessera {

namespace {

// System slot that FieldLookup fills with the number of the field being looked up, before any
// entry runs.
constexpr std::size_t kCurEdFld = 3;
// Cap on the rows RecordList asks BuildRecordSet for, so a data file's list never holds more than
// 200 records.
constexpr int kMaxListRows = 200;

// AppletText returns this entry text for the name "Calculator"; RunLookupEntry then parses it like
// any lookup entry, its first word giving the task kind.
const char kCalculator[] =
    "Accept 'Kgs:':'26','Tot:':'26' /FD$=\"_SUM#,_TOT#\":ASSIGN$=\",_SUM#+_TOT#\":_SUM#$=\"_TOT#\":NO_EDIT$=\"_TOT#\"";
// Entry text returned for the name "Add_Applet", parsed the same way as kCalculator.
const char kAddApplet[] =
    "Accept 'Kgs:':'26':,'Tot:':'26' /ASSIGN$=\"0,_SCRF1#+_SCRF2#\":_SCRF1#$=\"_SCRF2#,_SCRF1#\":NOEDIT$=\"_SCRF2#\":"
    "WRITE$=\"_clc#=_SCRF2#\"";

// A failed TextRef becomes an empty string, so callers treat a failure like no text.
std::string Str(TextRef t) { return t.ok() ? t.str() : std::string(); }

// The task kinds a lookup entry may name (kTaskKinds) that it runs itself.
enum : std::uint16_t { KIND_ACCEPT = 2, KIND_ACCEPTRUN = 3, KIND_MANTMAIN = 5, KIND_HELP = 15, KIND_EXPEVAL = 19 };

// kind is the position of the entry's first word in the kTaskKinds list (0 when it is not there);
// rest is everything after the first blank.
struct EntryParsed {
    std::uint16_t kind = 0;
    std::string rest;
};

// An entry's first word as a task kind (0: none) and the rest.
EntryParsed ParseEntry(const std::string& entry) {
    EntryParsed p;
    std::string e = entry;
    // Leading blanks are skipped first, so "  Help topic one" gives the word "Help" and the rest
    // "topic one"; further blanks stay in the rest.
    std::size_t a = e.find_first_not_of(' ');
    e = a == std::string::npos ? std::string() : e.substr(a);
    std::size_t sp = e.find(' ');
    std::string word = e.substr(0, sp);
    // An empty word gives kind 0 without searching the list.
    p.kind = word.empty() ? 0 : ListFind(TextFromC(kTaskKinds), TextView(word), ',');
    // An entry of one word has an empty rest.
    p.rest = sp == std::string::npos ? std::string() : e.substr(sp + 1);
    return p;
}

// Only blanks are trimmed, at both ends; an empty or all-blank string gives an empty one.
std::string Trim(std::string s) {
    std::size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return std::string();
    // For "  ab  ", a is 2 and the last non-blank is 3, so the substring is 2 characters from 2:
    // "ab".
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// ---- The pop-up list of choices ------------------------------------------------------------------

struct ListChoice {
    // chosen stays -1 unless OK is pressed, which is how the caller tells a cancel.
    WinHandle list = platform::kNoWindow;
    int chosen = -1;
};

// Returns 24 for OK, Cancel and the close box and ST_OK for everything else; only OK reads the
// selection, so a cancel leaves chosen at -1.
StatusCode ListAction(ScreenLayer& rt, void* data, ScreenCommand cmd) {
    auto* c = static_cast<ListChoice*>(data);
    switch (CommandCode(cmd)) {
        case CMD_ACTION:
            // Action buttons other than OK are ignored.
            if (CommandArg(cmd) != ACT_OK) return ST_OK;
            c->chosen = rt.ws ? rt.ws->ListSelection(c->list) : -1;
            return 24;
        case CMD_CANCEL:
        case CMD_FORMCLOSE: return 24;
        case CMD_FIRSTFIELD:
            // The list box takes the focus in place of a field, checked first in case the control
            // is gone.
            if (rt.ws && rt.ws->Exists(c->list)) FocusControl(rt, c->list);
            return ST_OK;
        default: return ST_OK;
    }
}

}  // namespace

// A modal pop-up list at the focused field; the chosen entry (from 0), or -1
// when the list was cancelled.
int ChooseFromList(ScreenLayer& rt, TextRef title, const std::vector<std::string>& entries) {
    // Nothing to show, or no window system: -1 at once, without opening a window.
    if (entries.empty() || !rt.ws) return -1;
    // The current screen window record is kept so that it can be made current again after the
    // list's own record is freed.
    int previous = ScreenWindowCurrentIndex(rt);
    // The height is the number of entries, at most 12 rows.
    int rows = std::min<int>(static_cast<int>(entries.size()), 12);
    int cols = 10;
    // The width is at least 10 cells, else the longest entry plus 2: entries of 3 and 15
    // characters give 17.
    for (const std::string& e : entries) cols = std::max(cols, static_cast<int>(e.size()) + 2);
    StatusCode st = ST_OK;
    WinHandle w = OpenWindow(rt, 5, title, rows, cols, WS_AT_FOCUS, SelectWindowProc, &st);
    if (!w) return -1;
    ListChoice choice;
    CellMetrics c = CellSize(rt);
    platform::ControlSpec spec;
    spec.cls = platform::ControlClass::ListBox;
    spec.parent = w;
    spec.id = ID_LIST_FIRST;
    // The list box starts one cell in from the top-left and is cols-1 cells wide and rows cell
    // heights tall.
    spec.rect = platform::Rect{CellToPixel(rt, CellAxis::X, 1), CellToPixel(rt, CellAxis::Y, 1),
                               CellToPixel(rt, CellAxis::Width, static_cast<std::uint16_t>(cols - 1)), rows * c.height};
    choice.list = rt.ws->CreateControl(spec);
    for (const std::string& e : entries) rt.ws->ListAdd(choice.list, e);
    rt.ws->ListSelect(choice.list, 0);
    // The pop-up gets its own screen window record, on which ListAction and the stack-held choice
    // are set; choice has to outlive RunModal, which it does here.
    int record = ScreenWindowMake(rt, -1, 0, 0, 0, &st);
    // Any failure in setting up closes the window, frees the record if one was made, and returns
    // -1 as if the list were cancelled.
    if (record < 0 || ScreenActionSet(rt, &ListAction, nullptr, &choice) != ST_OK || ConfirmButton(rt, w) != ST_OK) {
        CloseWindow(rt, w);
        if (record >= 0) ScreenWindowFree(rt, record);
        return -1;
    }
    RunModal(rt, w);
    // The window may already be closed after the modal run, so it is closed only while it is still
    // on the window stack.
    if (StackSlot(rt.windows.stack, w)) CloseWindow(rt, w);
    ScreenWindowFree(rt, record);
    // The earlier record is switched back to only when it still exists.
    if (ScreenWindowAt(rt, previous)) ScreenWindowSwitch(rt, previous);
    return choice.chosen;
}

namespace {

// The records of a data file in its first key's order: the first field, two
// blanks and the second field of each. The file is opened when it is closed.
StatusCode RecordList(ScreenLayer& rt, int f, std::vector<std::string>* entries, std::vector<std::string>* keys) {
    // A file number outside 1 to FileCount records and returns a bad-file-number error.
    if (f < 1 || f > FileCount(rt)) return RecordError(rt, 1, MOD_SCREENS, ST_BADFILENUMBER, ST_BADFILENUMBER);
    // Open mode 0 means the file is closed; it is opened with its own layout, and a status below
    // 128 still counts as opened.
    if (DataOpenMode(rt, f) == 0) {
        FileLayout layout;
        if (StatusCode st = FileLayoutOf(rt, f, &layout)) return st;
        StatusCode st = DataOpen(rt, f, layout, OPEN_CURRENT);
        if (st >= 128) return st;
    }
    AreaMark m = TakeMark(rt);
    // The record set follows key 1 with no bounds and stops at kMaxListRows.
    StatusCode st = BuildRecordSet(rt, f, 1, TextEmpty(), TextEmpty(), kMaxListRows, 0, TextEmpty());
    if (st >= 128) {
        ReleaseToMark(rt, m);
        return st;
    }
    // A status between 1 and 127 from BuildRecordSet gives an empty list instead of an error.
    int rows = st == ST_OK ? RecordSetCount(rt, f) : 0;
    for (int r = 0; r < rows; ++r) {
        // The first failed read ends the list; the rows read so far are kept.
        if (ReadRecordSetRow(rt, f, 1, r) != ST_OK) break;
        // The inner mark is released for each row so area use does not grow with the number of
        // records.
        AreaMark each = TakeMark(rt);
        std::string key = Trim(Str(GetField(rt, f, 1, 1)));
        std::string second = FieldCount(rt, f) > 1 ? Trim(Str(GetField(rt, f, 2, 1))) : std::string();
        ReleaseToMark(rt, each);
        keys->push_back(key);
        // keys and entries stay parallel, so index k of the list gives the key to store: key "A1"
        // with second field "Bolt" shows "A1  Bolt", and an empty second field shows "A1".
        entries->push_back(second.empty() ? key : key + "  " + second);
    }
    ReleaseRecordSet(rt, f);
    ReleaseToMark(rt, m);
    return ST_OK;
}

StatusCode SetLookupValue(ScreenLayer& rt, int record, int field, const std::string& value) {
    // The lookup may have left another window current, so the field's own record is switched to
    // first.
    if (ScreenWindowAt(rt, record)) ScreenWindowSwitch(rt, record);
    AreaMark m = TakeMark(rt);
    StatusCode st = SetScreenField(rt, kUserEntryFlags, field, AreaText(rt, value));
    ReleaseToMark(rt, m);
    return st;
}

// The entries of field n's lookup windows (the automatic-lookup condition
// left out), with the help entry first when HELP$ is set.
std::vector<std::string> LookupEntries(ScreenLayer& rt, int n) {
    std::vector<std::string> out;
    AreaMark m = TakeMark(rt);
    // When HELP$ has a value, message 0070 comes first; RunLookupEntry recognises that entry by
    // comparing it with the same message.
    if (!ParamWhole(rt, ScreenParams(rt), PARAM_HELP).empty()) out.push_back(Str(MessageOf(rt, "0070")));
    ScreenField f = FieldCopy(rt, n);
    std::string windows = Str(Unquote(ScreenText(rt, f.windows)));
    TextRef w = TextView(windows);
    int count = windows.empty() ? 0 : ListCount(w, ';');
    // With FF_LOOKUP the last item is the automatic lookup's condition, so "A;B;cond" offers only
    // A and B.
    if (f.flags & FF_LOOKUP) --count;
    for (int i = 1; i <= count; ++i) {
        std::string e = Trim(Str(ListField(w, ';', i)));
        // Blank items are skipped.
        if (!e.empty()) out.push_back(e);
    }
    ReleaseToMark(rt, m);
    return out;
}

std::string EntryTitle(ScreenLayer& rt, const std::string& entry, int number) {
    AreaMark m = TakeMark(rt);
    // The title is the entry's ninth comma item; a blank one falls back to message 0073 formatted
    // with the entry's number.
    std::string title = Trim(Str(ListField(TextView(entry), ',', 9)));
    if (title.empty()) title = Str(FormatArgs(rt, 128, MessageOf(rt, "0073"), {IntToText(rt, static_cast<std::int16_t>(number))}));
    ReleaseToMark(rt, m);
    return title;
}

// Runs one lookup entry for field n of the window record.
StatusCode RunLookupEntry(ScreenLayer& rt, int record, int n, std::string entry, bool automatic) {
    AreaMark m = TakeMark(rt);
    std::string help = Str(MessageOf(rt, "0070"));
    std::string helpParam = ParamWhole(rt, ScreenParams(rt), PARAM_HELP);
    ReleaseToMark(rt, m);
    // The help entry is rewritten into a Help entry that names the HELP$ value.
    if (entry == help) entry = "Help " + helpParam;
    // An applet name is replaced by the applet's entry text before parsing.
    TextRef applet = AppletText(TextView(Trim(entry)));
    if (applet.ok()) entry = applet.str();
    EntryParsed p = ParseEntry(entry);
    std::string rest = p.rest;
    std::uint16_t kind = p.kind;
    // With no known first word the whole entry is the rest, run as a parameter screen by the
    // automatic lookup and as a data-file list otherwise.
    if (kind == 0) {
        kind = automatic ? KIND_ACCEPTRUN : KIND_MANTMAIN;
        rest = entry;
    }
    switch (kind) {
        case KIND_ACCEPT: {
            std::string title = EntryTitle(rt, rest, 1);
            FormResult r = RunInlineForm(rt, TextView(title), TextView(entry));
            // Cancelling the form is not an error; any other failure is passed up.
            if (r.status) return r.status == ST_USERCANCELED ? ST_OK : r.status;
            TextRef values = TextView(r.values);
            // The last comma item of the form's values, unquoted, becomes the field's value:
            // values a,b,c give c.
            std::string last = Str(Unquote(ListField(values, ',', ListCount(values, ','))));
            return SetLookupValue(rt, record, n, last);
        }
        case KIND_HELP: {
            AreaMark hm = TakeMark(rt);
            TextRef ref = AreaText(rt, Trim(rest));
            StatusCode st = HelpText(rt, ref);
            // When HelpText fails with 128 or more, an info box shows message 0072, a line break
            // and the reference, and the lookup still returns ST_OK.
            if (st >= 128) {
                TextRef text = JoinWith(rt, MessageOf(rt, "0072"), TextFromC("\r\n"), ref);
                InfoBox(rt, MessageOf(rt, "0071"), text);
            }
            ReleaseToMark(rt, hm);
            return ST_OK;
        }
        case KIND_ACCEPTRUN: {
            // A non-zero status from FieldAlarmCheck stops the lookup before the screen runs.
            if (StatusCode chk = FieldAlarmCheck(rt, n)) return chk;
            AreaMark am = TakeMark(rt);
            StatusCode st = RunParameterScreen(rt, AreaText(rt, rest), 106, 255);
            ReleaseToMark(rt, am);
            // A success is returned as 32, not ST_OK, as in the data-file case below.
            return st ? st : 32;
        }
        case KIND_MANTMAIN: {
            // The lookup window of a data file: its records in a list; the
            // chosen record's first field goes into the field.
            int file = TextToInt(TrimText(ListField(TextView(rest), ',', 5)));
            std::vector<std::string> entries, keys;
            // Any non-zero status from RecordList stops the lookup; the file number is the rest's
            // fifth comma item.
            if (StatusCode st = RecordList(rt, file, &entries, &keys)) return st;
            std::string title = EntryTitle(rt, rest, 1);
            int k = ChooseFromList(rt, TextView(title), entries);
            // A cancelled list leaves the field unchanged.
            if (k < 0) return ST_OK;
            StatusCode st = SetLookupValue(rt, record, n, keys[static_cast<std::size_t>(k)]);
            return st ? st : 32;
        }
        case KIND_EXPEVAL: {
            AreaMark em = TakeMark(rt);
            // Only the first comma item is evaluated and its value is dropped; only statuses of
            // 128 or more are returned.
            TextRef v = EvalText(rt, TrimText(ListField(TextView(rest), ',', 1)));
            StatusCode st = TextStatus(v);
            ReleaseToMark(rt, em);
            return st >= 128 ? st : ST_OK;
        }
        // Any other task kind records a syntax error.
        default: return RecordError(rt, 1, MOD_SCREENS, ST_SINTAXERROR, ST_SINTAXERROR);
    }
}

}  // namespace

TextRef AppletText(TextRef name) {
    // Names must match exactly; anything else is a failed text with ST_BADINPUTDATA, which
    // RunLookupEntry tells apart with ok().
    if (name.view() == "Calculator") return TextFromC(kCalculator);
    if (name.view() == "Add_Applet") return TextFromC(kAddApplet);
    return TextFail(ST_BADINPUTDATA);
}

StatusCode FieldLookup(ScreenLayer& rt) {
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    if (!sw) return ST_SCREENSTRUCTERR;
    int record = ScreenWindowCurrentIndex(rt);
    int n = sw->currentField;
    // The field number goes into the system slot and lookupField before the entries are read.
    SysSlotSet(rt, kCurEdFld, static_cast<std::int16_t>(n));
    sw->lookupField = static_cast<std::uint16_t>(n);
    std::vector<std::string> entries = LookupEntries(rt, n);
    // A field without lookup entries does nothing.
    if (entries.empty()) return ST_OK;
    std::size_t pick = 0;
    // With several entries a list chooses: entries of a known kind are shown by title, others as
    // written.
    if (entries.size() > 1) {
        std::vector<std::string> titles;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EntryParsed p = ParseEntry(entries[i]);
            titles.push_back(p.kind ? EntryTitle(rt, p.rest, static_cast<int>(i) + 1) : entries[i]);
        }
        AreaMark m = TakeMark(rt);
        int k = ChooseFromList(rt, ListField(MessageOf(rt, "0049"), ',', 1), titles);
        ReleaseToMark(rt, m);
        // ChooseFromList may leave another record current, so the field's record is switched back
        // before the chosen entry runs.
        if (ScreenWindowAt(rt, record)) ScreenWindowSwitch(rt, record);
        if (k < 0) return ST_OK;
        pick = static_cast<std::size_t>(k);
    }
    return RunLookupEntry(rt, record, n, entries[pick], false);
}

StatusCode AutomaticLookup(ScreenLayer& rt, int n) {
    ScreenField f = FieldCopy(rt, n);
    // Only fields flagged FF_LOOKUP have an automatic lookup.
    if (!(f.flags & FF_LOOKUP)) return ST_OK;
    int record = ScreenWindowCurrentIndex(rt);
    AreaMark m = TakeMark(rt);
    std::string windows = Str(Unquote(ScreenText(rt, f.windows)));
    TextRef w = TextView(windows);
    // The last item of WINDOWS$ is the condition and the first is the entry; with one item both
    // are the same text.
    std::uint16_t count = ListCount(w, ';');
    std::string condition = Str(ListField(w, ';', count));
    std::string first = Trim(Str(ListField(w, ';', 1)));
    StatusCode c = EvalCondition(rt, TextView(condition));
    ReleaseToMark(rt, m);
    // Statuses of 122 or more from the condition are passed up unchanged.
    if (c >= 122) return c;
    // A condition that is not 1 empties the field and refuses the input with ST_BADUSERDATA.
    if (c != 1) {
        SetScreenField(rt, 0, n, TextEmpty());
        return ST_BADUSERDATA;
    }
    if (ScreenWindow* sw = ScreenWindowCurrent(rt)) sw->lookupField = static_cast<std::uint16_t>(n);
    // automatic true makes an entry without a known kind run as a parameter screen.
    return RunLookupEntry(rt, record, n, first, true);
}

}  // namespace tessera
