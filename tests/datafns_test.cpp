// The built-in functions over data files, and record sets, on the sample
// application's dictionary with a few records written by the test.
#include <gtest/gtest.h>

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
#include "datafile/recordbuffer.h"
#include "expr/eval.h"
#include "expr/functions.h"
#include "datafile/recordsets.h"
#include "expr/variables.h"
#include "tests/tempdir.h"
#include "tools/tessera/eval_session.h"

using namespace tessera;

namespace {

TextRef T(const char* s) { return TextFromC(s); }

struct Article {
    const char* code;
    const char* descrip;
    const char* family;
    const char* price;
};

const Article kArticles[] = {
    {"A001", "Red umbrella", "UMB", "12.5"},   {"A002", "Blue umbrella", "UMB", "15"},
    {"A003", "Green umbrella", "UMB", "9.9"},  {"A004", "Black umbrella", "UMB", "22"},
    {"A005", "Pink umbrella", "UMB", "11"},    {"A006", "Folding umbrella", "UMB", "18"},
    {"B001", "Rain coat", "COAT", "40"},       {"B002", "Boots", "BOOT", "25"},
    {"B003", "Rain hat", "HAT", "8"},          {"C001", "Umbrella stand", "MISC", "30"},
};

struct DataFns : ::testing::Test {
    tessera::testing::TempDir dir;
    tessera::testing::ScopedCwd cwd{dir.path()};  // the files have no folder: the current one
    Runtime rt;

    void SetUp() override {
        tool::EvalOptions o;
        ASSERT_EQ(tool::EvalStart(rt, o), 0);
        ASSERT_EQ(LoadDictionary(rt, T(TESSERA_SOURCE_DIR "/apps/rubrella"), T("QV"), TextEmpty()), 0)
            << ErrorDetail(rt).str();
        ASSERT_EQ(DefineFileVariables(rt), 0);
        ASSERT_EQ(Line("FILESEL('customers;8,invoices;8,articles;8')"), "2");  // the last file is empty
        for (const Article& a : kArticles) {
            ASSERT_EQ(ClearRecord(rt, 1, CLEAR_BOTH), 0);
            ASSERT_EQ(SetField(rt, 1, 1, T(a.code)), 0);
            ASSERT_EQ(SetField(rt, 1, 2, T(a.descrip)), 0);
            ASSERT_EQ(SetField(rt, 1, 3, T(a.family)), 0);
            ASSERT_EQ(SetField(rt, 1, 4, T(a.price)), 0);
            ASSERT_EQ(DataInsert(rt, 1), 0);
        }
        ASSERT_EQ(DataMove(rt, 1, 0x24), 0);
    }

    std::string Line(const std::string& expr) { return tool::EvalOneLine(rt, expr).text; }
    int Status(const std::string& expr) {
        std::string l = Line(expr);
        return l.size() > 1 && l[0] == '!' ? std::atoi(l.c_str() + 1) : 0;
    }
    // The trimmed description in the current image of articles.
    std::string Descrip() { return Line("FN$TRIM(DESCRIPTION{articles})"); }
    void Run(const std::vector<std::pair<const char*, const char*>>& cases) {
        for (const auto& c : cases) {
            std::string got = Line(c.first);
            if (c.second[0] == '!') got = got.substr(0, got.find(' '));
            EXPECT_EQ(got, c.second) << "expression: " << c.first;
        }
    }
};

std::string g_relationCall;
StatusCode FakeRelationUpdate(ExprLayer&, int f, int b, int c, int flags, TextRef statement) {
    g_relationCall = std::to_string(f) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
                     std::to_string(flags) + "," + statement.str();
    return 7;
}

}  // namespace

