#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/numbers.h"
#include "core/slots.h"
#include "expr/eval.h"
#include "expr/scan.h"
#include "expr/state.h"
#include "expr/variables.h"
#include "tests/support.h"
#include "tests/tempdir.h"
#include "tools/tessera/eval_session.h"

using namespace tessera;

namespace {

// A short name so the tables below can pass C strings where a TextRef is wanted.
TextRef T(const char* s) { return TextFromC(s); }

// A run-time started as `tessera eval` starts it.
struct EvalRuntime : Runtime {
    // The precision goes to EvalOptions unchanged; the tests pass 4, 3 and 0 to see results
    // rounded to that many decimals.
    explicit EvalRuntime(int precision = -1) {
        tool::EvalOptions o;
        o.precision = precision;
        EXPECT_EQ(tool::EvalStart(*this, o), 0);
    }
    // The line `tessera eval` prints for an expression (given in UTF-8).
    std::string Line(const std::string& expr) { return tool::EvalOneLine(*this, expr).text; }
    // The status of a line that reports one, else 0.
    int Status(const std::string& expr) {
        // A failing line reads like "!128 Type Mismatch"; atoi stops at the space, and any line
        // that does not start with '!' gives 0.
        std::string l = Line(expr);
        return l.size() > 1 && l[0] == '!' ? std::atoi(l.c_str() + 1) : 0;
    }
};

struct Case {
    const char* expr;
    const char* line;  // the printed value, or "!NNN" for a status
};

// Each case gets its own run-time. When a status is expected, only the "!NNN" part before the
// first space is compared, so the message text may change freely.
void RunCases(const std::vector<Case>& cases, int precision = -1) {
    for (const Case& c : cases) {
        EvalRuntime rt(precision);
        std::string got = rt.Line(c.expr);
        if (c.line[0] == '!') got = got.substr(0, got.find(' '));
        EXPECT_EQ(got, c.line) << "expression: " << c.expr;
    }
}

}  // namespace

TEST(Eval, OperatorsOnNumbers) {
    RunCases({
        {"2+3*4", "14"},        {"8-3-2", "3"},          {"2*3|4", "14"},        {"6/4", "1.5"},
        {"1/3", ".33"},         {"2/3", ".67"},          {"5/0", ""},            {"1/200", ""},
        {"3/200", ".02"},       {"-3/200", "-.02"},      {"200%15", "30"},       {"200÷15", "170"},
        {"1.25!1", "1.3"},      {"-1.25!1", "-1.3"},     {"1234.5!-2", "1200"},  {"1.25!5", "1.25"},
        {"5&3", "1"},           {"5|2", "7"},            {"5|1", ""},            {"5@2", "7"},
        {"1@@1", ""},           {"1@@0", "1"},           {"0@@0", ""},           {"2&&0", ""},
        {"2&&3", "1"},          {"0||0.5", "1"},         {"0.001", ""},          {"3>2", "1"},
        {"3<2", ""},            {"2==2.00", "1"},        {"2>=2", "1"},          {"2<=1", ""},
        {"2<>1", "1"},          {"1+2==3", "1"},         {"1+1|2", "4"},         {"1.005", "1.01"},
        {".5", ".5"},           {"15D2", "1500"},        {"1.5D2", "1.5"},       {".datey", "10000"},
        {".fnparm", "35"},      {".iscgi", "16384"},     {".abc", ""},           {".12", ".12"},
    });
    // At precision 4, 7/3 prints 2.3333 and 1.00005 rounds up to 1.0001.
    RunCases({{"1.2345!2", "1.23"}, {"7/3", "2.3333"}, {"1.00005", "1.0001"}}, 4);
    // Under precision 0 a zero prints as "0", while at the default precision a zero result prints
    // as the empty line, as 0.001 shows above.
    RunCases({{"0", "0"}, {"2.5", "3"}, {"7/2", "4"}, {"5/10", "0"}, {"7÷10", "7"}}, 0);
}

// An empty pair of parentheses is an operand without a value: 5*() alone fails with 147, yet
// 5*()+1 gives 1. Leading signs stack, so --1 is 1.
TEST(Eval, EmptyOperands) {
    RunCases({
        {"-5+2", "-3"},   {"3*-2", "-6"},     {"2*-1+4", "6"},   {"3-2*-1", "5"},
        {"--1", "1"},     {"+5", "5"},        {"", ""},          {"()", ""},
        {"5*()+1", "1"},  {"5-", "!147"},     {"5*()", "!147"}, {"'A'+-1", "!147"},
        {";;7", "7"},     {"1+(-2)", "-1"},
    });
}

// Only + joins texts; other operators on texts give 147, and mixing a text with a number gives
// 128. A '*' in the right side of == is a pattern matched without regard to case, while plain
// comparison does regard case. A doubled quote is kept as two quotes in the value.
TEST(Eval, Texts) {
    RunCases({
        {"'AB'+'C'", "ABC"},       {"'AB'-'C'", "!147"},       {"'A'+1", "!128"},
        {"1+'A'", "!128"},         {"'A'*'B'", "!147"},        {"'ABC'>'AB'", "1"},
        {"'B'>'ABC'", "1"},        {"'abc'=='ABC'", ""},       {"'abc'<'abd'", "1"},
        {"'Smith'=='SM*'", "1"},   {"'Smith'=='*mi*'", "1"},   {"'Smith'=='*MX*'", ""},
        {"'SM*'=='Smith'", ""},    {"'Sm'=='SMI*'", ""},       {"'x'=='*'", "1"},
        {"'a b' + 'c'", "a bc"},   {"'it''s'", "it''s"},       {"\"q\"", "q"},
        {"'É'+'ß'", "Éß"},         {"'x'<>'x'", ""},           {"'x'<>'X'", "1"},
        {"'Smith'<>'SM*'", "1"},   {".lf$", "\\r\\n"},         {".pchr$+'x'", "\\x"},
    });
}

