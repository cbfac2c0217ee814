// The files on disk, byte for byte, and what opening does with them.
#include <gtest/gtest.h>

#include "tests/datafile_support.h"

namespace tessera {
namespace {

// Shared, for reading and writing (mode 0 means closed).
constexpr std::uint8_t kShared = OPEN_CURRENT;

class DataFileFormat : public ::testing::Test {
protected:
    TempFolder dir;
    DataRuntime rt;
    // Keys: code (bytes 1-6) and name (bytes 8-11).
    FileLayout layout = LayoutIn(dir, "clients", 11, {KeyOf({{1, 6}}), KeyOf({{8, 4}})});

    void Insert(const std::string& rec) {
        rt.Put(1, rec);
        EXPECT_EQ(DataInsert(rt, 1), ST_OK) << rec;
    }
    std::string Index() { return IndexText(FileBytes(layout.indexPath), 2); }
};

TEST_F(DataFileFormat, InsertsDeletesAndReuseGiveTheExactIndexAndDataBytes) {
    ASSERT_EQ(DataOpen(rt, 1, layout, 0), ST_OK);  // mode 0: stays closed
    ASSERT_EQ(DataOpen(rt, 1, layout, kShared), ST_ENDOFFILE);  // empty file
    Insert("C00003 ALFA");
    Insert("C00001 ZETA");
    Insert("C00002 MEGA");
    ASSERT_EQ(DataClose(rt, 1), ST_OK);
    EXPECT_EQ(FileBytes(layout.indexPath), IndexBytes(0, 3, {{1, 2, 0}, {0, 2, 1}}));
    EXPECT_EQ(Index(), "F=0 N=3 | 1 2 0 | 0 2 1");
    EXPECT_EQ(FileBytes(layout.dataPath), "C00003 ALFAC00001 ZETAC00002 MEGA");

    ASSERT_EQ(DataOpen(rt, 1, layout, kShared), ST_OK);
    EXPECT_EQ(rt.Current(1), "C00001 ZETA");  // the first record in key order
    ASSERT_EQ(DataFind(rt, 1, 1, "C00002", 0), ST_OK);
    ASSERT_EQ(DataCurrentRecord(rt, 1), 2u);
    ASSERT_EQ(DataDelete(rt, 1, 0), ST_OK);
    ASSERT_EQ(DataClose(rt, 1), ST_OK);
    EXPECT_EQ(FileBytes(layout.indexPath), IndexBytes(1, 2, {{2}, {1, 0}, {0, 1}}));
    EXPECT_EQ(Index(), "F=1 N=2 | 2 | 1 0 | 0 1");
    EXPECT_EQ(FileBytes(layout.dataPath), "C00003 ALFAC00001 ZETA\x1b" "00002 MEGA");

    // Free 0 as well: the free list is [2, 0]; inserts take 0 first, then 2.
    ASSERT_EQ(DataOpen(rt, 1, layout, kShared), ST_OK);
    ASSERT_EQ(DataFind(rt, 1, 2, "ALFA", 0), ST_OK);
    ASSERT_EQ(DataDelete(rt, 1, 0), ST_OK);
    Insert("C00009 BETA");
    EXPECT_EQ(DataCurrentRecord(rt, 1), 0u);
    Insert("C00004 KAPA");
    EXPECT_EQ(DataCurrentRecord(rt, 1), 2u);
    ASSERT_EQ(DataClose(rt, 1), ST_OK);
    EXPECT_EQ(Index(), "F=0 N=3 | 1 2 0 | 0 2 1");
    EXPECT_EQ(FileBytes(layout.dataPath), "C00009 BETAC00001 ZETAC00004 KAPA");
    EXPECT_TRUE(rt.datafiles.log.kept.empty());
}

TEST_F(DataFileFormat, AnIndexWrittenElsewhereOpensUnchangedAndIsKept) {
    WriteBytes(layout.dataPath, "C00003 ALFAC00001 ZETA\x1b" "00002 MEGA");
    // Trailing bytes after the last list are left over from longer contents.
    std::string index = IndexBytes(1, 2, {{2}, {1, 0}, {0, 1}}) + Le32(77);
    WriteBytes(layout.indexPath, index);
    ASSERT_EQ(DataOpen(rt, 1, layout, kShared), ST_OK);
    EXPECT_EQ(rt.Current(1), "C00001 ZETA");
    ASSERT_EQ(DataMove(rt, 1, MOVE_NEXT), ST_OK);
    EXPECT_EQ(rt.Current(1), "C00003 ALFA");
    ASSERT_EQ(DataClose(rt, 1), ST_OK);
    EXPECT_EQ(FileBytes(layout.indexPath), index);  // nothing changed, nothing written
    EXPECT_TRUE(rt.datafiles.log.kept.empty());
}

TEST_F(DataFileFormat, UpdateMovesOnlyTheKeysThatChanged) {
    ASSERT_EQ(DataOpen(rt, 1, layout, kShared), ST_ENDOFFILE);
    Insert("C00001 ALFA");
    Insert("C00002 BETA");
    Insert("C00003 GAMA");
    ASSERT_EQ(DataFind(rt, 1, 1, "C00001", 0), ST_OK);
    rt.Put(1, "C00001 ZULU");
    ASSERT_EQ(DataUpdate(rt, 1), ST_OK);
    ASSERT_EQ(DataClose(rt, 1), ST_OK);
    EXPECT_EQ(Index(), "F=0 N=3 | 0 1 2 | 1 2 0");
}

TEST_F(DataFileFormat, ReadOnlyOpenCreatesAndWritesNothing) {
    ASSERT_EQ(DataOpen(rt, 1, layout, OPEN_READONLY), ST_ENDOFFILE);
    EXPECT_FALSE(std::filesystem::exists(layout.dataPath));
    EXPECT_FALSE(std::filesystem::exists(layout.indexPath));
    rt.Put(1, "C00001 ALFA");
    EXPECT_TRUE(IsError(DataInsert(rt, 1)));
    ASSERT_EQ(DataClose(rt, 1), ST_OK);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));

