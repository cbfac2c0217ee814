// Reading and compiling procedure files, and the table of loaded procedures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/logs.h"
#include "core/mem.h"
#include "host/runtime.h"
#include "core/slots.h"
#include "core/streams.h"
#include "proc/procedures.h"
#include "tests/support.h"
#include "tests/tempdir.h"

using namespace tessera;

namespace {

// A failed text shows as "<fail n>" with its status, so an expectation on text also reports why a
// call failed.
std::string S(TextRef t) { return t.ok() ? t.str() : "<fail " + std::to_string(t.n) + ">"; }

TextRef Keywords() { return ProcKeywordList(); }

// Pushes the lines on the line queue and compiles them.
StatusCode Compile(Runtime& rt, const std::vector<std::string>& lines, CompiledProc* out) {
    // Each line is pushed onto the line queue, and the count tells the compiler how many to take.
    // The tests check that the queue is empty afterwards.
    for (const std::string& l : lines) EXPECT_EQ(SlotPush(rt, kLineQueue, TextView(l)), 0);
    return CompileProcedure(rt, Keywords(), static_cast<std::uint16_t>(lines.size()), out);
}

// Compiles in its constructor on a fresh runtime and frees the compiled block, if any, in its
// destructor. liveBefore is the count of live allocations before compiling, against which failed
// compiles are checked for leftovers.
struct Compiled {
    CoreRuntime rt;
    CompiledProc proc;
    StatusCode status = 0;
    std::uint16_t liveBefore = 0;
    explicit Compiled(const std::vector<std::string>& lines) {
        liveBefore = MemCountLive(rt, 0, 0xFFFF, 0).count;
        status = Compile(rt, lines, &proc);
    }
    ~Compiled() {
        if (proc.block) PoolFree(rt, MOD_EXEC_COMPILER, proc.block);
    }
    // These accessors take 1-based numbers of compiled code lines, not of source lines.
    std::uint16_t code(int line) const { return proc.lines[line - 1].code; }
    std::uint16_t target(int line) const { return proc.lines[line - 1].target; }
    std::string text(int line) const { return S(ProcLineText(proc, line - 1)); }
    std::string detail() { return S(ErrorDetail(rt)); }
};

}  // namespace

TEST(ProcCompile, ClassifiesLines) {
    Compiled c({"  ; a remark", "", "# another", "/ and another", "\t:START  ignored words",
                "DEF_FN  MAIN  ", "A=1", "if A>0", "  If  A > 1 ", "ENDIF", "endif",
                "LOOPING = 2", "PRINT 'x', A", "print", "GOTO START", "END"});
    // Of the sixteen source lines only ten compile. The three remarks (";", "#", "/"), the empty
    // line, the label and DEF_FN make no code line. Keywords match in any case ("if", "If",
    // "endif", "print"). A word that only begins with one ("LOOPING") stays an expression. Each
    // text is what follows the keyword, with its outer blanks cut.
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(c.proc.lineCount, 10);
    const std::uint16_t codes[] = {PC_EXPRESSION, PC_IF, PC_IF, PC_ENDIF, PC_ENDIF,
                                   PC_EXPRESSION, 34,    34,    PC_GOTO,  PC_END};
    const char* texts[] = {"A=1",        "A>0",       "A > 1", "",      "",
                           "LOOPING = 2", "'x', A",   "",      "START", ""};
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(c.code(i), codes[i - 1]) << "line " << i;
        EXPECT_EQ(c.text(i), texts[i - 1]) << "line " << i;
    }
    EXPECT_EQ(S(ProcEntryNames(c.proc)), "MAIN");
    ASSERT_EQ(c.proc.entryCount, 1);
    EXPECT_EQ(c.proc.entryLines[0], 0);
    EXPECT_EQ(c.target(9), 0);  // the label stands for the first code line
    // The first ten terms are the lengths of the ten line texts above, in order. The whole sum is
    // 42.
    EXPECT_EQ(c.proc.textsLength, 3 + 3 + 5 + 0 + 0 + 11 + 6 + 0 + 5 + 0 + 9);
    EXPECT_EQ(SlotCount(c.rt, kLineQueue), 0);
    EXPECT_EQ(S(KeywordOf(PC_DO_UNTIL)), "DO_UNTIL");
    EXPECT_EQ(S(KeywordOf(53)), "SYSTEM");
    EXPECT_EQ(S(KeywordOf(0)), "");
}

