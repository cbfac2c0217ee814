/*
 * Runs the numbered built-in functions and supplies the helpers their bodies share. A call is
 * routed by its function number to a row of kShapes, which gives the body and its argument limits.
 * RunFunctionBody takes an area mark, checks the argument count, evaluates the arguments into the
 * area above the mark and then runs the body. The body reads its arguments through the Arg helpers
 * and ends with a Result helper, which either keeps its value at the mark or releases the area
 * back to it. ActionMask separately maps a maintenance action name to its mask.
 */
#include "expr/functions.h"

#include <cstring>
#include <limits>

#include "core/errors.h"
#include "core/mem.h"
#include "core/numbers.h"
#include "expr/runtime.h"
#include "core/slots.h"
#include "core/textops.h"
#include "expr/eval.h"
#include "expr/fnbodies.h"
#include "expr/scan.h"
#include "expr/variables.h"

namespace tessera {

namespace {

// Keeps the low 16 bits, read as signed: 65535 gives -1, and 70000 gives 4464 (70000 - 65536).
std::int16_t Low16(std::int64_t v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(v) & 0xFFFF));
}

constexpr std::int8_t EVAL_ALL = kEvalAll;
constexpr std::uint8_t kAny = kAnyCount;

// Indexed by function number; the data-file functions are the data layer's.
const FunctionShape kShapes[kBuiltinFunctions + 1] = {
    {nullptr, 0, 0, 0},
    {FnAccumulator, 1, 3, EVAL_ALL},  // _#
    {nullptr, 0, 0, 0},              // FN#FLEN
    {FnTextLength, 1, 1, EVAL_ALL},   // FN#SLEN
    {FnListNumber, 1, 3, EVAL_ALL},   // FN#PARM
    {FnValue, 1, 3, EVAL_ALL},        // FN#VALN
    {FnAcum, 2, 4, 0},                // FN#ACUM
    {FnCheckNumber, 2, kAny, 0},      // CHK#
    {nullptr, 0, 0, 0},              // FILEFIND
    {nullptr, 0, 0, 0},              // FILEREL
    {nullptr, 0, 0, 0},              // FILELOCATE
    {nullptr, 0, 0, 0},              // FILESEL
    {FnChange, 2, 4, EVAL_ALL},       // FN$CHNG
    {FnChars, 1, 2, EVAL_ALL},        // FN$CHRS
    {FnDate, 0, 2, EVAL_ALL},         // FN$DATE
    {nullptr, 0, 0, 0},              // FN$FLDS
    {FnMask, 1, 3, EVAL_ALL},         // FN$MASK
    {FnMid, 2, 3, EVAL_ALL},          // FN$MIDS
    {FnListField, 1, 3, EVAL_ALL},    // FN$PARM
    {FnTrim, 1, 2, EVAL_ALL},         // FN$TRIM
    {FnEnvelop, 1, 2, EVAL_ALL},      // ENVELOP$
    {FnCheckText, 2, kAny, 0},        // CHK$
    {FnSort, 1, 4, EVAL_ALL},         // SORT$
    {FnExec, 1, 2, EVAL_ALL},         // EXEC$
    {FnRead, 1, 3, EVAL_ALL},         // READ$
    {FnWrite, 3, 3, EVAL_ALL},        // WRITE
    {FnMacro, 1, 3, EVAL_ALL},        // MACRO$
    {FnEnviron, 1, 2, EVAL_ALL},      // ENVRON$
    {FnSlot, 0, 3, EVAL_ALL},         // _$
    {nullptr, 0, 0, 0},              // KEY$
    {FnTime, 0, 2, EVAL_ALL},         // TIME$
    {nullptr, 0, 0, 0},              // IER
    {FnExp, 1, kAny, 0},              // EXP$
    {FnSqlChild, 0, kMaxArguments, 0},  // SQLCHILD
};

// Row 0 of kShapes is empty, so number 0 is rejected along with any number above
// kBuiltinFunctions.
StatusCode RunBuiltin(ExprLayer& rt, const FunctionCall& call) {
    if (call.number < 1 || call.number > kBuiltinFunctions) return ST_SINTAXERROR;
    return RunFunctionBody(rt, call, kShapes[call.number]);
}

// Forces the number to N on a copy, so an installed entry runs its own row whatever number the
// caller set.
template <int N>
StatusCode Entry(ExprLayer& rt, const FunctionCall& call) {
    FunctionCall c = call;
    c.number = N;
    return RunBuiltin(rt, c);
}

// Unfolds over 0 to kBuiltinFunctions - 1 and fills slot N + 1 only where the row has a body;
// slots for rows without a body keep whatever they held before.
template <int... N>
void Install(ExprLayer& rt, std::integer_sequence<int, N...>) {
    ((kShapes[N + 1].body ? void(rt.eval.functions[N + 1] = &Entry<N + 1>) : void()), ...);
}