    // A data file without index: read-only builds the index in memory only.
    WriteBytes(layout.dataPath, "C00002 BETAC00001 ALFA");
    ASSERT_EQ(DataOpen(rt, 1, layout, OPEN_READONLY), ST_OK);
    EXPECT_EQ(rt.Current(1), "C00001 ALFA");
    EXPECT_TRUE(rt.Logged("index rebuilt"));
    ASSERT_EQ(DataClose(rt, 1), ST_OK);
    EXPECT_FALSE(std::filesystem::exists(layout.indexPath));
    EXPECT_FALSE(std::filesystem::exists(JournalPathFor(layout.indexPath)));
}

TEST_F(DataFileFormat, TornLastRecordIsIgnoredAndLogged) {
    WriteBytes(layout.dataPath, "C00002 BETAC00001 ALFAC0000");
    WriteBytes(layout.indexPath, IndexBytes(0, 2, {{1, 0}, {1, 0}}));
    ASSERT_EQ(DataOpen(rt, 1, layout, kShared), ST_OK);
    EXPECT_TRUE(rt.Logged("torn record"));
    EXPECT_FALSE(rt.Logged("index rebuilt"));
    // The next record is written over the torn tail.
    Insert("C00003 GAMA");
    EXPECT_EQ(DataCurrentRecord(rt, 1), 2u);
    ASSERT_EQ(DataClose(rt, 1), ST_OK);
    EXPECT_EQ(FileBytes(layout.dataPath), "C00002 BETAC00001 ALFAC00003 GAMA");
    EXPECT_EQ(Index(), "F=0 N=3 | 1 0 2 | 1 0 2");
}

TEST_F(DataFileFormat, ExclusiveLockFileIsAtomicRespectedAndClearedWhenStale) {
    ASSERT_EQ(DataOpen(rt, 1, layout, OPEN_EXCLUSIVE), ST_ENDOFFILE);
    ASSERT_TRUE(std::filesystem::exists(layout.lockPath));
    EXPECT_EQ(FileBytes(layout.lockPath)[0], ' ');
    // Another process (here: another run-time on the same folder) is refused
    // an exclusive open; this one too when it asks again in another mode.
    DataRuntime other;
    EXPECT_EQ(DataOpen(other, 1, layout, OPEN_EXCLUSIVE), ST_PERMISSIONDENIED);
    EXPECT_EQ(DataOpenMode(other, 1), 0);
    EXPECT_EQ(DataOpen(rt, 1, layout, OPEN_EXCLUSIVE | OPEN_CURRENT), ST_PERMISSIONDENIED);
    EXPECT_EQ(DataOpenMode(rt, 1), OPEN_EXCLUSIVE);  // left as it was
    ASSERT_EQ(DataClose(rt, 1), ST_OK);
    EXPECT_FALSE(std::filesystem::exists(layout.lockPath));

    // A lock file whose owner no longer runs is cleared, with a log line.
    std::string stale = " 2147483646 ";
    stale.append(platform::OsHostName());
    stale.append("\r\n");
    WriteBytes(layout.lockPath, stale);
    EXPECT_EQ(DataOpen(rt, 1, layout, OPEN_EXCLUSIVE), ST_ENDOFFILE);
    EXPECT_TRUE(rt.Logged("lock file cleared"));
    ASSERT_EQ(DataClose(rt, 1), ST_OK);
    // One written by the other system (a blank, no owner) is respected by
    // exclusive opens; shared opens do not look at lock files.
    WriteBytes(layout.lockPath, " ");
    EXPECT_EQ(DataOpen(rt, 1, layout, OPEN_EXCLUSIVE), ST_PERMISSIONDENIED);
    EXPECT_EQ(DataOpen(rt, 1, layout, kShared), ST_ENDOFFILE);
    EXPECT_TRUE(std::filesystem::exists(layout.lockPath));
}

