// Several processes on one file, and processes killed in the middle of a
// change: the folder left behind opens to a sound index.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "platform/child_process.h"
#include "tests/datafile_support.h"

namespace tessera {
namespace {

constexpr std::uint8_t kShared = OPEN_CURRENT;
// A value that atoi cannot read, or 0, gives no rounds, and the test then checks nothing.
const int kRounds = std::getenv("TESSERA_ROUNDS") ? std::atoi(std::getenv("TESSERA_ROUNDS")) : 20;

// Records of 24 bytes: code (1-8), group (10-12, many equal), text (14-24).
FileLayout SharedLayout(const TempFolder& dir) {
    // KeyOf counts from 1, so {10, 3} covers bytes 9-11 counted from 0. Key 2 orders by group,
    // then code; key 3 by group alone, with many duplicates.
    return LayoutIn(dir, "shared", 24, {KeyOf({{1, 8}}), KeyOf({{10, 3}, {1, 8}}), KeyOf({{10, 3}})});
}

std::string RecordFor(int worker, int n) {
    char buf[32];
    // For example, RecordFor(2, 49) gives "W2000049 G10 text000049": 49 % 13 is 10, and the first
    // 8 bytes are the key-1 code.
    std::snprintf(buf, sizeof buf, "W%d%06d G%02d text%06d", worker % 10, n % 1000000, n % 13,
                  n % 1000000);
    return std::string(buf, 24);
}

// Every record in key-1 order, through the file's own moves.
std::vector<std::string> Walk(DataRuntime& rt, int f) {
    std::vector<std::string> out;
    // Any status other than ST_OK ends the walk. An error stops it the same way as the end of the
    // file, so the callers check the count.
    StatusCode st = DataMove(rt, f, MOVE_FIRST);
    while (st == ST_OK) {
        out.push_back(rt.Current(f));
        st = DataMove(rt, f, MOVE_NEXT);
    }
    return out;
}

struct WorkerArgs {
    const TempFolder* dir;
    int worker;
    int count;
    // After each insert that returns ST_OK, the worker writes its n here, so the parent learns
    // which inserts finished.
    int pipeFd;  // -1: none
};

int InsertWorker(void* p) {
    auto* a = static_cast<WorkerArgs*>(p);
    DataRuntime rt;
    FileLayout layout = SharedLayout(*a->dir);
    // Each failing step returns its own code, 10 to 13, which shows up in ChildWait.
    if (IsError(DataOpen(rt, 1, layout, kShared))) return 10;
    for (int n = 0; n < a->count; ++n) {
        rt.Put(1, RecordFor(a->worker, n));
        if (DataInsert(rt, 1) != ST_OK) return 11;
        if (a->pipeFd >= 0 && !platform::PipeWrite(a->pipeFd, &n, sizeof n)) return 12;
    }
    return DataClose(rt, 1) == ST_OK ? 0 : 13;
}

TEST(DataFileProcesses, FourWritersAtOnceLeaveEveryRecordAndASoundIndex) {
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempFolder dir;
        WorkerArgs args[4];
        int pids[4];
        for (int w = 0; w < 4; ++w) {
            // Worker numbers 1-4 put distinct digits in byte 2, so the 4 × 250 records never share
            // a key-1 code.
            args[w] = {&dir, w + 1, 250, -1};
            pids[w] = platform::ChildStart(&InsertWorker, &args[w]);
            ASSERT_GT(pids[w], 0);
        }
        for (int w = 0; w < 4; ++w) EXPECT_EQ(platform::ChildWait(pids[w]), 0);

        DataRuntime rt;
        FileLayout layout = SharedLayout(dir);
        // The last process to close wrote the checkpoint.
        EXPECT_EQ(IndexText(FileBytes(layout.indexPath), 3).substr(0, 12), "F=0 N=1000 |");
        ASSERT_EQ(DataOpen(rt, 1, layout, kShared), ST_OK);
        EXPECT_FALSE(rt.Logged("rebuilt"));
        for (const std::string& p : DataVerify(rt, 1)) ADD_FAILURE() << p;
        std::vector<std::string> all = Walk(rt, 1);
        ASSERT_EQ(all.size(), 1000u);
        std::set<std::string> distinct(all.begin(), all.end());
        EXPECT_EQ(distinct.size(), 1000u);
        for (int w = 1; w <= 4; ++w)
            for (int n = 0; n < 250; n += 49) EXPECT_TRUE(distinct.count(RecordFor(w, n)));
        ASSERT_EQ(DataClose(rt, 1), ST_OK);
    }
}

TEST(DataFileProcesses, KilledWriterLeavesEveryCompletedInsertAndNothingElseWrong) {
    std::mt19937 rng(2024);
    int rebuilt = 0;
    for (int run = 0; run < 50; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        TempFolder dir;
        FileLayout layout = SharedLayout(dir);
        // Start from a file with free numbers to reuse.
        {
            DataRuntime rt;
            // A new folder has no records, so the open reports ST_ENDOFFILE.
            ASSERT_EQ(DataOpen(rt, 1, layout, kShared), ST_ENDOFFILE);
            for (int n = 0; n < 20; ++n) {
                rt.Put(1, RecordFor(9, n));
                ASSERT_EQ(DataInsert(rt, 1), ST_OK);
            }
            // Deleting the even n leaves 10 of the 20 records and frees 10 numbers for the worker
            // to reuse.
            for (int n = 0; n < 20; n += 2) {
                ASSERT_EQ(DataFind(rt, 1, 1, RecordFor(9, n).substr(0, 8), 0), ST_OK);
                ASSERT_EQ(DataDelete(rt, 1, 0), ST_OK);
            }
            ASSERT_EQ(DataClose(rt, 1), ST_OK);
        }
        int fds[2];
        ASSERT_TRUE(platform::PipeOpen(fds));
        // The count is far more than any run reaches, so the kill always stops the worker
        // mid-stream.
        WorkerArgs args{&dir, 1, 1000000, fds[1]};
        int pid = platform::ChildStart(&InsertWorker, &args);
        ASSERT_GT(pid, 0);
        // The parent keeps only the read end.
        platform::PipeClose(fds[1]);
        // Let it run for a random number of completed inserts, then a little.
        const int target = static_cast<int>(rng() % 60);
        std::set<int> done;
        char buf[4096];
        std::size_t carry = 0;
        // Bytes can arrive cut mid-int. Only whole ints are decoded, and the rest moves to the
        // front. With carry 0 and got 10, two ints are read and carry ends at 2.
        auto take = [&](long got) {
            carry += static_cast<std::size_t>(got);
            std::size_t whole = carry / sizeof(int) * sizeof(int);
            for (std::size_t i = 0; i < whole; i += sizeof(int)) {
                int n;
                std::memcpy(&n, buf + i, sizeof n);
                done.insert(n);
            }
            std::memmove(buf, buf + whole, carry - whole);
            carry -= whole;
        };
        // Stops once target distinct inserts are reported, or when a read returns nothing within
        // its timeout.
        while (static_cast<int>(done.size()) < target) {
            long got = platform::PipeRead(fds[0], buf + carry, sizeof buf - carry, 2000);
            if (got <= 0) break;
            take(got);
        }
        // A 0-299 µs pause lets the kill fall at different points inside an insert.
        platform::SleepMicros(static_cast<std::int64_t>(rng() % 300));
        platform::ChildKill(pid);
        // 128 + 9 is the status of a child ended by signal 9.
        EXPECT_EQ(platform::ChildWait(pid), 128 + 9);
        // Reads with no wait to collect every number written before the kill.
        for (;;) {
            long got = platform::PipeRead(fds[0], buf + carry, sizeof buf - carry, 0);
            if (got <= 0) break;
            take(got);
        }
        platform::PipeClose(fds[0]);

        DataRuntime rt;
        ASSERT_EQ(DataOpen(rt, 1, layout, kShared), ST_OK);
        // Rebuilds are counted only for the report, not asserted.
        if (rt.Logged("rebuilt")) ++rebuilt;
        for (const std::string& p : DataVerify(rt, 1)) ADD_FAILURE() << p;
        std::vector<std::string> all = Walk(rt, 1);
        std::map<std::string, int> seen;
        for (const std::string& r : all) ++seen[r];
        for (const auto& [r, count] : seen) EXPECT_EQ(count, 1) << r;
        for (int n : done) EXPECT_EQ(seen.count(RecordFor(1, n)), 1u) << n;
        for (int n = 1; n < 20; n += 2) EXPECT_EQ(seen.count(RecordFor(9, n)), 1u) << n;
        // Nothing else: every record is one of ours, intact.
        std::size_t expected = 10 + done.size();
        EXPECT_GE(all.size(), expected);
        // An insert may have reached the file before its number was written to the pipe.
        EXPECT_LE(all.size(), expected + 1);  // the insert under way may have landed
        for (const std::string& r : all) {
            // Rebuilds the record from its worker digit and number, so any torn or mixed bytes
            // fail the comparison.
            int w = r[1] - '0', n = std::atoi(r.substr(2, 6).c_str());
            EXPECT_EQ(r, RecordFor(w, n));
        }
        ASSERT_EQ(DataClose(rt, 1), ST_OK);
    }
    RecordProperty("rebuilds", rebuilt);
}

}  // namespace
}  // namespace tessera
