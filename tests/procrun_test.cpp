// Running procedures: control statements, GOSUB, CALL, command statements,
// results, nesting and the statement trace.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/errors.h"
#include "host/runtime.h"
#include "core/slots.h"
#include "expr/eval.h"
#include "expr/variables.h"
#include "proc/procedures.h"
#include "platform/headless_ws.h"
#include "proc/runner.h"
#include "tests/support.h"
#include "tests/tempdir.h"

using namespace tessera;

namespace {

// Turns a TextRef into a std::string; a failed one becomes "<fail n>" with its code, so a failure
// shows up as a mismatch in string comparisons instead of reading as empty text.
std::string S(TextRef t) { return t.ok() ? t.str() : "<fail " + std::to_string(t.n) + ">"; }

struct ProcRun : ::testing::Test {
    // dir is declared before cwd, so its folder exists when cwd switches into it, and cwd is
    // destroyed first, which restores the old directory before the folder is removed.
    tessera::testing::TempDir dir;
    tessera::testing::ScopedCwd cwd{dir.path()};
    CoreRuntime rt;
    // Before each test, SlotSet stores the temporary folder's path from dir.inside() in the
    // runtime at 0, 5.
    void SetUp() override { SlotSet(rt, 0, 5, TextView(dir.inside())); }
    // Writes a procedure file; lines end with CR LF.
    void File(const std::string& name, const std::string& lines) {
        std::string text;
        std::size_t at = 0;
        // The condition uses <= so the text after the last newline still becomes a line: "A\nB"
        // gives "A\r\nB\r\n", "A\n" gives "A\r\n\r\n", and an empty string gives a single "\r\n".
        while (at <= lines.size()) {
            std::size_t nl = lines.find('\n', at);
            if (nl == std::string::npos) nl = lines.size();
            text += lines.substr(at, nl - at) + "\r\n";
            at = nl + 1;
        }
        dir.Write(name, text);
    }
    // Flags default to 0, so no result is pushed and the variables the run creates are not
    // removed.
    StatusCode Run(const std::string& entry, const std::string& file, std::uint8_t flags = 0) {
        return RunProcedure(rt, TextView(entry), TextView(file), flags);
    }
    std::string Detail() { return S(ErrorDetail(rt)); }
};

}  // namespace

TEST_F(ProcRun, CommandStopsWith148AndItsLine) {
    File("P.PRC",
         "DEF_FN MAIN\n"
         "GOTO NEXT\n"
         "; the command\n"
         ":NEXT\n"
         "\n"
         "MESSAGE 'Hello', X\n"
         "END");
    // The fixture sets no command handler, and MESSAGE stops the run with ST_FEATUREREMOVED; the
    // detail gives the line and the statement.
    EXPECT_EQ(Run("MAIN", "P.PRC"), ST_FEATUREREMOVED);
    EXPECT_EQ(Detail(), "Line: 2 (+ remmarks):\r\nMESSAGE 'Hello', X");
    EXPECT_EQ(ErrorLocationGet(rt).module, MOD_EXECRUNTIME);
    EXPECT_EQ(ErrorLocationGet(rt).code, ST_FEATUREREMOVED);
    // The failed run leaves no procedure loaded.
    EXPECT_EQ(LoadedProcedureCount(rt), 0);
}

TEST_F(ProcRun, TraceRecordsEveryLineReached) {
    // The lowercase gosub is traced as "GOSUB SUB", and keyword-only lines end with a space, so
    // each record holds the keyword, a space and the rest of the statement. The numbers follow
    // execution: 1, into SUB at 4, back to 2, SUB again, then END at 3.
    File("P.PRC",
         "GOSUB SUB\n"
         "gosub SUB\n"
         "END\n"
         ":SUB\n"
         "RETURN");
    SysSlotBits(rt, SYS_TRACE, kTraceBit, true);
    EXPECT_EQ(Run("", "P.PRC"), 0);
    EXPECT_EQ(dir.Read("PrcLog.txt"),
              "1\tGOSUB SUB\r\n"
              "4\tRETURN \r\n"
              "2\tGOSUB SUB\r\n"
              "4\tRETURN \r\n"
              "3\tEND \r\n");
    // Appended; nothing without the bit.
    std::string once = dir.Read("PrcLog.txt");
    EXPECT_EQ(Run("", "P.PRC"), 0);
    EXPECT_EQ(dir.Read("PrcLog.txt"), once + once);
    SysSlotBits(rt, SYS_TRACE, kTraceBit, false);
    EXPECT_EQ(Run("", "P.PRC"), 0);
    EXPECT_EQ(dir.Read("PrcLog.txt"), once + once);
}

