// The built-in functions of the expression language and the way they take
// their arguments.
//
// A function call hands the function its argument text unevaluated. Most
// functions evaluate every argument first: each value is pushed on the
// argument stack (text slot table 35; an empty argument as the single byte
// ESC) and taken back before the function runs, so the stack is as it was
// when the function body starts. The conditional, accumulating and nesting
// functions evaluate only some of their arguments and scan the rest raw.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/text.h"
#include "expr/state.h"

namespace tessera {

struct ExprLayer;

// Function numbers (positions in the function list, from 1).
enum FunctionNo : std::uint16_t {
    FN_ACCUMULATOR = 1,  // _#
    FN_FLEN = 2,
    FN_SLEN = 3,
    FN_NPARM = 4,
    FN_VALN = 5,
    FN_ACUM = 6,
    FN_CHKN = 7,
    FN_FILEFIND = 8,
    FN_FILEREL = 9,
    FN_FILELOCATE = 10,
    FN_FILESEL = 11,
    FN_CHNG = 12,
    FN_CHRS = 13,
    FN_DATE = 14,
    FN_FLDS = 15,
    FN_MASK = 16,
    FN_MIDS = 17,
    FN_TPARM = 18,
    FN_TRIM = 19,
    FN_ENVELOP = 20,
    FN_CHKT = 21,
    FN_SORT = 22,
    FN_EXEC = 23,
    FN_READ = 24,
    FN_WRITE = 25,
    FN_MACRO = 26,
    FN_ENVRON = 27,
    FN_SLOT = 28,  // _$
    FN_KEY = 29,
    FN_TIME = 30,
    FN_IER = 31,
    FN_EXP = 32,
    FN_SQLCHILD = 33,
};

// Fills the function table with the built-in functions of this layer (the
// data-file functions are the data layer's: InstallDataFileFunctions; the
// extension slots 34 to 49 are left as they are).
void InstallBuiltinFunctions(ExprLayer& rt);
// Frees what the functions hold for the whole run (local lists never
// killed, the record set). The shutdown calls it before the leak check.
void ReleaseFunctionState(ExprLayer& rt);

// ---- Arguments ----------------------------------------------------------------

constexpr int kMaxArguments = 16;
constexpr char kEmptyArgumentByte = 27;  // ESC: an empty argument on the stack

enum ArgKind : std::uint8_t {
    ARG_NUMBER = 0,
    ARG_TEXT = 1,
    ARG_EMPTY = 2,  // written empty: the default of a number, the empty text
};

struct FnArgs {
    std::uint16_t count = 0;  // arguments written in the call (evaluated or not)
    std::uint16_t evaluated = 0;
    TextRef value[kMaxArguments];
    std::uint8_t kind[kMaxArguments] = {};
};

// Evaluates the first `evaluate` arguments of an argument text (-1: all of
// them), in order, through the argument stack. More than 16 arguments to
// evaluate is 147; the first failure (122 or more) is the result.
StatusCode EvalArguments(ExprLayer& rt, TextRef args, int evaluate, FnArgs* a);

// Taking argument i (from 1) back. An absent or empty argument gives the
// default; a text where a number is wanted, or the reverse, is 128.
bool ArgGiven(const FnArgs& a, int i);
bool ArgIsText(const FnArgs& a, int i);
// The scaled number.
StatusCode ArgNumber(ExprLayer& rt, const FnArgs& a, int i, std::int64_t def, std::int64_t* out);
// The whole number (rounded as NumberToInt rounds, not cut to 16 bits).
StatusCode ArgWhole(ExprLayer& rt, const FnArgs& a, int i, std::int64_t def, std::int64_t* out);
// The 16-bit integer (NumberToInt, low 16 bits).
StatusCode ArgInt(ExprLayer& rt, const FnArgs& a, int i, std::int16_t def, std::int16_t* out);
StatusCode ArgText(const FnArgs& a, int i, TextRef* out);
// A number written with NumberText, a text as it is.
StatusCode ArgAsText(ExprLayer& rt, const FnArgs& a, int i, TextRef* out);

// The raw text of the arguments from argument n (from 1) to the end, a failed
// text when there are fewer.
TextRef ArgumentsFrom(TextRef args, int n);
// A raw argument with its enclosing parentheses removed while one pair
// encloses all of it.
TextRef StripParens(TextRef t);

// ---- Function bodies ----------------------------------------------------------

// One call in progress: its arguments (those evaluated beforehand) and the
// mark above which its value goes.
struct FnCall {
    ExprLayer& rt;
    const FunctionCall& call;
    FnArgs args;
    AreaMark mark;
};

using FunctionBody = StatusCode (*)(FnCall& c);

// How a function takes its arguments: how many, and how many of them are
// evaluated before the body runs (kEvalAll: every one).
constexpr std::int8_t kEvalAll = -1;
constexpr std::uint8_t kAnyCount = 255;  // no limit of its own (raw parts)
struct FunctionShape {
    FunctionBody body;
    std::uint8_t minArgs;
    std::uint8_t maxArgs;
    std::int8_t evaluate;
};

// Runs a call of a built-in function by its shape: the argument count is
// checked (147 when wrong), the arguments evaluated, then the body runs; on a
// failure nothing it left stays in the string area.
StatusCode RunFunctionBody(ExprLayer& rt, const FunctionCall& call, const FunctionShape& shape);

// ---- Results ------------------------------------------------------------------

// A function's value goes right above the mark taken when the call began.
StatusCode ResultText(ExprLayer& rt, AreaMark m, TextRef value);
StatusCode ResultNumber(ExprLayer& rt, AreaMark m, std::int64_t scaled);
// A whole number as a number value; 155 when it does not fit.
StatusCode ResultWhole(ExprLayer& rt, AreaMark m, std::int64_t whole);
// A status below 128 as a number value; 128 and above as the call's failure.
StatusCode ResultStatus(ExprLayer& rt, AreaMark m, StatusCode st);

// ---- The procedure runner (hook 1) ---------------------------------------------

constexpr int kResultStackTable = 30;
constexpr std::uint8_t kRunLeavesResult = 2;

// The operation mask of a maintenance action name (NEXT, PREVIOUS and
// BOTTOM are aliases; any case): 255 for an action without a mask of its
// own, kNoAction for a name that is not an action.
constexpr std::uint16_t kNoAction = 0xFFFF;
std::uint16_t ActionMask(TextRef name);

}  // namespace tessera
