// Relational updates: loading a file's statements from the application's
// relational-update file, choosing them by a relation selector, releasing
// them to a mark, and running them after a write; on a small application of
// the test's own and on a copy of the sample application with its data.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/errors.h"
#include "host/runtime.h"
#include "core/slots.h"
#include "datafile/data_ops.h"
#include "datafile/dictionary.h"
#include "datafile/dictlayout.h"
#include "datafile/recordbuffer.h"
#include "datafile/relupdates.h"
#include "expr/variables.h"
#include "proc/runner.h"
#include "tests/tempdir.h"
#include "tools/tessera/eval_session.h"

using namespace tessera;

namespace {

TextRef T(const char* s) { return TextFromC(s); }

// Three files: one and three with a code, two with a code and a name.
const char kDict[] =
    "01**00one\r\n01 001     4 ACODE\r\n"
    "02**00two\r\n02 001     4 ACODE\r\n02 002    10 ANAME\r\n"
    "03**00three\r\n03 001     4 ACODE\r\n";

std::string Lines(std::initializer_list<const char*> lines) {
    std::string out;
    for (const char* l : lines) out += std::string(l) + "\r\n";
    return out;
}

struct RelUpdates : ::testing::Test {
    tessera::testing::TempDir dir;
    Runtime rt;

    void SetUp() override { dir.Write("XXDICC.DAT", kDict); }

    void Start() {
        tool::EvalOptions o;
        o.folder = dir.path().string();
        ASSERT_EQ(tool::EvalStart(rt, o), 0) << ErrorDetail(rt).str();
    }
    // Starts with the given relational-update file.
    void Start(const std::string& relup) {
        dir.Write("XXRELUP.DAT", relup);
        Start();
    }
    std::string Selected(int f, const char* selector) {
        AreaMark m = TakeMark(rt);
        TextRef t = SelectedUpdates(rt, f, T(selector));
        std::string out = t.ok() ? t.str() : "!" + std::to_string(TextStatus(t));
        ReleaseToMark(rt, m);
        return out;
    }
    std::string Line(const std::string& expr) { return tool::EvalOneLine(rt, expr).text; }
};

const std::string kThree = Lines({"0300A=1", "0301B=2", "0301C=3"});

}  // namespace