TEST(ProcCompile, QuotedBlankDoesNotSplitTheFirstWord) {
    // The keyword is looked for only in the first word, which ends at a blank outside quotes. So
    // the blank inside 'IF X' neither splits the word nor makes the line an IF, and in the CALL
    // line the quoted blank stays in the text.
    Compiled c({"'IF X'+Y$", "CALL 'A B',P (1)"});
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(c.code(1), PC_EXPRESSION);
    EXPECT_EQ(c.text(1), "'IF X'+Y$");
    EXPECT_EQ(c.code(2), PC_CALL);
    EXPECT_EQ(c.text(2), "'A B',P (1)");
}

TEST(ProcCompile, BlockTargets) {
    struct Case {
        std::vector<std::string> lines;
        std::vector<std::uint16_t> targets;
    };
    // Targets are 0-based code-line indexes. An opener or ELSE points just past its closer: IF at
    // 0 points to 3, after the ELSE, and ELSE points to 5, after the ENDIF. A closer points back
    // at the opener or ELSE it ends: ENDIF points to 2 and LOOP_WHILE to 0. Expression lines keep
    // 0.
    const Case cases[] = {
        {{"IF X>0", "A=1", "ELSE", "A=2", "ENDIF", "B=1"}, {3, 0, 5, 0, 2, 0}},
        {{"DO", "I=I+1", "LOOP_WHILE I<10"}, {3, 0, 0}},
        {{"DO_WHILE I<3", "I=I+1", "LOOP"}, {3, 0, 0}},
        {{"IF A", "DO_UNTIL B", "IF_FALSE C", "ENDIF", "LOOP_UNTIL D", "ELSE", "ENDIF"},
         {6, 5, 4, 2, 1, 7, 5}},
        // A label on the last line stands after the last code line.
        {{"GOTO DONE", "A=1", ":DONE"}, {2, 0}},
        {{":TOP", "GOSUB SUB", "GOTO TOP", ":SUB", "RETURN"}, {2, 0, 0}},
    };
    for (const Case& k : cases) {
        Compiled c(k.lines);
        ASSERT_EQ(c.status, 0) << k.lines[0];
        ASSERT_EQ(c.proc.lineCount, k.targets.size());
        for (std::size_t i = 0; i < k.targets.size(); ++i)
            EXPECT_EQ(c.proc.lines[i].target, k.targets[i]) << k.lines[0] << ", line " << i + 1;
    }
    // The closers of the fourth case point back at their openers.
    Compiled c(cases[3].lines);
    EXPECT_EQ(c.target(4), 2);  // ENDIF -> IF_FALSE (index 2)
    EXPECT_EQ(c.target(5), 1);  // LOOP_UNTIL -> DO_UNTIL
}

