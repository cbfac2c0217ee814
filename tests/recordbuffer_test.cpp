// Record buffers: the two images, field reads and writes with their store
// conversions, key values, and the refusals of the field operations.
#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"
#include "core/slots.h"
#include "datafile/dictionary.h"
#include "datafile/recordbuffer.h"
#include "tests/dictsupport.h"

using namespace tessera;
using namespace tessera::testing;

namespace {

constexpr std::size_t kCurFil = 2, kCompat = 20;

// One field of every type, then a second file keyed by DOC and N_LINE.
struct RecordBuffer : DictFixture {
    void SetUp() override {
        Write("QVDICC.DAT", DictText({
                                FileLine("all"),
                                FieldLine("CODE", 'A', 5),     // 1, offset 0
                                FieldLine("SECRET", 'P', 4),   // 2, offset 5
                                FieldLine("DIGITS", 'B', 4),   // 3, offset 9
                                FieldLine("ZIP", 'C', 5),      // 4, offset 13
                                FieldLine("DAY", 'D', 8),      // 5, offset 18
                                FieldLine("SHORT", 'F', 6),    // 6, offset 26
                                FieldLine("YES", 'L', 1),      // 7, offset 32
                                FieldLine("COUNT", 'N', 5),    // 8, offset 33
                                FieldLine("PRICE", '2', 8),    // 9, offset 38
                                FieldLine("RATE", '4', 9),     // 10, offset 46
                                FieldLine("VIRT", 'V', 3),     // 11, offset 55
                                FieldLine("TIME", 'T', 4),     // 12, offset 58
                                FileLine("lines", 2),
                                FieldLine("DOC", 'C', 4),
                                FieldLine("N_LINE", 'N', 3),
                                FieldLine("ITEM", 'A', 6),
                            }));
        Write("QVREL.DAT", DictText({"31<0014005>", "32<0008006>", "32<00080060001007>", "32<0002004>"}));
        ASSERT_EQ(Load(), 0) << Detail();
        ASSERT_EQ(RecordLength(rt, 1), 62);
    }
    std::string Current(int f) { return RecordImage(rt, f, IMAGE_CURRENT).str(); }
    std::string Saved(int f) { return RecordImage(rt, f, IMAGE_SAVED).str(); }
    std::string Field(int f, int n, int image = IMAGE_CURRENT) { return GetField(rt, f, n, image).str(); }
};

}  // namespace

TEST_F(RecordBuffer, NotMadeUntilInit) {
    ClearErrorDetail(rt);
    EXPECT_EQ(TextStatus(GetField(rt, 1, 1, IMAGE_CURRENT)), ST_BADFILENUMBER);
    EXPECT_EQ(ErrorLocationGet(rt).code, ST_BADFILENUMBER);
    EXPECT_EQ(ErrorLocationGet(rt).module, MOD_BUFFERFLD);
    EXPECT_EQ(Detail(), "(File:1, Field:1)");
    EXPECT_EQ(SetField(rt, 1, 1, TextFromC("x")), ST_FILENOTINIT);
    EXPECT_EQ(ClearRecord(rt, 1, CLEAR_BOTH), ST_FILENOTINIT);
    EXPECT_EQ(TextStatus(RecordImage(rt, 1, IMAGE_CURRENT)), ST_FILENOTINIT);
    EXPECT_EQ(RecordImageBytes(rt, 1, IMAGE_CURRENT, nullptr), nullptr);
    EXPECT_FALSE(RecordChanged(rt, 1));

    ASSERT_EQ(InitRecordBuffer(rt, 1), 0);
    EXPECT_EQ(RecordImage(rt, 1, IMAGE_BOTH).str(), std::string(124, ' '));
    std::size_t len = 0;
    EXPECT_NE(RecordImageBytes(rt, 1, IMAGE_SAVED, &len), nullptr);
    EXPECT_EQ(len, 62u);
}

