// tessera report, through its binary, in a private copy of Rubrella with its
// sample data: reports printed to files without windows, and the failures
// that a scheduled run must see.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/tempdir.h"

namespace {

namespace fs = std::filesystem;

std::string Source(const std::string& rel) {
    std::ifstream in(std::string(TESSERA_SOURCE_DIR "/") + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ToolReport : ::testing::Test {
    tessera::testing::TempDir dir;
    int rc = -1;
    std::string out, err;

    void SetUp() override {
        tessera::testing::CopyRubrella(dir.path() / "apps" / "rubrella");
        for (const char* file : {"articles", "customers", "invoices"}) {
            Run(std::string("tessera data -C apps/rubrella import ") + file + " apps/rubrella/data/" + file + ".csv");
            ASSERT_EQ(rc, 0) << err;
        }
    }
    void Run(const std::string& line) {
        std::string cmd = "cd '" + dir.path().string() + "' && PATH='" TESSERA_BINARY_DIR
                          "/tools/tessera':\"$PATH\" TESSERA_UI=headless " + line +
                          " > out.txt 2> err.txt < /dev/null; echo $? > rc.txt";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        out = dir.Read("out.txt");
        err = dir.Read("err.txt");
        rc = std::atoi(dir.Read("rc.txt").c_str());
    }
};

}  // namespace

// Page header with its page number, column titles, detail lines, the totals
// after the last article and the footer on every page; CR LF line ends; a
// second run writes the same bytes.
TEST_F(ToolReport, ArticleListMatchesItsFixture) {
    const std::string expected = Source("tests/print/article_list.txt");
    ASSERT_FALSE(expected.empty());
    for (int run = 0; run < 2; ++run) {
        Run("tessera report -C apps/rubrella QVARTLST --device 'articles.txt /LP=20 /WD=60'");
        ASSERT_EQ(rc, 0) << err;
        EXPECT_EQ(dir.Read("articles.txt"), expected) << "run " << run + 1;
    }
}

TEST_F(ToolReport, LimitsChooseTheRange) {
    Run("tessera report -C apps/rubrella QVINVPRN --limits 000102,000102 --device 'invoice.txt /LP=24 /WD=60'");
    ASSERT_EQ(rc, 0) << err;
    std::string printed = dir.Read("invoice.txt");
    EXPECT_NE(printed.find("Rubrella INVOICE 000102"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("000101"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Total     224.50"), std::string::npos) << printed;
    // No invoice in the range: "Out of Data", and nothing printed.
    Run("tessera report -C apps/rubrella QVINVPRN --limits 000900,000999 --device 'none.txt'");
    EXPECT_EQ(rc, 127);
    EXPECT_NE(err.find("Out of Data"), std::string::npos) << err;
}

TEST_F(ToolReport, FailuresSayWhatWentWrong) {
    struct Case {
        const char* line;
        int rc;
        const char* message;
    } cases[] = {
        {"tessera report -C apps/rubrella NOSUCH", 164, "NOSUCH.PPN"},
        {"tessera report -C apps/rubrella QVARTLST --device CON", 2, "needs windows"},
        {"tessera report -C apps/rubrella QVARTLST --limits A001", 2, "LOW,HIGH"},
        {"tessera report", 2, "a parameter set is needed"},
    };
    for (const Case& c : cases) {
        Run(c.line);
        EXPECT_EQ(rc, c.rc) << c.line << "\n" << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.line << "\n" << err;
    }
}

TEST_F(ToolReport, WithoutADeviceTheReportGoesToReportsTxt) {
    dir.Write("apps/rubrella/NODEV.PPN", "00 DOCNAME$=QVARTLST.PDC\r\n00 OPEN$=articles\r\n");
    Run("sh -c 'cd apps/rubrella && exec tessera report NODEV'");
    EXPECT_EQ(rc, 0) << err;
    // The information box of a run with windows is a line on standard error.
    EXPECT_NE(err.find("/apps/rubrella/reports.txt"), std::string::npos) << err;
    EXPECT_NE(dir.Read("apps/rubrella/reports.txt").find("A008"), std::string::npos);
}

// The REPORT statement of a procedure: Rubrella's LOWSTOCK, and a parameter
// set named by the statement.
TEST_F(ToolReport, TheReportStatementOfAProcedure) {
    Run("tessera run -C apps/rubrella QVPROCS.PRC LOWSTOCK \"'lowstock.txt /LP=0'\"");
    ASSERT_EQ(rc, 0) << out << err;
    std::string printed = dir.Read("lowstock.txt");
    EXPECT_NE(printed.find("A006     Waterproof jacket, si     25       30        5"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("A001"), std::string::npos);
    dir.Write("apps/rubrella/R.PRC", "DEF_FN SET\r\nPRN$='set.txt /LP=0'\r\nREPORT 'QVCUSBAL.PPN', 2\r\nEND\r\n"
                       "DEF_FN BAD\r\nREPORT 'x.txt'\r\nEND\r\n");
    dir.Write("apps/rubrella/QVCUSBAL.PPN", "00 DOCNAME$=QVCUSBAL.PDC\r\n00 OPEN$=customers\r\n");
    Run("tessera run -C apps/rubrella R.PRC SET");
    ASSERT_EQ(rc, 0) << out << err;
    EXPECT_NE(dir.Read("set.txt").find("Total                               1,042.60"), std::string::npos)
        << dir.Read("set.txt");
    Run("tessera run -C apps/rubrella R.PRC BAD");
    EXPECT_EQ(rc, 1);
    EXPECT_NE(out.find("!147"), std::string::npos) << out;
}