TEST_F(ProcRun, ReturnWithEmptyStackEndsTheProcedure) {
    // MESSAGE would end the run with ST_FEATUREREMOVED, so a result of 0 shows RETURN ended the
    // procedure before reaching it.
    File("P.PRC", "RETURN\nMESSAGE 'never'");
    EXPECT_EQ(Run("", "P.PRC"), 0);
}

TEST_F(ProcRun, RunningPastTheLastLineEnds) {
    // The label is the last line; after jumping there the run ends with 0 without any END and
    // without touching the MESSAGE line.
    File("P.PRC", "GOTO LAST\nMESSAGE 'never'\n:LAST");
    EXPECT_EQ(Run("", "P.PRC"), 0);
}

TEST_F(ProcRun, SixtyFifthGosubIs133) {
    File("P.PRC", ":AGAIN\nGOSUB AGAIN");
    EXPECT_EQ(Run("", "P.PRC"), ST_PRCSTCKERROR);
    EXPECT_EQ(Detail(), "Line: 1 (+ remmarks):\r\n AGAIN");
    // 64 nested GOSUBs are fine.
    std::string lines;
    for (int i = 1; i <= 64; ++i)
        lines += "GOSUB L" + std::to_string(i) + "\n:L" + std::to_string(i) + "\n";
    File("DEEP.PRC", lines + "MESSAGE 'deep'");
    EXPECT_EQ(Run("", "DEEP.PRC"), ST_FEATUREREMOVED);
    EXPECT_EQ(Detail(), "Line: 65 (+ remmarks):\r\nMESSAGE 'deep'");
}

TEST_F(ProcRun, NamesAreRequired) {
    // Empty entry and file names fail before any file is read.
    EXPECT_EQ(Run("", ""), ST_SINTAXERROR);
    File("P.PRC", "DEF_FN MAIN\nEND");
    // Clearing first makes the detail hold only what this run wrote: the unknown entry name.
    ClearErrorDetail(rt);
    EXPECT_EQ(Run("NOPE", "P.PRC"), ST_SINTAXERROR);
    EXPECT_EQ(Detail(), "NOPE");
    EXPECT_EQ(LoadedProcedureCount(rt), 0);
    EXPECT_EQ(Run("MAIN", "MISSING.PRC"), ST_FILENOTFOUND);
    EXPECT_EQ(rt.proc.depth, 0);
}

TEST_F(ProcRun, CallsNestAtMost64Deep) {
    // R calls itself without end, so it runs into the call-depth limit; the checks after it show
    // every level is unwound, with depth, loaded files and argument stack all back to zero.
    File("REC.PRC", "DEF_FN R\nCALL R\nEND");
    EXPECT_EQ(Run("R", "REC.PRC"), ST_PRCSTCKERROR);
    EXPECT_EQ(ErrorLocationGet(rt).code, ST_PRCSTCKERROR);
    EXPECT_EQ(rt.proc.depth, 0);
    EXPECT_EQ(LoadedProcedureCount(rt), 0);
    EXPECT_EQ(SlotCount(rt, kArgumentStack), 0);
}

namespace {

// A command handler that notes what the table of loaded procedures holds.
struct Seen {
    int calls = 0;
    std::uint16_t loaded = 0;
    std::uint16_t outerIndex = 0;
    // outer is the block of OUTER.PRC taken before the run; the handler looks it up again while
    // the run is inside the WAIT line, to see whether it still sits at index 0.
    const unsigned char* outer = nullptr;
} g_seen;

// Records how many procedures are loaded at the moment a command reaches the handler, and returns
// ST_OK so the run goes on.
StatusCode NoteLoaded(ProcLayer& rt, std::uint16_t, std::uint16_t, const std::uint8_t*,
                      const std::int16_t*, const TextRef*) {
    ++g_seen.calls;
    g_seen.loaded = LoadedProcedureCount(rt);
    g_seen.outerIndex = FindLoadedBlock(rt, g_seen.outer);
    return ST_OK;
}

}  // namespace

