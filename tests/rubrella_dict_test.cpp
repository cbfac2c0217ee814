// The sample application's dictionary loads as the application expects it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "datafile/dictionary.h"
#include "datafile/data_ops.h"
#include "datafile/dictlayout.h"
#include "datafile/recordbuffer.h"
#include "expr/eval.h"
#include "tests/support.h"
#include "tests/tempdir.h"
#include "tools/tessera/eval_session.h"

using namespace tessera;

namespace {

// One expected field of a dictionary file. No offset is listed because ExpectFields works it out
// from the widths of the fields before it.
struct WantField {
    const char* name;
    char type;
    int width;
};

// Each test gets a fresh CoreRuntime with the sample dictionary loaded from apps/rubrella under
// the "QV" prefix. A nonzero status stops the test and prints ErrorDetail.
struct RubrellaDict : ::testing::Test {
    CoreRuntime rt;
    void SetUp() override {
        StatusCode st = LoadDictionary(rt, TextFromC(TESSERA_SOURCE_DIR "/apps/rubrella"), TextFromC("QV"),
                                       TextEmpty());
        ASSERT_EQ(st, 0) << ErrorDetail(rt).str();
    }

    // Checks the count first so that the loop never asks for a field past the end. Fields are
    // numbered from 1, and each offset must equal the sum of the earlier widths. For articles the
    // widths 8,40,4,12,5,10,10,8 give offsets 0,8,48,52,64,69,79,89 and a record length of 97.
    void ExpectFields(int f, std::initializer_list<WantField> fields) {
        ASSERT_EQ(FieldCount(rt, f), int(fields.size()));
        int n = 1, offset = 0;
        for (const WantField& s : fields) {
            EXPECT_EQ(FieldName(rt, f, n).str(), s.name) << f << "," << n;
            EXPECT_EQ(FieldType(rt, f, n), s.type) << s.name;
            EXPECT_EQ(FieldWidth(rt, f, n), s.width) << s.name;
            EXPECT_EQ(FieldOffset(rt, f, n), offset) << s.name;
            offset += s.width;
            ++n;
        }
        EXPECT_EQ(RecordLength(rt, f), offset);
    }

    // Returns key k of file f as (start, length) pairs in segment order. An unknown key gives an
    // empty vector, so the comparison fails instead of reading through a null pointer.
    std::vector<std::pair<int, int>> Key(int f, int k) {
        std::vector<std::pair<int, int>> out;
        if (const KeyDef* key = KeyDefOf(rt, f, k))
            for (int i = 0; i < key->segmentCount; ++i)
                out.emplace_back(key->segments[i].start, key->segments[i].length);
        return out;
    }
};

using Segs = std::vector<std::pair<int, int>>;

}  // namespace

