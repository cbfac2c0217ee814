// Built-in functions that choose, repeat and nest evaluations: the
// accumulators, FN#ACUM, CHK# and CHK$, SQLCHILD, MACRO$ and EXEC$.
#include <cstring>

#include "core/errors.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "expr/runtime.h"
#include "core/slots.h"
#include "core/textops.h"
#include "expr/eval.h"
#include "expr/fnbodies.h"
#include "expr/scan.h"
#include "expr/variables.h"

namespace tessera {

namespace {

constexpr char kAccumulators[] = "_#(";
// Deepest nesting of SQLCHILD.
constexpr std::int16_t kSqlChildLimit = 7;

// The accumulator element e as the call's value (a missing array is made
// with e as its last element).
StatusCode AccumulatorValue(FnCall& c, std::int64_t e) {
    ExprLayer& rt = c.rt;
    if (e < 0 || e > 0x7FFF) return ST_DATAOUTBOUND;
    std::int16_t idx = static_cast<std::int16_t>(e);
    if (StatusCode st = ReadArrayElement(rt, TextFromC(kAccumulators), &idx, 1, TextEmpty())) return st;
    return ResultText(rt, c.mark, AreaLast(rt));
}

// A plain integer variable name: no operator character, a letter or '_' first.
bool IsIntegerName(TextRef name) {
    if (!name.ok() || name.n == 0 || name.at(0) < 'A') return false;
    if (KindOfName(name) != VAR_INT) return false;
    for (std::size_t i = 0; i < name.n; ++i)
        if (std::strchr(kOperatorClass, name.p[i]) || name.p[i] == '\'' || name.p[i] == '"' ||
            name.p[i] == '{' || name.p[i] == '\0')
            return false;
    return true;
}

// Adds the value of the body to the sum.
StatusCode AddBody(ExprLayer& rt, TextRef body, std::int64_t* sum) {
    AreaMark m = TakeMark(rt);
    EvalOutcome o = EvalValue(rt, body);
    if (o.status >= 122) return o.status;
    TextRef v = AreaLast(rt);
    std::int64_t x = o.text ? TextToNumber(rt, v) : NumberOf(v);
    ReleaseToMark(rt, m);
    if (__builtin_add_overflow(*sum, x, sum)) return ST_EXPCALCERROR;
    return ST_OK;
}

StatusCode Check(FnCall& c, bool wantText) {
    ExprLayer& rt = c.rt;
    TextRef args = c.call.args;
    EvalOutcome cond = EvalValue(rt, ArgumentText(args, 1));
    if (cond.status >= 122) return cond.status;
    bool truth = !cond.text && NumberToInt(rt, NumberOf(AreaLast(rt))) != 0;
    ReleaseToMark(rt, c.mark);
    EvalOutcome o;
    if (truth) {
        o = EvalValue(rt, ArgumentText(args, 2));
    } else if (c.args.count < 3) {
        // Nothing after the value if true: the empty text or the number 0.
        o.text = wantText;
        if (StatusCode st = wantText ? TextStatus(AreaText(rt, "")) : TextStatus(NumberValue(rt, 0))) return st;
    } else {
        // The value if true is skipped unevaluated; the rest is a sequence.
        o = EvalValue(rt, ArgumentsFrom(args, 3));
    }
    if (o.status >= 122) return o.status;
    if (StatusCode st = ResultText(rt, c.mark, AreaLast(rt))) return st;
    if (o.text != wantText) return ST_TYPEWARNING;
    return o.status;
}

}  // namespace

// _# (name or number; offset; third): an element of the accumulators, or
// CLS clearing a range of them.
StatusCode FnAccumulator(FnCall& c) {
    ExprLayer& rt = c.rt;
    std::int16_t second, third;
    if (StatusCode st = ArgInt(rt, c.args, 2, 0, &second)) return st;
    if (StatusCode st = ArgInt(rt, c.args, 3, 0, &third)) return st;
    if (!ArgIsText(c.args, 1)) {
        std::int16_t n;
        if (StatusCode st = ArgInt(rt, c.args, 1, 0, &n)) return st;
        return AccumulatorValue(c, std::int64_t(n) + second);
    }
    TextRef what = c.args.value[0];
    TextRef name = TextFromC(kAccumulators);
    if (what.view() == "CLS") {
        ArrayRecord* a = FindArray(rt, name);
        if (a) {
            // Elements from the third argument up to, not including, the
            // second (0: to the end).
            std::int64_t from = third, to = second == 0 ? a->count : second;
            if (from < 0 || to > a->count || from > to) return ST_DATAOUTBOUND;
            if (from < to) {
                AreaMark m = TakeMark(rt);
                TextRef zero = NumberValue(rt, 0);
                StatusCode st = TextStatus(zero);
                if (!st) st = FillArray(rt, name, from, to - 1, zero);
                ReleaseToMark(rt, m);
                if (st) return st;
            }
        }
        return ResultNumber(rt, c.mark, 0);
    }
    if (what.view() == "DIM") return AccumulatorValue(c, second);
    TextRef names;
    if (StatusCode st = VarReadText(rt, TextFromC("_ACUMX$"), &names)) return st;
    std::uint16_t p = ListFind(names, what, ',');
    if (p == 0) return ResultNumber(rt, c.mark, 0);
    return AccumulatorValue(c, std::int64_t(p) - 1 + second);
}

// FN#ACUM (body; counter or condition; start or second condition; limit).
StatusCode FnAcum(FnCall& c) {
    ExprLayer& rt = c.rt;
    TextRef part[4];
    for (int i = 0; i < 4; ++i) {
        part[i] = i < c.args.count ? StripParens(ArgumentText(c.call.args, i + 1)) : TextEmpty();
        if (!part[i].ok()) part[i] = TextEmpty();
    }
    const TextRef body = part[0], second = part[1], third = part[2], limit = part[3];
    std::int64_t sum = 0;
    std::uint32_t rounds = 0;
    if (limit.n) {
        // Counting: second names an integer counter that runs from third to limit.
        std::int16_t n = EvalInt(rt, limit);
        if (!IsIntegerName(second)) {
            RecordErrorText(rt, ST_SINTAXERROR, second, false);
            return ST_SINTAXERROR;
        }
        {
            AreaMark m = TakeMark(rt);
            TextRef stmt = JoinWith(rt, second, TextFromC("="), third);
            StatusCode st = TextStatus(stmt);
            if (!st) st = ExecStatement(rt, stmt);
            ReleaseToMark(rt, m);
            if (st) return st;
        }
        while (EvalInt(rt, second) <= n) {
            if (++rounds > rt.funcs.loopLimit) return ST_LOOPFAILURE;
            if (StatusCode st = AddBody(rt, body, &sum)) return st;
            std::int64_t v;
            if (StatusCode st = VarReadNumber(rt, second, VAR_INT, &v)) return st;
            std::int64_t i = NumberToInt(rt, v);
            if (i >= 0x7FFF) return ST_STROUTBOUND;  // the counter would wrap
            if (StatusCode st = VarAssignNumber(rt, second, VAR_INT, IntToNumber(rt, static_cast<std::int16_t>(i + 1))))
                return st;
        }
        return ResultNumber(rt, c.mark, sum);
    }
    // Conditional: while the condition (then the second one) holds.
    StatusCode cond = EvalCondition(rt, second);
    if (cond >= 122) return cond;
    const TextRef again = third.n ? third : second;
    while (cond == 1) {
        if (++rounds > rt.funcs.loopLimit) return ST_LOOPFAILURE;
        if (StatusCode st = AddBody(rt, body, &sum)) return st;
        cond = EvalCondition(rt, again);
        if (cond >= 122) return cond;
    }
    return ResultNumber(rt, c.mark, sum);
}

StatusCode FnCheckNumber(FnCall& c) { return Check(c, false); }
StatusCode FnCheckText(FnCall& c) { return Check(c, true); }

// SQLCHILD (expressions): evaluates them one nesting level down.
StatusCode FnSqlChild(FnCall& c) {
    ExprLayer& rt = c.rt;
    std::int16_t level = SysSlotGet(rt, SYS_SQLSTK);
    if (level + 1 > kSqlChildLimit) return ST_STROUTBOUND;
    std::int16_t row = SysSlotGet(rt, SYS_CURROW), ier = SysSlotGet(rt, SYS_IER);
    SysSlotSet(rt, SYS_CURROW, 0);
    SysSlotSet(rt, SYS_SQLSTK, static_cast<std::int16_t>(level + 1));
    StatusCode st = EvalArguments(rt, c.call.args, -1, &c.args);
    SysSlotSet(rt, SYS_SQLSTK, level);
    SysSlotSet(rt, SYS_CURROW, row);
    SysSlotSet(rt, SYS_IER, ier);
    if (st) return st;
    return ResultNumber(rt, c.mark, 0);
}

// MACRO$ (text; flags; parameters).
StatusCode FnMacro(FnCall& c) {
    ExprLayer& rt = c.rt;
    TextRef text, params;
    std::int16_t flags;
    if (StatusCode st = ArgText(c.args, 1, &text)) return st;
    if (StatusCode st = ArgInt(rt, c.args, 2, 0, &flags)) return st;
    if (StatusCode st = ArgText(c.args, 3, &params)) return st;
    TextRef out = (flags & 4) ? ExpandBrackets(rt, text, kBracketsParameters, params)
                              : ExpandBrackets(rt, text, flags & 255, TextEmpty());
    if ((flags & 8) && out.ok()) out = EvalText(rt, TrimText(out, TRIM_BOTH));
    return ResultText(rt, c.mark, out);
}

// EXEC$ (name; procedure file): runs a statement file, or a procedure
// through the procedure runner, whose value it takes from the result stack.
StatusCode FnExec(FnCall& c) {
    ExprLayer& rt = c.rt;
    TextRef name, file;
    if (StatusCode st = ArgText(c.args, 1, &name)) return st;
    if (StatusCode st = ArgText(c.args, 2, &file)) return st;
    if (file.n == 0) {
        TextRef ext = PathParts(rt, name, PART_EXT);
        if (StatusCode st = TextStatus(ext)) return st;
        if (ext.n) {
            if (StatusCode st = ExecStatementFile(rt, name, STMT_FILE_REQUIRED); st >= 128) return st;
            return ResultText(rt, c.mark, TextEmpty());
        }
    }
    ProcedureRunnerFn runner = rt.eval.hooks.procedureRunner;
    if (!runner) {
        RecordErrorText(rt, ST_FEATUREREMOVED, TextFromC("EXEC$()"), false);
        return ST_FEATUREREMOVED;
    }
    StatusCode st = runner(rt, name, file, kRunLeavesResult);
    if (st >= 122) return st;
    if (SlotCount(rt, kResultStackTable) == 0) return ResultText(rt, c.mark, TextEmpty());
    return ResultText(rt, c.mark, SlotPopCopy(rt, kResultStackTable));
}

}  // namespace tessera