TEST_F(ProcRun, CallUnloadsExactlyWhatItLoaded) {
    // SUB is not in INNER.PRC: it is found in OUTER.PRC, which is running.
    File("OUTER.PRC",
         "DEF_FN MAIN\n"
         "CALL SUB,INNER.PRC\n"
         "WAIT\n"
         "END\n"
         "DEF_FN SUB\n"
         "END");
    File("INNER.PRC", "DEF_FN OTHER\nEND");
    // OUTER.PRC is loaded beforehand, so the run with an empty file name finds MAIN among the
    // loaded procedures.
    ASSERT_EQ(LoadProcedure(rt, TextFromC("OUTER.PRC")), 0);
    // g_seen is global and outlives each test, so it is reset here.
    g_seen = Seen{};
    g_seen.outer = LoadedProcedure(rt, 0)->block;
    // calls equal to 1 afterwards shows that only the WAIT line reached NoteLoaded.
    SetCommandHandler(rt, NoteLoaded, 3);
    EXPECT_EQ(Run("MAIN", ""), 0);
    EXPECT_EQ(g_seen.calls, 1);
    // During WAIT, after the CALL has returned, only OUTER.PRC is loaded, so INNER.PRC did not
    // stay loaded; after the run the preloaded file is still there with the same block.
    EXPECT_EQ(g_seen.loaded, 1);
    EXPECT_EQ(g_seen.outerIndex, 0);
    EXPECT_EQ(LoadedProcedureCount(rt), 1);
    EXPECT_EQ(LoadedProcedure(rt, 0)->block, g_seen.outer);
}

TEST_F(ProcRun, ResultOnlyWhenTheRunSucceeds) {
    // BAD stops at KILL, which ends the run with ST_FEATUREREMOVED here.
    File("P.PRC", "DEF_FN OK\nEND\nDEF_FN BAD\nKILL 'x'");
    std::uint16_t before = SlotCount(rt, kResultStack);
    // RUN_RESULT pushes one result; END with nothing evaluated hands back the empty text.
    EXPECT_EQ(Run("OK", "P.PRC", RUN_RESULT), 0);
    ASSERT_EQ(SlotCount(rt, kResultStack), before + 1);
    EXPECT_EQ(S(SlotTop(rt, kResultStack)), "");
    EXPECT_EQ(Run("BAD", "P.PRC", RUN_RESULT), ST_FEATUREREMOVED);
    // The failed run pushes nothing, and a run without RUN_RESULT pushes nothing either.
    EXPECT_EQ(SlotCount(rt, kResultStack), before + 1);
    EXPECT_EQ(Run("OK", "P.PRC"), 0);
    EXPECT_EQ(SlotCount(rt, kResultStack), before + 1);
}

TEST_F(ProcRun, RunnerIsHookOne) {
    // The hook is read straight from the evaluator's hooks; calling it works like RunProcedure
    // and, with RUN_RESULT, leaves one result on the fresh fixture's stack.
    ProcedureRunnerFn runner = rt.eval.hooks.procedureRunner;
    ASSERT_NE(runner, nullptr);
    File("P.PRC", "DEF_FN E\nEND");
    EXPECT_EQ(runner(rt, TextFromC("E"), TextFromC("P.PRC"), RUN_RESULT), 0);
    EXPECT_EQ(SlotCount(rt, kResultStack), 1);
}

// ---- With expressions ------------------------------------------------------------

namespace {

std::string Eval(Runtime& rt, const char* expr) {
    // The mark is taken before and released after, and S copies the text before the release, so
    // each call hands back a plain string and gives back what evaluation took from the area.
    AreaMark m = TakeMark(rt);
    std::string v = S(EvalText(rt, TextFromC(expr)));
    ReleaseToMark(rt, m);
    return v;
}

bool Exists(Runtime& rt, const char* name) {
    // A variable exists when its lookup position is anything but kNoVariable.
    return FindVariable(rt, TextFromC(name)).pos != kNoVariable;
}

}  // namespace