// Once _AUXSTAT is 128, a '*' on the right of == matches only a literal '*', so the same pattern
// no longer matches Smith.
TEST(Eval, PatternsCanBeSwitchedOff) {
    EvalRuntime rt;
    EXPECT_EQ(rt.Line("'Smith'=='SM*'"), "1");
    EXPECT_EQ(rt.Line("_AUXSTAT=128"), "128");
    EXPECT_EQ(rt.Line("'Smith'=='SM*'"), "");
    EXPECT_EQ(rt.Line("'SM*'=='SM*'"), "1");
}

// A text variable refuses a number and a number variable refuses a text, both with
// ST_TYPEMISMATCH. Q#=1/3*3 gives .99 because 1/3 is already .33 before the product, and
// C=1+2*3==7 assigns the whole comparison.
TEST(Eval, AssignmentsAndSequences) {
    EvalRuntime rt;
    EXPECT_EQ(rt.Line("A=5"), "5");
    EXPECT_EQ(rt.Line("A"), "5");
    EXPECT_EQ(rt.Status("A$=5"), ST_TYPEMISMATCH);
    EXPECT_EQ(rt.Status("N#='x'"), ST_TYPEMISMATCH);
    EXPECT_EQ(rt.Line("A=B=2;A+B"), "4");
    EXPECT_EQ(rt.Line("X=1:Y=2"), "2");
    EXPECT_EQ(rt.Line("X+Y"), "3");
    EXPECT_EQ(rt.Line("1;2;3"), "3");
    EXPECT_EQ(rt.Line("A=1;B=A+1"), "2");
    EXPECT_EQ(rt.Line("I=2.5"), "2.5");  // the value of an assignment is its right side
    EXPECT_EQ(rt.Line("I"), "3");
    EXPECT_EQ(rt.Line("T$='a';T$=T$+T$+'b'"), "aab");
    EXPECT_EQ(rt.Line("Q#=1/3*3"), ".99");
    EXPECT_EQ(rt.Line("C=1+2*3==7"), "1");
    // Targets that cannot be assigned.
    EXPECT_EQ(rt.Status("5=3"), ST_SINTAXERROR);
    EXPECT_EQ(rt.Status("'a'=3"), ST_SINTAXERROR);
    EXPECT_EQ(rt.Status("(A)=3"), ST_SINTAXERROR);
    EXPECT_EQ(rt.Status("=3"), ST_SINTAXERROR);
    EXPECT_EQ(rt.Status("A+B=5"), ST_SINTAXERROR);
    EXPECT_EQ(rt.Status("A==B=5"), ST_SINTAXERROR);
    // A failure stops the sequence; what ran before it stays.
    EXPECT_EQ(rt.Status("K=7;K$=1;K=8"), ST_TYPEMISMATCH);
    EXPECT_EQ(rt.Line("K"), "7");
}

// A space is accepted only next to an operator: a lone operand with a leading or trailing space is
// 147, as is a trailing operator followed by a space. Compound forms such as += and != are
// rejected, and unbalanced parentheses give 129.
TEST(Eval, SyntaxChecks) {
    RunCases({
        {"A B", "!147"},    {"A + B", ""},     {"A+ B", ""},       {"A +B", ""},
        {" A", "!147"},     {"A ", "!147"},    {" -A", ""},        {"A+ ", "!147"},
        {"   ", ""},        {"(1+2", "!129"},  {"1+2)", "!129"},   {"((1)+(2))", "3"},
        {"'(' + 'x'", "(x"}, {"'a' 'b'", "!147"}, {"A+=1", "!147"}, {"A=>1", "!147"},
        {"A=<1", "!147"},   {"A*=2", "!147"},  {"A-=1", "!147"},   {"A!=1", "!147"},
        {"(1)2", "!147"},   {"(1)(2)", "!147"}, {"1)+(2", "2"},    {"1:2", "2"},
    });
}

// 92233720368547758.07 written in hundredths is 9223372036854775807, the largest signed 64-bit
// value, so adding one hundredth, or any product, quotient or literal beyond it, ends with 155.
TEST(Eval, ExactArithmetic) {
    RunCases({
        {"92233720368547758.07", "92233720368547758.07"},
        {"92233720368547758.07+0.01", "!155"},
        {"-92233720368547758.07", "-92233720368547758.07"},
        {"-92233720368547758.07-0.02", "!155"},
        {"100000000*100000000", "10000000000000000"},
        {"1000000000*1000000000", "!155"},
        // The product is exact before it is scaled: 3037000499.98 squared.
        {"3037000499.98*3037000499.98", "!155"},
        {"900000000000000*2", "1800000000000000"},
        {"92233720368547758/0.5", "!155"},
        {"92233720368547758%200", "!155"},
        {"92233720368547758%50", "46116860184273879"},
        {"92233720368547758÷50", "46116860184273879"},
        {"99999999999999999999", "!155"},
        {"92233720368547758.07!-1", "!155"},
    });
}

