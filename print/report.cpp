// Report runs: parameters, the limits dialog, the selection of the records,
// the default device, the files of OPEN$, auxiliary files, interactive
// repeats and the menus' Report task.
#include "print/report.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/logs.h"
#include "core/messages.h"
#include "core/paths.h"
#include "core/slots.h"
#include "core/streams.h"
#include "core/sysvars.h"
#include "core/textops.h"
#include "datafile/data_ops.h"
#include "datafile/dictionary.h"
#include "datafile/fnfiles.h"
#include "datafile/recordsets.h"
#include "expr/eval.h"
#include "print/document.h"
#include "print/runtime.h"
#include "print/texts.h"
#include "proc/params.h"
#include "proc/procedures.h"
#include "proc/runner.h"
#include "screens/forms.h"
#include "screens/screen_params.h"
#include "screens/screendef.h"

namespace tessera {

namespace {

using namespace print_text;

// A report parameter of the current parameter text, as written.
std::string Raw(PrintLayer& rt, int n) {
    // The parameter is copied into a string before the mark gives its temporary text back.
    AreaMark m = TakeMark(rt);
    std::string v = Str(GetParamCurrent(rt, n, kParamWhole));
    ReleaseToMark(rt, m);
    return v;
}

// The same, a text expression replaced by its value.
std::string Evaluated(PrintLayer& rt, const std::string& v) {
    if (v.empty()) return v;
    AreaMark m = TakeMark(rt);
    // When the parameter does not evaluate as text, it is kept as written.
    TextRef e = EvalIfText(rt, AreaText(rt, v));
    std::string out = e.ok() ? e.str() : v;
    ReleaseToMark(rt, m);
    return out;
}

std::string Param(PrintLayer& rt, int n) { return Evaluated(rt, Raw(rt, n)); }

std::string EvalKey(PrintLayer& rt, const std::string& expr) {
    // A blank expression gives an empty key without being evaluated; trailing blanks are cut from
    // the value.
    if (Trim(expr).empty()) return std::string();
    AreaMark m = TakeMark(rt);
    std::string v = Str(EvalText(rt, AreaText(rt, expr)));
    ReleaseToMark(rt, m);
    return TrimRight(v);
}

StatusCode Fail(PrintLayer& rt, StatusCode st, const std::string& detail) {
    RecordErrorText(rt, st, TextView(detail), false);
    return RecordError(rt, 1, MOD_DEVICES, st, st);
}

// AUXLOAD$: "file;n" items loaded onto the line queue; the count loaded,
// with ':', pushed on table 31.
StatusCode LoadAuxiliary(PrintLayer& rt, const std::string& list, bool* pushed) {
    *pushed = false;
    // With nothing to load, nothing is pushed and *pushed stays false.
    if (Trim(list).empty()) return ST_OK;
    TextRef l = TextView(list);
    unsigned total = 0;
    // Each item is "file;n", and n is passed to the loader for both of its counts. Items with a
    // blank file are skipped. A file that cannot be loaded stops the list; lines already loaded
    // stay on the queue until the caller cuts it back.
    for (int i = 1; i <= ListCount(l, ','); ++i) {
        TextRef item = ListField(l, ',', i);
        std::string file = Trim(Str(ListField(item, ';', 1)));
        int n = TextToInt(TrimText(ListField(item, ';', 2)));
        if (file.empty()) continue;
        AreaMark m = TakeMark(rt);
        std::uint16_t got = FileLoadLines(rt, AreaText(rt, file), n, n);
        ReleaseToMark(rt, m);
        if (got == 0xFFFF) return Fail(rt, ST_UNDEFINED, file);
        total += got;
    }
    AreaMark m = TakeMark(rt);
    // For example, items that loaded 3 and 5 lines push "8:".
    StatusCode st = SlotPush(rt, kParamTextStack, AreaText(rt, std::to_string(total) + ":"));
    ReleaseToMark(rt, m);
    *pushed = st == ST_OK;
    return st;
}

struct Limits {
    std::string condition;
    std::vector<std::string> values;  // entered, unquoted
};

std::vector<std::string> Unquoted(const std::string& values) {
    std::vector<std::string> out;
    TextRef v = TextView(values);
    for (int i = 1; i <= ListCount(v, ','); ++i) {
        std::string q = Trim(Str(ListField(v, ',', i)));
        // A value loses its quotes only when it starts and ends with the same quote: 'A' gives A,
        // while 'A" is kept as it stands.
        if (q.size() >= 2 && (q[0] == '\'' || q[0] == '"') && q.back() == q[0]) q = q.substr(1, q.size() - 2);
        out.push_back(q);
    }
    return out;
}

// The answers of the last confirmed limits form.
Limits LastLimits(PrintLayer& rt) {
    Limits lim;
    lim.condition = Str(SlotGet(rt, kFormMemoryTable, kFormMemoryLimits));
    lim.values = Unquoted(Str(SlotGet(rt, kFormMemoryTable, kFormMemoryValues)));
    return lim;
}

// The limits dialog: 122 when cancelled.
StatusCode AskLimits(PrintLayer& rt, const std::string& bound, Limits* out) {
    AreaMark m = TakeMark(rt);
    // The form is given message 0081 and the bound text; any non-zero status, such as a cancel, is
    // passed back.
    FormResult res = RunInlineForm(rt, MessageOf(rt, "0081"), AreaText(rt, bound));
    ReleaseToMark(rt, m);
    if (res.status) return res.status;
    out->condition = res.limits;
    out->values = Unquoted(res.values);
    return ST_OK;
}

// The lower and upper keys of the range.
void RangeKeys(PrintLayer& rt, int flags, const Limits& lim, const ReportBatch* batch, std::string* low,
               std::string* high) {
    // A batch run ignores the dialog and the parameters: it uses its own keys when it has limits
    // and leaves both empty otherwise.
    if (batch && batch->active) {
        *low = batch->hasLimits ? batch->low : std::string();
        *high = batch->hasLimits ? batch->high : std::string();
        return;
    }
    // LIMITS holds two key expressions, "low,high", which are each evaluated.
    std::string limits = Raw(rt, PARAM_LIMITS);
    if (!Trim(limits).empty()) {
        TextRef l = TextView(limits);
        *low = EvalKey(rt, Str(ListField(l, ',', 1)));
        *high = EvalKey(rt, Str(ListField(l, ',', 2)));
        return;
    }
    // With window parameters, the keys are the first two fields of the screen.
    if (flags & REPORT_WINDOW_PARAMS) {
        AreaMark m = TakeMark(rt);
        *low = TrimRight(Str(ScreenFieldValue(rt, 1)));
        *high = TrimRight(Str(ScreenFieldValue(rt, 2)));
        ReleaseToMark(rt, m);
        return;
    }
    // The first and second values entered in the limits dialog.
    *low = lim.values.size() > 0 ? TrimRight(lim.values[0]) : std::string();
    *high = lim.values.size() > 1 ? TrimRight(lim.values[1]) : std::string();
}

StatusCode OutOfData(PrintLayer& rt, const ReportBatch* batch) {
    // In a batch the out-of-data result is returned without showing it to the user.
    if (batch && batch->active) return ST_OUTOFDATA;
    ShowStatus(rt, ST_OUTOFDATA);
    return ST_OUTOFDATA;
}

StatusCode OneReport(PrintLayer& rt, const std::string& device, const std::string& document,
                     const std::string& settings, const std::string& extra, int flags, const std::string& bound,
                     const ReportBatch* batch) {
    Limits lim;
    // The dialog is asked only when there is a bound and the flags allow it.
    if (!bound.empty() && !(flags & REPORT_NO_DIALOG)) {
        if (StatusCode st = AskLimits(rt, bound, &lim)) return st;
    } else if (!bound.empty() && !(batch && batch->active)) {
        // The limits were confirmed just before the run (a menu entry that
        // asks first): the answers of that dialog.
        lim = LastLimits(rt);
    }
    // With bit 4 of SYS_UPSTAT set, only the extra condition is used and the selection scan below
    // is skipped. Otherwise, for example, the dialog's "A>1", an empty COND$ and the extra "B"
    // join to "(A>1)&&(B)".
    std::string cond = SysSlotTest(rt, SYS_UPSTAT, 4)
                           ? extra
                           : JoinConditions({lim.condition, Evaluated(rt, Raw(rt, PARAM_COND)), extra});
    std::string low, high;
    RangeKeys(rt, flags, lim, batch, &low, &high);
    int file = 0;
    {
        AreaMark m = TakeMark(rt);
        file = NormaliseFile(rt, 0);
        ReleaseToMark(rt, m);
        // A current file that is not open counts as none, so no records are selected.
        if (file && !DataIsOpen(rt, file)) file = 0;
    }
    // Noting whether the file had a record set before the run lets only a set made during the run
    // be released afterwards.
    bool hadSet = file && RecordSetCount(rt, file) > 0;
    if (!SysSlotTest(rt, SYS_UPSTAT, 4) && file) {
        // The index comes from the INDEX parameter and is at least 1, so blank or 0 means index 1.
        int key = std::max(std::atoi(Trim(Raw(rt, PARAM_INDEX)).c_str()), 1);
        StatusCode st = DataFind(rt, file, key, low, POS_READ_NEXT);
        // Only a find that returns ST_KEYNOTFOUND or less goes on to scan the records from that
        // position up to the upper key under the condition.
        if (st <= ST_KEYNOTFOUND) {
            AreaMark m = TakeMark(rt);
            st = ScanRecords(rt, file, 0x10, AreaText(rt, cond), TextView(high));
            ReleaseToMark(rt, m);
        }
        if (st == ST_USERCANCELED) return st;
        if (st >= 128) return st;
        // Any other result from 2 to 127 ends the report as out of data. Results 0 and 1 go on to
        // print.
        if (st >= 2) return OutOfData(rt, batch);
    }
    std::string dev = DefaultDevice(rt, device);
    bool pushed = false;
    // These counts let everything the run pushes onto both tables be removed afterwards, even
    // after a failure.
    std::uint16_t table31 = SlotCount(rt, kParamTextStack), queued = SlotCount(rt, kLineQueue);
    StatusCode st = LoadAuxiliary(rt, Raw(rt, PARAM_AUXLOAD), &pushed);
    if (st == ST_OK) {
        DocumentRequest q;
        q.device = dev;
        q.document = document;
        q.settings = settings;
        q.condition = cond;
        // An empty upper key would make the document take field 1 of the current record, so an
        // empty high is passed as the single byte 0xFF instead.
        q.upperKey = high.empty() ? std::string(1, '\xFF') : high;
        q.copies = Param(rt, PARAM_COUNTER);
        q.progress = Raw(rt, PARAM_PROG_MODE);
        st = PrintDocument(rt, q);
    }
    // The auxiliary lines are the run's own.
    if (pushed) SlotTruncate(rt, kParamTextStack, table31);
    // The line queue is cut back whether or not anything was pushed, because a failed auxiliary
    // load can leave lines on it.
    SlotTruncate(rt, kLineQueue, queued);
    // A record set an expression made while the report ran goes with it.
    if (file && !hadSet && RecordSetCount(rt, file) > 0) ReleaseRecordSet(rt, file);
    return st;
}

bool HasDeviceName(const std::string& device) { return !DeviceName(TextView(device)).empty(); }

}  // namespace

// A device string with options but no name takes the name from PRN$. When PRN$ is blank it uses
// "reports.txt" and shows its full path in the current directory. For example, "/LP=20" with PRN$
// blank becomes "reports.txt /LP=20".
std::string DefaultDevice(PrintLayer& rt, const std::string& device) {
    if (HasDeviceName(device)) return device;
    std::string options = Trim(device);
    std::string name;
    {
        AreaMark m = TakeMark(rt);
        name = Str(EvalText(rt, TextFromC("PRN$")));
        ReleaseToMark(rt, m);
    }
    if (Trim(name).empty()) {
        name = "reports.txt";
        AreaMark m = TakeMark(rt);
        TextRef shown = PathShown(rt, PathJoin(rt, CurrentDir(rt), TextFromC("reports.txt")));
        InfoBox(rt, MessageOf(rt, "0012"), shown);
        ReleaseToMark(rt, m);
    }
    return options.empty() ? name : name + " " + options;
}

StatusCode RunReport(PrintLayer& rt, const std::string& device, const std::string& documentText,
                     const std::string& settings, const std::string& open, const std::string& extra, int flags,
                     const ReportBatch* batch) {
    // The screen bit is saved here and restored before each pass, so every repeat starts with the
    // same setting.
    const bool scr8 = SysSlotTest(rt, SYS_SCRSTAT, 8) != 0;
    // The limits the dialog of this run confirms belong to this run.
    const std::string limitsBefore = Str(SlotGet(rt, kFormMemoryTable, kFormMemoryLimits));
    std::string document = documentText;
    std::uint16_t proc = 0xFFFF;
    // "document;file" also loads a procedure file for the run. A result above 121 is a failure and
    // is returned as the status; 0xFFFF means no procedure was loaded.
    std::size_t semi = documentText.find(';');
    if (semi != std::string::npos) {
        document = Trim(documentText.substr(0, semi));
        std::string file = Trim(documentText.substr(semi + 1));
        if (!file.empty()) {
            AreaMark m = TakeMark(rt);
            proc = LoadProcedure(rt, AreaText(rt, file));
            ReleaseToMark(rt, m);
            if (proc > 121) return proc;
        }
    }
    StatusCode st = ST_OK;
    // Comparing the number of open files before and after shows whether OPEN$ opened any, and only
    // then is RESTORE applied.
    const std::uint16_t states = OpenFileStates(rt);
    bool opened = false;
    if (!Trim(open).empty()) {
        AreaMark m = TakeMark(rt);
        StatusCode o = ApplyFileSet(rt, AreaText(rt, Trim(open)), 1);
        ReleaseToMark(rt, m);
        opened = OpenFileStates(rt) > states;
        if (o == ST_ENDOFFILE || o >= 128) {
            // The files as they were before the run.
            if (opened) {
                AreaMark r = TakeMark(rt);
                ApplyFileSet(rt, TextFromC("RESTORE"), 1);
                ReleaseToMark(rt, r);
            }
            opened = false;
            st = ST_OUTOFDATA;
        }
    }
    if (st == ST_OK) {
        // With a bound and the dialog allowed, the report runs again after each pass that ends at
        // or below ST_ENDOFFILE, so new limits can be entered. A batch clears the bound and runs
        // once.
        for (;;) {
            SysSlotBits(rt, SYS_SCRSTAT, 8, scr8);
            std::string bound = Raw(rt, PARAM_ACBOUND);
            if (batch && batch->active) bound.clear();
            st = OneReport(rt, device, document, settings, extra, flags, bound, batch);
            if (st > ST_ENDOFFILE || bound.empty() || (flags & REPORT_NO_DIALOG)) break;
        }
    }
    if (opened) {
        AreaMark m = TakeMark(rt);
        ApplyFileSet(rt, TextFromC("RESTORE"), 1);
        ReleaseToMark(rt, m);
    }
    if (proc <= 121) UnloadProcedure(rt, proc);
    AreaMark m = TakeMark(rt);
    // The limits saved before the run are put back, so the ones confirmed during it do not outlive
    // it.
    SlotSet(rt, kFormMemoryTable, kFormMemoryLimits, AreaText(rt, limitsBefore));
    ReleaseToMark(rt, m);
    // A cancel by the user is not an error for the caller.
    return st == ST_USERCANCELED ? ST_OK : st;
}

bool ReadParameterSet(PrintLayer& rt, const std::string& file, std::string* params) {
    AreaMark m = TakeMark(rt);
    std::uint16_t before = SlotCount(rt, kLineQueue);
    TextRef name = AreaText(rt, file);
    // The name is tried as given first, then in the default folder.
    std::uint16_t n = FileLoadLines(rt, name);
    if (n == 0xFFFF) {
        TextRef inFolder = PathInFolder(rt, name, FOLDER_DEFAULT);
        n = FileLoadLines(rt, inFolder);
    }
    ReleaseToMark(rt, m);
    if (n == 0xFFFF) return false;
    params->clear();
    for (std::uint16_t i = 0; i < n; ++i) {
        std::string line = Str(SlotGet(rt, kLineQueue, std::size_t(before) + i));
        // A leading two-digit number and blank are cut off, blank lines are dropped, and the rest
        // are joined with ':'. For example, "01 LPT1" and "02 A.PDC" give "LPT1:A.PDC".
        if (line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
            std::isdigit(static_cast<unsigned char>(line[1])) && line[2] == ' ')
            line = line.substr(3);
        line = Trim(line);
        if (line.empty()) continue;
        if (!params->empty()) *params += ':';
        *params += line;
    }
    SlotTruncate(rt, kLineQueue, before);
    return true;
}

namespace {

// Runs the report of the parameter text now on top of table 31.
StatusCode RunPushedSet(PrintLayer& rt, int flags, const ReportBatch* batch) {
    // The SET$ statement runs before anything else is read, so it can change the parameters that
    // follow; a result of 128 or more stops the run.
    std::string set = Raw(rt, PARAM_SET);
    if (!Trim(set).empty()) {
        AreaMark m = TakeMark(rt);
        StatusCode st = ExecStatement(rt, AreaText(rt, set));
        ReleaseToMark(rt, m);
        if (st >= 128) return st;
    }
    std::string device = Param(rt, PARAM_DEVICE);
    // Commas in the device become " /", so "LPT1,LP=60" reads "LPT1 /LP=60". A batch device
    // replaces it entirely.
    for (std::size_t at; (at = device.find(',')) != std::string::npos;) device.replace(at, 1, " /");
    if (batch && !batch->device.empty()) device = batch->device;
    std::string document = Param(rt, PARAM_DOCNAME);
    std::string settings = Raw(rt, PARAM_DOCSETS);
    std::string open = Param(rt, PARAM_OPEN);
    if ((flags & REPORT_LIMITS_FIRST) && !(batch && batch->active)) {
        std::string bound = Raw(rt, PARAM_ACBOUND);
        TextRef o = TextView(open);
        // The main file is the first ';' field of the last comma item of OPEN$; for example,
        // "A;x,B;y" gives B. It is made current before the limits dialog is shown.
        std::string main = Trim(Str(ListField(TextView(Str(ListField(o, ',', ListCount(o, ',')))), ';', 1)));
        if (!main.empty()) {
            AreaMark m = TakeMark(rt);
            int f = FileNumberByName(rt, AreaText(rt, main));
            if (f > 0) SetCurrentFile(rt, f);
            ReleaseToMark(rt, m);
        }
        if (!bound.empty()) {
            // The limits confirmed here belong to this run only.
            const std::string before = Str(SlotGet(rt, kFormMemoryTable, kFormMemoryLimits));
            Limits lim;
            StatusCode st = AskLimits(rt, bound, &lim);
            // The limits are already confirmed here, so the run is told not to ask again.
            if (st == ST_OK) st = RunReport(rt, device, document, settings, open, std::string(), REPORT_NO_DIALOG, batch);
            AreaMark m = TakeMark(rt);
            SlotSet(rt, kFormMemoryTable, kFormMemoryLimits, AreaText(rt, before));
            ReleaseToMark(rt, m);
            return st == ST_USERCANCELED ? ST_OK : st;
        }
    }
    // The limits-first flag is removed so that RunReport sees only the flags it acts on.
    return RunReport(rt, device, document, settings, open, std::string(), flags & ~REPORT_LIMITS_FIRST, batch);
}

}  // namespace

StatusCode ReportFromParameterFile(PrintLayer& rt, const std::string& file, int flags, const ReportBatch* batch) {
    std::string params;
    if (!ReadParameterSet(rt, file, &params)) return Fail(rt, ST_FILENOTFOUND, file);
    AreaMark m = TakeMark(rt);
    // The parameter text goes on top of table 31 for the run and is taken off afterwards whatever
    // the result.
    std::uint16_t depth = SlotCount(rt, kParamTextStack);
    StatusCode st = SlotPush(rt, kParamTextStack, AreaText(rt, params));
    ReleaseToMark(rt, m);
    if (st) return st;
    st = RunPushedSet(rt, flags, batch);
    SlotTruncate(rt, kParamTextStack, depth);
    return st == ST_USERCANCELED ? ST_OK : st;
}

StatusCode ReportTask(PrintLayer& rt, TextRef rest) {
    if (StatusCode st = TextStatus(rest)) return st;
    const std::string text = Trim(Str(rest));
    TextRef t = TextView(text);
    const int items = ListCount(t, ',');
    std::string first = Trim(Str(ListField(t, ',', 1)));
    std::string upper = first;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // ".PPN" is compared without regard to case and needs at least one character before it.
    const bool ppn = upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".PPN") == 0;
    if (items == 2 && ppn) {
        int flags = TextToInt(TrimText(ListField(t, ',', 2)));
        return ReportFromParameterFile(rt, first, flags, nullptr);
    }
    // Five or more items are handed to the parameter screen. A non-zero number as the second item
    // is a syntax error. Anything else is a quick report.
    if (items >= 5) return RunParameterScreen(rt, rest, 0, 255);
    std::string second = Trim(Str(ListField(t, ',', 2)));
    if (items >= 2 && TextToInt(TextView(second)) != 0) return Fail(rt, ST_SINTAXERROR, text);
    // A quick report: device and document, FILE=files to open.
    std::string quick = text;
    // Colons become commas, so "LPT1:A.PDC" also reads as device and document. A single item is
    // the document alone, with the default device.
    std::replace(quick.begin(), quick.end(), ':', ',');
    TextRef q = TextView(quick);
    const int quickItems = ListCount(q, ',');
    std::string device = quickItems >= 2 ? Trim(Str(ListField(q, ',', 1))) : std::string();
    std::string document = Trim(Str(ListField(q, ',', quickItems >= 2 ? 2 : 1)));
    device = Evaluated(rt, device);
    document = Evaluated(rt, document);
    std::string open;
    {
        AreaMark m = TakeMark(rt);
        KeySpan s = TextKeyFind(TextView(text), TextFromC("FILE"));
        // The text of the FILE key is used as the OPEN$ files.
        if (s.pos != kNotFound) open = text.substr(s.pos, s.len);
        ReleaseToMark(rt, m);
    }
    return RunReport(rt, device, document, std::string(), open, std::string(), REPORT_WINDOW_PARAMS, nullptr);
}

