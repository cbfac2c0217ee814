/*
 * Tests of the string area. A mark records the entry count, and releasing to it drops everything
 * above. KeepResult and KeepResults move the chosen results down to just above a mark and drop the
 * scratch entries between them; a failed result passes through and keeps nothing. Size limits (the
 * entry table, the block end, results of 65535 bytes) report ST_OUTOFMEMORY or ST_STRINGTOOLONG.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "host/run.h"
#include "host/runtime.h"
#include "tests/support.h"

using namespace tessera;

TEST(StringArea, MarkReleaseRoundTrip) {
    CoreRuntime rt;
    AreaMark m = TakeMark(rt);
    EXPECT_EQ(ReleaseToMark(rt, m), m);
    EXPECT_EQ(TakeMark(rt), m);
}

TEST(StringArea, KeepResultPlacesResultAboveMark) {
    CoreRuntime rt;
    AreaMark m = TakeMark(rt);
    ASSERT_EQ(AreaCopy(rt, TextFromC("scratch")), 0);
    ASSERT_EQ(AreaConcat(rt, TextFromC("ab"), TextFromC("cd")), 0);
    TextRef x = AreaLast(rt);
    TextRef kept = KeepResult(rt, m, x);
    EXPECT_EQ(kept.view(), "abcd");
    // Only one entry remains above the mark: the scratch copy is gone and the kept "abcd" takes
    // its place.
    EXPECT_EQ(TakeMark(rt), m + 1);
}

TEST(StringArea, KeepResultPassesFailureThrough) {
    CoreRuntime rt;
    AreaMark m = TakeMark(rt);
    ASSERT_EQ(AreaCopy(rt, TextFromC("x")), 0);
    TextRef r = KeepResult(rt, m, TextFail(ST_STRINGTOOLONG));
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(TextStatus(r), ST_STRINGTOOLONG);
    // A failure keeps nothing, so the "x" copy is dropped and the area is back at the mark.
    EXPECT_EQ(TakeMark(rt), m);
}

TEST(StringArea, EmptyCopyAddsEntryWithoutBytes) {
    CoreRuntime rt;
    char* before = rt.area.top;
    AreaMark m = TakeMark(rt);
    ASSERT_EQ(AreaCopy(rt, TextEmpty()), 0);
    EXPECT_EQ(TakeMark(rt), m + 1);
    // An empty text still uses an entry of the table but moves the byte top not at all.
    EXPECT_EQ(rt.area.top, before);
}

TEST(StringArea, EntryTableLimit) {
    CoreRuntime rt(512);
    // Entry 0 is permanent, so 511 strings fit above it.
    int made = 0;
    while (AreaCopy(rt, TextFromC("a")) == 0) ++made;
    EXPECT_EQ(made, 511);
    // Running out of table entries reports out of memory, not a string-length status.
    EXPECT_EQ(AreaCopy(rt, TextFromC("a")), ST_OUTOFMEMORY);
}

TEST(StringArea, AllocationEndingExactlyAtBlockEndFails) {
    // 2048 bytes, 2 entries: one string can be built. Only the area is
    // started: the rest of the core needs more of it.
    Runtime rt;
    MemConfigure(rt, 2, 0xFFFF);
    ASSERT_EQ(MemStart(rt), 0);
    EXPECT_EQ(AreaAllocFilled(rt, 2048, 0), ST_OUTOFMEMORY);
    // A request of 2044 bytes fits where one of 2048 bytes, ending exactly at the block end, does
    // not.
    EXPECT_EQ(AreaAllocFilled(rt, 2044, 0), 0);
}

TEST(StringArea, NullTextStatus) {
    EXPECT_EQ(TextStatus(TextRef{nullptr, 0}), ST_UNDEFINED);
    EXPECT_EQ(TextStatus(TextFail(146)), 146);
    EXPECT_EQ(TextStatus(TextEmpty()), 0);
    // A null C string gives ST_BADINPUTDATA, while a null TextRef gives ST_UNDEFINED.
    EXPECT_EQ(TextStatus(TextFromC(nullptr)), ST_BADINPUTDATA);
}

TEST(StringArea, TextToCStopsAtNul) {
    CoreRuntime rt;
    const char raw[] = {'a', 0, 'b'};
    TextRef t = TextView(raw, 3);
    EXPECT_STREQ(TextToC(rt, t), "a");
    // Only the converted C string stops at the NUL; the TextRef keeps all 3 bytes.
    EXPECT_EQ(t.n, 3);
    EXPECT_STREQ(TextToC(rt, TextFail(163)), "");
}

TEST(StringArea, ResultsPast65535BytesFail) {
    CoreRuntime rt;
    ASSERT_EQ(AreaAllocFilled(rt, 40000, 'x'), 0);
    TextRef a = AreaLast(rt);
    // 40000 + 40000 = 80000 bytes, past the 65535 limit.
    EXPECT_EQ(AreaConcat(rt, a, a), ST_STRINGTOOLONG);
    EXPECT_EQ(AreaAllocFilled(rt, 65536, 'x'), ST_STRINGTOOLONG);
    EXPECT_EQ(TextStatus(TextView(std::string(70000, 'x'))), ST_STRINGTOOLONG);
}

TEST(StringArea, KeepResultsKeepsOrder) {
    CoreRuntime rt;
    AreaMark m = TakeMark(rt);
    AreaCopy(rt, TextFromC("junk"));
    AreaCopy(rt, TextFromC("one"));
    TextRef a = AreaLast(rt);
    AreaCopy(rt, TextFromC("more junk"));
    AreaCopy(rt, TextFromC("two"));
    TextRef b = AreaLast(rt);
    ASSERT_EQ(KeepResults(rt, m, {&a, &b}), 0);
    EXPECT_EQ(a.view(), "one");
    EXPECT_EQ(b.view(), "two");
    EXPECT_EQ(TakeMark(rt), m + 2);
    // The kept results stay in their order, with a placed in entry m + 1.
    EXPECT_EQ(rt.area.entries[m + 1].start, a.p);
}
