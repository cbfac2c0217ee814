// The data dictionary: loading, refusing malformed lines, includes, default
// keys, and the queries over the definitions.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/slots.h"
#include "core/textops.h"
#include "datafile/dictionary.h"
#include "datafile/recordbuffer.h"
#include "tests/dictsupport.h"

using namespace tessera;
using namespace tessera::testing;

namespace {

constexpr std::size_t kAuxStat = 0, kCurFil = 2, kCompat = 20;

// A key segment as a zero-based byte start and a length; the defaulted equality lets EXPECT_EQ
// compare whole vectors of segments.
struct Seg {
    int start, length;
    bool operator==(const Seg&) const = default;
};

// Copies the segments of key k of file f; a key that KeyDefOf does not find gives an empty vector,
// so a missing key compares equal to {}.
std::vector<Seg> Segments(Runtime& rt, int f, int k) {
    std::vector<Seg> out;
    if (const KeyDef* key = KeyDefOf(rt, f, k))
        for (int i = 0; i < key->segmentCount; ++i)
            out.push_back({key->segments[i].start, key->segments[i].length});
    return out;
}

// Turns a TextRef into a std::string so that gtest can compare it and print it.
std::string Str(TextRef t) { return t.str(); }

// Two files: articles (CODE 6, DESCRIP 30, PRICE 10) and lines (DOC 5, N_LINE 3, QTY 6).
const std::string kTwoFiles = DictText({
    FileLine("Articles"),
    FieldLine("CODE", 'A', 6),
    FieldLine("DESCRIP", 'A', 30),
    FieldLine("PRICE", '2', 10),
    FileLine("LINES", 2),
    FieldLine("DOC", 'C', 5),
    FieldLine("N_LINE", 'N', 3),
    FieldLine("QTY", '3', 6),
});

using DictLoad = DictFixture;

}  // namespace

// ---- Loading ---------------------------------------------------------------------------

TEST_F(DictLoad, FilesFieldsAndDefaultKeys) {
    Write("QVDICC.DAT", kTwoFiles);
    ASSERT_EQ(Load(), 0);
    ASSERT_EQ(FileCount(rt), 2);
    EXPECT_EQ(Str(FileName(rt, 1)), "articles");  // lower-cased
    EXPECT_EQ(Str(FileName(rt, 2)), "lines");
    // The names are joined with commas, which is why a comma inside a file name is refused further
    // down.
    EXPECT_EQ(Str(FileNameList(rt)), "articles,lines");
    EXPECT_EQ(FieldCount(rt, 1), 3);
    // Widths 6, 30 and 10 make a record of 46 bytes; the third field starts at 36.
    EXPECT_EQ(RecordLength(rt, 1), 46);
    EXPECT_EQ(FieldOffset(rt, 1, 3), 36);
    EXPECT_EQ(FieldWidth(rt, 1, 3), 10);
    EXPECT_EQ(FieldType(rt, 1, 3), '2');
    EXPECT_EQ(Str(FieldName(rt, 1, 2)), "DESCRIP");
    // Each field definition records its own file and its position in that file.
    EXPECT_EQ(FieldDefOf(rt, 2, 2)->file, 2);
    EXPECT_EQ(FieldDefOf(rt, 2, 2)->number, 2);
    // Default keys: up to the end of field 1, or of N_LINE.
    EXPECT_EQ(KeyCount(rt, 1), 1);
    EXPECT_EQ(Segments(rt, 1, 1), (std::vector<Seg>{{0, 6}}));
    // DOC is 5 wide and N_LINE 3, so the default key of lines covers bytes 0 to 7.
    EXPECT_EQ(Segments(rt, 2, 1), (std::vector<Seg>{{0, 8}}));
}

// Each key group is seven digits: a one-based start of four digits and a length of three, so
// 0007030 becomes {6, 30}.
TEST_F(DictLoad, RelKeysFollowTheDefaultKey) {
    Write("QVDICC.DAT", kTwoFiles);
    Write("QVREL.DAT", DictText({
                           "31<0001005>",
                           "31<0007030>",
                           // Six groups: the first five are kept.
                           "32<0001001000200100030010004001000500100060014>",
                           "62:1R1K1=CODE{2}",
                           "62 2R2K2:QTY{2}",
                       }));
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(KeyCount(rt, 1), 3);
    EXPECT_EQ(Segments(rt, 1, 2), (std::vector<Seg>{{0, 5}}));
    EXPECT_EQ(Segments(rt, 1, 3), (std::vector<Seg>{{6, 30}}));
    // File 2 already has its default key, so the key from the 32 line is key 2, and it holds only
    // the first five one-byte groups.
    EXPECT_EQ(Segments(rt, 2, 2), (std::vector<Seg>{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}));
    // The relation text of file 2 is built from both 62 lines as shown, and file 1 gets no
    // relation text.
    EXPECT_EQ(rt.dict.files[1].relations, "1R1K1=CODE{2}:QTY{2}");
    EXPECT_EQ(rt.dict.files[0].relations, "");
}

