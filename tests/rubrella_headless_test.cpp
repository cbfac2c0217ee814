// Scripted runs of the rubrella executable on the headless window system.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/tempdir.h"

using tessera::testing::TempDir;

namespace {

const std::string kApp = std::string(TESSERA_SOURCE_DIR) + "/apps/rubrella";
const std::string kBinary = std::string(TESSERA_BINARY_DIR) + "/rubrella";

struct RunResult {
    int exit = -1;
    std::string dump;
};

// Runs rubrella in a folder with a script and the given arguments.
RunResult RunRubrella(const TempDir& dir, const std::string& script, const std::string& args,
              const std::string& cwd = "") {
    dir.Write("script.txt", script);
    std::string dumpPath = (dir.path() / "dump.txt").string();
    std::string cmd = "cd '" + (cwd.empty() ? dir.path().string() : cwd) +
                      "' && TESSERA_UI=headless TESSERA_SCRIPT='" + (dir.path() / "script.txt").string() +
                      "' TESSERA_DUMP='" + dumpPath + "' '" + kBinary + "' " + args + " >/dev/null 2>&1";
    RunResult r;
    int st = std::system(cmd.c_str());
    r.exit = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::ifstream in(dumpPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    r.dump = ss.str();
    return r;
}

std::string AppArg() { return "\"/DPATH:'" + kApp + "'\""; }

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(RubrellaHeadless, MainMenuSubmenuEscAndExit) {
    TempDir dir;
    RunResult r = RunRubrella(dir, "dump\nclick \"Files\"\ndump\nkey Esc\ndump\nkey Esc\n", AppArg());
    EXPECT_EQ(r.exit, 0) << r.dump;
    // First dump: the main menu window, titled with the status line.
    std::string first = r.dump.substr(0, r.dump.find("=== window", 1));
    EXPECT_EQ(first.rfind("=== window 0 \" Rubrella  |", 0), 0u) << first;
    for (const char* entry : {"<Files>", "<Invoices>", "<Reports>", "<Utilities>"})
        EXPECT_NE(first.find(entry), std::string::npos) << entry;
    // The submenu opened above the main menu with its items.
    EXPECT_NE(r.dump.find("<Articles>"), std::string::npos);
    EXPECT_NE(r.dump.find("<Customers>"), std::string::npos);
    // Esc closed the submenu: the third dump shows the main menu alone.
    EXPECT_EQ(Count(r.dump, "<Articles>"), 1);
}

TEST(RubrellaHeadless, HelpAboutShowsTheAboutBox) {
    TempDir dir;
    RunResult r = RunRubrella(dir, "click \"Utilities\"\nclick \"About\"\ndump\nanswer Ok\n", AppArg());
    EXPECT_EQ(r.exit, 0);
    EXPECT_NE(r.dump.find("=== box \"About Box\": "), std::string::npos) << r.dump;
    EXPECT_NE(r.dump.find("Rubrella"), std::string::npos);
}

TEST(RubrellaHeadless, UnknownTaskKindShowsProcessNotDefined) {
    TempDir dir;
    dir.Write("QVDICC.DAT", "");
    // A copy of the application whose menu has an item that names no task kind.
    for (const char* f : {"QVDICC.DAT", "QVREL.DAT"}) {
        std::ifstream in(kApp + "/" + f, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        dir.Write(f, ss.str());
    }
    dir.Write("QVMENU.PMT", "Oddity,Frobnicate now\r\nOther,Help About\r\n");
    RunResult r = RunRubrella(dir, "click \"Oddity\"\ndump\n", "\"/DPATH:'" + dir.path().string() + "'\"");
    EXPECT_EQ(r.exit, 0) << r.dump;
    EXPECT_NE(r.dump.find("Process not defined"), std::string::npos) << r.dump;
    // The menu is still open after the box.
    std::size_t box = r.dump.find("=== box");
    ASSERT_NE(box, std::string::npos);
    EXPECT_NE(r.dump.find("<Oddity>", box), std::string::npos) << r.dump;
}

TEST(RubrellaHeadless, TraceStopWritesLogAndExits121) {
    TempDir dir;
    RunResult r = RunRubrella(dir, "", AppArg() + " /TRACE:256");
    EXPECT_EQ(r.exit, 121);
    EXPECT_EQ(r.dump.find("=== "), std::string::npos) << r.dump;  // nothing shown
    std::string log = dir.Read("log.txt");
    EXPECT_NE(log.find("EN\r\n"), std::string::npos) << log;
}

TEST(RubrellaHeadless, MissingDictionaryShows164AndExits164) {
    TempDir dir;
    RunResult r = RunRubrella(dir, "", "\"/DPATH:'" + dir.path().string() + "'\"");
    EXPECT_EQ(r.exit, 164);
    EXPECT_NE(r.dump.find("=== box"), std::string::npos) << r.dump;
    EXPECT_NE(r.dump.find("File Not Found"), std::string::npos) << r.dump;
    EXPECT_NE(r.dump.find("QVDICC.DAT"), std::string::npos) << r.dump;
}

TEST(RubrellaHeadless, RunOptionRunsTaskInsteadOfMenu) {
    TempDir dir;
    RunResult r = RunRubrella(dir, "dump\n", AppArg() + " \"/RUN:'Help About'\"");
    EXPECT_EQ(r.exit, 0);
    EXPECT_NE(r.dump.find("About Box"), std::string::npos) << r.dump;
    EXPECT_EQ(r.dump.find("<Files>"), std::string::npos) << r.dump;
}

TEST(RubrellaHeadless, StartedBesideTheDictionaryOpensThatApplication) {
    TempDir dir;
    for (const char* f : {"QVDICC.DAT", "QVREL.DAT", "QVMENU.PMT"}) {
        std::ifstream in(kApp + "/" + f, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        dir.Write(f, ss.str());
    }
    // The executable lies beside QVDICC.DAT, as the original deployment has it.
    std::filesystem::create_symlink(kBinary, dir.path() / "rubrella");
    dir.Write("script.txt", "dump\n");
    std::string cmd = "cd / && TESSERA_UI=headless TESSERA_SCRIPT='" + (dir.path() / "script.txt").string() +
                      "' TESSERA_DUMP='" + (dir.path() / "dump.txt").string() + "' '" +
                      (dir.path() / "rubrella").string() + "' >/dev/null 2>&1";
    int st = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, 0);
    EXPECT_NE(dir.Read("dump.txt").find("<Files>"), std::string::npos) << dir.Read("dump.txt");
}

namespace {

// A copy of Rubrella's definition files with its sample data loaded.
void CopyApplicationWithData(const TempDir& dir) {
    for (const auto& e : std::filesystem::directory_iterator(kApp)) {
        if (!e.is_regular_file()) continue;
        std::string name = e.path().filename().string();
        std::string ext = e.path().extension().string();
        if (ext == ".DAT" || ext == ".PAN" || ext == ".PPN" || ext == ".PMT" || ext == ".PRC" || ext == ".HLP")
            std::filesystem::copy_file(e.path(), dir.path() / name);
    }
    for (const char* file : {"articles", "customers", "invoices"}) {
        std::string cmd = "cd '" + dir.path().string() + "' && '" TESSERA_BINARY_DIR "/tools/tessera/tessera' data import " +
                          file + " '" + kApp + "/data/" + file + ".csv' >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << file;
    }
}

std::string DirArg(const TempDir& dir) { return "\"/DPATH:'" + dir.path().string() + "'\""; }

}  // namespace

TEST(RubrellaHeadless, ArticleScreenShowsItsFieldsAndChecksThem) {
    TempDir dir;
    RunResult r = RunRubrella(dir,
                              "dump\n"
                              "type A009\nkey Tab\ntype Test\nkey Tab\nkey Tab\n"
                              "type -5\nkey Tab\ndump\nanswer Ok\n"
                              "type 2\nkey Tab\ntype 21\nkey Tab\ntype 10\nkey Tab\ndump\nkey Esc\n",
                              AppArg() + " \"/RUN:'AcceptRun QVART,0,56,12'\"");
    EXPECT_EQ(r.exit, 0) << r.dump;
    // The title line, the labels and the fields at their edit widths.
    EXPECT_EQ(r.dump.rfind("=== window 3 \" Articles  |", 0), 0u) << r.dump;
    for (const char* line : {" Code:        *[        ]\n", " Description: [                                        ]\n",
                             " Price:       [            ]\n", " Stock value: [              ]\n"})
        EXPECT_NE(r.dump.find(line), std::string::npos) << line << r.dump;
    // A price below zero: the check's message in a box, the cursor stays.
    EXPECT_NE(r.dump.find("=== box \"Information Message\": The price must not be negative\n"), std::string::npos)
        << r.dump;
    EXPECT_NE(r.dump.find(" Price:       *[     -5.0000]\n"), std::string::npos) << r.dump;
    // The stock value is computed from the price and the stock.
    EXPECT_NE(r.dump.find(" Stock value: [         20.00]\n"), std::string::npos) << r.dump;
}

TEST(RubrellaHeadless, ArticleListLimitsCountTheArticlesWithinThem) {
    TempDir dir;
    CopyApplicationWithData(dir);
    struct Case {
        const char* script;
        const char* counted;
    } cases[] = {
        {"type A002\nkey Tab\ntype A005\nkey Tab\ntype UMB\nkey Enter\ndump\nanswer Ok\n", "Counted 2 rows in articles"},
        {"type A004\nkey Tab\nkey Tab\nkey Enter\ndump\nanswer Ok\n", "Counted 5 rows in articles"},
        {"key Tab\nkey Tab\ntype RAIN\nkey Enter\ndump\nanswer Ok\n", "Counted 2 rows in articles"},
    };
    for (const Case& c : cases) {
        RunResult r = RunRubrella(dir, std::string("dump\n") + c.script, DirArg(dir) + " \"/RUN:'AcceptRun QVARTLIM'\"");
        EXPECT_EQ(r.exit, 0) << r.dump;
        EXPECT_NE(r.dump.find("=== window 5 \"Article list limits\"\nCODE (From) *["), std::string::npos) << r.dump;
        EXPECT_NE(r.dump.find(c.counted), std::string::npos) << c.script << r.dump;
    }
}

TEST(RubrellaHeadless, InvoiceCustomerFieldLooksUpTheCustomers) {
    TempDir dir;
    CopyApplicationWithData(dir);
    RunResult r = RunRubrella(dir, "type 000999\nkey Tab\nkey Tab\nkey F1\ndump\nkey Down\nkey Enter\ndump\nkey Esc\n",
                              DirArg(dir) + " \"/RUN:'AcceptRun QVINV,0,30,8'\"");
    EXPECT_EQ(r.exit, 0) << r.dump;
    EXPECT_NE(r.dump.find("=== window 5 \"Customers\"\n*000001  Paraguas Mart\xC3\xADnez S.L.\n000002  Rainy Days Ltd\n"),
              std::string::npos)
        << r.dump;
    EXPECT_NE(r.dump.find(" Customer:  *[000002]\n"), std::string::npos) << r.dump;
}

TEST(RubrellaHeadless, CustomerScreenComputesTheAvailableCredit) {
    TempDir dir;
    RunResult r = RunRubrella(dir,
                              "key Tab\nkey Tab\ndump\nanswer Ok\ntype Umbrellas Inc\n"
                              "key Tab\nkey Tab\nkey Tab\nkey Tab\nkey Tab\ntype 900\nkey Tab\ndump\nkey Esc\n",
                              AppArg() + " \"/RUN:'AcceptRun QVCUST,0,54,13'\"");
    EXPECT_EQ(r.exit, 0) << r.dump;
    EXPECT_EQ(r.dump.rfind("=== window 3 \" Customers  |", 0), 0u) << r.dump;
    EXPECT_NE(r.dump.find("=== box \"Information Message\": The name is required\n"), std::string::npos) << r.dump;
    // The balance is shown but not edited; the available credit follows the credit.
    EXPECT_NE(r.dump.find(" Credit:    [      900.00]\n"), std::string::npos) << r.dump;
    EXPECT_NE(r.dump.find(" Available: [      900.00]\n"), std::string::npos) << r.dump;
    // The logical field is a check box.
    EXPECT_NE(r.dump.find(" Active:    [ ]"), std::string::npos) << r.dump;
}
