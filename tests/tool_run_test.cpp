// tessera run, through its binary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/tempdir.h"

namespace {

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
    dir.Write("P.PRC",
              "DEF_FN MAIN\r\nLOCALVARS N,T$\r\nR$=T$\r\nIF N>1\r\nR$=R$+'-'+R$\r\nENDIF\r\nEND\r\n"
              "DEF_FN NUM\r\nA=5*2.5\r\nEND\r\n"
              "DEF_FN NONE\r\nEND\r\n"
              "DEF_FN LINES\r\n'a'+.lf$+'b'\r\nEND\r\n");
    Run("P.PRC MAIN 2 \"'\xC3\xA9t\xC3\xA9'\"");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, "\xC3\xA9t\xC3\xA9-\xC3\xA9t\xC3\xA9\n");
    Run("P.PRC NUM");
    EXPECT_EQ(out, "12.5\n");
    Run("P.PRC NONE");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, "\n");
    Run("P.PRC LINES");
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
