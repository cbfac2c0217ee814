// The built-in functions, through the same path as `tessera eval`.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/logs.h"
#include "core/numbers.h"
#include "core/slots.h"
#include "expr/eval.h"
#include "expr/functions.h"
#include "expr/scan.h"
#include "expr/variables.h"
#include "tests/support.h"
#include "tests/tempdir.h"
#include "tools/tessera/eval_session.h"

using namespace tessera;

namespace {

// Shorthand for building a TextRef from a C string.
TextRef T(const char* s) { return TextFromC(s); }

// A Runtime started as the eval tool starts it; Line answers the printed line for one expression,
// which on failure starts with '!' and the status number.
struct FnRuntime : Runtime {
    FnRuntime() {
        tool::EvalOptions o;
        EXPECT_EQ(tool::EvalStart(*this, o), 0);
    }
    std::string Line(const std::string& expr) { return tool::EvalOneLine(*this, expr).text; }
    // The size test keeps a bare "!" from being read as a status; any successful line answers 0.
    int Status(const std::string& expr) {
        std::string l = Line(expr);
        return l.size() > 1 && l[0] == '!' ? std::atoi(l.c_str() + 1) : 0;
    }
    // Evaluates straight to text rather than a printed line; a failure answers "!" and the status
    // from TextStatus, and the mark is released either way.
    std::string Text(const char* expr) {
        AreaMark m = TakeMark(*this);
        TextRef t = EvalText(*this, T(expr));
        std::string s = t.ok() ? t.str() : "!" + std::to_string(TextStatus(t));
        ReleaseToMark(*this, m);
        return s;
    }
};

struct Case {
    const char* expr;
    const char* line;  // the printed value, or "!NNN" for a status
};

// Each case in a fresh run-time; the argument stack must be empty after it.
void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        FnRuntime rt;
        std::string got = rt.Line(c.expr);
        // A status line may carry more after the number, so it is cut at the first space: "!147
        // ..." becomes "!147".
        if (c.line[0] == '!') got = got.substr(0, got.find(' '));
        EXPECT_EQ(got, c.line) << "expression: " << c.expr;
        // The argument stack must be empty after every case, failing ones included, so no call
        // leaves pushed arguments behind.
        EXPECT_EQ(SlotCount(rt, kArgumentStack), 0) << "expression: " << c.expr;
    }
}

// Cases run one after the other in one run-time.
void RunSequence(FnRuntime& rt, const std::vector<Case>& cases) {
    // Cases share one run-time, so a variable set by one case is seen by later ones.
    for (const Case& c : cases) {
        std::string got = rt.Line(c.expr);
        if (c.line[0] == '!') got = got.substr(0, got.find(' '));
        EXPECT_EQ(got, c.line) << "expression: " << c.expr;
    }
}

}  // namespace