TEST_F(RecordBuffer, FileAndFieldRangeFailures) {
    ASSERT_EQ(InitRecordBuffer(rt, 1), 0);
    struct Case {
        int f, n;
        const char* detail;
    } cases[] = {{1, 13, "(File:1, Field:13)"}, {1, 0, "(File:1, Field:0)"}, {5, 1, "(File:0, Field:1)"}};
    for (const Case& c : cases) {
        ClearErrorDetail(rt);
        EXPECT_EQ(TextStatus(GetField(rt, c.f, c.n, IMAGE_CURRENT)), ST_BADFILENUMBER);
        EXPECT_EQ(Detail(), c.detail);
        ClearErrorDetail(rt);
        EXPECT_EQ(SetField(rt, c.f, c.n, TextFromC("1")), ST_DATAOUTBOUND);
        EXPECT_EQ(Detail(), c.detail);
    }
    EXPECT_EQ(TextStatus(GetField(rt, 1, 1, 3)), ST_BADFILENUMBER);  // image 3 is no field image
    EXPECT_EQ(CheckFileField(rt, 1, -1), 0);
    EXPECT_EQ(CheckFileField(rt, 2, 4), ST_DATAOUTBOUND);
}

TEST_F(RecordBuffer, FileZeroIsTheCurrentFile) {
    ASSERT_EQ(InitRecordBuffer(rt, 2), 0);
    SysSlotSet(rt, kCurFil, 2);
    ASSERT_EQ(SetField(rt, 0, 3, TextFromC("bolt")), 0);
    EXPECT_EQ(Field(2, 3), "bolt  ");
    EXPECT_EQ(Field(9, 3), "bolt  ");  // above the file count: the current file too
}

struct StoreCase {
    int field;
    const char* value;
    StatusCode status;
    const char* stored;  // the field's bytes afterwards
};

TEST_F(RecordBuffer, StoreConversionsByType) {
    ASSERT_EQ(InitRecordBuffer(rt, 1), 0);
    const StoreCase cases[] = {
        {1, "abc", 0, "abc  "},
        {1, "abcdefgh", 0, "abcde"},
        {2, "pw", 0, "pw  "},
        {3, "1a2", 0, "1a2 "},  // typed input filters digits, storing does not
        {4, "12", 0, "12   "},
        {4, "", 0, "     "},
        {5, "20240115", 0, "20240115"},
        {6, "20240115", 0, "240115"},
        {7, "1", 0, "1"},
        {8, "42", 0, "   42"},
        {8, "123456789", ST_DATAOUTBOUND, "   42"},  // nothing stored
        {9, "12.5", 0, "   12.50"},
        {9, "-3.456", 0, "   -3.46"},
        {10, "1.23456", 0, "   1.2346"},
        {11, "xyz", 0, "   "},
        {12, "1230", 0, "    "},
    };
    for (const StoreCase& c : cases) {
        EXPECT_EQ(SetField(rt, 1, c.field, TextFromC(c.value)), c.status) << c.field << " " << c.value;
        EXPECT_EQ(Field(1, c.field), c.stored) << c.field << " " << c.value;
    }
    // The fields lie one after another; the saved image is not touched.
    EXPECT_EQ(Current(1), "abcdepw  1a2      202401152401151   42   -3.46   1.2346       ");
    EXPECT_EQ(Saved(1), std::string(62, ' '));
}

TEST_F(RecordBuffer, ReadConversions) {
    ASSERT_EQ(InitRecordBuffer(rt, 1), 0);
    // A whole number stored as "D" and a decimal reads exclusive-or 10.
    ASSERT_EQ(SetField(rt, 1, 8, TextFromC("D5")), 0);
    EXPECT_EQ(Field(1, 8), "   D5");
    EXPECT_EQ(ReadField(rt, 1, 8).str(), "15");
    ASSERT_EQ(SetField(rt, 1, 8, TextFromC("7")), 0);
    EXPECT_EQ(ReadField(rt, 1, 8).str(), "    7");  // untrimmed bytes
    ASSERT_EQ(SetField(rt, 1, 1, TextFromC("D5")), 0);
    EXPECT_EQ(ReadField(rt, 1, 1).str(), "D5   ");  // only type N converts

    // Type F of width 6 with _COMPAT bit 4: letter-coded short dates.
    SysSlotSet(rt, kCompat, 4);
    ASSERT_EQ(SetField(rt, 1, 6, TextFromC("20040105")), 0);
    EXPECT_EQ(Field(1, 6), "A4 1 5");
    EXPECT_EQ(ReadField(rt, 1, 6).str(), "20040105");
    ASSERT_EQ(SetField(rt, 1, 5, TextFromC("20040105")), 0);  // type D: plain digits
    EXPECT_EQ(Field(1, 5), "20040105");
    SysSlotSet(rt, kCompat, 0);
    EXPECT_EQ(ReadField(rt, 1, 6).str(), "A4 1 5");
}

