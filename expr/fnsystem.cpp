// Built-in functions over the run-time's own stores and files: the text slot
// tables (_$, ENVRON$), reading and writing files and channels (READ$,
// WRITE, the channels of FILESEL) and the settings files written by WRITE.
#include <cstring>

#include "core/errors.h"
#include "core/logs.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "expr/runtime.h"
#include "core/slots.h"
#include "core/streams.h"
#include "core/textops.h"
#include "expr/eval.h"
#include "expr/fnbodies.h"
#include "expr/scan.h"
#include "expr/variables.h"

namespace tessera {

namespace {

// Tables from this number on are stacks: pushed, read at the top, popped.
constexpr int kFirstStackTable = 30;
constexpr char kEndOfFileByte = 26;

// Positions of WRITE and READ$ (whole numbers).
constexpr std::int64_t kAtEnd = -1;         // WRITE: append; READ$ of a channel: here
constexpr std::int64_t kSettings = -2;      // WRITE: merge as settings
constexpr std::int64_t kReplace = -3;       // WRITE: empty the file first
constexpr std::int64_t kMaxPosition = 0xFFFFFFFFLL;

bool Rooted(TextRef p) {
    return p.n && (p.p[0] == '\\' || p.p[0] == '/' || (p.n > 1 && p.p[1] == ':'));
}

// The path of a settings file: as a statement file is found, so that the
// file written is the one run.
TextRef SettingsPath(ExprLayer& rt, TextRef name) {
    TextRef path = ExpandPathMacros(rt, name);
    if (path.ok() && !Rooted(path)) path = PathInFolder(rt, path, FOLDER_DEFAULT);
    return path;
}

void LogReadFailure(ExprLayer& rt, TextRef what) {
    AreaMark m = TakeMark(rt);
    TextRef line = JoinWith(rt, TextFromC("READ$: cannot read"), TextFromC(" "), what);
    if (line.ok()) LogLine(rt, line, LOG_ALWAYS);
    ReleaseToMark(rt, m);
}

// A text as a literal of the language that reads back as exactly that text:
// pieces in apostrophes or in double quotes, joined with '+' when the text
// holds both.
TextRef TextLiteral(ExprLayer& rt, TextRef value) {
    if (FindChar(value, '\'') == kNotFound) return Enclose(rt, value, '\'');
    if (FindChar(value, '"') == kNotFound) return Enclose(rt, value, '"');
    std::size_t pieces = 0, i = 0;
    auto runEnd = [&](std::size_t from, char stop) {
        const void* hit = std::memchr(value.p + from, stop, value.n - from);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - value.p) : std::size_t(value.n);
    };
    for (i = 0; i < value.n; ++pieces) i = runEnd(i, value.p[i] == '\'' ? '"' : '\'');
    std::size_t total = value.n + 3 * pieces - 1;
    if (total > kMaxText) return TextFail(ST_STRINGTOOLONG);
    TextRef out;
    if (StatusCode st = AreaAlloc(rt, total, &out)) return TextFail(st);
    char* w = AreaLastBytes(rt);
    std::size_t k = 0;
    for (i = 0; i < value.n;) {
        char quote = value.p[i] == '\'' ? '"' : '\'';
        std::size_t end = runEnd(i, quote);
        if (k) w[k++] = '+';
        w[k++] = quote;
        std::memcpy(w + k, value.p + i, end - i);
        k += end - i;
        w[k++] = quote;
        i = end;
    }
    return out;
}

// The name of an assignment: the text before its first '=' outside quotes.
TextRef AssignedName(TextRef stmt) {
    std::uint16_t eq = FindChar(stmt, '=', 0, SEARCH_QUOTES);
    if (eq == kNotFound) return TextFail(ST_UNDEFINED);
    return TrimText(TextRef{stmt.p, eq}, TRIM_BOTH);
}

bool IsVariableName(TextRef name) {
    if (!name.ok() || name.n == 0 || name.at(0) < 'A') return false;
    int kind = KindOfName(name);
    if (kind != VAR_INT && kind != VAR_TEXT && kind != VAR_NUMBER) return false;
    for (std::size_t i = 0; i < name.n; ++i) {
        char ch = name.p[i];
        if (std::strchr(kOperatorClass, ch) || ch == '\'' || ch == '"' || ch == '{' || ch == ' ' ||
            ch == '\t' || ch == '\0')
            return false;
    }
    return true;
}

// True when the statements of a list hold an assignment to the name, at
// positions after `from` (1-based statement numbers).
bool AssignsLater(TextRef list, int from, TextRef name) {
    std::uint16_t n = ArgumentCount(list);
    for (int i = from + 1; i <= n; ++i) {
        TextRef other = AssignedName(TrimText(ArgumentText(list, i), TRIM_BOTH));
        if (other.ok() && other.view() == name.view()) return true;
    }
    return false;
}

bool AssignsEarlier(TextRef list, int upTo, TextRef name) {
    for (int i = 1; i < upTo; ++i) {
        TextRef other = AssignedName(TrimText(ArgumentText(list, i), TRIM_BOTH));
        if (other.ok() && other.view() == name.view()) return true;
    }
    return false;
}

// WRITE with position -2: the new assignments, evaluated, then the old ones
// whose names were not given again; the file is rewritten and run.
StatusCode WriteSettings(ExprLayer& rt, TextRef name, TextRef assignments) {
    AreaMark m = TakeMark(rt);
    auto fail = [&](StatusCode st) {
        ReleaseToMark(rt, m);
        return st;
    };
    TextRef path = SettingsPath(rt, name);
    if (StatusCode st = TextStatus(path)) return fail(st);
    TextRef old = FileReadJoined(rt, path, TextFromC(";"));
    if (!old.ok()) old = TextEmpty();
    TextRef out = TextEmpty();
    const TextRef sep = TextFromC(";");
    // The file's new text is kept right above this mark as it grows.
    const AreaMark base = TakeMark(rt);

    std::uint16_t count = ArgumentCount(assignments);
    for (int i = 1; i <= count; ++i) {
        TextRef item = TrimText(ArgumentText(assignments, i), TRIM_BOTH);
        if (!item.ok() || item.n == 0) continue;
        TextRef var = AssignedName(item);
        if (!IsVariableName(var)) return fail(RecordErrorText(rt, ST_SINTAXERROR, item, false));
        // A name given twice keeps its last value.
        if (AssignsLater(assignments, i, var)) continue;
        TextRef expr = SubText(item, FindChar(item, '=', 0, SEARCH_QUOTES) + 1);
        EvalOutcome o = EvalValue(rt, expr);
        if (o.status >= 122) return fail(o.status);
        TextRef value = AreaLast(rt);
        bool textName = KindOfName(var) == VAR_TEXT;
        if (o.text != textName) return fail(RecordErrorText(rt, ST_TYPEMISMATCH, item, false));
        TextRef literal;
        if (textName) {
            // A line break would split the statement when the file is read.
            if (FindAnyChar(value, TextFromC("\r\n")) != kNotFound)
                return fail(RecordErrorText(rt, ST_BADINPUTDATA, var, false));
            literal = TextLiteral(rt, value);
        } else {
            literal = NumberText(rt, NumberOf(value));
            if (literal.ok() && literal.n == 0) literal = TextFromC("0");
        }
        TextRef stmt = JoinWith(rt, var, TextFromC("="), literal);
        TextRef joined = JoinWith(rt, out, sep, stmt);
        if (StatusCode st = TextStatus(joined)) return fail(st);
        out = KeepResult(rt, base, joined);
        if (StatusCode st = TextStatus(out)) return fail(st);
    }
    std::uint16_t oldCount = ArgumentCount(old);
    for (int i = 1; i <= oldCount; ++i) {
        TextRef stmt = TrimText(ArgumentText(old, i), TRIM_BOTH);
        if (!stmt.ok() || stmt.n == 0) continue;
        TextRef var = AssignedName(stmt);
        if (var.ok()) {
            bool given = false;
            for (int k = 1; k <= count && !given; ++k) {
                TextRef other = AssignedName(TrimText(ArgumentText(assignments, k), TRIM_BOTH));
                given = other.ok() && other.view() == var.view();
            }
            if (given || AssignsEarlier(old, i, var)) continue;
        }
        TextRef joined = JoinWith(rt, out, sep, stmt);
        if (StatusCode st = TextStatus(joined)) return fail(st);
        out = KeepResult(rt, base, joined);
        if (StatusCode st = TextStatus(out)) return fail(st);
    }
    StatusCode st = FileWriteCheck(rt, path, kFileReplace, out.p, out.n);
    if (!st) st = ExecStatementFile(rt, path, STMT_FILE_REQUIRED);
    return fail(st);
}

}  // namespace