TEST_F(DictLoad, KeyLinesInsideDiccDecideTheDefaultKeys) {
    // File 1 gets its own key before any later file: no default key for it.
    // File 2 gets its default key when the key line for file 3 comes.
    Write("QVDICC.DAT", DictText({
                            FileLine("one"),
                            FieldLine("A", 'A', 4),
                            "31<0002002>",
                            FileLine("two"),
                            FieldLine("B", 'A', 3),
                            FileLine("three"),
                            FieldLine("C", 'A', 2),
                            "33<0001001>",
                        }));
    ASSERT_EQ(Load(), 0);
    // The group 0002002 starts at byte 2 counted from one, which is offset 1.
    EXPECT_EQ(Segments(rt, 1, 1), (std::vector<Seg>{{1, 2}}));
    EXPECT_EQ(KeyCount(rt, 1), 1);
    EXPECT_EQ(Segments(rt, 2, 1), (std::vector<Seg>{{0, 3}}));
    EXPECT_EQ(KeyCount(rt, 3), 1);
    EXPECT_EQ(Segments(rt, 3, 1), (std::vector<Seg>{{0, 1}}));
}

TEST_F(DictLoad, IncludeTakesThePlaceOfOneFile) {
    Write("QVDICC.DAT", DictText({
                            FileLine("first"),
                            FieldLine("F", 'A', 2),
                            "02*$*00CO",
                            FileLine("last", 3),
                            FieldLine("L", 'A', 7),
                            "31<0001001>",  // the included dictionary's last file
                            "32<0002003>",  // the file after the include
                        }));
    Write("QVREL.DAT", DictText({"32<0001002>"}));  // REL.DAT counts from file 1 again
    Write("CODICC.DAT", DictText({FileLine("inca"), FieldLine("X", 'N', 4), FileLine("incb"),
                                  FieldLine("Y", 'A', 9)}));
    // An included dictionary numbers its key lines from its own first file.
    Write("COREL.DAT", DictText({"32<0002004>"}));
    ASSERT_EQ(Load(), 0) << Detail();
    ASSERT_EQ(FileCount(rt), 4);
    EXPECT_EQ(Str(FileNameList(rt)), "first,inca,incb,last");
    EXPECT_EQ(Segments(rt, 1, 1), (std::vector<Seg>{{0, 2}}));
    EXPECT_EQ(KeyCount(rt, 1), 1);
    // QVREL.DAT numbers files by their final position, so its 32 line gives inca, now file 2, a
    // second key after its default one.
    EXPECT_EQ(Segments(rt, 2, 2), (std::vector<Seg>{{0, 2}}));
    EXPECT_EQ(KeyCount(rt, 2), 2);
    // The keys of incb come in load order: its default key over Y, then the key from COREL.DAT,
    // then the 31 key line in QVDICC.DAT.
    EXPECT_EQ(Segments(rt, 3, 1), (std::vector<Seg>{{0, 9}}));
    EXPECT_EQ(Segments(rt, 3, 2), (std::vector<Seg>{{1, 4}}));
    EXPECT_EQ(Segments(rt, 3, 3), (std::vector<Seg>{{0, 1}}));
    // The file after the include got its own key before any default key.
    EXPECT_EQ(KeyCount(rt, 4), 1);
    EXPECT_EQ(Segments(rt, 4, 1), (std::vector<Seg>{{1, 3}}));
}

// This covers lines ended by CR alone, by LF alone and by CR LF, a line holding only Ctrl-Z, and
// lines starting with 99 or 95, all of which are skipped before file y is read.
TEST_F(DictLoad, LineEndsCtrlZAndIgnoredLines) {
    std::string text = "99 a remark line that is ignored\n" + FileLine("x") + "\r" +
                       FieldLine("A", 'A', 3) + "\r\n\x1a\r\n" + "95 ignored too\n" + FileLine("y") +
                       "\n" + FieldLine("B", 'B', 2);  // no line end at the end
    Write("QVDICC.DAT", text);
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(FileCount(rt), 2);
    EXPECT_EQ(FieldCount(rt, 2), 1);
    EXPECT_EQ(KeyCount(rt, 2), 1);
}