std::int64_t WholeOf(ExprLayer& rt, std::int64_t scaled) { return NumberToInt(rt, scaled); }

}  // namespace

// A nonzero evaluate has the arguments evaluated first. With zero, the body gets only the count
// and must scan call.args itself, as EXP$ does. kAny as maxArgs means there is no upper limit.
StatusCode RunFunctionBody(ExprLayer& rt, const FunctionCall& call, const FunctionShape& shape) {
    FnCall c{rt, call, FnArgs{}, TakeMark(rt)};
    std::uint16_t count = ArgumentCount(call.args);
    if (count < shape.minArgs || (shape.maxArgs != kAny && count > shape.maxArgs))
        return ST_SINTAXERROR;
    if (shape.evaluate != 0) {
        if (StatusCode st = EvalArguments(rt, call.args, shape.evaluate, &c.args)) {
            ReleaseToMark(rt, c.mark);
            return st;
        }
    } else {
        c.args.count = count;
    }
    StatusCode st = shape.body(c);
    // Below 128 the body's result is left above the mark for the caller.
    if (st >= 128) ReleaseToMark(rt, c.mark);
    return st;
}

void InstallBuiltinFunctions(ExprLayer& rt) {
    Install(rt, std::make_integer_sequence<int, kBuiltinFunctions>{});
}

void ReleaseFunctionState(ExprLayer& rt) {
    ReleaseLocalLists(rt);
}

// ---- Arguments ------------------------------------------------------------------

StatusCode EvalArguments(ExprLayer& rt, TextRef args, int evaluate, FnArgs* a) {
    // An evaluate below 0 or above the count means all of them: with count 3 and evaluate 2 only
    // two are evaluated, and argument 3 then reads as not given.
    std::uint16_t count = ArgumentCount(args);
    a->count = count;
    a->evaluated = 0;
    std::uint16_t n = (evaluate < 0 || evaluate > count) ? count : static_cast<std::uint16_t>(evaluate);
    if (n > kMaxArguments) return ST_SINTAXERROR;
    const std::uint16_t base = SlotCount(rt, kArgumentStack);
    StatusCode st = ST_OK;
    for (std::uint16_t i = 0; i < n && !st; ++i) {
        TextRef raw = ArgumentText(args, i + 1);
        // A missing or empty argument is marked ARG_EMPTY and still pushes one escape byte, so the
        // stack keeps one entry per position.
        if (!raw.ok() || raw.n == 0) {
            a->value[i] = TextEmpty();
            a->kind[i] = ARG_EMPTY;
            const char esc = kEmptyArgumentByte;
            st = SlotPush(rt, kArgumentStack, TextRef{&esc, 1});
            continue;
        }
        EvalOutcome o = EvalValue(rt, raw);
        // Statuses from 122 up stop the loop. Lower ones still yield a value.
        if (o.status >= 122) {
            st = o.status;
            break;
        }
        // The value stays in the area above the call's mark for the body.
        a->value[i] = AreaLast(rt);
        a->kind[i] = o.text ? ARG_TEXT : ARG_NUMBER;
        st = SlotPush(rt, kArgumentStack, a->value[i]);
    }
    a->evaluated = n;
    // The function takes its arguments back: the stack is as before.
    SlotTruncate(rt, kArgumentStack, base);
    return st;
}

// Positions count from 1. An argument past the evaluated ones counts as not given, so the
// accessors return their defaults for it.
bool ArgGiven(const FnArgs& a, int i) {
    return i >= 1 && i <= a.evaluated && a.kind[i - 1] != ARG_EMPTY;
}

bool ArgIsText(const FnArgs& a, int i) { return ArgGiven(a, i) && a.kind[i - 1] == ARG_TEXT; }

// A missing argument gives def. A text argument is a type mismatch rather than being converted.
StatusCode ArgNumber(ExprLayer& rt, const FnArgs& a, int i, std::int64_t def, std::int64_t* out) {
    (void)rt;
    if (!ArgGiven(a, i)) {
        *out = def;
        return ST_OK;
    }
    if (a.kind[i - 1] == ARG_TEXT) return ST_TYPEMISMATCH;
    *out = NumberOf(a.value[i - 1]);
    return ST_OK;
}

// A default is returned as it is, while a given number goes through WholeOf.
StatusCode ArgWhole(ExprLayer& rt, const FnArgs& a, int i, std::int64_t def, std::int64_t* out) {
    if (!ArgGiven(a, i)) {
        *out = def;
        return ST_OK;
    }
    std::int64_t v;
    if (StatusCode st = ArgNumber(rt, a, i, 0, &v)) return st;
    *out = WholeOf(rt, v);
    return ST_OK;
}