// _$ (table; entry; value): an entry of a text slot table; tables from 30
// on are stacks.
StatusCode FnSlot(FnCall& c) {
    ExprLayer& rt = c.rt;
    std::int16_t table, entry;
    if (StatusCode st = ArgInt(rt, c.args, 1, kFirstStackTable, &table)) return st;
    if (StatusCode st = ArgInt(rt, c.args, 2, 0, &entry)) return st;
    if (table < 0 || table >= kSlotTables) return ST_DATAOUTBOUND;
    const bool stack = table >= kFirstStackTable;
    if (c.args.count >= 3) {
        TextRef value;
        if (StatusCode st = ArgText(c.args, 3, &value)) return st;
        StatusCode st;
        if (stack) st = SlotPush(rt, table, value);
        else if (entry < 0) return ST_SINTAXERROR;
        else st = SlotSet(rt, table, static_cast<std::size_t>(entry), value);
        if (st >= 128) return st;
    }
    if (entry >= 0) {
        TextRef v = stack ? SlotTop(rt, table) : SlotGet(rt, table, static_cast<std::size_t>(entry));
        if (!v.ok()) v = TextEmpty();
        return ResultText(rt, c.mark, v);
    }
    if (!stack) return ST_SINTAXERROR;
    for (int k = 0; k < -entry && SlotCount(rt, table) > 0; ++k)
        if (StatusCode st = SlotPop(rt, table); st >= 128) return st;
    return ResultText(rt, c.mark, TextEmpty());
}