TEST_F(ProcRun, ControlStatementsAndTheirValue) {
    struct Case {
        const char* lines;
        const char* value;  // what END hands back
    };
    const Case cases[] = {
        {"X=1\nIF X==1\nR$='true'\nELSE\nR$='false'\nENDIF", "true"},
        {"X=2\nIF X==1\nR$='true'\nELSE\nR$='false'\nENDIF", "false"},
        {"X=0\nIF_TRUE X\nR$='yes'\nENDIF\nIF_FALSE X\nR$='no'\nENDIF", "no"},
        {"I=0\nDO_WHILE I<3\nI=I+1\nLOOP\nI", "3"},
        {"I=5\nDO_WHILE I<3\nI=I+1\nLOOP\nI", "5"},
        {"I=0\nDO\nI=I+1\nLOOP_UNTIL I==3\nI", "3"},
        {"I=0\nDO\nI=I+1\nLOOP_WHILE I<4\nI", "4"},
        {"I=0\nDO_UNTIL I>=2\nI=I+1\nLOOP\nI", "2"},
        // IF A=1 assigns and is true.
        {"IF A=1\nR$='taken'\nENDIF", "taken"},
        // An empty condition is true; a text condition is false.
        {"IF\nR$='empty'\nENDIF", "empty"},
        {"R$='kept'\nIF 'x'\nR$='text'\nENDIF", "kept"},
        // Nested loops and conditionals.
        {"S=0\nI=0\nDO_WHILE I<3\nJ=0\nDO\nIF J==1\nS=S+10\nELSE\nS=S+1\nENDIF\nJ=J+1\n"
         "LOOP_UNTIL J==3\nI=I+1\nLOOP\nS",
         "36"},
        // Any closer ends the innermost block: LOOP goes back to the IF.
        {"I=0\nIF I<3\nI=I+1\nLOOP\nI", "3"},
        // GOSUB and RETURN, GOTO out of a loop.
        {"N=0\nGOSUB TWICE\nGOSUB TWICE\nGOTO DONE\n:TWICE\nN=N+2\nRETURN\n:DONE\nN", "4"},
        {"I=0\n:TOP\nI=I+1\nIF I<5\nGOTO TOP\nENDIF\nI*10", "50"},
        // Brackets are expanded before the line runs.
        {"K=4\nR$='[K*2]'", "8"},
        // Nothing evaluated: the empty text; a number is written out.
        {"GOTO E\n:E", ""},
        {"A=12.5", "12.5"},
    };
    // Each case rewrites P.PRC inside DEF_FN MAIN ... END; RUN_LOCAL removes variables the run
    // created, so R$ from one case cannot carry into the next, and SlotPop takes the result off
    // again.
    for (const Case& c : cases) {
        File("P.PRC", std::string("DEF_FN MAIN\n") + c.lines + "\nEND");
        std::uint16_t before = SlotCount(rt, kResultStack);
        // ASSERT stops at the first failing case, printing its lines and the error detail.
        ASSERT_EQ(Run("MAIN", "P.PRC", RUN_RESULT | RUN_LOCAL), 0) << c.lines << "\n" << Detail();
        ASSERT_EQ(SlotCount(rt, kResultStack), before + 1);
        EXPECT_EQ(S(SlotTop(rt, kResultStack)), c.value) << c.lines;
        SlotPop(rt, kResultStack);
        EXPECT_FALSE(Exists(rt, "R$"));
    }
}

TEST_F(ProcRun, ExpressionFailureNamesItsLine) {
    File("P.PRC", "A=1\n; remark\nIF 'a'+1\nENDIF");
    EXPECT_EQ(Run("", "P.PRC"), ST_TYPEMISMATCH);
    std::string d = Detail();
    EXPECT_NE(d.find("Line: 2 (+ remmarks):\r\n 'a'+1"), std::string::npos) << d;
    // The statements before it have run.
    EXPECT_EQ(Eval(rt, "A"), "1");
}

TEST_F(ProcRun, TraceWritesStatementsAsWritten) {
    File("P.PRC", "A=[1+1]\nIF A==2\nDO_WHILE A<4\nA=A+1\nLOOP\nENDIF");
    SysSlotBits(rt, SYS_TRACE, kTraceBit, true);
    EXPECT_EQ(Run("", "P.PRC"), 0);
    EXPECT_EQ(dir.Read("PrcLog.txt"),
              "1\t A=[1+1]\r\n"
              "2\tIF A==2\r\n"
              "3\tDO_WHILE A<4\r\n"
              "4\t A=A+1\r\n"
              "5\tLOOP \r\n"
              "3\tDO_WHILE A<4\r\n"
              "4\t A=A+1\r\n"
              "5\tLOOP \r\n"
              "3\tDO_WHILE A<4\r\n"
              "6\tENDIF \r\n");
}