// A number zero prints as an empty line, so FN#SLEN('') gives "". FN$MIDS counts a negative start
// from the end, takes 0 as the last character, clamps a start before the beginning ("-30;2" gives
// "AB") and cuts a length past the end. FN$CHNG leaves quoted parts alone unless given 1 as its
// fourth argument, and EXP$ puts each $n_ as its argument was written, unevaluated, leaving "$9_"
// when no ninth argument exists.
TEST(Functions, Texts) {
    RunCases({
        {"FN$TRIM('  ab  ')", "ab"},
        {"FN$TRIM(' ab ';'LEFTTRIM')", "ab "},
        {"FN$TRIM(' ab ';'RIGHTRIM')", " ab"},
        {"A$='x y';FN$TRIM(A$;'FIT')", "X Y"},
        {"A$=' \"q\" ';FN$TRIM(A$;'FIT')", "q"},
        {"FN$TRIM('x';'fit')", "!147"},
        {"FN$TRIM(12.5)", "12.5"},
        {"FN$MIDS('ABCDEF';2;3)", "BCD"},
        {"FN$MIDS('ABCDEF';-2)", "EF"},
        {"FN$MIDS('ABCDEF';0)", "F"},
        {"FN$MIDS('ABCDEF';-3;2)", "DE"},
        {"FN$MIDS('ABCDEF';-30;2)", "AB"},
        {"FN$MIDS('ABCDEF';7)", ""},
        {"FN$MIDS('ABCDEF';5;99)", "EF"},
        {"FN$MIDS('ABCDEF';;1)", "F"},
        {"FN$PARM('a,b,c';2)", "b"},
        {"FN$PARM('a;b';2;59)", "b"},
        {"FN$PARM('a,b')", ""},
        {"FN$PARM('a,\"b,c\",d';3)", "d"},
        {"FN$CHRS(65;3)", "AAA"},
        {"FN$CHRS('ab';2)", "abab"},
        {"FN$CHRS('ab';0)", ""},
        {"FN$CHRS('x';)", "x"},
        {"FN$CHRS('0123456789';7000)", "!146"},
        {"FN$CHNG('a-b-c';'-';'+')", "a+b+c"},
        {"FN$CHNG('x  y';'CLEAN')", "x y"},
        {"FN$CHNG('abc';'UCASE')", "ABC"},
        {"FN$CHNG('ABC';'LCASE')", "abc"},
        {"FN$CHNG('a1b2';'FILTER';'0123456789')", "12"},
        {"FN$CHNG('aabbc';'FILTER';'aabb';'xy')", "xyc"},
        {"FN$CHNG('a-\"b-c\"';'-';'+')", "a+\"b-c\""},
        {"FN$CHNG('a-\"b-c\"';'-';'+';1)", "a+\"b+c\""},
        {"FN$CHNG('ucase';'UCASE';'';0)", "UCASE"},
        {"ENVELOP$('ab')", "'ab'"},
        {"ENVELOP$('ab';40)", "(ab)"},
        {"FN#SLEN('abcd')", "4"},
        {"FN#SLEN('')", ""},
        {"FN#SLEN(5)", "!128"},
        {"EXP$('$1_+$1_';A)", "A+A"},
        {"EXP$('$1_ of $2_';x;y)", "x of y"},
        {"EXP$('$1_-$2_-$3_';A+B*(C-1))", "A-B-(C-1)"},
        {"EXP$('$2_$9_';a;b)", "b$9_"},
        {"EXP$(5;a)", "!128"},
        {"MACRO$('[1+1] items')", "2 items"},
        {"MACRO$('[0]';16)", ""},
        {"MACRO$('1+[2]';8)", "3"},
        {"MACRO$('[K]!';4;'K=\"v\"')", "v!"},
        {"A#=2.5;FN$FLDS(A#)", "2.5"},
        {"Q$='x';FN$FLDS(Q$)", "x"},
        {"_#(3)=5;FN$FLDS(_#(3))", "5"},
        {"FN$FLDS(NOSUCH)", "!147"},
        {"FN$MASK('###.##';12.5)", " 12.50"},
        {"FN$MASK('\\-\\';'ab')", "a-b"},
    });
}

// FN$CHNG FILTER with a translation table needs a fourth text that cuts the
// third argument into equal pieces.
TEST(Functions, FilterTranslationIsChecked) {
    // The third text is cut into as many equal pieces as the fourth has characters: with "ab" and
    // "x" the piece "ab" becomes "x", so "abcab" gives "xcx". An empty, numeric or missing fourth
    // argument, or lengths that do not divide evenly, are refused.
    RunCases({
        {"FN$CHNG('abc';'FILTER';'ab';'')", "!147"},
        {"FN$CHNG('abc';'FILTER';'abc';'xy')", "!147"},
        {"FN$CHNG('abc';'FILTER';'a';'xy')", "!147"},
        {"FN$CHNG('abc';'FILTER';'ab';2)", "!147"},
        {"FN$CHNG('abc';'FILTER';'ab';)", "!147"},
        {"FN$CHNG('abcab';'FILTER';'ab';'x')", "xcx"},
    });
}

// FN#VALN with a number as third argument shifts the date: January 31 plus one month gives
// 20240229, held at the month's end. With a date as third argument it measures the gap instead:
// from 20240201 to 20240301 is 29 days in a leap year.
TEST(Functions, NumbersAndDates) {
    RunCases({
        {"FN#PARM('a,b,c')", "3"},
        {"FN#PARM('a,b,c';'c')", "3"},
        {"FN#PARM('a,b,c';'x')", ""},
        {"FN#PARM('1-10,20-30';25;0)", "2"},
        {"FN#PARM('1-10,20-30';15;0)", ""},
        {"FN#PARM('A,B,C';'B';'10,20,30')", "20"},
        {"FN#PARM('1,2,3';2)", "2"},
        {"FN#PARM('1,2.5,3';2.5)", "2"},
        {"FN#VALN('20240115';'M')", "1"},
        {"FN#VALN('20240115';'D')", "15"},
        {"FN#VALN('20240115';'Y')", "2024"},
        {"FN#VALN('20240115';'V')", "20240115"},
        {"FN#VALN('12.5')", "12.5"},
        {"FN#VALN('-1.234')", "-1.23"},
        {"FN#VALN('20240131';'M';1)", "20240229"},
        {"FN#VALN('20240131';'D';1)", "20240201"},
        {"FN#VALN('20240131';'M';-1)", "20231231"},
        {"FN#VALN('20240301';'D';20240201)", "29"},
        {"FN#VALN('20240301';'M';'20231201')", "3"},
        {"FN#VALN('20240301';'Y';20231201)", "1"},
        {"FN#VALN('1';'X')", "!147"},
        {"FN#VALN(1)", "!128"},
        {"FN$DATE(20240115)", "20240115"},
        {"FN$DATE(20240115;1)", "01-15-24"},
        {"FN$DATE('20240115';2)", "01-15-2024"},
        {"FN$DATE('01/15/24';0)", "20240115"},
        {"FN$DATE('20240115';3)", "Jan 2024"},
        {"TIME$('13:05:09';3)", "13:05:09"},
        {"TIME$('13:05';1)", "00:13"},
        {"TIME$('13:05:09.5';7)", "13:05:09.500"},
        {"TIME$('13:05:09')", "1305"},
        {"TIME$(5)", "!128"},
    });
}

