/*
 * Evaluates expression texts. Prepare checks the parentheses and the placing of blanks, and
 * removes blanks outside quotes. Sequence then runs each expression: Term scans and values the
 * operands, Chain folds operators by precedence through recursive calls, and Apply sends each
 * operator to the numeric or text rules or to Assign. Numbers are integers scaled by NumberScale,
 * worked on 128 bits and checked to fit 64; texts live in the string area. Each step takes a mark
 * and releases or compacts to it, and Depth counters bound the recursion. The entry points wrap
 * Evaluate for each result form and also expand brackets and _ACCEPT macros.
 */
#include "expr/eval.h"

#include <cstring>
#include <limits>

#include "core/errors.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/paths.h"
#include "expr/runtime.h"
#include "core/slots.h"
#include "core/streams.h"
#include "core/textops.h"
#include "expr/scan.h"
#include "expr/variables.h"

namespace tessera {

namespace {

using Wide = __int128;
// The bounds of a 64-bit result; Fits checks every 128-bit result against them before it is
// narrowed.
constexpr Wide kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr Wide kMax64 = std::numeric_limits<std::int64_t>::max();
// The "no position" value of FindBrackets and Prepare's first blank run that is out of place.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// A value in flight. Numbers stay in registers; texts live in the string
// area, in the expression text or in constants.
struct Val {
    // A scaled number: with a scale of 100, the value 1.5 is held as 150.
    std::int64_t num = 0;
    TextRef text = TextEmpty();
    std::uint8_t kind = TERM_NUMBER;  // the term's kind until an operator combines it
    // Set on parenthesised terms, so that Chain never treats an empty group as an empty operand
    // that takes the chain after it.
    bool group = false;
    // A term before '=': not evaluated, kept for the assignment.
    bool pending = false;
    // function, name and args are filled only for pending terms, so that Assign can find the
    // target after the right side is known.
    std::uint16_t function = 0;
    TextRef name;
    TextRef args;

