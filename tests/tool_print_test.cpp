// tessera print, through its binary: the commands the README shows, run in a
// private folder holding a copy of Rubrella.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/tempdir.h"

namespace {

// Each test gets a fresh folder holding a recursive copy of the source tree's apps/rubrella, so
// what a run writes there never reaches the source.
struct ToolPrint : ::testing::Test {
    tessera::testing::TempDir dir;
    int rc = -1;
    std::string out;

    void SetUp() override {
        std::filesystem::create_directories(dir.path() / "apps");
        std::filesystem::copy(TESSERA_SOURCE_DIR "/apps/rubrella", dir.path() / "apps" / "rubrella",
                              std::filesystem::copy_options::recursive);
    }
    // Runs a shell command line in the folder with the tool on the PATH.
    void Run(const std::string& line) {
        // The status written to rc.txt is the tool's. system returns the final echo's status, so
        // the assertion only checks that the shell ran.
        std::string cmd = "cd '" + dir.path().string() + "' && PATH='" TESSERA_BINARY_DIR
                          "/tools/tessera':\"$PATH\" " + line + " > out.txt 2> err.txt; echo $? > rc.txt";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        out = dir.Read("out.txt");
        rc = std::atoi(dir.Read("rc.txt").c_str());
    }
};

}  // namespace

TEST_F(ToolPrint, TextFileHasExactlyTheLines) {
    Run("tessera print report.txt \"'Invoice 101'\" \"'Caf\xC3\xA9 con leche  2.50'\"");
    EXPECT_EQ(rc, 0) << dir.Read("err.txt");
    // Each expression operand becomes one CR LF line, and the non-ASCII character is stored as a
    // single byte rather than the UTF-8 pair of the argument.
    EXPECT_EQ(dir.Read("report.txt"), "Invoice 101\r\nCaf\xE9 con leche  2.50\r\n");
}

TEST_F(ToolPrint, PortGetsRubrellasPrinterSequences) {
    // --let sets LPT1$ so that the LPT1 port writes to lpt1.prn. Within the shell's double quotes,
    // \$ leaves a literal $ for the tool.
    Run("tessera print -C apps/rubrella --let 'LPT1$=\"lpt1.prn\"' LPT1 \"FN\\$CHRS(15)+'Se\xC3\xB1or'+FN\\$CHRS(18)\"");
    EXPECT_EQ(rc, 0) << out << dir.Read("err.txt");
    const std::string resets = "\x12\x1BW0\x1B" "F\x1B-0\x1B" "5";
    EXPECT_EQ(dir.Read("lpt1.prn"), resets + "\x0FSe\xA4or\x12\r\n" + "\x12" + resets);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "LPT1"));
}

TEST_F(ToolPrint, TheDictionaryIsRefusedAndUntouched) {
    // The file is read before the run so it can be compared byte for byte afterwards. The ASSERT
    // keeps that comparison from passing on an empty read.
    std::string dict = dir.Read("apps/rubrella/QVDICC.DAT");
    ASSERT_FALSE(dict.empty());
    Run("tessera print -C apps/rubrella apps/rubrella/QVDICC.DAT \"'x'\"");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out, "!175 Error Permission Denied(Devices): apps/rubrella/QVDICC.DAT\n");
    EXPECT_EQ(dir.Read("apps/rubrella/QVDICC.DAT"), dict);
}

TEST_F(ToolPrint, ScreenShowsTheReportWindow) {
    Run("TESSERA_UI=headless tessera print \"CON /WD=40\" \"'Invoice 101'\" \"'Caf\xC3\xA9 con leche  2.50'\" "
        "\"'Total  2.50'\"");
    EXPECT_EQ(rc, 0) << dir.Read("err.txt");
    // On the headless screen the text keeps the argument's UTF-8 bytes, unlike the text file
    // above.
    EXPECT_EQ(out,
              "=== window 12 \"ReportWin\"\n<Cancel>\n*Invoice 101\nCaf\xC3\xA9 con leche  2.50\nTotal  2.50\n\n");
}

TEST_F(ToolPrint, UsageAndFailures) {
    Run("tessera print --help");
    EXPECT_EQ(rc, 0);
    EXPECT_NE(out.find("usage: tessera print"), std::string::npos);
    Run("tessera print");
    EXPECT_EQ(rc, 2);
    Run("tessera print report.pdf \"'x'\"");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out.substr(0, 5), "!148 ");
    Run("tessera print out.txt \"1+\"");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out.substr(0, 1), "!");
}