TEST_F(DataFns, FindAndLocate) {
    Run({
        {"FILEFIND('A002';articles;1;0)", ""},
        {"FN$TRIM(DESCRIPTION{articles})", "Blue umbrella"},
        {"IER(articles)", ""},
        {"FILEFIND('A0025';articles;1;0)", "1"},
        {"IER(articles)", "1"},
        {"FILEFIND('A0025';articles;1;2)", "1"},
        {"FN$TRIM(DESCRIPTION{articles})", "Green umbrella"},
        {"FILEFIND('Z';articles;1;0)", "2"},
        {"FILEFIND('Rain';articles;2;0)", ""},
        {"FN$TRIM(DESCRIPTION{articles})", "Rain coat"},
        {"FILELOCATE('NXT';articles)", ""},
        {"FN$TRIM(DESCRIPTION{articles})", "Rain hat"},
        {"FILEFIND('A';articles;1;8)", ""},
        {"FN$TRIM(CODE{articles})", "A002"},
        {"FILEFIND('';articles;1;0)", "1"},
        {"FILELOCATE('TOP';articles)", ""},
        {"CODE{articles}", "A001    "},
        {"FILELOCATE('next';articles)", ""},
        {"CODE{articles}", "A002    "},
        {"FILELOCATE('BOTTOM')", ""},
        {"CODE{articles}", "C001    "},
        {"FILELOCATE('NXT';articles)", "2"},
        {"FILELOCATE('BOT';articles);FILELOCATE('PREVIOUS';articles)", ""},
        {"CODE{articles}", "B003    "},
        {"FILELOCATE('NLS';articles)", "3"},
        {"FN$TRIM(CODE{articles})", ""},
        {"FILELOCATE('XYZ';articles)", "!147"},
        {"FILELOCATE('TOP';articles);KEY$(articles)", "A001    "},
        {"KEY$(articles;2)", "Red umbrella                            "},
        {"KEY$(articles;3;1;1)", "UMB "},
        {"KEY$(articles;1;3)", "!147"},
        {"FN$FLDS(PRICE{articles})", "     12.5000"},
        {"PRICE{articles}=1;FN$FLDS(PRICE{articles};2)", "     12.5000"},
        {"FN$FLDS(PRICE{articles};1)", "      1.0000"},
        {"KEY$(articles;1;2;0)", "A001    "},
        {"FN$FLDS({articles})", "1"},
    });
}

// A file number that names no registered file is refused, even when the
// current file would stand for it.
TEST_F(DataFns, FileArgumentsMustNameAFile) {
    SysSlotSet(rt, SYS_CURFIL, 0);
    Run({
        {"IER(0)", "!151"},
        {"IER(99)", "!151"},
        {"FILEFIND('A001';0;1;0)", "!151"},
        {"FILELOCATE('TOP')", "!151"},
        {"_CURFIL=articles;IER(99)", ""},
        {"FILELOCATE('TOP');CODE{}", "A001    "},
    });
}

// KEY$ of a file number that stands for no file (0, or one past the last
// file, while there is no current file) is the empty text; a current file
// that is no registered file is still refused.
TEST_F(DataFns, KeyOfNoFileIsEmpty) {
    SysSlotSet(rt, SYS_CURFIL, 0);
    Run({
        {"KEY$()", ""},
        {"KEY$(0)", ""},
        {"KEY$(99)", ""},
        {"KEY$(-1;2)", ""},
        {"KEY$(0;1;2;1)", ""},
        {"FN#SLEN(KEY$(0))", ""},
        {"KEY$('articles')", "!128"},
        {"_CURFIL=articles;FILELOCATE('TOP');KEY$(0)", "A001    "},
        {"KEY$(99;2)", "Red umbrella                            "},
        {"_CURFIL=31;KEY$(0)", "!151"},
    });
}

TEST_F(DataFns, FindCreatesFromAClearedRecord) {
    Run({
        {"FN#FLEN('articles')", "10"},
        // Status 2: a new record with only its key.
        {"FILEFIND('D001';articles;1;4)", ""},
        {"FN#FLEN('articles')", "11"},
        {"FILEFIND('D001';articles;1;0)", ""},
        {"FN$TRIM(DESCRIPTION{articles})", ""},
        // Status 1 with flag 2 reads the next record; the new one must not
        // copy it.
        {"_LASTKEY=4;FILEFIND('A0015';articles;1;6)", ""},
        {"FILEFIND('A0015';articles;1;0)", ""},
        {"FN$TRIM(CODE{articles})+'/'+FN$TRIM(DESCRIPTION{articles})", "A0015/"},
        {"FN#FLEN('articles')", "12"},
        {"FILEFIND('A002';articles;1;0)", ""},
        {"FN$TRIM(DESCRIPTION{articles})", "Blue umbrella"},
        {"FILEFIND('A001';articles;1;4)", ""},
        {"FN#FLEN('articles')", "12"},
    });
}

