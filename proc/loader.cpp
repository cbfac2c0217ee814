/*
 * Compiles procedure text into a CompiledProc whose arrays all live in one pool block, and keeps
 * loaded procedures in the table kProcTable. CompileLines reads the lines twice through a caller's
 * source. MeasureLines totals the sizes and refuses what cannot fit, then AllocateBlock lays out
 * the block and FillLines copies codes, texts, entries and a temporary label table. ResolveTargets
 * then sets every jump target. LoadProcedure queues a file's lines, compiles and removes them, and
 * appends the record to the table.
 */
#include <cstdio>
#include <cstring>

#include "core/errors.h"
#include "format/errorlog.h"
#include "core/mem.h"
#include "core/paths.h"
#include "proc/runtime.h"
#include "core/slots.h"
#include "core/streams.h"
#include "core/textops.h"
#include "proc/procedures.h"
#include "proc/runner.h"

namespace tessera {

// A statement's code is its keyword's position in this list, counted from 1, and 0 means a line
// with no keyword. The PC_ codes compared below must equal these positions, so the list's order
// must not change without them.
const char kProcKeywords[] =
    "GOTO,GOSUB,CALL,RETURN,ENDIF,LOOP,LOOP_WHILE,LOOP_UNTIL,ELSE,IF,IF_TRUE,DO_WHILE,IF_FALSE,"
    "DO_UNTIL,DO,DEF_FN,LOCALVARS,END,ACCEPT,BOUNDS,COLOR,CONNECT,DEVICE,DLOCATE,DPRINT,"
    "ENDDEVICE,EXPORT,FILESELECT,IMPORT,KILL,LOADSTRUCT,LOCATE,MESSAGE,PRINT,SHELL,READ,REMOTE,"
    "REPORT,DOCPRINT,WAIT,WINMENU,WINOPEN,WINCLOSE,WINSELECT,WINPROG,RC_DELETE,RC_INSERT,"
    "RC_UPDATE,RC_WRITE,FILESTRUCT,FILESCAN,STATSTEPS,SYSTEM";

TextRef ProcKeywordList() { return TextView(kProcKeywords, sizeof kProcKeywords - 1); }

TextRef KeywordOf(std::uint16_t code) {
    // Code 0 has no keyword and gives an empty text. Any other code gives that item of the list,
    // so code 1 gives GOTO.
    if (code == 0) return TextEmpty();
    return ListField(ProcKeywordList(), ',', code);
}

TextRef ProcLineText(const CompiledProc& proc, std::size_t index) {
    if (!proc.texts || index >= proc.lineCount) return TextEmpty();
    std::size_t start = proc.textStarts[index];
    std::size_t end = index + 1 < proc.lineCount ? std::size_t(proc.textStarts[index + 1]) - 1
                                                 : std::size_t(proc.textsLength);
    return TextRef{proc.texts + start, static_cast<std::uint16_t>(end - start)};
}

// The DEF_FN names as one comma list, in order of appearance; item k, counted from 1, starts at
// line entryLines[k-1].
TextRef ProcEntryNames(const CompiledProc& proc) {
    if (!proc.entryNames) return TextEmpty();
    return TextRef{proc.entryNames, proc.entryNamesLength};
}

namespace {

constexpr std::size_t kLimit16 = 0xFFFF;

enum class LineKind { Dropped, Label, Entry, Code };

struct Classified {
    LineKind kind = LineKind::Dropped;
    std::uint16_t code = 0;
    TextRef text;  // the statement text, the label's or the entry's name
};

// Classifies one line. Upper-casing the first word may build a string in the
// area; the caller releases it.
Classified ClassifyLine(ProcLayer& rt, TextRef keywords, TextRef line) {
    Classified c;
    TextRef t = TrimText(line, TRIM_BOTH);
    if (t.n == 0) return c;
    // Lines starting with ';', '#' or '/' are comments. A leading NUL also matches, since strchr
    // finds the string's terminator.
    if (std::strchr(";#/", t.p[0])) return c;
    std::uint16_t blank = FindChar(t, ' ', 0, SEARCH_QUOTES);
    TextRef word = blank == kNotFound ? t : SubText(t, 0, blank);
    TextRef rest = blank == kNotFound ? TextEmpty()
                                      : TrimText(TextRef{t.p + blank + 1,
                                                         static_cast<std::uint16_t>(t.n - blank - 1)},
                                                 TRIM_BOTH);
    // A label's name is the first word without its colon, so ':top' names top, and the rest of the
    // line is ignored.
    if (word.p[0] == ':') {
        c.kind = LineKind::Label;
        c.text = TextRef{word.p + 1, static_cast<std::uint16_t>(word.n - 1)};
        return c;
    }
    // An exact match is tried first, then an upper-cased copy, so 'goto' is found as GOTO;
    // ListFind gives 0 when nothing matches.
    std::uint16_t code = ListFind(keywords, word, ',');
    if (code == 0) {
        TextRef upper = ChangeCase(rt, word, CASE_UPPER);
        if (upper.ok()) code = ListFind(keywords, upper, ',');
    }
    if (code == PC_DEF_FN) {
        c.kind = LineKind::Entry;
        c.text = rest;
        return c;
    }
    c.kind = LineKind::Code;
    c.code = code;
    // A keyword line keeps only its operand. A line with no keyword, such as 'X=1', keeps its
    // whole trimmed text.
    c.text = code ? rest : t;
    return c;
}

// ELSE is both a closer and an opener: it ends the IF part and starts the part that ENDIF ends.
bool IsCloser(std::uint16_t code) {
    return code == PC_ENDIF || code == PC_LOOP || code == PC_LOOP_WHILE ||
           code == PC_LOOP_UNTIL || code == PC_ELSE;
}

bool IsOpener(std::uint16_t code) {
    return code == PC_ELSE || code == PC_IF || code == PC_IF_TRUE || code == PC_DO_WHILE ||
           code == PC_IF_FALSE || code == PC_DO_UNTIL || code == PC_DO;
}

// Conditional blocks and loops do not close each other.
bool IsLoopCode(std::uint16_t code) {
    // ResolveTargets compares this for a closer and its opener only to write a warning; a mixed
    // pair still closes.
    return code == PC_DO || code == PC_DO_WHILE || code == PC_DO_UNTIL || code == PC_LOOP ||
           code == PC_LOOP_WHILE || code == PC_LOOP_UNTIL;
}

// The name lies at nameOffset in the label name buffer. The line field is the index, from 0, of
// the code line that follows the label.
struct LabelRec {
    std::uint32_t nameOffset;
    std::uint16_t nameLength;
    std::uint16_t line;
};

struct Sizes {
    std::uint32_t lines = 0;
    std::size_t textBytes = 0;
    std::uint32_t labels = 0;
    std::size_t labelBytes = 0;
    std::uint32_t entries = 0;
    std::size_t entryBytes = 0;  // with the commas
};

// Records st for the compiler module, adds the detail when there is one, and returns st.
StatusCode Fail(ProcLayer& rt, StatusCode st, TextRef detail) {
    RecordError(rt, 1, MOD_EXEC_COMPILER, st, st);
    if (detail.ok() && detail.n) RecordErrorText(rt, st, detail, true);
    return st;
}

// A detail text naming a code line; built.
TextRef LineDetail(ProcLayer& rt, const char* format, std::uint32_t line) {
    char number[12];
    std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(line));
    return FormatText(rt, kMaxText, format, number);
}

// First pass: what the block will hold. Also refuses what cannot be stored.
StatusCode MeasureLines(ProcLayer& rt, TextRef keywords, ProcLineSource source, void* context,
                        std::uint32_t count, Sizes* s) {
    // Each line's area use, including an upper-cased keyword, is released before the next line is
    // read.
    for (std::uint32_t i = 0; i < count; ++i) {
        AreaMark m = TakeMark(rt);
        TextRef line = source(rt, context, i);
        if (!line.ok()) return TextStatus(line);
        Classified c = ClassifyLine(rt, keywords, line);
        StatusCode st = ST_OK;
        TextRef detail = TextEmpty();
        switch (c.kind) {
            case LineKind::Dropped:
                break;
            case LineKind::Label:
                if (++s->labels > kMaxLabels) st = ST_OUTOFMEMORY;
                s->labelBytes += c.text.n;
                break;
            case LineKind::Entry:
                if (++s->entries > kMaxEntries) {
                    st = ST_OUTOFMEMORY;
                } else if (FindAnyChar(c.text, TextView(",'\"", 3)) != kNotFound) {
                    // The names are kept as a comma list; these bytes would
                    // split or join its items.
                    st = ST_SINTAXERROR;
                    detail = FormatText(rt, kMaxText,
                                        "\r\nEntry name '%.*s' before line %u (+ remmarks) not valid",
                                        int(c.text.n), c.text.p, unsigned(s->lines + 1));
                }
                // Every name after the first adds a comma: names 'A' and 'BC' take 1 + 3 = 4
                // bytes, the list 'A,BC'.
                s->entryBytes += c.text.n + (s->entries > 1 ? 1 : 0);
                if (!st && s->entryBytes > kLimit16) st = ST_OUTOFMEMORY;
                break;
            case LineKind::Code:
                ++s->lines;
                if (std::memchr(c.text.p, 0, c.text.n)) {
                    // A NUL byte would split the joined statement texts.
                    st = ST_BADINPUTDATA;
                    detail = LineDetail(rt, "\r\nNUL byte in line %s (+ remmarks)", s->lines);
                }
                s->textBytes += c.text.n;
                // The joined texts need one NUL between lines, so three 10-byte lines take 32
                // bytes. This total and the line count must stay within 16 bits.
                if (!st && (s->lines > kLimit16 || s->textBytes + s->lines - 1 > kLimit16))
                    st = ST_OUTOFMEMORY;
                break;
        }
        if (st) {
            StatusCode r = Fail(rt, st, detail);
            ReleaseToMark(rt, m);
            return r;
        }
        ReleaseToMark(rt, m);
    }
    return ST_OK;
}

// State that the fill and resolve passes share: the record being built, plus a label table in a
// separate work block.
struct Building {
    TextRef file;  // named in the warnings
    CompiledProc rec;
    LabelRec* labels = nullptr;
    char* labelNames = nullptr;
    std::uint32_t labelCount = 0;
};

// Second reading: fills the block's line array, texts and entries, and the
// working label table.
StatusCode FillLines(ProcLayer& rt, TextRef keywords, ProcLineSource source, void* context,
                     std::uint32_t count, Building* b) {
    CompiledProc& r = b->rec;
    std::size_t textAt = 0, labelAt = 0, entryAt = 0;
    std::uint16_t lines = 0, entries = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        AreaMark m = TakeMark(rt);
        TextRef line = source(rt, context, i);
        if (!line.ok()) return TextStatus(line);
        Classified c = ClassifyLine(rt, keywords, line);
        switch (c.kind) {
            case LineKind::Dropped:
                break;
            case LineKind::Label: {
                // MeasureLines sized this table, so the source must give the same lines on both
                // readings.
                LabelRec& l = b->labels[b->labelCount++];
                l.nameOffset = static_cast<std::uint32_t>(labelAt);
                l.nameLength = c.text.n;
                // Labels and entries point at the index of the next code line; one that follows
                // the last code line gets lineCount.
                l.line = lines;
                if (c.text.n) std::memcpy(b->labelNames + labelAt, c.text.p, c.text.n);
                labelAt += c.text.n;
                break;
            }
            case LineKind::Entry:
                if (entries) r.entryNames[entryAt++] = ',';
                if (c.text.n) std::memcpy(r.entryNames + entryAt, c.text.p, c.text.n);
                entryAt += c.text.n;
                r.entryLines[entries++] = lines;
                break;
            case LineKind::Code:
                // A NUL separator goes before every text but the first, and the recorded start is
                // after it, as ProcLineText expects.
                if (lines) r.texts[textAt++] = '\0';
                r.textStarts[lines] = static_cast<std::uint16_t>(textAt);
                if (c.text.n) std::memcpy(r.texts + textAt, c.text.p, c.text.n);
                textAt += c.text.n;
                r.lines[lines++] = ProcLine{c.code, 0};
                break;
        }
        ReleaseToMark(rt, m);
    }
    return ST_OK;
}