// ENVRON$ (key; item): a key of the environment list (item 0 or 1, the
// command line), or an entry of it (item above 1).
StatusCode FnEnviron(FnCall& c) {
    ExprLayer& rt = c.rt;
    TextRef key;
    std::int16_t item;
    if (StatusCode st = ArgText(c.args, 1, &key)) return st;
    if (StatusCode st = ArgInt(rt, c.args, 2, 1, &item)) return st;
    if (item < 0) return ST_SINTAXERROR;
    TextRef entry = SlotGet(rt, 0, static_cast<std::size_t>(item));
    if (!entry.ok()) entry = TextEmpty();
    if (item > 1) return ResultText(rt, c.mark, entry);
    StatusCode st = TextKeyCopy(rt, entry, key);
    if (st == ST_UNDEFINED) return ResultText(rt, c.mark, TextEmpty());
    if (st) return st;
    return ResultText(rt, c.mark, AreaLast(rt));
}

// READ$ (file name or channel; offset; length). A file or channel that
// cannot be read gives the empty text (and a line in the log).
StatusCode FnRead(FnCall& c) {
    ExprLayer& rt = c.rt;
    std::int64_t offset, length;
    if (StatusCode st = ArgWhole(rt, c.args, 2, 0, &offset)) return st;
    if (StatusCode st = ArgWhole(rt, c.args, 3, -1, &length)) return st;
    if (length < -1 || offset > kMaxPosition) return ST_SINTAXERROR;
    if (length > std::int64_t(kMaxText)) return ST_STRINGTOOLONG;
    if (ArgIsText(c.args, 1)) {
        if (offset < 0) return ST_SINTAXERROR;
        TextRef path = ExpandPathMacros(rt, c.args.value[0]);
        if (StatusCode st = TextStatus(path)) return st;
        TextRef got = FileReadPart(rt, path, static_cast<std::uint64_t>(offset),
                                   length < 0 ? kToEnd : static_cast<std::uint16_t>(length));
        StatusCode st = TextStatus(got);
        if (st == ST_STRINGTOOLONG) return st;
        if (st) {
            LogReadFailure(rt, path);
            return ResultText(rt, c.mark, TextEmpty());
        }
        return ResultText(rt, c.mark, got);
    }
    std::int16_t ch;
    if (StatusCode st = ArgInt(rt, c.args, 1, 0, &ch)) return st;
    if (offset < kAtEnd) return ST_SINTAXERROR;
    if (ch < 0) return ResultText(rt, c.mark, TextEmpty());
    const std::uint16_t s = static_cast<std::uint16_t>(ch);
    if (length == 0) {
        if (StreamAtEnd(rt, s) == 1) {
            const char eof = kEndOfFileByte;
            return ResultText(rt, c.mark, TextRef{&eof, 1});
        }
        return ResultText(rt, c.mark, TextEmpty());
    }
    std::uint64_t pos = offset == kAtEnd ? kStreamHere : static_cast<std::uint64_t>(offset);
    // A length of -1 reads one line.
    TextRef got = StreamReadLine(rt, s, pos, length < 0 ? kReadLine : static_cast<std::uint16_t>(length));
    if (StatusCode st = TextStatus(got)) {
        if (st == ST_STRINGTOOLONG) return st;
        if (st != ST_DISKIO) {
            AreaMark m = TakeMark(rt);
            TextRef what = FormatText(rt, 32, "channel %d", int(ch));
            LogReadFailure(rt, what.ok() ? what : TextEmpty());
            ReleaseToMark(rt, m);
        }
        return ResultText(rt, c.mark, TextEmpty());
    }
    return ResultText(rt, c.mark, got);
}