// Counts and kinds are checked before the function runs; SQLCHILD accepts sixteen arguments and
// refuses seventeen, and a failing argument reports its own type error rather than a count error.
TEST(Functions, ArgumentsAreCountedAndTyped) {
    RunCases({
        {"FN$TRIM()", "!147"},
        {"FN$TRIM('a';'BOTHTRIM';1)", "!147"},
        {"FN$MIDS('abc')", "!147"},
        {"WRITE('a';1)", "!147"},
        {"FN$MIDS('abc';'x')", "!128"},
        {"FN$PARM(5;1)", "!128"},
        {"SQLCHILD(1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16)", ""},
        {"SQLCHILD(1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17)", "!147"},
        {"FN$TRIM(1/0+'x')", "!128"},
    });
}

namespace {

// An extension function that answers the top of the argument stack.
StatusCode PeekArguments(ExprLayer& rt, const FunctionCall&) {
    // Answers a copy of whatever lies on top of the argument stack at the moment of the call.
    return AreaCopy(rt, SlotTop(rt, kArgumentStack));
}

}  // namespace

// FunctionNumber must run first: it fills the NUL-separated name list in slot (0,8), so the
// appended "PEEK$" lands after SQLCHILD's 33 and takes 34, matching the entry set in
// functions[34].
TEST(Functions, ArgumentsTravelOnTheStack) {
    FnRuntime rt;
    ASSERT_EQ(FunctionNumber(rt, T("SQLCHILD")), 33);  // the list is filled on first use
    std::string list = SlotGet(rt, 0, 8).str() + std::string(1, '\0') + "PEEK$";
    ASSERT_EQ(SlotSet(rt, 0, 8, TextView(list)), 0);
    rt.eval.functions[34] = &PeekArguments;
    // While the second argument is evaluated, the first lies on the stack;
    // an empty one as the byte ESC.
    EXPECT_EQ(rt.Line("SQLCHILD('abc';X$=PEEK$());X$"), "abc");
    // An empty first argument lies on the stack as the single byte ESC, so its length reads 1.
    EXPECT_EQ(rt.Line("SQLCHILD(;X$=PEEK$());FN#SLEN(X$)"), "1");
    EXPECT_EQ(rt.Text("X$"), std::string(1, '\x1b'));
    EXPECT_EQ(SlotCount(rt, kArgumentStack), 0);
    // After a failing argument the stack is back too.
    EXPECT_EQ(rt.Status("FN$CHNG('a';'b';1/0+'x')"), ST_TYPEMISMATCH);
    EXPECT_EQ(SlotCount(rt, kArgumentStack), 0);
}

// Branches not chosen are never evaluated: X stays unset although X=5 appears, and 1/0+'x' there
// raises nothing. A text condition picks the second branch, and a missing branch gives the empty
// value.
TEST(Functions, ChoicesEvaluateOneBranch) {
    FnRuntime rt;
    RunSequence(rt, {
        {"CHK#(0;1/0+X=5;7)", "7"},
        {"X", ""},
        {"CHK$(1;'a';X=5)", "a"},
        {"X", ""},
        {"CHK$(0;'a')", ""},
        {"CHK#(0;1)", ""},
        {"CHK$(0;'a';Y=2;'b')", "b"},
        {"Y", "2"},
        {"CHK$(1;5)", ""},
        {"CHK$(2>1;'big';'small')+'!'", "big!"},
        {"CHK#(1;'a')", "!125"},
        {"CHK#('text';1;2)", "2"},
        {"CHK#(1;1/0+'x';2)", "!128"},
    });
}