// Never fails on range: the whole value is cut to 16 bits by Low16, so 70000 arrives as 4464.
StatusCode ArgInt(ExprLayer& rt, const FnArgs& a, int i, std::int16_t def, std::int16_t* out) {
    std::int64_t v;
    if (StatusCode st = ArgWhole(rt, a, i, def, &v)) return st;
    *out = Low16(v);
    return ST_OK;
}

StatusCode ArgText(const FnArgs& a, int i, TextRef* out) {
    if (!ArgGiven(a, i)) {
        *out = TextEmpty();
        return ST_OK;
    }
    if (a.kind[i - 1] != ARG_TEXT) return ST_TYPEMISMATCH;
    *out = a.value[i - 1];
    return ST_OK;
}

// A number argument is turned into its text through NumberText. A missing argument gives the empty
// text.
StatusCode ArgAsText(ExprLayer& rt, const FnArgs& a, int i, TextRef* out) {
    if (!ArgGiven(a, i) || a.kind[i - 1] == ARG_TEXT) return ArgText(a, i, out);
    TextRef t = NumberText(rt, NumberOf(a.value[i - 1]));
    if (StatusCode st = TextStatus(t)) return st;
    *out = t;
    return ST_OK;
}

// Runs from the start of argument n to the end of the whole argument text. If argument n does not
// exist, that failed reference is returned as it is.
TextRef ArgumentsFrom(TextRef args, int n) {
    TextRef first = ArgumentText(args, n);
    if (!first.ok()) return first;
    std::size_t at = static_cast<std::size_t>(first.p - args.p);
    return TextRef{first.p, static_cast<std::uint16_t>(args.n - at)};
}

// Removes a pair only when the opening paren's match is the last byte: "((a))" becomes "a", but
// "(a)+(b)" stays because the first paren closes at position 2.
TextRef StripParens(TextRef t) {
    while (t.ok() && t.n >= 2 && t.p[0] == '(' && MatchingParen(t, 0) == t.n - 1u)
        t = TextRef{t.p + 1, static_cast<std::uint16_t>(t.n - 2)};
    return t;
}

// ---- Results ------------------------------------------------------------------------

StatusCode ResultText(ExprLayer& rt, AreaMark m, TextRef value) {
    // KeepResult's status is returned, so a failure to keep the value shows as the function's
    // status.
    TextRef kept = KeepResult(rt, m, value);
    return TextStatus(kept);
}

// The area is released before the number is stored, so argument texts above the mark are gone by
// then.
StatusCode ResultNumber(ExprLayer& rt, AreaMark m, std::int64_t scaled) {
    ReleaseToMark(rt, m);
    return TextStatus(NumberValue(rt, scaled));
}

// The whole is multiplied by the layer's scale. An overflowing product releases the area and fails
// instead of wrapping.
StatusCode ResultWhole(ExprLayer& rt, AreaMark m, std::int64_t whole) {
    std::int64_t scale = NumberScale(rt);
    std::int64_t v;
    if (__builtin_mul_overflow(whole, scale, &v)) {
        ReleaseToMark(rt, m);
        return ST_EXPCALCERROR;
    }
    return ResultNumber(rt, m, v);
}

// Statuses from 128 up pass through as failures. Lower ones become the function's whole-number
// result.
StatusCode ResultStatus(ExprLayer& rt, AreaMark m, StatusCode st) {
    if (st >= 128) {
        ReleaseToMark(rt, m);
        return st;
    }
    return ResultWhole(rt, m, st);
}

// ---- Maintenance actions ------------------------------------------------------------

std::uint16_t ActionMask(TextRef name) {
    struct Action {
        const char* name;
        std::uint16_t mask;
    };
    static constexpr Action kActions[] = {
        {"NEW", 0x0F01}, {"TOP", 0x0F24}, {"PRV", 0x0F16}, {"RLD", 0},      {"NXT", 0x0F12},
        {"BOT", 0x0F20}, {"FND", 0x40},   {"SVE", 0x0F00}, {"INS", 0x0D00}, {"DEL", 0x0642},
        {"LST", 0x42},   {"NLS", 255},    {"BLS", 0x46},   {"IMP", 255},    {"MDE", 255},
        {"DDE", 255},    {"PRN", 255},    {"TSL", 255},    {"NEXT", 0x0F12}, {"PREVIOUS", 0x0F16},
        {"BOTTOM", 0x0F20},
    };
    // The limit of 8 matches the upper buffer. Only a to z are raised, and the lookup is exact, so
    // "next" matches NEXT with the same mask as NXT.
    if (!name.ok() || name.n == 0 || name.n > 8) return kNoAction;
    char upper[8];
    for (std::size_t i = 0; i < name.n; ++i) {
        char c = name.p[i];
        upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    std::string_view v(upper, name.n);
    for (const Action& a : kActions)
        if (v == a.name) return a.mask;
    return kNoAction;
}

}  // namespace tessera