// An empty or blank condition is true and a text is false. 0.001 is false while 0.01 is true,
// which matches the two-decimal display. EvalInt rounds half away from zero (-2.5 gives -3), and
// 70000 wraps to 16 bits: 70000 - 65536 = 4464. A text result gives 0.
TEST(Eval, ConditionsAndConversions) {
    CoreRuntime rt;
    EXPECT_EQ(EvalCondition(rt, T("")), 1);
    EXPECT_EQ(EvalCondition(rt, T("  ")), 1);
    EXPECT_EQ(EvalCondition(rt, T("'text'")), 0);
    EXPECT_EQ(EvalCondition(rt, T("0.001")), 0);
    EXPECT_EQ(EvalCondition(rt, T("0.01")), 1);
    EXPECT_EQ(EvalCondition(rt, T("A=1")), 1);  // '=' assigns
    EXPECT_EQ(EvalInt(rt, T("A")), 1);
    EXPECT_EQ(EvalCondition(rt, T("A==2")), 0);
    EXPECT_EQ(EvalCondition(rt, T("A B")), ST_SINTAXERROR);
    EXPECT_EQ(EvalCondition(rt, TextFail(ST_STRINGTOOLONG)), ST_STRINGTOOLONG);
    EXPECT_EQ(EvalInt(rt, T("2.5")), 3);
    EXPECT_EQ(EvalInt(rt, T("-2.5")), -3);
    EXPECT_EQ(EvalInt(rt, T("700")), 700);
    EXPECT_EQ(EvalInt(rt, T("70000")), 4464);
    EXPECT_EQ(EvalInt(rt, T("'12'")), 0);
    EXPECT_EQ(EvalInt(rt, T("1+'x'")), 0);
    EXPECT_EQ(EvalText(rt, T("1250/100")).str(), "12.5");
    EXPECT_EQ(EvalText(rt, T("0")).str(), "");
    EXPECT_EQ(EvalText(rt, T("'a'+'b'")).str(), "ab");
    EXPECT_EQ(TextStatus(EvalText(rt, T("'a'+1"))), ST_TYPEMISMATCH);
    EXPECT_EQ(ExecStatement(rt, T("Z=9")), 0);
    EXPECT_EQ(EvalInt(rt, T("Z")), 9);
    EXPECT_EQ(ExecStatement(rt, T("Z$=9")), ST_TYPEMISMATCH);
    // EvalExpr leaves the value as the newest string, above the caller's mark.
    AreaMark m = TakeMark(rt);
    EXPECT_EQ(EvalExpr(rt, T("'x'+'y'")), 1);
    EXPECT_EQ(AreaLast(rt).str(), "xy");
    EXPECT_EQ(TakeMark(rt), m + 1);
    ReleaseToMark(rt, m);
    EXPECT_EQ(EvalExpr(rt, T("2*3")), 0);
    EXPECT_EQ(NumberOfLast(rt), 600);
    EXPECT_EQ(TakeMark(rt), m + 1);
    ReleaseToMark(rt, m);
    EXPECT_EQ(EvalExpr(rt, T("1+'x'")), ST_TYPEMISMATCH);
    EXPECT_EQ(TakeMark(rt), m);
}

// The detail keeps the text from the failing operand on, "2;C=3" here; C=3 never ran, so C reads
// 0. An unclosed parenthesis reports ST_LOOPFAILURE with the whole expression.
TEST(Eval, ErrorsAreRecordedWithTheirDetail) {
    CoreRuntime rt;
    EXPECT_EQ(EvalExpr(rt, T("A=1;B$='x'+2;C=3")), ST_TYPEMISMATCH);
    EXPECT_EQ(ErrorLocationGet(rt).code, ST_TYPEMISMATCH);
    EXPECT_EQ(ErrorLocationGet(rt).module, MOD_EXPEXEC);
    EXPECT_EQ(ErrorDetail(rt).str(), "2;C=3");
    EXPECT_EQ(EvalInt(rt, T("C")), 0);
    RecordError(rt, 2, 0, 0, 0);
    ClearErrorDetail(rt);
    EXPECT_EQ(EvalExpr(rt, T("X Y")), ST_SINTAXERROR);
    EXPECT_EQ(ErrorDetail(rt).str(), "Y");
    ClearErrorDetail(rt);
    EXPECT_EQ(EvalExpr(rt, T("((1)")), ST_LOOPFAILURE);
    EXPECT_EQ(ErrorDetail(rt).str(), "((1)");
}

