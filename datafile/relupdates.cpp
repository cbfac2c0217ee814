#include "datafile/relupdates.h"

#include <string>

#include "core/errors.h"
#include "core/options.h"
#include "core/paths.h"
#include "datafile/runtime.h"
#include "core/slots.h"
#include "core/streams.h"
#include "core/textops.h"
#include "datafile/data_ops.h"
#include "datafile/dictionary.h"
#include "datafile/file_engine.h"
#include "datafile/recordbuffer.h"
#include "expr/eval.h"
#include "expr/variables.h"

namespace tessera {

namespace {

constexpr char kNone[] = "NONE";

bool ValidFile(DataLayer& rt, int f) { return f >= 1 && f <= FileCount(rt) && f <= kDataFiles; }

DataFileCtrl& Ctrl(DataLayer& rt, int f) { return rt.datafiles.files[f - 1].ctrl; }

bool IsNone(TextRef t) {
    TextRef v = TrimText(t, TRIM_BOTH);
    return v.ok() && v.view() == kNone;
}

// Two columns of digits and blanks (a blank reads as 0); -1 otherwise.
int TwoColumns(const char* p) {
    int v = 0;
    for (int i = 0; i < 2; ++i) {
        char c = p[i];
        if (c == ' ') c = '0';
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// A field of a selector's value read as a group number: digits only,
// blanks around them allowed; -1 when it is empty, not a number or not a
// group.
int GroupOf(TextRef field) {
    TextRef t = TrimText(field, TRIM_BOTH);
    if (!t.ok() || t.n == 0 || t.n > 3) return -1;
    int v = 0;
    for (std::size_t i = 0; i < t.n; ++i) {
        if (t.p[i] < '0' || t.p[i] > '9') return -1;
        v = v * 10 + (t.p[i] - '0');
    }
    return v < kRelUpdateGroups ? v : -1;
}

StatusCode BadFile(DataLayer& rt) { return RecordError(rt, 1, MOD_DATAFILE, ST_BADFILENUMBER, ST_BADFILENUMBER); }

// Records a refused line of the relational-update file as the dictionary
// loader does: the status at DataFile, "path, line n" as the detail.
StatusCode RefuseLine(DataLayer& rt, StatusCode st, TextRef path, std::uint32_t line) {
    AreaMark m = TakeMark(rt);
    std::string detail = std::string(path.view()) + ", line " + std::to_string(line);
    RecordError(rt, 1, MOD_DATAFILE, st, st);
    RecordErrorText(rt, st, AreaText(rt, detail), false);
    ReleaseToMark(rt, m);
    return st;
}

// The relational-update file of the application (built).
TextRef RelUpdatePath(DataLayer& rt) {
    AreaMark m = TakeMark(rt);
    const int item = SysSlotTest(rt, SYS_AUXSTAT, kAuxRelUpdateSql) ? DICT_RELUPSQL : DICT_RELUP;
    TextRef name = JoinWith(rt, AppPrefix(rt), TextEmpty(), ListField(TextFromC(kDictFileNames), ',', item));
    TextRef folder = AreaCopy(rt, SlotGet(rt, 0, CFG_DATAPATH)) == ST_OK ? AreaLast(rt) : TextEmpty();
    return KeepResult(rt, m, PathJoin(rt, folder, name));
}

// Appends a statement to entry `entry` of the table, after a ';' when the
// entry holds text already.
StatusCode AppendStatement(DataLayer& rt, std::size_t entry, TextRef statement) {
    AreaMark m = TakeMark(rt);
    TextRef old = SlotGet(rt, kRelUpdateTable, entry);
    TextRef joined = JoinWith(rt, old, TextFromC(";"), statement);
    StatusCode st = TextStatus(joined);
    if (!st) st = SlotSet(rt, kRelUpdateTable, entry, joined);
    ReleaseToMark(rt, m);
    return st;
}

// Reads the file's lines for file f into the entries from base on; *groups
// gets the number of entries used (the highest group loaded + 1).
StatusCode ReadStatements(DataLayer& rt, int f, TextRef path, std::uint16_t base, int* groups) {
    *groups = 0;
    std::uint16_t s = StreamOpen(rt, path, OPEN_NO_UPDATE | OPEN_NO_RECORD);
    if (!StreamOk(s)) return ST_OK;  // no relational-update file: no statements
    StatusCode st = ST_OK;
    for (std::uint32_t lineNo = 1; st == ST_OK; ++lineNo) {
        AreaMark m = TakeMark(rt);
        TextRef line = StreamReadLine(rt, s);
        st = TextStatus(line);
        if (st == ST_DISKIO) {  // the end of the file
            ReleaseToMark(rt, m);
            st = ST_OK;
            break;
        }
        if (st == ST_OK && TrimText(line, TRIM_BOTH).n > 0) {
            // A line of a number that no file can have (0, or above 30) is a
            // remark; the group of any other line must be readable.
            const int file = line.n >= 2 ? TwoColumns(line.p) : -1;
            const bool remark = file == 0 || file > kDataFiles;
            const int group = remark ? 0 : line.n >= 4 ? TwoColumns(line.p + 2) : -1;
            if (file < 0 || group < 0) {
                st = RefuseLine(rt, ST_BADINPUTDATA, path, lineNo);
            } else if (file == f) {
                TextRef statement = TrimText(SubText(line, 4), TRIM_LEADING, TextFromC(" "));
                if (statement.n > 0) {
                    st = AppendStatement(rt, std::size_t(base) + std::size_t(group), statement);
                    if (st == ST_OK && group + 1 > *groups) *groups = group + 1;
                }
            }
        }
        ReleaseToMark(rt, m);
    }
    StreamClose(rt, s);
    return st;
}

}  // namespace

std::uint16_t RelationalUpdateMark(DataLayer& rt) { return SlotCount(rt, kRelUpdateTable); }

std::int16_t RelationalUpdateBase(DataLayer& rt, int f) { return ValidFile(rt, f) ? Ctrl(rt, f).relupLines : -1; }

StatusCode LoadRelationalUpdates(DataLayer& rt, int f, TextRef selectorText) {
    if (StatusCode st = TextStatus(selectorText)) return st;
    if (!ValidFile(rt, f)) return BadFile(rt);
    if (Ctrl(rt, f).relupLines != -1 || IsNone(selectorText)) return ST_OK;
    const std::uint16_t base = RelationalUpdateMark(rt);
    if (base > 0x7FFF) return RecordError(rt, 1, MOD_DATAFILE, ST_STROUTBOUND, ST_STROUTBOUND);
    AreaMark m = TakeMark(rt);
    TextRef path = RelUpdatePath(rt);
    StatusCode st = TextStatus(path);
    int groups = 0;
    if (st == ST_OK) st = ReadStatements(rt, f, path, base, &groups);
    ReleaseToMark(rt, m);
    if (st != ST_OK) {
        // Nothing of a file that did not load completely stays.
        SlotTruncate(rt, kRelUpdateTable, base);
        return st;
    }
    Ctrl(rt, f).relupLines = static_cast<std::int16_t>(base);
    Ctrl(rt, f).relupGroups = static_cast<std::uint8_t>(groups);
    return ST_OK;
}

TextRef SelectedUpdates(DataLayer& rt, int f, TextRef selector) {
    if (StatusCode st = TextStatus(selector)) return TextFail(st);
    AreaMark m = TakeMark(rt);
    if (!ValidFile(rt, f) || Ctrl(rt, f).relupLines < 0 || IsNone(selector))
        return KeepResult(rt, m, AreaText(rt, std::string_view()));
    TextRef value = EvalText(rt, selector);
    if (StatusCode st = TextStatus(value)) return KeepResult(rt, m, TextFail(st));
    TextRef list = JoinWith(rt, TextFromC("0"), TextFromC(","), value);
    if (StatusCode st = TextStatus(list)) return KeepResult(rt, m, TextFail(st));
    bool taken[kRelUpdateGroups] = {};
    TextRef result = AreaText(rt, std::string_view());
    const std::uint16_t count = ListCount(list, ',');
    for (std::uint16_t i = 1; i <= count; ++i) {
        const int g = GroupOf(ListField(list, ',', i));
        if (g < 0 || taken[g]) continue;
        taken[g] = true;
        // Only the file's own entries: a file loaded later lies above them.
        const DataFileCtrl& c = Ctrl(rt, f);
        if (g >= c.relupGroups) continue;
        TextRef text = SlotGet(rt, kRelUpdateTable, std::size_t(c.relupLines) + std::size_t(g));
        if (text.n == 0) continue;
        result = JoinWith(rt, result, TextFromC(";"), text);
        if (StatusCode st = TextStatus(result)) return KeepResult(rt, m, TextFail(st));
    }
    return KeepResult(rt, m, result);
}

StatusCode ReleaseRelationalUpdates(DataLayer& rt, int, std::uint16_t mark) {
    StatusCode st = ST_OK;
    if (RelationalUpdateMark(rt) > mark) st = SlotTruncate(rt, kRelUpdateTable, mark);
    for (int f = 1; f <= kDataFiles; ++f) {
        DataFileCtrl& c = Ctrl(rt, f);
        if (c.relupLines >= 0 && c.relupLines >= mark) {
            c.relupLines = -1;
            c.relupGroups = 0;
        }
    }
    return st;
}

namespace {

StatusCode RunPass(DataLayer& rt, int f, TextRef statements, std::int16_t sign) {
    const FilePlace place = SaveFilePlace(rt, f);
    if (sign < 0) CopyImage(rt, f, COPY_SAVED_TO_CURRENT);
    SysSlotSet(rt, SYS_SGN, sign);
    AreaMark m = TakeMark(rt);
    StatusCode st = ExecStatement(rt, statements);
    ReleaseToMark(rt, m);
    RestoreFilePlace(rt, f, place);
    return st;
}

}  // namespace

StatusCode RunRelationalUpdates(DataLayer& rt, int f, TextRef statements, int kind) {
    if (StatusCode st = TextStatus(statements)) return st;
    if (!ValidFile(rt, f)) return BadFile(rt);
    if (kind != RELUP_INSERT && kind != RELUP_UPDATE && kind != RELUP_DELETE)
        return RecordError(rt, 1, MOD_DATAFILE, ST_BADINPUTDATA, ST_BADINPUTDATA);
    if (!SysSlotTest(rt, SYS_UPSTAT, kUpstatRelUpdates) || TrimText(statements, TRIM_BOTH).n == 0) return ST_OK;
    // The statements may lie in a slot, which their own run may move: run a copy.
    AreaMark m = TakeMark(rt);
    if (StatusCode st = AreaCopy(rt, statements)) {
        ReleaseToMark(rt, m);
        return st;
    }
    TextRef text = AreaLast(rt);
    SysSlotBits(rt, SYS_UPSTAT, kUpstatRelUpdateSql, SysSlotTest(rt, SYS_AUXSTAT, kAuxRelUpdateSql) != 0);
    StatusCode st = ST_OK;
    if (kind != RELUP_INSERT) st = RunPass(rt, f, text, -1);
    if (st < 128 && kind != RELUP_DELETE) st = RunPass(rt, f, text, 1);
    SysSlotBits(rt, SYS_UPSTAT, kUpstatRelUpdateSql, false);
    SysSlotSet(rt, SYS_SGN, 0);
    ReleaseToMark(rt, m);
    return st < 128 ? ST_OK : st;
}

}  // namespace tessera