TEST_F(DataFileFormat, FailedOpenReleasesWhatItTook) {
    // The data file's place is a folder: the open fails after the lock file.
    std::filesystem::create_directories(layout.dataPath);
    EXPECT_EQ(DataOpen(rt, 1, layout, OPEN_EXCLUSIVE), ST_UNDEFINED);
    EXPECT_FALSE(std::filesystem::exists(layout.lockPath));
    EXPECT_EQ(DataOpenMode(rt, 1), 0);
    std::filesystem::remove(layout.dataPath);
    // A key outside the record is refused before anything is touched.
    FileLayout bad = layout;
    bad.keys.push_back(KeyOf({{10, 5}}));
    EXPECT_EQ(DataOpen(rt, 1, bad, OPEN_EXCLUSIVE), ST_BADINPUTDATA);
    EXPECT_FALSE(std::filesystem::exists(layout.lockPath));
    EXPECT_FALSE(std::filesystem::exists(layout.dataPath));
}

TEST_F(DataFileFormat, NoCurrentRecordMeansUpdateAndDeleteWriteNothing) {
    ASSERT_EQ(DataOpen(rt, 1, layout, kShared), ST_ENDOFFILE);
    rt.Put(1, "C00001 ALFA");
    EXPECT_EQ(DataUpdate(rt, 1), ST_DATAOUTBOUND);  // empty file
    EXPECT_EQ(DataDelete(rt, 1, 0), ST_DATAOUTBOUND);
    Insert("C00001 ALFA");
    Insert("C00002 BETA");
    EXPECT_EQ(DataFind(rt, 1, 1, "C00009", 0), ST_ENDOFFILE);
    rt.Put(1, "C00005 ZZZZ");
    EXPECT_EQ(DataUpdate(rt, 1), ST_DATAOUTBOUND);
    EXPECT_EQ(DataDelete(rt, 1, 0), ST_DATAOUTBOUND);
    EXPECT_EQ(DataFind(rt, 1, 1, "C00000", 0), ST_KEYNOTFOUND);  // not read
    EXPECT_EQ(DataDelete(rt, 1, 0), ST_DATAOUTBOUND);
    ASSERT_EQ(DataClose(rt, 1), ST_OK);
    EXPECT_EQ(FileBytes(layout.dataPath), "C00001 ALFAC00002 BETA");
}

TEST_F(DataFileFormat, ChangeByAnotherProcessSinceTheReadGivesStatus7) {
    ASSERT_EQ(DataOpen(rt, 1, layout, kShared), ST_ENDOFFILE);
    Insert("C00001 ALFA");
    DataRuntime other;
    ASSERT_EQ(DataOpen(other, 1, layout, kShared), ST_OK);
    ASSERT_EQ(DataFind(rt, 1, 1, "C00001", 0), ST_OK);
    ASSERT_EQ(DataFind(other, 1, 1, "C00001", 0), ST_OK);
    other.Put(1, "C00001 BETA");
    ASSERT_EQ(DataUpdate(other, 1), ST_OK);
    rt.Put(1, "C00001 GAMA");
    EXPECT_EQ(DataUpdate(rt, 1), ST_CONCURRENTCHANGE);
    EXPECT_EQ(DataDelete(rt, 1, 0), ST_CONCURRENTCHANGE);
    // Read again, the change goes through; a second update needs no re-read.
    ASSERT_EQ(DataFind(rt, 1, 2, "BETA", 0), ST_OK);
    rt.Put(1, "C00001 GAMA");
    EXPECT_EQ(DataUpdate(rt, 1), ST_OK);
    rt.Put(1, "C00001 DELT");
    EXPECT_EQ(DataUpdate(rt, 1), ST_OK);
    // The other process sees it, in the right place of its name list.
    EXPECT_EQ(DataFind(other, 1, 2, "DELT", 0), ST_OK);
    EXPECT_EQ(other.Current(1), "C00001 DELT");
    EXPECT_EQ(DataClose(other, 1), ST_OK);
    EXPECT_EQ(DataClose(rt, 1), ST_OK);
    EXPECT_EQ(Index(), "F=0 N=1 | 0 | 0");
}

}  // namespace
}  // namespace tessera