// A null text carrying a status passes that status through; a null text with 0 gives ST_UNDEFINED
// in every entry point.
TEST(Eval, InputsThatMustNotCrash) {
    CoreRuntime rt;
    EXPECT_EQ(EvalExpr(rt, TextRef{nullptr, ST_STRINGTOOLONG}), ST_STRINGTOOLONG);
    EXPECT_EQ(EvalExpr(rt, TextRef{nullptr, 0}), ST_UNDEFINED);
    EXPECT_EQ(TextStatus(EvalText(rt, TextRef{nullptr, 0})), ST_UNDEFINED);
    EXPECT_EQ(ExecStatement(rt, TextRef{nullptr, ST_BADINPUTDATA}), ST_BADINPUTDATA);
    EXPECT_EQ(IsTextExpr(rt, TextRef{nullptr, 0}), ST_UNDEFINED);
    EXPECT_EQ(TextStatus(ExpandBrackets(rt, TextRef{nullptr, 0}, 0, TextEmpty())), ST_UNDEFINED);
    // Results past 65535 bytes.
    std::string big(40000, 'x');
    ASSERT_EQ(AssignVariable(rt, T("B$"), TextView(big)), 0);
    // Two 40000-byte texts joined would be 80000 bytes, past the 65535 limit, so the join fails
    // with ST_STRINGTOOLONG instead of truncating.
    EXPECT_EQ(EvalExpr(rt, T("B$+B$")), ST_STRINGTOOLONG);
    EXPECT_EQ(TextStatus(ExpandBrackets(rt, T("[B$][B$]"), 0, TextEmpty())), ST_STRINGTOOLONG);
    // Unclosed quotes and stray characters.
    for (const char* e : {"'abc", "\"", "A'", "{", "}", "(", ")", "((", "))", "$", "#", "@", "\xF7", "'", "A(", "_(1)",
                          "F(;;;)", "X$(1;'a';2)", "X(1;2;3;4;5)", "X('a')"}) {
        // The marks around each call only make sure that whatever the evaluator left is released;
        // these lines check that it returns, not what it answers.
        AreaMark m = TakeMark(rt);
        EvalExpr(rt, T(e));
        ReleaseToMark(rt, m);
    }
    // Nesting deeper than the evaluator allows fails instead of exhausting the stack.
    std::string deep = std::string(5000, '(') + "1" + std::string(5000, ')');
    EXPECT_EQ(EvalExpr(rt, TextView(deep)), ST_PRCSTCKERROR);
    std::string minus = std::string(5000, '-') + "1";
    EXPECT_EQ(EvalExpr(rt, TextView(minus)), ST_PRCSTCKERROR);
    // After the deep failures the depth counter is back to 0, so later evaluations are not
    // refused; the ten-level nesting after it still evaluates.
    EXPECT_EQ(rt.eval.depth, 0);
    EXPECT_EQ(EvalInt(rt, T("((((((((((2))))))))))")), 2);
}

// E$ holds both its own text and an assignment to A$ that grows A$. The evaluation must keep
// reading E$'s text correctly after the assignment has moved the text slots.
TEST(Eval, ExpressionHeldInATextVariable) {
    // The expression text lies in the text slots, which its own assignment moves.
    CoreRuntime rt;
    ASSERT_EQ(AssignVariable(rt, T("E$"), T("A$='a much longer text than before';A$+'!'")), 0);
    ASSERT_EQ(AssignVariable(rt, T("A$"), T("x")), 0);
    VarRef e = FindVariable(rt, T("E$"));
    TextRef expr = SlotGet(rt, kVarTextTable, e.pos);
    EXPECT_EQ(EvalText(rt, expr).str(), "a much longer text than before!");
}

// Reading V(3) makes the array with elements 0 to 3, so V(4) is out of bounds. A comma works like
// ';' between indices, and N$(2;'..') makes a text array filled with '..'. An array of a single
// element, or a text array without an initial text, is a syntax error.
TEST(Eval, ArraysInExpressions) {
    EvalRuntime rt;
    EXPECT_EQ(rt.Status("V(3)=1"), ST_DIMSTRUCERROR);  // writing needs the array
    EXPECT_EQ(rt.Line("V(3)"), "");                    // reading makes it: four zeros
    EXPECT_EQ(rt.Line("V(2)=7;V(1)=V(2)*2;V(1)+V(2)"), "21");
    EXPECT_EQ(rt.Status("V(4)"), ST_DATAOUTBOUND);
    EXPECT_EQ(rt.Line("M#(2;3)"), "");
    EXPECT_EQ(rt.Line("M#(1;2)=2.5"), "2.5");
    EXPECT_EQ(rt.Line("M#(1,2)*2"), "5");
    EXPECT_EQ(rt.Line("N$(2;'..')"), "..");
    EXPECT_EQ(rt.Line("N$(1)='ab';N$(1)+N$(0)"), "ab..");
    EXPECT_EQ(rt.Status("N$(1)=5"), ST_TYPEMISMATCH);
    EXPECT_EQ(rt.Status("V(1)='x'"), ST_TYPEMISMATCH);
    EXPECT_EQ(rt.Status("W(0)"), ST_SINTAXERROR);     // one element in all
    EXPECT_EQ(rt.Status("S$(3)"), ST_SINTAXERROR);    // no initial text
    EXPECT_EQ(rt.Status("IER(1)=5"), ST_DIMSTRUCERROR);  // a function name as an array
    EXPECT_EQ(rt.Status("_HOST(1)"), ST_DIMSTRUCERROR);  // no host array hook
}

// The _#( array is made on its first write with 257 numeric elements. _ACUMX$ lists names for its
// elements: reading element 2 gives the 4 written through 'TAX', 400 in hundredths, and a name not
// in the list is out of bounds.
TEST(Eval, Accumulators) {
    EvalRuntime rt;
    EXPECT_EQ(FindArray(rt, T("_#(")), nullptr);
    EXPECT_EQ(rt.Line("_#(3)=1.5"), "1.5");
    ArrayRecord* a = FindArray(rt, T("_#("));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->count, 257);
    EXPECT_EQ(a->kind, VAR_NUMBER);
    EXPECT_EQ(rt.Line("_ACUMX$='NET,TAX';_#('TAX';1)=4"), "4");
    AreaMark m = TakeMark(rt);
    std::int16_t e = 2;
    ASSERT_EQ(ReadArrayElement(rt, T("_#("), &e, 1, TextEmpty()), 0);
    EXPECT_EQ(NumberOfLast(rt), 400);
    ReleaseToMark(rt, m);
    EXPECT_EQ(rt.Status("_#('NONE')=1"), ST_DATAOUTBOUND);
    EXPECT_EQ(rt.Status("_#(1)='x'"), ST_TYPEMISMATCH);
}