// 'CLS' clears cells by range: cell 3 survives 'CLS';3;1 and is cleared by 'CLS';4;3, while 'CLS'
// alone clears every cell, 200 included. A range above the array's size, reversed or negative, or
// a negative index, fails.
TEST(Functions, Accumulators) {
    FnRuntime rt;
    RunSequence(rt, {
        {"_#(3)=5", "5"},
        {"_#(3)", "5"},
        {"_#(1;2)", "5"},
        {"_#('DIM';3)", "5"},
        {"_ACUMX$='A,B,C,D'", "A,B,C,D"},
        {"_#('D')", "5"},
        {"_#('B';2)", "5"},
        {"_#('Z')", ""},
        {"_#('CLS';3;1)", ""},
        {"_#(3)", "5"},
        {"_#('CLS';4;3)", ""},
        {"_#(3)", ""},
        {"_#(200)=7", "7"},
        {"_#('CLS')", ""},
        {"_#(200)", ""},
        {"_#('CLS';300)", "!168"},
        {"_#('CLS';2;3)", "!168"},
        {"_#('CLS';1;-1)", "!168"},
        {"_#(-1)", "!168"},
    });
    // Without the array, CLS is 0 and creates nothing.
    FnRuntime fresh;
    // On a fresh run-time 'CLS' answers 0, printed empty, and does not create the "_#(" array.
    EXPECT_EQ(fresh.Line("_#('CLS')"), "");
    EXPECT_EQ(FindArray(fresh, T("_#(")), nullptr);
}

TEST(Functions, AccumulateLoops) {
    FnRuntime rt;
    RunSequence(rt, {
        {"FN#ACUM(I*I;I;1;3)", "14"},
        {"I", "4"},
        {"FN#ACUM((I);(I);(2);(4))", "9"},
        {"FN#ACUM('1.5';I;1;2)", "3"},
        {"K=0;FN#ACUM(K;(K=K+1)<5)", "10"},
        {"K=0;FN#ACUM(1;K<3;(K=K+1)<3)", "3"},
        {"FN#ACUM(1;0)", ""},
        {"FN#ACUM(1;I#;1;3)", "!147"},
        {"FN#ACUM(1;I;32766;32767)", "!159"},
        {"FN#ACUM(1/0+'x';I;1;3)", "!128"},
    });
    // The error detail is cleared first so the check below sees only the message about N$.
    RecordError(rt, 2, 0, 0, 0);
    ClearErrorDetail(rt);
    EXPECT_EQ(rt.Status("FN#ACUM(1;N$;1;3)"), ST_SINTAXERROR);
    EXPECT_NE(ErrorDetail(rt).str().find("N$"), std::string::npos);
    // Endless loops stop.
    rt.funcs.loopLimit = 1000;
    EXPECT_EQ(rt.Status("FN#ACUM(1;1)"), ST_LOOPFAILURE);
    EXPECT_EQ(rt.Status("FN#ACUM(1;J;1;2000)"), ST_LOOPFAILURE);
    EXPECT_EQ(rt.Line("FN#ACUM(1;J;1;1000)"), "1000");
}

// Seven nested SQLCHILD calls succeed and an eighth fails. Each call saves _CURROW and _IER and
// puts them back afterwards, even when an argument fails; inside, _SQLSTK reads 1 and _CURROW
// reads 0, so R ends empty.
TEST(Functions, SqlChildNesting) {
    FnRuntime rt;
    std::string seven = "1";
    for (int i = 0; i < 7; ++i) seven = "SQLCHILD(" + seven + ")";
    RunSequence(rt, {
        {"_CURROW=4;_IER=3", "3"},
        {seven.c_str(), ""},
        {("SQLCHILD(" + seven + ")").c_str(), "!159"},
        {"_SQLSTK", ""},
        {"SQLCHILD(L=_SQLSTK;R=_CURROW;_CURROW=9;_IER=8)", ""},
        {"L", "1"},
        {"R", ""},
        {"_CURROW", "4"},
        {"_IER", "3"},
        {"SQLCHILD(_CURROW=5;1/0+'x')", "!128"},
        {"_CURROW", "4"},
        {"_SQLSTK", ""},
    });
}