// Counting the records puts the file back where it was: both images and its
// place in the index.
TEST_F(DataFns, CountingLeavesTheFileAsItWas) {
    ASSERT_EQ(Line("FILEFIND('B001';articles;1;0)"), "");
    ASSERT_EQ(Line("DESCRIPTION{articles}='Changed'"), "Changed");
    std::string current = RecordImage(rt, 1, 1).str(), saved = RecordImage(rt, 1, 2).str();
    EXPECT_EQ(Line("FN#FLEN('articles')"), "10");
    EXPECT_EQ(RecordImage(rt, 1, 1).str(), current);
    EXPECT_EQ(RecordImage(rt, 1, 2).str(), saved);
    EXPECT_EQ(Line("IER(articles)"), "");
    EXPECT_EQ(Line("FILELOCATE('NXT';articles);FN$TRIM(CODE{articles})"), "B002");
    EXPECT_EQ(Line("FN#FLEN('1')"), "10");
    // A name that is no data file is a file's byte length.
    dir.Write("five.txt", "12345");
    EXPECT_EQ(Line("FN#FLEN('five.txt')"), "5");
    EXPECT_EQ(Line("FN#FLEN('nosuch.txt')"), "");
}

TEST_F(DataFns, Relations) {
    // Invoices relate to articles (relation 1, by ART_CODE) and to customers.
    Run({
        {"ART_CODE{invoices}='A003';FILEREL(invoices;articles;1;0)", ""},
        {"FN$TRIM(DESCRIPTION{articles})", "Green umbrella"},
        {"_RELRES", ""},
        {"FILEREL(invoices;articles;1;0;STOCK{articles}=7)", ""},
        {"FILEFIND('A001';articles;1;0);FILEFIND('A003';articles;1;0);STOCK{articles}", "7"},
        {"ART_CODE{invoices}='A0035';FILEREL(invoices;articles;1;0)", "1"},
        {"FN#FLEN('articles')", "10"},
        // Flag 2 kept (last key Page Down) reads the next record; creating
        // must still start from a cleared record.
        {"_LASTKEY=29;FILEREL(invoices;articles;1;6;FAMILY{articles}='NEW')", "1"},
        {"_RELRES", "4"},
        {"FN#FLEN('articles')", "11"},
        {"FILEFIND('A0035';articles;1;0)", ""},
        {"FN$TRIM(DESCRIPTION{articles})+'/'+FN$TRIM(FAMILY{articles})", "/NEW"},
        // Flags 4 and 8: the record found is deleted.
        {"FILEREL(invoices;articles;1;12)", ""},
        {"_RELRES", "12"},
        {"FILEFIND('A0035';articles;1;0)", "1"},
        {"FN#FLEN('articles')", "10"},
        {"FILEREL(invoices;articles;9;0)", "!163"},
        {"FILEREL(invoices;articles)", "!147"},
        // With _UPSTAT bit 32 every matching record is updated in place.
        {"_UPSTAT=33;ART_CODE{invoices}='A005';FILEREL(invoices;articles;1;0;STOCK{articles}=[2+7])", ""},
        {"_UPSTAT=1;FILEFIND('A005';articles;1;0);STOCK{articles}", "9"},
    });
    // With _UPSTAT bit 4 and flag 4 the relational-update hook answers.
    rt.eval.hooks.relationUpdate = &FakeRelationUpdate;
    EXPECT_EQ(Line("_UPSTAT=5;FILEREL(invoices;articles;1;4;X=1)"), "7");
    EXPECT_EQ(g_relationCall, "3,1,1,5,X=1");
    EXPECT_EQ(Line("_UPSTAT=1;FILEREL(invoices;articles;1;4)"), "");
}

TEST_F(DataFns, FileSets) {
    Run({
        {"FILESEL('nosuch')", "!166"},
        {"FILESEL('articles;1')", ""},
        {"_CURFIL", "1"},
        {"FILESEL('RESTORE')", "2"},
        {"FILEFIND('A001';articles;1;0)", ""},
        {"FILESEL('RESTORE')", ""},
        {"FILEFIND('A001';articles;1;0)", "!169"},
        {"FILESEL('RESTORE')", "!141"},
    });
    EXPECT_EQ(DataOpenMode(rt, 1), 0);
    EXPECT_EQ(DataOpenMode(rt, 2), 0);
}