TEST_F(RelUpdates, SelectorsChooseEachGroupOnce) {
    Start(Lines({"0200X=9", "0300A=1", "0105Y=8", "0301B=2", "0304D=4", "0301C=3"}));
    ASSERT_EQ(LoadRelationalUpdates(rt, 3, T("")), 0);
    struct Case {
        const char* selector;
        const char* want;
    } cases[] = {
        {"1", "A=1;B=2;C=3"},
        {"''", "A=1"},
        {"", "A=1"},
        {"0", "A=1"},
        {"'1,1'", "A=1;B=2;C=3"},      // a group named twice runs once
        {"'0,1,0'", "A=1;B=2;C=3"},    // and group 0 only first
        {"'4,1'", "A=1;D=4;B=2;C=3"},  // in the selector's order
        {"2+2", "A=1;D=4"},
        {"5", "A=1"},                  // no lines: nothing
        {"'2,3'", "A=1"},              // empty groups below the last one
        {"' 1 ,x,-1,100,65537,1.5,99'", "A=1;B=2;C=3"},
        {"'NONE'", "A=1"},             // only the selector's own text is special
        {"NONE", ""},
        {" NONE ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Selected(3, c.selector), c.want) << c.selector;
    // A failed evaluation is the result.
    EXPECT_EQ(Selected(3, "(1"), "!129");
    // Files that are not loaded give nothing, even where their lines exist.
    EXPECT_EQ(Selected(2, "1"), "");
    EXPECT_EQ(Selected(0, "1"), "");
    EXPECT_EQ(Selected(31, "1"), "");
}

TEST_F(RelUpdates, OnlyTheFilesOwnEntries) {
    Start(Lines({"0300A=1", "0301B=2", "0209X=9", "0200Z=0", "0105Y=8"}));
    // File 1 is loaded first, file 3 above it, file 2 above that.
    ASSERT_EQ(LoadRelationalUpdates(rt, 1, T("")), 0);
    ASSERT_EQ(LoadRelationalUpdates(rt, 3, T("")), 0);
    ASSERT_EQ(LoadRelationalUpdates(rt, 2, T("")), 0);
    EXPECT_EQ(RelationalUpdateBase(rt, 1), 0);
    EXPECT_EQ(RelationalUpdateBase(rt, 3), 6);
    EXPECT_EQ(RelationalUpdateBase(rt, 2), 8);
    EXPECT_EQ(RelationalUpdateMark(rt), 18);
    // File 3 has two groups: its group 9 is not file 2's group 7.
    EXPECT_EQ(Selected(3, "'1,2,5,9'"), "A=1;B=2");
    EXPECT_EQ(Selected(1, "'5,6,7,8,9'"), "Y=8");
    EXPECT_EQ(Selected(2, "9"), "Z=0;X=9");
}

TEST_F(RelUpdates, NoneLoadsNothing) {
    Start(kThree);
    EXPECT_EQ(LoadRelationalUpdates(rt, 3, T("NONE")), 0);
    EXPECT_EQ(RelationalUpdateBase(rt, 3), -1);
    EXPECT_EQ(RelationalUpdateMark(rt), 0);
    EXPECT_EQ(Selected(3, "1"), "");
    EXPECT_EQ(Selected(3, ""), "");
}

TEST_F(RelUpdates, LoadingTwiceKeepsTheFirst) {
    Start(kThree);
    ASSERT_EQ(LoadRelationalUpdates(rt, 3, T("1")), 0);
    dir.Write("XXRELUP.DAT", Lines({"0300Q=7"}));
    ASSERT_EQ(LoadRelationalUpdates(rt, 3, T("1")), 0);
    EXPECT_EQ(RelationalUpdateMark(rt), 2);
    EXPECT_EQ(Selected(3, "1"), "A=1;B=2;C=3");
}

TEST_F(RelUpdates, MissingFileLoadsAnEmptySet) {
    Start();
    ASSERT_EQ(LoadRelationalUpdates(rt, 3, T("")), 0);
    EXPECT_EQ(RelationalUpdateBase(rt, 3), 0);
    EXPECT_EQ(RelationalUpdateMark(rt), 0);
    EXPECT_EQ(Selected(3, "1"), "");
    // Files that are not in the dictionary are refused.
    EXPECT_EQ(LoadRelationalUpdates(rt, 0, T("")), ST_BADFILENUMBER);
    EXPECT_EQ(LoadRelationalUpdates(rt, 4, T("")), ST_BADFILENUMBER);
}

TEST_F(RelUpdates, SqlVariantByAuxStat) {
    dir.Write("XXRELUPSQL.DAT", Lines({"0300S=1"}));
    Start(kThree);
    SysSlotBits(rt, SYS_AUXSTAT, kAuxRelUpdateSql, true);
    ASSERT_EQ(LoadRelationalUpdates(rt, 3, T("")), 0);
    EXPECT_EQ(Selected(3, "1"), "S=1");
}

TEST_F(RelUpdates, ColumnsAndMalformedLines) {
    struct Case {
        const char* second;  // the second line of the file
        StatusCode status;
        const char* group1;  // file 3's group 1 after loading
    } cases[] = {
        {"0301   B=2", 0, "B=2"},       // leading blanks of the statement go
        {" 301B=2", 0, "B=2"},          // a blank column reads as 0
        {"03 1B=2", 0, "B=2"},
        {"0301", 0, ""},                // no statement: nothing added
        {"", 0, ""},                    // empty lines are skipped
        {"   ", 0, ""},
        {"99 remark line", 0, ""},      // no file has number 99
        {"  01B=2", 0, ""},             // nor number 0
        {"0A01B=2", ST_BADINPUTDATA, ""},
        {"03x1B=2", ST_BADINPUTDATA, ""},
        {"-301B=2", ST_BADINPUTDATA, ""},
        {"0201B=2", 0, ""},             // another file's line
        {"02-1B=2", ST_BADINPUTDATA, ""},  // is checked all the same
        {"03", ST_BADINPUTDATA, ""},
        {"3", ST_BADINPUTDATA, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        Runtime fresh;
        tool::EvalOptions o;
        o.folder = dir.path().string();
        dir.Write("XXRELUP.DAT", Lines({"0300A=1", c.second, "0301C=3"}));
        ASSERT_EQ(tool::EvalStart(fresh, o), 0);
        StatusCode st = LoadRelationalUpdates(fresh, 3, T(""));
        EXPECT_EQ(st, c.status);
        if (st == 0) {
            AreaMark m = TakeMark(fresh);
            std::string want = std::string(c.group1) + (c.group1[0] ? ";" : "") + "C=3";
            EXPECT_EQ(SelectedUpdates(fresh, 3, T("1")).str(), "A=1;" + want);
            ReleaseToMark(fresh, m);
        } else {
            // As the dictionary reports a line: the path and the line.
            std::string detail = ErrorDetail(fresh).str();
            EXPECT_NE(detail.find("XXRELUP.DAT, line 2"), std::string::npos) << detail;
            EXPECT_EQ(ErrorLocationGet(fresh).module, MOD_DATAFILE);
            // Nothing of the file stays, and it is not loaded.
            EXPECT_EQ(RelationalUpdateMark(fresh), 0);
            EXPECT_EQ(RelationalUpdateBase(fresh, 3), -1);
        }
    }
}

TEST_F(RelUpdates, FullSlotTablesKeepNothing) {
    std::string relup = Lines({"0100Y=1"});
    for (int g = 0; g < 100; ++g) {
        char head[5];
        std::snprintf(head, sizeof head, "03%02d", g);
        relup += head + std::string("X='") + std::string(1000, 'a') + "'\r\n";
    }
    Start(relup);
    ASSERT_EQ(LoadRelationalUpdates(rt, 1, T("")), 0);
    const std::uint16_t mark = RelationalUpdateMark(rt);
    EXPECT_EQ(LoadRelationalUpdates(rt, 3, T("")), ST_STROUTBOUND);
    EXPECT_EQ(RelationalUpdateMark(rt), mark);
    EXPECT_EQ(RelationalUpdateBase(rt, 3), -1);
    EXPECT_EQ(Selected(3, "1"), "");
    EXPECT_EQ(Selected(1, ""), "Y=1");
}

TEST_F(RelUpdates, ReleaseForgetsEveryFileAboveTheMark) {
    Start(Lines({"0300A=1", "0201B=2", "0102C=3"}));
    ASSERT_EQ(LoadRelationalUpdates(rt, 3, T("")), 0);
    const std::uint16_t mark = RelationalUpdateMark(rt);
    ASSERT_EQ(mark, 1);
    ASSERT_EQ(LoadRelationalUpdates(rt, 2, T("")), 0);
    ASSERT_EQ(LoadRelationalUpdates(rt, 1, T("")), 0);
    ASSERT_EQ(RelationalUpdateMark(rt), 6);
    // Released by the window of file 2: file 1, loaded above it, goes too.
    ASSERT_EQ(ReleaseRelationalUpdates(rt, 2, mark), 0);
    EXPECT_EQ(RelationalUpdateMark(rt), mark);
    EXPECT_EQ(RelationalUpdateBase(rt, 2), -1);
    EXPECT_EQ(RelationalUpdateBase(rt, 1), -1);
    EXPECT_EQ(RelationalUpdateBase(rt, 3), 0);
    EXPECT_EQ(Selected(1, "2"), "");
    EXPECT_EQ(Selected(3, ""), "A=1");
    // Loading again after the release reads the file again, at the mark.
    ASSERT_EQ(LoadRelationalUpdates(rt, 1, T("")), 0);
    EXPECT_EQ(RelationalUpdateBase(rt, 1), 1);
    EXPECT_EQ(Selected(1, "2"), "C=3");
    // A file loaded with no statements sits at the mark and goes as well.
    dir.Write("XXRELUP.DAT", "");
    ASSERT_EQ(ReleaseRelationalUpdates(rt, 1, 1), 0);
    ASSERT_EQ(LoadRelationalUpdates(rt, 2, T("")), 0);
    EXPECT_EQ(RelationalUpdateBase(rt, 2), 1);
    ASSERT_EQ(ReleaseRelationalUpdates(rt, 2, 1), 0);
    EXPECT_EQ(RelationalUpdateBase(rt, 2), -1);
    ASSERT_EQ(ReleaseRelationalUpdates(rt, 3, 0), 0);
    EXPECT_EQ(RelationalUpdateBase(rt, 3), -1);
    EXPECT_EQ(RelationalUpdateMark(rt), 0);
}

TEST_F(RelUpdates, RunSignsAndImages) {
    Start();
    // File two's record as read (saved image) and as written (current).
    const std::string before = std::string("K001") + "old       ";
    const std::string after = std::string("K001") + "new       ";
    const char* stmts = "L$=L$+FN$TRIM(NAME{2})+'/';S#=S#*10+_SGN+2;B#=B#*10+(_UPSTAT&32)/32";
    struct Case {
        int kind;
        bool sqlAux;
        const char* names;
        const char* signs;
        const char* bits;
    } cases[] = {
        {RELUP_INSERT, false, "new/", "3", ""},
        {RELUP_UPDATE, false, "old/new/", "13", ""},
        {RELUP_DELETE, false, "old/", "1", ""},
        {RELUP_UPDATE, true, "old/new/", "13", "11"},
        {RELUP_INSERT, true, "new/", "3", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_EQ(PutImage(rt, 2, IMAGE_SAVED, TextView(before)), 0);
        ASSERT_EQ(PutImage(rt, 2, IMAGE_CURRENT, TextView(after)), 0);
        Line("L$='';S#=0;B#=0;_UPSTAT=33;_SGN=5");
        SysSlotBits(rt, SYS_AUXSTAT, kAuxRelUpdateSql, c.sqlAux);
        EXPECT_EQ(RunRelationalUpdates(rt, 2, T(stmts), c.kind), 0);
        EXPECT_EQ(Line("L$"), c.names);
        EXPECT_EQ(Line("S#"), c.signs);
        EXPECT_EQ(Line("B#"), c.bits);
        // Afterwards: _SGN 0, bit 32 clear, the images as they were.
        EXPECT_EQ(Line("_SGN"), "");
        EXPECT_EQ(Line("_UPSTAT"), "1");
        EXPECT_EQ(RecordImage(rt, 2, IMAGE_CURRENT).str(), after);
        EXPECT_EQ(RecordImage(rt, 2, IMAGE_SAVED).str(), before);
    }
    SysSlotBits(rt, SYS_AUXSTAT, kAuxRelUpdateSql, false);

    // Without _UPSTAT bit 1 nothing runs.
    Line("L$='';_UPSTAT=0");
    EXPECT_EQ(RunRelationalUpdates(rt, 2, T(stmts), RELUP_UPDATE), 0);
    EXPECT_EQ(Line("L$"), "");
    Line("_UPSTAT=1");

    // A failure stops the run: no second pass, and the state is put back.
    Line("L$=''");
    EXPECT_EQ(RunRelationalUpdates(rt, 2, T("L$=L$+FN$TRIM(NAME{2});Y$=1+'a'"), RELUP_UPDATE),
              ST_TYPEMISMATCH);
    EXPECT_EQ(Line("L$"), "old");
    EXPECT_EQ(Line("_SGN"), "");
    EXPECT_EQ(RecordImage(rt, 2, IMAGE_CURRENT).str(), after);

    EXPECT_EQ(RunRelationalUpdates(rt, 2, T("X=1"), 7), ST_BADINPUTDATA);
    EXPECT_EQ(RunRelationalUpdates(rt, 9, T("X=1"), RELUP_INSERT), ST_BADFILENUMBER);
}

// ---- The sample application, copied with its data --------------------------------

namespace {

struct RubrellaRelUpdates : ::testing::Test {
    tessera::testing::TempDir dir;
    Runtime rt;

    // Copies the application and loads its sample data, the invoice header
    // of 000101 changed by the edit when one is given.
    static void CopyApplication(const tessera::testing::TempDir& to, const std::string& from = "",
                                const std::string& into = "") {
        namespace fs = std::filesystem;
        const fs::path app = TESSERA_SOURCE_DIR "/apps/rubrella";
        for (const char* name : {"QVDICC.DAT", "QVREL.DAT", "QVRELUP.DAT", "QVPROCS.PRC"})
            fs::copy_file(app / name, to.path() / name);
        for (const char* file : {"articles", "customers", "invoices"}) {
            std::string csv;
            {
                std::ifstream in(app / "data" / (std::string(file) + ".csv"), std::ios::binary);
                csv.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            if (!from.empty() && csv.find(from) != std::string::npos)
                csv.replace(csv.find(from), from.size(), into);
            to.Write(std::string(file) + ".csv", csv);
            std::string cmd = "'" TESSERA_BINARY_DIR "/tools/tessera/tessera' data -C '" +
                              to.path().string() + "' import " + file + " '" +
                              (to.path() / (std::string(file) + ".csv")).string() + "' > /dev/null";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        }
    }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(CopyApplication(dir));
        tool::EvalOptions o;
        o.folder = dir.path().string();
        ASSERT_EQ(tool::EvalStart(rt, o), 0) << ErrorDetail(rt).str();
        ASSERT_EQ(LoadRelationalUpdates(rt, 3, T("")), 0) << ErrorDetail(rt).str();
    }

    std::string Line(const std::string& expr) { return tool::EvalOneLine(rt, expr).text; }
    std::string Balance(const char* customer) {
        return Line(std::string("FILEFIND('") + customer + "';customers;1;0);BALANCE{customers}");
    }
    std::string Total(const char* invoice) {
        return Line(std::string("FILEFIND('") + invoice + "';invoices;1;0);TOTAL{invoices}");
    }
    // Runs what the document window chooses for the record of invoices.
    StatusCode Follow(int kind) {
        SetCurrentFile(rt, 3);
        AreaMark m = TakeMark(rt);
        TextRef stmts = SelectedUpdates(rt, 3, T("1+(N_LINE{}>0)"));
        StatusCode st = TextStatus(stmts);
        if (!st) st = RunRelationalUpdates(rt, 3, stmts, kind);
        ReleaseToMark(rt, m);
        return st;
    }
    // Reads line n of invoice 000101 into both images.
    StatusCode FindLine(const char* n) {
        AreaMark m = TakeMark(rt);
        ClearRecord(rt, 3, CLEAR_BOTH);
        SetField(rt, 3, 1, T("000101"));
        SetField(rt, 3, 2, T(n));
        const std::string key = KeyValueCurrent(rt, 3, 1).str();
        ReleaseToMark(rt, m);
        return DataFind(rt, 3, 1, key, 0);
    }
};

}  // namespace

TEST_F(RubrellaRelUpdates, LinesMoveTheCustomersBalance) {
    ASSERT_EQ(Balance("000001"), "818.1");
    ASSERT_EQ(Total("000101"), "818.1");

    // A new line of invoice 000101 (lines carry no customer).
    ASSERT_EQ(ClearRecord(rt, 3, CLEAR_BOTH), 0);
    ASSERT_EQ(Line("INV_NO{invoices}='000101';N_LINE{invoices}=3;ART_CODE{invoices}='A002';"
                   "QTY{invoices}=5;PRICE{invoices}=20;AMOUNT{invoices}=100"),
              "100");
    ASSERT_EQ(DataInsert(rt, 3), 0);
    ASSERT_EQ(Follow(RELUP_INSERT), 0) << ErrorDetail(rt).str();
    // The line is still the record in hand, and the position is on it.
    EXPECT_EQ(Line("N_LINE{invoices}"), "3");
    EXPECT_EQ(Line("FILELOCATE('NXT';invoices);INV_NO{invoices}+'/'+FN$TRIM(ART_CODE{invoices})"),
              "000102/");
    EXPECT_EQ(Balance("000001"), "918.1");
    EXPECT_EQ(Total("000101"), "918.1");

    // Its amount changed from 100 to 150: the difference.
    ASSERT_EQ(FindLine("3"), ST_OK);
    ASSERT_EQ(Line("AMOUNT{invoices}=150"), "150");
    ASSERT_EQ(DataUpdate(rt, 3), 0);
    ASSERT_EQ(Follow(RELUP_UPDATE), 0) << ErrorDetail(rt).str();
    EXPECT_EQ(Balance("000001"), "968.1");
    EXPECT_EQ(Total("000101"), "968.1");

    // Deleted: back where it was.
    ASSERT_EQ(FindLine("3"), ST_OK);
    ASSERT_EQ(DataDelete(rt, 3, 0), 0);
    ASSERT_EQ(Follow(RELUP_DELETE), 0) << ErrorDetail(rt).str();
    EXPECT_EQ(Balance("000001"), "818.1");
    EXPECT_EQ(Total("000101"), "818.1");
    EXPECT_EQ(FindLine("3"), ST_KEYNOTFOUND);
    // Other customers never moved.
    EXPECT_EQ(Balance("000003"), "224.5");
}

TEST_F(RubrellaRelUpdates, HeaderCarriesItsTotalToTheCustomer) {
    // Invoice 000101 moves from customer 000001 to 000003.
    ASSERT_EQ(Line("FILEFIND('000101';invoices;1;0);N_LINE{invoices}"), "");
    ASSERT_EQ(Line("CUST_CODE{invoices}='000003'"), "000003");
    ASSERT_EQ(DataUpdate(rt, 3), 0);
    ASSERT_EQ(Follow(RELUP_UPDATE), 0) << ErrorDetail(rt).str();
    EXPECT_EQ(Balance("000001"), "");
    EXPECT_EQ(Balance("000003"), "1042.6");
    // A line of an invoice without a header finds no customer: nothing moves.
    ASSERT_EQ(ClearRecord(rt, 3, CLEAR_BOTH), 0);
    ASSERT_EQ(Line("INV_NO{invoices}='000999';N_LINE{invoices}=1;AMOUNT{invoices}=50"), "50");
    ASSERT_EQ(DataInsert(rt, 3), 0);
    ASSERT_EQ(Follow(RELUP_INSERT), 0) << ErrorDetail(rt).str();
    EXPECT_EQ(Balance("000003"), "1042.6");
    EXPECT_EQ(Line("FN#FLEN('invoices')"), "8");
}

TEST_F(RubrellaRelUpdates, OpeningAndClosingKeepTheLoadedStatements) {
    AreaMark m = TakeMark(rt);
    const std::string line = SelectedUpdates(rt, 3, T("2")).str();
    ReleaseToMark(rt, m);
    ASSERT_NE(line.find("BALANCE{2}"), std::string::npos) << line;
    const DataPosition snap = DataSavePosition(rt, 3);
    // Closed and opened again, as a nested window's file set does.
    ASSERT_EQ(DataClose(rt, 3), 0);
    FileLayout layout;
    ASSERT_EQ(FileLayoutOf(rt, 3, &layout), 0);
    ASSERT_LT(DataOpen(rt, 3, layout, OPEN_CURRENT), 128);
    EXPECT_EQ(RelationalUpdateBase(rt, 3), 0);
    // A position saved before a release does not bring the statements back.
    ASSERT_EQ(ReleaseRelationalUpdates(rt, 3, 0), 0);
    DataRestorePosition(rt, 3, snap);
    EXPECT_EQ(RelationalUpdateBase(rt, 3), -1);
    m = TakeMark(rt);
    EXPECT_EQ(SelectedUpdates(rt, 3, T("2")).str(), "");
    ReleaseToMark(rt, m);
}

TEST(RubrellaProcedures, PriceUpdateAndInvoiceTotal) {
    tessera::testing::TempDir dir;
    // The sample data with invoice 000101's total and its customer's balance
    // both 800 instead of the 818.10 that its lines make.
    ASSERT_NO_FATAL_FAILURE(RubrellaRelUpdates::CopyApplication(
        dir, "000101,0,11/14/2026,000001,12/14/2026,N,818.1", "000101,0,11/14/2026,000001,12/14/2026,N,800"));
    {
        std::string csv = dir.Read("customers.csv");
        ASSERT_NE(csv.find("+34 915 550 101,818.1,"), std::string::npos);
    }
    auto run = [&](const std::string& args, int* rc) {
        std::string cmd = "cd '" + dir.path().string() + "' && '" TESSERA_BINARY_DIR
                          "/tools/tessera/tessera' " + args + " > out.txt 2> err.txt; echo $? > rc.txt";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        *rc = std::atoi(dir.Read("rc.txt").c_str());
        return dir.Read("out.txt");
    };
    int rc = -1;
    // Customer 000001 as imported: 818.1; bring it to the wrong 800 first.
    EXPECT_EQ(run("eval -C . \"FILEREL(invoices;customers;1;0;BALANCE{customers}=800)\" "
                  "\"FILEFIND('000001';customers;1;0);BALANCE{customers}\"",
                  &rc),
              "\n800\n");
    EXPECT_EQ(run("run -C . QVPROCS.PRC INVTOTAL \"'000101'\"", &rc), "818.1\n");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(run("eval -C . \"FILEFIND('000001';customers;1;0);BALANCE{customers}\" "
                  "\"FILEFIND('000101';invoices;1;0);TOTAL{invoices}\"",
                  &rc),
              "818.1\n818.1\n");
    EXPECT_EQ(run("run -C . QVPROCS.PRC INVTOTAL \"'000999'\"", &rc), "no invoice 000999\n");

    EXPECT_EQ(run("run -C . QVPROCS.PRC PRICEUP \"'A001'\" \"'A003'\" 10", &rc), "3\n");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(run("eval -C . \"FILEFIND('A001';articles;1;0);PRICE{articles}\" "
                  "\"FILEFIND('A003';articles;1;0);PRICE{articles}\" "
                  "\"FILEFIND('A004';articles;1;0);PRICE{articles}\"",
                  &rc),
              "27.39\n35.2\n12.75\n");
    // A range with no articles changes none.
    EXPECT_EQ(run("run -C . QVPROCS.PRC PRICEUP \"'B'\" \"'Z'\" 10", &rc), "\n");
}

namespace {

// Another run-time (standing for another process) rewrites article A002
// while PRICEUP has it read: just before PRICEUP's second field write.
struct Interloper {
    Runtime* other = nullptr;
    FieldWriteFn write = nullptr;
    int writes = 0;
};
Interloper gInterloper;

StatusCode WriteAfterAnotherProcess(ExprLayer& rt, TextRef ref, TextRef value) {
    if (++gInterloper.writes == 2) {
        tool::EvalLine l = tool::EvalOneLine(
            *gInterloper.other, "FILEFIND('A002';articles;1;0);FILEREL(articles;articles;1;0;PRICE{articles}=99)");
        EXPECT_EQ(l.text, "") << "the other process's write";
    }
    return gInterloper.write(rt, ref, value);
}

}  // namespace

// PRICEUP counts only the articles it wrote; one that another process
// changed meanwhile (status 7) is named after the count and keeps the other
// process's price.
TEST(RubrellaProcedures, PriceUpdateCountsOnlyWhatItWrote) {
    tessera::testing::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(RubrellaRelUpdates::CopyApplication(dir));
    tool::EvalOptions o;
    o.folder = dir.path().string();
    Runtime rt, other;
    ASSERT_EQ(tool::EvalStart(rt, o), 0) << ErrorDetail(rt).str();
    ASSERT_EQ(tool::EvalStart(other, o), 0) << ErrorDetail(other).str();
    gInterloper = Interloper{&other, rt.eval.fields.write, 0};
    rt.eval.fields.write = &WriteAfterAnotherProcess;
    TextRef args[] = {T("'A001'"), T("'A003'"), T("10")};
    ASSERT_EQ(CallProcedure(rt, T("PRICEUP"), T("QVPROCS.PRC"), RUN_LOCAL | RUN_RESULT, args, 3), 0)
        << ErrorDetail(rt).str();
    EXPECT_EQ(SlotPopCopy(rt, kResultStack).str(), "2; not raised, A002 (7)");
    EXPECT_EQ(gInterloper.writes, 3);
    rt.eval.fields.write = gInterloper.write;
    auto price = [&](const char* code) {
        return tool::EvalOneLine(rt, std::string("FILEFIND('") + code + "';articles;1;0);PRICE{articles}").text;
    };
    EXPECT_EQ(price("A001"), "27.39");
    EXPECT_EQ(price("A002"), "99");
    EXPECT_EQ(price("A003"), "35.2");
}
