/*
 * Checks how variables are named, created, read, assigned, snapshotted and resolved. Each case
 * runs on a fresh CoreRuntime. Reads go through helpers that take an area mark before the call and
 * release it afterwards, so the area does not grow from one check to the next. The number checks
 * compare raw scaled integers. At the default precision of 2 decimals, a value of 12 is 1200.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/mem.h"
#include "core/numbers.h"
#include "core/slots.h"
#include "expr/state.h"
#include "expr/variables.h"
#include "tests/support.h"

using namespace tessera;

namespace {

// Short wrapper so the tests can pass C strings where the API expects a TextRef.
TextRef T(const char* s) { return TextFromC(s); }

// Copies the text on top of the area, so it outlives a later ReleaseToMark.
std::string Last(Runtime& rt) { return AreaLast(rt).str(); }

// The value of a variable read as a number (raw scaled integer).
std::int64_t ReadNumber(Runtime& rt, const char* name) {
    // The mark is released after the value is copied out. Without that, every read would leave one
    // more entry on the area.
    AreaMark m = TakeMark(rt);
    EXPECT_EQ(ReadVariable(rt, T(name)), 0) << name;
    std::int64_t v = NumberOfLast(rt);
    ReleaseToMark(rt, m);
    return v;
}

std::string ReadText(Runtime& rt, const char* name) {
    AreaMark m = TakeMark(rt);
    EXPECT_EQ(ReadVariable(rt, T(name)), 0) << name;
    std::string v = Last(rt);
    ReleaseToMark(rt, m);
    return v;
}

// NumberValue puts its result on the area too, so the mark taken here also covers that temporary.
StatusCode AssignNumber(Runtime& rt, const char* name, std::int64_t raw) {
    AreaMark m = TakeMark(rt);
    StatusCode st = AssignVariable(rt, T(name), NumberValue(rt, raw));
    ReleaseToMark(rt, m);
    return st;
}

}  // namespace

// The kind comes from the name's suffix. A trailing "$(" means an array and a trailing "$" means
// text. A "#" alone means number, and anything else is integer. "A#$" is text because only the
// last marker counts. A name containing '@', or an empty name, has no kind.
TEST(Variables, KindOfName) {
    struct Case {
        const char* name;
        int kind;
    } cases[] = {
        {"A$", VAR_TEXT},   {"TOT#", VAR_NUMBER}, {"_LASTKEY", VAR_INT}, {"n", VAR_INT},
        {"A$(", VAR_ARRAY}, {"A#$", VAR_TEXT},    {"A@B", VAR_NONE},     {"", VAR_NONE},
        {"@X$(", VAR_NONE},
    };
    for (const Case& c : cases) EXPECT_EQ(KindOfName(T(c.name)), c.kind) << c.name;
}

// System integers live in a 44-cell integer array. Each _NAME maps to a fixed slot, checked here
// for five names. Slot 32 is read as _PRECIS.
TEST(Variables, SystemVariablesAfterStart) {
    CoreRuntime rt;
    EXPECT_EQ(SysSlotGet(rt, 32), 2);
    const char* names[] = {"_AUXSTAT", "_DEVHIG", "_LASTKEY", "_PRECIS", "_USER03"};
    const int slots[] = {0, 4, 11, 32, 43};
    const int values[] = {0, 24, 4, 2, 0};
    for (int i = 0; i < 5; ++i) {
        VarRef r = FindVariable(rt, T(names[i]));
        EXPECT_EQ(r.kind, VAR_INT);
        EXPECT_EQ(r.pos, slots[i]) << names[i];
        EXPECT_EQ(SysSlotGet(rt, slots[i]), values[i]) << names[i];
    }
    EXPECT_EQ(SysSlotGet(rt, 33), 2000);
    EXPECT_EQ(SysSlotGet(rt, 27), 128);
    EXPECT_EQ(ArrayCount(rt, kVarIntArray), 44);
    EXPECT_EQ(FindVariable(rt, T("_ACUM$")).pos, 0);
    EXPECT_EQ(FindVariable(rt, T("_LTEXT$")).pos, 2);
    // The slot and the variable are one cell.
    SysSlotSet(rt, 32, 3);
    EXPECT_EQ(ReadNumber(rt, "_PRECIS"), 3000);
}

// Reading a name that was never assigned returns the kind's empty value. The name is not added to
// the list.
TEST(Variables, ReadingNeverAssignedCreatesNothing) {
    CoreRuntime rt;
    EXPECT_EQ(ReadNumber(rt, "X#"), 0);
    EXPECT_EQ(ReadText(rt, "T$"), "");
    EXPECT_EQ(ReadNumber(rt, "N"), 0);
    EXPECT_EQ(FindVariable(rt, T("X#")).pos, kNoVariable);
    EXPECT_EQ(FindVariable(rt, T("T$")).pos, kNoVariable);
    EXPECT_EQ(FindVariable(rt, T("N")).pos, kNoVariable);
    // The empty value of a number is the 8-byte zero, of a text the empty text.
    AreaMark m = TakeMark(rt);
    ASSERT_EQ(ReadVariable(rt, T("X#")), 0);
    EXPECT_EQ(AreaLast(rt).n, 8);
    ReleaseToMark(rt, m);
}

// Each case is traced from a raw value at two decimals. For example, 7000000 is 70000. That does
// not fit 16 bits, so 70000 − 65536 = 4464 is stored. The read gives raw 446400.
TEST(Variables, IntegerAssignmentRoundsAndKeepsLow16Bits) {
    struct Case {
        std::int64_t raw;  // at two decimals
        std::int16_t stored;
    } cases[] = {{7000000, 4464}, {-150, -2}, {250, 3}, {50, 0}, {-50, 0}, {149, 1}, {3276700, 32767}};
    CoreRuntime rt;
    for (const Case& c : cases) {
        ASSERT_EQ(AssignNumber(rt, "I", c.raw), 0);
        EXPECT_EQ(ReadNumber(rt, "I"), std::int64_t(c.stored) * 100) << c.raw;
    }
}

// Names are case-sensitive, so "A" and "a" are separate variables. "A", "A#" and "A$" also each
// keep their own storage.
TEST(Variables, AssignLeavesValueOnAreaAndKindsAreApart) {
    CoreRuntime rt;
    AreaMark m = TakeMark(rt);
    ASSERT_EQ(AssignVariable(rt, T("A$"), T("text")), 0);
    EXPECT_EQ(Last(rt), "text");
    // Assigning leaves exactly one entry on the area: the assigned value.
    EXPECT_EQ(TakeMark(rt), m + 1);
    ReleaseToMark(rt, m);
    ASSERT_EQ(AssignNumber(rt, "A", 500), 0);
    ASSERT_EQ(AssignNumber(rt, "a", 700), 0);
    ASSERT_EQ(AssignNumber(rt, "A#", 123), 0);
    EXPECT_EQ(ReadText(rt, "A$"), "text");
    EXPECT_EQ(ReadNumber(rt, "A"), 500);
    EXPECT_EQ(ReadNumber(rt, "a"), 700);
    EXPECT_EQ(ReadNumber(rt, "A#"), 123);
    // «A$(» is an array, apart from the text «A$».
    std::int16_t idx = 2;
    // Reading an element of an unknown array creates it. Here that is "A$(", with 3 elements of
    // the text "--".
    ASSERT_EQ(ReadArrayElement(rt, T("A$("), &idx, 1, T("--")), 0);
    EXPECT_EQ(ReadText(rt, "A$"), "text");
    EXPECT_NE(FindArray(rt, T("A$(")), nullptr);
    // Kinds without storage of their own.
    EXPECT_EQ(AssignVariable(rt, T("A@"), T("x")), ST_SINTAXERROR);
    EXPECT_EQ(AssignVariable(rt, T("A$("), T("x")), ST_SINTAXERROR);
    EXPECT_EQ(ReadVariable(rt, T("A$(")), ST_SINTAXERROR);
    // The error location records which module refused the name.
    EXPECT_EQ(ErrorLocationGet(rt).module, MOD_VARNMASSIGN);
}

// A comma in a name is refused. Otherwise the comma-separated name list would gain both "A" and
// "B".
TEST(Variables, NamesThatWouldBreakTheListAreRefused) {
    CoreRuntime rt;
    EXPECT_EQ(AssignNumber(rt, "A,B", 100), ST_VARNAMEERROR);
    EXPECT_EQ(FindVariable(rt, T("A")).pos, kNoVariable);
    EXPECT_EQ(FindVariable(rt, T("B")).pos, kNoVariable);
}

// Conversion to a number rounds to the precision. "12.345" gives 1235 and "-0.005" gives -1. "yes"
// gives 1, "abc" gives 0, and "D" is an exponent: "15D2" is 1500, while "1D" is 1. Text is stored
// without trimming.
TEST(Variables, DefineConvertsByKind) {
    struct Case {
        const char* name;
        const char* text;
        std::int64_t raw;
    } cases[] = {
        {"N", "12", 1200},         {"N", "yes", 100},        {"X#", "12.345", 1235},
        {"X#", "12.344", 1234},    {"X#", "-0.005", -1},     {"X#", "15D2", 150000},
        {"X#", "1.5D2", 150},      {"X#", "1D", 100},        {"X#", "abc", 0},
    };
    CoreRuntime rt;
    for (const Case& c : cases) {
        ASSERT_EQ(DefineVariable(rt, T(c.name), T(c.text)), 0) << c.text;
        EXPECT_EQ(ReadNumber(rt, c.name), c.raw) << c.text;
    }
    ASSERT_EQ(DefineVariable(rt, T("S$"), T(" as is ")), 0);
    EXPECT_EQ(ReadText(rt, "S$"), " as is ");
}

TEST(Variables, PrecisionZeroReadsWholeNumbers) {
    CoreRuntime rt;
    // At precision 0, 2.5 rounds to 3, and the raw value is the whole number itself.
    SysSlotSet(rt, 32, 0);
    ASSERT_EQ(DefineVariable(rt, T("X#"), T("2.5")), 0);
    EXPECT_EQ(ReadNumber(rt, "X#"), 3);
}

// The lower-case dotted names are fixed constants checked before the variable store.
TEST(Variables, PredefinedTextConstants) {
    CoreRuntime rt;
    EXPECT_EQ(ReadText(rt, ".lf$"), "\r\n");
    EXPECT_EQ(ReadText(rt, ".tab$"), "\t");
    EXPECT_EQ(ReadText(rt, ".pchr$"), "\\");
    EXPECT_EQ(ReadText(rt, ".null$"), "");
    // Upper case is an ordinary variable; assigning a constant's name makes
    // a variable that no read reaches.
    EXPECT_EQ(ReadText(rt, ".LF$"), "");
    ASSERT_EQ(AssignVariable(rt, T(".LF$"), T("x")), 0);
    EXPECT_EQ(ReadText(rt, ".LF$"), "x");
    ASSERT_EQ(AssignVariable(rt, T(".pchr$"), T("/")), 0);
    EXPECT_EQ(ReadText(rt, ".pchr$"), "\\");
}

// A snapshot records the name lists and the table sizes. Restoring it drops every variable and
// array made afterwards and frees the arrays' memory blocks. Values of variables that already
// existed keep their current contents.
TEST(Variables, SnapshotAndRestore) {
    CoreRuntime rt;
    ASSERT_EQ(AssignNumber(rt, "KEEP", 100), 0);
    VarSnapshot snap = SnapshotVariables(rt);
    // Live blocks are counted across pool use, so the array's block can be checked after the
    // restore.
    std::uint16_t liveBefore = MemCountLive(rt, 0, rt.mem.inUse, 1).count;
    ASSERT_EQ(AssignNumber(rt, "N1", 100), 0);
    ASSERT_EQ(AssignVariable(rt, T("T$"), T("t")), 0);
    ASSERT_EQ(AssignNumber(rt, "Z#", 5), 0);
    std::int16_t idx = 3;
    ASSERT_EQ(ReadArrayElement(rt, T("A#("), &idx, 1, TextEmpty()), 0);
    ASSERT_EQ(AssignNumber(rt, "KEEP", 900), 0);

    ASSERT_EQ(RestoreVariables(rt, snap), 0);
    for (const char* name : {"N1", "T$", "Z#", "A#("}) EXPECT_EQ(FindVariable(rt, T(name)).pos, kNoVariable) << name;
    EXPECT_EQ(FindArray(rt, T("A#(")), nullptr);
    EXPECT_EQ(ReadNumber(rt, "KEEP"), 900);  // values are not restored
    EXPECT_EQ(SlotCount(rt, kVarTextTable), snap.texts);
    EXPECT_EQ(MemCountLive(rt, 0, rt.mem.inUse, 1).count, liveBefore);  // the array's block went back
    // Variables made after the restore take the freed positions.
    ASSERT_EQ(AssignVariable(rt, T("U$"), T("u")), 0);
    // T$ held position 3 before the restore. U$ takes that freed position, after _ACUM$ at 0 and
    // _LTEXT$ at 2.
    EXPECT_EQ(FindVariable(rt, T("U$")).pos, 3);
    EXPECT_EQ(ReadText(rt, "U$"), "u");

    // A list found shorter than its snapshot is an internal error.
    VarSnapshot later = SnapshotVariables(rt);
    // Lengthening the recorded list makes the current list look shorter than the snapshot, which
    // the restore refuses.
    later.listBytes[0] += 10;
    EXPECT_EQ(RestoreVariables(rt, later), ST_INTERNALERROR);
}

TEST(Variables, NameListRewrittenUnderneathIsReadAnew) {
    // A variable's place is remembered between uses; a list written anew
    // (as _$(12;...) may) moves the names, and they are found again.
    CoreRuntime rt;
    ASSERT_EQ(AssignNumber(rt, "FIRST#", 100), 0);
    ASSERT_EQ(AssignNumber(rt, "SECOND#", 200), 0);
    EXPECT_EQ(ReadNumber(rt, "FIRST#"), 100);
    EXPECT_EQ(ReadNumber(rt, "SECOND#"), 200);
    // Rewriting name list 1 swaps the names, while the values stay at their positions. FIRST# now
    // sits where SECOND#'s 200 was stored.
    ASSERT_EQ(SlotSet(rt, kVarNameTable, 1, T("SECOND#,FIRST#")), 0);
    EXPECT_EQ(ReadNumber(rt, "FIRST#"), 200);
    EXPECT_EQ(ReadNumber(rt, "SECOND#"), 100);
    // After the list keeps only SECOND#, FIRST# is no longer found, even though it was found a
    // moment ago.
    ASSERT_EQ(SlotSet(rt, kVarNameTable, 1, T("SECOND#")), 0);
    EXPECT_EQ(FindVariable(rt, T("FIRST#")).pos, kNoVariable);
    // A name longer than the remembered ones is looked up every time.
    const char* longName = "A_VERY_LONG_NAME_OF_A_NUMBER#";
    ASSERT_EQ(AssignNumber(rt, longName, 7), 0);
    EXPECT_EQ(ReadNumber(rt, longName), 7);
}

// Each dimension value is an upper bound, so {2, 3} creates 3 × 4 = 12 eight-byte number elements.
// Addressing is row-major: {1, 2} is element 1·4 + 2 = 6.
TEST(Variables, ArrayCreationAndAddressing) {
    CoreRuntime rt;
    std::int16_t dims[2] = {2, 3};  // sizes 3 x 4
    ASSERT_EQ(ReadArrayElement(rt, T("M#("), dims, 2, TextEmpty()), 0);
    ArrayRecord* a = FindArray(rt, T("M#("));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->count, 12);
    EXPECT_EQ(a->width, 8);
    EXPECT_EQ(a->kind, VAR_NUMBER);
    std::int16_t at[2] = {1, 2};
    EXPECT_EQ(ArrayElementNumber(*a, at, 2), 1 * 4 + 2);
    AreaMark m = TakeMark(rt);
    ASSERT_EQ(WriteArrayElement(rt, T("M#("), at, 2, NumberValue(rt, 4250)), 0);
    ReleaseToMark(rt, m);
    ASSERT_EQ(ReadArrayElement(rt, T("M#("), at, 2, TextEmpty()), 0);
    EXPECT_EQ(NumberOfLast(rt), 4250);
    ReleaseToMark(rt, m);
    // 3 is past the upper bound of 2, and any negative index is refused the same way.
    std::int16_t out[2] = {3, 0};
    EXPECT_EQ(ReadArrayElement(rt, T("M#("), out, 2, TextEmpty()), ST_DATAOUTBOUND);
    std::int16_t neg[2] = {0, -1};
    EXPECT_EQ(ReadArrayElement(rt, T("M#("), neg, 2, TextEmpty()), ST_DATAOUTBOUND);
    EXPECT_EQ(ErrorLocationGet(rt).module, MOD_VARSTRUCT);
}

// An array of one element is refused as a syntax error. So is a text array whose initial text is
// empty, since the element width comes from that text. Neither case leaves a name behind.
TEST(Variables, ArrayRefusals) {
    CoreRuntime rt;
    std::int16_t zero = 0, two = 2;
    EXPECT_EQ(ReadArrayElement(rt, T("ONE("), &zero, 1, TextEmpty()), ST_SINTAXERROR);  // one element in all
    EXPECT_EQ(ReadArrayElement(rt, T("T$("), &two, 1, TextEmpty()), ST_SINTAXERROR);   // empty initial text
    EXPECT_EQ(FindVariable(rt, T("ONE(")).pos, kNoVariable);
    EXPECT_EQ(FindVariable(rt, T("T$(")).pos, kNoVariable);
    AreaMark m = TakeMark(rt);
    // Writing never creates an array. It fails on a name that has no array yet.
    EXPECT_EQ(WriteArrayElement(rt, T("NONE("), &two, 1, NumberValue(rt, 1)), ST_DIMSTRUCERROR);
    ReleaseToMark(rt, m);
    // A 256 × 256 × 256 array is refused as out of bounds.
    std::int16_t big[3] = {255, 255, 255};
    EXPECT_EQ(ReadArrayElement(rt, T("BIG("), big, 3, TextEmpty()), ST_DATAOUTBOUND);
}

TEST(Variables, ArrayElementWrites) {
    CoreRuntime rt;
    std::int16_t i3 = 3;
    ASSERT_EQ(ReadArrayElement(rt, T("I("), &i3, 1, TextEmpty()), 0);
    // Creating "S$(" with "abcd" gives each element a width of 4 and leaves the initial text on
    // the area.
    ASSERT_EQ(ReadArrayElement(rt, T("S$("), &i3, 1, T("abcd")), 0);
    EXPECT_EQ(Last(rt), "abcd");
    AreaMark m = TakeMark(rt);
    // An integer element truncates toward zero (2.75 is 2, -2.75 is -2).
    std::int16_t e1 = 1, e2 = 2;
    ASSERT_EQ(WriteArrayElement(rt, T("I("), &e1, 1, NumberValue(rt, 275)), 0);
    ASSERT_EQ(WriteArrayElement(rt, T("I("), &e2, 1, NumberValue(rt, -275)), 0);
    ASSERT_EQ(ReadArrayElement(rt, T("I("), &e1, 1, TextEmpty()), 0);
    EXPECT_EQ(NumberOfLast(rt), 200);
    ASSERT_EQ(ReadArrayElement(rt, T("I("), &e2, 1, TextEmpty()), 0);
    EXPECT_EQ(NumberOfLast(rt), -200);
    // A text element takes the value from its first byte: a short one keeps
    // the old tail, a long one is cut at the width.
    ASSERT_EQ(WriteArrayElement(rt, T("S$("), &e1, 1, T("XY")), 0);
    EXPECT_EQ(Last(rt), "XY");
    ASSERT_EQ(WriteArrayElement(rt, T("S$("), &e2, 1, T("0123456789")), 0);
    ASSERT_EQ(ReadArrayElement(rt, T("S$("), &e1, 1, TextEmpty()), 0);
    EXPECT_EQ(Last(rt), "XYcd");
    ASSERT_EQ(ReadArrayElement(rt, T("S$("), &e2, 1, TextEmpty()), 0);
    EXPECT_EQ(Last(rt), "0123");
    ASSERT_EQ(ReadArrayElement(rt, T("S$("), &i3, 1, TextEmpty()), 0);
    EXPECT_EQ(Last(rt), "abcd");
    ReleaseToMark(rt, m);
    // Filling a range.
    ASSERT_EQ(FillArray(rt, T("I("), 1, -1, NumberValue(rt, 900)), 0);
    ASSERT_EQ(ReadArrayElement(rt, T("I("), &i3, 1, TextEmpty()), 0);
    EXPECT_EQ(NumberOfLast(rt), 900);
    ReleaseToMark(rt, m);
    EXPECT_EQ(FillArray(rt, T("J("), 0, -1, NumberValue(rt, 1)), ST_DIMSTRUCERROR);
}

// The array blocks come from a pool that shutdown checks. MemShutdown returns 0 and nothing stays
// in use, so shutdown has released them.
TEST(Variables, ShutdownReturnsArrayBlocks) {
    CoreRuntime rt;
    std::int16_t idx = 9;
    ASSERT_EQ(ReadArrayElement(rt, T("A#("), &idx, 1, TextEmpty()), 0);
    ASSERT_EQ(ReadArrayElement(rt, T("B$("), &idx, 1, T("xx")), 0);
    // Anything left in pool 10 would be reported as a leak.
    EXPECT_EQ(MemShutdown(rt), 0);
    EXPECT_EQ(rt.mem.inUse, 0);
}

TEST(Variables, VarFieldType) {
    CoreRuntime rt;
    // The text of _V3$ gives field 3 its format: the letter 'N' as the type and the digits as the
    // width, 10.
    ASSERT_EQ(AssignVariable(rt, T("_V3$"), T("N10")), 0);
    VarFieldFormat s = VarFieldType(rt, 3);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.type, 'N');
    EXPECT_EQ(s.width, 10);
    // Field 4 has no _V4$ set, which yields its own status.
    EXPECT_EQ(VarFieldType(rt, 4).status, ST_VARIABLESCREENFIELD);
}

namespace {

// A resolver that owns "_FLD" and "_BAD" and records what it was given.
struct ResolverLog {
    int mode = -1;
    std::string assigned;
};
ResolverLog g_resolver;

// Owns only "_FLD" and "_BAD". Any other name gets ST_BADINPUTDATA, which sends the lookup back to
// the variable store. For mode 5 (assign), the value being assigned is on top of the area.
TextRef TestResolver(ExprLayer& rt, TextRef name, std::uint16_t mode) {
    if (name.view() == "_BAD") return TextFail(ST_BADUSERDATA);
    if (name.view() != "_FLD") return TextFail(ST_BADINPUTDATA);
    g_resolver.mode = mode;
    if (mode == 5) {
        g_resolver.assigned = AreaLast(rt).str();
        return TextEmpty();
    }
    return TextFromC("42");
}

}  // namespace

TEST(Variables, NameResolver) {
    CoreRuntime rt;
    g_resolver = ResolverLog{};
    rt.eval.hooks.nameResolver = &TestResolver;
    // The resolver's "42" is converted as a number, giving raw 4200.
    EXPECT_EQ(ReadNumber(rt, "_FLD"), 4200);
    EXPECT_EQ(g_resolver.mode, 1);
    // "_FLD$" is a different name, so it falls through to the store and reads empty.
    EXPECT_EQ(ReadText(rt, "_FLD$"), "");  // not the resolver's name: the store
    ASSERT_EQ(AssignVariable(rt, T("_FLD"), T("value")), 0);
    EXPECT_EQ(g_resolver.mode, 5);
    EXPECT_EQ(g_resolver.assigned, "value");
    EXPECT_EQ(FindVariable(rt, T("_FLD")).pos, kNoVariable);  // the field took it
    // A resolver error is passed straight back from both assignment and reading.
    EXPECT_EQ(AssignVariable(rt, T("_BAD"), T("v")), ST_BADUSERDATA);
    EXPECT_EQ(ReadVariable(rt, T("_BAD")), ST_BADUSERDATA);
    // Names not beginning with '_' never reach it.
    g_resolver.mode = -1;
    ASSERT_EQ(AssignNumber(rt, "FLD", 100), 0);
    EXPECT_EQ(g_resolver.mode, -1);
    // Start-up installs one that owns nothing.
    CoreRuntime fresh;
    EXPECT_NE(fresh.eval.hooks.nameResolver, nullptr);
    // With the start-up resolver, "_STAT" falls through to system slot 10, and 300 raw is stored
    // there as 3.
    ASSERT_EQ(AssignNumber(fresh, "_STAT", 300), 0);
    EXPECT_EQ(SysSlotGet(fresh, 10), 3);
}