TEST_F(ProcRun, CallBindsArgumentsToLocalVariables) {
    File("PROCS",
         "DEF_FN SUB\n"
         "LOCALVARS N,T$\n"
         "SEEN$=T$+'/'\n"
         "IF N==2\n"
         "SEEN$=SEEN$+'**'\n"
         "ENDIF\n"
         "OLD=OLD+N\n"
         "END");
    File("MAIN.PRC",
         "DEF_FN MAIN\n"
         "OLD=10\n"
         "SEEN$=''\n"
         "CALL SUB,PROCS (2;'x')\n"
         "R$=SEEN$\n"
         "END");
    EXPECT_EQ(Run("MAIN", "MAIN.PRC", RUN_RESULT), 0) << Detail();
    EXPECT_EQ(S(SlotTop(rt, kResultStack)), "x/**");
    // New variables of the call are gone; those that existed keep their values.
    EXPECT_FALSE(Exists(rt, "N"));
    EXPECT_FALSE(Exists(rt, "T$"));
    EXPECT_EQ(Eval(rt, "OLD"), "12");
    EXPECT_EQ(SlotCount(rt, kArgumentStack), 0);
    EXPECT_EQ(LoadedProcedureCount(rt), 0);
}

TEST_F(ProcRun, CallNamesAndTheLocalSwitch) {
    File("PROCS.PRC", "DEF_FN SUB\nLOCALVARS V$\nGOT$=V$\nEND");
    File("MAIN.PRC",
         "DEF_FN MAIN\n"
         "P$='PROCS.PRC'\n"
         "CALL 'SUB',P$,0 ('one')\n"
         "R$=GOT$\n"
         "CALL SUB,PROCS.PRC,1 ('two')\n"
         "R$=R$+GOT$\n"
         "END");
    EXPECT_EQ(Run("MAIN", "MAIN.PRC", RUN_RESULT), 0) << Detail();
    // The second call changed GOT$, which existed by then.
    EXPECT_EQ(S(SlotTop(rt, kResultStack)), "onetwo");
    EXPECT_TRUE(Exists(rt, "V$"));  // from the first call, without local variables
}

TEST_F(ProcRun, LeftoverArgumentsAre147AndTheStackIsCutBack) {
    // ONE binds one argument and NONE none, so each call below hands over one argument too many.
    File("PROCS",
         "DEF_FN ONE\nLOCALVARS A\nEND\n"
         "DEF_FN NONE\nEND\n"
         "DEF_FN FAILS\nKILL 'x'\n");
    // This entry lies below the calls' own arguments; every run must leave it on top, whether the
    // leftover check or the procedure itself failed.
    SlotPush(rt, kArgumentStack, TextFromC("outer"));
    for (const char* call : {"CALL ONE,PROCS (1;2)", "CALL NONE,PROCS (1)"}) {
        File("MAIN.PRC", std::string("DEF_FN MAIN\n") + call + "\nEND");
        ClearErrorDetail(rt);
        EXPECT_EQ(Run("MAIN", "MAIN.PRC"), ST_SINTAXERROR) << call;
        EXPECT_EQ(Detail().substr(0, 9), "LOCALVARS") << call;
        EXPECT_NE(Detail().find("Line: 1 (+ remmarks):"), std::string::npos) << Detail();
        EXPECT_EQ(SlotCount(rt, kArgumentStack), 1);
    }
    // A run that fails leaves the stack as it found it too.
    File("MAIN.PRC", "DEF_FN MAIN\nCALL FAILS,PROCS (1;2;3)\nEND");
    EXPECT_EQ(Run("MAIN", "MAIN.PRC"), ST_FEATUREREMOVED);
    EXPECT_EQ(SlotCount(rt, kArgumentStack), 1);
    EXPECT_EQ(S(SlotTop(rt, kArgumentStack)), "outer");
}

