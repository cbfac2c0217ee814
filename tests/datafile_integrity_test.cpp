// Data the user can trust: a dictionary that no longer fits its data file
// never writes through it, a check tells every fault and changes nothing,
// and a file that cannot be used is named with the reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "app/rubrella.h"
#include "core/errors.h"
#include "core/logs.h"
#include "datafile/file_check.h"
#include "tests/datafile_support.h"

namespace tessera {
namespace {

// Three records of 11 bytes; key 1 orders them 1, 2, 0 and key 2 0, 2, 1.
const std::string kData = "C00003 ALFAC00001 ZETAC00002 MEGA";
const std::string kGoodIndex = IndexBytes(0, 3, {{1, 2, 0}, {0, 2, 1}});

std::vector<KeyDesc> Keys() { return {KeyOf({{1, 6}}), KeyOf({{8, 4}})}; }

// Every file of the folder with its bytes.
std::map<std::string, std::string> Snapshot(const TempFolder& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
        if (e.is_regular_file()) files[e.path().filename().string()] = FileBytes(e.path().string());
    return files;
}

std::string Detail(Runtime& rt) { return ErrorDetail(rt).str(); }

// The 11-byte layout "clients" in the folder, its data file and, when given,
// its index file written.
FileLayout ClientsWith(const TempFolder& dir, const std::string& data, const std::string& index) {
    FileLayout layout = LayoutIn(dir, "clients", 11, Keys());
    WriteBytes(layout.dataPath, data);
    if (!index.empty()) WriteBytes(layout.indexPath, index);
    return layout;
}

// ---------------------------------------------------------------- a dictionary that does not fit

struct Misfit {
    const char* what;
    std::uint32_t length;    // the record length the dictionary now gives
    std::string data;
    std::string index;       // empty: no index file
    bool journalOf11;        // the file was opened for writing with 11-byte records before
    const char* why;
};

const Misfit kMisfits[] = {
    {"size is no whole number of records", 11, kData + "XY", "", false, "not a whole number of records"},
    {"journal written for shorter records", 22, kData + "C00004 BETA", "", true,
     "was written for records of 11 bytes"},
    {"index counts more records than fit", 22, kData + "C00004 BETA",
     IndexBytes(0, 4, {{1, 2, 0, 3}, {0, 3, 2, 1}}), false, "counts 4 records"},
};

class DataFileMisfit : public ::testing::TestWithParam<Misfit> {};

TEST_P(DataFileMisfit, OpensForReadingOnlyAndRefusesEveryWrite) {
    const Misfit& m = GetParam();
    TempFolder dir;
    DataRuntime rt;
    FileLayout old = ClientsWith(dir, m.data, m.index);
    if (m.journalOf11) {
        ASSERT_EQ(DataOpen(rt, 1, old, OPEN_CURRENT), ST_OK);
        ASSERT_EQ(DataClose(rt, 1), ST_OK);
    }
    const auto before = Snapshot(dir);

    FileLayout now = LayoutIn(dir, "clients", m.length, Keys());
    ASSERT_LT(DataOpen(rt, 1, now, OPEN_CURRENT), 128) << Detail(rt);
    EXPECT_TRUE(rt.Logged(m.why)) << m.what;
    const std::string size = std::to_string(m.data.size()) + " bytes";
    const std::string records = "records of " + std::to_string(m.length) + " bytes";
    // Every kind of write is refused with 163 and a detail naming the file,
    // its size and the record length.
    rt.Put(1, "C00009 NEWR");
    EXPECT_EQ(DataInsert(rt, 1), ST_BADINPUTDATA) << m.what;
    for (const std::string& part : {dir.File("clients.FD"), size, records, std::string("reading only")})
        EXPECT_NE(Detail(rt).find(part), std::string::npos) << m.what << ": " << Detail(rt);
    ClearErrorDetail(rt);
    if (DataMove(rt, 1, MOVE_FIRST) == ST_OK) {
        char* cur = DataImage(rt, 1, 1);
        cur[1] = 'X';
        EXPECT_EQ(DataUpdate(rt, 1), ST_BADINPUTDATA) << m.what;
        EXPECT_EQ(DataDelete(rt, 1, 0), ST_BADINPUTDATA) << m.what;
    }
    EXPECT_EQ(DataRebuild(rt, 1), ST_BADINPUTDATA) << m.what;
    EXPECT_EQ(DataClose(rt, 1), ST_OK);
    EXPECT_TRUE(Snapshot(dir) == before) << m.what;

    // The check says the same and repairs nothing.
    StatusCode st = 0;
    std::vector<std::string> faults = CheckDataFile(rt, now, &st);
    EXPECT_EQ(st, 0);
    ASSERT_EQ(faults.size(), 1u) << m.what;
    EXPECT_NE(faults[0].find(m.why), std::string::npos) << faults[0];
    EXPECT_TRUE(Snapshot(dir) == before) << m.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, DataFileMisfit, ::testing::ValuesIn(kMisfits),
                         [](const ::testing::TestParamInfo<Misfit>& i) { return "case" + std::to_string(i.index); });

// ---------------------------------------------------------------- a check that tells

struct Damage {
    const char* what;
    std::string data;
    std::string index;  // empty: no index file
    std::vector<const char*> faults;  // each found in some line
};

const Damage kDamages[] = {
    {"sound", kData, kGoodIndex, {}},
    {"keys out of order", kData, IndexBytes(0, 3, {{2, 1, 0}, {0, 2, 1}}),
     {"key 1, entry 2: record 1 is out of order: its key \"C00001\" sorts before the key \"C00002\" of record 2"}},
    {"entry past the end", kData, IndexBytes(0, 3, {{1, 2, 7}, {0, 2, 1}}),
     {"key 1, entry 3: record 7 is past the end of the data file (3 records)", "key 1: record 0 is missing"}},
    {"record listed twice", kData, IndexBytes(0, 3, {{1, 1, 0}, {0, 2, 1}}),
     {"key 1, entry 2: record 1 is listed twice (also entry 1)", "key 1: record 2 is missing"}},
    {"wrong counts", kData, IndexBytes(0, 2, {{1, 2}, {0, 2}}),
     {"the index counts 0 deleted and 2 live records, the data file holds 3 records", "key 1: record 0 is missing"}},
    {"garbage records appended", kData + "ZZZZZZZZZZZ", kGoodIndex,
     {"the data file holds 4 records", "key 1: record 3 is missing", "key 2: record 3 is missing"}},
    {"torn record appended", kData + "C0", kGoodIndex, {"2 bytes after the last whole record (record 3 is torn)"}},
    {"deleted record not on the free list", "C00003 ALFAC00001 ZETA\x1b" "00002 MEGA",
     IndexBytes(0, 2, {{1, 0}, {0, 1}}), {"record 2 is deleted but not on the free list"}},
    {"live record on the free list", kData, IndexBytes(1, 2, {{0}, {1, 2}, {2, 1}}),
     {"free list entry 1: record 0 is not deleted"}},
    {"index missing", kData, "", {"the index file is missing"}},
};

class DataFileCheck : public ::testing::TestWithParam<Damage> {};

TEST_P(DataFileCheck, TellsEachFaultAndChangesNothing) {
    const Damage& d = GetParam();
    TempFolder dir;
    DataRuntime rt;
    FileLayout layout = ClientsWith(dir, d.data, d.index);
    const auto before = Snapshot(dir);
    StatusCode st = 0;
    std::vector<std::string> faults = CheckDataFile(rt, layout, &st);
    EXPECT_EQ(st, 0);
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    EXPECT_EQ(faults.empty(), d.faults.empty()) << d.what << ":\n" << all;
    for (const char* f : d.faults) EXPECT_NE(all.find(f), std::string::npos) << d.what << ":\n" << all;
    for (const std::string& f : faults) EXPECT_EQ(f.rfind(dir.path, 0), 0u) << "names the file: " << f;
    EXPECT_TRUE(Snapshot(dir) == before) << d.what;

    // Opening for reading only rebuilds in memory, says so and writes nothing.
    ASSERT_LT(DataOpen(rt, 1, layout, OPEN_READONLY | OPEN_CURRENT), 128);
    EXPECT_EQ(rt.Logged("index rebuilt in memory"), !d.faults.empty() && d.data.size() % 11 == 0) << d.what;
    EXPECT_EQ(DataClose(rt, 1), ST_OK);
    EXPECT_TRUE(Snapshot(dir) == before) << d.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, DataFileCheck, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& i) { return "case" + std::to_string(i.index); });

TEST(DataFileCheckJournal, ATornJournalIsToldAndLeftAsItIs) {
    TempFolder dir;
    DataRuntime rt;
    FileLayout layout = ClientsWith(dir, kData, kGoodIndex);
    {
        // Two inserts, then the process ends without closing: the changes
        // live in the journal only.
        EngineFile ef;
        ASSERT_EQ(EngineOpen(rt, ef, layout, 0), ST_OK);
        std::uint32_t rec = 0;
        ASSERT_EQ(EngineInsert(rt, ef, "C00004 BETA", &rec), ST_OK);
        ASSERT_EQ(EngineInsert(rt, ef, "C00005 GAMA", &rec), ST_OK);
        EngineRelease(ef);
    }
    StatusCode st = 0;
    EXPECT_TRUE(CheckDataFile(rt, layout, &st).empty());
    const std::string journal = JournalPathFor(layout.indexPath);
    std::filesystem::resize_file(journal, std::filesystem::file_size(journal) - 8);
    const auto before = Snapshot(dir);
    std::vector<std::string> faults = CheckDataFile(rt, layout, &st);
    EXPECT_EQ(st, 0);
    ASSERT_FALSE(faults.empty());
    EXPECT_EQ(faults[0].rfind(journal + ": ", 0), 0u) << faults[0];
    EXPECT_TRUE(Snapshot(dir) == before);
}

// Rubrella tells an index it rebuilt at open in its error log.
TEST(DataFileRebuildTold, RubrellaWritesItToTheErrorLog) {
    TempFolder dir;
    Runtime rt;
    RubrellaConfigure(rt);
    ASSERT_EQ(CoreStart(rt), 0);
    const std::string log = dir.File("errors.txt");
    LogSetFile(rt, TextView(log));
    FileLayout layout = ClientsWith(dir, kData, IndexBytes(0, 3, {{2, 1, 0}, {0, 2, 1}}));
    ASSERT_EQ(DataOpen(rt, 1, layout, OPEN_CURRENT), ST_OK);
    EXPECT_EQ(DataClose(rt, 1), ST_OK);
    EXPECT_NE(FileBytes(log).find(layout.indexPath + ": index rebuilt from the data file (a key list is out of order)"),
              std::string::npos)
        << FileBytes(log);
    EXPECT_EQ(FileBytes(layout.indexPath), kGoodIndex);
}

// ---------------------------------------------------------------- failures name the file

TEST(DataFileFailures, NameTheLinuxPathAndTheReason) {
    TempFolder dir;
    DataRuntime rt;
    FileLayout layout = LayoutIn(dir, "clients", 11, Keys());
    // A data file that is a folder.
    std::filesystem::create_directory(layout.dataPath);
    EXPECT_EQ(DataOpen(rt, 1, layout, OPEN_CURRENT), ST_UNDEFINED);
    EXPECT_NE(Detail(rt).find(layout.dataPath + ": the data file cannot be opened: "), std::string::npos)
        << Detail(rt);
    std::filesystem::remove(layout.dataPath);
    ClearErrorDetail(rt);

    // A journal that cannot be written.
    WriteBytes(layout.dataPath, kData);
    WriteBytes(layout.indexPath, kGoodIndex);
    std::filesystem::create_directory(JournalPathFor(layout.indexPath));
    EXPECT_EQ(DataOpen(rt, 1, layout, OPEN_CURRENT), ST_DISKIO);
    EXPECT_NE(Detail(rt).find(JournalPathFor(layout.indexPath) + ": the journal cannot be opened for writing: "),
              std::string::npos)
        << Detail(rt);
}

TEST(DataFileFailures, AnIndexTooLargeForMemoryIsStatus145) {
    TempFolder dir;
    DataRuntime rt;
    // A sparse file of 2^28 records of 4096 bytes: their keys need a
    // terabyte of memory.
    FileLayout layout = LayoutIn(dir, "huge", 4096, {KeyOf({{1, 4096}})});
    WriteBytes(layout.dataPath, "");
    std::filesystem::resize_file(layout.dataPath, std::uintmax_t{4096} << 28);
    EXPECT_EQ(DataOpen(rt, 1, layout, OPEN_READONLY | OPEN_CURRENT), ST_OUTOFMEMORY);
    EXPECT_NE(Detail(rt).find(layout.dataPath + ": the keys of its records need more memory"), std::string::npos)
        << Detail(rt);
}

}  // namespace
}  // namespace tessera
