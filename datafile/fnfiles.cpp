// Built-in functions over data files and fields: FN#FLEN, FILEFIND, FILEREL,
// FILELOCATE, the file sets of FILESEL, FN$FLDS, KEY$ and IER.
#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "datafile/runtime.h"
#include "core/slots.h"
#include "core/streams.h"
#include "core/textops.h"
#include "datafile/data_ops.h"
#include "datafile/dictionary.h"
#include "datafile/dictlayout.h"
#include "datafile/recordbuffer.h"
#include "expr/eval.h"
#include "datafile/fnfiles.h"
#include "expr/functions.h"
#include "datafile/recordsets.h"
#include "expr/scan.h"
#include "expr/variables.h"

namespace tessera {

namespace {

// Index of the slot table that holds the stack of file-set mode strings: FILESEL pushes one string
// per set, and RESTORE pops it and reapplies the string beneath.
constexpr int kFileSetTable = 33;
// FILELOCATE compares the whole action mask with this value, so DEL deletes the record instead of
// moving.
constexpr std::uint16_t kDeleteMask = 0x0642;  // the action DEL
// These move values match MOVE_FIRST, MOVE_NEXT and MOVE_PREVIOUS of the engine.
constexpr std::uint8_t kMoveFirst = 0x24;
constexpr std::uint8_t kMoveNext = 0x10;
constexpr std::uint8_t kMovePrevious = 0x14;
// These match OPEN_NOINDEX and OPEN_CURRENT of the engine's open modes.
constexpr std::uint8_t kModeNoIndex = 0x10;
constexpr std::uint8_t kModeCurrent = 8;
// Compared with SYS_LASTKEY to decide whether FILEREL keeps REL_ACCEPT_NEXT and which way it then
// moves.
constexpr std::int16_t kKeyPageUp = 23;
constexpr std::int16_t kKeyPageDown = 29;
constexpr std::uint16_t kUpstatHook = 4;
constexpr std::uint16_t kUpstatMatching = 32;
constexpr std::uint16_t kScrstatRelation = 64;

// Bits of FILEREL's fourth argument; the low byte of the same value is also passed to DataFind as
// its search flags.
enum : int {
    REL_READ = 1,        // always set: a missing key clears the record
    REL_ACCEPT_NEXT = 2,
    REL_CREATE = 4,
    REL_NO_WRITE = 8,    // with REL_CREATE: delete the record found
    REL_KEEP_ACCEPT = 16,
};

// The file of argument i: a number (0 or past the last file: the current
// file); 151 when that is no registered file.
StatusCode FileArg(FnCall& c, int i, int* f) {
    std::int16_t n;
    // An absent argument counts as 0. ResolveFile maps that, or a number past the last file, to
    // the current file.
    if (StatusCode st = ArgInt(c.rt, c.args, i, 0, &n)) return st;
    *f = ResolveFile(LayerOf<DataLayer>(c.rt), n);
    // ResolveFile gives 0 when no registered file answers; the error is recorded and also returned
    // as the status.
    if (*f == 0) {
        RecordError(c.rt, 1, MOD_DATAFILE, ST_BADFILENUMBER, 0);
        return ST_BADFILENUMBER;
    }
    return ST_OK;
}

// A failed text reads as an empty key, so a search receives no invalid view.
std::string_view View(TextRef t) { return t.ok() ? t.view() : std::string_view(); }

// A record that is not there: a cleared record whose key fields hold the
// search text.
StatusCode NewRecordFromKey(DataLayer& rt, int f, int k, TextRef key) {
    // The record is cleared before the key fields are set; in the other order the clearing would
    // wipe the key just written.
    if (StatusCode st = ClearRecord(rt, f, CLEAR_BOTH)) return st;
    return SetKeyFields(rt, f, k, key);
}

StatusCode OpenFile(DataLayer& rt, int f, std::uint8_t mode) {
    // The current-file bit is honoured before anything else. A zero byte carries no bits, so it
    // only closes the file.
    if (mode & kModeCurrent) SetCurrentFile(rt, f);
    if (mode == 0) return DataClose(rt, f);
    FileLayout layout;
    if (StatusCode st = FileLayoutOf(rt, f, &layout)) return st;
    return DataOpen(rt, f, layout, mode);
}

// Opens and closes the files by one mode byte each, from the last file down.
StatusCode OpenFiles(DataLayer& rt, TextRef modes) {
    StatusCode result = ST_OK;
    // Files past the end of the mode string get 0 and are closed. A status of 128 or more stops
    // the loop at once; lower statuses are kept and the highest is returned.
    for (int f = FileCount(rt); f >= 1; --f) {
        std::uint8_t mode = f <= modes.n ? static_cast<std::uint8_t>(modes.p[f - 1]) : 0;
        StatusCode st = OpenFile(rt, f, mode);
        if (st >= 128) return st;
        if (st > result) result = st;
    }
    return result;
}

// Counts the records of an open file, leaving it where it stood.
StatusCode CountRecords(DataLayer& rt, int f, std::int64_t* count) {
    *count = 0;
    if (!DataIsOpen(rt, f)) return RecordError(rt, 1, MOD_DATAFILE, ST_FILENOTINIT, ST_FILENOTINIT);
    // Without an index the count comes from the file size, rounded to the nearest record. For
    // example, length 100 and size 250 give (250+50)/100 = 3, while size 240 gives 2. A zero
    // length gives 0 instead of dividing.
    if (DataOpenMode(rt, f) & kModeNoIndex) {
        std::uint32_t len = DataRecordLength(rt, f);
        std::int64_t size = DataFileBytes(rt, f);
        *count = len && size > 0 ? (size + len / 2) / len : 0;
        return ST_OK;
    }
    // The file's place is saved and restored around the scan, so counting does not move the
    // caller's position even when the scan fails.
    const FilePlace before = SaveFilePlace(rt, f);
    StatusCode st = DataFind(rt, f, 1, std::string_view(), 2);
    if (st < 128) {
        // Each step that returns ST_OK adds one, and the first other status ends the loop. A
        // search status above ST_KEYNOTFOUND means there is nothing to scan.
        st = st <= ST_KEYNOTFOUND ? ScanRecords(rt, f, kMoveNext, TextEmpty(), TextEmpty()) : ST_ENDOFFILE;
        while (st == ST_OK) {
            ++*count;
            st = ScanRecords(rt, f, kMoveNext | 0x80, TextEmpty(), TextEmpty());
        }
    }
    RestoreFilePlace(rt, f, before);
    // End-of-file and not-found statuses end a count normally, so only statuses of 128 or more are
    // passed on.
    return st >= 128 ? st : ST_OK;
}

// Carries the raw statement through the void pointer that DataUpdateMatching hands to each
// per-record call.
struct MatchArgs {
    TextRef statement;
};

// FILEREL's per-record action: the statement, its brackets expanded.
StatusCode RunStatementOnRecord(DataLayer& rt, int, void* arg) {
    const MatchArgs& a = *static_cast<const MatchArgs*>(arg);
    // The mark is released after each record, so the expanded text of one record does not pile up
    // in the area over a long run of matches.
    AreaMark m = TakeMark(rt);
    TextRef stmt = ExpandBrackets(rt, a.statement, kBracketsPlain, TextEmpty());
    StatusCode st = TextStatus(stmt);
    if (!st) st = ExecStatement(rt, stmt);
    ReleaseToMark(rt, m);
    return st;
}


// FN#FLEN (name): the records of a data file, or the byte length of a file.
StatusCode FnFileLength(FnCall& c) {
    DataLayer& rt = LayerOf<DataLayer>(c.rt);
    TextRef name;
    if (StatusCode st = ArgText(c.args, 1, &name)) return st;
    // An empty name, or one that names no data file, falls through to the byte size of the path
    // after macro expansion.
    int f = name.n ? FileNumberByName(rt, name) : 0;
    if (f > 0) {
        std::int64_t n;
        if (StatusCode st = CountRecords(rt, f, &n)) return st;
        return ResultWhole(rt, c.mark, n);
    }
    TextRef path = ExpandPathMacros(rt, name);
    if (StatusCode st = TextStatus(path)) return st;
    return ResultWhole(rt, c.mark, static_cast<std::int64_t>(FileSize(rt, path)));
}

// FILEFIND (key text; f; key number; flags).
StatusCode FnFileFind(FnCall& c) {
    DataLayer& rt = LayerOf<DataLayer>(c.rt);
    TextRef key;
    int f;
    std::int16_t k, flags;
    if (StatusCode st = ArgAsText(rt, c.args, 1, &key)) return st;
    if (StatusCode st = FileArg(c, 2, &f)) return st;
    if (StatusCode st = ArgInt(rt, c.args, 3, 0, &k)) return st;
    if (StatusCode st = ArgInt(rt, c.args, 4, 0, &flags)) return st;
    // Bit 8 ignores the key and the key number: it moves to the first entry and then to the next
    // one in an empty range.
    if (flags & 8) {
        StatusCode st = DataMove(rt, f, kMoveFirst);
        if (st == ST_OK) st = DataMoveInRange(rt, f, kMoveNext, std::string_view());
        return ResultStatus(rt, c.mark, st);
    }
    // Key 0 stands for the file's current key.
    if (k == 0) k = static_cast<std::int16_t>(DataCurrentKey(rt, f));
    StatusCode st = DataFind(rt, f, k, View(key), static_cast<std::uint8_t>(flags & 0xFF));
    // With bit 4 and a non-empty key, a failed search creates the record. Its key fields are
    // filled under the file's current key, which is read again here.
    if ((st == ST_KEYNOTFOUND || st == ST_ENDOFFILE) && (flags & 4) && key.n) {
        // The record is made from a cleared one, never from the next record
        // that the search may have read.
        k = static_cast<std::int16_t>(DataCurrentKey(rt, f));
        st = NewRecordFromKey(rt, f, k, key);
        if (st == ST_OK) st = DataInsert(rt, f);
    }
    return ResultStatus(rt, c.mark, st);
}

// FILEREL (f; related file; relation; flags; statement).
StatusCode FnFileRel(FnCall& c) {
    DataLayer& rt = LayerOf<DataLayer>(c.rt);
    TextRef args = c.call.args;
    // This function's shape evaluates nothing. Only the first four arguments are evaluated here,
    // and the fifth onward stays raw statement text, to be run or tested later.
    if (StatusCode st = EvalArguments(rt, args, 4, &c.args)) return st;
    int f, b;
    std::int16_t rel, flags;
    if (StatusCode st = FileArg(c, 1, &f)) return st;
    if (StatusCode st = FileArg(c, 2, &b)) return st;
    if (StatusCode st = ArgInt(rt, c.args, 3, 0, &rel)) return st;
    if (StatusCode st = ArgInt(rt, c.args, 4, 0, &flags)) return st;
    TextRef stmt = c.args.count >= 5 ? ArgumentsFrom(args, 5) : TextEmpty();
    if (!stmt.ok()) stmt = TextEmpty();
    flags |= REL_READ;
    const std::int16_t lastKey = SysSlotGet(rt, SYS_LASTKEY);
    // Accept-next survives only after a page-up or page-down key, or when REL_KEEP_ACCEPT asks to
    // keep it.
    if ((flags & REL_ACCEPT_NEXT) && !(flags & REL_KEEP_ACCEPT) && lastKey != kKeyPageDown && lastKey != kKeyPageUp)
        flags &= ~REL_ACCEPT_NEXT;
    // With REL_CREATE and the hook bit in SYS_UPSTAT, an installed hook handles the whole call.
    // Without a hook, the normal path runs.
    if ((flags & REL_CREATE) && SysSlotTest(rt, SYS_UPSTAT, kUpstatHook)) {
        if (RelationUpdateFn hook = rt.eval.hooks.relationUpdate)
            return ResultStatus(rt, c.mark, hook(rt, f, b, rel, flags, stmt));
    }
    // SYS_RELRES starts at 0. It is later set to 12 when a record is deleted, 4 when a new record
    // is made and 2 after an accept-next move.
    SysSlotSet(rt, SYS_RELRES, 0);
    TextRef expr = RelationExpr(rt, f, b, rel);
    if (StatusCode st = TextStatus(expr)) return st;
    if (expr.n == 0) return RecordError(rt, 1, MOD_DATAFILE, ST_BADINPUTDATA, ST_BADINPUTDATA);
    TextRef key = EvalText(rt, expr);
    if (StatusCode st = TextStatus(key)) return st;
    // An empty key value means there is nothing to relate; the call succeeds without searching.
    if (key.n == 0) return ResultStatus(rt, c.mark, ST_OK);
    const int k = RelationKey(rt, f, b, rel);
    // REL_CREATE together with REL_NO_WRITE means delete the record found.
    const bool deleting = (flags & (REL_CREATE | REL_NO_WRITE)) == (REL_CREATE | REL_NO_WRITE);

    // Without the matching bit in SYS_UPSTAT, or when deleting, one search decides the action.
    // Otherwise every matching record goes through DataUpdateMatching.
    if (!SysSlotTest(rt, SYS_UPSTAT, kUpstatMatching) || deleting) {
        std::int16_t findFlags = flags;
        // A key of blanks drops accept-next unless the relation bit of SYS_SCRSTAT is set.
        if (TrimText(key, TRIM_BOTH).n == 0 && !SysSlotTest(rt, SYS_SCRSTAT, kScrstatRelation))
            findFlags &= ~REL_ACCEPT_NEXT;
        StatusCode st = DataFind(rt, b, k, View(key), static_cast<std::uint8_t>(findFlags & 0xFF));
        if (st >= 128) return st;
        StatusCode result = st;
        if (st == ST_OK && deleting) {
            SysSlotSet(rt, SYS_RELRES, 12);
            StatusCode d = DataDelete(rt, b, 0);
            if (d >= 128) return d;
        } else if (!(flags & REL_NO_WRITE) &&
                   ((st == ST_OK && stmt.n) || ((st == ST_KEYNOTFOUND || st == ST_ENDOFFILE) && (flags & REL_CREATE)))) {
            const bool found = st == ST_OK;
            if (!found) {
                // A new record: cleared, with the key fields from the key text.
                SysSlotSet(rt, SYS_RELRES, 4);
                if (StatusCode n = NewRecordFromKey(rt, b, DataCurrentKey(rt, b), key)) return n;
            }
            // The statement runs on the record buffer before the write, so its assignments reach
            // the stored record.
            if (StatusCode x = ExecStatement(rt, stmt)) return x;
            StatusCode w = found ? DataUpdate(rt, b) : DataInsert(rt, b);
            if (w >= 128) return w;
            // A write status below 128 replaces the search status as the call's result.
            if (w) result = w;
        }
        // After the search, accept-next moves once: backward after page-up, forward otherwise.
        // With REL_NO_WRITE it keeps moving until the statement, read as a condition, gives 1,
        // bounded by loopLimit. It then clears the relation bit so the next call does not move
        // again.
        if (st <= ST_ENDOFFILE && (flags & REL_ACCEPT_NEXT) && SysSlotTest(rt, SYS_SCRSTAT, kScrstatRelation)) {
            const std::uint8_t how = lastKey == kKeyPageUp ? kMovePrevious : kMoveNext;
            for (std::uint32_t round = 0;; ++round) {
                if (round >= rt.funcs.loopLimit) return RecordError(rt, 1, MOD_DATAFILE, ST_LOOPFAILURE, ST_LOOPFAILURE);
                StatusCode m = DataMove(rt, b, how);
                if (m >= 128) return m;
                if (m != ST_OK || !(flags & REL_NO_WRITE)) break;
                StatusCode cond = EvalCondition(rt, stmt);
                if (cond >= 122) return cond;
                if (cond == 1) break;
            }
            SysSlotSet(rt, SYS_RELRES, 2);
            SysSlotBits(rt, SYS_SCRSTAT, kScrstatRelation, false);
        }
        return ResultStatus(rt, c.mark, result);
    }
    // In matching mode without a statement nothing is done.
    if (stmt.n == 0) return ResultStatus(rt, c.mark, ST_OK);
    MatchArgs m{stmt};
    bool inserted = false;
    StatusCode st = DataUpdateMatching(rt, b, k, View(key), static_cast<std::uint8_t>(flags & 0xFF),
                                       &RunStatementOnRecord, &m, &inserted);
    // DataUpdateMatching reports whether it inserted a record; SYS_RELRES then gets 4, as on the
    // single-search path.
    if (inserted) SysSlotSet(rt, SYS_RELRES, 4);
    return ResultStatus(rt, c.mark, st);
}

// FILELOCATE (action; f): a move by a maintenance action, or DEL.
StatusCode FnFileLocate(FnCall& c) {
    DataLayer& rt = LayerOf<DataLayer>(c.rt);
    TextRef action;
    int f;
    if (StatusCode st = ArgText(c.args, 1, &action)) return st;
    // A missing first argument means NXT.
    if (!ArgGiven(c.args, 1)) action = TextFromC("NXT");
    if (StatusCode st = FileArg(c, 2, &f)) return st;
    std::uint16_t mask = ActionMask(action);
    if (mask == kNoAction) return ST_SINTAXERROR;
    const bool del = mask == kDeleteMask;
    // The low byte of a move action's mask is the move flags that DataMove takes.
    StatusCode st = del ? DataDelete(rt, f, 0) : DataMove(rt, f, static_cast<std::uint8_t>(mask & 0xFF));
    return ResultStatus(rt, c.mark, st);
}

// FN$FLDS (reference; image): the raw value of a field, an array element, a
// variable, or a name the name resolver knows.
StatusCode FnFields(FnCall& c) {
    DataLayer& rt = LayerOf<DataLayer>(c.rt);
    TextRef args = c.call.args;
    TextRef ref = ArgumentText(args, 1);
    std::int16_t image = 1;
    if (c.args.count >= 2) {
        // The image comes from the second argument. The area is released to the call's mark so the
        // evaluation leaves nothing behind.
        image = EvalInt(rt, ArgumentsFrom(args, 2));
        ReleaseToMark(rt, c.mark);
    }
    if (!ref.ok() || ref.n == 0) return ST_SINTAXERROR;
    // A brace marks a field reference. Field 0 names only a file, and its number is returned as
    // text.
    if (FindChar(ref, '{', 0, SEARCH_QUOTES) != kNotFound) {
        FieldRef r = ResolveFieldRef(rt, ref);
        if (r.status) return r.status;
        if (r.field == 0) return ResultText(rt, c.mark, IntToText(rt, static_cast<std::int16_t>(r.file)));
        if (image != 1 && image != 2) return ST_SINTAXERROR;
        TextRef v = GetField(rt, r.file, r.field, image);
        if (StatusCode st = TextStatus(v)) return st;
        return ResultText(rt, c.mark, v);
    }
    // A parenthesis marks an array element. A numeric value is reformatted through NumberText; a
    // text value is returned as stored.
    if (FindChar(ref, '(', 0, SEARCH_QUOTES) != kNotFound) {
        // An array element: its value as the evaluator reads it.
        EvalOutcome o = EvalValue(rt, ref);
        if (o.status >= 122) return o.status;
        TextRef v = AreaLast(rt);
        return ResultText(rt, c.mark, o.text ? v : NumberText(rt, NumberOf(v)));
    }
    // A name that is neither a variable nor predefined goes to the name resolver. With no resolver
    // installed, or with an empty or failed answer, the call is a syntax error.
    if (FindVariable(rt, ref).pos == kNoVariable && PredefinedText(ref).p == nullptr) {
        NameResolverFn resolver = rt.eval.hooks.nameResolver;
        TextRef v = resolver ? resolver(rt, ref, static_cast<std::uint16_t>(image)) : TextFail(ST_BADINPUTDATA);
        if (!v.ok() || v.n == 0) return ST_SINTAXERROR;
        return ResultText(rt, c.mark, v);
    }
    if (StatusCode st = ReadVariable(rt, ref)) return st;
    TextRef v = AreaLast(rt);
    // Text variables return their raw value; other kinds are reformatted as numbers.
    return ResultText(rt, c.mark, KindOfName(ref) == VAR_TEXT ? v : NumberText(rt, NumberOf(v)));
}

// KEY$ (f; key; image; segments): the key value of an image of the record.
StatusCode FnKey(FnCall& c) {
    DataLayer& rt = LayerOf<DataLayer>(c.rt);
    std::int16_t n, k, image, segments;
    if (StatusCode st = ArgInt(rt, c.args, 1, 0, &n)) return st;
    if (StatusCode st = ArgInt(rt, c.args, 2, 0, &k)) return st;
    if (StatusCode st = ArgInt(rt, c.args, 3, 1, &image)) return st;
    if (StatusCode st = ArgInt(rt, c.args, 4, 0, &segments)) return st;
    // No current file to stand for file 0: no key value, not an error.
    if (NormaliseFile(rt, n) == 0) return ResultText(rt, c.mark, TextEmpty());
    int f;
    if (StatusCode st = FileArg(c, 1, &f)) return st;
    if (image != 1 && image != 2) return ST_SINTAXERROR;
    if (k == 0) k = static_cast<std::int16_t>(DataCurrentKey(rt, f));
    // A file without keys has no key value.
    if (k == 0) return ResultText(rt, c.mark, TextEmpty());
    TextRef record = RecordImage(rt, f, image);
    if (StatusCode st = TextStatus(record)) return st;
    TextRef value = KeyValue(rt, f, k, record);
    if (StatusCode st = TextStatus(value)) return st;
    // KeyLength limits the value to the requested segments. For example, a length of 4 cuts a
    // 10-byte value to its first 4 bytes; a negative length, or one not shorter than the value,
    // leaves it whole.
    int len = KeyLength(rt, f, k, segments);
    if (len >= 0 && len < value.n) value.n = static_cast<std::uint16_t>(len);
    return ResultText(rt, c.mark, value);
}

// IER (f): the last positioning status of the file.
StatusCode FnIer(FnCall& c) {
    int f;
    if (StatusCode st = FileArg(c, 1, &f)) return st;
    return ResultWhole(c.rt, c.mark, DataLastStatus(LayerOf<DataLayer>(c.rt), f));
}

// FILESEL (channel, file name or file set; open flags).
StatusCode FnFileSel(FnCall& c) {
    DataLayer& rt = LayerOf<DataLayer>(c.rt);
    if (c.args.count >= 2) {
        TextRef name;
        std::int16_t flags;
        if (!ArgIsText(c.args, 1)) return ArgGiven(c.args, 1) ? ST_TYPEMISMATCH : ST_SINTAXERROR;
        if (StatusCode st = ArgText(c.args, 1, &name)) return st;
        if (StatusCode st = ArgInt(rt, c.args, 2, 1, &flags)) return st;
        TextRef path = ExpandPathMacros(rt, name);
        if (StatusCode st = TextStatus(path)) return st;
        // Only the write, append and no-update bits reach StreamOpen. The result is the channel
        // number, or StreamOpen's status when the open fails.
        std::uint8_t mode = static_cast<std::uint8_t>(flags & (OPEN_WRITE | OPEN_APPEND | OPEN_NO_UPDATE));
        std::uint16_t s = StreamOpen(rt, path, mode);
        if (!StreamOk(s)) return s;
        return ResultWhole(rt, c.mark, s);
    }
    if (!ArgIsText(c.args, 1)) {
        std::int16_t ch;
        if (StatusCode st = ArgInt(rt, c.args, 1, 0, &ch)) return st;
        // The console and the standard streams stay open.
        if (ch > 2) StreamClose(rt, static_cast<std::uint16_t>(ch));
        return ResultWhole(rt, c.mark, 0);
    }
    return ResultStatus(rt, c.mark, ApplyFileSet(rt, c.args.value[0], 1));
}

// The data-file functions by number, taken as the other built-in functions
// take theirs.
struct DataFunction {
    std::uint16_t number;
    FunctionShape shape;
};
const DataFunction kDataFunctions[] = {
    {FN_FLEN, {FnFileLength, 1, 1, kEvalAll}},
    {FN_FILEFIND, {FnFileFind, 1, 4, kEvalAll}},
    {FN_FILEREL, {FnFileRel, 3, kAnyCount, 0}},
    {FN_FILELOCATE, {FnFileLocate, 0, 2, kEvalAll}},
    {FN_FILESEL, {FnFileSel, 1, 2, kEvalAll}},
    {FN_FLDS, {FnFields, 1, 2, 0}},
    {FN_KEY, {FnKey, 0, 4, kEvalAll}},
    {FN_IER, {FnIer, 0, 1, kEvalAll}},
};

// The table is searched in order, and a number not in it is a syntax error.
StatusCode RunDataFunction(ExprLayer& rt, const FunctionCall& call) {
    for (const DataFunction& d : kDataFunctions)
        if (d.number == call.number) return RunFunctionBody(rt, call, d.shape);
    return ST_SINTAXERROR;
}

}  // namespace

void InstallDataFileFunctions(DataLayer& rt) {
    // Every data-file function number points to the one dispatcher, which finds the shape again by
    // the call's number.
    for (const DataFunction& d : kDataFunctions) rt.eval.functions[d.number] = &RunDataFunction;
}

// FILESEL with one text: a file set pushed on the stack and applied, or
// RESTORE going back to the set before.
StatusCode ApplyFileSet(DataLayer& rt, TextRef set, std::uint8_t lastDefault) {
    if (set.view() == "RESTORE") {
        // RESTORE with an empty stack is an error. Otherwise the top set is popped and the one
        // beneath is reapplied; when none remains, the empty string closes every file.
        if (SlotCount(rt, kFileSetTable) == 0) {
            RecordErrorText(rt, ST_INTERNALERROR, set, false);
            return RecordError(rt, 1, MOD_DATAFILE, ST_INTERNALERROR, ST_INTERNALERROR);
        }
        if (StatusCode st = SlotPop(rt, kFileSetTable)) return st;
        AreaMark m = TakeMark(rt);
        TextRef modes = SlotCount(rt, kFileSetTable) ? SlotTop(rt, kFileSetTable) : TextEmpty();
        StatusCode st = AreaCopy(rt, modes);
        if (!st) st = OpenFiles(rt, AreaLast(rt));
        ReleaseToMark(rt, m);
        return st;
    }
    const int files = FileCount(rt);
    // Files the set does not name keep mode 0 and are therefore closed.
    char modes[kDataFiles] = {};
    int last = 0;
    const std::uint16_t items = ListCount(set, ',');
    for (int i = 1; i <= items; ++i) {
        TextRef item = ListField(set, ',', i);
        TextRef name = TrimText(ListField(item, ';', 1), TRIM_BOTH);
        int f = FileNumberByName(rt, name);
        // An unknown name stops everything before the push, so no file is opened or closed.
        if (f < 1 || f > files) {
            RecordErrorText(rt, ST_FILEOPENING, name, false);
            return RecordError(rt, 1, MOD_DATAFILE, ST_FILEOPENING, ST_FILEOPENING);
        }
        TextRef mode = TrimText(ListField(item, ';', 2), TRIM_BOTH);
        // An item without a mode gets 1, except the last item, which gets lastDefault. A name
        // listed twice takes the later mode.
        modes[f - 1] = static_cast<char>(mode.n ? TextToInt(mode) & 0xFF : 1);
        if (i == items && !mode.n) modes[f - 1] = static_cast<char>(lastDefault);
        last = f;
    }
    // The last named file becomes current. For example, "A;3,B" with A and B as files 1 and 2 of
    // three gives the modes 3, 9 and 0.
    if (last) modes[last - 1] = static_cast<char>(modes[last - 1] | kModeCurrent);
    TextRef bytes{modes, static_cast<std::uint16_t>(files)};
    // The set is pushed before it is applied, so RESTORE has it to pop.
    if (StatusCode st = SlotPush(rt, kFileSetTable, bytes)) return st;
    return OpenFiles(rt, bytes);
}

}  // namespace tessera