// Linear, byte-exact and case-sensitive; with duplicate names the first label wins.
std::uint16_t FindLabel(const Building& b, TextRef name) {
    for (std::uint32_t i = 0; i < b.labelCount; ++i) {
        const LabelRec& l = b.labels[i];
        if (l.nameLength == name.n && std::memcmp(b.labelNames + l.nameOffset, name.p, name.n) == 0)
            return static_cast<std::uint16_t>(i);
    }
    return kNotFound;
}

// Any closer ends the innermost open block, as applications may rely on;
// a loop ended by a conditional's closer (or the other way round) is written
// to the error log, one line per pair.
void WarnMismatch(ProcLayer& rt, TextRef file, const CompiledProc& r, std::uint32_t opener,
                  std::uint32_t closer) {
    AreaMark m = TakeMark(rt);
    TextRef open = KeywordOf(r.lines[opener - 1].code), close = KeywordOf(r.lines[closer - 1].code);
    TextRef line = FormatText(rt, kMaxText,
                              "Warning: procedure %.*s: %.*s in line %u (+ remmarks) is ended by "
                              "%.*s in line %u (+ remmarks)",
                              int(file.n), file.p, int(open.n), open.p, unsigned(opener),
                              int(close.n), close.p, unsigned(closer));
    if (line.ok()) ErrorLogWrite(rt, line, TextEmpty());
    ReleaseToMark(rt, m);
}