namespace {

// A stand-in for a built-in function: FN#SLEN pushes the length of its
// argument's value and leaves an argument on the stack.
StatusCode FakeLength(ExprLayer& rt, const FunctionCall& call) {
    // The value of the argument is the newest string, and its byte length becomes the result; the
    // two pushes test that the evaluator cuts the argument stack back after the call.
    EvalOutcome o = EvalValue(rt, call.args);
    if (o.status >= 128) return o.status;
    TextRef v = AreaLast(rt);
    SlotPush(rt, kArgumentStack, v);
    SlotPush(rt, kArgumentStack, v);
    return TextStatus(NumberValue(rt, IntToNumber(rt, static_cast<std::int16_t>(v.n))));
}

// Any status under 128 is a warning; 5 is used here with a text already pushed.
StatusCode FakeWarning(ExprLayer& rt, const FunctionCall&) {
    AreaText(rt, "w");
    return 5;
}

StatusCode FakeCancel(ExprLayer& rt, const FunctionCall&) {
    AreaText(rt, "c");
    return ST_USERCANCELED;
}

StatusCode FakeTypeWarning(ExprLayer& rt, const FunctionCall&) {
    AreaText(rt, "kept?");
    return ST_TYPEWARNING;
}

}  // namespace

// Function names are looked up without regard to case and only whole, so FN$TRIMX gives 0. A
// listed function whose table entry is empty fails with 148, and its name appears in the message.
TEST(Eval, FunctionCallsReachTheFunctionTable) {
    EvalRuntime rt;
    EXPECT_EQ(FunctionNumber(rt, T("_#")), 1);
    EXPECT_EQ(FunctionNumber(rt, T("SQLCHILD")), 33);
    EXPECT_EQ(FunctionNumber(rt, T("fn$trim")), 19);
    EXPECT_EQ(FunctionNumber(rt, T("FN$TRIMX")), 0);
    // Listed functions without an implementation answer 148 with their name.
    rt.eval.functions[19] = nullptr;
    std::string line = rt.Line("1+fn$trim('x')");
    EXPECT_EQ(line.substr(0, 5), "!148 ");
    EXPECT_NE(line.find("fn$trim"), std::string::npos);

    rt.eval.functions[3] = &FakeLength;  // FN#SLEN
    EXPECT_EQ(rt.Line("FN#SLEN('abcd')*2"), "8");
    // The inner call gives a number, so adding '' to it is a type mismatch, reported through the
    // outer call's argument.
    EXPECT_EQ(rt.Status("FN#SLEN(FN#SLEN('abcdefghijkl')+'')"), ST_TYPEMISMATCH);
    EXPECT_EQ(SlotCount(rt, kArgumentStack), 0);  // cut back after every call
    EXPECT_EQ(rt.Line("L=FN#SLEN('xyz');L"), "3");

    // A warning keeps the operator before the call from being applied.
    rt.eval.functions[22] = &FakeWarning;  // SORT$
    // The warning from SORT$ stops the assignment, so W$ keeps 'old'. The same warning makes a
    // condition false.
    EXPECT_EQ(rt.Line("W$='old';W$=SORT$(1);W$"), "old");
    EvalOutcome o = EvalValue(rt, T("'a'+SORT$(1)"));
    EXPECT_EQ(o.status, 5);
    EXPECT_EQ(EvalCondition(rt, T("SORT$(1)")), 0);
    // The user's cancel stops a sequence.
    rt.eval.functions[21] = &FakeCancel;  // CHK$
    // ST_USERCANCELED ends the sequence after P=1, so P=2 never runs.
    EXPECT_EQ(EvalExpr(rt, T("P=1;CHK$(1);P=2")), ST_USERCANCELED);
    EXPECT_EQ(EvalInt(rt, T("P")), 1);
    // A type warning in a text expression gives the empty text.
    rt.eval.functions[23] = &FakeTypeWarning;  // EXEC$
    EXPECT_EQ(rt.Line("EXEC$(1)"), "");
    rt.eval.functions[7] = &FakeTypeWarning;  // CHK#
    EXPECT_EQ(EvalExpr(rt, T("CHK#(1)")), ST_TYPEWARNING);

    // Extension slots: a name added to the list with no function is 147.
    TextRef list = SlotGet(rt, 0, 8);
    std::string extended = list.str() + std::string(1, '\0') + "MYFN";
    ASSERT_EQ(SlotSet(rt, 0, 8, TextView(extended)), 0);
    EXPECT_EQ(FunctionNumber(rt, T("MYFN")), 34);
    EXPECT_EQ(rt.Status("MYFN(1)"), ST_SINTAXERROR);
    rt.eval.functions[34] = &FakeLength;
    EXPECT_EQ(rt.Line("MYFN('ab')"), "2");
}

