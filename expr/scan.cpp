/*
 * Cuts expression text into terms and operators, and answers what the evaluator asks of that text:
 * which function a name calls, where a parenthesis closes, how many arguments a call has and what
 * each one says. A compile-time table of character classes drives every scan, and NextOperatorChar
 * uses it to jump over quoted spans, so operator characters inside quotes never end a term.
 * ScanTerm is called again and again on one ScanRecord; each call resets the term fields and
 * leaves pos where the next term starts. Function names are looked up in a NUL-separated list kept
 * in slot table 0, entry 8, which FunctionList writes from the built-in names when it finds that
 * entry empty.
 */
#include "expr/scan.h"

#include <array>
#include <cstring>

#include "expr/runtime.h"
#include "core/slots.h"
#include "core/textops.h"

namespace tessera {

// A name's position in this comma list, counted from 1, is its function number, so the order must
// match FunctionNo: SORT$ is the 22nd entry and FN_SORT is 22.
const char kBuiltinFunctionNames[] =
    "_#,FN#FLEN,FN#SLEN,FN#PARM,FN#VALN,FN#ACUM,CHK#,FILEFIND,FILEREL,FILELOCATE,FILESEL,FN$CHNG,"
    "FN$CHRS,FN$DATE,FN$FLDS,FN$MASK,FN$MIDS,FN$PARM,FN$TRIM,ENVELOP$,CHK$,SORT$,EXEC$,READ$,WRITE,"
    "MACRO$,ENVRON$,_$,KEY$,TIME$,IER,EXP$,SQLCHILD";

namespace {

constexpr int kFunctionListTable = 0;
constexpr int kFunctionListEntry = 8;

// Character classes: 0 ordinary, 1 + position in the operator class, or
// kQuote for the quote characters.
constexpr std::uint8_t kQuote = 0xFF;

// A character's class is its position in kOperatorClass plus 1, so '*' is 1 and '|' is 18;
// ordinary characters keep the 0 the array starts with.
constexpr std::array<std::uint8_t, 256> MakeClasses() {
    std::array<std::uint8_t, 256> c{};
    for (int i = 0; kOperatorClass[i]; ++i)
        c[static_cast<unsigned char>(kOperatorClass[i])] = static_cast<std::uint8_t>(i + 1);
    c[static_cast<unsigned char>('\'')] = kQuote;
    c[static_cast<unsigned char>('"')] = kQuote;
    return c;
}

constexpr std::array<std::uint8_t, 256> kClass = MakeClasses();

inline std::uint8_t ClassOf(char ch) { return kClass[static_cast<unsigned char>(ch)]; }
// Position in the operator class, -1 for other characters.
inline int ClassPos(char ch) {
    std::uint8_t c = ClassOf(ch);
    return c == 0 || c == kQuote ? -1 : c - 1;
}

// Indexed by ExprOp number: ops 1 to 5 bind at 4, '+' and '-' at 3, comparisons 9 to 14 at 2, '|'
// highest at 5, and '&', '@', '&&', '||', '@@' at 1; '=' shares 0 with OP_NONE.
constexpr std::uint8_t kPrecedence[21] = {0, 4, 4, 4, 4, 4, 3, 3, 0, 2, 2, 2, 2, 2, 2, 1, 5, 1, 1, 1, 1};

// The operator number of one or two characters, OP_NONE when undefined.
std::uint8_t OperatorOf(char a, char b, bool two) {
    if (!two) {
        switch (a) {
            case '*': return OP_MUL;
            case '/': return OP_DIV;
            case '!': return OP_ROUND;
            case '%': return OP_PERCENT;
            case '\xF7': return OP_LESS_PERCENT;
            case '+': return OP_ADD;
            case '-': return OP_SUB;
            case '=': return OP_ASSIGN;
            case '>': return OP_GT;
            case '<': return OP_LT;
            case '&': return OP_BITAND;
            case '|': return OP_EXCLOR;
            case '@': return OP_AT;
            default: return OP_NONE;
        }
    }
    // Only these seven pairs exist, so a pair such as '+=' or '=>' gives OP_NONE, which ScanTerm
    // turns into 147.
    if (a == '=' && b == '=') return OP_EQ;
    if (a == '>' && b == '=') return OP_GE;
    if (a == '<' && b == '=') return OP_LE;
    if (a == '<' && b == '>') return OP_NE;
    if (a == '&' && b == '&') return OP_AND;
    if (a == '|' && b == '|') return OP_OR;
    if (a == '@' && b == '@') return OP_XOR;
    return OP_NONE;
}

// The first operator-class character at or after pos outside quotes; the
// text's length when there is none.
std::size_t NextOperatorChar(TextRef t, std::size_t pos) {
    const char* p = t.p;
    std::size_t n = t.n;
    while (pos < n) {
        std::uint8_t c = ClassOf(p[pos]);
        if (c == 0) {
            ++pos;
            continue;
        }
        if (c != kQuote) return pos;
        // A quote is closed by the same quote character; an unclosed quote takes the rest of the
        // text, which then has no operator.
        const void* close = pos + 1 < n ? std::memchr(p + pos + 1, p[pos], n - pos - 1) : nullptr;
        if (!close) return n;
        pos = static_cast<std::size_t>(static_cast<const char*>(close) - p) + 1;
    }
    return n;
}

inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Writes the built-in list with NUL separators into table 0, entry 8.
TextRef FunctionList(ExprLayer& rt) {
    TextRef list = SlotGet(rt, kFunctionListTable, kFunctionListEntry);
    // Whatever entry 8 already holds is used as it is; the built-in list is written only while the
    // entry is empty.
    if (list.n) return list;
    char buf[sizeof kBuiltinFunctionNames];
    std::memcpy(buf, kBuiltinFunctionNames, sizeof buf);
    for (char& c : buf)
        if (c == ',') c = '\0';
    // The length leaves out the array's terminating NUL, so the stored list ends with SQLCHILD and
    // no trailing separator.
    SlotSet(rt, kFunctionListTable, kFunctionListEntry, TextRef{buf, sizeof buf - 1});
    return SlotGet(rt, kFunctionListTable, kFunctionListEntry);
}

// An entry matches when its length equals the name's and every byte agrees, the name upper-cased
// byte by byte first when upper is set (ASCII letters only).
std::uint16_t FindFunction(TextRef list, TextRef name, bool upper) {
    std::size_t pos = 0;
    std::uint16_t index = 1;
    while (pos <= list.n) {
        const void* hit = pos < list.n ? std::memchr(list.p + pos, '\0', list.n - pos) : nullptr;
        std::size_t end = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - list.p) : list.n;
        if (end - pos == name.n) {
            bool same = true;
            for (std::size_t i = 0; i < name.n && same; ++i)
                same = (upper ? Upper(name.p[i]) : name.p[i]) == list.p[pos + i];
            if (same) return index;
        }
        if (!hit) break;
        pos = end + 1;
        ++index;
    }
    return 0;
}

}  // namespace