TEST_F(RecordBuffer, ValueStartingWithEscIsRefused) {
    ASSERT_EQ(InitRecordBuffer(rt, 1), 0);
    ASSERT_EQ(SetField(rt, 1, 1, TextFromC("keep")), 0);
    ClearErrorDetail(rt);
    EXPECT_EQ(SetField(rt, 1, 1, TextView("\x1b" "del")), ST_BADINPUTDATA);
    EXPECT_EQ(Detail(), "(File:1, Field:1)");
    EXPECT_EQ(Field(1, 1), "keep ");
    EXPECT_EQ(SetField(rt, 1, 2, TextView("\x1b")), ST_BADINPUTDATA);
    EXPECT_EQ(SetFieldByRef(rt, TextFromC("CODE{all}"), TextView("\x1b")), ST_BADINPUTDATA);
    // An ESC further inside the value is only a byte.
    EXPECT_EQ(SetField(rt, 1, 1, TextView("a\x1b")), 0);
    EXPECT_EQ(Current(1)[0], 'a');
}

TEST_F(RecordBuffer, ImagesClearCopyAndCompare) {
    ASSERT_EQ(InitRecordBuffer(rt, 2), 0);
    ASSERT_EQ(SetField(rt, 2, 1, TextFromC("0012")), 0);
    ASSERT_EQ(SetField(rt, 2, 3, TextFromC("nut")), 0);
    EXPECT_TRUE(RecordChanged(rt, 2));
    ASSERT_EQ(CopyImage(rt, 2, COPY_CURRENT_TO_SAVED), 0);
    EXPECT_FALSE(RecordChanged(rt, 2));
    EXPECT_EQ(Field(2, 3, IMAGE_SAVED), "nut   ");
    ASSERT_EQ(SetField(rt, 2, 3, TextFromC("screw")), 0);
    EXPECT_TRUE(RecordChanged(rt, 2));
    EXPECT_EQ(Field(2, 3, IMAGE_SAVED), "nut   ");
    ASSERT_EQ(CopyImage(rt, 2, COPY_SAVED_TO_CURRENT), 0);
    EXPECT_EQ(Field(2, 3), "nut   ");

    ASSERT_EQ(PutImage(rt, 2, IMAGE_SAVED, TextFromC("9999  1washer and more")), 0);
    EXPECT_EQ(Saved(2), "9999  1washer");
    EXPECT_EQ(Current(2), "0012   nut   ");
    ASSERT_EQ(PutImage(rt, 2, IMAGE_CURRENT, TextFromC("77")), 0);
    EXPECT_EQ(Current(2), "7712   nut   ");
    ASSERT_EQ(PutImage(rt, 2, IMAGE_BOTH, TextFromC("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")), 0);
    EXPECT_EQ(RecordImage(rt, 2, IMAGE_BOTH).str(), std::string(26, 'a'));

    ASSERT_EQ(ClearRecord(rt, 2, CLEAR_DELETED), 0);
    EXPECT_EQ(Current(2), "\x1b" + std::string(12, ' '));
    EXPECT_EQ(Saved(2), std::string(13, ' '));
    ASSERT_EQ(ClearRecord(rt, 2, CLEAR_BOTH), 0);
    EXPECT_EQ(RecordImage(rt, 2, IMAGE_BOTH).str(), std::string(26, ' '));
}