namespace {

// A record with two fields: QTY (numeric, "N") and NAME (text, "A").
struct FakeRecord {
    // Both fields are held as text; the field type decides whether the evaluator reads QTY as a
    // number.
    std::string qty = "12.5";
    std::string name = "Widget";
};
// The hooks get no pointer to their own data, so the record is global; FieldReferences resets it
// before installing them.
FakeRecord g_record;

// The reference text starts with the field name and '{'; an unknown name gives type 0.
char FakeFieldType(ExprLayer&, TextRef ref) {
    std::string_view r = ref.view();
    if (r.rfind("QTY{", 0) == 0) return 'N';
    if (r.rfind("NAME{", 0) == 0) return 'A';
    return 0;
}

StatusCode FakeFieldRead(ExprLayer& rt, TextRef ref) {
    std::string_view r = ref.view();
    if (r.rfind("QTY{", 0) == 0) return TextStatus(AreaText(rt, g_record.qty));
    if (r.rfind("NAME{", 0) == 0) return TextStatus(AreaText(rt, g_record.name));
    // A reference with no field name, such as "{ART}", reads as "3".
    if (r.rfind("{", 0) == 0) return TextStatus(AreaText(rt, "3"));
    return ST_BADFILENUMBER;
}

// The value is stored as text exactly as the evaluator passes it, so a number arrives already
// formatted, as "4.5".
StatusCode FakeFieldWrite(ExprLayer&, TextRef ref, TextRef value) {
    std::string_view r = ref.view();
    if (r.rfind("QTY{", 0) == 0) g_record.qty = value.str();
    else if (r.rfind("NAME{", 0) == 0) g_record.name = value.str();
    else return ST_BADFILENUMBER;
    return ST_OK;
}

}  // namespace

TEST(Eval, FieldReferences) {
    EvalRuntime rt;
    // Before the hooks are set there is no field access at all, so any field reference gives
    // ST_FILENOTINIT.
    EXPECT_EQ(rt.Status("QTY{ART}"), ST_FILENOTINIT);  // no dictionary
    g_record = FakeRecord{};
    rt.eval.fields = FieldAccess{&FakeFieldType, &FakeFieldRead, &FakeFieldWrite};
    EXPECT_EQ(rt.Line("QTY{ART}*2"), "25");
    EXPECT_EQ(rt.Line("NAME{ART}+'!'"), "Widget!");
    // With the numeric field on the left, '1.5' is read as a number: 12.5 + 1.5 = 14. With the
    // text on the left the same sum is a type mismatch.
    EXPECT_EQ(rt.Line("QTY{ART}+'1.5'"), "14");  // a numeric field reads a text as a number
    EXPECT_EQ(rt.Status("'1.5'+QTY{ART}"), ST_TYPEMISMATCH);
    EXPECT_EQ(rt.Line("{ART}+1"), "4");
    EXPECT_EQ(rt.Line("QTY{ART}=3*1.5"), "4.5");
    EXPECT_EQ(g_record.qty, "4.5");
    EXPECT_EQ(rt.Line("NAME{ART}='Bolt'"), "Bolt");
    EXPECT_EQ(g_record.name, "Bolt");
    EXPECT_EQ(IsTextExpr(rt, T("NAME{ART}+'x'")), 1);
    EXPECT_EQ(IsTextExpr(rt, T("QTY{ART}+1")), 0);
}

namespace {

// The name arrives with its opening parenthesis, "_ROW$(", and the index already evaluated; any
// other name is refused with ST_DIMSTRUCERROR.
TextRef HostArray(ExprLayer& rt, TextRef name, std::int16_t index) {
    if (name.view() != "_ROW$(") return TextFail(ST_DIMSTRUCERROR);
    return AreaText(rt, "row " + std::to_string(index));
}

}  // namespace

TEST(Eval, UnderscoreArraysGoToTheHost) {
    EvalRuntime rt;
    rt.eval.hooks.underscoreArray = &HostArray;
    EXPECT_EQ(rt.Line("_ROW$(2+1)"), "row 3");
    EXPECT_EQ(rt.Status("_COL$(1)"), ST_DIMSTRUCERROR);
}

// IsTextExpr gives 1 for a text, 0 for a number, or the status of a malformed expression. An
// assignment takes the type of its target, while a comparison of texts is numeric; a sequence
// takes the type of its last part.
TEST(Eval, IsTextExpr) {
    CoreRuntime rt;
    struct Case {
        const char* expr;
        int answer;
    } cases[] = {
        {"'a'", 1},    {"A$", 1},        {"A$+B$", 1},  {"A$=B$", 1},   {"A$==B$", 0},
        {"X", 0},      {"X+Y$", 0},      {"('a')", 0},  {"FN$TRIM(x)", 1}, {"'a';B", 0},
        {"A B", ST_SINTAXERROR}, {"A+=B", ST_SINTAXERROR}, {"(", ST_LOOPFAILURE},
    };
    for (const Case& c : cases) EXPECT_EQ(IsTextExpr(rt, T(c.expr)), c.answer) << c.expr;
    // EvalIfText evaluates only a text expression; a numeric one comes back as the unchanged
    // source text.
    EXPECT_EQ(EvalIfText(rt, T("'a'+'b'")).str(), "ab");
    EXPECT_EQ(EvalIfText(rt, T("1+1")).str(), "1+1");
}

// Arguments split at ';' or ',' outside parentheses and quotes and count from 1. Asking past the
// last gives a failed text, and an empty list has no first argument.
TEST(Eval, Arguments) {
    struct Case {
        const char* args;
        int n;
        const char* text;  // nullptr: absent
    } cases[] = {
        {"a;b", 1, "a"},         {"a;b", 2, "b"},           {"a;b", 3, nullptr},
        {"F(x;y);z", 1, "F(x;y)"}, {"F(x;y);z", 2, "z"},    {"'a;b',c", 1, "'a;b'"},
        {"'a;b',c", 2, "c"},     {"1+2*3", 1, "1+2*3"},     {";", 2, ""},
        {"", 1, nullptr},        {"(a,b)", 1, "(a,b)"},
    };
    for (const Case& c : cases) {
        TextRef t = ArgumentText(T(c.args), c.n);
        if (c.text) EXPECT_EQ(t.str(), c.text) << c.args << " #" << c.n;
        else EXPECT_FALSE(t.ok()) << c.args << " #" << c.n;
    }
    EXPECT_EQ(ArgumentCount(T("a;F(b,c);'d;e'")), 3);
    EXPECT_EQ(ArgumentCount(T("")), 0);
}