// Negative numbers and numbers above OP_XOR get 0, as OP_NONE does.
int OperatorPrecedence(int op) { return op >= 0 && op <= 20 ? kPrecedence[op] : 0; }

std::uint16_t FunctionNumber(ExprLayer& rt, TextRef name) {
    if (!name.ok() || name.n == 0) return 0;
    TextRef list = FunctionList(rt);
    // The exact pass runs first; 'sort$' fails it and then matches SORT$, number 22, on the
    // upper-cased pass.
    if (std::uint16_t n = FindFunction(list, name, false)) return n;
    return FindFunction(list, name, true);
}

// Depth counts from the '(' at open: in 'f(a(b)c)d' with open 1 the depth goes 1, 2, 1, 0 and the
// result is 7. An unclosed quote also gives the text's length.
std::uint16_t MatchingParen(TextRef t, std::size_t open) {
    int depth = 0;
    std::size_t pos = open;
    const char* p = t.p;
    std::size_t n = t.n;
    while (pos < n) {
        char c = p[pos];
        if (c == '\'' || c == '"') {
            const void* close = pos + 1 < n ? std::memchr(p + pos + 1, c, n - pos - 1) : nullptr;
            if (!close) return static_cast<std::uint16_t>(n);
            pos = static_cast<std::size_t>(static_cast<const char*>(close) - p) + 1;
            continue;
        }
        if (c == '(') ++depth;
        else if (c == ')' && --depth == 0) return static_cast<std::uint16_t>(pos);
        ++pos;
    }
    return static_cast<std::uint16_t>(n);
}

int TermKindOf(ExprLayer& rt, TextRef term) {
    if (term.n == 0) return TERM_NUMBER;
    // One pass notes which of the deciding characters occur; they are then
    // tested in their order: quotes, '$', '#', '{'.
    bool quote = false, dollar = false, hash = false, brace = false;
    for (std::size_t i = 0; i < term.n; ++i) {
        switch (term.p[i]) {
            case '\'':
            case '"': quote = true; break;
            case '$': dollar = true; break;
            case '#': hash = true; break;
            case '{': brace = true; break;
            default: break;
        }
    }
    // The kind is chosen by which character occurs, not where: 'A$#' is a text variable because
    // '$' is tested before '#'.
    if (quote) return TERM_TEXT;
    if (dollar) return TERM_TEXT_VAR;
    if (hash) return TERM_NUMBER_VAR;
    if (brace) {
        // With no field-type callback, or a type outside A, B, C, D and F, a braced term is a
        // number field.
        char type = rt.eval.fields.type ? rt.eval.fields.type(rt, term) : 0;
        return type && std::memchr("ABCDF", type, 5) ? TERM_TEXT_FIELD : TERM_NUMBER_FIELD;
    }
    // Digits and '.' sort below 'A', so a term starting with one is a number literal; any other
    // first byte makes an integer variable.
    return static_cast<unsigned char>(term.p[0]) < 'A' ? TERM_NUMBER : TERM_INT_VAR;
}