TEST_F(DataFns, RecordSetOfAKeyRange) {
    // Articles from A up to A, priced above 10, at most three.
    ASSERT_EQ(Line("FILEFIND('B002';articles;1;0)"), "");
    std::string before = RecordImage(rt, 1, 3).str();
    ASSERT_EQ(BuildRecordSet(rt, 1, 1, T("A"), T("A"), 3, 0, T("PRICE{articles}>10")), 0);
    EXPECT_EQ(RecordImage(rt, 1, 3).str(), before);
    ASSERT_EQ(RecordSetCount(rt, 1), 3);
    std::vector<std::string> codes;
    for (int r = 0; r < 3; ++r) {
        ASSERT_EQ(ReadRecordSetRow(rt, 1, 3, r), 0);
        codes.push_back(Line("FN$TRIM(CODE{articles})"));
        EXPECT_FALSE(RecordChanged(rt, 1));
    }
    EXPECT_EQ(codes, (std::vector<std::string>{"A001", "A002", "A004"}));
    EXPECT_EQ(ReadRecordSetRow(rt, 1, 3, 3), ST_DATAOUTBOUND);
    EXPECT_EQ(ReadRecordSetRow(rt, 1, 3, -1), ST_DATAOUTBOUND);
    // A row read can be changed and written back.
    ASSERT_EQ(ReadRecordSetRow(rt, 1, 3, 1), 0);
    ASSERT_EQ(Line("STOCK{articles}=3"), "3");
    ASSERT_EQ(DataUpdate(rt, 1), 0);
    EXPECT_EQ(Line("FILEFIND('A002';articles;1;0);STOCK{articles}"), "3");
    // The set belongs to articles.
    EXPECT_EQ(RecordSetCount(rt, 2), 0);
    EXPECT_EQ(ReadRecordSetRow(rt, 2, 3, 0), ST_DATAOUTBOUND);
    EXPECT_EQ(ReleaseRecordSet(rt, 2), ST_DATAOUTBOUND);
    EXPECT_EQ(RecordSetCount(rt, 1), 3);
    EXPECT_EQ(ReleaseRecordSet(rt, 1), 0);
    EXPECT_EQ(RecordSetCount(rt, 1), 0);

    // Without a limit: every A; mode 2 skips the keys that begin with A.
    ASSERT_EQ(BuildRecordSet(rt, 1, 1, T("A"), T("A"), -1, 0, TextEmpty()), 0);
    EXPECT_EQ(RecordSetCount(rt, 1), 6);
    ASSERT_EQ(BuildRecordSet(rt, 1, 1, T("A"), TextEmpty(), -1, 2, TextEmpty()), 0);
    EXPECT_EQ(RecordSetCount(rt, 1), 4);
    ASSERT_EQ(ReadRecordSetRow(rt, 1, 1, 0), 0);
    EXPECT_EQ(Line("FN$TRIM(CODE{articles})"), "B001");
    // The next key carries into the byte before: after "A\xFF" comes "B".
    ASSERT_EQ(BuildRecordSet(rt, 1, 1, TextView(std::string("A\xFF", 2)), TextEmpty(), -1, 2, TextEmpty()), 0);
    EXPECT_EQ(RecordSetCount(rt, 1), 4);
    EXPECT_EQ(BuildRecordSet(rt, 1, 1, TextEmpty(), TextEmpty(), -1, 2, TextEmpty()), ST_ENDOFFILE);
    EXPECT_EQ(BuildRecordSet(rt, 1, 1, TextView(std::string("\xFF\xFF", 2)), TextEmpty(), -1, 2, TextEmpty()),
              ST_ENDOFFILE);
    EXPECT_EQ(RecordSetCount(rt, 1), 0);
}