TEST_F(ProcRun, LocalvarsTakesOnlyTheCallsOwnArguments) {
    File("PROCS", "DEF_FN SUB\nLOCALVARS A$,B$,C$\nR$=A$+'|'+B$+'|'+C$\nEND");
    File("MAIN.PRC", "DEF_FN MAIN\nCALL SUB,PROCS,0 ('z')\nEND");
    // Something of an outer level lies on the argument stack.
    SlotPush(rt, kArgumentStack, TextFromC("outer"));
    // Neither the run nor the call removes variables (no RUN_LOCAL, switch 0), so R$ can be read
    // afterwards.
    EXPECT_EQ(Run("MAIN", "MAIN.PRC"), 0) << Detail();
    // The last name takes the one argument; the first ones are empty.
    EXPECT_EQ(Eval(rt, "R$"), "||z");
    ASSERT_EQ(SlotCount(rt, kArgumentStack), 1);
    EXPECT_EQ(S(SlotTop(rt, kArgumentStack)), "outer");
    // An argument written empty arrives empty.
    File("MAIN.PRC", "DEF_FN MAIN\nCALL SUB,PROCS,0 ('a';;'c')\nEND");
    EXPECT_EQ(Run("MAIN", "MAIN.PRC"), 0) << Detail();
    EXPECT_EQ(Eval(rt, "R$"), "a||c");
    // A name that is no variable is 128.
    File("BAD", "DEF_FN B\nLOCALVARS A(\nEND");
    File("MAIN.PRC", "DEF_FN MAIN\nCALL B,BAD (1)\nEND");
    // The type error also leaves the outer entry alone.
    EXPECT_EQ(Run("MAIN", "MAIN.PRC"), ST_TYPEMISMATCH);
    EXPECT_EQ(SlotCount(rt, kArgumentStack), 1);
}

TEST_F(ProcRun, CallProcedureFromTheHost) {
    // "1+2" arrives as N=3, so argument texts are evaluated as expressions, and 'ab' arrives as
    // S$; the bare expression line is the last value evaluated, so END hands back "ab---ab".
    File("P.PRC", "DEF_FN TWICE\nLOCALVARS N,S$\nIF N==3\nS$+'---'+S$\nENDIF\nEND");
    TextRef args[] = {TextFromC("1+2"), TextFromC("'ab'")};
    EXPECT_EQ(CallProcedure(rt, TextFromC("TWICE"), TextFromC("P.PRC"), RUN_LOCAL | RUN_RESULT,
                            args, 2),
              0)
        << Detail();
    EXPECT_EQ(S(SlotTop(rt, kResultStack)), "ab---ab");
    EXPECT_FALSE(Exists(rt, "S$"));
}

TEST_F(ProcRun, SixtyFourLevelsOfCallAndNoMore) {
    File("REC.PRC",
         "DEF_FN R\n"
         "LOCALVARS N\n"
         "IF N>0\n"
         "CALL R (N-1)\n"
         "ENDIF\n"
         "END");
    // The host's call is the first level and N counts down to 0, so 63 gives 64 levels in all; 64
    // gives 65 and fails.
    TextRef deepest[] = {TextFromC("63")};
    EXPECT_EQ(CallProcedure(rt, TextFromC("R"), TextFromC("REC.PRC"), RUN_LOCAL, deepest, 1), 0)
        << Detail();
    TextRef deeper[] = {TextFromC("64")};
    EXPECT_EQ(CallProcedure(rt, TextFromC("R"), TextFromC("REC.PRC"), RUN_LOCAL, deeper, 1),
              ST_PRCSTCKERROR);
    // After the failure every level is undone: no depth, no arguments, no loaded files, and N,
    // local at each level, is gone.
    EXPECT_EQ(rt.proc.depth, 0);
    EXPECT_EQ(SlotCount(rt, kArgumentStack), 0);
    EXPECT_EQ(LoadedProcedureCount(rt), 0);
    EXPECT_FALSE(Exists(rt, "N"));
}

namespace {

// Copies what the handler is given, so the test can check it after the run returns.
struct CommandSeen {
    std::uint16_t code = 0;
    std::vector<int> kinds;
    std::vector<int> ints;
    std::vector<std::string> texts;
    std::uint16_t stack = 0;
    int calls = 0;
} g_cmd;

// Records one call: its code, every argument's kind, integer and text, and how many entries the
// argument stack holds while the handler runs.
StatusCode NoteCommand(ProcLayer& rt, std::uint16_t code, std::uint16_t argc,
                       const std::uint8_t* kinds, const std::int16_t* ints, const TextRef* texts) {
    ++g_cmd.calls;
    g_cmd.code = code;
    g_cmd.kinds.assign(kinds, kinds + argc);
    g_cmd.ints.assign(ints, ints + argc);
    g_cmd.texts.clear();
    for (std::uint16_t i = 0; i < argc; ++i) g_cmd.texts.push_back(S(texts[i]));
    g_cmd.stack = SlotCount(rt, kArgumentStack);
    return ST_OK;
}

}  // namespace

