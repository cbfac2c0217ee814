// Damaged and hostile index, journal and data files: a sound index comes out
// (rebuilt and logged when needed), never a crash.
#include <gtest/gtest.h>

#include <cctype>
#include <random>

#include "datafile/journal.h"
#include "tests/datafile_support.h"

namespace tessera {
namespace {

// Three 11-byte records: key 1 (bytes 1-6) orders them 1, 2, 0 and key 2 (bytes 8-11) orders them
// ALFA 0, MEGA 2, ZETA 1, so the sound index lists {1, 2, 0} and {0, 2, 1}.
const std::string kData = "C00003 ALFAC00001 ZETAC00002 MEGA";
const std::string kGoodIndex = IndexBytes(0, 3, {{1, 2, 0}, {0, 2, 1}});

// One damaged index: `what` becomes the test name, `index` is written as the index file, and
// `rebuilt` tells whether open must log "index rebuilt".
struct Hostile {
    const char* what;
    std::string index;
    std::string dataTail;  // appended to the data file
    bool rebuilt;
};

// Drops the last n bytes; used with 4 so the final key list ends short.
std::string Cut(const std::string& s, std::size_t n) { return s.substr(0, s.size() - n); }

// Only three cases expect no rebuild: the sound index, trailing bytes after the lists, and a torn
// data tail. In the last, the index itself still matches the three whole records.
const Hostile kCases[] = {
    {"sound", kGoodIndex, "", false},
    {"leftover bytes after the lists", kGoodIndex + "junkjunk", "", false},
    {"negative free count", IndexBytes(-1, 3, {{1, 2, 0}, {0, 2, 1}}), "", true},
    {"negative live count", IndexBytes(0, -3, {{1, 2, 0}, {0, 2, 1}}), "", true},
    {"huge live count", IndexBytes(0, 0x7FFFFFFF, {{1, 2, 0}, {0, 2, 1}}), "", true},
    {"huge free count", IndexBytes(0x40000000, 3, {{1, 2, 0}, {0, 2, 1}}), "", true},
    {"truncated list", Cut(kGoodIndex, 4), "", true},
    {"counts only", IndexBytes(0, 3, {}), "", true},
    {"shorter than the counts", std::string("\x01\x00\x00", 3), "", true},
    {"empty index for a full file", "", "", true},
    {"record number out of range", IndexBytes(0, 3, {{1, 2, 7}, {0, 2, 1}}), "", true},
    {"negative record number", IndexBytes(0, 3, {{1, 2, -1}, {0, 2, 1}}), "", true},
    {"record listed twice", IndexBytes(0, 3, {{1, 1, 0}, {0, 2, 1}}), "", true},
    {"live record on the free list", IndexBytes(1, 2, {{0}, {1, 2}, {2, 1}}), "", true},
    {"list out of key order", IndexBytes(0, 3, {{0, 1, 2}, {0, 2, 1}}), "", true},
    {"fewer records than the data file", IndexBytes(0, 2, {{1, 0}, {0, 1}}), "", true},
    {"torn last record", kGoodIndex, "C0000", false},
};

class DataFileHostile : public ::testing::TestWithParam<Hostile> {};

// Each case must open to the same three records whatever the index held, and DataVerify must find
// nothing afterwards.
TEST_P(DataFileHostile, OpensToTheRecordsOfTheDataFile) {
    const Hostile& h = GetParam();
    TempFolder dir;
    DataRuntime rt;
    FileLayout layout = LayoutIn(dir, "clients", 11, {KeyOf({{1, 6}}), KeyOf({{8, 4}})});
    WriteBytes(layout.dataPath, kData + h.dataTail);
    WriteBytes(layout.indexPath, h.index);
    ASSERT_EQ(DataOpen(rt, 1, layout, OPEN_CURRENT), ST_OK);
    EXPECT_EQ(rt.Logged("index rebuilt"), h.rebuilt);
    EXPECT_EQ(rt.Logged("torn record"), !h.dataTail.empty());
    EXPECT_EQ(rt.Current(1), "C00001 ZETA");
    // DataVerify returns one string per fault, and each becomes its own failure, so an empty
    // result passes.
    for (const std::string& p : DataVerify(rt, 1)) ADD_FAILURE() << p;
    // In key 2 order ALFA, MEGA, ZETA the record after MEGA is ZETA, which checks the second list
    // as well as the first.
    ASSERT_EQ(DataFind(rt, 1, 2, "MEGA", 0), ST_OK);
    ASSERT_EQ(DataMove(rt, 1, MOVE_NEXT), ST_OK);
    EXPECT_EQ(rt.Current(1), "C00001 ZETA");
    ASSERT_EQ(DataClose(rt, 1), ST_OK);
    // Only rebuilt indexes are compared; an unrebuilt one may keep its leftover bytes on disk.
    if (h.rebuilt) {
        EXPECT_EQ(FileBytes(layout.indexPath), kGoodIndex);
    }
}

// Test names may hold only letters, digits and underscores, so "torn last record" becomes
// "torn_last_record"; the unsigned char cast keeps isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Cases, DataFileHostile, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Hostile>& info) {
                             std::string n;
                             for (const char* p = info.param.what; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// A session that ends without closing (as a crash does) leaves the old
// checkpoint and a journal; the next open replays it without a rebuild.
TEST(DataFileJournal, AbandonedSessionIsReplayedAndForeignJournalRebuilt) {
    TempFolder dir;
    FileLayout layout = LayoutIn(dir, "clients", 11, {KeyOf({{1, 6}}), KeyOf({{8, 4}})});
    {
        DataRuntime rt;
        ASSERT_EQ(DataOpen(rt, 1, layout, OPEN_CURRENT), ST_ENDOFFILE);
        for (const char* r : {"C00003 ALFA", "C00001 ZETA", "C00002 MEGA"}) {
            rt.Put(1, r);
            ASSERT_EQ(DataInsert(rt, 1), ST_OK);
        }
        ASSERT_EQ(DataFind(rt, 1, 1, "C00001", 0), ST_OK);
        rt.Put(1, "C00001 BETA");
        ASSERT_EQ(DataUpdate(rt, 1), ST_OK);
    }  // no close
    // The index still holds the empty checkpoint from the first open, so the three inserts and the
    // update exist only in the journal.
    EXPECT_EQ(FileBytes(layout.indexPath), IndexBytes(0, 0, {}));
    std::string journal = FileBytes(JournalPathFor(layout.indexPath));
    {
        DataRuntime rt;
        ASSERT_EQ(DataOpen(rt, 1, layout, OPEN_CURRENT), ST_OK);
        EXPECT_FALSE(rt.Logged("rebuilt"));
        for (const std::string& p : DataVerify(rt, 1)) ADD_FAILURE() << p;
        ASSERT_EQ(DataClose(rt, 1), ST_OK);
        // After the update record 1 reads BETA, so key 2 orders ALFA 0, BETA 1, MEGA 2, while key
        // 1 is unchanged.
        EXPECT_EQ(IndexText(FileBytes(layout.indexPath), 2), "F=0 N=3 | 1 2 0 | 0 1 2");
    }
    // The same journal beside another index does not belong to it.
    WriteBytes(JournalPathFor(layout.indexPath), journal);
    {
        DataRuntime rt;
        ASSERT_EQ(DataOpen(rt, 1, layout, OPEN_CURRENT), ST_OK);
        EXPECT_TRUE(rt.Logged("journal belongs to another index"));
        for (const std::string& p : DataVerify(rt, 1)) ADD_FAILURE() << p;
        ASSERT_EQ(DataClose(rt, 1), ST_OK);
        // The foreign journal is not replayed, but the data file already holds the update, so
        // rebuilding yields the same lists.
        EXPECT_EQ(IndexText(FileBytes(layout.indexPath), 2), "F=0 N=3 | 1 2 0 | 0 1 2");
    }
}

// Random bytes for index and journal, and random data-file lengths.
TEST(DataFileJournal, RandomGarbageNeverCrashesAndEndsSound) {
    // A fixed seed makes every run draw the same 60 rounds.
    std::mt19937 rng(99);
    TempFolder dir;
    FileLayout layout = LayoutIn(dir, "clients", 11, {KeyOf({{1, 6}}), KeyOf({{8, 4}})});
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        std::string data = kData;
        // One round in three cuts the data to 0 to 33 bytes, often in mid-record.
        if (rng() % 3 == 0) data.resize(rng() % (kData.size() + 1));
        // One round in four writes 0x1b, the byte that marks a deleted record, at offset 0, 11 or
        // 22 taken modulo the data's length.
        if (rng() % 4 == 0) data[11 * (rng() % 3) % (data.size() + 1 > 1 ? data.size() : 1)] = '\x1b';
        WriteBytes(layout.dataPath, data);
        std::string index;
        std::size_t n = rng() % 64;
        // Three bytes in four are 0 to 3, so small counts and record numbers turn up, not only
        // huge ones.
        for (std::size_t j = 0; j < n; ++j)
            index += static_cast<char>(rng() % 4 ? rng() % 4 : rng() % 256);
        WriteBytes(layout.indexPath, index);
        if (rng() % 2) {
            std::string jnl(kJournalHeaderSize + rng() % 300, '\0');
            for (char& c : jnl) c = static_cast<char>(rng() % 256);
            // Half the journals get a readable header whose record length and key count match this
            // layout, with a generation of 0 to 2 and an end that may lie past the file's size.
            if (rng() % 2) {
                JournalHeader h;
                h.generation = rng() % 3;
                h.recordLength = 11;
                h.keyCount = 2;
                h.end = kJournalHeaderSize + rng() % 400;
                JournalHeaderEncode(h, reinterpret_cast<unsigned char*>(jnl.data()));
            }
            WriteBytes(JournalPathFor(layout.indexPath), jnl);
        }
        DataRuntime rt;
        StatusCode st = DataOpen(rt, 1, layout, rng() % 3 == 0 ? OPEN_READONLY : OPEN_CURRENT);
        // ST_ENDOFFILE is the status an open gives when no record is live.
        ASSERT_TRUE(st == ST_OK || st == ST_ENDOFFILE) << st;
        for (const std::string& p : DataVerify(rt, 1)) ADD_FAILURE() << p;
        ASSERT_EQ(DataClose(rt, 1), ST_OK);
    }
}

}  // namespace
}  // namespace tessera