// The expansion is textual and reaches nested macros, but text between quotes stays untouched.
TEST(Eval, AcceptMacros) {
    CoreRuntime rt;
    EXPECT_EQ(ExpandAcceptMacros(rt, T("X=_ACCEPT#(2)+1")).str(),
              "X=FN#VALN(FN$TRIM(FN$PARM(_$(.envvar;.dialog);2);'FIT'))+1");
    EXPECT_EQ(ExpandAcceptMacros(rt, T("_ACCEPT$(_ACCEPT#(1))")).str(),
              "FN$TRIM(FN$PARM(_$(.envvar;.dialog);FN#VALN(FN$TRIM(FN$PARM(_$(.envvar;.dialog);1);'FIT')));'FIT')");
    EXPECT_EQ(ExpandAcceptMacros(rt, T("'_ACCEPT$(1)'")).str(), "'_ACCEPT$(1)'");
}

TEST(Eval, BracketExpansion) {
    CoreRuntime rt;
    // b2 answers the rescanned bracket below, N$ is padded on both sides, and Q$ holds its own
    // bracket to build a loop.
    ASSERT_EQ(ExecStatement(rt, T("b2=7;N$='  padded  ';Q$='[Q$]'")), 0);
    struct Case {
        const char* text;
        int flags;
        const char* out;
    } cases[] = {
        {"[1+1] items", 0, "2 items"},
        {"[0]", 0, "0"},
        {"[0]", BRACKETS_NO_ZERO, ""},
        {"[X%]", 0, "X%"},
        {"a[b[1+1]]", 0, "a[b2]"},
        {"a[b[1+1]]", BRACKETS_RESCAN, "a7"},
        {"<[N$]>", 0, "<padded>"},
        {"<[N$]>", BRACKETS_NO_TRIM, "<  padded  >"},
        {"[1]/[2]", BRACKETS_QUOTE, "'1'/'2'"},
        {"[1]", BRACKETS_QUOTE | BRACKETS_DOUBLE_QUOTE, "\"1\""},
        {"'[1]' [2]", 0, "'[1]' 2"},
        {"'[1]' [2]", BRACKETS_IGNORE_QUOTES, "'1' 2"},
        {"\\{x\\} [1]", BRACKETS_ESCAPES, "[x] 1"},
        {"no brackets ] [", 0, "no brackets ] ["},
        {"[]", 0, "0"},
    };
    // Without BRACKETS_RESCAN a replacement is not scanned again, so "a[b[1+1]]" stops at "a[b2]";
    // with it, b2 is evaluated to 7.
    for (const Case& c : cases)
        EXPECT_EQ(ExpandBrackets(rt, T(c.text), c.flags, TextEmpty()).str(), c.out) << c.text << " / " << c.flags;
    // A failing expression ends the whole expansion.
    EXPECT_EQ(TextStatus(ExpandBrackets(rt, T("a [1+'x'] b"), 0, TextEmpty())), ST_TYPEMISMATCH);
    // Rescanning a replacement that brings itself back stops with 129.
    EXPECT_EQ(TextStatus(ExpandBrackets(rt, T("[Q$]"), BRACKETS_RESCAN, TextEmpty())), ST_LOOPFAILURE);
    // Many plain brackets are not a loop.
    std::string many;
    // Two hundred separate brackets each expand once, so their number alone does not count as a
    // loop.
    for (int i = 0; i < 200; ++i) many += "[1]";
    EXPECT_EQ(ExpandBrackets(rt, TextView(many), BRACKETS_RESCAN, TextEmpty()).str(), std::string(200, '1'));
}

TEST(Eval, BracketParameters) {
    CoreRuntime rt;
    // Slot 0,1 holds a command line whose /KEY:value switches are found as bracket keys,
    // regardless of the key's case.
    ASSERT_EQ(SlotSet(rt, 0, 1, T("prog /MODE:fast /lower:Case")), 0);
    // The parameters are KEY=value pairs joined by ':'. An unquoted value comes out in capitals
    // (Paris gives PARIS), while a quoted one keeps its case.
    TextRef params = T("NAME=\"Ann\":CITY=Paris");
    struct Case {
        const char* text;
        const char* out;
    } cases[] = {
        {"[NAME] of [CITY]", "Ann of PARIS"},
        {"[MODE]", "FAST"},
        {"[LOWER]", "CASE"},
        {"[1+1]", "2"},
        {"[0]", ""},
    };
    // A bracket that names no key is evaluated as an expression, so [0] gives the empty text as a
    // zero does.
    for (const Case& c : cases)
        EXPECT_EQ(ExpandBrackets(rt, T(c.text), kBracketsParameters, params).str(), c.out) << c.text;
    // No parameter text: an unknown key falls through to its value as an expression.
    EXPECT_EQ(ExpandBrackets(rt, T("[TESSERA_NO_SUCH_KEY]"), kBracketsParameters, TextRef{nullptr, 0}).str(), "");
    // Then the environment.
    if (const char* path = std::getenv("PATH"); path && *path && std::string(path).find(' ') == std::string::npos) {
        EXPECT_EQ(ExpandBrackets(rt, T("[PATH]"), kBracketsParameters, params).str(), path);
    }
}