// Resolves the jump targets: labels, and the block structure.
StatusCode ResolveTargets(ProcLayer& rt, Building& b) {
    CompiledProc& r = b.rec;
    // Indices, from 0, of the openers not yet closed, with the innermost on top.
    std::uint16_t open[kMaxOpenBlocks];
    int depth = 0;
    for (std::uint32_t n = 1; n <= r.lineCount; ++n) {
        ProcLine& line = r.lines[n - 1];
        std::uint16_t code = line.code;
        if (code == PC_GOTO || code == PC_GOSUB) {
            TextRef label = ProcLineText(r, n - 1);
            std::uint16_t k = FindLabel(b, label);
            if (k == kNotFound) {
                char number[12];
                std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(n));
                AreaMark m = TakeMark(rt);
                TextRef d = FormatText(rt, kMaxText,
                                       "\r\nLabel '%.*s' in line %s (+ remmarks) not found",
                                       int(label.n), label.p, number);
                StatusCode st = Fail(rt, ST_SINTAXERROR, d);
                ReleaseToMark(rt, m);
                return st;
            }
            // The jump target is the index of the first code line after the label.
            line.target = b.labels[k].line;
        }
        // Closers are handled before openers, so ELSE pops the block it ends before pushing
        // itself.
        if (IsCloser(code)) {
            if (depth == 0) {
                AreaMark m = TakeMark(rt);
                StatusCode st = Fail(rt, ST_SINTAXERROR,
                                     LineDetail(rt,
                                                "\r\nFinal of Conditional or loop without \r\nBegin "
                                                "(Loop, Endif...) in line %s (+ remmarks)",
                                                n));
                ReleaseToMark(rt, m);
                return st;
            }
            // The opener's target becomes n, the index of the line after the closer, and the
            // closer's target becomes the opener's index. An IF at index 2 with its ENDIF at index
            // 5 (n 6) gives IF 6 and ENDIF 2. With an ELSE between them, IF jumps past the ELSE
            // and ELSE jumps past the ENDIF.
            std::uint16_t o = open[--depth];
            if (IsLoopCode(code) != IsLoopCode(r.lines[o].code)) WarnMismatch(rt, b.file, r, o + 1u, n);
            r.lines[o].target = static_cast<std::uint16_t>(n);
            line.target = o;
        }
        if (IsOpener(code)) {
            if (depth == kMaxOpenBlocks) return Fail(rt, ST_OUTOFMEMORY, TextEmpty());
            open[depth++] = static_cast<std::uint16_t>(n - 1);
        }
    }
    if (depth > 0) {
        // An opener whose block never ends would jump to line 0 when it skips.
        std::uint16_t o = open[depth - 1];
        AreaMark m = TakeMark(rt);
        StatusCode st = Fail(rt, ST_SINTAXERROR,
                             LineDetail(rt,
                                        "\r\nBegin of Conditional or loop without \r\nFinal "
                                        "(Loop, Endif...) in line %s (+ remmarks)",
                                        o + 1u));
        ReleaseToMark(rt, m);
        return st;
    }
    return ST_OK;
}

