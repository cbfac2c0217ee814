// Rubrella's reports from its Reports menu, run by the rubrella executable on
// the headless window system in a copy of the application with its sample
// data: the limits dialog, the report window and the repeat of an
// interactive report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/tempdir.h"

namespace {

namespace fs = std::filesystem;

struct RubrellaReports : ::testing::Test {
    tessera::testing::TempDir dir;
    fs::path app;

    void SetUp() override {
        app = dir.path() / "rubrella";
        tessera::testing::CopyRubrella(app);
        for (const char* file : {"articles", "customers", "invoices"}) {
            std::string cmd = "'" TESSERA_BINARY_DIR "/tools/tessera/tessera' data -C '" + app.string() +
                              "' import " + file + " '" + (app / "data" / file).string() + ".csv' > /dev/null";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
        }
    }

    // Runs the main menu with a script: the exit code, the dump in *dump.
    int Run(const std::string& script, std::string* dump) {
        dir.Write("script.txt", script);
        std::string cmd = "cd '" + dir.path().string() + "' && TESSERA_UI=headless TESSERA_SCRIPT=script.txt "
                          "TESSERA_DUMP=dump.txt '" TESSERA_BINARY_DIR "/rubrella' \"/DPATH:'" + app.string() +
                          "'\" > /dev/null 2>&1; echo $? > rc.txt";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        *dump = dir.Read("dump.txt");
        return std::atoi(dir.Read("rc.txt").c_str());
    }
};

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// The article list asks for its limits, shows the articles within them in
// the report window, and asks again until the dialog is cancelled.
TEST_F(RubrellaReports, ArticleListAsksAgainUntilCancelled) {
    std::string dump;
    int rc = Run("click \"Reports\"\nclick \"Article list\"\ntype A002\nkey Tab\ntype A003\nclick \"Ok\"\n"
                 "dump\nkey Esc\ndump\nkey Esc\ndump\n",
                 &dump);
    EXPECT_EQ(rc, 0) << dump;
    const std::size_t window = dump.find("=== window 12 \"ReportWin\"");
    ASSERT_NE(window, std::string::npos) << dump;
    const std::string report = dump.substr(window, dump.find("=== window 0", window) - window);
    EXPECT_NE(report.find("A002     Folding umbrella comp     85    18.50   1,572.50"), std::string::npos) << report;
    EXPECT_NE(report.find("A003"), std::string::npos);
    EXPECT_EQ(report.find("A001"), std::string::npos);
    EXPECT_EQ(report.find("A004"), std::string::npos);
    EXPECT_NE(report.find("Total                             125            2,852.50"), std::string::npos) << report;
    // Asked again with the answers given before; Esc ends the report.
    EXPECT_NE(dump.find("=== window 5 \"Report Limits Capture\"\nCODE (From) *[A002    ]\n  CODE (To) [A003    ]"),
              std::string::npos)
        << dump;
    EXPECT_EQ(Count(dump, "ReportWin"), 1);
}

// An invoice is printed once for the limits asked first; its limits do not
// narrow the report that follows.
TEST_F(RubrellaReports, PrintAnInvoiceAsksOnce) {
    std::string dump;
    int rc = Run("click \"Reports\"\nclick \"Print an invoice\"\ntype 000102\nkey Tab\ntype 000102\nclick \"Ok\"\n"
                 "dump\nkey Esc\ndump\nclick \"Stock below minimum\"\ndump\nkey Esc\n",
                 &dump);
    EXPECT_EQ(rc, 0) << dump;
    EXPECT_NE(dump.find("Rubrella INVOICE 000102"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Date: 12-02-2026 Customer: 000003 Boutique Parapluie"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Total     224.50"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("000101"), std::string::npos);
    EXPECT_EQ(Count(dump, "Report Limits Capture"), 0) << "the dialog is gone once confirmed";
    // Then the articles below their minimum stock, all of them.
    EXPECT_NE(dump.find("A006     Waterproof jacket, si     25       30        5"), std::string::npos) << dump;
    EXPECT_NE(dump.find("A007     Umbrella stand, brush     12       15        3"), std::string::npos) << dump;
}
