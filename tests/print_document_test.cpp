// Print documents and report runs on Rubrella's dictionary, with records the
// test writes and documents written beside them: placement, detail blocks,
// page breaks, footers, totals, copies, and documents that must end.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/slots.h"
#include "datafile/data_ops.h"
#include "datafile/dictionary.h"
#include "datafile/fnfiles.h"
#include "datafile/recordbuffer.h"
#include "expr/eval.h"
#include "host/runtime.h"
#include "print/document.h"
#include "print/report.h"
#include "proc/params.h"
#include "tests/tempdir.h"
#include "tools/tessera/eval_session.h"

using namespace tessera;

namespace {

// Single control bytes that the documents below put between a line's text and its expression list.
// In these tests B marks block lines printed once per record, R marks the total and the repeated
// group footer, O marks other lines with expressions, and a doubled O marks the page footers.
const std::string O = "\x17", R = "\x18", B = "\x19";

// A document line: page line, column, then the rest.
std::string L(int line, int column, const std::string& rest) {
    char head[16];
    // Gives the five-digit head, the page line in two digits and the column in three, each taken
    // modulo its width. So L(5, 10, "XYZ") gives "05010XYZ" and L(1, 0, ...) gives "01000...".
    // Sixteen bytes hold the digits and the terminator even if a negative argument adds minus
    // signs.
    std::snprintf(head, sizeof head, "%02d%03d", line % 100, column % 1000);
    return head + rest;
}

std::string Source(const std::string& rel) {
    // Reads the file in binary mode, so its CR LF line ends reach the printer unchanged.
    std::ifstream in(std::string(TESSERA_SOURCE_DIR "/") + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Doc(const std::vector<std::string>& lines) {
    std::string out;
    // Every line, the last one too, ends in CR LF, the line end that Lines splits on.
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    // A final CR LF gives no empty entry, because the loop stops once at reaches the size, while
    // text after the last CR LF still becomes a line. Trailing blanks are cut so padded output
    // compares with short expected strings: "A01 \r\n\r\n" gives {"A01", ""}.
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string l = text.substr(at, end - at);
        while (!l.empty() && l.back() == ' ') l.pop_back();
        out.push_back(l);
        // Skips the two bytes of CR LF. When no CR LF was found this steps past the end and the
        // loop ends.
        at = end + 2;
    }
    return out;
}

struct PrintDoc : ::testing::Test {
    // dir is declared before cwd, so the working folder moves into the temporary folder after it
    // exists and is restored, in reverse order of destruction, before the folder goes away.
    // Relative names such as doc.txt and out.txt therefore land in it.
    tessera::testing::TempDir dir;
    tessera::testing::ScopedCwd cwd{dir.path()};
    Runtime rt;

    // Each step is asserted, so a failing start ends the test before any record is written. The
    // selection of customers, invoices and articles must answer "2". The tests then write articles
    // through file 1 and invoices through file 3.
    void SetUp() override {
        tool::EvalOptions o;
        ASSERT_EQ(tool::EvalStart(rt, o), 0);
        ASSERT_EQ(LoadDictionary(rt, TextFromC(TESSERA_SOURCE_DIR "/apps/rubrella"), TextFromC("QV"), TextEmpty()),
                  0);
        ASSERT_EQ(DefineFileVariables(rt), 0);
        ASSERT_EQ(Eval("FILESEL('customers;8,invoices;8,articles;8')"), "2");
    }

    std::string Eval(const std::string& expr) { return tool::EvalOneLine(rt, expr).text; }

    // Articles A01.. with a family each and stock = the number.
    void Articles(const std::vector<std::string>& families) {
        // Codes are "A" plus the number padded to two digits: index 0 gives "A01" and index 11
        // gives "A12". From the hundredth record on, the code grows to four characters ("A100").
        // The stock written is the same number as text.
        for (std::size_t i = 0; i < families.size(); ++i) {
            std::string code = std::to_string(i + 1);
            Article("A" + std::string(2 - std::min<std::size_t>(code.size(), 2), '0') + code, families[i], code);
        }
        // Repositions file 1 after the inserts with the same move that the looping tests repeat
        // before each print.
        ASSERT_EQ(DataMove(rt, 1, 0x24), 0);
    }
    void Article(const std::string& code, const std::string& family, const std::string& stock) {
        // Each record starts from a cleared buffer, so no field of the previous insert carries
        // over. Fields 1, 2, 3 and 6 take the code, a name built from it, the family and the
        // stock. Inside this void helper a failing ASSERT returns only from the helper, and the
        // calling test goes on.
        ASSERT_EQ(ClearRecord(rt, 1, CLEAR_BOTH), 0);
        ASSERT_EQ(SetField(rt, 1, 1, TextView(code)), 0);
        ASSERT_EQ(SetField(rt, 1, 2, TextView("Article " + code)), 0);
        ASSERT_EQ(SetField(rt, 1, 3, TextView(family)), 0);
        ASSERT_EQ(SetField(rt, 1, 6, TextView(stock)), 0);
        ASSERT_EQ(DataInsert(rt, 1), 0);
    }

    // Prints a document over the current file: the status, the lines in *out.
    StatusCode Print(const std::string& doc, const std::string& device, std::vector<std::string>* out,
                     const std::string& copies = "", const std::string& settings = "") {
        // The device options follow the output name after a blank. The output is read back and
        // split even when the print fails, so a test can check what a failing run left.
        dir.Write("doc.txt", doc);
        DocumentRequest q;
        q.device = "out.txt " + device;
        q.document = "doc.txt";
        q.upperKey = "\xFF";
        q.copies = copies;
        q.settings = settings;
        StatusCode st = PrintDocument(rt, q);
        *out = Lines(dir.Read("out.txt"));
        return st;
    }
};

const std::string kCode = "\\\\\\";  // a text picture of three positions

// The page header (lines 1 and 2), a block of codes and stocks from line 3,
// and a footer at line 9 repeated on every page.
std::string PagedDocument(const std::string& blockOptions, const std::string& footerOptions = "") {
    // The block options are appended to the block line's expression list and the footer options
    // after the footer's markers, so a case can add a setting such as /MAXLINE% to an otherwise
    // fixed page.
    return Doc({
        L(1, 1, "Page|##" + O + ",_DEVPAG"),
        L(2, 1, "Code Stock"),
        L(3, 1, kCode + "|####" + B + "CODE{articles},STOCK{articles}" + blockOptions),
        L(9, 1, "-- end of page" + O + O + footerOptions),
    });
}

}  // namespace

TEST_F(PrintDoc, LinesAndDirectivesPrintWhereTheySay) {
    Articles({"X"});  // a pass prints when the current file has a record
    dir.Write("lines.txt", Doc({L(1, 1, "included"), "     :INCLUDE 'deeper.txt'"}));
    dir.Write("deeper.txt", Doc({L(2, 1, "deeper")}));
    dir.Write("dynamic.txt", "1\tdynamic one\r\n0\tnot printed\r\n");
    std::vector<std::string> out;
    EXPECT_EQ(Print(Doc({"     :INCLUDE 'lines.txt'", L(3, 1, "third"), L(5, 10, "XYZ"),
                         L(0, 1, "0\tnever"), "     :DYNAMIC_LINE 'dynamic.txt'"}),
                    "/LP=0", &out),
              0)
        << ErrorDetail(rt).str();
    std::vector<std::string> want = {"included", "deeper", "third", "", "         XYZ", "dynamic one"};
    EXPECT_EQ(out, want);
}

TEST_F(PrintDoc, StepsBetweenRecords) {
    Articles({"X", "X", "X"});
    struct Case {
        const char* options;
        std::vector<std::string> want;
    } cases[] = {
        {"", {"A01 1", "A02 2", "A03 3"}},
        {" /LINESTEP%=2", {"A01 1", "", "A02 2", "", "A03 3"}},
        {" /LINESTEP%=2 /EXTRASTEP%=1", {"", "A01 1", "", "", "A02 2", "", "", "A03 3"}},
    };
    for (const Case& c : cases) {
        // Each case starts again from the same position, since the previous print has read through
        // the file.
        ASSERT_EQ(DataMove(rt, 1, 0x24), 0);
        std::vector<std::string> out;
        // The "|" prints a blank and "#" gives the stock one position, so record 1 prints as "A01
        // 1".
        EXPECT_EQ(Print(Doc({L(1, 1, kCode + "|#" + B + "CODE{articles},STOCK{articles}" + c.options)}), "/LP=0", &out),
                  0);
        EXPECT_EQ(out, c.want) << c.options;
    }
}

TEST_F(PrintDoc, FullPagesBreakWithFootersAndHeaders) {
    Articles({"X", "X", "X", "X", "X", "X", "X"});
    std::vector<std::string> out;
    // Records on lines 3 to 7 (the footer at 9 less 2): five on page 1.
    ASSERT_EQ(Print(PagedDocument(""), "/LP=10", &out), 0);
    std::vector<std::string> want = {"Page  1", "Code Stock", "A01    1", "A02    2", "A03    3", "A04    4",
                                     "A05    5", "", "-- end of page", "",
                                     "Page  2", "Code Stock", "A06    6", "A07    7", "", "", "", "",
                                     "-- end of page", ""};
    EXPECT_EQ(out, want);
}

TEST_F(PrintDoc, BreakStartsAGroupOnANewPage) {
    Articles({"X", "X", "Y", "Y", "Y"});
    std::vector<std::string> out;
    // A break at each change of family (remembered in F$ by the block line).
    std::string doc = Doc({
        L(1, 1, "Family|\\" + O + ",F$=FAMILY{articles}"),
        L(2, 1, kCode + "|####" + B + "CODE{articles},STOCK{articles} /BREAK$=FAMILY{articles}<>F$"),
        L(8, 1, "-- end of group" + O + O),
    });
    ASSERT_EQ(Print(doc, "/LP=8", &out), 0);
    std::vector<std::string> want = {"Family X", "A01    1", "A02    2", "", "", "", "", "-- end of group",
                                     "Family Y", "A03    3", "A04    4", "A05    5", "", "", "", "-- end of group"};
    EXPECT_EQ(out, want);
}

TEST_F(PrintDoc, ContinueKeepsTheBlockOnThePageBelowTheGroupFooter) {
    Articles({"X", "X", "Y", "Y", "Z"});
    std::vector<std::string> out;
    // The block line remembers the family it printed in F$; a change of
    // family prints the group footer (a relative repeat line) below the last
    // record, and while the footer ends above line 6 of 10 the next group
    // follows on the same page.
    std::string doc = Doc({
        L(1, 1, "Stock list|##" + O + ",_DEVPAG"),
        L(2, 1, kCode + "|####|\\" + B + "CODE{articles},STOCK{articles},F$=FAMILY{articles} /BREAK$=FAMILY{articles}<>F$"),
        L(3, 1, "-- group|\\" + R + R + ",F$ /CONTINUE%=-4"),
    });
    ASSERT_EQ(Print(doc, "/LP=10", &out), 0) << ErrorDetail(rt).str();
    std::vector<std::string> want = {"Stock list  1", "A01    1 X", "A02    2 X", "-- group X", "A03    3 Y",
                                     "A04    4 Y", "-- group Y", "", "", "",
                                     "Stock list  2", "A05    5 Z", "-- group Z", "", "", "", "", "", "", ""};
    EXPECT_EQ(out, want);
}

TEST_F(PrintDoc, TotalsAddUpAndCopiesRepeatThePages) {
    Articles({"X", "X", "X"});
    std::vector<std::string> out;
    std::string doc = Doc({
        L(1, 1, "Page|##" + O + ",_DEVPAG"),
        L(2, 1, kCode + "|####" + B + "CODE{articles},STOCK{articles} /TOTALBASE%=10 /MAXLINE%=4"),
        L(4, 1, "Sum|####" + R + ",_#(11)"),
    });
    ASSERT_EQ(Print(doc, "/LP=6", &out, "1"), 0);
    // Two copies, each from page 1, the totals cleared between them.
    std::vector<std::string> page = {"Page  1", "A01    1", "A02    2", "A03    3", "", "Sum    6"};
    std::vector<std::string> want = page;
    want.insert(want.end(), page.begin(), page.end());
    EXPECT_EQ(out, want);
}

// Each of these ends with a status, and prints every record.
TEST_F(PrintDoc, DocumentsThatCouldNotEndEnd) {
    Articles({"X", "X", "X"});
    struct Case {
        const char* name;
        std::string doc;
        std::string device;
        StatusCode status;
        std::size_t records;
    } cases[] = {
        {"a block with no page length", PagedDocument(" /MAXLINE%=-5"), "/LP=0", 0, 3},
        {"a header taller than MAXLINE%", PagedDocument(" /MAXLINE%=1"), "/LP=10", 0, 3},
        {"a page line far past the page", Doc({L(99, 1, "far"), L(98, 200, "wide")}) + PagedDocument(""), "/LP=10",
         0, 3},
        {"column 000", Doc({L(1, 0, "at column 1")}) + PagedDocument(""), "/LP=10", 0, 3},
        {"a document that includes itself", Doc({L(1, 1, "x"), "     :INCLUDE 'doc.txt'"}), "/LP=10",
         ST_LOOPFAILURE, 0},
    };
    // Each case starts from the same record position, since each print reads the file through.
    for (const Case& c : cases) {
        ASSERT_EQ(DataMove(rt, 1, 0x24), 0);
        std::vector<std::string> out;
        EXPECT_EQ(Print(c.doc, c.device, &out), c.status) << c.name;
        std::size_t records = 0;
        // Counts lines starting with "A0", which only the record lines A01 to A03 do. The
        // self-including document has no block line, so it prints no record.
        for (const std::string& l : out) records += l.rfind("A0", 0) == 0;
        EXPECT_EQ(records, c.records) << c.name;
    }
}

TEST_F(PrintDoc, PassesThatRepeatForEverStop) {
    Articles({"X"});
    // With the loop limit lowered to four, the run with settings ",,1" must stop with
    // ST_LOOPFAILURE, having printed one line per pass.
    rt.funcs.loopLimit = 4;
    std::vector<std::string> out;
    EXPECT_EQ(Print(Doc({L(1, 1, "again")}), "/LP=0", &out, "", ",,1"), ST_LOOPFAILURE);
    EXPECT_EQ(out.size(), 4u);
}

TEST_F(PrintDoc, AnInvoiceOfThirtyLinesOnPagesOfTwentyFourLines) {
    // The first insert is the invoice's header record. The thirty that follow share its number
    // 000201 in field 1 and are numbered 1 to 30 in field 2.
    ASSERT_EQ(ClearRecord(rt, 3, CLEAR_BOTH), 0);
    for (const auto& [n, v] : std::vector<std::pair<int, std::string>>{{1, "000201"}, {3, "20261201"}, {4, "000001"}})
        ASSERT_EQ(SetField(rt, 3, n, TextView(v)), 0);
    ASSERT_EQ(DataInsert(rt, 3), 0);
    for (int i = 1; i <= 30; ++i) {
        ASSERT_EQ(ClearRecord(rt, 3, CLEAR_BOTH), 0);
        ASSERT_EQ(SetField(rt, 3, 1, TextFromC("000201")), 0);
        ASSERT_EQ(SetField(rt, 3, 2, TextView(std::to_string(i))), 0);
        ASSERT_EQ(SetField(rt, 3, 8, TextFromC("A001")), 0);
        ASSERT_EQ(SetField(rt, 3, 10, TextFromC("1")), 0);
        // Field 13 runs from 1 to 30 over the lines. The total expected below, 465.00, equals 30 ×
        // 31 / 2.
        ASSERT_EQ(SetField(rt, 3, 13, TextView(std::to_string(i))), 0);
        ASSERT_EQ(DataInsert(rt, 3), 0);
    }
    ASSERT_EQ(Eval("FILEFIND('000201';invoices;1;2)"), "");
    SetCurrentFile(rt, 3);
    // The document is copied into the temporary folder, which is the working folder, and printed
    // there by its bare name.
    dir.Write("QVINVPRN.PDC", Source("apps/rubrella/QVINVPRN.PDC"));
    DocumentRequest q;
    q.device = "out.txt /LP=24 /WD=60";
    q.document = "QVINVPRN.PDC";
    q.upperKey = "000201";
    ASSERT_EQ(PrintDocument(rt, q), 0) << ErrorDetail(rt).str();
    std::vector<std::string> out = Lines(dir.Read("out.txt"));
    // Lines 8 to 21 of each page hold invoice lines (14, 14 and 2), each page
    // has the invoice's header and footer, the total comes once, at the end.
    ASSERT_EQ(out.size(), 72u);
    int lines = 0, totals = 0;
    for (int page = 0; page < 3; ++page) {
        // Index page * 24 is the first line of each page, and page * 24 + 22 is its 23rd line,
        // where the footer shows the invoice number and page.
        EXPECT_EQ(out[page * 24].substr(0, 23), "Rubrella INVOICE 000201") << page;
        EXPECT_NE(out[page * 24 + 22].find("000201 Page   " + std::to_string(page + 1)), std::string::npos) << page;
    }
    for (const std::string& l : out) {
        // Each invoice line shows the article code A001 with a blank on each side. Counting those
        // finds all 30 lines spread 14, 14 and 2 over the pages.
        lines += l.find(" A001 ") != std::string::npos;
        if (l.find("Total") != std::string::npos) {
            ++totals;
            EXPECT_NE(l.find("465.00"), std::string::npos) << l;
        }
    }
    EXPECT_EQ(lines, 30);
    EXPECT_EQ(totals, 1);
}

TEST_F(PrintDoc, KeysWithQuotesStayInsideTheirLiterals) {
    // The default end of a block compares the key with the upper key text.
    for (const char* code : {"O'BRIEN", "O'BRIEN2", "P\"Q'R", "P\"Q'R2", "S"}) Article(code, "X", "1");
    for (const std::string upper : {"O'BRIEN", "P\"Q'R"}) {
        ASSERT_EQ(DataFind(rt, 1, 1, upper, POS_READ_NEXT), 0);
        dir.Write("doc.txt", Doc({L(1, 1, std::string(8, '\\') + B + "CODE{articles}")}));
        DocumentRequest q;
        q.device = "out.txt /LP=0";
        q.document = "doc.txt";
        q.upperKey = upper;
        // For each upper key, the block prints the code equal to it and the code that extends it
        // with "2", then stops before the next code. Eight positions fit the longest code,
        // "O'BRIEN2", and Lines cuts the blanks padding the shorter ones.
        EXPECT_EQ(PrintDocument(rt, q), 0) << upper << ": " << ErrorDetail(rt).str();
        std::vector<std::string> want = {upper, upper + "2"};
        EXPECT_EQ(Lines(dir.Read("out.txt")), want);
    }
    // QuoteLiteral keeps the text in single quotes and leaves the double quote inside. It splits
    // the text at each single quote and joins FN$CHRS(39) in its place. Evaluating the result
    // gives back the original text.
    EXPECT_EQ(QuoteLiteral("O'B\"X"), "('O'+FN$CHRS(39)+'B\"X')");
    EXPECT_EQ(Eval(QuoteLiteral("O'B\"X")), "O'B\"X");
}

TEST_F(PrintDoc, StartConditionFalsePrintsNothing) {
    std::vector<std::string> out;
    // A start condition of "0" in the settings ends the print with ST_OUTOFDATA, and out.txt is
    // never created.
    EXPECT_EQ(Print(Doc({L(1, 1, "x")}), "", &out, "", "0"), ST_OUTOFDATA);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.txt"));
}

TEST_F(PrintDoc, FilesThatCannotBeOpenedEndTheRunAndTheFilesAreAsBefore) {
    // The open-file states are taken before the report, so the comparison afterwards shows that
    // the failed open changed nothing.
    const std::uint16_t states = OpenFileStates(rt);
    ASSERT_TRUE(DataIsOpen(rt, 1));
    dir.Write("doc.txt", Doc({L(1, 1, "x")}));
    // The empty text pushed before RunReport and popped after it keeps the parameter text stack at
    // its former depth. The last test checks that this stack ends empty.
    SlotPush(rt, kParamTextStack, TextEmpty());
    // The second name in the open list cannot be opened, so the report ends with ST_OUTOFDATA.
    // File 3, not named in the list, must still be open afterwards.
    EXPECT_EQ(RunReport(rt, "out.txt", "doc.txt", "", "articles,nosuch", "", REPORT_NO_DIALOG), ST_OUTOFDATA);
    SlotPop(rt, kParamTextStack);
    EXPECT_EQ(OpenFileStates(rt), states);
    EXPECT_TRUE(DataIsOpen(rt, 1));
    EXPECT_TRUE(DataIsOpen(rt, 3));
}

TEST_F(PrintDoc, OpenFilesOfTheReportAreRestoredAfterIt) {
    Articles({"X", "Y"});
    const std::uint8_t articles = DataOpenMode(rt, 1), invoices = DataOpenMode(rt, 3);
    const std::uint16_t states = OpenFileStates(rt);
    dir.Write("doc.txt", Doc({L(1, 1, kCode + B + "CODE{articles}")}));
    SlotPush(rt, kParamTextStack, TextEmpty());
    // Articles read-only and current, every other file closed while it runs.
    EXPECT_EQ(RunReport(rt, "out.txt /LP=0", "doc.txt", "", "articles;1", "FN$TRIM(FAMILY{1})=='Y'", REPORT_NO_DIALOG), 0)
        << ErrorDetail(rt).str();
    SlotPop(rt, kParamTextStack);
    // The filter keeps only the record whose trimmed family is Y, so only A02 prints. Afterwards
    // both files are back in the open modes they had.
    EXPECT_EQ(Lines(dir.Read("out.txt")), std::vector<std::string>{"A02"});
    EXPECT_EQ(DataOpenMode(rt, 1), articles);
    EXPECT_EQ(DataOpenMode(rt, 3), invoices);
    EXPECT_EQ(OpenFileStates(rt), states);
}

// The menus' Report task: a quick report "device:document", a second item
// that is a number, and the auxiliary files of AUXLOAD$.
TEST_F(PrintDoc, QuickReportsAndAuxiliaryFiles) {
    Articles({"X", "Y"});
    dir.Write("doc.txt", Doc({L(1, 1, kCode + B + "CODE{articles}")}));
    // The device holds a blank, so it is quoted before the colon that separates it from the
    // document.
    EXPECT_EQ(ReportTask(rt, TextFromC("'out.txt /LP=0':doc.txt,FILE=articles")), 0) << ErrorDetail(rt).str();
    EXPECT_EQ(Lines(dir.Read("out.txt")), (std::vector<std::string>{"A01", "A02"}));
    // A second item that is a number instead of FILE=... is refused with ST_SINTAXERROR.
    EXPECT_EQ(ReportTask(rt, TextFromC("doc.txt,3")), ST_SINTAXERROR);

    // The parameter file names a document, a device, a file to open and an auxiliary file that
    // does not exist. The run fails with ST_UNDEFINED before aux.txt is written, and neither the
    // count of slot 37 nor the parameter text stack keeps anything from the attempt.
    dir.Write("AUX.PPN", "00 DOCNAME$=doc.txt\r\n00 DEVICE$=aux.txt\r\n00 OPEN$=articles\r\n"
                         "00 AUXLOAD$=nosuch.txt;1\r\n");
    const std::uint16_t queued = SlotCount(rt, 37);
    EXPECT_EQ(ReportFromParameterFile(rt, "AUX.PPN", REPORT_NO_DIALOG, nullptr), ST_UNDEFINED);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "aux.txt"));
    EXPECT_EQ(SlotCount(rt, 37), queued);
    EXPECT_EQ(SlotCount(rt, kParamTextStack), 0);
}