// Negative indexes take entries out of a slot; by the end slot 30 is empty. Slot 39 and negative
// slots are out of range, and a number cannot be stored as a text.
TEST(Functions, TextSlots) {
    FnRuntime rt;
    RunSequence(rt, {
        {"_$(30;0;'v')", "v"},
        {"_$(30;0;'w')", "w"},
        {"_$()", "w"},
        {"_$(30;-1)", ""},
        {"_$(30)", "v"},
        {"_$(30;-5)", ""},
        {"_$(31;-1)", ""},
        {"_$(20;3;'x')", "x"},
        {"_$(20;3)", "x"},
        {"_$(20;-1)", "!147"},
        {"_$(39)", "!168"},
        {"_$(-1)", "!168"},
        {"_$(20;1;5)", "!128"},
    });
    EXPECT_EQ(SlotCount(rt, 30), 0);
    // Slot (0,1) holds NAME:value pairs that ENVRON$ reads with quotes removed; an empty name with
    // 2 reads slot (0,2) whole.
    ASSERT_EQ(SlotSet(rt, 0, 1, T("APNAME:QV RUN:\"menu x\"")), 0);
    ASSERT_EQ(SlotSet(rt, 0, 2, T("QVRUBRELLA")), 0);
    RunSequence(rt, {
        {"ENVRON$('RUN')", "menu x"},
        {"ENVRON$('NONE')", ""},
        {"ENVRON$(;2)", "QVRUBRELLA"},
        {"ENVRON$('x';-1)", "!147"},
    });
}

// WRITE takes -3 to replace the file, -1 to append, and 0 or more as an offset written over: "J"
// at 0 turns "hello world" into "Jello world". -4, -7, a negative read offset or length, and the
// offset 2^32 are refused; a read length of 70000 fails.
TEST(Functions, FilesReadAndWritten) {
    FnRuntime rt;
    tessera::testing::TempDir dir;
    const std::string f = dir.inside("out.txt");
    auto q = [&](const std::string& e) { return e; };
    RunSequence(rt, {
        {q("WRITE('" + f + "';-3;'hello')").c_str(), ""},
        {q("WRITE('" + f + "';-1;' world')").c_str(), ""},
        {q("READ$('" + f + "')").c_str(), "hello world"},
        {q("WRITE('" + f + "';0;'J')").c_str(), ""},
        {q("READ$('" + f + "';6)").c_str(), "world"},
        {q("READ$('" + f + "';0;5)").c_str(), "Jello"},
        {q("READ$('" + f + "';6;2)").c_str(), "wo"},
        {q("WRITE('" + f + "';-3;'x')").c_str(), ""},
        {q("READ$('" + f + "')").c_str(), "x"},
        {q("WRITE('" + f + "';-4;'x')").c_str(), "!147"},
        {q("WRITE('" + f + "';-7;'x')").c_str(), "!147"},
        {q("READ$('" + f + "';-1)").c_str(), "!147"},
        {q("READ$('" + f + "';0;-2)").c_str(), "!147"},
        {q("READ$('" + f + "';0;70000)").c_str(), "!146"},
        {q("WRITE('" + f + "';4294967296;'x')").c_str(), "!147"},
    });
    // Positions above 65535 are real positions.
    EXPECT_EQ(rt.Line("WRITE('" + f + "';70000;'Z')"), "");
    // Writing one byte at offset 70000 makes the file 70001 bytes long.
    EXPECT_EQ(rt.Line("FN#FLEN('" + f + "')"), "70001");
    EXPECT_EQ(rt.Line("READ$('" + f + "';70000)"), "Z");
    // The date and time of a file (bit 128 of the form).
    EXPECT_EQ(rt.Line("FN$DATE('" + f + "';128)"), rt.Line("FN$DATE(;0)"));
    EXPECT_EQ(rt.Line("FN$DATE('" + dir.inside("none.txt") + "';129)"), std::string(8, ' '));
    EXPECT_EQ(rt.Line("FN#SLEN(TIME$('" + f + "';131))"), "8");
    EXPECT_EQ(rt.Line("TIME$('" + dir.inside("none.txt") + "';131)"), "");
    // A file that cannot be read is the empty text, and a line in the log.
    dir.Write("log.txt", "");
    // The log goes to a file so the failed read can be seen there while READ$ answers the empty
    // text.
    LogSetFile(rt, TextView(dir.inside("log.txt")));
    EXPECT_EQ(rt.Line("READ$('" + dir.inside("missing.txt") + "')"), "");
    EXPECT_NE(dir.Read("log.txt").find("missing.txt"), std::string::npos);
}

