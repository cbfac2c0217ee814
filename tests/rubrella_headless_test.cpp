// Scripted runs of the rubrella executable on the headless window system.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "tests/rubrella_run.h"

using namespace tessera::testing;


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
        std::ifstream in(kRubrellaApp + "/" + f, std::ios::binary);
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
        std::ifstream in(kRubrellaApp + "/" + f, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        dir.Write(f, ss.str());
    }
    // The executable lies beside QVDICC.DAT, as the original deployment has it.
    std::filesystem::create_symlink(kRubrellaBinary, dir.path() / "rubrella");
    dir.Write("script.txt", "dump\n");
    std::string cmd = "cd / && TESSERA_UI=headless TESSERA_SCRIPT='" + (dir.path() / "script.txt").string() +
                      "' TESSERA_DUMP='" + (dir.path() / "dump.txt").string() + "' '" +
                      (dir.path() / "rubrella").string() + "' >/dev/null 2>&1";
    int st = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, 0);
    EXPECT_NE(dir.Read("dump.txt").find("<Files>"), std::string::npos) << dir.Read("dump.txt");
}


// Utilities -> Recompute totals runs the procedure TOTALS of QVPROCS.PRC:
// an invoice whose total was spoilt is written back with the sum of its
// lines, and the difference reaches its customer.
TEST(RubrellaHeadless, MenuEntryRunsProcedureThatWritesRecords) {
    TempDir dir;
    CopyAppFiles(dir, {"QVDICC.DAT", "QVREL.DAT", "QVRELUP.DAT", "QVMENU.PMT", "QVPROCS.PRC"});
    for (const char* file : {"articles", "customers", "invoices"})
        Tool(dir, "data", std::string("import ") + file + " '" + kRubrellaApp + "/data/" + file + ".csv'");
    ASSERT_EQ(Tool(dir, "eval", "\"FILEFIND('000101';invoices;1;0)\" \"TOTAL{invoices}\" \"CUST_CODE{invoices}\""),
              "\n818.1\n000001\n");
    std::string before = Tool(dir, "eval", "\"FILEFIND('000001';customers;1;0)\" \"BALANCE{customers}\"");
    Tool(dir, "eval", "\"FILEFIND('000101';invoices;1;0)\" \"FILEREL(invoices;invoices;1;0;TOTAL{invoices}=18.1)\"");
    ASSERT_EQ(Tool(dir, "eval", "\"FILEFIND('000101';invoices;1;0)\" \"TOTAL{invoices}\""), "\n18.1\n");

    RunResult r = RunRubrella(dir, "click \"Utilities\"\nclick \"Recompute totals\"\ndump\n", DirArg(dir));
    EXPECT_EQ(r.exit, 0) << r.dump;
    EXPECT_TRUE(Boxes(r.dump).empty()) << r.dump;
    EXPECT_NE(r.dump.find("<Recompute totals>"), std::string::npos) << r.dump;  // the menu is still there
    EXPECT_EQ(Tool(dir, "eval", "\"FILEFIND('000101';invoices;1;0)\" \"TOTAL{invoices}\""), "\n818.1\n");
    // The customer's balance took the 800 the total grew by.
    std::string after = Tool(dir, "eval", "\"FILEFIND('000001';customers;1;0)\" \"BALANCE{customers}\"");
    ASSERT_EQ(before.rfind("\n", 0), 0u) << before;
    double was = std::stod(before.substr(1)), now = std::stod(after.substr(1));
    EXPECT_NEAR(now - was, 800.0, 0.001) << before << after;
}