TEST(ProcCompile, ErrorsNameTheCodeLine) {
    struct Case {
        std::vector<std::string> lines;
        StatusCode status;
        const char* detail;
    };
    // Error line numbers count code lines only. The ENDIF of the first case is the second code
    // line, because the remark, the empty line and the label are dropped. Labels keep their case,
    // so "start" does not find :START. The NUL case builds its string with an explicit length of 7
    // so the NUL byte stays in the line.
    const Case cases[] = {
        {{"; remark", "A=1", "", ":L", "ENDIF"},
         ST_SINTAXERROR,
         "\r\nFinal of Conditional or loop without \r\nBegin (Loop, Endif...) in line 2 (+ remmarks)"},
        {{"A=1", "; x", "GOTO NOWHERE"},
         ST_SINTAXERROR,
         "\r\nLabel 'NOWHERE' in line 2 (+ remmarks) not found"},
        {{"GOSUB start", ":START"}, ST_SINTAXERROR, "\r\nLabel 'start' in line 1 (+ remmarks) not found"},
        // A block still open at the end of the file.
        {{"A=1", "IF A>0", "B=1"},
         ST_SINTAXERROR,
         "\r\nBegin of Conditional or loop without \r\nFinal (Loop, Endif...) in line 2 (+ remmarks)"},
        {{"DO", "IF X", "ENDIF"},
         ST_SINTAXERROR,
         "\r\nBegin of Conditional or loop without \r\nFinal (Loop, Endif...) in line 1 (+ remmarks)"},
        // A mismatched block still open at the end: the open block is refused.
        {{"IF X", "DO", "ENDIF"},
         ST_SINTAXERROR,
         "\r\nBegin of Conditional or loop without \r\nFinal (Loop, Endif...) in line 1 (+ remmarks)"},
        {{"DEF_FN A,B", "END"},
         ST_SINTAXERROR,
         "\r\nEntry name 'A,B' before line 1 (+ remmarks) not valid"},
        {{"A=1", std::string("B='x\0y'", 7)}, ST_BADINPUTDATA, "\r\nNUL byte in line 2 (+ remmarks)"},
    };
    // Whatever fails, the block stays null and the error names the compiler module and the status.
    // The queued lines are removed, and the count of live allocations is back to its value before
    // compiling.
    for (const Case& k : cases) {
        Compiled c(k.lines);
        EXPECT_EQ(c.status, k.status) << k.detail;
        EXPECT_EQ(c.proc.block, nullptr);
        EXPECT_EQ(c.detail(), k.detail);
        EXPECT_EQ(ErrorLocationGet(c.rt).module, MOD_EXEC_COMPILER);
        EXPECT_EQ(ErrorLocationGet(c.rt).code, k.status);
        EXPECT_EQ(SlotCount(c.rt, kLineQueue), 0);
        // Nothing of the failed compile stays allocated.
        EXPECT_EQ(MemCountLive(c.rt, 0, 0xFFFF, 0).count, c.liveBefore);
    }
}

TEST(ProcCompile, SixteenOpenBlocksAndNoMore) {
    // Sixteen nested IFs, closed in reverse order, compile. Wrapping them in one DO makes
    // seventeen open blocks at once, and the compile fails with ST_OUTOFMEMORY while still
    // clearing the queue.
    std::vector<std::string> lines(16, "IF A");
    for (int i = 0; i < 16; ++i) lines.push_back("ENDIF");
    {
        Compiled c(lines);
        EXPECT_EQ(c.status, 0);
    }
    lines.insert(lines.begin(), "DO");
    lines.push_back("LOOP");
    Compiled c(lines);
    EXPECT_EQ(c.status, ST_OUTOFMEMORY);
    EXPECT_EQ(SlotCount(c.rt, kLineQueue), 0);
}

TEST(ProcCompile, LabelAndEntryLimits) {
    std::vector<std::string> labels, entries;
    // 129 labels, or 129 entry names, are more than the compiler takes. 128 labels compile and,
    // being only labels, leave no code line.
    for (int i = 0; i < 129; ++i) {
        labels.push_back(":L" + std::to_string(i));
        entries.push_back("DEF_FN E" + std::to_string(i));
    }
    Compiled l(labels);
    EXPECT_EQ(l.status, ST_OUTOFMEMORY);
    Compiled e(entries);
    EXPECT_EQ(e.status, ST_OUTOFMEMORY);
    labels.pop_back();
    Compiled ok(labels);
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.proc.lineCount, 0);
}

namespace {

struct Generated {
    std::uint32_t lines;
    std::string text;
};

// Returns the same text for every line number, so a test can ask for more lines than it would want
// to store.
TextRef GeneratedLine(ProcLayer&, void* context, std::uint32_t) {
    auto* g = static_cast<Generated*>(context);
    return TextView(g->text);
}

}  // namespace