// FILESEL opens a channel and answers its number, 3 here, for writing with 2 and reading with 1;
// FILESEL(C) alone closes it. Reads on a closed channel give the empty text and WRITE answers -1.
TEST(Functions, Channels) {
    FnRuntime rt;
    tessera::testing::TempDir dir;
    const std::string f = dir.inside("ch.txt");
    RunSequence(rt, {
        {("C=FILESEL('" + f + "';2)").c_str(), "3"},
        {"WRITE(C;-1;'one'+.lf$)", ""},
        {"WRITE(C;-1;'two'+.lf$)", ""},
        {"FILESEL(C)", ""},
        {("C=FILESEL('" + f + "';1)").c_str(), "3"},
        {"READ$(C;0;-1)", "one"},
        {"READ$(C;-1;-1)", "two"},
        {"FN#SLEN(READ$(C;-1;0))", "1"},
        {"READ$(C;-1;-1)", ""},
        {"READ$(C;0;3)", "one"},
        {"READ$(C;-2;3)", "!147"},
        {"FILESEL(C)", ""},
        {"READ$(C;0;3)", ""},
        {"WRITE(C;-1;'x')", "-1"},
        {("FILESEL('" + dir.inside("none.txt") + "';8)").c_str(), "!164"},
        {"FILESEL(1;2)", "!128"},
    });
    // Lines written with .lf$ are stored ending in CR LF.
    EXPECT_EQ(dir.Read("ch.txt"), "one\r\ntwo\r\n");
}

TEST(Functions, SettingsFiles) {
    FnRuntime rt;
    tessera::testing::TempDir dir;
    ASSERT_EQ(SlotSet(rt, 0, 5, TextView(dir.inside())), 0);
    dir.Write("APP.CFG", "OLD=7;KEEP$='k';N=1");
    RunSequence(rt, {
        {"X$=\"O'Brien\";WRITE('APP.CFG';-2;'N=2+3,NAME$=X$,E#=0')", ""},
        {"NAME$", "O'Brien"},
        {"N", "5"},
        {"OLD+0", "7"},
        {"KEEP$", "k"},
    });
    EXPECT_EQ(dir.Read("APP.CFG"), "N=5;NAME$=\"O'Brien\";E#=0;OLD=7;KEEP$='k'");
    // A text with both quotes, and one that tries to run a statement, read
    // back as they were written.
    RunSequence(rt, {
        {"Y=0;X$='a'+.pchr$+'\"b'+\"'c\";WRITE('APP.CFG';-2;'NAME$=X$')", ""},
        {"NAME$==X$", "1"},
        {"X$=\"';Y=5;Z$='\";WRITE('APP.CFG';-2;'NAME$=X$')", ""},
        {"NAME$==X$", "1"},
        {"Y", ""},
        {"NAME$='';WRITE('APP.CFG';-2;'NAME$=X$')", ""},
    });
    // A fresh run-time executing the settings file reads both texts back unchanged, so an embedded
    // quote did not end the text and run Y=5.
    FnRuntime again;
    ASSERT_EQ(SlotSet(again, 0, 5, TextView(dir.inside())), 0);
    EXPECT_EQ(ExecStatementFile(again, T("APP.CFG"), STMT_FILE_REQUIRED), 0);
    EXPECT_EQ(again.Text("NAME$"), "';Y=5;Z$='");
    EXPECT_EQ(again.Text("OLD"), "7");
    // Line breaks cannot be kept in a settings file; kinds must agree.
    std::string before = dir.Read("APP.CFG");
    RunSequence(rt, {
        {"X$='a'+.lf$;WRITE('APP.CFG';-2;'NAME$=X$')", "!163"},
        {"WRITE('APP.CFG';-2;'N=X$')", "!128"},
        {"WRITE('APP.CFG';-2;'1A=2')", "!147"},
    });
    // A line break, a text for a number variable and a bad name each fail, and the file is left
    // exactly as before.
    EXPECT_EQ(dir.Read("APP.CFG"), before);
    // A new file; an empty number is written as 0.
    EXPECT_EQ(rt.Line("E$='';WRITE('NEW.CFG';-2;'Q#=0,T$=E$')"), "");
    EXPECT_EQ(dir.Read("NEW.CFG"), "Q#=0;T$=''");
}

namespace {

int g_runs = 0;
// Counts its calls, fails for the entry "FAIL", and otherwise pushes "entry|file|flags" onto slot
// 30, which EXEC$ answers; slot 30 is empty again at the end.
StatusCode FakeRunner(ExprLayer& rt, TextRef entry, TextRef file, std::uint8_t flags) {
    ++g_runs;
    if (entry.view() == "FAIL") return ST_PROCEXECUTION;
    std::string v = entry.str() + "|" + file.str() + "|" + std::to_string(flags);
    return SlotPush(rt, 30, TextView(v));
}

}  // namespace