TEST_F(ProcRun, CommandHandlerGetsEvaluatedArguments) {
    g_cmd = CommandSeen{};
    // Position 0 is accepted with 0; 16 is refused with 255, and the handler at 0 is the one
    // MESSAGE reaches.
    EXPECT_EQ(SetCommandHandler(rt, NoteCommand, 0), 0);
    EXPECT_EQ(SetCommandHandler(rt, NoteCommand, 16), 255);
    // X=[2] makes X 2, so X*1.5 is 3; the comma inside 'Hi, there' does not split the arguments.
    File("P.PRC", "X=[2]\nMESSAGE 'Hi, there', 2+3, X*1.5\nR$='after'");
    EXPECT_EQ(Run("", "P.PRC"), 0) << Detail();
    EXPECT_EQ(g_cmd.calls, 1);
    EXPECT_EQ(g_cmd.code, 33);
    // The text argument has kind 1 and integer 0; the two numbers have kind 0 with values 5 and 3,
    // and every argument is also passed written out as text.
    EXPECT_EQ(g_cmd.kinds, (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(g_cmd.ints, (std::vector<int>{0, 5, 3}));
    EXPECT_EQ(g_cmd.texts, (std::vector<std::string>{"Hi, there", "5", "3"}));
    // The three arguments lie on the argument stack during the handler and are gone once the line
    // is done.
    EXPECT_EQ(g_cmd.stack, 3);
    EXPECT_EQ(SlotCount(rt, kArgumentStack), 0);
    // The lines after the command ran.
    EXPECT_EQ(Eval(rt, "R$"), "after");
}

TEST_F(ProcRun, UnwritableTraceDoesNotHideTheError) {
    // PrcLog.txt is a folder here: no record can be written.
    dir.MakeDir("PrcLog.txt");
    SysSlotBits(rt, SYS_TRACE, kTraceBit, true);
    File("P.PRC", "A=1\nSHELL 'ls'");
    // The failed trace write does not replace the command's error: result, module and line still
    // come from SHELL, and A=1 has run.
    EXPECT_EQ(Run("", "P.PRC"), ST_FEATUREREMOVED);
    EXPECT_EQ(ErrorLocationGet(rt).module, MOD_EXECRUNTIME);
    EXPECT_EQ(Detail(), "Line: 2 (+ remmarks):\r\nSHELL 'ls'");
    EXPECT_EQ(Eval(rt, "A"), "1");
}

// In a window, Ctrl+Break stops a run that never ends, the way Ctrl+C does
// in a terminal: 122, with the procedure and the line in the message.
TEST_F(ProcRun, CtrlBreakInAWindowStopsTheRun) {
    std::string dump;
    // The scripted window system reads a remark line and then one CtrlBreak key; whatever it
    // writes goes to dump.
    rt.ws = std::make_unique<platform::HeadlessWindowSystem>("# the user waits, then\nkey CtrlBreak\n", &dump);
    // GOTO AGAIN is a loop with no exit, so only the key can end the run.
    File("P.PRC", "DEF_FN SPIN\n:AGAIN\nGOTO AGAIN\nEND");
    EXPECT_EQ(Run("SPIN", "P.PRC"), ST_USERCANCELED);
    EXPECT_EQ(S(ErrorText(rt, ST_USERCANCELED)),
              "User Canceled: Procedure SPIN (P.PRC) stopped in line: 1 (+ remmarks):\r\nGOTO AGAIN");
    // No script steps are left, so the CtrlBreak key was read.
    EXPECT_EQ(static_cast<platform::HeadlessWindowSystem&>(*rt.ws).StepsLeft(), 0u);
    // rt.ws is dropped here while dump, whose address it holds, still exists; otherwise it would
    // live on in the fixture after dump is gone.
    rt.ws.reset();
}