// Lays the arrays out in one block: the return stack, the line array, the
// entry lines, the text starts, the entry names and the joined texts.
StatusCode AllocateBlock(ProcLayer& rt, const Sizes& s, CompiledProc* r) {
    // One NUL between each pair of lines; no lines means no texts.
    std::size_t textsLength = s.lines ? s.textBytes + s.lines - 1 : 0;
    std::size_t size = 2 * kReturnStackSize + sizeof(ProcLine) * s.lines + 2 * s.entries +
                       2 * s.lines + s.entryBytes + textsLength;
    // A size of 0 is requested as 1, so even an empty procedure owns a block that can be freed.
    auto* block = static_cast<unsigned char*>(PoolAlloc(rt, MOD_EXEC_COMPILER, size ? size : 1));
    if (!block) return ST_OUTOFMEMORY;
    // Zeroing starts the return stack and every target at 0.
    std::memset(block, 0, size ? size : 1);
    unsigned char* at = block;
    r->block = block;
    r->returnStack = reinterpret_cast<std::uint16_t*>(at);
    at += 2 * kReturnStackSize;
    r->lines = reinterpret_cast<ProcLine*>(at);
    at += sizeof(ProcLine) * s.lines;
    r->entryLines = reinterpret_cast<std::uint16_t*>(at);
    at += 2 * s.entries;
    r->textStarts = reinterpret_cast<std::uint16_t*>(at);
    at += 2 * s.lines;
    r->entryNames = reinterpret_cast<char*>(at);
    at += s.entryBytes;
    r->texts = reinterpret_cast<char*>(at);
    r->textsLength = static_cast<std::uint16_t>(textsLength);
    r->lineCount = static_cast<std::uint16_t>(s.lines);
    r->entryCount = static_cast<std::uint16_t>(s.entries);
    r->entryNamesLength = static_cast<std::uint16_t>(s.entryBytes);
    return ST_OK;
}