TEST_F(RubrellaDict, FilesFieldsAndKeys) {
    ASSERT_EQ(FileCount(rt), 3);
    EXPECT_EQ(FileNameList(rt).str(), "articles,customers,invoices");
    EXPECT_EQ(FileNumberByName(rt, TextFromC("ARTICLES")), 1);
    EXPECT_EQ(FileNumberByName(rt, TextFromC("customers")), 2);
    EXPECT_EQ(FileNumberByName(rt, TextFromC("Invoices")), 3);
    EXPECT_EQ(FilePath(rt, 2, PATH_DATA).str(), "customers.FD");

    ExpectFields(1, {{"CODE", 'A', 8},
                     {"DESCRIPTION", 'A', 40},
                     {"FAMILY", 'A', 4},
                     {"PRICE", '4', 12},
                     {"VAT", '2', 5},
                     {"STOCK", '3', 10},
                     {"MINSTOCK", '3', 10},
                     {"LASTSALE", 'D', 8}});
    ExpectFields(2, {{"CODE", 'C', 6},
                     {"NAME", 'A', 40},
                     {"ADDRESS", 'A', 40},
                     {"CITY", 'A', 30},
                     {"ZIP", 'B', 5},
                     {"PHONE", 'A', 15},
                     {"BALANCE", '2', 12},
                     {"CREDIT", '2', 12},
                     {"SINCE", 'D', 8},
                     {"ACTIVE", 'L', 1}});
    ExpectFields(3, {{"INV_NO", 'C', 6},
                     {"N_LINE", 'N', 3},
                     {"DATE", 'D', 8},
                     {"CUST_CODE", 'C', 6},
                     {"DUE_DATE", 'D', 8},
                     {"PAID", 'L', 1},
                     {"TOTAL", '2', 12},
                     {"ART_CODE", 'A', 8},
                     {"DESCRIPTION", 'A', 40},
                     {"QTY", '3', 10},
                     {"PRICE", '4', 12},
                     {"DISCOUNT", '2', 6},
                     {"AMOUNT", '2', 12}});

    // Key 1 of every file is its default key; the others come from QVREL.DAT.
    EXPECT_EQ(KeyCount(rt, 1), 3);
    EXPECT_EQ(Key(1, 1), (Segs{{0, 8}}));
    EXPECT_EQ(Key(1, 2), (Segs{{8, 40}}));
    // FAMILY starts at 8+40=48 and is 4 wide, followed by CODE at 0, so articles sort by family
    // and then by code.
    EXPECT_EQ(Key(1, 3), (Segs{{48, 4}, {0, 8}}));
    EXPECT_EQ(KeyCount(rt, 2), 3);
    EXPECT_EQ(Key(2, 1), (Segs{{0, 6}}));
    EXPECT_EQ(Key(2, 2), (Segs{{6, 40}}));
    // CITY starts after CODE, NAME and ADDRESS, at 6+40+40=86.
    EXPECT_EQ(Key(2, 3), (Segs{{86, 30}, {6, 40}}));
    EXPECT_EQ(KeyCount(rt, 3), 3);
    // INV_NO (6) and N_LINE (3) are adjacent, so one 9-byte segment covers both.
    EXPECT_EQ(Key(3, 1), (Segs{{0, 9}}));  // the invoice number and N_LINE
    // CUST_CODE starts at 6+3+8=17. DATE is at 9, and the 9-byte invoice number breaks ties.
    EXPECT_EQ(Key(3, 2), (Segs{{17, 6}, {9, 8}, {0, 9}}));
    EXPECT_EQ(Key(3, 3), (Segs{{9, 8}, {0, 9}}));

    // From invoices, the relation to customers goes through key 1 with CUST_CODE, and the one to
    // articles goes through ART_CODE.
    EXPECT_EQ(RelationKey(rt, 3, 2, 1), 1);
    EXPECT_EQ(RelationExpr(rt, 3, 2, 1).str(), "CUST_CODE{3}");
    EXPECT_EQ(RelationExpr(rt, 3, 1, 1).str(), "ART_CODE{3}");
}

