/*
 * Procedures are run here from their compiled records. RunProcedure and CallProcedure keep the
 * caller's argument window and the nesting depth. RunProcedureBody then loads the file, finds the
 * entry, runs a copy of the record through RunLoopImpl, unloads what it loaded and can drop the
 * run's variables. RunLoopImpl calls RunControl over and over. RunControl runs control and
 * expression statements itself and stops at END, at a command (handed to RunCommand) or at a
 * failure. CALL pushes its evaluated arguments on the argument stack and passes their base and
 * count through rt.proc.argsPending to the very next RunProcedure, where LOCALVARS pops them.
 */
#include "proc/runner.h"

#include <cstdio>
#include <cstring>

#include "core/errors.h"
#include "proc/runtime.h"
#include "core/slots.h"
#include "core/streams.h"
#include "core/textops.h"
#include "platform/interrupt.h"
#include "proc/exprcalls.h"

namespace tessera {

namespace {

// An argument written empty is pushed as this single byte, and BindParameters turns it back into
// the empty text.
constexpr char kEmptyArgument = 27;  // ESC: an argument written empty

StatusCode RunFail(ProcLayer& rt, StatusCode st) {
    return RecordError(rt, 1, MOD_EXECRUNTIME, st, st);
}

// The detail text is attached to the record just made, and its status is what the caller gets
// back.
StatusCode RunFailDetail(ProcLayer& rt, StatusCode st, TextRef detail) {
    RecordError(rt, 1, MOD_EXECRUNTIME, st, st);
    return RecordErrorText(rt, st, detail, true);
}

// One record of the statement trace, before the statement runs.
void TraceLine(ProcLayer& rt, std::uint32_t number, std::uint16_t code, TextRef text) {
    // The trace is written only while bit kTraceBit of the _TRACE system slot is set.
    if (!SysSlotTest(rt, SYS_TRACE, kTraceBit)) return;
    AreaMark m = TakeMark(rt);
    TextRef keyword = KeywordOf(code);
    TextRef record = FormatText(rt, kMaxText, "%u\t%.*s %.*s\r\n", static_cast<unsigned>(number),
                                int(keyword.n), keyword.p, int(text.n), text.p);
    // The trace is a help for the reader: a trace that cannot be written
    // neither stops the procedure nor takes the place of its own errors.
    ErrorLocation saved = rt.errloc;
    // The current error detail is copied first so that it can be put back when the write fails and
    // records an error of its own.
    if (record.ok() && AreaCopy(rt, ErrorDetail(rt)) == ST_OK) {
        TextRef detail = AreaLast(rt);
        // A short write counts as a failed write.
        if (FileWrite(rt, TextFromC(kTraceFile), kFileAppend, record.p, record.n) != record.n) {
            rt.errloc = saved;
            RecordErrorText(rt, 0, detail, false);
        }
    }
    ReleaseToMark(rt, m);
}

// Statements run between two looks at the window system's stop key.
constexpr std::uint16_t kWindowPollStatements = 1024;

// Whether the user asked the run to stop: Ctrl+C (looked at before every
// statement) or the window system's stop key (every kWindowPollStatements).
bool StopAsked(ProcLayer& rt, RunState& s) {
    if (platform::TakeInterrupt()) return true;
    // Without a window system only Ctrl+C is looked at. Otherwise the counter makes every 1024th
    // statement poll the stop key and then start counting again.
    if (!rt.ws || ++s.sinceWindowPoll < kWindowPollStatements) return false;
    s.sinceWindowPoll = 0;
    return rt.ws->StopKeyPressed();
}

// 122, with the procedure and the line that was about to run.
StatusCode Stopped(ProcLayer& rt, const RunState& s) {
    RecordError(rt, 2, MOD_EXECRUNTIME, ST_USERCANCELED, 0);
    // The index is guarded, so a position past the last line gives code 0, an empty keyword and an
    // empty text.
    std::uint16_t code = s.position < s.proc.lineCount ? s.proc.lines[s.position].code : 0;
    TextRef keyword = KeywordOf(code);
    TextRef text = ProcLineText(s.proc, s.position);
    TextRef entry = s.entry.ok() ? s.entry : TextEmpty(), file = s.file.ok() ? s.file : TextEmpty();
    AreaMark m = TakeMark(rt);
    // The number is 1-based because the position is the line about to run. With entry MAIN, file
    // A.PRC and position 4 the detail begins "Procedure MAIN (A.PRC) stopped in line: 5".
    TextRef detail = FormatText(rt, kMaxText, "Procedure %.*s%s%.*s%s stopped in line: %u (+ remmarks):\r\n%.*s%s%.*s",
                                int(entry.n), entry.p, file.n ? " (" : "", int(file.n), file.p,
                                file.n ? ")" : "", static_cast<unsigned>(s.position + 1u),
                                int(keyword.n), keyword.p, keyword.n && text.n ? " " : "", int(text.n), text.p);
    if (detail.ok()) RecordErrorText(rt, ST_USERCANCELED, detail, false);
    ReleaseToMark(rt, m);
    return ST_USERCANCELED;
}

// Keeps a value as the run's value: the area entry right above the mark.
StatusCode KeepRunValue(ProcLayer& rt, RunState& s, TextRef value) {
    // KeepResult leaves the value right above valueMark, in place of any value kept earlier.
    // hasValue tells ReleaseToRunValue whether to spare that entry.
    TextRef kept = KeepResult(rt, s.valueMark, value);
    s.hasValue = kept.ok();
    return TextStatus(kept);
}

void ReleaseToRunValue(ProcLayer& rt, const RunState& s) {
    // Everything above the kept value is freed; with no value kept, everything above the mark
    // itself is freed.
    ReleaseToMark(rt, static_cast<AreaMark>(s.valueMark + (s.hasValue ? 1 : 0)));
}

CommandHandler FirstHandler(ProcLayer& rt) {
    // The fallback is the non-null handler in the lowest slot.
    for (CommandHandler h : rt.proc.handlers)
        if (h) return h;
    return nullptr;
}

// A command statement: its arguments evaluated and handed to the command
// handler. The position stands after the command's line.
StatusCode RunCommand(ProcLayer& rt, RunState& s, std::uint16_t code) {
    // A handler registered for this very code wins over the slot handlers.
    CommandHandler handler = code < kCommandCodes && rt.proc.byCode[code] ? rt.proc.byCode[code] : FirstHandler(rt);
    if (!handler) return RunFail(rt, ST_FEATUREREMOVED);
    AreaMark m = TakeMark(rt);
    // RunLoopImpl has already moved the position past the command, so the command's own line is
    // position - 1.
    TextRef text = ProcExpand(rt, ProcLineText(s.proc, s.position - 1u));
    if (!text.ok()) {
        ReleaseToMark(rt, m);
        return TextStatus(text);
    }
    std::uint16_t base = SlotCount(rt, kArgumentStack);
    std::uint16_t argc = 0;
    std::uint8_t kinds[kMaxCallArguments] = {};
    std::int16_t ints[kMaxCallArguments] = {};
    TextRef texts[kMaxCallArguments] = {};
    StatusCode st = ST_OK;
    // Argument fields past kMaxCallArguments are not evaluated.
    std::uint16_t wanted = text.n ? ListCount(text, ',') : 0;
    if (wanted > kMaxCallArguments) wanted = kMaxCallArguments;
    for (std::uint16_t i = 0; i < wanted && !st; ++i) {
        // A result of 0 or 1 is kept as the argument's kind, and 0 is treated as a number below.
        // Any other result ends the loop as the status.
        std::uint16_t r = ProcEval(rt, TrimText(ListField(text, ',', i + 1), TRIM_BOTH));
        if (r >= 2) {
            st = r;
        } else {
            kinds[i] = static_cast<std::uint8_t>(r);
            // Each value is parked on the argument stack while the next one is evaluated. The
            // second pass copies each back into the area, where the views handed to the handler
            // last until the release at the end.
            st = SlotPush(rt, kArgumentStack, AreaLast(rt));
            if (!st) ++argc;
        }
    }
    for (std::uint16_t i = 0; i < argc && !st; ++i) {
        if (StatusCode c = AreaCopy(rt, SlotGet(rt, kArgumentStack, base + i))) {
            st = c;
            break;
        }
        TextRef v = AreaLast(rt);
        if (kinds[i] == 0) {
            // A number reaches the handler both as an integer and as its written-out text.
            ints[i] = ProcNumberToInt(rt, v);
            texts[i] = ProcNumberText(rt, v);
            if (!texts[i].ok()) st = TextStatus(texts[i]);
        } else {
            texts[i] = v;
        }
    }
    if (!st) st = handler(rt, code, argc, kinds, ints, texts);
    // The stack is cut back to its size before the command, whether the command failed or not.
    SlotTruncate(rt, kArgumentStack, base);
    ReleaseToMark(rt, m);
    return st;
}

// Runs a procedure that the call has pushed its arguments for (the argument
// stack held base entries before them), then cuts the stack back.
StatusCode RunCalled(ProcLayer& rt, TextRef entry, TextRef file, std::uint8_t flags,
                     std::uint16_t base) {
    std::uint16_t count = SlotCount(rt, kArgumentStack);
    ProcState& ps = rt.proc;
    ps.argsPending = true;
    ps.pendingBase = base;
    // A count below base gives no arguments. RunProcedure reads these values first and clears the
    // flag, so only the run started here takes them.
    ps.pendingCount = count >= base ? static_cast<std::uint16_t>(count - base) : 0;
    StatusCode st = RunProcedure(rt, entry, file, flags);
    ps.argsPending = false;
    // Arguments the procedure left on the stack make an otherwise good run fail. For example,
    // three arguments with «LOCALVARS a,b» bind the third to b and the second to a, and the first
    // stays.
    if (st < 122 && SlotCount(rt, kArgumentStack) != base)
        st = RunFailDetail(rt, ST_SINTAXERROR, TextFromC("LOCALVARS"));
    SlotTruncate(rt, kArgumentStack, base);
    return st;
}

// An entry or file item of CALL: a text value names it; anything else (a
// number, a failure) leaves the item as written. A failure evaluating it
// leaves no trace in the error location.
TextRef CallName(ProcLayer& rt, TextRef item) {
    item = TrimText(item, TRIM_BOTH);
    if (item.n == 0) return item;
    ErrorLocation saved = rt.errloc;
    // When the detail cannot be saved, the item is taken as written without being evaluated.
    if (AreaCopy(rt, ErrorDetail(rt))) return item;
    TextRef detail = AreaLast(rt);
    std::uint16_t r = ProcEval(rt, item);
    // The text value stays in the area until the caller releases its mark.
    if (r == 1) return AreaLast(rt);
    rt.errloc = saved;
    RecordErrorText(rt, 0, detail, false);
    return item;
}

// Evaluates one argument like a function's and pushes its value.
StatusCode PushArgument(ProcLayer& rt, TextRef raw) {
    if (TrimText(raw, TRIM_BOTH).n == 0) {
        char esc = kEmptyArgument;
        return SlotPush(rt, kArgumentStack, TextRef{&esc, 1});
    }
    AreaMark m = TakeMark(rt);
    std::uint16_t r = ProcEval(rt, raw);
    // Any result below 122, number or text, has its value pushed.
    StatusCode st = r >= 122 ? r : SlotPush(rt, kArgumentStack, AreaLast(rt));
    ReleaseToMark(rt, m);
    return st;
}

// Evaluates a parenthesised argument list and pushes the values.
StatusCode PushArguments(ProcLayer& rt, TextRef list) {
    TextRef inner = TrimText(list, TRIM_BOTH);
    // One pair of outer parentheses is stripped, so "(1, 'a')" becomes "1, 'a'".
    if (inner.n >= 2 && inner.p[0] == '(' && inner.p[inner.n - 1] == ')')
        inner = TrimText(TextRef{inner.p + 1, static_cast<std::uint16_t>(inner.n - 2)}, TRIM_BOTH);
    if (inner.n == 0) return ST_OK;
    // The list ends when ProcArgumentText gives no further argument; arguments past
    // kMaxCallArguments are ignored.
    for (int n = 1; n <= kMaxCallArguments; ++n) {
        AreaMark m = TakeMark(rt);
        TextRef raw = ProcArgumentText(rt, inner, n);
        StatusCode st = raw.ok() ? PushArgument(rt, raw) : ST_OK;
        ReleaseToMark(rt, m);
        if (!raw.ok()) break;
        if (st) return st;
    }
    return ST_OK;
}

StatusCode RunLoopImpl(ProcLayer& rt, const CompiledProc& proc, std::uint8_t flags, bool* pushed,
                       TextRef entry = TextEmpty(), TextRef file = TextEmpty()) {
    *pushed = false;
    // These counts are taken at the start so that RUN_LOCAL can restore the file sets back to
    // them.
    std::uint16_t fileSets = SlotCount(rt, kFileSetStack);
    std::uint16_t files = ProcFileCount(rt);
    RunState s;
    s.proc = proc;
    s.entry = entry;
    s.file = file;
    s.position = proc.position;
    // A stored depth past the stack size is treated as an empty return stack.
    s.returnDepth = proc.returnDepth <= kReturnStackSize ? proc.returnDepth : 0;
    // The run works on its own copy of the return stack, so runs of one procedure at several
    // levels do not share it.
    if (proc.returnStack && s.returnDepth)
        std::memcpy(s.returnStack, proc.returnStack, sizeof(std::uint16_t) * s.returnDepth);
    s.valueMark = TakeMark(rt);
    StatusCode st = ST_OK;
    for (;;) {
        // Each step begins with a zero error record and an empty error detail.
        RecordError(rt, 2, 0, 0, 0);
        ClearErrorDetail(rt);
        std::uint16_t r = RunControl(rt, s, flags);
        if (r >= 122) {
            st = r;
            break;
        }
        // A code that is not a command is END, and the run ends with ST_OK.
        if (!IsCommandCode(r)) break;
        // The position is advanced before the command runs, which is why RunCommand reads position
        // - 1.
        ++s.position;
        st = RunCommand(rt, s, r);
        if (st) break;
    }
    ReleaseToRunValue(rt, s);
    // Only a successful run pushes, and it pushes exactly one value: the kept value or the empty
    // text.
    if (st < 122 && (flags & RUN_RESULT)) {
        StatusCode p = SlotPush(rt, kResultStack, s.hasValue ? AreaLast(rt) : TextEmpty());
        if (p)
            st = RunFail(rt, p);
        else
            *pushed = true;
    }
    ReleaseToMark(rt, s.valueMark);
    // File sets are restored for statuses up to 128. The error location is saved around the
    // restore so that restoring does not replace the run's own error.
    if (st <= 128 && (flags & RUN_LOCAL)) {
        ErrorLocation saved = rt.errloc;
        RestoreAfterRun(rt, fileSets, files);
        rt.errloc = saved;
    }
    // The position stands after the failing line, so the 1-based line number equals the position.
    // For example, a failure at index 6 leaves position 7 and reads "Line: 7". A keyword is shown
    // only for a command line.
    if (st >= 128) {
        RunFail(rt, st);
        std::uint16_t index = s.position ? static_cast<std::uint16_t>(s.position - 1) : 0;
        std::uint16_t code = index < proc.lineCount ? proc.lines[index].code : 0;
        TextRef keyword = IsCommandCode(code) ? KeywordOf(code) : TextEmpty();
        TextRef text = ProcLineText(proc, index);
        AreaMark m = TakeMark(rt);
        TextRef detail = FormatText(rt, kMaxText, "Line: %u (+ remmarks):\r\n%.*s %.*s",
                                    static_cast<unsigned>(s.position), int(keyword.n), keyword.p,
                                    int(text.n), text.p);
        if (detail.ok()) RecordErrorText(rt, st, detail, true);
        ReleaseToMark(rt, m);
    }
    return st;
}

StatusCode RunProcedureBody(ProcLayer& rt, TextRef entry, TextRef file, std::uint8_t flags) {
    // The snapshot is taken before loading, so that RUN_LOCAL drops every variable the run
    // creates.
    ProcVarMark snapshot = ProcSnapshotVariables(rt);
    const unsigned char* loaded = nullptr;
    StatusCode st = ST_OK;
    bool pushed = false;
    if (file.n) {
        std::uint16_t index = LoadProcedure(rt, file);
        // A load that fails has left nothing loaded, so its status returns directly.
        if (index >= 122) return index;
        loaded = LoadedProcedure(rt, index)->block;
    } else if (entry.n == 0) {
        return RunFail(rt, ST_SINTAXERROR);
    }
    std::uint16_t chosen = 0;
    if (entry.n) {
        EntryPoint e = FindEntry(rt, entry);
        st = e.status;
        chosen = e.index;
    } else {
        // Without an entry, the newest procedure runs: the one just loaded, from its record's
        // position.
        chosen = static_cast<std::uint16_t>(LoadedProcedureCount(rt) - 1);
    }
    if (!st) {
        // The run works on a copy, so the loaded record's position and return stack are not
        // changed by it.
        CompiledProc copy = *LoadedProcedure(rt, chosen);
        // The loop's RUN_LOCAL (restoring file sets) is set only when no entry is named, whatever
        // the caller asked. The caller's RUN_LOCAL still governs the variable restore below.
        std::uint8_t runFlags =
            static_cast<std::uint8_t>((flags & ~RUN_LOCAL) | (entry.n ? 0 : RUN_LOCAL));
        st = RunLoopImpl(rt, copy, runFlags, &pushed, entry, file);
    }
    if (loaded) {
        // Exactly the procedure loaded here goes, even when the entry was
        // found in an older one (which may still be running further out).
        std::uint16_t index = FindLoadedBlock(rt, loaded);
        // A block that is no longer in the table counts as an internal error.
        StatusCode u = index == kNotFound ? ST_INTERNALERROR : UnloadProcedure(rt, index);
        if (u && st < 122) st = RunFail(rt, u);
    }
    if (flags & RUN_LOCAL) {
        StatusCode r = ProcRestoreVariables(rt, snapshot);
        if (r && st < 122) st = RunFail(rt, r);
    }
    // A value already pushed is popped when a later step fails, so a failed run leaves nothing on
    // table 30.
    if (st >= 122 && pushed) SlotPop(rt, kResultStack);
    return st;
}

}  // namespace

namespace {

StatusCode RunnerHook(ExprLayer& rt, TextRef entry, TextRef file, std::uint8_t flags) {
    // This adapts the expression layer's hook to the ProcLayer that holds it.
    return RunProcedure(LayerOf<ProcLayer>(rt), entry, file, flags);
}

}  // namespace

void ProcInstallRunner(ProcLayer& rt) { rt.eval.hooks.procedureRunner = &RunnerHook; }

StatusCode ProcStart(ProcLayer& rt) {
    ProcInstallRunner(rt);
    return ST_OK;
}

int SetCommandHandler(ProcLayer& rt, CommandHandler handler, int slot) {
    if (slot < 0 || slot >= kCommandHandlers) return 255;
    rt.proc.handlers[slot] = handler;
    return slot;
}

bool SetCommandHandlerFor(ProcLayer& rt, std::uint16_t code, CommandHandler handler) {
    // 19 to 53 is the range of command operation codes.
    if (code < 19 || code > 53) return false;
    rt.proc.byCode[code] = handler;
    return true;
}

StatusCode RunProcedure(ProcLayer& rt, TextRef entry, TextRef file, std::uint8_t flags) {
    ProcState& ps = rt.proc;
    // Without pending arguments, the window starts at the current stack top with no arguments, so
    // LOCALVARS binds only empty values.
    std::uint16_t base = ps.argsPending ? ps.pendingBase : SlotCount(rt, kArgumentStack);
    std::uint16_t count = ps.argsPending ? ps.pendingCount : 0;
    ps.argsPending = false;
    if (StatusCode st = TextStatus(entry)) return st;
    if (StatusCode st = TextStatus(file)) return st;
    if (ps.depth >= kMaxRunDepth) return RunFail(rt, ST_PRCSTCKERROR);
    AreaMark m = TakeMark(rt);
    // The names may be views of slots, which loading moves.
    if (StatusCode st = KeepResults(rt, m, {&entry, &file})) return st;
    entry = TrimText(entry, TRIM_BOTH);
    file = TrimText(file, TRIM_BOTH);
    // The caller's argument window is restored after the body runs, so a nested CALL leaves the
    // outer LOCALVARS window as it was.
    std::uint16_t savedBase = ps.argBase, savedCount = ps.argCount;
    ps.argBase = base;
    ps.argCount = count;
    ++ps.depth;
    StatusCode st = RunProcedureBody(rt, entry, file, flags);
    --ps.depth;
    ps.argBase = savedBase;
    ps.argCount = savedCount;
    ReleaseToMark(rt, m);
    return st;
}

StatusCode CallProcedure(ProcLayer& rt, TextRef entry, TextRef file, std::uint8_t flags,
                         const TextRef* arguments, std::uint16_t count) {
    AreaMark m = TakeMark(rt);
    if (StatusCode st = KeepResults(rt, m, {&entry, &file})) return st;
    std::uint16_t base = SlotCount(rt, kArgumentStack);
    if (count > kMaxCallArguments) count = kMaxCallArguments;
    StatusCode st = ST_OK;
    // Pushing stops at the first failure, and the arguments already pushed are cut off again.
    for (std::uint16_t i = 0; i < count && !st; ++i) st = PushArgument(rt, arguments[i]);
    if (st)
        SlotTruncate(rt, kArgumentStack, base);
    else
        st = RunCalled(rt, entry, file, flags, base);
    ReleaseToMark(rt, m);
    return st;
}

std::uint16_t RunControl(ProcLayer& rt, RunState& s, std::uint8_t flags) {
    (void)flags;
    for (;;) {
        // Each step frees the area above the run's kept value.
        ReleaseToRunValue(rt, s);
        // Running past the last line counts as END.
        if (s.position >= s.proc.lineCount) return PC_END;
        if (StopAsked(rt, s)) return Stopped(rt, s);
        ProcLine line = s.proc.lines[s.position];
        TextRef text = ProcLineText(s.proc, s.position);
        TraceLine(rt, s.position + 1u, line.code, text);
        // END and commands return with the position still on their line.
        if (line.code == PC_END || IsCommandCode(line.code)) return line.code;
        // next is the line after this one, which is GOSUB's return address.
        std::uint16_t next = ++s.position;
        std::uint16_t cond = 1;
        switch (line.code) {
            case PC_EXPRESSION: {
                TextRef expanded = ProcExpand(rt, text);
                if (!expanded.ok()) {
                    // An expansion failure below 128 skips the statement; one of 128 or more ends
                    // the run.
                    if (TextStatus(expanded) >= 128) return TextStatus(expanded);
                    break;
                }
                std::uint16_t r = ProcEval(rt, expanded);
                if (r >= 128) return r;
                // Results from 122 to 127 leave the statement without a value, and the run goes
                // on.
                if (r < 122) {
                    // The run hands back a text: a number is written out.
                    TextRef value = r == 1 ? AreaLast(rt) : ProcNumberText(rt, AreaLast(rt));
                    if (StatusCode k = KeepRunValue(rt, s, value)) return k;
                }
                break;
            }
            case PC_GOTO:
                s.position = line.target;
                break;
            case PC_GOSUB:
                // GOSUB nests at most kReturnStackSize (64) deep.
                if (s.returnDepth >= kReturnStackSize) return RunFail(rt, ST_PRCSTCKERROR);
                s.returnStack[s.returnDepth++] = next;
                s.position = line.target;
                break;
            case PC_CALL:
            case PC_LOCALVARS: {
                TextRef expanded = ProcExpand(rt, text);
                StatusCode st = TextStatus(expanded);
                if (!st)
                    st = line.code == PC_CALL ? CallStatement(rt, expanded)
                                              : BindParameters(rt, expanded);
                // Statuses below 122 from CALL or LOCALVARS do not stop the run.
                if (st >= 122) return st;
                break;
            }
            case PC_RETURN:
                // A RETURN with nothing to return to ends the run like END.
                if (s.returnDepth == 0) return PC_END;
                s.position = s.returnStack[--s.returnDepth];
                break;
            case PC_ENDIF:
            case PC_DO:
                break;
            case PC_LOOP:
            case PC_ELSE:
                // LOOP and ELSE always jump to the target that compiling resolved.
                s.position = line.target;
                break;
            case PC_LOOP_WHILE:
            case PC_LOOP_UNTIL:
            case PC_IF:
            case PC_IF_TRUE:
            case PC_DO_WHILE:
            case PC_IF_FALSE:
            case PC_DO_UNTIL: {
                TextRef expanded = ProcExpand(rt, text);
                cond = expanded.ok() ? ProcCondition(rt, expanded) : TextStatus(expanded);
                if (cond >= 122) return cond;
                // A condition is true only when it is 1. LOOP_WHILE, IF_FALSE and DO_UNTIL jump
                // when it is true; the other four jump when it is false. For example, IF with a
                // false condition jumps to its ELSE or ENDIF, and LOOP_WHILE with a true one jumps
                // back.
                bool jumpWhenTrue = line.code == PC_LOOP_WHILE || line.code == PC_IF_FALSE ||
                                    line.code == PC_DO_UNTIL;
                if ((cond == 1) == jumpWhenTrue) s.position = line.target;
                break;
            }
            default:
                // Only a keyword list longer than the run-time's own gets here.
                return RunFail(rt, ST_SINTAXERROR);
        }
    }
}

StatusCode RunLoop(ProcLayer& rt, CompiledProc proc, std::uint8_t flags) {
    bool pushed = false;
    return RunLoopImpl(rt, proc, flags, &pushed);
}

StatusCode CallStatement(ProcLayer& rt, TextRef text) {
    if (StatusCode st = TextStatus(text)) return st;
    AreaMark m = TakeMark(rt);
    TextRef t = TrimText(text, TRIM_BOTH);
    // The first blank outside quotes splits the names from the arguments. For example,
    // «MAIN,'A.PRC' (x, 2)» gives the names «MAIN,'A.PRC'» and the arguments «(x, 2)».
    std::uint16_t blank = FindChar(t, ' ', 0, SEARCH_QUOTES);
    TextRef head = blank == kNotFound ? t : SubText(t, 0, blank);
    TextRef args = blank == kNotFound ? TextEmpty()
                                      : TextRef{t.p + blank + 1,
                                                static_cast<std::uint16_t>(t.n - blank - 1)};
    TextRef entry = CallName(rt, ListField(head, ',', 1));
    TextRef file = CallName(rt, ListField(head, ',', 2));
    TextRef local = TrimText(ListField(head, ',', 3), TRIM_BOTH);
    std::uint8_t flags = RUN_LOCAL;
    // The third item clears RUN_LOCAL only when it evaluates to 0; without it, the run is local.
    if (local.n && ProcEvalInt(rt, local) == 0) flags = 0;
    std::uint16_t base = SlotCount(rt, kArgumentStack);
    StatusCode st = PushArguments(rt, args);
    if (st)
        SlotTruncate(rt, kArgumentStack, base);
    else
        st = RunCalled(rt, entry, file, flags, base);
    ReleaseToMark(rt, m);
    return st;
}

StatusCode BindParameters(ProcLayer& rt, TextRef text) {
    if (StatusCode st = TextStatus(text)) return st;
    ProcState& ps = rt.proc;
    TextRef names = TrimText(text, TRIM_BOTH);
    std::uint16_t k = names.n ? ListCount(names, ',') : 0;
    // Names are bound from last to first because the last argument pushed is popped first. With k
    // = 0 the loop does not run.
    for (std::uint16_t i = k; i >= 1; --i) {
        AreaMark m = TakeMark(rt);
        TextRef name = TrimText(ListField(names, ',', i), TRIM_BOTH);
        int kind = ProcKindOfName(name);
        // Only names of the integer, text or number kind can be bound.
        if (kind != VAR_INT && kind != VAR_TEXT && kind != VAR_NUMBER) {
            ReleaseToMark(rt, m);
            return RunFailDetail(rt, ST_TYPEMISMATCH, name);
        }
        // Only this call's own arguments are taken; names beyond them are
        // bound to the empty value.
        TextRef value = TextEmpty();
        // Both checks keep the binding inside this call's window, so arguments of an outer call
        // are never taken.
        if (ps.argCount > 0 && SlotCount(rt, kArgumentStack) > ps.argBase) {
            value = SlotPopCopy(rt, kArgumentStack);
            --ps.argCount;
            if (!value.ok()) {
                ReleaseToMark(rt, m);
                return TextStatus(value);
            }
            if (value.n == 1 && value.p[0] == kEmptyArgument) value = TextEmpty();
        }
        StatusCode st = ProcAssign(rt, name, value);
        ReleaseToMark(rt, m);
        if (st >= 122) return st;
    }
    return ST_OK;
}

StatusCode RestoreAfterRun(ProcLayer& rt, std::uint16_t fileSets, std::uint16_t files) {
    while (SlotCount(rt, kFileSetStack) > fileSets) {
        std::uint16_t before = SlotCount(rt, kFileSetStack);
        if (StatusCode st = ProcExecStatement(rt, TextFromC("FILESEL('RESTORE')"))) return st;
        // A restore that does not shrink the stack is an internal error, so the loop cannot go on
        // forever.
        if (SlotCount(rt, kFileSetStack) >= before) return ST_INTERNALERROR;
    }
    // Data files opened since the run's start cannot be removed; they are reported with the detail
    // "TempStruct".
    if (ProcFileCount(rt) > files) {
        // Temporary data-file structures cannot be removed in this system.
        RecordError(rt, 1, MOD_EXECRUNTIME, ST_FEATUREREMOVED, 0);
        return RecordErrorText(rt, ST_FEATUREREMOVED, TextFromC("TempStruct"), true);
    }
    return ST_OK;
}

}  // namespace tessera
