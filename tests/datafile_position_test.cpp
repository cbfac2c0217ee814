// Searches and moves: statuses, positions and the record read, step by step.
#include <gtest/gtest.h>

#include "tests/datafile_support.h"

namespace tessera {
namespace {

enum class Op { Find, FindAccept, FindClear, Move, MoveAccept, Insert, Delete, DeleteNext, Select };

struct Step {
    Op op;
    std::string arg;     // key text, or record to insert
    std::uint8_t how;    // Move: MOVE_*; Select: key
    StatusCode status;   // expected result
    std::string record;  // expected current image; "-" blank, "" not checked
};

const std::string kBlank = "      ";

// A file of six-byte records: key 1 is bytes 1-2, key 2 bytes 4-6.
// Records in key 1 order after the first inserts: AB1 (rec 0), AB2 (rec 1),
// AC3 (rec 2); key 2 orders them by their last three bytes.
const Step kSteps[] = {
    {Op::Move, "", MOVE_FIRST, ST_ENDOFFILE, "-"},  // empty file
    {Op::Find, "AB", 0, ST_ENDOFFILE, ""},
    {Op::Insert, "AB 001", 0, ST_OK, "AB 001"},
    {Op::Insert, "AB 003", 0, ST_REPEATEDKEY, "AB 003"},
    {Op::Insert, "AC 002", 0, ST_OK, "AC 002"},
    // Exact and prefix searches find the first of equal keys.
    {Op::Find, "AB", 0, ST_OK, "AB 001"},
    {Op::Find, "A", 0, ST_OK, "AB 001"},
    {Op::Find, "ABXYZ", 0, ST_OK, "AB 001"},  // cut to the key's length
    // Below the first key: status 1 on the next greater; read only with flag 2.
    {Op::Find, "AA", 0, ST_KEYNOTFOUND, "AB 001"},  // buffer left as it was
    {Op::Move, "", MOVE_STAY, ST_OK, "AB 001"},     // position is on the first AB
    {Op::FindAccept, "AA", 0, ST_KEYNOTFOUND, "AB 001"},
    {Op::FindAccept, "", 0, ST_KEYNOTFOUND, "AB 001"},  // empty text: one blank
    {Op::FindAccept, "AB2", 0, ST_OK, "AB 001"},        // "AB" then cut
    {Op::Find, "AC", 0, ST_OK, "AC 002"},
    // Past the last key: status 2, position one past the end.
    {Op::Find, "AD", 0, ST_ENDOFFILE, "AC 002"},
    {Op::Move, "", MOVE_PREVIOUS, ST_OK, "AC 002"},
    {Op::Find, "AD", 0, ST_ENDOFFILE, ""},
    {Op::Move, "", MOVE_NEXT, ST_ENDOFFILE, "-"},  // clamped on the last, cleared
    {Op::Move, "", MOVE_STAY, ST_OK, "AC 002"},
    {Op::FindClear, "AD", 0, ST_ENDOFFILE, "AD    "},  // flag 1: blank record with the key
    // Moves at both ends.
    {Op::Move, "", MOVE_FIRST, ST_OK, "AB 001"},
    {Op::Move, "", MOVE_PREVIOUS, ST_KEYNOTFOUND, "-"},
    {Op::MoveAccept, "", MOVE_PREVIOUS, ST_KEYNOTFOUND, "AB 001"},
    {Op::Move, "", MOVE_NEXT, ST_OK, "AB 003"},
    {Op::Move, "", MOVE_NEXT, ST_OK, "AC 002"},
    {Op::Move, "", MOVE_NEXT, ST_ENDOFFILE, "-"},
    {Op::Move, "", MOVE_LAST, ST_OK, "AC 002"},
    // An insert with an equal key goes after every equal key.
    {Op::Insert, "AB 000", 0, ST_REPEATEDKEY, "AB 000"},
    {Op::Find, "AB", 0, ST_OK, "AB 001"},
    {Op::Move, "", MOVE_NEXT, ST_OK, "AB 003"},
    {Op::Move, "", MOVE_NEXT, ST_OK, "AB 000"},
    {Op::Move, "", MOVE_NEXT, ST_OK, "AC 002"},
    // Another key: the position keeps its place in the list.
    {Op::Select, "", 2, ST_OK, ""},
    {Op::Move, "", MOVE_STAY, ST_OK, "AB 003"},  // place 3 of key 2: 000 001 002 003
    {Op::Move, "", MOVE_FIRST, ST_OK, "AB 000"},
    {Op::Find, "002", 0, ST_OK, "AC 002"},
    {Op::Find, "0", 0, ST_OK, "AB 000"},
    // Deleting with re-positioning reads the record that followed.
    {Op::Move, "", MOVE_NEXT, ST_OK, "AB 001"},
    {Op::DeleteNext, "", 0, ST_KEYNOTFOUND, "AC 002"},  // 001 is gone: 002 follows
    {Op::Move, "", MOVE_PREVIOUS, ST_OK, "AB 000"},
    {Op::Delete, "", 0, ST_OK, ""},
    {Op::Move, "", MOVE_STAY, ST_OK, "AC 002"},  // the position passed to the next entry
    {Op::Move, "", MOVE_FIRST, ST_OK, "AC 002"},
    {Op::Move, "", MOVE_NEXT, ST_OK, "AB 003"},
    {Op::Move, "", MOVE_NEXT, ST_ENDOFFILE, "-"},
    // Deleted numbers are reused, the last freed first.
    {Op::Select, "", 1, ST_OK, ""},
    {Op::Insert, "AA 009", 0, ST_OK, "AA 009"},
    {Op::Move, "", MOVE_FIRST, ST_OK, "AA 009"},
};

TEST(DataFilePositions, TableOfSearchesMovesAndInserts) {
    TempFolder dir;
    DataRuntime rt;
    FileLayout layout = LayoutIn(dir, "lines", 6, {KeyOf({{1, 2}}), KeyOf({{4, 3}})});
    ASSERT_EQ(DataOpen(rt, 1, layout, OPEN_CURRENT), ST_ENDOFFILE);
    int i = 0;
    for (const Step& s : kSteps) {
        SCOPED_TRACE("step " + std::to_string(i++) + " " + s.arg);
        StatusCode st = 0;
        switch (s.op) {
            case Op::Find: st = DataFind(rt, 1, -1, s.arg, 0); break;
            case Op::FindAccept: st = DataFind(rt, 1, -1, s.arg, 2); break;
            case Op::FindClear: st = DataFind(rt, 1, -1, s.arg, 1); break;
            case Op::Move: st = DataMove(rt, 1, s.how); break;
            case Op::MoveAccept: st = DataMove(rt, 1, s.how | 2); break;
            case Op::Insert:
                rt.Put(1, s.arg);
                st = DataInsert(rt, 1);
                break;
            case Op::Delete: st = DataDelete(rt, 1, 0); break;
            case Op::DeleteNext: st = DataDelete(rt, 1, 2); break;
            case Op::Select: st = DataSelectKey(rt, 1, s.how); break;
        }
        EXPECT_EQ(st, s.status);
        if (s.record == "-") {
            EXPECT_EQ(rt.Current(1), kBlank);
        } else if (!s.record.empty()) {
            EXPECT_EQ(rt.Current(1), s.record);
        }
    }
    EXPECT_EQ(DataCurrentRecord(rt, 1), 3u);  // AB 000 was record 3, freed last
    for (const std::string& p : DataVerify(rt, 1)) ADD_FAILURE() << p;
    ASSERT_EQ(DataClose(rt, 1), ST_OK);
}

TEST(DataFilePositions, InRangeAndUpdateMatching) {
    TempFolder dir;
    DataRuntime rt;
    FileLayout layout = LayoutIn(dir, "moves", 8, {KeyOf({{1, 4}, {5, 2}})});
    ASSERT_EQ(DataOpen(rt, 1, layout, OPEN_CURRENT), ST_ENDOFFILE);
    for (const char* r : {"000102xx", "000101xx", "000201xx", "000103xx", "000001xx"}) {
        rt.Put(1, r);
        ASSERT_EQ(DataInsert(rt, 1), ST_OK);
    }
    ASSERT_EQ(DataFind(rt, 1, 1, "0001", 0), ST_OK);
    EXPECT_EQ(DataInRange(rt, 1, 0, "0001"), ST_OK);
    EXPECT_EQ(DataMoveInRange(rt, 1, MOVE_NEXT, "0001"), ST_OK);
    EXPECT_EQ(DataMoveInRange(rt, 1, MOVE_NEXT, "0001"), ST_OK);
    EXPECT_EQ(DataMoveInRange(rt, 1, MOVE_NEXT, "0001"), ST_ENDOFFILE);  // 000201 is beyond
    EXPECT_EQ(DataMoveInRange(rt, 1, MOVE_PREVIOUS | 4, "0001"), ST_OK);

    // Every record of 0001 is visited once, in key order; the buffer is kept.
    ASSERT_EQ(DataFind(rt, 1, 1, "000001", 0), ST_OK);
    std::string before = rt.Current(1);
    struct Visit {
        static StatusCode Mark(DataLayer& r, int f, void* arg) {
            auto* seen = static_cast<std::string*>(arg);
            char* cur = DataImage(r, f, 1);
            *seen += std::string(cur + 4, 2) + ",";
            cur[6] = 'O';
            cur[7] = 'K';
            return ST_OK;
        }
    };
    std::string seen;
    bool inserted = true;
    EXPECT_EQ(DataUpdateMatching(rt, 1, 1, "0001", 0, &Visit::Mark, &seen, &inserted), ST_OK);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(seen, "01,02,03,");
    EXPECT_EQ(rt.Current(1), before);
    EXPECT_EQ(DataFind(rt, 1, 1, "000103", 0), ST_OK);
    EXPECT_EQ(rt.Current(1), "000103OK");
    EXPECT_EQ(DataFind(rt, 1, 1, "000201", 0), ST_OK);
    EXPECT_EQ(rt.Current(1), "000201xx");
    // With flag 4 a missing key is created first (from the buffer, with the
    // key's fields set from the text).
    before = rt.Current(1);
    EXPECT_EQ(DataUpdateMatching(rt, 1, 1, "0009", 4, nullptr, nullptr, &inserted), ST_OK);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(rt.Current(1), before);
    EXPECT_EQ(DataFind(rt, 1, 1, "0009", 0), ST_OK);
    EXPECT_EQ(rt.Current(1).substr(0, 4), "0009");
    EXPECT_TRUE(DataVerify(rt, 1).empty());
    ASSERT_EQ(DataClose(rt, 1), ST_OK);
}

}  // namespace
}  // namespace tessera