// Without a runner, a name that is no file fails with ST_FEATUREREMOVED naming EXEC$() in the
// detail, while an existing file runs as statements. Once the runner is set, all four calls reach
// it, SET.TXT given with a procedure file included, each with flags 2.
TEST(Functions, ExecRunsStatementFilesAndProcedures) {
    FnRuntime rt;
    tessera::testing::TempDir dir;
    ASSERT_EQ(SlotSet(rt, 0, 5, TextView(dir.inside())), 0);
    dir.Write("SET.TXT", "A=1\r\nB$='two'\r\n");
    RecordError(rt, 2, 0, 0, 0);
    ClearErrorDetail(rt);
    // Without a procedure runner.
    rt.eval.hooks.procedureRunner = nullptr;
    EXPECT_EQ(rt.Status("EXEC$('ENTRY')"), ST_FEATUREREMOVED);
    EXPECT_NE(ErrorDetail(rt).str().find("EXEC$()"), std::string::npos);
    RunSequence(rt, {
        {"EXEC$('SET.TXT')", ""},
        {"B$", "two"},
        {"EXEC$('MISSING.TXT')", "!164"},
    });
    rt.eval.hooks.procedureRunner = &FakeRunner;
    g_runs = 0;
    RunSequence(rt, {
        {"EXEC$('ENTRY')", "ENTRY||2"},
        {"EXEC$('ENTRY';'PROCS.PRC')", "ENTRY|PROCS.PRC|2"},
        {"EXEC$('SET.TXT';'PROCS.PRC')", "SET.TXT|PROCS.PRC|2"},
        {"EXEC$('FAIL')", "!132"},
    });
    EXPECT_EQ(g_runs, 4);
    EXPECT_EQ(SlotCount(rt, 30), 0);
}

// 2 reverses the order and 1 drops duplicates; items are padded to the longest ("a ,bb,c ") unless
// 128 is given, which also drops empty items. 64 keeps a NUL separator.
TEST(Functions, ListSorting) {
    RunCases({
        {"SORT$('b,a,c')", "a,b,c"},
        {"SORT$('b,a,c';2)", "c,b,a"},
        {"SORT$('b,a,b';1)", "a,b"},
        {"SORT$('b,a,b')", "a,b,b"},
        {"SORT$('bb,a,c')", "a ,bb,c "},
        {"SORT$('bb,a,c';128)", "a,bb,c"},
        {"SORT$('a,b,a';1)", "a,b"},
        {"SORT$('b,,a';128)", "a,b"},
        {"SORT$('')", ""},
        {"SORT$('b,a';0;1)", "!147"},
    });
    // NUL-separated lists keep their separator.
    FnRuntime rt;
    EXPECT_EQ(rt.Text("SORT$('b'+FN$CHRS(0)+'a';64)"), std::string("a\0b", 3));
}

// 'NEW' answers a 24-byte handle; records are padded to the width and kept sorted, so TOP finds
// "aa2 ". A move past either end sets _IER to 2 and keeps the position, and move names ignore case
// and may be spelled long. A record wider than its width is refused, and after 'KILL' the handle
// is refused.
TEST(Functions, LocalLists) {
    FnRuntime rt;
    RunSequence(rt, {
        {"H$=SORT$('NEW';4;2);FN#SLEN(H$)", "24"},
        {"H$=SORT$('ADD';H$;'ab1');1", "1"},
        {"H$=SORT$('ADD';H$;'aa2');1", "1"},
        {"H$=SORT$('ADD';H$;'ab0');1", "1"},
        {"H$=SORT$('MOVE';H$;'TOP');SORT$('GET';H$)", "aa2 "},
        {"H$=SORT$('MOVE';H$;'NXT');SORT$('GET';H$)", "ab1 "},
        {"H$=SORT$('MOVE';H$;'next');SORT$('GET';H$)", "ab0 "},
        {"_IER", ""},
        {"H$=SORT$('MOVE';H$;'NXT');_IER", "2"},
        {"SORT$('GET';H$)", "ab0 "},
        {"H$=SORT$('MOVE';H$;'TOP');H$=SORT$('MOVE';H$;'PRV');_IER", "2"},
        {"SORT$('GET';H$)", "ab0 "},
        {"H$=SORT$('MOVE';H$;'Bottom');_IER", ""},
        {"H$=SORT$('MOVE';H$;'PREVIOUS');SORT$('GET';H$)", "ab1 "},
        {"H$=SORT$('MOVE';H$;'RLD');SORT$('GET';H$)", "ab1 "},
        {"SORT$('ADD';H$;'abcde')", "!163"},
        {"SORT$('ADD';H$)", "!147"},
        {"SORT$('KILL';H$)", ""},
        {"SORT$('GET';H$)", "!147"},
        {"SORT$('ADD';H$;'x')", "!147"},
        {"E$=SORT$('NEW';3);E$=SORT$('MOVE';E$;'TOP');_IER", "2"},
        {"SORT$('GET';E$)", ""},
        {"U$=SORT$('NEW';2;2;1);U$=SORT$('ADD';U$;'x');1", "1"},
        {"V$='old';V$=SORT$('ADD';U$;'x');V$", "old"},
        {"D$=SORT$('NEW';1;1;2);D$=SORT$('ADD';D$;'a');D$=SORT$('ADD';D$;'c');D$=SORT$('ADD';D$;'b');1", "1"},
        {"D$=SORT$('MOVE';D$;'TOP');SORT$('GET';D$)", "c"},
    });
}