TEST_F(RubrellaDict, InvoiceHeaderAndLinesShareOneFile) {
    ASSERT_EQ(InitRecordBuffer(rt, 3), 0);
    ASSERT_EQ(SetFieldByRef(rt, TextFromC("INV_NO{invoices}"), TextFromC("000123")), 0);
    ASSERT_EQ(SetFieldByRef(rt, TextFromC("N_LINE{invoices}"), TextEmpty()), 0);
    ASSERT_EQ(SetFieldByRef(rt, TextFromC("DATE{invoices}"), TextFromC("20240115")), 0);
    ASSERT_EQ(SetFieldByRef(rt, TextFromC("TOTAL{invoices}"), TextFromC("1234.5")), 0);
    // The blank N_LINE pads the key value to 9 characters, which is what marks the header record.
    EXPECT_EQ(KeyValueCurrent(rt, 3, 1).str(), "000123   ");  // the header: N_LINE blank
    // TOTAL is type '2' and 12 wide, so 1234.5 is stored right-aligned with two decimals.
    EXPECT_EQ(ReadFieldByRef(rt, TextFromC("TOTAL{3}")).str(), "     1234.50");

    ASSERT_EQ(ClearRecord(rt, 3, CLEAR_BOTH), 0);
    // The key text is split across the key's fields: "000123" goes to INV_NO and "  1" goes to
    // N_LINE.
    ASSERT_EQ(SetKeyFields(rt, 3, 1, TextFromC("000123  1")), 0);
    ASSERT_EQ(SetFieldByRef(rt, TextFromC("QTY{invoices}"), TextFromC("2.125")), 0);
    ASSERT_EQ(SetFieldByRef(rt, TextFromC("PRICE{invoices}"), TextFromC("9.99995")), 0);
    EXPECT_EQ(KeyValueCurrent(rt, 3, 1).str(), "000123  1");
    EXPECT_EQ(ReadFieldByRef(rt, TextFromC("QTY{invoices}")).str(), "     2.125");
    // PRICE is type '4' and keeps four decimals, so 9.99995 rounds up to 10.0000. QTY is type '3'
    // and keeps 2.125 as it is.
    EXPECT_EQ(ReadFieldByRef(rt, TextFromC("PRICE{invoices}")).str(), "     10.0000");
}

TEST_F(RubrellaDict, ExpressionsReachFieldsAndFileVariables) {
    // After this call each file name is a variable that evaluates to the file's number.
    ASSERT_EQ(DefineFileVariables(rt), 0);
    EXPECT_EQ(EvalInt(rt, TextFromC("customers")), 2);
    EXPECT_EQ(EvalInt(rt, TextFromC("invoices")), 3);

    ASSERT_EQ(InitRecordBuffer(rt, 1), 0);
    ASSERT_EQ(ExecStatement(rt, TextFromC("PRICE{articles}=12.5")), 0);
    ASSERT_EQ(ExecStatement(rt, TextFromC("STOCK{articles}=PRICE{articles}*2")), 0);
    ASSERT_EQ(ExecStatement(rt, TextFromC("DESCRIPTION{1}='Red umbrella'")), 0);
    // Field 4 is PRICE and field 6 is STOCK. STOCK holds 12.5*2 with STOCK's three decimals.
    EXPECT_EQ(GetField(rt, 1, 4, IMAGE_CURRENT).str(), "     12.5000");
    EXPECT_EQ(GetField(rt, 1, 6, IMAGE_CURRENT).str(), "    25.000");
    // Numeric results come back unpadded, while a text field keeps its full 40-character width (12
    // characters plus 28 spaces).
    EXPECT_EQ(EvalText(rt, TextFromC("STOCK{1}+1")).str(), "26");
    EXPECT_EQ(EvalText(rt, TextFromC("DESCRIPTION{articles}")).str(),
              "Red umbrella" + std::string(28, ' '));
    EXPECT_EQ(EvalInt(rt, TextFromC("{customers}")), 2);  // names no field: the file's number
    // The current file stands for a reference without a file.
    ASSERT_EQ(SetCurrentFile(rt, 1), 1);
    EXPECT_EQ(EvalText(rt, TextFromC("PRICE{}")).str(), "12.5");
    // An unknown field is a syntax error with the reference as the detail.
    EXPECT_EQ(EvalExpr(rt, TextFromC("NOSUCH{1}")), ST_SINTAXERROR);
    // The detail quotes the whole reference, file part included.
    EXPECT_NE(ErrorDetail(rt).str().find("Field:NOSUCH{1}"), std::string::npos);
}