    // The low bit of a kind marks text; ValueFromText and Assign test the variable kinds with the
    // same bit.
    bool IsText() const { return kind & 1; }
};

// Guards the nesting of groups, calls and operator chains.
struct Depth {
    ExprLayer& rt;
    bool ok;
    // The counter goes up even when the limit is passed, and the destructor always lowers it, so a
    // caller that sees !ok and returns leaves the count balanced.
    explicit Depth(ExprLayer& r) : rt(r), ok(++r.eval.depth <= kEvalDepthLimit) {}
    ~Depth() { --rt.eval.depth; }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;
};

std::int16_t Low16(std::int64_t v) {
    // Keeps the low 16 bits as a signed value: 70000 becomes 4464 (70000 − 65536), and 65535
    // becomes −1.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(v) & 0xFFFF));
}

bool Fits(Wide v) { return v >= kMin64 && v <= kMax64; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsOperatorChar(char c) {
    // '\0' is refused directly, and sizeof − 1 keeps the class string's terminator out of the
    // search.
    return c != '\0' && std::memchr(kOperatorClass, c, sizeof kOperatorClass - 1) != nullptr;
}

// ASCII letters only; other bytes pass unchanged.
inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The rounding division of the numbers, on 128 bits: the quotient moves one
// step away from zero when the remainder is at least half the divisor; a
// quotient of 0 stays 0; a divisor of 0 gives 0.
Wide DivRoundWide(Wide a, Wide b) {
    if (b == 0) return 0;
    Wide q = a / b;
    Wide r = a % b;
    Wide ar = r < 0 ? -r : r;
    Wide ab = b < 0 ? -b : b;
    // Rounds half away from zero: 7/2 gives q 3 and r 1, and 2·1 ≥ 2, so the result is 4; −7/2
    // gives −4. A divisor of ±1 never leaves a remainder, so it is skipped.
    if (ab > 1 && 2 * ar >= ab) {
        if (q > 0) ++q;
        else if (q < 0) --q;
    }
    return q;
}

// Called with k of at most 38, because 10^38 still fits a signed 128-bit value.
Wide Pow10(int k) {
    Wide p = 1;
    for (int i = 0; i < k; ++i) p *= 10;
    return p;
}

// x rounded to n decimals at the current precision; n at or above the
// precision leaves x as it is.
StatusCode RoundToDecimals(ExprLayer& rt, std::int64_t x, std::int64_t n, std::int64_t* out) {
    // k is the count of digits to drop. With a precision of 2, x = 12345 (123.45) and n = 1 give k
    // = 1 and u = 10, so q = 1234 and r = 5; 2·5 ≥ 10 makes q 1235, and the result is 12350
    // (123.50).
    int p = NumberPrecision(rt);
    if (n >= p) {
        *out = x;
        return ST_OK;
    }
    std::int64_t k = p - n;
    // Any 64-bit x is below 10^19 in size, so when more than 38 digits are dropped the result is 0
    // anyway; returning early keeps Pow10 from overflowing.
    if (k > 38) {
        *out = 0;
        return ST_OK;
    }
    Wide u = Pow10(static_cast<int>(k));
    Wide q = Wide(x) / u;
    Wide r = Wide(x) % u;
    Wide ar = r < 0 ? -r : r;
    if (2 * ar >= u) q += x < 0 ? -1 : 1;
    Wide v = q * u;
    // Rounding up next to the 64-bit limits can push q·u past them.
    if (!Fits(v)) return ST_EXPCALCERROR;
    *out = static_cast<std::int64_t>(v);
    return ST_OK;
}

StatusCode Numeric(ExprLayer& rt, int op, std::int64_t x, std::int64_t y, std::int64_t* out) {
    const std::int64_t scale = NumberScale(rt);
    // s and t are the integer parts, cut toward zero; the bit operators and OP_ROUND use them.
    const Wide s = x / scale, t = y / scale;
    Wide r = 0;
    switch (op) {
        // Both operands carry the scale, so the product is divided by it once: with a scale of
        // 100, 1.50 × 2.00 is 150·200/100 = 300, which is 3.00.
        case OP_MUL: r = DivRoundWide(Wide(x) * y, scale); break;
        // A divisor of 0 gives 0 and no error. Otherwise the dividend is scaled up first so the
        // quotient keeps its decimals.
        case OP_DIV: r = y == 0 ? 0 : DivRoundWide(Wide(x) * scale, y); break;
        // The integer part of the right side is the count of decimals.
        case OP_ROUND: return RoundToDecimals(rt, x, static_cast<std::int64_t>(t), out);
        // 200.00 % 15.00 at a scale of 100: 20000·1500/100 = 300000, divided by 100 is 3000, which
        // is 30.00. OP_LESS_PERCENT then gives 170.00.
        case OP_PERCENT: r = DivRoundWide(DivRoundWide(Wide(x) * y, 100), scale); break;
        case OP_LESS_PERCENT: r = Wide(x) - DivRoundWide(DivRoundWide(Wide(x) * y, 100), scale); break;
        case OP_ADD: r = Wide(x) + y; break;
        case OP_SUB: r = Wide(x) - y; break;
        // True comparisons give the scale, the number 1, so they can take part in later
        // arithmetic; false gives 0.
        case OP_GT: r = x > y ? scale : 0; break;
        case OP_LT: r = x < y ? scale : 0; break;
        case OP_EQ: r = x == y ? scale : 0; break;
        case OP_GE: r = x >= y ? scale : 0; break;
        case OP_LE: r = x <= y ? scale : 0; break;
        case OP_NE: r = x != y ? scale : 0; break;
        // Bit operators work on the integer parts, and the result is scaled back.
        case OP_BITAND: r = (s & t) * scale; break;
        case OP_EXCLOR:
        // Gives the union of the integer parts when they share no bit, else 0.
        case OP_AT: r = (s & t) == 0 ? (s | t) * scale : 0; break;
        case OP_AND: r = x != 0 && y != 0 ? scale : 0; break;
        case OP_OR: r = x != 0 || y != 0 ? scale : 0; break;
        case OP_XOR: r = (s == 0 && t == 0) ? 0 : (s & t) == 0 ? scale : 0; break;
        default: return ST_SINTAXERROR;
    }
    // Sums, differences and quotients can all leave the 64-bit range; these become ST_EXPCALCERROR
    // rather than wrapping.
    if (!Fits(r)) return ST_EXPCALCERROR;
    *out = static_cast<std::int64_t>(r);
    return ST_OK;
}

int CompareText(TextRef a, TextRef b) {
    std::size_t n = a.n < b.n ? a.n : b.n;
    int c = n ? std::memcmp(a.p, b.p, n) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    // With an equal common part, the shorter text sorts first: "ab" is below "abc".
    return a.n == b.n ? 0 : a.n < b.n ? -1 : 1;
}

bool SameUpper(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// The '*' patterns of '==' (the right side is the pattern).
bool PatternMatches(TextRef l, TextRef r) {
    // Texts only match a pattern when the pattern holds a '*'; otherwise '==' is plain equality.
    const void* star = r.n ? std::memchr(r.p, '*', r.n) : nullptr;
    if (!star) return false;
    std::size_t k = static_cast<std::size_t>(static_cast<const char*>(star) - r.p);
    // Text before the first '*' must be a case-blind prefix of l, and anything after the star is
    // not checked: "AB*" matches "abcd".
    if (k > 0) return l.n >= k && SameUpper(l.p, r.p, k);
    // Leading '*': the text up to the next '*' must occur somewhere in l.
    const char* sub = r.p + 1;
    std::size_t len = r.n - 1u;
    if (const void* next = len ? std::memchr(sub, '*', len) : nullptr)
        len = static_cast<std::size_t>(static_cast<const char*>(next) - sub);
    // A lone "*" or "**" matches any text. "*CD*" looks for "CD", ignoring case, anywhere in l, so
    // it matches "abcde".
    if (len == 0) return true;
    for (std::size_t i = 0; i + len <= l.n; ++i)
        if (SameUpper(l.p + i, sub, len)) return true;
    return false;
}

StatusCode TextOperator(ExprLayer& rt, int op, const Val& l, const Val& r, Val* out) {
    if (op == OP_ADD) {
        // The joined text becomes the newest string of the area, and AreaLast takes it from there.
        if (StatusCode st = AreaConcat(rt, l.text, r.text)) return st;
        out->text = AreaLast(rt);
        out->kind = TERM_TEXT;
        return ST_OK;
    }
    int c = CompareText(l.text, r.text);
    bool result;
    switch (op) {
        case OP_GT: result = c > 0; break;
        case OP_LT: result = c < 0; break;
        case OP_GE: result = c >= 0; break;
        case OP_LE: result = c <= 0; break;
        case OP_NE: result = c != 0; break;
        case OP_EQ:
            // Pattern matching is tried only when SysSlotTest of SYS_AUXSTAT with 128 is false.
            result = c == 0 || (!SysSlotTest(rt, SYS_AUXSTAT, 128) && PatternMatches(l.text, r.text));
            break;
        default: return ST_SINTAXERROR;
    }
    out->num = result ? NumberScale(rt) : 0;
    out->kind = TERM_NUMBER;
    return ST_OK;
}

// A value placed on the area as a TextRef (numbers as their 8 bytes).
TextRef ValueText(ExprLayer& rt, const Val& v) {
    return v.IsText() ? v.text : NumberValue(rt, v.num);
}

StatusCode Term(ExprLayer& rt, ScanRecord& s, Val& v);
StatusCode Chain(ExprLayer& rt, ScanRecord& s, Val& l, StatusCode st, int minPrec, AreaMark mark);
StatusCode Sequence(ExprLayer& rt, TextRef text, Val& out, std::uint16_t* stop);

// ---- Arguments of array elements ------------------------------------------------------

struct Indexes {
    // Up to kMaxDims indexes; init holds a text that ends the list.
    std::int16_t idx[kMaxDims] = {};
    int n = 0;
    TextRef init;
    bool hasInit = false;
};

// Evaluates the indexes of an array element; a text may come last (the
// initial text of a text array).
StatusCode EvalIndexes(ExprLayer& rt, TextRef args, Indexes* ix) {
    ScanRecord s;
    s.text = args;
    do {
        // A text must be the last argument; any argument after it is a type mismatch.
        if (ix->hasInit) return ST_TYPEMISMATCH;
        AreaMark m = TakeMark(rt);
        Val a;
        StatusCode st = Term(rt, s, a);
        // Statuses below 128, other than a cancel, are warnings, and the operator chain still
        // runs.
        if (st < 128 && st != ST_USERCANCELED) st = Chain(rt, s, a, st, 0, m);
        if (st >= 128 || st == ST_USERCANCELED) return st;
        if (a.IsText()) {
            ix->init = a.text;
            ix->hasInit = true;
            continue;
        }
        if (ix->n == kMaxDims) return ST_SINTAXERROR;
        // Index values are cut to 16 bits, and their area strings are freed. A text index is not
        // freed, because init still points at it.
        ix->idx[ix->n++] = Low16(NumberToInt(rt, a.num));
        ReleaseToMark(rt, m);
    } while (!s.AtEnd());
    // An argument list without a numeric index is refused.
    return ix->n ? ST_OK : ST_SINTAXERROR;
}

// The array name of an element term: the name with its '('.
TextRef ArrayName(TextRef name) { return TextRef{name.p, static_cast<std::uint16_t>(name.n + 1u)}; }

// The low four bits of a term kind, compared with the variable kinds below.
int BaseKind(int kind) { return kind & 15; }

StatusCode ValueFromText(ExprLayer& rt, int base, TextRef value, Val& v) {
    // Text kinds copy the answer onto the area; integer kinds parse it as an integer and scale it;
    // the others parse it as a number.
    if (base & 1) {
        if (StatusCode st = AreaCopy(rt, value)) return st;
        v.text = AreaLast(rt);
    } else if (base == TERM_INT_VAR) {
        v.num = IntToNumber(rt, TextToInt(value));
    } else {
        v.num = TextToNumber(rt, value);
    }
    return ST_OK;
}

StatusCode ArrayTerm(ExprLayer& rt, const ScanRecord& s, Val& v) {
    int base = BaseKind(s.kind);
    if (base != TERM_INT_VAR && base != TERM_TEXT_VAR && base != TERM_NUMBER_VAR) return ST_SINTAXERROR;
    TextRef name = ArrayName(s.Name());
    Indexes ix;
    if (StatusCode st = EvalIndexes(rt, s.Inner(), &ix)) return st;
    // Names that start with '_' go to the hook with the first index only; without a hook they are
    // a structure error.
    if (name.p[0] == '_') {
        // Array-like names of the host, answered through hook 2.
        UnderscoreArrayFn hook = rt.eval.hooks.underscoreArray;
        if (!hook) return ST_DIMSTRUCERROR;
        TextRef answer = hook(rt, name, ix.idx[0]);
        if (StatusCode st = TextStatus(answer)) return st;
        return ValueFromText(rt, base, answer, v);
    }
    // An initial text is allowed only for text arrays.
    if (ix.hasInit && base != TERM_TEXT_VAR) return ST_TYPEMISMATCH;
    if (StatusCode st = ReadArrayElement(rt, name, ix.idx, ix.n, ix.hasInit ? ix.init : TextEmpty()))
        return st;
    // ReadArrayElement leaves the element as the newest area string; numbers are read back from
    // its bytes by NumberOf.
    TextRef value = AreaLast(rt);
    if (base == TERM_TEXT_VAR) v.text = value;
    else v.num = NumberOf(value);
    return ST_OK;
}

StatusCode CallTerm(ExprLayer& rt, const ScanRecord& s, Val& v) {
    std::uint16_t number = s.function;
    FunctionFn fn = number < kFunctionSlots ? rt.eval.functions[number] : nullptr;
    if (!fn) {
        // A missing function whose number is within the built-in range records its name with
        // ST_FEATUREREMOVED; higher numbers are syntax errors.
        if (number <= kBuiltinFunctions) return RecordErrorText(rt, ST_FEATUREREMOVED, s.Name(), true);
        return ST_SINTAXERROR;
    }
    Depth depth(rt);
    if (!depth.ok) return ST_PRCSTCKERROR;
    std::uint16_t stack = SlotCount(rt, kArgumentStack);
    AreaMark m = TakeMark(rt);
    FunctionCall call;
    call.number = number;
    call.name = s.Name();
    call.args = s.Inner();
    StatusCode st = fn(rt, call);
    // The argument stack goes back to its size before the call, whatever happened.
    SlotTruncate(rt, kArgumentStack, stack);
    if (st >= 128) return st;
    // A function that leaves nothing above the mark gives an empty text, or the number NumberOf
    // makes of it.
    TextRef value = rt.area.current > m ? AreaLast(rt) : TextEmpty();
    if (s.kind & 1) v.text = value;
    else v.num = NumberOf(value);
    // st may be a warning below 128, which the caller passes on while the value is kept.
    return st;
}

StatusCode FieldTerm(ExprLayer& rt, const ScanRecord& s, Val& v) {
    const FieldAccess& f = rt.eval.fields;
    if (!f.read) return ST_FILENOTINIT;
    TextRef ref = s.Name();
    AreaMark m = TakeMark(rt);
    if (StatusCode st = f.read(rt, ref); st >= 128) return st;
    TextRef value = rt.area.current > m ? AreaLast(rt) : TextEmpty();
    if (s.kind == TERM_TEXT_FIELD) {
        v.text = value;
        return ST_OK;
    }
    char type = f.type ? f.type(rt, ref) : 0;
    // Field type 0, or one in "NL123456789", is parsed from text; other types are read as the
    // bytes of a number.
    if (type == 0 || std::memchr("NL123456789", type, 11)) v.num = TextToNumber(rt, value);
    else v.num = NumberOf(value);
    return ST_OK;
}

struct NamedConstant {
    const char* name;
    std::int16_t value;
};

// Looked up in order by NumberLiteral; the first entry with an equal name wins, and its value is
// scaled.
constexpr NamedConstant kNamedConstants[] = {
    {"envron", 0},    {"lang", 0},      {"cmdline", 1},    {"apname", 2},     {"apdesc", 3},
    {"langmodule", 4}, {"docpath", 5},  {"docroot", 6},    {"helppath", 7},   {"funclist", 8},
    {"butlabels", 9}, {"maskparms", 10}, {"datem", 100},   {"datey", 10000},  {"envvar", 9},
    {"maincond", 1},  {"pdfhead", 3},   {"dialog", 7},     {"aux", 31},       {"scrbuf", 32},
    {"fsel", 33},     {"wret", 34},     {"fnparm", 35},    {"usrfil", 36},    {"fileln", 37},
    {"usrfif", 38},   {"top", 36},      {"next", 16},      {"previous", 20},  {"bottom", 32},
    {"noprint", 8192}, {"iscgi", 16384},
};

StatusCode NumberLiteral(ExprLayer& rt, TextRef term, std::int64_t* out) {
    // A '.' followed by a byte above '@' names a constant. ".5" has a digit after the dot, so it
    // goes straight to the parser.
    if (term.n >= 2 && term.p[0] == '.' && term.at(1) > 64) {
        TextRef rest{term.p + 1, static_cast<std::uint16_t>(term.n - 1u)};
        for (const NamedConstant& c : kNamedConstants) {
            if (rest.view() == c.name) {
                Wide v = Wide(c.value) * NumberScale(rt);
                if (!Fits(v)) return ST_EXPCALCERROR;
                *out = static_cast<std::int64_t>(v);
                return ST_OK;
            }
        }
        // An unknown name drops the dot, and the rest is parsed as a number.
        term = rest;
    }
    return TextToNumberChecked(rt, term, out) ? ST_EXPCALCERROR : ST_OK;
}

StatusCode TermValue(ExprLayer& rt, ScanRecord& s, Val& v) {
    if (s.kind == TERM_GROUP) {
        Depth depth(rt);
        if (!depth.ok) return ST_PRCSTCKERROR;
        Val inner;
        // A group is a full sequence of its own; its kind collapses to plain text or number, so a
        // variable kind never reaches the group.
        StatusCode st = Sequence(rt, s.Inner(), inner, nullptr);
        v.num = inner.num;
        v.text = inner.text;
        v.kind = inner.IsText() ? TERM_TEXT : TERM_NUMBER;
        v.group = true;
        return st;
    }
    // An empty operand reports ST_NULLEXPRESSION, which Chain reads as an implied 0 before a
    // following operator.
    if (s.empty) return ST_NULLEXPRESSION;
    if (s.kind & TERM_CALL) return CallTerm(rt, s, v);
    if (s.kind & TERM_ARRAY) return ArrayTerm(rt, s, v);
    TextRef term = s.Name();
    switch (s.kind) {
        case TERM_NUMBER: return NumberLiteral(rt, term, &v.num);
        case TERM_TEXT: {
            v.text = CleanValue(rt, term);
            return TextStatus(v.text);
        }
        case TERM_INT_VAR: return VarReadNumber(rt, term, VAR_INT, &v.num);
        case TERM_NUMBER_VAR: return VarReadNumber(rt, term, VAR_NUMBER, &v.num);
        case TERM_TEXT_VAR: return VarReadText(rt, term, &v.text);
        case TERM_NUMBER_FIELD:
        case TERM_TEXT_FIELD: return FieldTerm(rt, s, v);
        default: return ST_SINTAXERROR;
    }
}

// Scans the next term and evaluates it, unless '=' follows it.
StatusCode Term(ExprLayer& rt, ScanRecord& s, Val& v) {
    // The value is reset for each term, so nothing from an earlier term survives.
    v = Val{};
    if (StatusCode st = ScanTerm(rt, s)) return st;
    v.kind = s.kind;
    // A target before '=' is not read: an assignment to a variable that does not yet exist does
    // not fail on reading it.
    if (s.op == OP_ASSIGN) {
        v.pending = true;
        v.name = s.Name();
        v.args = s.Inner();
        v.function = s.function;
        return ST_OK;
    }
    return TermValue(rt, s, v);
}

// ---- Assignment -----------------------------------------------------------------------

// The element of the accumulators named by the arguments of _#: a number n
// (plus the offset), or a name of the list in _ACUMX$.
StatusCode AccumulatorElement(ExprLayer& rt, TextRef args, std::int16_t* element) {
    ScanRecord s;
    s.text = args;
    Val parts[2];
    int n = 0;
    do {
        AreaMark m = TakeMark(rt);
        Val a;
        StatusCode st = Term(rt, s, a);
        if (st < 128 && st != ST_USERCANCELED) st = Chain(rt, s, a, st, 0, m);
        if (st >= 128 || st == ST_USERCANCELED) return st;
        if (n < 2) parts[n] = a;
        ++n;
    } while (!s.AtEnd());
    // At most three arguments are accepted: the element, an offset, and a third that is evaluated
    // but not used.
    if (n > 3) return ST_SINTAXERROR;
    std::int64_t offset = 0;
    if (n >= 2) {
        if (parts[1].IsText()) return ST_TYPEMISMATCH;
        offset = NumberToInt(rt, parts[1].num);
    }
    std::int64_t e;
    if (parts[0].IsText()) {
        TextRef names;
        if (StatusCode st = VarReadText(rt, TextFromC("_ACUMX$"), &names)) return st;
        // ListFind gives a 1-based position, 0 when absent. With "A,B,C", the name "B" gives 2, so
        // element 1; an offset of 3 makes it 4.
        std::uint16_t p = ListFind(names, parts[0].text, ',');
        if (p == 0) return ST_DATAOUTBOUND;
        e = std::int64_t(p) - 1 + offset;
    } else {
        e = NumberToInt(rt, parts[0].num) + offset;
    }
    // The element must lie in 0..0x7FFF.
    if (e < 0 || e > 0x7FFF) return ST_DATAOUTBOUND;
    *element = static_cast<std::int16_t>(e);
    return ST_OK;
}

StatusCode AssignElement(ExprLayer& rt, TextRef arrayName, const std::int16_t* idx, int n, const Val& r) {
    ArrayRecord* a = FindArray(rt, arrayName);
    if (!a) return RecordError(rt, 1, MOD_VARSTRUCT, ST_DIMSTRUCERROR, ST_DIMSTRUCERROR);
    // The array must exist, and text arrays take only texts, number arrays only numbers.
    if ((a->kind == VAR_TEXT) != r.IsText()) return ST_TYPEMISMATCH;
    AreaMark m = TakeMark(rt);
    // A number is written as its 8 bytes; that conversion string is freed after the write.
    StatusCode st = WriteArrayElement(rt, arrayName, idx, n, ValueText(rt, r));
    ReleaseToMark(rt, m);
    return st;
}

StatusCode Assign(ExprLayer& rt, Val& l, const Val& r) {
    // The left side must still be pending, and the right side must be evaluated.
    if (!l.pending || r.pending) return ST_SINTAXERROR;
    int kind = l.kind;
    StatusCode st;
    if (kind & TERM_CALL) {
        // Function number 1 names the accumulators: its elements are addressed by
        // AccumulatorElement in a one-dimensional array of 257 elements.
        if (l.function == 1) {
            // The accumulators: «_#(» is made on the first assignment.
            std::int16_t e;
            if ((st = AccumulatorElement(rt, l.args, &e))) return st;
            TextRef acc = TextFromC("_#(");
            const std::uint16_t size = 257;
            if ((st = CreateArray(rt, acc, &size, 1, TextEmpty()))) return st;
            st = AssignElement(rt, acc, &e, 1, r);
        } else {
            Indexes ix;
            if ((st = EvalIndexes(rt, l.args, &ix))) return st;
            st = AssignElement(rt, ArrayName(l.name), ix.idx, ix.n, r);
        }
    } else if (kind & TERM_ARRAY) {
        int base = BaseKind(kind);
        if (base != TERM_INT_VAR && base != TERM_TEXT_VAR && base != TERM_NUMBER_VAR) return ST_SINTAXERROR;
        Indexes ix;
        if ((st = EvalIndexes(rt, l.args, &ix))) return st;
        if (ix.hasInit) return ST_TYPEMISMATCH;
        st = AssignElement(rt, ArrayName(l.name), ix.idx, ix.n, r);
    } else if (kind == TERM_NUMBER_FIELD || kind == TERM_TEXT_FIELD) {
        if (!rt.eval.fields.write) return ST_FILENOTINIT;
        AreaMark m = TakeMark(rt);
        // Fields take text, so numbers are converted by NumberText first and freed after the
        // write.
        TextRef value = r.IsText() ? r.text : NumberText(rt, r.num);
        st = TextStatus(value);
        if (!st) st = rt.eval.fields.write(rt, l.name, value);
        ReleaseToMark(rt, m);
    } else if (kind == TERM_INT_VAR || kind == TERM_NUMBER_VAR || kind == TERM_TEXT_VAR) {
        // A number variable, integer or not, takes only a number; a text variable takes only a
        // text.
        if ((kind & 1) != (r.kind & 1)) return ST_TYPEMISMATCH;
        st = kind == TERM_TEXT_VAR ? VarAssignText(rt, l.name, r.text)
                                   : VarAssignNumber(rt, l.name, kind == TERM_INT_VAR ? VAR_INT : VAR_NUMBER, r.num);
    } else {
        return ST_SINTAXERROR;
    }
    if (st >= 128) return st;
    // The assignment's value is the right side's value, no longer pending, so it can feed an
    // enclosing assignment or operator.
    l = Val{};
    l.num = r.num;
    l.text = r.text;
    l.kind = r.IsText() ? TERM_TEXT : TERM_NUMBER;
    return st;
}

// Applies an operator; the result replaces l.
StatusCode Apply(ExprLayer& rt, int op, Val& l, const Val& r) {
    if (op == OP_ASSIGN) return Assign(rt, l, r);
    if (l.pending || r.pending) return ST_SINTAXERROR;
    Val out;
    if (l.IsText() && r.IsText()) {
        if (StatusCode st = TextOperator(rt, op, l, r, &out)) return st;
    } else {
        std::int64_t y = r.num;
        if (l.IsText()) return ST_TYPEMISMATCH;
        // Otherwise any text on one side of a numeric operator is a type mismatch.
        if (r.IsText()) {
            // A numeric field on the left reads a text on the right as a number.
            if (l.kind != TERM_NUMBER_FIELD) return ST_TYPEMISMATCH;
            y = TextToNumber(rt, r.text);
        }
        if (StatusCode st = Numeric(rt, op, l.num, y, &out.num)) return st;
        out.kind = TERM_NUMBER;
    }
    l = out;
    return ST_OK;
}

// Moves a text result down to the mark, so that a long chain does not pile
// up its intermediate texts.
StatusCode Compact(ExprLayer& rt, AreaMark mark, Val& v) {
    // A number result needs nothing from the area, so everything above the mark is freed.
    if (!v.IsText()) {
        ReleaseToMark(rt, mark);
        return ST_OK;
    }
    v.text = KeepResult(rt, mark, v.text);
    return TextStatus(v.text);
}

// Statuses from 128 up, and a user cancel, end the evaluation; the lower statuses are warnings.
bool Stops(StatusCode st) { return st >= 128 || st == ST_USERCANCELED; }

StatusCode Chain(ExprLayer& rt, ScanRecord& s, Val& l, StatusCode st, int minPrec, AreaMark mark) {
    Depth depth(rt);
    if (!depth.ok) return ST_PRCSTCKERROR;
    // Precedence climbing: operators are taken while their precedence is at least minPrec, and
    // stronger ones bind first through the inner recursion.
    while (s.op != OP_NONE && !Stops(st) && s.prec >= minPrec) {
        const std::uint8_t op = s.op;
        const int q = s.prec;
        AreaMark rmark = TakeMark(rt);
        Val r;
        StatusCode rs = Term(rt, s, r);
        if (rs >= 128) return rs;
        // An empty operand is allowed only before another operator, and only on a numeric chain.
        if (rs == ST_NULLEXPRESSION && (l.IsText() || s.op == OP_NONE)) return ST_SINTAXERROR;
        // An empty operand takes the operator chain after it: «3*-2» is 3 × (0 − 2).
        bool emptyTerm = rs == ST_NULLEXPRESSION && !r.group;
        // '=' binds to the right: in «a=b=3», b is pending, so the chain «=3» runs on it first,
        // giving 3, and then a takes 3.
        while (!Stops(rs) && ((s.op != OP_NONE && (s.prec > q || op == OP_ASSIGN)) || emptyTerm)) {
            if (s.op == OP_NONE) return ST_SINTAXERROR;
            rs = Chain(rt, s, r, rs, s.prec, rmark);
            emptyTerm = false;
        }
        if (rs >= 128) return rs;
        // A warning: the operator is not applied, the right value replaces l, and the warning
        // becomes the chain's status.
        if (rs != ST_OK && rs != ST_NULLEXPRESSION) {
            // A warning: the operator is not applied and the value goes on.
            l = r;
            st = rs;
            continue;
        }
        st = Apply(rt, op, l, r);
        if (st >= 128) return st;
        // Each step keeps only the current result above the chain's mark, so a long chain uses
        // bounded area space.
        if (StatusCode c = Compact(rt, mark, l)) return c;
    }
    return st;
}

// Evaluates a prepared text: a sequence of expressions whose value is the last one.
StatusCode Sequence(ExprLayer& rt, TextRef text, Val& out, std::uint16_t* stop) {
    out = Val{};
    if (stop) *stop = 0;
    if (text.n == 0) return ST_NULLEXPRESSION;
    ScanRecord s;
    s.text = text;
    AreaMark m = TakeMark(rt);
    StatusCode st;
    do {
        // Each expression starts from the same mark, so only the last expression's value is left.
        ReleaseToMark(rt, m);
        Val l;
        st = Term(rt, s, l);
        if (!Stops(st)) st = Chain(rt, s, l, st, 0, m);
        // stop records how far scanning got, so Evaluate can report the text from there on.
        if (stop) *stop = s.start;
        out = l;
    } while (!s.AtEnd() && !Stops(st));
    // A target with '=' and no completed assignment is a syntax error.
    if (out.pending && !Stops(st)) st = ST_SINTAXERROR;
    // A type warning on a text result gives an empty text and no warning.
    if (out.IsText() && st == ST_TYPEWARNING) {
        out.text = TextEmpty();
        st = ST_OK;
    }
    return st;
}

// ---- Preparation ----------------------------------------------------------------------

bool InSlotBlock(ExprLayer& rt, const char* p) {
    auto b = reinterpret_cast<std::uintptr_t>(rt.slots.block);
    auto x = reinterpret_cast<std::uintptr_t>(p);
    // Texts that lie in the slot block are copied into the area even when they hold no blanks.
    return b && x >= b && x < b + kSlotBlock;
}

bool AllBlank(TextRef t) {
    for (std::size_t i = 0; i < t.n; ++i)
        if (!IsBlank(t.p[i])) return false;
    return true;
}

// Checks the text and removes its blanks outside quotes.
StatusCode Prepare(ExprLayer& rt, TextRef in, TextRef* out) {
    const char* p = in.p;
    const std::size_t n = in.n;
    // A blank or empty text prepares to an empty text, and Sequence reports it as an empty
    // expression.
    if (AllBlank(in)) {
        *out = TextRef{p, 0};
        return ST_OK;
    }
    std::size_t opens = 0, closes = 0, blanks = 0, badRun = kNone;
    std::size_t i = 0;
    while (i < n) {
        char c = p[i];
        // Parentheses and blanks are only counted outside quotes; a quote that is never closed
        // ends the scan.
        if (c == '\'' || c == '"') {
            const void* close = i + 1 < n ? std::memchr(p + i + 1, c, n - i - 1) : nullptr;
            if (!close) break;
            i = static_cast<std::size_t>(static_cast<const char*>(close) - p) + 1;
            continue;
        }
        if (c == '(') {
            ++opens;
        } else if (c == ')') {
            ++closes;
        } else if (IsBlank(c)) {
            std::size_t j = i;
            while (j < n && IsBlank(p[j])) ++j;
            blanks += j - i;
            bool before = i > 0 && IsOperatorChar(p[i - 1]);
            bool after = j < n && IsOperatorChar(p[j]);
            // A blank run with no operator on either side is refused: «a + b» passes, «a b» is
            // reported from the text after the run.
            if (!before && !after && badRun == kNone) badRun = j;
            i = j;
            continue;
        }
        ++i;
    }
    // Unbalanced parentheses report ST_LOOPFAILURE with the whole text.
    if (opens != closes) return RecordErrorText(rt, ST_LOOPFAILURE, in, true);
    if (badRun != kNone)
        return RecordErrorText(rt, ST_SINTAXERROR, TextRef{p + badRun, static_cast<std::uint16_t>(n - badRun)}, true);
    TextRef t = in;
    if (blanks || InSlotBlock(rt, p)) {
        TextRef d;
        if (StatusCode st = AreaAlloc(rt, n - blanks, &d)) return st;
        char* w = const_cast<char*>(d.p);
        std::size_t k = 0;
        char quote = 0;
        bool open = false;  // inside quotes
        for (std::size_t j = 0; j < n; ++j) {
            char c = p[j];
            if (open) {
                if (c == quote) open = false;
            } else if (c == '\'' || c == '"') {
                // A quote that is never closed runs to the end.
                open = true;
                // When no closing quote follows, the rest of the text is copied as it stands,
                // blanks included.
                quote = std::memchr(p + j + 1, c, n - j - 1) ? c : '\0';
                if (!quote) {
                    std::memcpy(w + k, p + j, n - j);
                    k += n - j;
                    break;
                }
            } else if (IsBlank(c)) {
                continue;
            }
            w[k++] = c;
        }
        t = TextRef{d.p, static_cast<std::uint16_t>(k)};
    }
    // _ACCEPT macros are expanded after the blanks are removed, so the expansion sees the text
    // without blanks.
    if (FindText(t, TextRef{"_ACCEPT", 7}) != kNotFound) {
        t = ExpandAcceptMacros(rt, t);
        if (StatusCode st = TextStatus(t)) return st;
    }
    *out = t;
    return ST_OK;
}

StatusCode Evaluate(ExprLayer& rt, TextRef expr, Val& out) {
    out = Val{};
    if (StatusCode st = TextStatus(expr)) return st;
    Depth depth(rt);
    // The depth guard also bounds re-entry through functions that evaluate expressions.
    if (!depth.ok) return RecordError(rt, 1, MOD_EXPEXEC, ST_PRCSTCKERROR, ST_PRCSTCKERROR);
    TextRef text;
    StatusCode st = Prepare(rt, expr, &text);
    std::uint16_t stop = 0;
    if (!st) {
        st = Sequence(rt, text, out, &stop);
        // Errors record the text from the stop position on, then the module error.
        if (st >= 128)
            RecordErrorText(rt, st, TextRef{text.p + stop, static_cast<std::uint16_t>(text.n - stop)}, true);
    }
    if (st >= 128) RecordError(rt, 1, MOD_EXPEXEC, st, st);
    // An empty expression counts as success, with value 0 and kind number.
    if (st == ST_NULLEXPRESSION) st = ST_OK;
    return st;
}

// Leaves the value as the newest string above the mark.
StatusCode Place(ExprLayer& rt, AreaMark m, const Val& v) {
    if (v.IsText()) return TextStatus(KeepResult(rt, m, v.text));
    ReleaseToMark(rt, m);
    return TextStatus(NumberValue(rt, v.num));
}

// The value of a bracket's content.
TextRef BracketValue(ExprLayer& rt, TextRef content, int flags, TextRef params) {
    AreaMark m = TakeMark(rt);
    if (flags & BRACKETS_PARAMETERS) {
        TextRef v = params.ok() ? TextKeyValue(rt, params, content) : TextEmpty();
        if (v.ok() && v.n == 0) {
            TextRef line = SlotGet(rt, 0, CFG_COMMANDLINE);
            v = TextKeyValue(rt, line, content);
            if (v.ok() && v.n == 0 && content.n) {
                // A first byte at or below 0x60 leads to a lower-case try, any other to an
                // upper-case try.
                TextRef other = ChangeCase(rt, content, content.at(0) <= 0x60 ? CASE_LOWER : CASE_UPPER);
                if (other.ok()) v = TextKeyValue(rt, SlotGet(rt, 0, CFG_COMMANDLINE), other);
            }
        }
        if (v.ok() && v.n == 0) v = EnvValue(rt, content);
        if (v.ok() && v.n) return KeepResult(rt, m, v);
        ReleaseToMark(rt, m);
    }
    // Content that ends in '%' is returned unchanged and not evaluated.
    if (content.n && content.p[content.n - 1] == '%') return content;
    Val v;
    StatusCode st = Evaluate(rt, content, v);
    // Statuses from 122 up fail the bracket; lower warnings keep the value.
    if (st >= 122) {
        ReleaseToMark(rt, m);
        return TextFail(st);
    }
    if (v.IsText()) return KeepResult(rt, m, v.text);
    ReleaseToMark(rt, m);
    TextRef t = NumberText(rt, v.num);
    // A number that formats as empty becomes "0" unless BRACKETS_NO_ZERO is set.
    if (t.ok() && t.n == 0 && !(flags & BRACKETS_NO_ZERO)) return KeepResult(rt, m, TextRef{"0", 1});
    return t;
}

// Finds the innermost bracket pair at or after pos: open and close positions.
bool FindBrackets(TextRef t, std::size_t pos, bool quotes, std::size_t* open, std::size_t* close) {
    // Innermost means the last '[' before the first ']': "[a[b]c]" gives open 2 and close 4. A ']'
    // with no '[' before it is passed over.
    std::size_t lastOpen = kNone;
    for (std::size_t i = pos; i < t.n; ++i) {
        char c = t.p[i];
        if (quotes && (c == '\'' || c == '"')) {
            const void* end = i + 1 < t.n ? std::memchr(t.p + i + 1, c, t.n - i - 1) : nullptr;
            // An unclosed quote ends the search with no pair found.
            if (!end) return false;
            i = static_cast<std::size_t>(static_cast<const char*>(end) - t.p);
            continue;
        }
        if (c == '[') {
            lastOpen = i;
        } else if (c == ']' && lastOpen != kNone) {
            *open = lastOpen;
            *close = i;
            return true;
        }
    }
    return false;
}

// Joins three pieces into a new string of the area.
TextRef Join3(ExprLayer& rt, TextRef a, TextRef b, TextRef c) {
    std::size_t total = std::size_t(a.n) + b.n + c.n;
    // A join longer than kMaxText fails with ST_STRINGTOOLONG before any space is taken.
    if (total > kMaxText) return TextFail(ST_STRINGTOOLONG);
    TextRef d;
    if (StatusCode st = AreaAlloc(rt, total, &d)) return TextFail(st);
    char* w = const_cast<char*>(d.p);
    if (a.n) std::memmove(w, a.p, a.n);
    if (b.n) std::memmove(w + a.n, b.p, b.n);
    if (c.n) std::memmove(w + a.n + b.n, c.p, c.n);
    return d;
}

}  // namespace

// ---- Entry points -------------------------------------------------------------------------

EvalOutcome EvalValue(ExprLayer& rt, TextRef expr) {
    // On success, the value is left as the newest area string above the mark, with numbers as
    // their 8 bytes.
    AreaMark m = TakeMark(rt);
    Val v;
    EvalOutcome o;
    o.status = Evaluate(rt, expr, v);
    o.text = v.IsText();
    if (o.status >= 128) {
        ReleaseToMark(rt, m);
        return o;
    }
    if (StatusCode st = Place(rt, m, v)) o.status = st;
    return o;
}

StatusCode EvalExpr(ExprLayer& rt, TextRef expr) {
    EvalOutcome o = EvalValue(rt, expr);
    // Statuses from 122 up are returned; otherwise the result is 1 for a text value and 0 for a
    // number.
    if (o.status >= 122) return o.status;
    return o.text ? 1 : 0;
}

StatusCode EvalCondition(ExprLayer& rt, TextRef expr) {
    // A blank condition is true; a text value or any warning is false.
    if (expr.ok() && AllBlank(expr)) return 1;
    AreaMark m = TakeMark(rt);
    Val v;
    StatusCode st = Evaluate(rt, expr, v);
    ReleaseToMark(rt, m);
    if (st >= 122) return st;
    if (st != ST_OK || v.IsText()) return 0;
    return v.num != 0 ? 1 : 0;
}

std::int16_t EvalInt(ExprLayer& rt, TextRef expr) {
    AreaMark m = TakeMark(rt);
    Val v;
    StatusCode st = Evaluate(rt, expr, v);
    ReleaseToMark(rt, m);
    if (st >= 122 || v.IsText()) return 0;
    // Failures and texts give 0; numbers are cut to their low 16 bits, as in Low16.
    return Low16(NumberToInt(rt, v.num));
}

TextRef EvalText(ExprLayer& rt, TextRef expr) {
    AreaMark m = TakeMark(rt);
    Val v;
    StatusCode st = Evaluate(rt, expr, v);
    if (st >= 122) {
        ReleaseToMark(rt, m);
        return TextFail(st);
    }
    if (v.IsText()) return KeepResult(rt, m, v.text);
    ReleaseToMark(rt, m);
    return NumberText(rt, v.num);
}

// Only the status counts: warnings below 128 become ST_OK, and the value is freed.
StatusCode ExecStatement(ExprLayer& rt, TextRef expr) {
    AreaMark m = TakeMark(rt);
    Val v;
    StatusCode st = Evaluate(rt, expr, v);
    ReleaseToMark(rt, m);
    return st >= 128 ? st : ST_OK;
}

StatusCode ExecStatementFile(ExprLayer& rt, TextRef name, int flags) {
    if (StatusCode st = TextStatus(name)) return st;
    AreaMark m = TakeMark(rt);
    TextRef path = ExpandPathMacros(rt, name);
    // A name with its own root or drive is used as it stands.
    bool rooted = path.ok() && path.n &&
                  (path.p[0] == '\\' || path.p[0] == '/' || (path.n > 1 && path.p[1] == ':'));
    if (path.ok() && !rooted) path = PathInFolder(rt, path, FOLDER_DEFAULT);
    if (StatusCode st = TextStatus(path)) {
        ReleaseToMark(rt, m);
        return st;
    }
    // The file's lines are joined with ';', so each line becomes an expression of one sequence.
    TextRef text = FileReadJoined(rt, path, TextRef{";", 1});
    StatusCode st = TextStatus(text);
    // A file that is missing or empty fails only with STMT_FILE_REQUIRED; otherwise it runs
    // nothing.
    if (st == ST_UNDEFINED || (st == ST_OK && text.n == 0)) {
        if (flags & STMT_FILE_REQUIRED) {
            RecordErrorText(rt, ST_FILENOTFOUND, path, false);
            st = RecordError(rt, 1, MOD_EXPEXEC, ST_FILENOTFOUND, ST_FILENOTFOUND);
        } else {
            st = ST_OK;
        }
    } else if (st == ST_OK) {
        st = ExecStatement(rt, text);
    }
    ReleaseToMark(rt, m);
    return st;
}

TextRef ExpandAcceptMacros(ExprLayer& rt, TextRef text) {
    if (!text.ok()) return text;
    static const char* const kMacros[] = {"_ACCEPT#(", "_ACCEPT$("};
    static const char* const kBefore[] = {"FN#VALN(FN$TRIM(FN$PARM(_$(.envvar;.dialog);",
                                          "FN$TRIM(FN$PARM(_$(.envvar;.dialog);"};
    static const char* const kAfter[] = {");'FIT'))", ");'FIT')"};
    AreaMark m = TakeMark(rt);
    TextRef t = text;
    for (int k = 0; k < 2; ++k) {
        TextRef macro = TextFromC(kMacros[k]);
        // Each round removes one macro call, so the rounds are bounded by the
        // calls in the text.
        for (std::uint16_t at = FindText(t, macro, 0, SEARCH_QUOTES); at != kNotFound;
             at = FindText(t, macro, 0, SEARCH_QUOTES)) {
            std::size_t open = std::size_t(at) + macro.n - 1;
            std::size_t close = MatchingParen(t, open);
            TextRef arg{t.p + open + 1, static_cast<std::uint16_t>(close - open - 1)};
            std::size_t after = close < t.n ? close + 1 : close;
            TextRef head{t.p, at};
            TextRef tail{t.p + after, static_cast<std::uint16_t>(t.n - after)};
            TextRef a = Join3(rt, head, TextFromC(kBefore[k]), arg);
            if (!a.ok()) return KeepResult(rt, m, a);
            TextRef b = Join3(rt, a, TextFromC(kAfter[k]), tail);
            if (!b.ok()) return KeepResult(rt, m, b);
            // Each rewrite is kept at the mark, so the earlier versions of the text are freed.
            t = KeepResult(rt, m, b);
            if (!t.ok()) return t;
        }
    }
    return t;
}

TextRef ExpandBrackets(ExprLayer& rt, TextRef text, int flags, TextRef params) {
    if (!text.ok()) return text;
    AreaMark m = TakeMark(rt);
    TextRef t = text;
    std::size_t pos = 0;
    int passes = 0;
    const bool quotes = !(flags & BRACKETS_IGNORE_QUOTES);
    std::size_t open, close;
    // Pairs are replaced innermost first, and each replacement builds a new text from the head,
    // the value and the tail.
    while (FindBrackets(t, pos, quotes, &open, &close)) {
        TextRef content{t.p + open + 1, static_cast<std::uint16_t>(close - open - 1)};
        TextRef repl = BracketValue(rt, content, flags, params);
        if (!repl.ok()) return KeepResult(rt, m, repl);
        if (!(flags & BRACKETS_NO_TRIM)) repl = TrimText(repl, TRIM_BOTH);
        // Rescanning ends: a replacement without brackets leaves one pair
        // fewer, and those that bring brackets back are counted.
        if ((flags & BRACKETS_RESCAN) && (FindChar(repl, '[') != kNotFound || FindChar(repl, ']') != kNotFound) &&
            ++passes > kBracketRescanLimit) {
            ReleaseToMark(rt, m);
            RecordErrorText(rt, ST_LOOPFAILURE, text, true);
            return FailWith(rt, true, MOD_EXPEXEC, ST_LOOPFAILURE, text);
        }
        if (flags & BRACKETS_QUOTE) {
            char q = (flags & BRACKETS_DOUBLE_QUOTE) ? '"' : '\'';
            repl = Join3(rt, TextRef{&q, 1}, repl, TextRef{&q, 1});
            if (!repl.ok()) return KeepResult(rt, m, repl);
        }
        TextRef head{t.p, static_cast<std::uint16_t>(open)};
        TextRef tail{t.p + close + 1, static_cast<std::uint16_t>(t.n - close - 1)};
        TextRef next = Join3(rt, head, repl, tail);
        if (!next.ok()) return KeepResult(rt, m, next);
        // Without rescanning, the search goes on after the value, so its own brackets stay as they
        // are.
        if (!(flags & BRACKETS_RESCAN)) pos = open + repl.n;
        t = KeepResult(rt, m, next);
        if (!t.ok()) return t;
    }
    // Escaped braces become brackets only after all pairs are expanded, so they are never expanded
    // themselves.
    if (flags & BRACKETS_ESCAPES) {
        t = ReplaceAll(rt, t, TextRef{"\\{", 2}, TextRef{"[", 1});
        t = ReplaceAll(rt, t, TextRef{"\\}", 2}, TextRef{"]", 1});
    }
    return KeepResult(rt, m, t);
}

StatusCode IsTextExpr(ExprLayer& rt, TextRef expr) {
    if (StatusCode st = TextStatus(expr)) return st;
    AreaMark m = TakeMark(rt);
    TextRef text;
    StatusCode st = Prepare(rt, expr, &text);
    if (st) {
        ReleaseToMark(rt, m);
        return st;
    }
    ScanRecord s;
    s.text = text;
    StatusCode answer = 0;
    // The answer is the text bit of the first term followed by an operator, or of the last term.
    // '+' and '=' keep it, any other operator makes it 0: "'a'+x" gives 1, "'a'>'b'" gives 0. A
    // scan error is returned as the answer.
    while (!s.AtEnd()) {
        if ((st = ScanTerm(rt, s))) {
            answer = st;
            break;
        }
        answer = s.kind & 1;
        if (s.op != OP_NONE) {
            if (s.op != OP_ADD && s.op != OP_ASSIGN) answer = 0;
            break;
        }
    }
    ReleaseToMark(rt, m);
    return answer;
}

TextRef EvalIfText(ExprLayer& rt, TextRef text) {
    if (!text.ok()) return text;
    // Only texts that IsTextExpr finds to be text expressions are evaluated; anything else is
    // returned unchanged.
    if (IsTextExpr(rt, text) != 1) return text;
    return EvalText(rt, text);
}

TextRef ReplaceDollar(ExprLayer& rt, TextRef text, TextRef value) {
    return ReplaceAll(rt, text, TextRef{"[$]", 3}, value);
}

}  // namespace tessera