TEST(ProcCompile, SizesBeyondSixteenBitsAreRefused) {
    CoreRuntime rt;
    CompiledProc proc;
    // 70000 lines are more than a 16-bit line count holds.
    Generated many{70000, "GOTO X"};
    EXPECT_EQ(CompileLines(rt, Keywords(), GeneratedLine, &many, many.lines, &proc), ST_OUTOFMEMORY);
    EXPECT_EQ(proc.block, nullptr);
    // 3 lines of 30000 bytes: the joined texts pass 65535 bytes.
    Generated longLines{3, std::string(30000, 'A')};
    EXPECT_EQ(CompileLines(rt, Keywords(), GeneratedLine, &longLines, longLines.lines, &proc),
              ST_OUTOFMEMORY);
    Generated fits{2, std::string(30000, 'A')};
    // Two such lines fit. The second line's text keeps all of its 30000 bytes.
    ASSERT_EQ(CompileLines(rt, Keywords(), GeneratedLine, &fits, fits.lines, &proc), 0);
    EXPECT_EQ(proc.textsLength, 60001);
    EXPECT_EQ(ProcLineText(proc, 1).n, 30000);
    PoolFree(rt, MOD_EXEC_COMPILER, proc.block);
}

TEST(ProcCompile, TakesOnlyItsOwnLinesFromTheQueue) {
    CoreRuntime rt;
    // A line queued before the compile stays in the queue, because the compiler takes only the two
    // lines it was told of, in the order they were pushed.
    SlotPush(rt, kLineQueue, TextFromC("older line"));
    CompiledProc proc;
    ASSERT_EQ(Compile(rt, {"A=1", "END"}, &proc), 0);
    EXPECT_EQ(proc.lineCount, 2);
    EXPECT_EQ(S(ProcLineText(proc, 0)), "A=1");
    ASSERT_EQ(SlotCount(rt, kLineQueue), 1);
    EXPECT_EQ(S(SlotGet(rt, kLineQueue, 0)), "older line");
    PoolFree(rt, MOD_EXEC_COMPILER, proc.block);
}

namespace {

struct ProcLoad : ::testing::Test {
    tessera::testing::TempDir dir;
    CoreRuntime rt;
    // Stores the temporary folder in the slot that bare procedure names such as PROCS.PRC are
    // loaded from in the first test.
    void SetUp() override { SlotSet(rt, 0, 5, TextView(dir.inside())); }
    // The result is the table index of the new procedure or, above 121, a status.
    std::uint16_t Load(const std::string& name) { return LoadProcedure(rt, TextView(name)); }
};

}  // namespace

TEST_F(ProcLoad, LoadsFromTheDefaultFolder) {
    dir.Write("PROCS.PRC", "DEF_FN FIRST\r\nA=1\r\n; remark\r\nDEF_FN SECOND\r\nB=2\r\nEND\r\n");
    std::uint16_t i = Load("PROCS.PRC");
    ASSERT_EQ(i, 0);
    CompiledProc* p = LoadedProcedure(rt, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->lineCount, 3);
    EXPECT_EQ(S(ProcEntryNames(*p)), "FIRST,SECOND");
    EXPECT_EQ(p->entryLines[1], 1);
    EXPECT_EQ(SlotCount(rt, kLineQueue), 0);
    // A name with its own folder keeps it.
    EXPECT_EQ(Load(dir.inside("PROCS.PRC")), 1);
    EXPECT_EQ(LoadedProcedureCount(rt), 2);
}

TEST_F(ProcLoad, MissingEmptyAndRemarkOnlyFiles) {
    // A missing file and an empty file both give ST_FILENOTFOUND, with the name as error detail.
    // ClearErrorDetail between them lets the second detail be checked on its own. A file of only
    // remarks and blank lines loads with zero code lines.
    EXPECT_EQ(Load("NONE.PRC"), ST_FILENOTFOUND);
    EXPECT_EQ(S(ErrorDetail(rt)), "NONE.PRC");
    EXPECT_EQ(ErrorLocationGet(rt).module, MOD_EXEC_COMPILER);
    dir.Write("EMPTY.PRC", "");
    ClearErrorDetail(rt);
    EXPECT_EQ(Load("EMPTY.PRC"), ST_FILENOTFOUND);
    EXPECT_EQ(S(ErrorDetail(rt)), "EMPTY.PRC");
    dir.Write("REM.PRC", "; only\r\n\r\n# remarks\r\n");
    std::uint16_t i = Load("REM.PRC");
    ASSERT_EQ(i, 0);
    EXPECT_EQ(LoadedProcedure(rt, i)->lineCount, 0);
    EXPECT_EQ(LoadedProcedureCount(rt), 1);
}