// Handles are checked against the run-time's registry: nothing in a handle
// is ever used as an address.
TEST(Functions, LocalListHandlesAreChecked) {
    // Handles are looked up in the run-time's registry: altering any of the first 16 bytes,
    // passing a short text or passing 24 NULs gives ST_SINTAXERROR.
    FnRuntime rt;
    ASSERT_EQ(rt.Line("H$=SORT$('NEW';4;4);H$=SORT$('ADD';H$;'abcd');1"), "1");
    std::string h = rt.Text("H$");
    ASSERT_EQ(h.size(), 24u);
    // Every byte of the handle altered in turn.
    for (std::size_t i = 0; i < 16; ++i) {
        std::string forged = h;
        forged[i] = static_cast<char>(forged[i] ^ 0x5A);
        ASSERT_EQ(AssignVariable(rt, T("F$"), TextView(forged)), 0);
        EXPECT_EQ(rt.Status("SORT$('GET';F$)"), ST_SINTAXERROR) << "byte " << i;
    }
    EXPECT_EQ(rt.Status("SORT$('GET';'abc')"), ST_SINTAXERROR);
    EXPECT_EQ(rt.Status("SORT$('GET';FN$CHRS(0;24))"), ST_SINTAXERROR);
    // A stale handle stays dead when its entry is used again.
    EXPECT_EQ(rt.Line("SORT$('KILL';H$)"), "");
    EXPECT_EQ(rt.Line("N$=SORT$('NEW';4);N$=SORT$('ADD';N$;'zz');1"), "1");
    // The killed handle stays refused even though its registry entry now serves N$.
    EXPECT_EQ(rt.Status("SORT$('GET';H$)"), ST_SINTAXERROR);
    EXPECT_EQ(rt.Status("SORT$('KILL';H$)"), ST_SINTAXERROR);
    EXPECT_EQ(rt.Line("N$=SORT$('MOVE';N$;'TOP');SORT$('GET';N$)"), "zz  ");
    // Widths.
    EXPECT_EQ(rt.Status("SORT$('NEW';0)"), ST_SINTAXERROR);
    EXPECT_EQ(rt.Status("SORT$('NEW';-4)"), ST_SINTAXERROR);
    EXPECT_EQ(rt.Status("SORT$('NEW';4;-1)"), ST_SINTAXERROR);
    // A list holds at most 65535 bytes of records.
    ASSERT_EQ(rt.Line("B$=SORT$('NEW';1000);1"), "1");
    for (int i = 0; i < 65; ++i)
        ASSERT_EQ(rt.Line("B$=SORT$('ADD';B$;'r');1"), "1") << i;
    EXPECT_EQ(rt.Status("B$=SORT$('ADD';B$;'r')"), ST_OUTOFMEMORY);
    EXPECT_EQ(rt.Line("SORT$('KILL';B$)"), "");
    // 1001 items padded to 300 bytes need 300300 bytes, over the 65535 limit.
    EXPECT_EQ(rt.Status("SORT$(FN$CHRS('x';300)+FN$CHRS(',a';1000))"), ST_OUTOFMEMORY);
    // Lists never killed are freed at the end.
    ReleaseFunctionState(rt);
    EXPECT_EQ(rt.Status("SORT$('GET';N$)"), ST_SINTAXERROR);
}

// With the runner the run-time starts with, EXEC$ runs the named DEF_FN block of the file: MAIN
// assigns X and answers 42, NAME answers "xy", and an unknown entry fails.
TEST(Functions, ExecRunsAProcedureThroughTheRunner) {
    FnRuntime rt;
    tessera::testing::TempDir dir;
    ASSERT_EQ(SlotSet(rt, 0, 5, TextView(dir.inside())), 0);
    dir.Write("P.PRC", "DEF_FN MAIN\r\nX=2*21\r\nEND\r\nDEF_FN NAME\r\n'x'+'y'\r\nEND\r\n");
    RunSequence(rt, {
        {"EXEC$('MAIN';'P.PRC')", "42"},
        {"X", "42"},
        {"EXEC$('NAME';'P.PRC')+'!'", "xy!"},
        {"EXEC$('NONE';'P.PRC')", "!147"},
    });
    EXPECT_EQ(SlotCount(rt, 30), 0);
}
