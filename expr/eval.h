// The evaluator of the expression language. Expressions are interpreted from
// their text on every evaluation: terms and operators are scanned as they
// are met and values travel on the string area (a number as its 8-byte
// scaled integer).
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct ExprLayer;

// The status of an empty term: the number 0, and success for an expression.
constexpr StatusCode ST_EMPTYTERM = ST_NULLEXPRESSION;

// Everything an evaluation reports: the status (warnings below 122 included;
// the empty-term status 123 turned into 0) and whether the value is a text.
struct EvalOutcome {
    StatusCode status = 0;
    bool text = false;
};

// Evaluates an expression; unless the status is 128 or more the value is the
// newest string of the area.
EvalOutcome EvalValue(ExprLayer& rt, TextRef expr);

// 0 (a number value) or 1 (a text value), or a status of 122 or more; the
// value is the newest string of the area.
StatusCode EvalExpr(ExprLayer& rt, TextRef expr);
// 1 true, 0 false, or a status of 122 or more. An empty text is true; a text
// value and a warning are false; a number is true when it is not zero.
StatusCode EvalCondition(ExprLayer& rt, TextRef expr);
// NumberToInt of a number value (low 16 bits); 0 for a text or a failure.
std::int16_t EvalInt(ExprLayer& rt, TextRef expr);
// NumberText of a number value, a text value as it is, or a failed TextRef.
TextRef EvalText(ExprLayer& rt, TextRef expr);
// Runs a statement: its status when 128 or more, else 0.
StatusCode ExecStatement(ExprLayer& rt, TextRef expr);

enum : int { STMT_FILE_REQUIRED = 1 };
// Runs a file of statements (its lines joined with ';'), found in the default
// folder after its folder macros are expanded. A missing or empty file gives
// 164 with STMT_FILE_REQUIRED, else 0.
StatusCode ExecStatementFile(ExprLayer& rt, TextRef name, int flags);

enum BracketFlags : int {
    BRACKETS_IGNORE_QUOTES = 1,
    BRACKETS_NO_TRIM = 2,
    BRACKETS_PARAMETERS = 4,  // the parameter text, the command line, the environment first
    BRACKETS_NO_ZERO = 16,    // a zero expands to nothing, not to "0"
    BRACKETS_QUOTE = 32,      // the replacement in quotes ...
    BRACKETS_DOUBLE_QUOTE = 64,  // ... double ones
    BRACKETS_RESCAN = 128,    // replacements are expanded again
    BRACKETS_ESCAPES = 256,   // "\{" and "\}" become "[" and "]" at the end
};
constexpr int kBracketsPlain = 0;
constexpr int kBracketsProcedure = BRACKETS_IGNORE_QUOTES;
constexpr int kBracketsParameters = BRACKETS_IGNORE_QUOTES | BRACKETS_PARAMETERS | BRACKETS_NO_ZERO;
// Rescanning stops with 129 after this many replacements.
constexpr int kBracketRescanLimit = 64;

// Replaces every [expr] of a text by its value.
TextRef ExpandBrackets(ExprLayer& rt, TextRef text, int flags, TextRef params);

// 1 when the expression's value would be a text, else 0; a failed scan gives
// its status. Nothing is evaluated.
StatusCode IsTextExpr(ExprLayer& rt, TextRef expr);
// The value of the text when it is a text expression, else the text itself.
TextRef EvalIfText(ExprLayer& rt, TextRef text);
// The text with every "[$]" replaced by the value.
TextRef ReplaceDollar(ExprLayer& rt, TextRef text, TextRef value);

// Expands the dialog-result macros _ACCEPT#( and _ACCEPT$( (built).
TextRef ExpandAcceptMacros(ExprLayer& rt, TextRef text);

}  // namespace tessera