struct QueueSource {
    std::uint16_t first;  // the entry of table 37 that holds line 0
};

TextRef QueueLine(ProcLayer& rt, void* context, std::uint32_t i) {
    auto* q = static_cast<QueueSource*>(context);
    return SlotGet(rt, kLineQueue, q->first + i);
}

// A name with a backslash, slash or colon is used as a path as it stands; any other name is placed
// in the default folder.
bool HasOwnFolder(TextRef name) {
    return FindAnyChar(name, TextView("\\/:", 3)) != kNotFound;
}

}  // namespace

StatusCode CompileLines(ProcLayer& rt, TextRef keywords, ProcLineSource source, void* context,
                        std::uint32_t count, CompiledProc* out, TextRef file) {
    if (!out || !source) return ST_BADINPUTDATA;
    *out = CompiledProc{};
    // The runner is reachable from expressions as soon as anything compiles.
    ProcInstallRunner(rt);
    Sizes s;
    // Measuring first means nothing is allocated for text that would be refused.
    if (StatusCode st = MeasureLines(rt, keywords, source, context, count, &s)) return st;
    Building b;
    b.file = file.ok() ? file : TextEmpty();
    if (StatusCode st = AllocateBlock(rt, s, &b.rec)) return Fail(rt, st, TextEmpty());
    std::size_t labelSize = sizeof(LabelRec) * s.labels + s.labelBytes;
    unsigned char* work = nullptr;
    // With no labels there is no work block, so FindLabel finds nothing and any GOTO fails as an
    // unknown label.
    if (labelSize) {
        work = static_cast<unsigned char*>(PoolAlloc(rt, MOD_EXEC_COMPILER, labelSize));
        if (!work) {
            PoolFree(rt, MOD_EXEC_COMPILER, b.rec.block);
            return Fail(rt, ST_OUTOFMEMORY, TextEmpty());
        }
        b.labels = reinterpret_cast<LabelRec*>(work);
        b.labelNames = reinterpret_cast<char*>(work + sizeof(LabelRec) * s.labels);
    }
    StatusCode st = FillLines(rt, keywords, source, context, count, &b);
    if (!st) st = ResolveTargets(rt, b);
    // The label table is needed only to resolve targets, so it is freed whatever the outcome.
    if (work) PoolFree(rt, MOD_EXEC_COMPILER, work);
    if (st) {
        // On failure the block is freed, and *out keeps the empty record set at the start.
        PoolFree(rt, MOD_EXEC_COMPILER, b.rec.block);
        return st;
    }
    *out = b.rec;
    return ST_OK;
}