TEST_F(DictLoad, LinesOfUpTo512BytesAreTaken) {
    // "61:" plus kDictLineMax - 3 bytes makes a line of exactly kDictLineMax bytes, and the "61:"
    // prefix is not kept in the relation text.
    std::string relation = "61:" + std::string(kDictLineMax - 3, 'r');
    Write("QVDICC.DAT", kTwoFiles);
    Write("QVREL.DAT", DictText({relation}));
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(rt.dict.files[0].relations.size(), kDictLineMax - 3);
    // A single byte more is refused, and the detail names the REL file and its line.
    Write("QVREL.DAT", DictText({relation + "r"}));
    EXPECT_EQ(Load(), ST_BADINPUTDATA);
    EXPECT_EQ(Detail(), Path("QVREL.DAT") + ", line 1");
}

TEST_F(DictLoad, KeepsNameCaseWithAuxStatBit8) {
    SysSlotSet(rt, kAuxStat, 8);
    Write("QVDICC.DAT", kTwoFiles);
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(Str(FileName(rt, 1)), "Articles");
    EXPECT_EQ(FileNumberByName(rt, TextFromC("Articles")), 1);
    EXPECT_EQ(FileNumberByName(rt, TextFromC("articles")), 0);
    EXPECT_EQ(FileNumberByName(rt, TextFromC("ARTICLES")), 0);
    // Here the names were stored as written, so LINES is kept in capitals, and once it is
    // lower-cased to lines the look-up no longer matches it.
    SysSlotSet(rt, kAuxStat, 0);
    // Without the bit the text is lower-cased before the look-up.
    EXPECT_EQ(FileNumberByName(rt, TextFromC("LINES")), 0);
}

// A missing QVDICC.DAT fails with the bare path as detail and no line number.
TEST_F(DictLoad, MissingDiccAndMissingRel) {
    EXPECT_EQ(Load(), ST_FILENOTFOUND);
    EXPECT_EQ(ErrorLocationGet(rt).module, MOD_DATAFILE);
    EXPECT_EQ(Detail(), Path("QVDICC.DAT"));
    EXPECT_EQ(FileCount(rt), 0);

    Write("QVDICC.DAT", kTwoFiles);  // and no QVREL.DAT
    EXPECT_EQ(Load(), 0);
    EXPECT_EQ(FileCount(rt), 2);
}

TEST_F(DictLoad, RetriedLoadStartsEmpty) {
    Write("QVDICC.DAT", kTwoFiles);
    ASSERT_EQ(Load(), 0);
    // This builds a record buffer, so the next load must drop it.
    ASSERT_EQ(InitRecordBuffer(rt, 1), 0);
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(FileCount(rt), 2);
    EXPECT_EQ(KeyCount(rt, 1), 1);
    EXPECT_EQ(RecordImageBytes(rt, 1, IMAGE_CURRENT, nullptr), nullptr);  // no buffer until made again
    // A failing load keeps what came before the bad line, from an empty start.
    Write("QVDICC.DAT", DictText({FileLine("only"), FieldLine("A", 'A', 1), "bad line"}));
    EXPECT_EQ(Load(), ST_BADINPUTDATA);
    EXPECT_EQ(FileCount(rt), 1);
    EXPECT_EQ(Str(FileName(rt, 1)), "only");
}

TEST_F(DictLoad, ThirtyFilesAndNoMore) {
    std::string text;
    for (int i = 1; i <= 30; ++i) text += DictText({FileLine("f" + std::to_string(i)), FieldLine("A", 'A', 1)});
    Write("QVDICC.DAT", text);
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(FileCount(rt), 30);
    EXPECT_EQ(FileNumberByName(rt, TextFromC("f30")), 30);

    Write("QVDICC.DAT", text + DictText({FileLine("f31")}));
    EXPECT_EQ(Load(), ST_FILEOUTBOUND);
    EXPECT_EQ(FileCount(rt), 30);
    EXPECT_EQ(Detail(), Path("QVDICC.DAT") + ", line 61");
}

// Every malformed line is refused with its status and "path, line n" as the detail.
struct BadDictCase {
    // The description, which also becomes the test name.
    const char* what;
    // Dictionary file names mapped to their contents, all written before loading.
    std::map<std::string, std::string> files;
    StatusCode status;
    const char* detailFile;
    // Zero means the detail is the bare path with no line number.
    int detailLine;
};

// Makes gtest print the description instead of dumping the bytes of the struct.
void PrintTo(const BadDictCase& c, std::ostream* os) { *os << c.what; }

class DictRefusal : public DictFixture, public ::testing::WithParamInterface<BadDictCase> {};