// WRITE (file name or channel; position; text).
StatusCode FnWrite(FnCall& c) {
    ExprLayer& rt = c.rt;
    std::int64_t pos;
    TextRef text;
    if (StatusCode st = ArgWhole(rt, c.args, 2, 0, &pos)) return st;
    if (StatusCode st = ArgText(c.args, 3, &text)) return st;
    if (pos > kMaxPosition) return ST_SINTAXERROR;
    if (ArgIsText(c.args, 1)) {
        TextRef name = c.args.value[0];
        if (pos == kSettings) return ResultStatus(rt, c.mark, WriteSettings(rt, name, text));
        std::uint64_t at;
        if (pos == kAtEnd) at = kFileAppend;
        else if (pos == kReplace) at = kFileReplace;
        else if (pos >= 0) at = static_cast<std::uint64_t>(pos);
        else return ST_SINTAXERROR;
        TextRef path = ExpandPathMacros(rt, name);
        if (StatusCode st = TextStatus(path)) return st;
        return ResultStatus(rt, c.mark, FileWriteCheck(rt, path, at, text.p, text.n));
    }
    std::int16_t ch;
    if (StatusCode st = ArgInt(rt, c.args, 1, 0, &ch)) return st;
    if (pos < kAtEnd) return ST_SINTAXERROR;
    std::uint64_t at = pos == kAtEnd ? kStreamEnd : static_cast<std::uint64_t>(pos);
    std::uint16_t put = ch < 0 ? 0xFFFF : StreamWrite(rt, static_cast<std::uint16_t>(ch), at, text.p, text.n);
    return ResultWhole(rt, c.mark, put == text.n ? 0 : -1);
}

}  // namespace tessera