TEST_F(ProcLoad, FailedCompileLeavesNoEntry) {
    dir.Write("BAD.PRC", "A=1\r\nENDIF\r\n");
    // ENDIF with no open block fails the compile, and the load leaves neither a table entry nor
    // queued lines.
    EXPECT_EQ(Load("BAD.PRC"), ST_SINTAXERROR);
    EXPECT_EQ(LoadedProcedureCount(rt), 0);
    EXPECT_EQ(SlotCount(rt, kLineQueue), 0);
}

TEST_F(ProcLoad, FileTooLargeForTheLineQueueIs145) {
    std::string big;
    // 2100 lines of "A=1" are more than the line queue takes. The load fails with ST_OUTOFMEMORY,
    // adds no procedure and leaves the queue empty.
    for (int i = 0; i < 2100; ++i) big += "A=1\r\n";
    dir.Write("BIG.PRC", big);
    EXPECT_EQ(Load("BIG.PRC"), ST_OUTOFMEMORY);
    EXPECT_EQ(LoadedProcedureCount(rt), 0);
    EXPECT_EQ(SlotCount(rt, kLineQueue), 0);
}

TEST_F(ProcLoad, EntrySearchNewestFirstAndUnload) {
    dir.Write("ONE.PRC", "DEF_FN SUB\r\nA=1\r\nDEF_FN ONLY\r\nB=1\r\nDEF_FN SUB\r\nC=1\r\n");
    dir.Write("TWO.PRC", "X=1\r\nDEF_FN SUB\r\nY=1\r\n");
    ASSERT_EQ(Load("ONE.PRC"), 0);
    // Two entries of one name: the first in the file.
    EntryPoint e = FindEntry(rt, TextFromC("SUB"));
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.index, 0);
    EXPECT_EQ(e.line, 0);
    ASSERT_EQ(Load("TWO.PRC"), 1);
    e = FindEntry(rt, TextFromC("SUB"));
    EXPECT_EQ(e.index, 1);
    EXPECT_EQ(e.line, 1);
    EXPECT_EQ(LoadedProcedure(rt, 1)->position, 1);
    e = FindEntry(rt, TextFromC("ONLY"));
    EXPECT_EQ(e.index, 0);
    EXPECT_EQ(e.line, 1);
    ClearErrorDetail(rt);
    // Entry names keep their case: "sub" fails with ST_SINTAXERROR and appears as the error
    // detail.
    e = FindEntry(rt, TextFromC("sub"));
    EXPECT_EQ(e.status, ST_SINTAXERROR);
    EXPECT_EQ(S(ErrorDetail(rt)), "sub");

    const unsigned char* second = LoadedProcedure(rt, 1)->block;
    EXPECT_EQ(FindLoadedBlock(rt, second), 1);
    // Unloading index 0 moves the later procedure down: its block, found at index 1 before, is now
    // at index 0.
    EXPECT_EQ(UnloadProcedure(rt, 0), 0);
    EXPECT_EQ(LoadedProcedureCount(rt), 1);
    EXPECT_EQ(LoadedProcedure(rt, 0)->block, second);
    // An index above 121 is a failed load's status.
    EXPECT_EQ(UnloadProcedure(rt, ST_FILENOTFOUND), ST_FILENOTFOUND);
    EXPECT_EQ(LoadedProcedureCount(rt), 1);
}

TEST(ProcTable, Holds122ProceduresAndNoMore) {
    // Indexes above 121 would read as statuses.
    tessera::testing::TempDir dir;
    dir.Write("P.PRC", "A=1\r\n");
    Runtime rt;
    MemConfigure(rt, 512, 400);
    ASSERT_EQ(CoreStart(rt), 0);
    SlotSet(rt, 0, 5, TextView(dir.inside()));
    // Loads get indexes 0 to 121 in order. The 123rd is refused with ST_INTERNALERROR, and the
    // table keeps 122 entries.
    for (int i = 0; i < 122; ++i) ASSERT_EQ(LoadProcedure(rt, TextFromC("P.PRC")), i);
    EXPECT_EQ(LoadProcedure(rt, TextFromC("P.PRC")), ST_INTERNALERROR);
    EXPECT_EQ(LoadedProcedureCount(rt), 122);
    UnloadAllProcedures(rt);
    EXPECT_EQ(LoadedProcedureCount(rt), 0);
}