TEST_P(DictRefusal, RefusedWithFileAndLine) {
    const BadDictCase& c = GetParam();
    // Every file of the case must exist before Load, because includes and QVREL.DAT are read
    // during the same load.
    for (const auto& [name, text] : c.files) Write(name, text);
    EXPECT_EQ(Load(), c.status) << c.what;
    EXPECT_EQ(ErrorLocationGet(rt).code, c.status) << c.what;
    EXPECT_EQ(ErrorLocationGet(rt).module, MOD_DATAFILE) << c.what;
    std::string want = Path(c.detailFile);
    if (c.detailLine) want += ", line " + std::to_string(c.detailLine);
    EXPECT_EQ(Detail(), want) << c.what;
}

namespace {

// CODE 5 and NAME 20 make a 25-byte record; "key past the record" asks for start 20 (offset 19)
// and length 7, which ends at 26.
const std::string kOneFile = DictText({FileLine("one"), FieldLine("CODE", 'A', 5), FieldLine("NAME", 'A', 20)});

// A case that needs only the main dictionary.
std::map<std::string, std::string> Dicc(std::initializer_list<std::string> lines) {
    return {{"QVDICC.DAT", DictText(lines)}};
}
// A case for QVREL.DAT, set against the 25-byte record of kOneFile.
std::map<std::string, std::string> Rel(std::initializer_list<std::string> lines) {
    return {{"QVDICC.DAT", kOneFile}, {"QVREL.DAT", DictText(lines)}};
}

std::string ThirtyThreeWideFields() {
    std::string text = FileLine("wide") + "\r\n";
    for (int i = 0; i < 33; ++i) text += FieldLine("F" + std::to_string(i), 'A', 999) + "\r\n";
    return text;
}

// The include loop is caught even though XXDICC.DAT writes the prefix as qv in lower case.
const BadDictCase kBadCases[] = {
    {"blank line", Dicc({FileLine("one"), "", FieldLine("A", 'A', 1)}), ST_BADINPUTDATA, "QVDICC.DAT", 2},
    {"field line too short", Dicc({FileLine("one"), "01        5 A"}), ST_BADINPUTDATA, "QVDICC.DAT", 2},
    {"width not digits", Dicc({FileLine("one"), "01        x5 ACODE"}), ST_BADINPUTDATA, "QVDICC.DAT", 2},
    {"width with a blank after", Dicc({FileLine("one"), "01       5   ACODE"}), ST_BADINPUTDATA, "QVDICC.DAT", 2},
    {"width zero", Dicc({FileLine("one"), FieldLine("A", 'A', 0)}), ST_BADINPUTDATA, "QVDICC.DAT", 2},
    {"bad type letter", Dicc({FileLine("one"), FieldLine("A", '#', 3)}), ST_BADINPUTDATA, "QVDICC.DAT", 2},
    {"type zero", Dicc({FileLine("one"), FieldLine("A", '0', 3)}), ST_BADINPUTDATA, "QVDICC.DAT", 2},
    {"empty field name", Dicc({FileLine("one"), FieldLine("   ", 'A', 3)}), ST_BADINPUTDATA, "QVDICC.DAT", 2},
    {"record too long", {{"QVDICC.DAT", ThirtyThreeWideFields()}}, ST_BADINPUTDATA, "QVDICC.DAT", 34},
    {"field before any file", Dicc({FieldLine("A", 'A', 1)}), ST_FILEOUTBOUND, "QVDICC.DAT", 1},
    {"attribute not digits", Dicc({"01**xxone", FieldLine("A", 'A', 1)}), ST_BADINPUTDATA, "QVDICC.DAT", 1},
    {"empty file name", Dicc({"01**00  ", FieldLine("A", 'A', 1)}), ST_BADINPUTDATA, "QVDICC.DAT", 1},
    {"comma in file name", Dicc({"01**00a,b", FieldLine("A", 'A', 1)}), ST_BADINPUTDATA, "QVDICC.DAT", 1},
    {"no name field", Dicc({"01*", FieldLine("A", 'A', 1)}), ST_BADINPUTDATA, "QVDICC.DAT", 1},
    {"file without fields", Dicc({FileLine("one"), FileLine("two"), FieldLine("A", 'A', 1)}), ST_BADINPUTDATA,
     "QVDICC.DAT", 1},
    {"last file without fields", Dicc({FileLine("one"), FieldLine("A", 'A', 1), FileLine("two")}),
     ST_BADINPUTDATA, "QVDICC.DAT", 3},
    {"file without a key", Dicc({FileLine("one"), FieldLine("A", 'A', 1), FileLine("two"), FieldLine("B", 'A', 1),
                                 "31<0001001>"}),
     ST_BADINPUTDATA, "QVDICC.DAT", 3},
    {"key line without <", Rel({"31 0001005"}), ST_BADINPUTDATA, "QVREL.DAT", 1},
    {"key group not digits", Rel({"31<00a1005>"}), ST_BADINPUTDATA, "QVREL.DAT", 1},
    {"key group with blanks", Rel({"31<   1  5>"}), ST_BADINPUTDATA, "QVREL.DAT", 1},
    {"key start zero", Rel({"31<0000005>"}), ST_BADINPUTDATA, "QVREL.DAT", 1},
    {"key length zero", Rel({"31<0001000>"}), ST_BADINPUTDATA, "QVREL.DAT", 1},
    {"key past the record", Rel({"31<0020007>"}), ST_BADINPUTDATA, "QVREL.DAT", 1},
    {"key start past the record", Rel({"31<9999001>"}), ST_BADINPUTDATA, "QVREL.DAT", 1},
    {"key group cut short", Rel({"31<000100>"}), ST_BADINPUTDATA, "QVREL.DAT", 1},
    {"key with bytes after the close", Rel({"31<0001005>x12"}), ST_BADINPUTDATA, "QVREL.DAT", 1},
    {"key without groups", Rel({"31<>"}), ST_BADINPUTDATA, "QVREL.DAT", 1},
    {"key for no file", Rel({"31<0001005>", "32<0001005>"}), ST_BADINPUTDATA, "QVREL.DAT", 2},
    {"relation for no file", Rel({"61:A", "62:B"}), ST_BADFILENUMBER, "QVREL.DAT", 2},
    {"line over 512 bytes", Rel({"61:" + std::string(600, 'x')}), ST_BADINPUTDATA, "QVREL.DAT", 1},
    {"field line over 512 bytes", Dicc({FileLine("one"), FieldLine(std::string(520, 'N'), 'A', 1)}),
     ST_BADINPUTDATA, "QVDICC.DAT", 2},
    {"include of itself", Dicc({FileLine("one"), FieldLine("A", 'A', 1), "02*$*00QV"}), ST_BADINPUTDATA,
     "QVDICC.DAT", 3},
    {"include loop",
     {{"QVDICC.DAT", DictText({FileLine("one"), FieldLine("A", 'A', 1), "02*$*00XX"})},
      {"XXDICC.DAT", DictText({FileLine("two"), FieldLine("B", 'A', 1), "02*$*00qv"})}},
     ST_BADINPUTDATA, "XXDICC.DAT", 3},
    {"include without a prefix", Dicc({FileLine("one"), FieldLine("A", 'A', 1), "02*$*00X"}), ST_BADINPUTDATA,
     "QVDICC.DAT", 3},
    {"included dictionary missing", Dicc({FileLine("one"), FieldLine("A", 'A', 1), "02*$*00ZZ"}),
     ST_FILENOTFOUND, "ZZDICC.DAT", 0},
    {"bad line inside an include",
     {{"QVDICC.DAT", DictText({FileLine("one"), FieldLine("A", 'A', 1), "02*$*00XX"})},
      {"XXDICC.DAT", DictText({FileLine("two"), FieldLine("B", '?', 1)})}},
     ST_BADINPUTDATA, "XXDICC.DAT", 2},
};

}  // namespace

