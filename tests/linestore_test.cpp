// The line store of the document windows: cells, inserting and deleting
// rows, a full store, trailing empty rows and the row indicator.
#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"
#include "core/slots.h"
#include "core/sysvars.h"
#include "screens/linestore.h"
#include "tests/support.h"

namespace tessera {
namespace {

struct Store {
    CoreRuntime rt;
    int h = -1;
    explicit Store(int maxRows) {
        h = LineStoreCreate(rt, {{0, 3, 8}, {0, 2, 10}}, maxRows, 2);
        EXPECT_GE(h, 0);
    }
    // The used rows, one text each.
    std::string Rows() {
        std::string out;
        LineStore* s = LineStoreAt(rt, h);
        for (int r = 1; r <= s->used; ++r) out += LineCell(rt, h, r, 1).str() + LineCell(rt, h, r, 2).str() + "|";
        return out;
    }
    void Put(int row, const char* a, const char* b) {
        ASSERT_EQ(LineSetCell(rt, h, row, 1, TextFromC(a)), 0);
        ASSERT_EQ(LineSetCell(rt, h, row, 2, TextFromC(b)), 0);
    }
};

TEST(LineStore, CellsRowsAndTheMirroredCounts) {
    Store s(5);
    LineStore* ls = LineStoreAt(s.rt, s.h);
    EXPECT_EQ(ls->rowWidth, 5);
    EXPECT_EQ(ls->columns[1].offset, 3);
    // Writing into row 3 makes rows 1 to 3 used; a long value is cut.
    ASSERT_EQ(LineSetCell(s.rt, s.h, 3, 1, TextFromC("ABCDE")), 0);
    EXPECT_EQ(s.Rows(), "     |     |ABC  |");
    EXPECT_EQ(SysSlotGet(s.rt, SYS_LLST), 3);
    EXPECT_TRUE(ls->flags & LINES_CHANGED);
    EXPECT_EQ(LineSetCell(s.rt, s.h, 6, 1, TextFromC("x")), ST_DATAOUTBOUND);
    EXPECT_EQ(LineSetCell(s.rt, s.h, 1, 3, TextFromC("x")), ST_DATAOUTBOUND);
    LineSetCurrent(s.rt, s.h, 3);
    EXPECT_EQ(SysSlotGet(s.rt, SYS_LNUM), 3);
    EXPECT_EQ(LineCell(s.rt, s.h, -1, 1).str(), "ABC");
    EXPECT_EQ(LineRowIndicator(s.rt, s.h).str(), " 3 / 3");
}

TEST(LineStore, InsertAndDeleteMoveTheRows) {
    Store s(5);
    s.Put(1, "a", "1");
    s.Put(2, "b", "2");
    s.Put(3, "c", "3");
    LineSetCurrent(s.rt, s.h, 2);
    ASSERT_EQ(LineInsertRow(s.rt, s.h), 0);
    EXPECT_EQ(s.Rows(), "a  1 |     |b  2 |c  3 |");
    ASSERT_EQ(LineDeleteRow(s.rt, s.h), 0);
    EXPECT_EQ(s.Rows(), "a  1 |b  2 |c  3 |");
    LineSetCurrent(s.rt, s.h, 3);
    ASSERT_EQ(LineDeleteRow(s.rt, s.h), 0);
    EXPECT_EQ(s.Rows(), "a  1 |b  2 |");
    // The current row follows the used rows down; the last row is blank again.
    EXPECT_EQ(LineStoreAt(s.rt, s.h)->current, 2);
    EXPECT_TRUE(LineRowEmpty(s.rt, s.h, 3));
    EXPECT_EQ(SysSlotGet(s.rt, SYS_LLST), 2);
}

// A full store refuses an insert with its message; no line is lost and the
// last line stays editable.
TEST(LineStore, FullStoreRefusesAnInsert) {
    Store s(3);
    s.Put(1, "a", "1");
    s.Put(2, "b", "2");
    s.Put(3, "c", "3");
    LineSetCurrent(s.rt, s.h, 2);
    EXPECT_EQ(LineInsertRow(s.rt, s.h), ST_BADUSERDATA);
    EXPECT_EQ(ErrorDetail(s.rt).str(), "No room for another line: a document holds at most 3 lines");
    EXPECT_EQ(s.Rows(), "a  1 |b  2 |c  3 |");
    ASSERT_EQ(LineSetCell(s.rt, s.h, 3, 2, TextFromC("9")), 0);
    EXPECT_EQ(s.Rows(), "a  1 |b  2 |c  9 |");
}

TEST(LineStore, TrailingEmptyRowsAreDroppedButRowOneStays) {
    Store s(6);
    s.Put(1, "a", "1");
    s.Put(4, "", "");
    s.Put(2, "b", "");
    LineDropTrailing(s.rt, s.h);
    EXPECT_EQ(s.Rows(), "a  1 |b    |");
    Store e(6);
    e.Put(3, "", "");
    LineDropTrailing(e.rt, e.h);
    EXPECT_EQ(LineStoreAt(e.rt, e.h)->used, 1);
}

TEST(LineStore, AtMostFourStores) {
    CoreRuntime rt;
    int h[4];
    for (int& x : h) x = LineStoreCreate(rt, {{0, 1, 0}}, 2, 2);
    StatusCode st = 0;
    EXPECT_EQ(LineStoreCreate(rt, {{0, 1, 0}}, 2, 2, &st), -1);
    EXPECT_EQ(st, ST_INTERNALERROR);
    LineStoreDelete(rt, h[1]);
    EXPECT_EQ(LineStoreCreate(rt, {{0, 1, 0}}, 2, 2), h[1]);
    // A long indicator loses its blanks.
    LineStoreAt(rt, h[0])->current = 100;
    LineStoreAt(rt, h[0])->used = 100;
    EXPECT_EQ(LineRowIndicator(rt, h[0]).str(), "100/100");
}

}  // namespace
}  // namespace tessera
