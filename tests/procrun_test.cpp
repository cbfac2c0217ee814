// Running procedures: control statements, GOSUB, CALL, command statements,
// results, nesting and the statement trace.
#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"
#include "core/runtime.h"
#include "core/slots.h"
#include "proc/procedures.h"
#include "proc/runner.h"
#include "tests/support.h"
#include "tests/tempdir.h"

using namespace tessera;

namespace {

std::string S(TextRef t) { return t.ok() ? t.str() : "<fail " + std::to_string(t.n) + ">"; }

struct ProcRun : ::testing::Test {
    tessera::testing::TempDir dir;
    tessera::testing::ScopedCwd cwd{dir.path()};
    CoreRuntime rt;
    void SetUp() override { SlotSet(rt, 0, 5, TextView(dir.inside())); }
    // Writes a procedure file; lines end with CR LF.
    void File(const std::string& name, const std::string& lines) {
        std::string text;
        std::size_t at = 0;
        while (at <= lines.size()) {
            std::size_t nl = lines.find('\n', at);
            if (nl == std::string::npos) nl = lines.size();
            text += lines.substr(at, nl - at) + "\r\n";
            at = nl + 1;
        }
        dir.Write(name, text);
    }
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
    EXPECT_EQ(Run("MAIN", "P.PRC"), ST_FEATUREREMOVED);
    EXPECT_EQ(Detail(), "Line: 2 (+ remmarks):\r\nMESSAGE 'Hello', X");
    EXPECT_EQ(ErrorLocationGet(rt).module, MOD_EXECRUNTIME);
    EXPECT_EQ(ErrorLocationGet(rt).code, ST_FEATUREREMOVED);
    EXPECT_EQ(LoadedProcedureCount(rt), 0);
}

TEST_F(ProcRun, TraceRecordsEveryLineReached) {
    File("P.PRC",
         "GOSUB SUB\n"
         "gosub SUB\n"
         "END\n"
         ":SUB\n"
         "RETURN");
    SysSlotBits(rt, kTraceSlot, kTraceBit, true);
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
    SysSlotBits(rt, kTraceSlot, kTraceBit, false);
    EXPECT_EQ(Run("", "P.PRC"), 0);
    EXPECT_EQ(dir.Read("PrcLog.txt"), once + once);
}

TEST_F(ProcRun, ReturnWithEmptyStackEndsTheProcedure) {
    File("P.PRC", "RETURN\nMESSAGE 'never'");
    EXPECT_EQ(Run("", "P.PRC"), 0);
}

TEST_F(ProcRun, RunningPastTheLastLineEnds) {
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
    EXPECT_EQ(Run("", ""), ST_SINTAXERROR);
    File("P.PRC", "DEF_FN MAIN\nEND");
    ClearErrorDetail(rt);
    EXPECT_EQ(Run("NOPE", "P.PRC"), ST_SINTAXERROR);
    EXPECT_EQ(Detail(), "NOPE");
    EXPECT_EQ(LoadedProcedureCount(rt), 0);
    EXPECT_EQ(Run("MAIN", "MISSING.PRC"), ST_FILENOTFOUND);
    EXPECT_EQ(rt.proc.depth, 0);
}

TEST_F(ProcRun, CallsNestAtMost64Deep) {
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
    const unsigned char* outer = nullptr;
} g_seen;

StatusCode NoteLoaded(Runtime& rt, std::uint16_t, std::uint16_t, const std::uint8_t*,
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
    ASSERT_EQ(LoadProcedure(rt, TextFromC("OUTER.PRC")), 0);
    g_seen = Seen{};
    g_seen.outer = LoadedProcedure(rt, 0)->block;
    SetCommandHandler(rt, NoteLoaded, 3);
    EXPECT_EQ(Run("MAIN", ""), 0);
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.loaded, 1);
    EXPECT_EQ(g_seen.outerIndex, 0);
    EXPECT_EQ(LoadedProcedureCount(rt), 1);
    EXPECT_EQ(LoadedProcedure(rt, 0)->block, g_seen.outer);
}

TEST_F(ProcRun, ResultOnlyWhenTheRunSucceeds) {
    File("P.PRC", "DEF_FN OK\nEND\nDEF_FN BAD\nKILL 'x'");
    std::uint16_t before = SlotCount(rt, kResultStack);
    EXPECT_EQ(Run("OK", "P.PRC", RUN_RESULT), 0);
    ASSERT_EQ(SlotCount(rt, kResultStack), before + 1);
    EXPECT_EQ(S(SlotTop(rt, kResultStack)), "");
    EXPECT_EQ(Run("BAD", "P.PRC", RUN_RESULT), ST_FEATUREREMOVED);
    EXPECT_EQ(SlotCount(rt, kResultStack), before + 1);
    EXPECT_EQ(Run("OK", "P.PRC"), 0);
    EXPECT_EQ(SlotCount(rt, kResultStack), before + 1);
}

TEST_F(ProcRun, RunnerIsHookOne) {
    auto* runner = HookAs<ProcRunnerFn>(rt, kProcRunnerHook);
    ASSERT_NE(runner, nullptr);
    File("P.PRC", "DEF_FN E\nEND");
    EXPECT_EQ(runner(rt, TextFromC("E"), TextFromC("P.PRC"), RUN_RESULT), 0);
    EXPECT_EQ(SlotCount(rt, kResultStack), 1);
}
