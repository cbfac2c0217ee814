// tessera run, through its binary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>
#include <string>

#include "platform/child_process.h"
#include "tests/tempdir.h"

namespace {

// Unlike the print fixture, this calls the built binary by its full path with run already in front
// of the arguments, and keeps only standard output and the status.
struct ToolRun : ::testing::Test {
    tessera::testing::TempDir dir;
    int rc = -1;
    std::string out;

    // Runs the tool in the temporary folder with the arguments as written
    // for the shell.
    void Run(const std::string& args) {
        std::string cmd = "cd '" + dir.path().string() + "' && '" TESSERA_BINARY_DIR
                          "/tools/tessera/tessera' run " + args + " > out.txt 2> err.txt; echo $? > rc.txt";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        out = dir.Read("out.txt");
        rc = std::atoi(dir.Read("rc.txt").c_str());
    }
};

}  // namespace

TEST_F(ToolRun, PrintsTheValueOfTheEntry) {
    // Each DEF_FN is an entry. The run prints the value its body ends with, or an empty line when
    // the body is empty.
    dir.Write("P.PRC",
              "DEF_FN MAIN\r\nLOCALVARS N,T$\r\nR$=T$\r\nIF N>1\r\nR$=R$+'-'+R$\r\nENDIF\r\nEND\r\n"
              "DEF_FN NUM\r\nA=5*2.5\r\nEND\r\n"
              "DEF_FN NONE\r\nEND\r\n"
              "DEF_FN LINES\r\n'a'+.lf$+'b'\r\nEND\r\n");
    // Operands after the entry fill LOCALVARS in order: 2 goes to N and the quoted string to T$,
    // and N>1 doubles the string around a dash.
    Run("P.PRC MAIN 2 \"'\xC3\xA9t\xC3\xA9'\"");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, "\xC3\xA9t\xC3\xA9-\xC3\xA9t\xC3\xA9\n");
    Run("P.PRC NUM");
    EXPECT_EQ(out, "12.5\n");
    Run("P.PRC NONE");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, "\n");
    Run("P.PRC LINES");
    // The characters between a and b are printed as escape text, keeping the whole value on one
    // output line.
    EXPECT_EQ(out, "a\\r\\nb\n");
}

TEST_F(ToolRun, FailureIsStatusAndMessage) {
    dir.Write("P.PRC", "DEF_FN MAIN\r\nA=1\r\nMESSAGE 'hi'\r\nDEF_FN OK\r\nEND\r\n");
    Run("P.PRC MAIN");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out.substr(0, 5), "!148 ");
    EXPECT_NE(out.find("FEATUREREMOVED(ExecRunTime): Line: 2 (+ remmarks): MESSAGE 'hi'\n"),
              std::string::npos)
        << out;
    // An argument that no LOCALVARS takes.
    Run("P.PRC OK 1");
    EXPECT_EQ(rc, 1);
    EXPECT_NE(out.find("!147 "), std::string::npos) << out;
    EXPECT_NE(out.find("LOCALVARS"), std::string::npos) << out;
    Run("NONE.PRC MAIN");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out.substr(0, 5), "!164 ");
}

TEST_F(ToolRun, FolderAndTrace) {
    dir.Write("app/P.PRC", "DEF_FN MAIN\r\nX=1\r\nEND\r\n");
    // -C makes app the folder where P.PRC is found. The trace goes to PrcLog.txt in the folder the
    // tool was started from, one tab-separated line per statement run.
    Run("-C app --trace P.PRC MAIN");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, "1\n");
    EXPECT_EQ(dir.Read("PrcLog.txt"), "1\t X=1\r\n2\tEND \r\n");
}

TEST_F(ToolRun, UsageAndHelp) {
    Run("--help");
    EXPECT_EQ(rc, 0);
    EXPECT_NE(out.find("usage: tessera run"), std::string::npos);
    Run("P.PRC");
    EXPECT_EQ(rc, 2);
    Run("--bogus P.PRC MAIN");
    EXPECT_EQ(rc, 2);
}

// Ctrl+C stops a procedure that would run for ever: the run ends with 122
// and names the procedure and the line it stood on.
TEST_F(ToolRun, CtrlCStopsARunThatNeverEnds) {
    namespace pf = tessera::platform;
    // The interrupt lands at an unknown moment, so a case lists every statement the loop may be
    // standing on.
    struct Case {
        const char* entry;
        const char* message;  // the output up to the line number
        std::vector<std::string> lines;  // the statements the run may stand on
    };
    // Each entry writes started.txt before its endless loop, a mark the test waits for before
    // interrupting.
    dir.Write("LOOPS.PRC",
              "DEF_FN SPIN\r\nR=WRITE('started.txt';0;'x')\r\n:AGAIN\r\nGOTO AGAIN\r\nEND\r\n"
              "DEF_FN FOREVER\r\nR=WRITE('started.txt';0;'x')\r\nI=0\r\nDO_WHILE 1\r\n"
              "; counting\r\nI=I+1\r\nLOOP\r\nEND\r\n");
    const Case cases[] = {
        {"SPIN", "!122 User Canceled: Procedure SPIN (LOOPS.PRC) stopped in line: ", {"2 (+ remmarks): GOTO AGAIN"}},
        {"FOREVER", "!122 User Canceled: Procedure FOREVER (LOOPS.PRC) stopped in line: ",
         {"6 (+ remmarks): DO_WHILE 1", "7 (+ remmarks): I=I+1", "8 (+ remmarks): LOOP"}},
    };
    for (const Case& c : cases) {
        // Cleared so the previous case's mark and output are not mistaken for this one's.
        std::filesystem::remove(dir.path() / "started.txt");
        std::filesystem::remove(dir.path() / "out.txt");
        int pid = pf::ProgramStart({TESSERA_BINARY_DIR "/tools/tessera/tessera", "run", "LOOPS.PRC", c.entry}, {},
                                   (dir.path() / "out.txt").string(), dir.path().string());
        ASSERT_GT(pid, 0);
        // It runs for ever once it has written its mark.
        for (int i = 0; i < 1000 && !std::filesystem::exists(dir.path() / "started.txt"); ++i)
            pf::SleepMicros(10000);
        // The loop above polls every 10000 microseconds, up to 1000 times (about ten seconds), for
        // the mark.
        ASSERT_TRUE(std::filesystem::exists(dir.path() / "started.txt")) << c.entry;
        pf::SleepMicros(50000);
        // A timeout of 0 returns -2 while the child still runs, so this checks that the loop is
        // still going before the interrupt.
        EXPECT_EQ(pf::ChildWaitFor(pid, 0), -2) << c.entry << " ended by itself";
        pf::ChildInterrupt(pid);
        int code = pf::ChildWaitFor(pid, 20000);
        // A child that ignored the interrupt is killed so no process outlives the test.
        if (code == -2) pf::ChildKill(pid);
        EXPECT_EQ(code, 122) << c.entry;
        std::string text = dir.Read("out.txt");
        ASSERT_EQ(text.substr(0, std::string(c.message).size()), c.message) << text;
        std::string rest = text.substr(std::string(c.message).size());
        bool known = false;
        for (const std::string& l : c.lines) known = known || rest == l + "\n";
        EXPECT_TRUE(known) << text;
    }
}