TEST_F(DataFns, RecordSetFailures) {
    ASSERT_EQ(Line("FILEFIND('B002';articles;1;0)"), "");
    std::string before = RecordImage(rt, 1, 3).str();
    // No row: 2, and the buffer as it was.
    EXPECT_EQ(BuildRecordSet(rt, 1, 1, T("X"), T("X"), -1, 0, TextEmpty()), ST_ENDOFFILE);
    EXPECT_EQ(RecordImage(rt, 1, 3).str(), before);
    EXPECT_EQ(BuildRecordSet(rt, 1, 1, T("A"), T("A"), -1, 0, T("PRICE{articles}>1000")), ST_ENDOFFILE);
    EXPECT_EQ(RecordImage(rt, 1, 3).str(), before);
    // A failing condition is the result, never "no rows".
    EXPECT_EQ(BuildRecordSet(rt, 1, 1, T("A"), T("A"), -1, 0, T("1/0+'x'")), ST_TYPEMISMATCH);
    EXPECT_EQ(RecordImage(rt, 1, 3).str(), before);
    EXPECT_EQ(RecordSetCount(rt, 1), 0);
    EXPECT_EQ(BuildRecordSet(rt, 1, 9, T("A"), T("A"), -1, 0, TextEmpty()), ST_BADINPUTDATA);
    SysSlotSet(rt, SYS_CURFIL, 0);
    EXPECT_EQ(BuildRecordSet(rt, 0, 1, T("A"), T("A"), -1, 0, TextEmpty()), ST_BADFILENUMBER);
    // A second build replaces the first, whatever its file.
    ASSERT_EQ(BuildRecordSet(rt, 1, 1, T("B"), T("B"), -1, 0, TextEmpty()), 0);
    EXPECT_EQ(RecordSetCount(rt, 1), 3);
    EXPECT_EQ(BuildRecordSet(rt, 2, 1, TextEmpty(), TextEmpty(), -1, 0, TextEmpty()), ST_ENDOFFILE);
    EXPECT_EQ(RecordSetCount(rt, 1), 0);
    // The loop limit holds for scans too.
    rt.funcs.loopLimit = 3;
    EXPECT_EQ(BuildRecordSet(rt, 1, 1, T("A"), T("A"), -1, 0, T("CODE{articles}=='A006'")), ST_LOOPFAILURE);
    EXPECT_EQ(RecordImage(rt, 1, 3).str(), before);
}

// `tessera eval -C DIR` opens the application's data files, so that a record
// of the sample data is found and its fields printed.
TEST(DataFnsTool, EvalFindsASampleRecord) {
    tessera::testing::TempDir app;
    for (const char* name : {"QVDICC.DAT", "QVREL.DAT"}) {
        std::ifstream in(std::string(TESSERA_SOURCE_DIR "/apps/rubrella/") + name, std::ios::binary);
        app.Write(name, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    {
        Runtime rt;
        tool::EvalOptions o;
        o.folder = app.path().string();
        ASSERT_EQ(tool::EvalStart(rt, o), 0) << ErrorDetail(rt).str();
        ASSERT_EQ(tool::EvalOneLine(rt, "FILESEL('articles;8')").text, "2");
        for (const Article& a : kArticles) {
            ASSERT_EQ(ClearRecord(rt, 1, CLEAR_BOTH), 0);
            ASSERT_EQ(SetField(rt, 1, 1, T(a.code)), 0);
            ASSERT_EQ(SetField(rt, 1, 2, T(a.descrip)), 0);
            ASSERT_EQ(DataInsert(rt, 1), 0);
        }
        ASSERT_EQ(tool::EvalOneLine(rt, "FILESEL('RESTORE')").text, "");
    }
    ASSERT_TRUE(std::filesystem::exists(app.path() / "articles.FD"));
    std::string out = (app.path() / "out.txt").string();
    std::string cmd = std::string("'") + TESSERA_BINARY_DIR "/tools/tessera/tessera' eval -C '" +
                      app.path().string() +
                      "' \"FILEFIND('A001';articles;1;0)\" \"FN\\$TRIM(DESCRIPTION{articles})\" "
                      "\"FILEFIND('B003';articles;1;0)\" \"DESCRIPTION{articles}\" > '" + out + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    EXPECT_EQ(lines, (std::vector<std::string>{"", "Red umbrella", "", "Rain hat" + std::string(32, ' ')}));
}