TEST(Eval, ReplaceDollar) {
    CoreRuntime rt;
    // Every [$] is replaced, not only the first.
    EXPECT_EQ(ReplaceDollar(rt, T("a[$]b[$]"), T("X")).str(), "aXbX");
}

TEST(Eval, StatementFiles) {
    CoreRuntime rt;
    tessera::testing::TempDir dir;
    dir.Write("SET.TXT", "A=1\r\nB$='two'\nC=A+1\r\n");
    dir.Write("BAD.TXT", "D=1\r\nD$=2\r\nE=5\r\n");
    dir.Write("EMPTY.TXT", "");
    // Slot 0,5 holds the folder in which relative statement file names are looked up.
    ASSERT_EQ(SlotSet(rt, 0, 5, TextView(dir.inside())), 0);
    EXPECT_EQ(ExecStatementFile(rt, T("SET.TXT"), 0), 0);
    EXPECT_EQ(EvalInt(rt, T("C")), 2);
    EXPECT_EQ(EvalText(rt, T("B$")).str(), "two");
    // The second line of BAD.TXT fails, so D keeps 1 and E=5 on the third line never runs.
    EXPECT_EQ(ExecStatementFile(rt, T("BAD.TXT"), 0), ST_TYPEMISMATCH);
    EXPECT_EQ(EvalInt(rt, T("D")), 1);
    EXPECT_EQ(EvalInt(rt, T("E")), 0);
    // Without STMT_FILE_REQUIRED, a missing or empty file is not an error; with it, both give
    // ST_FILENOTFOUND and the detail names the file.
    EXPECT_EQ(ExecStatementFile(rt, T("MISSING.TXT"), 0), 0);
    EXPECT_EQ(ExecStatementFile(rt, T("EMPTY.TXT"), 0), 0);
    RecordError(rt, 2, 0, 0, 0);
    EXPECT_EQ(ExecStatementFile(rt, T("MISSING.TXT"), STMT_FILE_REQUIRED), ST_FILENOTFOUND);
    EXPECT_NE(ErrorDetail(rt).str().find("MISSING.TXT"), std::string::npos);
    EXPECT_EQ(ExecStatementFile(rt, T("EMPTY.TXT"), STMT_FILE_REQUIRED), ST_FILENOTFOUND);
    // A full path is used as given rather than being joined to the folder.
    EXPECT_EQ(ExecStatementFile(rt, TextView(dir.inside("SET.TXT")), STMT_FILE_REQUIRED), 0);
}

TEST(Eval, ToolBinaryExample) {
    tessera::testing::TempDir dir;
    std::string out = (dir.path() / "out.txt").string();
    std::string cmd = std::string("'") + TESSERA_BINARY_DIR "/tools/tessera/tessera" +
                      "' eval '2+3*4' '6/4' \"'Smith'=='SM*'\" 'A=B=2;A+B' \"'A'+1\" > '" + out +
                      "'; echo \"exit $?\" >> '" + out + "'";
    // The shell appends "exit N" after the tool's output, so the file holds one line per
    // expression plus the exit status: 1 when any expression failed.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "14");
    EXPECT_EQ(lines[1], "1.5");
    EXPECT_EQ(lines[2], "1");
    EXPECT_EQ(lines[3], "4");
    EXPECT_EQ(lines[4].substr(0, 5), "!128 ");
    EXPECT_NE(lines[4].find("Type Mismatch"), std::string::npos);
    EXPECT_EQ(lines[5], "exit 1");

    // "--" ends the options, so -5+2 is read as an expression; under precision 0 both lines
    // succeed and the exit status is 0.
    std::string cmd2 = std::string("'") + TESSERA_BINARY_DIR "/tools/tessera/tessera" +
                       "' eval --precis 0 -- -5+2 '7÷10' > '" + out + "'; echo \"exit $?\" >> '" + out + "'";
    ASSERT_EQ(std::system(cmd2.c_str()), 0);
    std::ifstream in2(out);
    std::stringstream all;
    all << in2.rdbuf();
    EXPECT_EQ(all.str(), "-3\n7\nexit 0\n");
}

TEST(Eval, ToolOptions) {
    tessera::testing::TempDir dir;
    dir.Write("QVDICC.DAT", "");
    {
        Runtime rt;
        tool::EvalOptions o;
        o.folder = dir.path().string();
        o.precision = 3;
        o.language = "ES";
        // EvalStart fills the slots from the options: slot 5 with the folder as dir.inside() gives
        // it, slot 2 with "QV" and slot 4 with the language, and precision 3 prints 1/3 as .333.
        ASSERT_EQ(tool::EvalStart(rt, o), 0);
        EXPECT_EQ(SlotGet(rt, 0, 5).str(), dir.inside());
        EXPECT_EQ(SlotGet(rt, 0, 2).str(), "QV");
        EXPECT_EQ(SlotGet(rt, 0, 4).str(), "ES");
        EXPECT_EQ(tool::EvalOneLine(rt, "1/3").text, ".333");
    }
    Runtime rt;
    tool::EvalOptions o;
    o.folder = (dir.path() / "missing").string();
    // A folder that does not exist makes EvalStart fail with ST_FILENOTFOUND.
    EXPECT_EQ(tool::EvalStart(rt, o), ST_FILENOTFOUND);
}