// A task that fails shows one box naming what failed and where, and the
// menu stays open for the next choice.
TEST(RubrellaHeadless, FailingTasksNameThemselves) {
    struct Case {
        const char* command;
        std::vector<const char*> shown;
    } cases[] = {
        {"PrcExec LEND,QVLIB.PRC",
         {"FEATUREREMOVED(ExecRunTime)", "Line: 2 (+ remmarks):", "MESSAGE \"lent\"", "PrcExec LEND,QVLIB.PRC"}},
        {"PrcExec LEND,NOLIB.PRC", {"File Not Found", "NOLIB.PRC", "PrcExec LEND,NOLIB.PRC"}},
        {"PrcExec LOAN,QVLIB.PRC", {"SINTAXERROR", "LOAN", "PrcExec LOAN,QVLIB.PRC"}},
        // Arguments reach the entry; one that has no LOCALVARS leaves them over.
        {"PrcExec COUNT,QVLIB.PRC,1,'two'", {"SINTAXERROR", "LOCALVARS", "PrcExec COUNT,QVLIB.PRC,1,'two'"}},
        {"PrcExc LEND", {"Process not defined", "PrcExc LEND"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        CopyAppFiles(dir, {"QVDICC.DAT", "QVREL.DAT"});
        dir.Write("QVLIB.PRC",
                  "; lending\r\nDEF_FN LEND\r\nN=1\r\nMESSAGE \"lent\"\r\nEND\r\nDEF_FN COUNT\r\nN=2\r\nEND\r\n");
        dir.Write("QVMENU.PMT", std::string("Lend a book,") + c.command + "\r\nAbout,Help About\r\n");
        RunResult r = RunRubrella(dir, "click \"Lend a book\"\ndump\nanswer Ok\ndump\n", DirArg(dir));
        EXPECT_EQ(r.exit, 0) << c.command << "\n" << r.dump;
        std::vector<std::string> boxes = Boxes(r.dump);
        ASSERT_EQ(boxes.size(), 1u) << c.command << "\n" << r.dump;
        for (const char* text : c.shown) EXPECT_NE(boxes[0].find(text), std::string::npos) << text << "\n" << boxes[0];
        // After the box the menu is still open.
        std::string last = r.dump.substr(r.dump.rfind("=== box"));
        EXPECT_NE(last.find("<Lend a book>"), std::string::npos) << c.command << "\n" << r.dump;
    }
}

// Each box names its own task's error only, not the module of an earlier one.
TEST(RubrellaHeadless, SecondFailureDoesNotInheritTheFirstsModule) {
    TempDir dir;
    CopyAppFiles(dir, {"QVDICC.DAT", "QVREL.DAT"});
    dir.Write("QVLIB.PRC", "DEF_FN LEND\r\nMESSAGE \"lent\"\r\nEND\r\n");
    dir.Write("QVMENU.PMT", "Lend a book,PrcExec LEND,QVLIB.PRC\r\nTypo,PrcExc LEND\r\n");
    RunResult r = RunRubrella(dir, "click \"Lend a book\"\ndump\nanswer Ok\nclick \"Typo\"\ndump\nanswer Ok\n", DirArg(dir));
    std::vector<std::string> boxes = Boxes(r.dump);
    ASSERT_EQ(boxes.size(), 2u) << r.dump;
    EXPECT_NE(boxes[0].find("Error FEATUREREMOVED(ExecRunTime): Line: 1 (+ remmarks):"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[1].find("Error BADINPUTDATA: Process not defined\\nPrcExc LEND"), std::string::npos) << boxes[1];
}

// Help shows the application's page: QVindex.html before index.html, and
// message 0072 when there is neither.
TEST(RubrellaHeadless, HelpShowsTheApplicationsPage) {
    struct Case {
        std::vector<const char*> pages;
        const char* shown;
    } cases[] = {
        {{"QVindex.html", "index.html"}, "=== help \"Help Pages\": QVindex.html\nQV page\n"},
        {{"index.html"}, "=== help \"Help Pages\": index.html\nplain page\n"},
        {{}, "=== box \"Help Pages\": Help Page not defined\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        CopyAppFiles(dir, {"QVDICC.DAT", "QVREL.DAT"});
        dir.Write("QVMENU.PMT", "Help,Help\r\n");
        for (const char* page : c.pages)
            dir.Write(page, std::string("<html><head><title>t</title></head><body><p>") +
                                (page[0] == 'Q' ? "QV page" : "plain page") + "</p></body></html>");
        RunResult r = RunRubrella(dir, "click \"Help\"\ndump\nanswer Ok\n", DirArg(dir));
        EXPECT_EQ(r.exit, 0) << r.dump;
        EXPECT_NE(r.dump.find(c.shown), std::string::npos) << r.dump;
    }
}

TEST(RubrellaHeadless, UtilitiesHelpShowsRubrellasHelpPage) {
    TempDir dir;
    RunResult r = RunRubrella(dir, "click \"Utilities\"\nclick \"Help\"\ndump\n", AppArg());
    EXPECT_EQ(r.exit, 0) << r.dump;
    std::size_t at = r.dump.find("=== help \"Help Pages\": QVindex.html\n");
    ASSERT_NE(at, std::string::npos) << r.dump;
    std::string page = r.dump.substr(at);
    for (const char* text : {"\nRubrella\n\nRubrella keeps articles, customers and invoices.\n",
                             "\nChoose Files to maintain articles and customers, Invoices to write invoices,",
                             "\n- The Utilities menu\n"})
        EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
    EXPECT_EQ(page.find("<"), std::string::npos) << page;  // no markup
    EXPECT_TRUE(Boxes(r.dump).empty()) << r.dump;
}

// A menu file that is not there gives an empty menu; the error log names
// the path that was looked for.
TEST(RubrellaHeadless, MissingMenuFileIsLogged) {
    TempDir dir;
    CopyAppFiles(dir, {"QVDICC.DAT", "QVREL.DAT"});
    RunResult r = RunRubrella(dir, "dump\n", DirArg(dir));
    EXPECT_EQ(r.exit, 0) << r.dump;
    EXPECT_EQ(r.dump.find("<"), std::string::npos) << r.dump;  // no buttons
    std::string log = dir.Read("QVlog.txt");
    EXPECT_NE(log.find("Menu file not found: " + dir.path().string() + "/QVMENU.PMT"), std::string::npos) << log;
}

// A dictionary that is not found is named by its Linux path; an unquoted
// /DPATH: with slashes or lower-case letters gets a hint to quote it.
TEST(RubrellaHeadless, MissingDictionarySaysWhereItLooked) {
    TempDir dir;
    dir.MakeDir("apps/lib");
    RunResult quoted = RunRubrella(dir, "", DirArg(dir));
    EXPECT_EQ(quoted.exit, 164);
    EXPECT_NE(quoted.dump.find(dir.path().string() + "/QVDICC.DAT"), std::string::npos) << quoted.dump;
    EXPECT_EQ(quoted.dump.find("quoted"), std::string::npos) << quoted.dump;

    RunResult bare = RunRubrella(dir, "", "/DPATH:" + (dir.path() / "apps/lib").string());
    EXPECT_EQ(bare.exit, 164);
    EXPECT_NE(bare.dump.find("/QVDICC.DAT"), std::string::npos) << bare.dump;
    EXPECT_NE(bare.dump.find("unless it is quoted"), std::string::npos) << bare.dump;
}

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

// Utilities → Reorganisation: the "Reorg. Options" dialog with its four
// check boxes (unlock, reorganise and back up ticked on the first run of the
// day), then the run over every file and the completion box.
TEST(RubrellaHeadless, ReorganisationDialogReorganisesAndBacksUp) {
    TempDir dir;
    CopyAppFiles(dir, {"QVDICC.DAT", "QVREL.DAT", "QVMENU.PMT"});
    // Three articles of 97 bytes, the second deleted, and no index.
    std::string data;
    for (const char* code : {"A001", "A002", "A003"}) {
        std::string r = code;
        r.resize(97, ' ');
        data += r;
    }
    data[97] = 27;
    dir.Write("articles.FD", data);
    RunResult r = RunRubrella(dir, "click \"Utilities\"\nclick \"Reorganisation\"\ndump\nclick \"Ok\"\ndump\nanswer Ok\n",
                              DirArg(dir));
    EXPECT_EQ(r.exit, 0) << r.dump;
    EXPECT_NE(r.dump.find("\"Reorg. Options\""), std::string::npos) << r.dump;
    for (const char* choice : {"UnLock", "Reorg.", "Backup", "Restore"})
        EXPECT_NE(r.dump.find(choice), std::string::npos) << choice << "\n" << r.dump;
    EXPECT_EQ(Count(r.dump, "[x]"), 3) << r.dump;
    EXPECT_NE(r.dump.find("Process Completed Succesfully"), std::string::npos) << r.dump;
    std::string now = dir.Read("articles.FD");
    EXPECT_EQ(now.size(), 2u * 97) << now;
    EXPECT_EQ(now.substr(97, 4), "A003");
    EXPECT_EQ(dir.Read("Backups/articles.FD"), now);
    EXPECT_EQ(Tool(dir, "data", "verify articles"), "ok\n");
}