TEST(ProcShutdown, LoadedProceduresAreReleased) {
    tessera::testing::TempDir dir;
    dir.Write("P.PRC", "A=1\r\n");
    Runtime rt;
    MemConfigure(rt, 512, 0xFFFF);
    ASSERT_EQ(CoreStart(rt), 0);
    SlotSet(rt, 0, 5, TextView(dir.inside()));
    ASSERT_EQ(LoadProcedure(rt, TextFromC("P.PRC")), 0);
    ASSERT_EQ(LoadProcedure(rt, TextFromC("P.PRC")), 1);
    // Shutdown is expected to succeed with two procedures still loaded.
    EXPECT_EQ(MemShutdown(rt), 0);
}

// Any closer ends the innermost open block: a loop ended by ENDIF or a
// conditional ended by LOOP loads with the targets of a matched block, and
// each such pair is one warning line in the error log.
TEST_F(ProcLoad, MismatchedBlocksLoadWithAWarningEach) {
    struct Case {
        const char* text;
        std::vector<std::uint16_t> targets;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"; a remark\r\nI=0\r\nIF I<3\r\nI=I+1\r\nLOOP\r\n",
         {0, 4, 0, 1},
         {"Warning: procedure M.PRC: IF in line 2 (+ remmarks) is ended by LOOP in line 4 (+ remmarks)"}},
        {"DO_WHILE X\r\nELSE\r\nENDIF\r\nIF_TRUE Y\r\nLOOP_UNTIL Z\r\n",
         {2, 3, 1, 5, 3},
         {"Warning: procedure M.PRC: DO_WHILE in line 1 (+ remmarks) is ended by ELSE in line 2 (+ remmarks)",
          "Warning: procedure M.PRC: IF_TRUE in line 4 (+ remmarks) is ended by LOOP_UNTIL in line 5 (+ remmarks)"}},
        {"DO\r\nIF A\r\nLOOP_WHILE B\r\nENDIF\r\n",
         {4, 3, 1, 0},
         {"Warning: procedure M.PRC: IF in line 2 (+ remmarks) is ended by LOOP_WHILE in line 3 (+ remmarks)",
          "Warning: procedure M.PRC: DO in line 1 (+ remmarks) is ended by ENDIF in line 4 (+ remmarks)"}},
        // Matched blocks: no warning.
        {"DO_UNTIL X\r\nIF Y\r\nELSE\r\nENDIF\r\nLOOP\r\n", {5, 3, 4, 2, 0}, {}},
    };
    for (const Case& k : cases) {
        // Each case starts with an empty log file, so only its own warnings are read.
        dir.Write("log.txt", "");
        LogSetFile(rt, TextView(dir.inside("log.txt")));
        dir.Write("M.PRC", k.text);
        std::uint16_t i = Load("M.PRC");
        // Indexes below 122 are table entries, and anything higher is a failed load's status.
        ASSERT_LT(i, 122u) << k.text << S(ErrorDetail(rt));
        const CompiledProc* p = LoadedProcedure(rt, i);
        ASSERT_EQ(p->lineCount, k.targets.size()) << k.text;
        for (std::size_t n = 0; n < k.targets.size(); ++n)
            EXPECT_EQ(p->lines[n].target, k.targets[n]) << k.text << " line " << n + 1;
        std::string log = dir.Read("log.txt");
        std::vector<std::string> warnings;
        // Each warning runs from "Warning:" to the next CR LF.
        for (std::size_t at = log.find("Warning:"); at != std::string::npos; at = log.find("Warning:", at + 1))
            warnings.push_back(log.substr(at, log.find("\r\n", at) - at));
        EXPECT_EQ(warnings, k.warnings) << k.text;
        // The table is emptied after each case, so the next case loads into an empty table.
        UnloadAllProcedures(rt);
    }
}
