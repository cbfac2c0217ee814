/*
 * Tests the runtime's numbered text slot tables, its typed arrays with their index, and its system
 * slots, each test on a fresh CoreRuntime. All text tables keep their bytes in one shared text
 * area, so the tests check that a set grows a table with empty entries and that changing one table
 * leaves its neighbours' texts intact. They also check that a TextRef into the area goes stale
 * after an earlier table changes, and that the byte and entry limits fail with ST_STROUTBOUND.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/slots.h"
#include "tests/support.h"

using namespace tessera;

namespace {
// Turns a failed TextRef into "<fail>", so a failure never compares equal to an empty text.
std::string S(TextRef t) { return t.ok() ? t.str() : "<fail>"; }
}  // namespace

TEST(TextSlots, SetGrowsTable) {
    CoreRuntime rt;
    // Setting index 5 of an empty table fills indices 0 to 4 with empty text, hence a count of 6;
    // reading past the end or an untouched table gives empty text, not a failure.
    ASSERT_EQ(SlotSet(rt, 0, 5, TextFromC("x")), 0);
    EXPECT_EQ(SlotCount(rt, 0), 6);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(S(SlotGet(rt, 0, i)), "");
    EXPECT_EQ(S(SlotGet(rt, 0, 5)), "x");
    EXPECT_EQ(S(SlotGet(rt, 0, 6)), "");
    EXPECT_EQ(S(SlotGet(rt, 39, 0)), "");
}

TEST(TextSlots, TablesStayApartWhenNeighboursChange) {
    CoreRuntime rt;
    SlotSet(rt, 3, 0, TextFromC("three-0"));
    SlotSet(rt, 3, 1, TextFromC("three-1"));
    SlotSet(rt, 1, 0, TextFromC("one"));
    SlotSet(rt, 5, 2, TextFromC("five-2"));
    // The replacement is longer than "three-0", and table 1 grows after it; every other entry must
    // still read back unchanged.
    SlotSet(rt, 3, 0, TextFromC("THREE-ZERO, longer"));
    SlotSet(rt, 1, 1, TextFromC("one-1"));
    EXPECT_EQ(S(SlotGet(rt, 1, 0)), "one");
    EXPECT_EQ(S(SlotGet(rt, 1, 1)), "one-1");
    EXPECT_EQ(S(SlotGet(rt, 3, 0)), "THREE-ZERO, longer");
    EXPECT_EQ(S(SlotGet(rt, 3, 1)), "three-1");
    EXPECT_EQ(S(SlotGet(rt, 5, 2)), "five-2");
    // Deleting entry 0 shifts "three-1" down to index 0 and leaves a count of 1.
    ASSERT_EQ(SlotDelete(rt, 3, 0), 0);
    EXPECT_EQ(SlotCount(rt, 3), 1);
    EXPECT_EQ(S(SlotGet(rt, 3, 0)), "three-1");
    EXPECT_EQ(S(SlotGet(rt, 5, 2)), "five-2");
}

TEST(TextSlots, StacksAndQueues) {
    CoreRuntime rt;
    // Table 31 works as a stack (the top is the last push) and table 37 as a queue (the top is the
    // first push). In the sum, 31 holds two, 37 one after the pop, and 30 one, giving 4.
    SlotPush(rt, 31, TextFromC("a"));
    SlotPush(rt, 31, TextFromC("b"));
    EXPECT_EQ(S(SlotTop(rt, 31)), "b");
    SlotPush(rt, 37, TextFromC("first"));
    SlotPush(rt, 37, TextFromC("second"));
    EXPECT_EQ(S(SlotTop(rt, 37)), "first");
    EXPECT_EQ(S(SlotPopCopy(rt, 37)), "first");
    EXPECT_EQ(S(SlotTop(rt, 37)), "second");
    SlotPush(rt, 30, TextFromC("x"));
    EXPECT_EQ(SlotCountSum(rt, 39), 4);
    SlotTruncate(rt, 31, 0);
    EXPECT_EQ(SlotCount(rt, 31), 0);
    EXPECT_EQ(S(SlotTop(rt, 31)), "");
    EXPECT_EQ(SlotPop(rt, 31), 0);
}

TEST(TextSlots, ViewIsStaleAfterEarlierChange) {
    CoreRuntime rt;
    SlotSet(rt, 2, 0, TextFromC("later"));
    // The view points into the shared area; setting table 1 moves table 2's bytes, so the old
    // pointer shows other bytes until the entry is fetched again.
    TextRef view = SlotGet(rt, 2, 0);
    SlotSet(rt, 1, 0, TextFromC("XXXXX"));
    EXPECT_NE(std::string(view.p, view.n), "later");
    EXPECT_EQ(S(SlotGet(rt, 2, 0)), "later");
}

TEST(TextSlots, SetFromOwnTextAreaIsSafe) {
    CoreRuntime rt;
    SlotSet(rt, 4, 0, TextFromC("hello"));
    SlotSet(rt, 4, 1, TextFromC("world"));
    // The source text lies inside the area that this set rewrites, yet "world" is still stored.
    ASSERT_EQ(SlotSet(rt, 4, 0, SlotGet(rt, 4, 1)), 0);
    EXPECT_EQ(S(SlotGet(rt, 4, 0)), "world");
}

TEST(TextSlots, Limits) {
    CoreRuntime rt;
    // The text area holds strictly fewer bytes than its size; the system
    // variables defined at start already take some of it.
    std::string big(kSlotTextArea - 1, 'x');
    // usedBytes is taken before the 40000-byte set, so rest fills the area exactly and fails; one
    // byte less fits.
    std::string rest(kSlotTextArea - rt.slots.usedBytes - 40000, 'y');
    ASSERT_EQ(SlotSet(rt, 0, 0, TextView(big.substr(0, 40000))), 0);
    EXPECT_EQ(SlotSet(rt, 0, 1, TextView(rest)), ST_STROUTBOUND);
    EXPECT_EQ(ErrorLocationGet(rt).code, ST_STROUTBOUND);
    EXPECT_EQ(ErrorLocationGet(rt).module, MOD_DYNSTRINGS);
    EXPECT_EQ(SlotSet(rt, 0, 1, TextView(rest.substr(1))), 0);
    // Entry count limit: 2047 entries at most.
    CoreRuntime rt2;
    // Growing table 0 to this index brings the entries up to the stated limit, so a push, a new
    // entry in table 39 and table -1 all fail. A failed text passes its own status through.
    EXPECT_EQ(SlotSet(rt2, 0, 2046 - rt2.slots.usedEntries, TextFromC("")), 0);
    EXPECT_EQ(SlotPush(rt2, 1, TextFromC("")), ST_STROUTBOUND);
    EXPECT_EQ(SlotSet(rt2, 39, 0, TextFromC("")), ST_STROUTBOUND);
    EXPECT_EQ(SlotSet(rt2, -1, 0, TextFromC("")), ST_STROUTBOUND);
    EXPECT_EQ(SlotSet(rt2, 1, 0, TextFail(146)), 146);
}

TEST(RuntimeArrays, WriteGrowDelete) {
    CoreRuntime rt;
    std::int32_t v = 7;
    // The first write fixes a 4-byte element size, so a later 2-byte write returns nullptr.
    // Deleting element 0 shifts the 7 down to index 3, and emptying the array resets its element
    // size to 0.
    ASSERT_NE(ArrayWrite(rt, 3, 4, &v, sizeof v), nullptr);
    EXPECT_EQ(ArrayCount(rt, 3), 5);
    EXPECT_EQ(*static_cast<std::int32_t*>(ArrayElement(rt, 3, 0)), 0);  // grown elements are cleared
    EXPECT_EQ(*static_cast<std::int32_t*>(ArrayElement(rt, 3, 4)), 7);
    std::int16_t small = 1;
    EXPECT_EQ(ArrayWrite(rt, 3, 0, &small, sizeof small), nullptr);
    EXPECT_EQ(ArrayElement(rt, 3, 5), nullptr);
    EXPECT_EQ(ArrayElement(rt, 24, 0), nullptr);
    EXPECT_EQ(ArrayDelete(rt, 3, 0), 0);
    EXPECT_EQ(ArrayCount(rt, 3), 4);
    EXPECT_EQ(*static_cast<std::int32_t*>(ArrayElement(rt, 3, 3)), 7);
    EXPECT_EQ(ArrayDelete(rt, 3, 9), ST_STRUCTMEMERROR);
    EXPECT_EQ(ArrayDelete(rt, 9, 0), ST_STRUCTMEMERROR);
    for (int i = 0; i < 4; ++i) ArrayDelete(rt, 3, 0);
    EXPECT_EQ(ArrayCount(rt, 3), 0);
    EXPECT_EQ(ArrayElementSize(rt, 3), 0);
}

TEST(RuntimeArrays, IndexAddressesFollowGrowth) {
    CoreRuntime rt;
    std::int64_t rec = 11;
    // 0xFFFF asks for the lowest free entry; an explicit 3 places the record there and grows array
    // 11, leaving entry 2 empty. Clearing entry 1 frees it for the next add.
    EXPECT_EQ(IndexAdd(rt, 11, 0xFFFF, &rec, sizeof rec), 0);
    rec = 22;
    EXPECT_EQ(IndexAdd(rt, 11, 0xFFFF, &rec, sizeof rec), 1);
    rec = 44;
    EXPECT_EQ(IndexAdd(rt, 11, 3, &rec, sizeof rec), 3);  // grows array 11
    EXPECT_EQ(*static_cast<std::int64_t*>(IndexGet(rt, 11, 0)), 11);
    EXPECT_EQ(*static_cast<std::int64_t*>(IndexGet(rt, 11, 1)), 22);
    EXPECT_EQ(IndexGet(rt, 11, 2), nullptr);
    EXPECT_EQ(IndexClear(rt, 11, 1), 0);
    EXPECT_EQ(IndexGet(rt, 11, 1), nullptr);
    EXPECT_EQ(IndexAdd(rt, 11, 0xFFFF, &rec, sizeof rec), 1);
    EXPECT_EQ(IndexAdd(rt, 11, 0xFFFF, &rec, sizeof rec), 2);
    EXPECT_EQ(IndexAdd(rt, 11, 0xFFFF, &rec, sizeof rec), 0xFFFF);  // four entries at most
    EXPECT_EQ(IndexClear(rt, 11, 9), ST_BADINPUTDATA);
    EXPECT_EQ(IndexAdd(rt, 3, 0xFFFF, &rec, sizeof rec), 0xFFFF);  // array 3 has no index
}

TEST(SystemSlots, Bits) {
    CoreRuntime rt;
    // An unset system slot reads 0. SysSlotBits returns the bit's new state, and the 64-bit slots
    // keep negative values.
    EXPECT_EQ(SysSlotGet(rt, 200), 0);
    SysSlotSet(rt, 21, 0);
    EXPECT_EQ(SysSlotBits(rt, 21, 8, true), 1);
    EXPECT_EQ(SysSlotTest(rt, 21, 8), 1);
    EXPECT_EQ(SysSlotBits(rt, 21, 8, false), 0);
    Sys64Set(rt, 3, -5);
    EXPECT_EQ(Sys64Get(rt, 3), -5);
    EXPECT_EQ(Sys64Get(rt, 4), 0);
}
