// The record and index engine against SQLite (WAL, synchronous=NORMAL, one
// table with the same three indexes, the same records, all inserts in one
// transaction): random inserts, random finds, a walk in key order and an
// index rebuild, at each size given (default 100000 and 1000000). Each
// figure is printed as elapsed time and as processor time (user and
// system, which other work on a busy machine disturbs less), with the
// ratio ours/SQLite and, where there is one, its target (judged on
// processor time).
//
//   datafile_bench [--ours] [FOLDER] [SIZE...]
//
// --ours runs our engine alone (for counting its system calls with strace).
#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host/runtime.h"
#include "datafile/data_ops.h"

using namespace tessera;

namespace {

// Each record is padded or cut to 64 bytes. Code 10, name 16 and city 8, with three spaces and 31
// bytes of rest, make 68 bytes, so Record drops the last four bytes of rest.
constexpr std::uint32_t kLength = 64;

// code (1-10), name (12-27), city (29-36), filler.
struct Row {
    std::string code, name, city, rest;
    // Fields are joined by single spaces, then resize pads with spaces or truncates to kLength.
    std::string Record() const {
        std::string r = code + " " + name + " " + city + " " + rest;
        r.resize(kLength, ' ');
        return r;
    }
};

// The rows are fully determined by the seed. Codes are ten digits from rng() % 10^10, so two rows
// may share a code. Cities run from CITY0000 to CITY0999, so the city key has at most 1000
// distinct values.
std::vector<Row> MakeRows(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::vector<Row> rows(n);
    char buf[32];
    for (auto& r : rows) {
        std::snprintf(buf, sizeof buf, "%010llu", static_cast<unsigned long long>(rng() % 10000000000ull));
        r.code = buf;
        r.name.resize(16);
        for (char& c : r.name) c = static_cast<char>('A' + rng() % 26);
        std::snprintf(buf, sizeof buf, "CITY%04u", static_cast<unsigned>(rng() % 1000));
        r.city = buf;
        r.rest = "some other fields of the record";
    }
    return rows;
}

// Elapsed and processor seconds since a start.
struct Stopwatch {
    // Both members are set at construction, so assigning Stopwatch() restarts the timing.
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    std::clock_t cpu = std::clock();
};

struct Took {
    double wall = 0, cpu = 0;
};

Took Since(const Stopwatch& w) {
    Took t;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w.wall).count();
    t.cpu = static_cast<double>(std::clock() - w.cpu) / CLOCKS_PER_SEC;
    return t;
}

struct Figures {
    Took insert, find, walk, rebuild;
};

// This builds a one-segment key; start is a 0-based offset into the record.
KeyDesc Key(std::uint16_t start, std::uint16_t len) {
    KeyDesc k;
    k.count = 1;
    k.seg[0] = {start, len};
    return k;
}

// The phases run in this order on file 1 of a fresh Runtime: inserts, finds, walk and rebuild. Any
// failing insert, open or rebuild aborts the program.
Figures RunOurs(const std::string& dir, const std::vector<Row>& rows, const std::vector<std::size_t>& probes) {
    Figures fig;
    Runtime rt;
    FileLayout l;
    l.name = "bench";
    l.dataPath = dir + "/bench.FD";
    l.indexPath = dir + "/bench.DIR";
    l.recordLength = kLength;
    // The offsets 0, 11 and 28 are the 0-based places of code, name and city in Record.
    l.keys = {Key(0, 10), Key(11, 16), Key(28, 8)};
    if (IsError(DataOpen(rt, 1, l, OPEN_CURRENT))) std::abort();
    Stopwatch t0;
    for (const Row& r : rows) {
        std::string rec = r.Record();
        // Each record is copied into the buffer from DataImage before DataInsert.
        std::memcpy(DataImage(rt, 1, 1), rec.data(), kLength);
        if (IsError(DataInsert(rt, 1))) std::abort();
    }
    fig.insert = Since(t0);
    t0 = Stopwatch();
    std::size_t found = 0;
    // Probes search key 1, the code. Every probed code exists, so a shortfall is reported as a
    // mismatch.
    for (std::size_t i : probes) found += DataFind(rt, 1, 1, rows[i].code, 0) == ST_OK;
    fig.find = Since(t0);
    if (found != probes.size()) std::fprintf(stderr, "ours: %zu of %zu found\n", found, probes.size());
    t0 = Stopwatch();
    std::size_t walked = 0;
    // The walk moves first, then next, until a status other than ST_OK. Its count must equal the
    // number of rows.
    for (StatusCode st = DataMove(rt, 1, MOVE_FIRST); st == ST_OK; st = DataMove(rt, 1, MOVE_NEXT)) ++walked;
    fig.walk = Since(t0);
    if (walked != rows.size()) std::fprintf(stderr, "ours: walked %zu\n", walked);
    t0 = Stopwatch();
    if (DataRebuild(rt, 1) != ST_OK) std::abort();
    fig.rebuild = Since(t0);
    DataClose(rt, 1);
    return fig;
}

void Exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", err ? err : "?");
        std::abort();
    }
}

// SQLite gets the same rows and probes in bench.db, in the same folder as our files.
Figures RunSqlite(const std::string& dir, const std::vector<Row>& rows, const std::vector<std::size_t>& probes) {
    Figures fig;
    sqlite3* db = nullptr;
    if (sqlite3_open((dir + "/bench.db").c_str(), &db) != SQLITE_OK) std::abort();
    Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
             "CREATE TABLE t(code TEXT, name TEXT, city TEXT, rest TEXT);"
             "CREATE INDEX t_code ON t(code); CREATE INDEX t_name ON t(name); CREATE INDEX t_city ON t(city);");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t(code, name, city, rest) VALUES(?, ?, ?, ?)", -1, &ins, nullptr);
    Stopwatch t0;
    // One transaction wraps every insert, and COMMIT is timed with them.
    Exec(db, "BEGIN");
    for (const Row& r : rows) {
        // SQLITE_STATIC is enough here because rows outlives each step.
        sqlite3_bind_text(ins, 1, r.code.data(), static_cast<int>(r.code.size()), SQLITE_STATIC);
        sqlite3_bind_text(ins, 2, r.name.data(), static_cast<int>(r.name.size()), SQLITE_STATIC);
        sqlite3_bind_text(ins, 3, r.city.data(), static_cast<int>(r.city.size()), SQLITE_STATIC);
        sqlite3_bind_text(ins, 4, r.rest.data(), static_cast<int>(r.rest.size()), SQLITE_STATIC);
        if (sqlite3_step(ins) != SQLITE_DONE) std::abort();
        sqlite3_reset(ins);
    }
    Exec(db, "COMMIT");
    fig.insert = Since(t0);
    sqlite3_finalize(ins);

    sqlite3_stmt* sel = nullptr;
    // This find returns the first code at or above the probe. It counts only as found when the
    // code is exactly equal.
    sqlite3_prepare_v2(db, "SELECT code, name, city, rest FROM t WHERE code >= ? ORDER BY code LIMIT 1", -1, &sel, nullptr);
    t0 = Stopwatch();
    std::size_t found = 0;
    for (std::size_t i : probes) {
        sqlite3_bind_text(sel, 1, rows[i].code.data(), static_cast<int>(rows[i].code.size()), SQLITE_STATIC);
        if (sqlite3_step(sel) == SQLITE_ROW) {
            const unsigned char* c = sqlite3_column_text(sel, 0);
            found += c && std::strcmp(reinterpret_cast<const char*>(c), rows[i].code.c_str()) == 0;
            (void)sqlite3_column_text(sel, 3);
        }
        sqlite3_reset(sel);
    }
    fig.find = Since(t0);
    sqlite3_finalize(sel);
    if (found != probes.size()) std::fprintf(stderr, "sqlite: %zu of %zu found\n", found, probes.size());

    sqlite3_stmt* walk = nullptr;
    sqlite3_prepare_v2(db, "SELECT code, name, city, rest FROM t ORDER BY code", -1, &walk, nullptr);
    t0 = Stopwatch();
    std::size_t walked = 0;
    while (sqlite3_step(walk) == SQLITE_ROW) {
        (void)sqlite3_column_text(walk, 0);
        (void)sqlite3_column_text(walk, 3);
        ++walked;
    }
    fig.walk = Since(t0);
    sqlite3_finalize(walk);
    if (walked != rows.size()) std::fprintf(stderr, "sqlite: walked %zu\n", walked);

    t0 = Stopwatch();
    // REINDEX t rebuilds all three indexes of the table.
    Exec(db, "REINDEX t");
    fig.rebuild = Since(t0);
    sqlite3_close(db);
    return fig;
}