StatusCode ReportCommand(ProcLayer& proc, std::uint16_t, std::uint16_t argc, const std::uint8_t*,
                         const std::int16_t* ints, const TextRef* texts) {
    PrintLayer& rt = LayerOf<PrintLayer>(proc);
    auto arg = [&](std::uint16_t i) { return i < argc ? Trim(Str(texts[i])) : std::string(); };
    if (argc == 0) return Fail(rt, ST_SINTAXERROR, "REPORT");
    std::string first = arg(0);
    std::string upper = first;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // A ".PPN" first argument with at most two arguments runs a parameter file, taking its flags
    // from the second argument's number.
    if (argc <= 2 && upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".PPN") == 0)
        return ReportFromParameterFile(rt, first, argc == 2 ? ints[1] : 0, nullptr);
    if (argc < 2) return Fail(rt, ST_SINTAXERROR, "REPORT " + first);
    std::string device = first;
    for (std::size_t at; (at = device.find(',')) != std::string::npos;) device.replace(at, 1, " /");
    // The arguments after the device are document, settings, OPEN$ and extra condition; the flags
    // are the sixth argument's number when it is given.
    return RunReport(rt, device, arg(1), arg(2), arg(3), arg(4), argc > 5 ? ints[5] : 0, nullptr);
}

void InstallReportCommand(PrintLayer& rt) { SetCommandHandlerFor(rt, kCommandReport, &ReportCommand); }

}  // namespace tessera
