// The scanner of the expression language: cuts a prepared expression text
// into terms and the operators between them, without evaluating anything.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct ExprLayer;

// The characters that end a term, in class order (the division sign is the
// Windows-1252 byte 0xF7).
constexpr char kOperatorClass[] = "*/!%\xF7+-(;,:)=><&@|";
constexpr char kOperatorList[] = "*,/,!,%,\xF7,+,-,=,>,<,==,>=,<=,<>,&,|,@,&&,||,@@";

enum ExprOp : std::uint8_t {
    OP_NONE = 0,
    OP_MUL = 1,
    OP_DIV = 2,
    OP_ROUND = 3,
    OP_PERCENT = 4,
    OP_LESS_PERCENT = 5,
    OP_ADD = 6,
    OP_SUB = 7,
    OP_ASSIGN = 8,
    OP_GT = 9,
    OP_LT = 10,
    OP_EQ = 11,
    OP_GE = 12,
    OP_LE = 13,
    OP_NE = 14,
    OP_BITAND = 15,
    OP_EXCLOR = 16,  // '|': binds most tightly
    OP_AT = 17,      // '@': as '|' at the lowest precedence
    OP_AND = 18,
    OP_OR = 19,
    OP_XOR = 20,
};

// Term kinds. Bit 1 marks a text, bit 2 an assignable variable.
enum TermKind : std::uint8_t {
    TERM_NUMBER = 0,
    TERM_TEXT = 1,
    TERM_INT_VAR = 2,
    TERM_TEXT_VAR = 3,
    TERM_NUMBER_VAR = 6,
    TERM_NUMBER_FIELD = 8,
    TERM_TEXT_FIELD = 9,
    TERM_ARRAY = 16,
    TERM_CALL = 32,
    TERM_GROUP = 64,
};

int OperatorPrecedence(int op);

struct ScanRecord {
    TextRef text;                 // the whole expression
    std::uint16_t pos = 0;        // where the next term starts
    std::uint16_t start = 0;      // the current term: for '(' terms, the name
    std::uint16_t len = 0;
    std::uint16_t inner = 0;      // for '(' terms: the text inside the parentheses
    std::uint16_t innerLen = 0;
    std::uint16_t end = 0;        // the end of the term (after its ')')
    std::uint16_t function = 0;   // function number of a call
    std::uint8_t op = OP_NONE;    // the operator after the term
    std::uint8_t kind = TERM_NUMBER;
    std::uint8_t prec = 0;
    bool paren = false;           // the term is followed by '('
    bool empty = false;           // an empty term (not a group)
    StatusCode status = 0;

    bool AtEnd() const { return pos >= text.n; }
    TextRef Name() const { return TextRef{text.p + start, len}; }
    TextRef Inner() const { return TextRef{text.p + inner, innerLen}; }
    // The term as written, with its parentheses.
    TextRef Whole() const { return TextRef{text.p + start, static_cast<std::uint16_t>(end - start)}; }
    // The text from the term to the end of the expression.
    TextRef Rest() const {
        return TextRef{text.p + start, static_cast<std::uint16_t>(text.n - start)};
    }
};

// Scans the term at s.pos and the operator after it; s.pos moves past the
// operator. 147 for an undefined two-character operator or text between a
// closing parenthesis and the next operator.
StatusCode ScanTerm(ExprLayer& rt, ScanRecord& s);

// The kind of a term's text (no parenthesis after it).
int TermKindOf(ExprLayer& rt, TextRef term);

// The function number of a name (from 1), 0 when it is not in the function
// list (entry 8 of table 0, filled with the built-in names on first use).
// The name is looked up exactly, then upper-cased.
std::uint16_t FunctionNumber(ExprLayer& rt, TextRef name);
extern const char kBuiltinFunctionNames[];

// The position of the ')' that closes the '(' at open (quote-aware), or the
// text's length when it is never closed.
std::uint16_t MatchingParen(TextRef t, std::size_t open);

// Arguments of a call: the raw texts between ';' and ',' at the top level
// (outside quotes and nested parentheses).
std::uint16_t ArgumentCount(TextRef args);
// The raw text of argument n (from 1); a failed TextRef when absent.
TextRef ArgumentText(TextRef args, int n);

}  // namespace tessera