StatusCode CompileProcedure(ProcLayer& rt, TextRef keywords, std::uint16_t count,
                            CompiledProc* out, TextRef file) {
    std::uint16_t queued = SlotCount(rt, kLineQueue);
    if (count > queued) count = queued;
    QueueSource q{static_cast<std::uint16_t>(queued - count)};
    StatusCode st = CompileLines(rt, keywords, QueueLine, &q, count, out, file);
    // Removed from the back, so that only the tail of the slot texts moves.
    for (std::uint16_t i = count; i > 0; --i) SlotDelete(rt, kLineQueue, q.first + i - 1);
    return st;
}

std::uint16_t LoadedProcedureCount(ProcLayer& rt) { return ArrayCount(rt, kProcTable); }

CompiledProc* LoadedProcedure(ProcLayer& rt, std::uint16_t index) {
    if (index >= LoadedProcedureCount(rt)) return nullptr;
    return static_cast<CompiledProc*>(ArrayElement(rt, kProcTable, index));
}

// Returns the new table index on success, otherwise a status; both share the 16-bit result.
std::uint16_t LoadProcedure(ProcLayer& rt, TextRef name) {
    // A failed name's status below 122 becomes ST_BADINPUTDATA, and a status of 122 or more is
    // passed on.
    if (StatusCode st = TextStatus(name)) return st < 122 ? ST_BADINPUTDATA : st;
    if (LoadedProcedureCount(rt) >= kProcTableMax)
        return RecordError(rt, 1, MOD_EXEC_COMPILER, ST_INTERNALERROR, ST_INTERNALERROR);
    AreaMark m = TakeMark(rt);
    // The name may be a view of a slot, which reading the file moves.
    if (StatusCode st = AreaCopy(rt, name)) return st;
    name = AreaLast(rt);
    TextRef path = HasOwnFolder(name) ? name : PathInFolder(rt, name, FOLDER_DEFAULT);
    // 0xFFFF marks a failed load, or a path that could not be built.
    std::uint16_t n = path.ok() ? FileLoadLines(rt, path, 0, 0, kLineQueue) : 0xFFFF;
    if (n == 0xFFFF || n == 0) {
        // A file with bytes that did not load whole is too large for the
        // line queue and the 16-bit tables behind it.
        StatusCode st = path.ok() && FileSize(rt, path) > 0 ? ST_OUTOFMEMORY : ST_FILENOTFOUND;
        RecordError(rt, 1, MOD_EXEC_COMPILER, st, 0);
        RecordErrorText(rt, 0, name, true);
        ReleaseToMark(rt, m);
        return st;
    }
    CompiledProc rec;
    StatusCode st = CompileProcedure(rt, ProcKeywordList(), n, &rec, name);
    // The area is released only after compiling, because warnings name the file through this copy.
    ReleaseToMark(rt, m);
    if (st) return st;
    std::uint16_t index = LoadedProcedureCount(rt);
    // The record is appended at the old count, which becomes its index; if it cannot be stored,
    // its block is freed.
    if (!ArrayWrite(rt, kProcTable, index, &rec, sizeof rec)) {
        PoolFree(rt, MOD_EXEC_COMPILER, rec.block);
        return RecordError(rt, 1, MOD_EXEC_COMPILER, ST_INTERNALERROR, ST_INTERNALERROR);
    }
    return index;
}