StatusCode ScanTerm(ExprLayer& rt, ScanRecord& s) {
    const TextRef t = s.text;
    // pos is clamped so a record already at the end scans an empty term instead of reading past
    // the text.
    std::size_t p = s.pos < t.n ? s.pos : t.n;
    s.start = static_cast<std::uint16_t>(p);
    s.inner = s.innerLen = 0;
    s.function = 0;
    s.op = OP_NONE;
    s.prec = 0;
    s.paren = false;
    s.empty = false;
    s.status = 0;

    std::size_t at = NextOperatorChar(t, p);
    s.len = static_cast<std::uint16_t>(at - p);
    s.end = static_cast<std::uint16_t>(at);
    if (at < t.n && t.p[at] == '(') {
        s.paren = true;
        std::uint16_t close = MatchingParen(t, at);
        s.inner = static_cast<std::uint16_t>(at + 1);
        s.innerLen = static_cast<std::uint16_t>(close - at - 1);
        // For an unclosed '(' close is the text's length, so the term runs to the end and the
        // inner text is everything after '('.
        s.end = static_cast<std::uint16_t>(close < t.n ? close + 1 : close);
        TextRef name = s.Name();
        if (name.n == 0) {
            s.kind = TERM_GROUP;
        } else {
            s.function = FunctionNumber(rt, name);
            // The call or array bit is added to the name's own kind: 'SORT$(x)' is 3|32, 35, and
            // 'A(1)', which names no function, is 2|16, 18.
            s.kind = static_cast<std::uint8_t>(TermKindOf(rt, name) | (s.function ? TERM_CALL : TERM_ARRAY));
        }
        at = s.end;
        // Nothing but an operator or a separator may follow the closing parenthesis.
        if (at < t.n && (ClassPos(t.p[at]) < 0 || t.p[at] == '(')) {
            s.pos = static_cast<std::uint16_t>(t.n);
            return s.status = ST_SINTAXERROR;
        }
    } else {
        s.kind = static_cast<std::uint8_t>(TermKindOf(rt, s.Name()));
        s.empty = s.len == 0;
    }

    if (at >= t.n) {
        s.pos = static_cast<std::uint16_t>(t.n);
        return ST_OK;
    }
    char a = t.p[at];
    int cls = ClassPos(a);
    // ';' ',' ':' ')' end the term without an operator.
    if (a == ';' || a == ',' || a == ':' || a == ')') {
        s.pos = static_cast<std::uint16_t>(at + 1);
        return ST_OK;
    }
    char b = at + 1 < t.n ? t.p[at + 1] : '\0';
    // A pair is tried only when the second byte is at class position 12 or above (= > < & @ |):
    // 'a=-1' scans '=' alone, 'a>=b' scans '>=' and pos moves two bytes.
    bool two = cls >= 0 && ClassPos(b) > 11;
    s.op = OperatorOf(a, b, two);
    s.pos = static_cast<std::uint16_t>(at + (two ? 2 : 1));
    if (s.op == OP_NONE) return s.status = ST_SINTAXERROR;
    s.prec = static_cast<std::uint8_t>(OperatorPrecedence(s.op));
    return ST_OK;
}

// The result is one more than the separators at the top level: 'a;(b,c),d' gives 3, the
// parenthesised span being jumped over whole; ':' separates nothing.
std::uint16_t ArgumentCount(TextRef args) {
    if (!args.ok() || args.n == 0) return 0;
    std::uint16_t count = 1;
    std::size_t pos = 0;
    while (pos < args.n) {
        std::size_t at = NextOperatorChar(args, pos);
        if (at >= args.n) break;
        char c = args.p[at];
        if (c == '(') {
            // An unclosed '(' makes MatchingParen return the length, so pos passes the end and
            // counting stops.
            pos = std::size_t(MatchingParen(args, at)) + 1;
            continue;
        }
        if (c == ';' || c == ',') ++count;
        pos = at + 1;
    }
    return count;
}

TextRef ArgumentText(TextRef args, int n) {
    if (!args.ok()) return args;
    if (n < 1 || args.n == 0) return TextFail(ST_UNDEFINED);
    int index = 1;
    std::size_t from = 0, pos = 0;
    while (true) {
        std::size_t at = pos < args.n ? NextOperatorChar(args, pos) : args.n;
        if (at < args.n && args.p[at] == '(') {
            pos = std::size_t(MatchingParen(args, at)) + 1;
            continue;
        }
        bool sep = at < args.n && (args.p[at] == ';' || args.p[at] == ',');
        if (sep || at >= args.n) {
            // The last argument runs to the text's end: in 'a,' argument 2 is an empty text, while
            // argument 3 is undefined.
            if (index == n) return TextRef{args.p + from, static_cast<std::uint16_t>(at - from)};
            if (!sep) return TextFail(ST_UNDEFINED);
            ++index;
            from = pos = at + 1;
            continue;
        }
        pos = at + 1;
    }
}

}  // namespace tessera