// One row: both times of both, the ratios, and the target (0: none).
bool Print(const char* what, const Took& ours, const Took& lite, double target) {
    double wall = ours.wall / lite.wall;
    // When SQLite's processor time is zero, the ratio is 0.
    double cpu = lite.cpu > 0 ? ours.cpu / lite.cpu : 0;
    // A target of 0 means no target. Otherwise, for example, ours 0.8 s against SQLite 2.0 s gives
    // 0.40, which meets 0.5.
    bool met = target == 0 || cpu <= target;  // processor time decides
    std::printf("  %-8s ours %8.3f s (cpu %8.3f)   sqlite %8.3f s (cpu %8.3f)   ratio %5.2f (cpu %5.2f)", what,
                ours.wall, ours.cpu, lite.wall, lite.cpu, wall, cpu);
    if (target > 0) std::printf("   target at most %.2f: %s", target, met ? "met" : "MISSED");
    std::printf("\n");
    return met;
}

void PrintOurs(const char* what, const Took& ours) {
    std::printf("  %-8s ours %8.3f s (cpu %8.3f)\n", what, ours.wall, ours.cpu);
}

}  // namespace

int main(int argc, char** argv) {
    int arg = 1;
    // --ours is recognised only as the first argument.
    bool oursOnly = argc > arg && std::strcmp(argv[arg], "--ours") == 0;
    if (oursOnly) ++arg;
    std::string base = argc > arg ? argv[arg++] : (std::filesystem::temp_directory_path() / "tessera-bench").string();
    std::vector<std::size_t> sizes;
    // Every argument after the folder is a size.
    for (int i = arg; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    if (sizes.empty()) sizes = {100000, 1000000};
    bool allMet = true;
    for (std::size_t n : sizes) {
        std::string dir = base + "/" + std::to_string(n);
        // Each size runs in its own folder, emptied before the run and removed after it.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // Fixed seeds (42 for rows, 7 for probes) make runs repeatable, and both engines get
        // identical input.
        std::vector<Row> rows = MakeRows(n, 42);
        std::mt19937_64 rng(7);
        std::vector<std::size_t> probes(n);
        // Probes are drawn with repetition from existing rows.
        for (auto& p : probes) p = rng() % n;
        Figures ours = RunOurs(dir, rows, probes);
        std::printf("%zu records of %u bytes, three keys\n", n, kLength);
        if (oursOnly) {
            PrintOurs("insert", ours.insert);
            PrintOurs("find", ours.find);
            PrintOurs("walk", ours.walk);
            PrintOurs("rebuild", ours.rebuild);
        } else {
            Figures lite = RunSqlite(dir, rows, probes);
            // Only insert and walk have targets. Print is called before && so it always runs.
            allMet = Print("insert", ours.insert, lite.insert, 0.5) && allMet;
            Print("find", ours.find, lite.find, 0);
            allMet = Print("walk", ours.walk, lite.walk, 0.5) && allMet;
            Print("rebuild", ours.rebuild, lite.rebuild, 0);
        }
        std::fflush(stdout);
        std::filesystem::remove_all(dir);
    }
    if (!oursOnly) std::printf("%s\n", allMet ? "every target met" : "a target MISSED");
    // Exit status 2 means a target was missed. With --ours allMet stays true, so the exit status
    // is 0.
    return allMet ? 0 : 2;
}