StatusCode UnloadProcedure(ProcLayer& rt, std::uint16_t index, std::int16_t pool) {
    if (index >= kProcTableMax) return index;
    CompiledProc* rec = LoadedProcedure(rt, index);
    if (!rec) return ST_STRUCTMEMERROR;
    // The block is freed before the table entry is deleted; if freeing fails, the entry stays.
    if (StatusCode st = PoolFree(rt, pool, rec->block)) return st;
    return ArrayDelete(rt, kProcTable, index);
}

std::uint16_t FindLoadedBlock(ProcLayer& rt, const unsigned char* block) {
    std::uint16_t n = LoadedProcedureCount(rt);
    for (std::uint16_t i = 0; i < n; ++i)
        if (LoadedProcedure(rt, i)->block == block) return i;
    return kNotFound;
}

void UnloadAllProcedures(ProcLayer& rt) {
    // Unloads from the last entry. A failed unload would leave the count unchanged and repeat the
    // loop forever, so the whole table is freed instead.
    while (std::uint16_t n = LoadedProcedureCount(rt)) {
        if (UnloadProcedure(rt, static_cast<std::uint16_t>(n - 1)) != ST_OK) {
            ArrayFree(rt, kProcTable);
            return;
        }
    }
}

// Searches from the newest procedure, so its entry hides an earlier one of the same name.
EntryPoint FindEntry(ProcLayer& rt, TextRef name) {
    EntryPoint e;
    for (std::uint16_t i = LoadedProcedureCount(rt); i > 0; --i) {
        CompiledProc* rec = LoadedProcedure(rt, static_cast<std::uint16_t>(i - 1));
        std::uint16_t k = ListFind(ProcEntryNames(*rec), name, ',');
        if (k == 0 || k > rec->entryCount) continue;
        e.index = static_cast<std::uint16_t>(i - 1);
        e.line = rec->entryLines[k - 1];
        // Finding an entry also sets that procedure's position to the entry's line.
        rec->position = e.line;
        return e;
    }
    // When no procedure has the name, a syntax error is recorded along with the name and returned
    // in status.
    e.status = RecordError(rt, 1, MOD_EXEC_COMPILER, ST_SINTAXERROR, ST_SINTAXERROR);
    RecordErrorText(rt, 0, name, true);
    return e;
}

}  // namespace tessera