TEST_F(RubrellaDict, RecordsWrittenThroughTheFieldsAreFoundByKey) {
    tessera::testing::TempDir dir;
    // cwd is declared after dir, so the old directory is restored before the temporary one is
    // removed.
    tessera::testing::ScopedCwd cwd(dir.path());  // the files have no folder: the current one
    FileLayout layout;
    ASSERT_EQ(FileLayoutOf(rt, 2, &layout), 0);
    EXPECT_EQ(layout.dataPath, "customers.FD");
    EXPECT_EQ(layout.indexPath, "customers.DIR");
    // 169 is the sum of the ten customer widths listed in FilesFieldsAndKeys.
    EXPECT_EQ(layout.recordLength, 169u);
    ASSERT_EQ(layout.keys.size(), 3u);
    // keys is zero-based, so keys[1] is key 2, whose NAME segment starts at 6.
    EXPECT_EQ(layout.keys[1].seg[0].start, 6);
    EXPECT_FALSE(layout.lineFile);
    FileLayout invoices;
    ASSERT_EQ(FileLayoutOf(rt, 3, &invoices), 0);
    EXPECT_TRUE(invoices.lineFile);
    // The dictionary has three files, so file 4 is out of range.
    EXPECT_EQ(FileLayoutOf(rt, 4, &invoices), ST_DATAOUTBOUND);

    // A data file that does not exist yet opens empty, and that is reported as ST_ENDOFFILE rather
    // than as a failure.
    ASSERT_EQ(DataOpen(rt, 2, layout, OPEN_CURRENT), ST_ENDOFFILE);  // a new, empty file
    struct Customer {
        const char* code;
        const char* name;
        const char* balance;
    } customers[] = {{"000002", "Zapata", "10"}, {"000001", "Abril", "-2.5"}, {"000003", "Moreno", "1234.567"}};
    for (const Customer& c : customers) {
        ASSERT_EQ(ClearRecord(rt, 2, CLEAR_BOTH), 0);
        ASSERT_EQ(SetField(rt, 2, 1, TextFromC(c.code)), 0);
        ASSERT_EQ(SetField(rt, 2, 2, TextFromC(c.name)), 0);
        // Field 7 is BALANCE, with two decimals, so "1234.567" is read back as 1234.57.
        ASSERT_EQ(SetField(rt, 2, 7, TextFromC(c.balance)), 0);
        ASSERT_EQ(DataInsert(rt, 2), 0);
    }
    // By name (key 2), the fields of the record found are in the buffer.
    ASSERT_EQ(DataFind(rt, 2, 2, "Moreno", 0), 0);
    EXPECT_EQ(GetField(rt, 2, 1, IMAGE_CURRENT).str(), "000003");
    EXPECT_EQ(ReadField(rt, 2, 7).str(), "     1234.57");
    // Right after a find, the buffer equals the stored record, so nothing counts as changed.
    EXPECT_FALSE(RecordChanged(rt, 2));
    // A key text sets the key fields when the record is missing (flag 1).
    EXPECT_EQ(DataFind(rt, 2, 1, "000009", 1), ST_ENDOFFILE);
    EXPECT_EQ(GetField(rt, 2, 1, IMAGE_CURRENT).str(), "000009");
    EXPECT_EQ(GetField(rt, 2, 2, IMAGE_CURRENT).str(), std::string(40, ' '));
    ASSERT_EQ(DataFind(rt, 2, 1, "000001", 0), 0);
    EXPECT_EQ(EvalText(rt, TextFromC("NAME{customers}")).str(), "Abril" + std::string(35, ' '));
    EXPECT_EQ(DataClose(rt, 2), 0);
}

// The eval tool, given only the application folder, loads the same dictionary and prints file
// variables as plain numbers.
TEST(RubrellaEval, ToolLoadsTheDictionary) {
    Runtime rt;
    tool::EvalOptions o;
    o.folder = TESSERA_SOURCE_DIR "/apps/rubrella";
    ASSERT_EQ(tool::EvalStart(rt, o), 0) << ErrorDetail(rt).str();
    EXPECT_EQ(FileCount(rt), 3);
    EXPECT_EQ(tool::EvalOneLine(rt, "customers").text, "2");
    EXPECT_EQ(tool::EvalOneLine(rt, "{invoices}").text, "3");
}
