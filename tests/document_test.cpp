// Reading and writing documents (a header and its lines) on a copy of
// Rubrella's invoices: new invoices, removed lines, whole documents deleted,
// the customers' balances following through the relational updates, and a
// save that fails half-way leaving the stored invoice as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/slots.h"
#include "core/sysvars.h"
#include "core/textops.h"
#include "datafile/data_ops.h"
#include "datafile/dictionary.h"
#include "datafile/recordbuffer.h"
#include "datafile/relupdates.h"
#include "host/runtime.h"
#include "platform/file_faults.h"
#include "screens/document.h"
#include "screens/linestore.h"
#include "tests/tempdir.h"
#include "tools/tessera/eval_session.h"

namespace tessera {
namespace {

constexpr int kInvoices = 3;
// The line columns: article, quantity, price, discount, amount.
const int kFields[] = {8, 10, 11, 12, 13};

// Rubrella's definition files with the sample data, imported once.
const testing::TempDir& Sample() {
    static testing::TempDir t;
    static const bool made = [] {
        namespace fs = std::filesystem;
        const fs::path app = TESSERA_SOURCE_DIR "/apps/rubrella";
        for (const char* name : {"QVDICC.DAT", "QVREL.DAT", "QVRELUP.DAT"}) fs::copy_file(app / name, t.path() / name);
        for (const char* file : {"articles", "customers", "invoices"}) {
            std::string cmd = "'" TESSERA_BINARY_DIR "/tools/tessera/tessera' data -C '" + t.path().string() +
                              "' import " + file + " '" + (app / "data" / (std::string(file) + ".csv")).string() +
                              "' > /dev/null";
            EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        }
        return true;
    }();
    (void)made;
    return t;
}

struct Documents : ::testing::Test {
    testing::TempDir dir;
    Runtime rt;
    DocumentStatements st;

    void SetUp() override {
        namespace fs = std::filesystem;
        for (const auto& e : fs::directory_iterator(Sample().path())) fs::copy_file(e.path(), dir.path() / e.path().filename());
        tool::EvalOptions o;
        o.folder = dir.path().string();
        ASSERT_EQ(tool::EvalStart(rt, o), 0) << ErrorDetail(rt).str();
        ASSERT_EQ(LoadRelationalUpdates(rt, kInvoices, TextFromC("")), 0) << ErrorDetail(rt).str();
        SetCurrentFile(rt, kInvoices);
        SysSlotBits(rt, SYS_UPSTAT, 1, true);
        // As Rubrella's invoice screen: the header is written with TOTAL 0,
        // its lines add their amounts to it.
        st.writeCab0 = "TOTAL{invoices}=0";
        st.headerConds = {"1"};
        st.selector = "1+(N_LINE{}>0)";
    }
    void TearDown() override { platform::SetFileFaults(nullptr); }

