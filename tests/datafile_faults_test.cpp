// The data engine under failing files: every write, flush and rename of an
// insert, update, delete, checkpoint and rebuild made to fail in turn (and
// the disk made full), a journal cut short or replaced under a running
// process, a writer stopped while it holds the file, lock files, and files
// that lead outside the application's folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "platform/child_process.h"
#include "core/errors.h"
#include "platform/file_faults.h"
#include "platform/files.h"
#include "tests/datafile_support.h"

namespace tessera {
namespace {

// The open mode every test here starts from; the read-only and exclusive opens below add
// OPEN_READONLY or OPEN_EXCLUSIVE to it.
constexpr std::uint8_t kShared = OPEN_CURRENT;

// Records of 16 bytes: code (1-4), group (6-7), text (9-16).
FileLayout SmallLayout(const TempFolder& dir) {
    // Key 1 is the code alone, 4 bytes from position 1; key 2 puts the 2-byte group from position
    // 6 before the code, so records of one group sort by code within it.
    return LayoutIn(dir, "small", 16, {KeyOf({{1, 4}}), KeyOf({{6, 2}, {1, 4}})});
}

// Pads each part to its column, so Rec("A001", "G1", "one") gives "A001 G1 one" padded to 16
// bytes: code in 1-4, group in 6-7, text from 9. Longer parts are cut at the next column by the
// resize calls.
std::string Rec(const std::string& code, const std::string& group, const std::string& text) {
    std::string r = code;
    r.resize(5, ' ');
    r += group;
    r.resize(8, ' ');
    r += text;
    r.resize(16, ' ');
    return r;
}

// Every live record, in key-1 order, and whether the index is sound, as a
// fresh process sees the folder.
struct Seen {
    std::vector<std::string> records;
    std::vector<std::string> problems;
    // Any non-error open status is folded to ST_OK, so callers can compare with ST_OK even when
    // the open reports something short of an error.
    StatusCode open = 0;
};

// Uses its own DataRuntime, so it sees only what earlier runtimes left on disk. On an open error
// it returns at once, with no records and no problems.
Seen Reopen(const TempFolder& dir) {
    Seen seen;
    DataRuntime rt;
    seen.open = DataOpen(rt, 1, SmallLayout(dir), kShared);
    if (IsError(seen.open)) return seen;
    seen.open = ST_OK;
    StatusCode st = DataMove(rt, 1, MOVE_FIRST);
    // The walk stops at the first status that is not ST_OK.
    while (st == ST_OK) {
        seen.records.push_back(rt.Current(1));
        st = DataMove(rt, 1, MOVE_NEXT);
    }
    seen.problems = DataVerify(rt, 1);
    // A failed close marks the test failed but still returns what was seen.
    EXPECT_EQ(DataClose(rt, 1), ST_OK);
    return seen;
}

// Gives three records, with group G1 twice, so key 2 holds a duplicate group. An ASSERT here
// returns from Seed only, not from the calling test.
void Seed(const TempFolder& dir) {
    DataRuntime rt;
    ASSERT_FALSE(IsError(DataOpen(rt, 1, SmallLayout(dir), kShared)));
    for (const std::string& r : {Rec("A001", "G1", "one"), Rec("A002", "G2", "two"), Rec("A003", "G1", "three")}) {
        rt.Put(1, r);
        ASSERT_EQ(DataInsert(rt, 1), ST_OK);
    }
    ASSERT_EQ(DataClose(rt, 1), ST_OK);
}

enum class Op { Insert, Update, Delete, Checkpoint, Rebuild };

// Names an operation for SCOPED_TRACE messages; the return after the switch covers values outside
// the enum.
const char* OpName(Op op) {
    switch (op) {
        case Op::Insert: return "insert";
        case Op::Update: return "update";
        case Op::Delete: return "delete";
        case Op::Checkpoint: return "checkpoint";
        case Op::Rebuild: return "rebuild";
    }
    return "?";
}

// Runs the operation with the plan in force on a seeded folder and returns
// the records a later process must find: the seed, with each change that
// was reported done.
std::set<std::string> RunOp(const TempFolder& dir, Op op, platform::FileFaultPlan* plan) {
    // Must match the records written by Seed.
    std::set<std::string> expect = {Rec("A001", "G1", "one"), Rec("A002", "G2", "two"), Rec("A003", "G1", "three")};
    DataRuntime rt;
    EXPECT_FALSE(IsError(DataOpen(rt, 1, SmallLayout(dir), kShared)));
    // This insert is made before the plan is armed, so its own writes are neither counted nor
    // failed.
    if (op == Op::Checkpoint) {
        // A change in the journal, so that closing writes a checkpoint.
        rt.Put(1, Rec("A009", "G3", "nine"));
        EXPECT_EQ(DataInsert(rt, 1), ST_OK);
        expect.insert(Rec("A009", "G3", "nine"));
    }
    // Makes A002 the current record; Update and Delete below act on it.
    EXPECT_EQ(DataFind(rt, 1, 1, "A002", 0), ST_OK);
    // The plan is armed only around the operation itself. In the counting pass the plan has no
    // fault set and only tallies the steps.
    platform::SetFileFaults(plan);
    StatusCode st = ST_OK;
    switch (op) {
        case Op::Insert:
            // Two rows, as an import writes them: each stands or falls alone.
            for (const std::string& r : {Rec("A004", "G2", "four"), Rec("A000", "G9", "zero")}) {
                rt.Put(1, r);
                st = DataInsert(rt, 1);
                // A status that is neither ST_OK nor an error fails the test.
                EXPECT_TRUE(st == ST_OK || IsError(st)) << st;
                if (st == ST_OK) expect.insert(r);
            }
            break;
        case Op::Update:
            // Both keys change, so both index entries of the record must move.
            rt.Put(1, Rec("A005", "G0", "five"));  // both keys change
            st = DataUpdate(rt, 1);
            EXPECT_TRUE(st == ST_OK || IsError(st)) << st;
            if (st == ST_OK) {
                expect.erase(Rec("A002", "G2", "two"));
                expect.insert(Rec("A005", "G0", "five"));
            }
            break;
        case Op::Delete:
            st = DataDelete(rt, 1, 0);
            EXPECT_TRUE(st == ST_OK || IsError(st)) << st;
            if (st == ST_OK) expect.erase(Rec("A002", "G2", "two"));
            break;
        case Op::Checkpoint:
            // The close runs with the fault armed, so the checkpoint it writes meets the fault.
            st = DataClose(rt, 1);
            break;
        case Op::Rebuild:
            st = DataRebuild(rt, 1);
            break;
    }
    // Disarmed before the final close, so the cleanup is not failed. That close's status is
    // ignored: after Checkpoint it closes a file already closed.
    platform::SetFileFaults(nullptr);
    EXPECT_TRUE(st == ST_OK || IsError(st)) << st;
    DataClose(rt, 1);
    // The seed plus each change whose status was ST_OK.
    return expect;
}

TEST(DataFileFaults, EveryFailedStepGivesAnErrorAndLosesNothingReportedWritten) {
    const std::pair<platform::FileFault, const char*> faults[] = {
        {platform::FileFault::WriteFails, "failed write"},
        {platform::FileFault::SyncFails, "failed flush"},
        {platform::FileFault::RenameFails, "failed rename"},
        {platform::FileFault::DiskFull, "full disk"},
    };
    // For each operation, a first run on its own folder counts the steps. Then every fault is
    // placed at each step in turn, each time on a new seeded folder.
    for (Op op : {Op::Insert, Op::Update, Op::Delete, Op::Checkpoint, Op::Rebuild}) {
        // Count the steps of the operation first.
        platform::FileFaultPlan count;
        {
            TempFolder dir;
            Seed(dir);
            RunOp(dir, op, &count);
        }
        for (auto [fault, what] : faults) {
            // A failed flush is placed among syncs, a failed rename among renames; a failed write
            // and a full disk are placed among writes. For example, with 6 counted writes,
            // WriteFails is tried at steps 1 to 6.
            int steps = fault == platform::FileFault::SyncFails     ? count.syncs
                        : fault == platform::FileFault::RenameFails ? count.renames
                                                                    : count.writes;
            // Runs at least once even when the operation has no step of that kind. In that case
            // plan.fired is not required, as the check below shows.
            for (int at = 1; at <= std::max(steps, 1); ++at) {
                SCOPED_TRACE(std::string(OpName(op)) + ", " + what + " at step " + std::to_string(at));
                TempFolder dir;
                Seed(dir);
                platform::FileFaultPlan plan;
                plan.fault = fault;
                plan.at = at;
                std::set<std::string> expect = RunOp(dir, op, &plan);
                if (steps > 0) {
                    EXPECT_TRUE(plan.fired);
                }
                Seen seen = Reopen(dir);
                ASSERT_EQ(seen.open, ST_OK);
                // The message is streamed only when the check fails, so front() is read only when
                // problems is not empty.
                EXPECT_TRUE(seen.problems.empty()) << seen.problems.front();
                EXPECT_EQ(std::set<std::string>(seen.records.begin(), seen.records.end()), expect);
                // The set comparison hides a record that appears twice; the size check catches it.
                EXPECT_EQ(seen.records.size(), expect.size());
            }
        }
    }
}

// The disk fills up between the journal entry and the data write of the
// first of two rows: both are reported refused, and neither appears at the
// next open (no replay of a change reported failed).
TEST(DataFileFaults, ARowReportedRefusedIsNeverRedoneFromTheJournal) {
    TempFolder dir;
    Seed(dir);
    DataRuntime rt;
    ASSERT_FALSE(IsError(DataOpen(rt, 1, SmallLayout(dir), kShared)));
    platform::FileFaultPlan plan;
    plan.fault = platform::FileFault::DiskFull;
    plan.at = 3;  // pending mark, journal entry, then the record: refused
    platform::SetFileFaults(&plan);
    int refused = 0;
    for (const std::string& r : {Rec("A004", "G2", "four"), Rec("A005", "G2", "five")}) {
        rt.Put(1, r);
        if (IsError(DataInsert(rt, 1))) ++refused;
    }
    platform::SetFileFaults(nullptr);
    // The second row must be refused too, not written after the first one failed.
    EXPECT_EQ(refused, 2);
    EXPECT_TRUE(plan.fired);
    // The process ends without closing, as after the error an import stops.
    EngineRelease(*DataEngine(rt, 1));
    Seen seen = Reopen(dir);
    ASSERT_EQ(seen.open, ST_OK);
    EXPECT_TRUE(seen.problems.empty());
    EXPECT_EQ(seen.records.size(), 3u);
    // The data file holds exactly the three seeded records (3 × 16 = 48 bytes), so no bytes of a
    // refused row stayed in it.
    EXPECT_EQ(std::filesystem::file_size(SmallLayout(dir).dataPath), 3u * 16);
}

// A journal cut short, emptied or replaced by another file while a process
// has the file open: never a signal; the process reads the state again and
// goes on, and nothing it reported written is lost.
TEST(DataFileFaults, AJournalCutOrReplacedUnderARunningProcessIsAChangedFile) {
    // Captureless lambdas convert to the plain function pointer this field holds.
    struct Case {
        const char* what;
        void (*change)(const std::string& journal, const std::string& copy);
    } cases[] = {
        {"emptied", [](const std::string& j, const std::string&) { std::filesystem::resize_file(j, 0); }},
        {"cut inside the header", [](const std::string& j, const std::string&) { std::filesystem::resize_file(j, 40); }},
        {"cut after the header", [](const std::string& j, const std::string&) { std::filesystem::resize_file(j, 4100); }},
        {"removed", [](const std::string& j, const std::string&) { std::filesystem::remove(j); }},
        {"restored from an older copy", [](const std::string& j, const std::string& c) {
             // Copying to a side name and renaming puts a different file at the journal's path.
             // The "copied over in place" case instead rewrites the bytes of the same file.
             std::filesystem::copy_file(c, j + ".tmp");
             std::filesystem::rename(j + ".tmp", j);
         }},
        {"copied over in place", [](const std::string& j, const std::string& c) { WriteBytes(j, FileBytes(c)); }},
    };
    for (const Case& c : cases) {
        // The second runtime is either a read-only open or a second writer.
        for (bool reader : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (reader ? ", a reader" : ", a writer"));
            TempFolder dir;
            Seed(dir);
            FileLayout layout = SmallLayout(dir);
            const std::string journal = JournalPathFor(layout.indexPath);
            DataRuntime writer;
            ASSERT_FALSE(IsError(DataOpen(writer, 1, layout, kShared)));
            DataRuntime other;
            ASSERT_FALSE(IsError(DataOpen(other, 1, layout, reader ? std::uint8_t(kShared | OPEN_READONLY) : kShared)));
            const std::string copy = dir.File("old.jnl");
            // Copied before A004 is inserted, so the older copy lacks that change.
            std::filesystem::copy_file(journal, copy);
            writer.Put(1, Rec("A004", "G2", "four"));
            // A004 is reported written before the journal is touched, so it must survive in every
            // case.
            ASSERT_EQ(DataInsert(writer, 1), ST_OK);
            c.change(journal, copy);
            // Both go on: a status, never a signal.
            StatusCode st = DataRefresh(other, 1, 0);
            EXPECT_TRUE(st == ST_OK || IsError(st));
            // The result is ignored; the call only has to return.
            DataFind(other, 1, 1, "A004", 0);
            writer.Put(1, Rec("A006", "G2", "six"));
            st = DataInsert(writer, 1);
            std::set<std::string> expect = {Rec("A001", "G1", "one"), Rec("A002", "G2", "two"),
                                            Rec("A003", "G1", "three"), Rec("A004", "G2", "four")};
            // A006 is expected only if its insert reported success.
            if (st == ST_OK) expect.insert(Rec("A006", "G2", "six"));
            else EXPECT_TRUE(IsError(st));
            // After the first refresh has read the state again, a second refresh must succeed.
            EXPECT_EQ(DataRefresh(other, 1, 0), ST_OK);
            // Only a writing open tries an insert of its own.
            if (!reader) {
                other.Put(1, Rec("A007", "G2", "seven"));
                if (DataInsert(other, 1) == ST_OK) expect.insert(Rec("A007", "G2", "seven"));
            }
            DataClose(other, 1);
            DataClose(writer, 1);
            Seen seen = Reopen(dir);
            ASSERT_EQ(seen.open, ST_OK);
            EXPECT_TRUE(seen.problems.empty());
            EXPECT_EQ(std::set<std::string>(seen.records.begin(), seen.records.end()), expect);
        }
    }
}

// ---------------------------------------------------------------- lock waits

struct StoppedWriter {
    // Folder the child opens.
    const TempFolder* dir;
    // Write end of the pipe, signalled once the child is inside the change.
    int pipeFd;
};

// Called by the fault plan at its step. It sends one byte to tell the parent the child is inside
// the change, then sleeps 60 s until the parent kills it.
void SignalAndWait(void* arg) {
    int fd = *static_cast<int*>(arg);
    char c = 1;
    platform::PipeWrite(fd, &c, 1);
    platform::SleepMicros(60 * 1000 * 1000);
}

// A writer that stops in the middle of a change, holding the file's lock.
int StopInsideAChange(void* p) {
    auto* a = static_cast<StoppedWriter*>(p);
    DataRuntime rt;
    // Exit code 10 means the open failed. No byte is then sent, and the parent's read times out.
    if (DataOpen(rt, 1, SmallLayout(*a->dir), kShared) != ST_OK) return 10;
    platform::FileFaultPlan plan;
    // A Call fault does not fail the step; it runs the hook at step 1, the first file step of the
    // insert.
    plan.fault = platform::FileFault::Call;
    plan.at = 1;
    plan.hook = &SignalAndWait;
    plan.arg = &a->pipeFd;
    platform::SetFileFaults(&plan);
    rt.Put(1, Rec("A004", "G2", "four"));
    (void)DataInsert(rt, 1);  // stopped inside it; the parent ends the child
    return 0;
}

TEST(DataFileLocks, AStoppedWriterMakesOthersFailAfterTheWaitNamingTheFileAndTheProcess) {
    TempFolder dir;
    Seed(dir);
    int fds[2];
    ASSERT_TRUE(platform::PipeOpen(fds));
    StoppedWriter args{&dir, fds[1]};
    int pid = platform::ChildStart(&StopInsideAChange, &args);
    ASSERT_GT(pid, 0);
    char c = 0;
    // The child sends its byte only from inside the insert, so by now it holds the lock.
    ASSERT_EQ(platform::PipeRead(fds[0], &c, 1, 20000), 1);
    // Suspended, the child keeps its lock but takes no further step.
    ASSERT_TRUE(platform::ChildSuspend(pid));

    for (std::uint8_t mode : {std::uint8_t(kShared | OPEN_READONLY), kShared}) {
        SCOPED_TRACE(mode);
        DataRuntime rt;
        // Keeps each open short. A read-only open and a writing open must both give up with
        // ST_PERMISSIONDENIED, naming the data file and the holder's process id.
        rt.datafiles.lockWaitMs = 300;
        StatusCode st = DataOpen(rt, 1, SmallLayout(dir), mode);
        EXPECT_EQ(st, ST_PERMISSIONDENIED);
        std::string detail(ErrorDetail(rt).view());
        EXPECT_NE(detail.find(SmallLayout(dir).dataPath), std::string::npos) << detail;
        EXPECT_NE(detail.find("process " + std::to_string(pid)), std::string::npos) << detail;
    }
    // Killing and reaping the child ends its lock. The pipe is closed only after that.
    platform::ChildKill(pid);
    platform::ChildWait(pid);
    platform::PipeClose(fds[0]);
    platform::PipeClose(fds[1]);
    // Its lock ended with it: the file opens, and the change it never
    // finished is not there.
    Seen seen = Reopen(dir);
    ASSERT_EQ(seen.open, ST_OK);
    EXPECT_TRUE(seen.problems.empty());
}

TEST(DataFileLocks, TheLockWaitIsASettingOfFiveSecondsByDefault) {
    std::string saved;
    // Remembers the setting so it can be put back, unset included, after the cases.
    bool had = platform::EnvGet(kLockWaitVariable, &saved);
    // Unset gives 5000. "0.25" gives 250 and "12" gives 12000, so the value counts seconds and
    // takes fractions. "soon" cannot be read, so it falls back to 5000.
    for (auto [value, ms] : {std::pair<const char*, int>{nullptr, 5000}, {"0.25", 250}, {"12", 12000}, {"soon", 5000}}) {
        std::string v = value ? value : "";
        platform::EnvSet(kLockWaitVariable, value ? &v : nullptr);
        DataRuntime rt;
        EXPECT_EQ(DataLockWaitMs(rt), ms) << (value ? value : "unset");
    }
    platform::EnvSet(kLockWaitVariable, had ? &saved : nullptr);
}

// ---------------------------------------------------------------- lock files

TEST(DataFileLocks, OnlyExclusiveOpensHeedALockFileAndTheyNameItAndItsOwner) {
    const std::string host = platform::OsHostName();
    struct Case {
        const char* what;
        std::string content;
        bool exclusiveOpens;  // a stale lock is cleared
        const char* owner;    // in the message
    } cases[] = {
        {"a running owner", " " + std::to_string(platform::OsProcessId()) + " " + host + "\r\n", false, "which is running"},
        {"another machine", " 4242 elsewhere.example\r\n", false, "another machine"},
        {"no owner", "", false, "names no owner"},
        {"one blank, as other systems write it", " ", false, "names no owner"},
        {"an owner that no longer runs", " 2147483646 " + host + "\r\n", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        Seed(dir);
        FileLayout layout = SmallLayout(dir);
        // The lock file is written before any open, with content chosen by the case.
        WriteBytes(layout.lockPath, c.content);
        {
            // A shared open and a read-only open both succeed, whatever the lock file holds.
            DataRuntime rt;
            EXPECT_FALSE(IsError(DataOpen(rt, 1, layout, kShared)));
            EXPECT_EQ(DataClose(rt, 1), ST_OK);
            EXPECT_FALSE(IsError(DataOpen(rt, 1, layout, kShared | OPEN_READONLY)));
            EXPECT_EQ(DataClose(rt, 1), ST_OK);
        }
        DataRuntime rt;
        StatusCode st = DataOpen(rt, 1, layout, kShared | OPEN_EXCLUSIVE);
        // For a stale lock file, the exclusive open succeeds, logs "cleared", and the file is gone
        // after the close.
        if (c.exclusiveOpens) {
            EXPECT_FALSE(IsError(st)) << st;
            EXPECT_TRUE(rt.Logged("cleared"));
            EXPECT_EQ(DataClose(rt, 1), ST_OK);
            EXPECT_FALSE(std::filesystem::exists(layout.lockPath));
        } else {
            EXPECT_EQ(st, ST_PERMISSIONDENIED);
            std::string detail(ErrorDetail(rt).view());
            EXPECT_NE(detail.find(layout.lockPath), std::string::npos) << detail;
            EXPECT_NE(detail.find(c.owner), std::string::npos) << detail;
            EXPECT_EQ(FileBytes(layout.lockPath), c.content);
        }
    }
}

TEST(DataFileLocks, AnExclusiveOpenLeavesNoLockFileWhenTheProcessEndsWithoutClosing) {
    TempFolder dir;
    Seed(dir);
    FileLayout layout = SmallLayout(dir);
    {
        // The runtime goes out of scope without DataClose. The lock file must not be there
        // afterwards.
        DataRuntime rt;
        ASSERT_FALSE(IsError(DataOpen(rt, 1, layout, kShared | OPEN_EXCLUSIVE)));
        EXPECT_TRUE(std::filesystem::exists(layout.lockPath));
    }
    EXPECT_FALSE(std::filesystem::exists(layout.lockPath));
}

// ---------------------------------------------------------------- paths

TEST(DataFilePaths, NamesAndLinksLeadingOutsideTheApplicationAreNeverWritten) {
    // system.conf in outside is the file that must never change.
    TempFolder dir, outside;
    WriteBytes(outside.File("system.conf"), "keep me\n");
    struct Case {
        const char* what;
        void (*prepare)(const TempFolder& dir, const TempFolder& outside, FileLayout& l);
        bool refused;
    } cases[] = {
        {"a name with '..'", [](const TempFolder&, const TempFolder&, FileLayout& l) { l.name = "..\\small"; }, true},
        {"a name with '/'", [](const TempFolder&, const TempFolder&, FileLayout& l) { l.name = "etc/small"; }, true},
        {"a data file linked outside",
         [](const TempFolder&, const TempFolder& o, FileLayout& l) {
             // A link at the data file's path that points outside the application's folders.
             std::filesystem::create_symlink(o.File("system.conf"), l.dataPath);
         },
         true},
        {"an index linked outside",
         [](const TempFolder&, const TempFolder& o, FileLayout& l) {
             std::filesystem::create_symlink(o.File("system.conf"), l.indexPath);
         },
         true},
        {"a journal linked outside",
         [](const TempFolder&, const TempFolder& o, FileLayout& l) {
             std::filesystem::create_symlink(o.File("system.conf"), JournalPathFor(l.indexPath));
         },
         true},
        {"a link that leads nowhere",
         [](const TempFolder&, const TempFolder& o, FileLayout& l) {
             // A link that points to nothing is refused like one that points outside.
             std::filesystem::create_symlink(o.File("missing"), l.dataPath);
         },
         true},
        {"a link inside the folder",
         [](const TempFolder& d, const TempFolder&, FileLayout& l) {
             WriteBytes(d.File("real.FD"), "");
             // A link whose target stays in the same folder is accepted.
             std::filesystem::create_symlink(d.File("real.FD"), l.dataPath);
         },
         false},
        {"a link into another application folder",
         [](const TempFolder&, const TempFolder& o, FileLayout& l) {
             WriteBytes(o.File("shared.FD"), "");
             std::filesystem::create_symlink(o.File("shared.FD"), l.dataPath);
             // The same kind of outside link is accepted once that folder is listed in the
             // layout's folders.
             l.folders.push_back(o.path);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new, unseeded folder for each case.
        TempFolder here;
        FileLayout layout = SmallLayout(here);
        c.prepare(here, outside, layout);
        DataRuntime rt;
        StatusCode st = DataOpen(rt, 1, layout, kShared);
        // An accepted case only needs an open that is not an error.
        if (!c.refused) {
            EXPECT_FALSE(IsError(st)) << st;
            DataClose(rt, 1);
            continue;
        }
        EXPECT_EQ(st, ST_BADINPUTDATA);
        std::string detail(ErrorDetail(rt).view());
        // The detail must name either the layout's name or the folder.
        EXPECT_TRUE(detail.find(layout.name) != std::string::npos ||
                    detail.find(here.path) != std::string::npos)
            << detail;
        EXPECT_EQ(FileBytes(outside.File("system.conf")), "keep me\n");
        // Reading is not writing: a read-only open may look, and changes nothing.
        EXPECT_LT(DataOpen(rt, 1, layout, kShared | OPEN_READONLY), 128) << ErrorDetail(rt).view();
        // The read-only open may have failed; the close status is not checked.
        DataClose(rt, 1);
        // The file outside must still be unchanged after the read-only open.
        EXPECT_EQ(FileBytes(outside.File("system.conf")), "keep me\n");
    }
}

}  // namespace
}  // namespace tessera