TEST_F(RecordBuffer, KeysOverImages) {
    ASSERT_EQ(InitRecordBuffer(rt, 2), 0);
    // Key 1: DOC and N_LINE (the default key); key 2: ITEM.
    ASSERT_EQ(SetField(rt, 2, 1, TextFromC("0042")), 0);
    ASSERT_EQ(SetField(rt, 2, 2, TextFromC("3")), 0);
    ASSERT_EQ(SetField(rt, 2, 3, TextFromC("gear")), 0);
    EXPECT_EQ(KeyValueCurrent(rt, 2, 1).str(), "0042  3");
    EXPECT_EQ(KeyValueCurrent(rt, 2, 2).str(), "gear  ");
    EXPECT_EQ(KeyValue(rt, 2, 2, RecordImage(rt, 2, IMAGE_SAVED)).str(), "      ");
    EXPECT_EQ(TextStatus(KeyValue(rt, 2, 2, TextFromC("short"))), ST_DATAOUTBOUND);
    EXPECT_EQ(TextStatus(KeyValueCurrent(rt, 2, 5)), ST_DATAOUTBOUND);

    // The key fields are set from the key text, each through its own conversion.
    ASSERT_EQ(ClearRecord(rt, 2, CLEAR_BOTH), 0);
    ASSERT_EQ(SetKeyFields(rt, 2, 1, TextFromC("0077 12")), 0);
    EXPECT_EQ(Current(2), "0077 12      ");
    ASSERT_EQ(SetKeyFields(rt, 2, 1, TextFromC("5")), 0);  // a text shorter than the key
    EXPECT_EQ(Current(2), "5    12      ");

    // Key 3: ITEM, then DOC and N_LINE in one segment: each field gets its own bytes.
    ASSERT_EQ(SetKeyFields(rt, 2, 3, TextFromC("washer0042  9")), 0);
    EXPECT_EQ(Current(2), "0042  9washer");
    // Key 4 covers DOC from its second byte and N_LINE's first: those bytes
    // are copied as they stand.
    ASSERT_EQ(SetKeyFields(rt, 2, 4, TextFromC("ABCD")), 0);
    EXPECT_EQ(Current(2), "0ABCD 9washer");

    ASSERT_EQ(SetField(rt, 2, 3, TextFromC("x")), 0);
    ASSERT_EQ(ResetForKey(rt, 2, 2, TextFromC("spring"), 0), 0);
    EXPECT_EQ(Current(2), "0ABCD 9x     ");
    ASSERT_EQ(ResetForKey(rt, 2, 2, TextFromC("spring"), 1), 0);
    EXPECT_EQ(Current(2), "       spring");
}

TEST_F(RecordBuffer, FieldsByReference) {
    ASSERT_EQ(InitRecordBuffer(rt, 1), 0);
    ASSERT_EQ(SetFieldByRef(rt, TextFromC("PRICE{all}"), TextFromC("7.5")), 0);
    EXPECT_EQ(ReadFieldByRef(rt, TextFromC("9{1}")).str(), "    7.50");
    EXPECT_EQ(SetFieldByRef(rt, TextFromC("PRICE{all"), TextFromC("1")), ST_SINTAXERROR);
    EXPECT_EQ(SetFieldByRef(rt, TextFromC("PRICE{zzz}"), TextFromC("1")), ST_FILEOUTBOUND);
    EXPECT_EQ(SetFieldByRef(rt, TextFromC("{1}"), TextFromC("1")), ST_DATAOUTBOUND);
    EXPECT_EQ(TextStatus(ReadFieldByRef(rt, TextFromC("40{1}"))), ST_BADFILENUMBER);
}

TEST_F(RecordBuffer, KeyFieldsPastTheLastField) {
    // A segment that starts beyond every field cannot be mapped to a field.
    ASSERT_EQ(AddFile(rt, 0, TextFromC("odd"), TextEmpty()), 0);
    ASSERT_EQ(AddField(rt, TextFromC("A"), 4, 'A'), 0);
    KeySegment seg{1, 2};
    ASSERT_EQ(AddKey(rt, 3, &seg, 1), 0);
    rt.dict.files[2].keys[0].segments[0].start = 9;  // as no loader would leave it
    EXPECT_EQ(KeyFields(rt, 3, 1).status, ST_INTERNALERROR);
    ASSERT_EQ(InitRecordBuffer(rt, 3), 0);
    EXPECT_EQ(SetKeyFields(rt, 3, 1, TextFromC("ab")), ST_INTERNALERROR);
}