// Each case is named after its description, so that test names stay the same
// from one build to the next.
INSTANTIATE_TEST_SUITE_P(Lines, DictRefusal, ::testing::ValuesIn(kBadCases),
                         [](const ::testing::TestParamInfo<BadDictCase>& info) {
                             // Every character that is not a letter or digit becomes '_', so "key
                             // past the record" becomes key_past_the_record; distinct descriptions
                             // keep the names distinct.
                             std::string name;
                             for (char ch : std::string(info.param.what))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST_F(DictLoad, IncludeDepthIsLimited) {
    // QV includes P0, P0 includes P1, ... each a different dictionary.
    Write("QVDICC.DAT", DictText({FileLine("top"), FieldLine("T", 'A', 1), "02*$*00P0"}));
    for (int i = 0; i < 9; ++i)
        Write("P" + std::to_string(i) + "DICC.DAT", DictText({"02*$*00P" + std::to_string(i + 1)}));
    Write("P9DICC.DAT", DictText({FileLine("deep"), FieldLine("D", 'A', 1)}));
    EXPECT_EQ(Load(), ST_BADINPUTDATA);
    // Eight dictionaries may be open at once: QV and P0 to P6.
    EXPECT_EQ(Detail(), Path("P" + std::to_string(kDictIncludeDepth - 2) + "DICC.DAT") + ", line 1");
}

// ---- Queries ---------------------------------------------------------------------------

TEST_F(DictLoad, FileNumbersByNameAndNumber) {
    Write("QVDICC.DAT", kTwoFiles);
    ASSERT_EQ(Load(), 0);
    // With the case bit clear, the name is lower-cased before the look-up, so any spelling of
    // articles finds file 1.
    for (const char* n : {"ARTICLES", "articles", "Articles"}) EXPECT_EQ(FileNumberByName(rt, TextFromC(n)), 1) << n;
    EXPECT_EQ(FileNumberByName(rt, TextFromC("lines")), 2);
    EXPECT_EQ(FileNumberByName(rt, TextFromC("line")), 0);
    // A name made only of digits is taken as a file number; numbers outside 1 to FileCount give 0.
    EXPECT_EQ(FileNumberByName(rt, TextFromC("2")), 2);
    EXPECT_EQ(FileNumberByName(rt, TextFromC("3")), 0);
    EXPECT_EQ(FileNumberByName(rt, TextFromC("-1")), 0);
    SysSlotSet(rt, kCurFil, 2);
    // Empty text means the current file, taken from the kCurFil slot.
    EXPECT_EQ(FileNumberByName(rt, TextEmpty()), 2);
}

TEST_F(DictLoad, CurrentFile) {
    Write("QVDICC.DAT", kTwoFiles);
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(SetCurrentFile(rt, 2), 2);
    EXPECT_EQ(SysSlotGet(rt, kCurFil), 2);
    // SetCurrentFile returns the current file whether or not the change is taken.
    EXPECT_EQ(SetCurrentFile(rt, 7), 2);  // not a file: unchanged
    // Both 0 and a number past the last file fall back to the current file.
    EXPECT_EQ(NormaliseFile(rt, 0), 2);
    EXPECT_EQ(NormaliseFile(rt, 3), 2);
    EXPECT_EQ(NormaliseFile(rt, 1), 1);
    EXPECT_EQ(KeyCount(rt, -1), 1);
}

TEST_F(DictLoad, FilePaths) {
    // The folder field has its trailing blanks and tab removed, and the two digits after the
    // second '*' become the attribute.
    Write("QVDICC.DAT", DictText({"01*D:\\DATA  \t*07customers", FieldLine("A", 'A', 1)}));
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(FileDefOf(rt, 1)->attribute, 7);
    EXPECT_EQ(Str(FilePath(rt, 1, PATH_NAME)), "customers");
    EXPECT_EQ(Str(FilePath(rt, 1, PATH_DATA)), "D:\\DATA\\customers.FD");
    EXPECT_EQ(Str(FilePath(rt, 1, PATH_INDEX)), "D:\\DATA\\customers.DIR");
    EXPECT_EQ(Str(FilePath(rt, 1, PATH_TMP)), "D:\\DATA\\customers.TMP");
    EXPECT_EQ(Str(FilePath(rt, 1, PATH_TXT)), "D:\\DATA\\customers.TXT");
    // With these compatibility bits the nine-letter name is cut to eight characters, and the index
    // gets .NDX in place of .DIR.
    SysSlotSet(rt, kCompat, 2 | 8);
    EXPECT_EQ(Str(FilePath(rt, 1, PATH_INDEX)), "D:\\DATA\\customer.NDX");
    EXPECT_EQ(Str(FilePath(rt, 1, PATH_DATA)), "D:\\DATA\\customer.FD");
    // An unknown file and an unknown path kind both give ST_DATAOUTBOUND as the text status.
    EXPECT_EQ(TextStatus(FilePath(rt, 2, PATH_DATA)), ST_DATAOUTBOUND);
    EXPECT_EQ(TextStatus(FilePath(rt, 1, 8)), ST_DATAOUTBOUND);

    // PATH_TEMP also pushes its result onto slot stack 31, so the count grows by one and the top
    // of the stack equals the returned text.
    std::uint16_t before = SlotCount(rt, 31);
    TextRef temp = FilePath(rt, 1, PATH_TEMP);
    ASSERT_TRUE(temp.ok());
    EXPECT_GT(temp.n, 0);
    EXPECT_EQ(SlotCount(rt, 31), before + 1);
    EXPECT_EQ(SlotTop(rt, 31).str(), temp.str());
}

TEST_F(DictLoad, EmptyFolderUsesTheDefaultFolder) {
    Write("QVDICC.DAT", DictText({FileLine("a"), FieldLine("A", 'A', 1), "01*C:\\X*00b", FieldLine("B", 'A', 1)}));
    std::string folder = dir.inside();
    // The fourth argument is the default folder, used only by files whose folder field is empty.
    ASSERT_EQ(LoadDictionary(rt, TextView(folder), TextFromC("QV"), TextFromC("E:\\DEF")), 0);
    EXPECT_EQ(Str(FilePath(rt, 1, PATH_DATA)), "E:\\DEF\\a.FD");
    EXPECT_EQ(Str(FilePath(rt, 2, PATH_DATA)), "C:\\X\\b.FD");
    ASSERT_EQ(Load(), 0);
    // Load passes no default folder, so the path is the bare name with its extension.
    EXPECT_EQ(Str(FilePath(rt, 1, PATH_DATA)), "a.FD");
}

TEST_F(DictLoad, FieldsByNameLabelsAndKeyFields) {
    Write("QVDICC.DAT", DictText({FileLine("one"), FieldLine("A", 'A', 4), FieldLine("B", 'N', 3),
                                  FieldLine("A", 'A', 2), FieldLine("C", 'D', 8)}));
    // The groups give segments {2,4}, {7,3} and {0,2} over fields A 0-3, B 4-6, A 7-8 and C 9-16.
    Write("QVREL.DAT", DictText({"31<000300400080030001002>"}));
    ASSERT_EQ(Load(), 0) << Detail();
    EXPECT_EQ(FieldNumberByName(rt, 1, TextFromC("A")), 1);  // the first of two
    EXPECT_EQ(FieldNumberByName(rt, 1, TextFromC("C")), 4);
    EXPECT_EQ(FieldNumberByName(rt, 1, TextFromC("c")), 0);  // exact case
    // A label is the field name followed by its file number in braces.
    EXPECT_EQ(Str(FieldLabel(rt, 1, 2)), "B{1}");
    EXPECT_EQ(TextStatus(FieldLabel(rt, 1, 5)), ST_DATAOUTBOUND);
    // Key 2: segments at 2 (field 1), 7 (field 3: bytes 7-8) and 0 (field 1).
    KeyFieldList kf = KeyFields(rt, 1, 2);
    ASSERT_EQ(kf.status, 0);
    ASSERT_EQ(kf.count, 3);
    EXPECT_EQ(kf.field[0], 1);
    EXPECT_EQ(kf.field[1], 3);
    EXPECT_EQ(kf.field[2], 1);
    // The optional last argument limits the count to the first segments: -1 sums all three (9),
    // and 2 sums 4 + 3 = 7.
    EXPECT_EQ(KeyLength(rt, 1, 2), 4 + 3 + 2);
    EXPECT_EQ(KeyLength(rt, 1, 2, -1), 9);
    EXPECT_EQ(KeyLength(rt, 1, 2, 2), 7);
    // Key 3 does not exist, so the length is 0 and KeyFields reports ST_DATAOUTBOUND.
    EXPECT_EQ(KeyLength(rt, 1, 3), 0);
    EXPECT_EQ(KeyFields(rt, 1, 3).status, ST_DATAOUTBOUND);
    StatusCode st = 0;
    EXPECT_EQ(KeySegments(rt, 1, 0, &st), nullptr);
    EXPECT_EQ(st, ST_DATAOUTBOUND);
    EXPECT_NE(KeySegments(rt, 1, 2, &st), nullptr);
    EXPECT_EQ(st, 0);
    // The key text is the file number and key number joined by ';'.
    EXPECT_EQ(Str(FileKeyText(rt, 1, 2)), "1;2");
}

// The expected status, and the file and field checked only when the status is 0.
struct RefCase {
    const char* ref;
    StatusCode status;
    int file, field;
};

TEST_F(DictLoad, ResolvesFieldReferences) {
    Write("QVDICC.DAT", kTwoFiles);
    ASSERT_EQ(Load(), 0);
    SysSlotSet(rt, kCurFil, 2);
    const RefCase cases[] = {
        {"PRICE{1}", 0, 1, 3},
        {"3{articles}", 0, 1, 3},
        {"QTY{LINES}", 0, 2, 3},
        {"N_LINE{}", 0, 2, 2},       // the current file
        {"{2}", 0, 2, 0},            // names no field
        {"7{1}", 0, 1, 7},           // not checked against the field count here
        {"PRICE{1}x", ST_SINTAXERROR, 0, 0},
        {"PRICE1}", ST_SINTAXERROR, 0, 0},
        {"PRICE{1", ST_SINTAXERROR, 0, 0},
        {"PRICE}1{", ST_SINTAXERROR, 0, 0},
        {"NOSUCH{1}", ST_SINTAXERROR, 0, 0},
        {"PRICE{3}", ST_FILEOUTBOUND, 0, 0},
        {"PRICE{0}", ST_FILEOUTBOUND, 0, 0},
        {"PRICE{nosuch}", ST_FILEOUTBOUND, 0, 0},
    };
    for (const RefCase& c : cases) {
        // The detail is cleared before each case, because file errors must leave it empty and a
        // syntax error from an earlier case would otherwise still be there.
        ClearErrorDetail(rt);
        FieldRef r = ResolveFieldRef(rt, TextFromC(c.ref));
        EXPECT_EQ(r.status, c.status) << c.ref;
        if (c.status == 0) {
            EXPECT_EQ(r.file, c.file) << c.ref;
            EXPECT_EQ(r.field, c.field) << c.ref;
        }
        if (c.status == ST_SINTAXERROR) {
            // A syntax error puts "Field:" and the whole reference into the detail.
            EXPECT_EQ(Detail(), std::string("Field:") + c.ref);
        }
        if (c.status == ST_FILEOUTBOUND) {
            EXPECT_EQ(Detail(), "") << c.ref;
        }
    }
}

TEST_F(DictLoad, Relations) {
    Write("QVDICC.DAT", kTwoFiles);
    Write("QVREL.DAT", DictText({"61:12R1K3=CODE{1}", "61:2R1K1=CODE{1}&X", "61 2R1K1X", "61:3R2K7:CODE{1}+1 ZZ"}));
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(RelationKey(rt, 1, 2, 1), 1);  // not the entry 12R1K inside another name
    EXPECT_EQ(RelationKey(rt, 1, 12, 1), 3);
    EXPECT_EQ(RelationKey(rt, 1, 3, 2), 7);
    EXPECT_EQ(RelationKey(rt, 1, 4, 1), 0);
    EXPECT_EQ(RelationKey(rt, 2, 2, 1), 0);
    // The expressions come back without the trailing &X and ZZ that follow them on their lines.
    EXPECT_EQ(Str(RelationExpr(rt, 1, 2, 1)), "CODE{1}");
    EXPECT_EQ(Str(RelationExpr(rt, 1, 3, 2)), "CODE{1}+1");
    EXPECT_EQ(Str(RelationExpr(rt, 1, 4, 1)), "");
    // An unknown file gives empty text, not an error status.
    EXPECT_EQ(Str(RelationExpr(rt, 9, 2, 1)), "");
}

TEST_F(DictLoad, RegistryOperationsCheckTheirArguments) {
    // A field cannot be added before any file exists.
    EXPECT_EQ(AddField(rt, TextFromC("A"), 1, 'A'), ST_FILEOUTBOUND);
    ASSERT_EQ(AddFile(rt, 0, TextFromC("one"), TextEmpty()), 0);
    EXPECT_EQ(AddFile(rt, 100, TextFromC("two"), TextEmpty()), ST_BADINPUTDATA);
    // Width 1000 is refused, while 999 is accepted elsewhere.
    EXPECT_EQ(AddField(rt, TextFromC("A"), 1000, 'A'), ST_BADINPUTDATA);
    ASSERT_EQ(AddField(rt, TextFromC("A"), 10, 'A'), 0);
    KeySegment segs[6] = {{0, 5}, {5, 5}};
    // Only file 1 exists, the count must be between 1 and 5, and segments are zero-based: {6,5}
    // ends at 11 in the 10-byte record, while {0,5} and {5,5} fill it exactly.
    EXPECT_EQ(AddKey(rt, 2, segs, 1), ST_BADINPUTDATA);
    EXPECT_EQ(AddKey(rt, 1, segs, 0), ST_BADINPUTDATA);
    EXPECT_EQ(AddKey(rt, 1, segs, 6), ST_BADINPUTDATA);
    KeySegment past{6, 5};
    EXPECT_EQ(AddKey(rt, 1, &past, 1), ST_BADINPUTDATA);
    EXPECT_EQ(AddKey(rt, 1, segs, 2), 0);
    EXPECT_EQ(AddRelation(rt, 2, TextFromC("x")), ST_BADFILENUMBER);
    EXPECT_EQ(AddRelation(rt, 0, TextFromC("x")), ST_BADFILENUMBER);
    std::string big(40000, 'r');
    EXPECT_EQ(AddRelation(rt, 1, TextView(big)), 0);
    // The second append would make the text 80000 bytes; it is refused, and the first 40000 bytes
    // stay unchanged.
    EXPECT_EQ(AddRelation(rt, 1, TextView(big)), ST_STROUTBOUND);
    EXPECT_EQ(rt.dict.files[0].relations.size(), big.size());
}