    std::string Line(const std::string& expr) { return tool::EvalOneLine(rt, expr).text; }
    std::string Balance(const char* customer) {
        return Line(std::string("FILEFIND('") + customer + "';customers;1;0);BALANCE{customers}");
    }
    std::string Total(const char* invoice) {
        return Line(std::string("FILEFIND('") + invoice + "';invoices;1;0);TOTAL{invoices}");
    }
    // Every record of the invoices in key order: key, total and amount.
    std::string Stored() {
        std::string out;
        StatusCode s = DataMove(rt, kInvoices, MOVE_FIRST);
        while (s == ST_OK) {
            AreaMark m = TakeMark(rt);
            out += KeyValueCurrent(rt, kInvoices, 1).str() + "|" + TrimText(GetField(rt, kInvoices, 7, 1)).str() + "|" +
                   TrimText(GetField(rt, kInvoices, 13, 1)).str() + "\n";
            ReleaseToMark(rt, m);
            s = DataMove(rt, kInvoices, MOVE_NEXT);
        }
        return out;
    }
    int NewStore(int maxRows = 100) {
        std::vector<LineColumn> cols;
        for (int f : kFields) cols.push_back({0, static_cast<std::uint16_t>(FieldWidth(rt, kInvoices, f)), static_cast<std::uint16_t>(f)});
        int h = LineStoreCreate(rt, cols, maxRows, 2);
        EXPECT_GE(h, 0);
        return h;
    }
    void PutLine(int h, int row, std::vector<const char*> values) {
        for (std::size_t c = 0; c < values.size(); ++c)
            ASSERT_EQ(LineSetCell(rt, h, row, int(c) + 1, TextFromC(values[c])), 0);
    }
    void Header(const char* invoice, const char* customer) {
        ASSERT_EQ(DataMove(rt, kInvoices, POS_CLEAR), ST_CLEARED);
        ASSERT_EQ(SetField(rt, kInvoices, 1, TextFromC(invoice)), 0);
        ASSERT_EQ(SetField(rt, kInvoices, 3, TextFromC("20261213")), 0);
        ASSERT_EQ(SetField(rt, kInvoices, 4, TextFromC(customer)), 0);
    }
    StatusCode Write(int h) {
        AreaMark m = TakeMark(rt);
        StatusCode s = WriteDocument(rt, kInvoices, DocumentKey(rt, kInvoices, TextEmpty()), h, st);
        ReleaseToMark(rt, m);
        return s;
    }
    // Reads a document's header and lines into a new store.
    int Read(const char* invoice) {
        int h = NewStore();
        AreaMark m = TakeMark(rt);
        EXPECT_EQ(ReadDocumentHeader(rt, kInvoices, TextFromC(invoice), st), 0);
        EXPECT_EQ(ReadDocumentLines(rt, kInvoices, TextFromC(invoice), h, st), 0) << ErrorDetail(rt).str();
        ReleaseToMark(rt, m);
        return h;
    }
};

// A new invoice with two lines: the header's total is the sum of both
// amounts, the lines are numbered 1 and 2, the customer's balance follows;
// removing a line brings both down by its amount.
TEST_F(Documents, NewInvoiceThenOneLineLess) {
    ASSERT_EQ(Balance("000002"), "");
    Header("000103", "000002");
    int h = NewStore();
    PutLine(h, 1, {"A001", "2", "24.9", "0", "49.8"});
    PutLine(h, 2, {"A005", "10", "6.9", "10", "62.1"});
    PutLine(h, 3, {"", "", "", "", ""});  // an empty line at the end is not written
    ASSERT_EQ(SetField(rt, kInvoices, 10, TextFromC("7")), 0);  // a line value left in the record
    ASSERT_EQ(Write(h), 0) << ErrorDetail(rt).str();
    EXPECT_FALSE(LineStoreAt(rt, h)->flags & LINES_CHANGED);
    LineStoreDelete(rt, h);
    EXPECT_EQ(Total("000103"), "111.9");
    EXPECT_EQ(Balance("000002"), "111.9");
    // The header holds no line values.
    ASSERT_EQ(DataFind(rt, kInvoices, 1, "000103   ", 0), 0);
    for (int f : kFields) EXPECT_EQ(TrimText(GetField(rt, kInvoices, f, IMAGE_CURRENT)).str(), "") << f;
    EXPECT_EQ(Line("FILEFIND('000103  1';invoices;1;0);ART_CODE{invoices}"), "A001    ");
    EXPECT_EQ(Line("FILEFIND('000103  2';invoices;1;0);ART_CODE{invoices}"), "A005    ");
    EXPECT_NE(Line("FILEFIND('000103  3';invoices;1;0)"), "");  // no third line

    h = Read("000103");
    ASSERT_EQ(LineStoreAt(rt, h)->used, 2);
    EXPECT_EQ(LineCell(rt, h, 2, 1).str(), "A005    ");
    LineSetCurrent(rt, h, 1);
    ASSERT_EQ(LineDeleteRow(rt, h), 0);
    ASSERT_EQ(Write(h), 0) << ErrorDetail(rt).str();
    EXPECT_EQ(Total("000103"), "62.1");
    EXPECT_EQ(Balance("000002"), "62.1");
    EXPECT_EQ(Line("FILEFIND('000103  1';invoices;1;0);ART_CODE{invoices}"), "A005    ");
    EXPECT_NE(Line("FILEFIND('000103  2';invoices;1;0)"), "");
    // The other invoices did not move.
    EXPECT_EQ(Total("000101"), "818.1");
    EXPECT_EQ(Total("000102"), "224.5");
}

TEST_F(Documents, DeletingTheDocumentRemovesHeaderAndLinesOnly) {
    std::string before = Stored();
    ASSERT_NE(before.find("000102"), std::string::npos);
    AreaMark m = TakeMark(rt);
    ASSERT_EQ(DeleteDocument(rt, kInvoices, TextFromC("000101"), TextFromC("1+(N_LINE{}>0)")), 0);
    ReleaseToMark(rt, m);
    std::string after = Stored();
    EXPECT_EQ(after.find("000101"), std::string::npos) << after;
    EXPECT_EQ(after, before.substr(before.find("000102"))) << after;
    EXPECT_EQ(Balance("000001"), "");  // 818.10 less
    EXPECT_EQ(Balance("000003"), "224.5");
}

// A blank key writes and deletes nothing; a store that holds fewer lines
// than the document is read-only and is never saved short.
TEST_F(Documents, BlankKeysAndDocumentsTooLongForTheStore) {
    std::string before = Stored();
    int h = NewStore();
    PutLine(h, 1, {"A001", "1", "1", "0", "1"});
    ASSERT_EQ(DataMove(rt, kInvoices, POS_CLEAR), ST_CLEARED);
    EXPECT_EQ(Write(h), ST_BADKEY);
    EXPECT_EQ(DeleteDocument(rt, kInvoices, TextFromC("      "), TextEmpty()), ST_BADKEY);
    LineStoreDelete(rt, h);

    h = NewStore(2);
    AreaMark m = TakeMark(rt);
    ASSERT_EQ(ReadDocumentHeader(rt, kInvoices, TextFromC("000102"), st), 0);
    EXPECT_EQ(ReadDocumentLines(rt, kInvoices, TextFromC("000102"), h, st), ST_BADUSERDATA);
    EXPECT_EQ(ErrorDetail(rt).str(), "This document has more than 2 lines: it is shown read-only and cannot be saved");
    ReleaseToMark(rt, m);
    EXPECT_EQ(LineStoreAt(rt, h)->used, 2);
    EXPECT_EQ(Write(h), ST_BADUSERDATA);
    EXPECT_EQ(Stored(), before);
}

// A save that fails at any write leaves the stored invoice, its total and
// its customer's balance as they were; a write the data files recover from
// by themselves leaves the new invoice complete. Each write of the save is
// made to fail in turn, on a fresh copy of the sample data.
struct FailingSave : Documents {
    void TestBody() override {}
};

TEST(DocumentSave, FailingAtAnyWriteLeavesTheInvoiceIntact) {
    int failures = 0, afterwards = 0;
    bool done = false;
    for (int at = 1; at < 300 && !done; ++at) {
        FailingSave env;
        ASSERT_NO_FATAL_FAILURE(env.SetUp());
        const std::string before = env.Stored();
        const std::string balance = env.Balance("000001");
        int h = env.Read("000101");
        env.PutLine(h, 2, {"A005", "40", "6.9", "0", "276"});
        env.PutLine(h, 3, {"A008", "5", "3.2", "0", "16"});
        platform::FileFaultPlan plan;
        plan.fault = platform::FileFault::WriteFails;
        plan.at = at;
        platform::SetFileFaults(&plan);
        bool written = false;
        AreaMark m = TakeMark(env.rt);
        StatusCode s = WriteDocument(env.rt, kInvoices, TextFromC("000101"), h, env.st, &written);
        ReleaseToMark(env.rt, m);
        platform::SetFileFaults(nullptr);
        done = !plan.fired;
        if (s != ST_OK && written) {
            // Only a related total failed: the new lines are stored, the failure said.
            ++afterwards;
            EXPECT_GE(s, 128) << at;
            EXPECT_NE(env.Stored().find("000101  1||473.10\n000101  2||276.00\n000101  3||16.00\n000102"),
                      std::string::npos)
                << at;
        } else if (s != ST_OK) {
            ++failures;
            EXPECT_GE(s, 128) << at;
            ASSERT_EQ(env.Stored(), before) << "the write failing at " << at;
            ASSERT_EQ(env.Balance("000001"), balance) << "the write failing at " << at;
        } else {
            EXPECT_EQ(env.Total("000101"), "765.1") << at;
            EXPECT_EQ(env.Balance("000001"), "765.1") << at;
            EXPECT_EQ(env.Stored().rfind("000101   |765.10|\n000101  1||473.10\n000101  2||276.00\n000101  3||16.00\n", 0), 0u)
                << at;
        }
        env.TearDown();
    }
    EXPECT_TRUE(done);
    EXPECT_GT(failures, 3);
    EXPECT_GT(afterwards, 0);
}

}  // namespace
}  // namespace tessera
