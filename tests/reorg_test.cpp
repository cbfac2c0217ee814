// Reorganisation, backup and restore on a copy of Rubrella's dictionary: the
// deleted records dropped and the index rebuilt, a leftover "TMP" file and a
// file open in another process refused, a failure at every step of the file
// layer leaving the data complete, backup and restore byte for byte, and the
// maintenance run.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/options.h"
#include "core/slots.h"
#include "datafile/backup.h"
#include "datafile/data_ops.h"
#include "datafile/dictionary.h"
#include "datafile/dictlayout.h"
#include "datafile/file_check.h"
#include "datafile/reorganise.h"
#include "host/runtime.h"
#include "platform/child_process.h"
#include "platform/file_faults.h"
#include "platform/files.h"
#include "tests/tempdir.h"
#include "tools/tessera/eval_session.h"

namespace tessera {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::size_t kArticleLength = 97;
constexpr int kArticles = 1;

// A run-time on the application in dir, its dictionary loaded, no file open.
struct AppRuntime : Runtime {
    explicit AppRuntime(const fs::path& dir) {
        tool::EvalOptions o;
        o.folder = dir.string();
        o.openDataFiles = false;
        EXPECT_EQ(tool::EvalStart(*this, o), 0);
        TextRef data = SlotGet(*this, 0, CFG_DATAPATH);
        EXPECT_EQ(LoadDictionary(*this, data, TextFromC("QV"), data), 0) << ErrorDetail(*this).str();
    }
    std::string Detail() { return ErrorDetail(*this).str(); }
};

std::string Article(const std::string& code, bool deleted = false) {
    std::string r = code;
    r.resize(8, ' ');
    r += "Article " + code;
    r.resize(kArticleLength, ' ');
    if (deleted) r[0] = 27;
    return r;
}

// Ten articles in record order Z09 ... Z00 (so that key order is the
// reverse), the 3rd and 7th deleted, and no index file.
const char* const kCodes[] = {"Z09", "Z08", "Z07", "Z06", "Z05", "Z04", "Z03", "Z02", "Z01", "Z00"};
std::string TenArticles() {
    std::string all;
    for (int i = 0; i < 10; ++i) all += Article(kCodes[i], i == 2 || i == 6);
    return all;
}
std::string Reorganised() {
    std::string all;
    for (int i = 0; i < 10; ++i)
        if (i != 2 && i != 6) all += Article(kCodes[i]);
    return all;
}

struct Reorg : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        for (const char* name : {"QVDICC.DAT", "QVREL.DAT"})
            fs::copy_file(fs::path(TESSERA_SOURCE_DIR "/apps/rubrella") / name, dir.path() / name);
        dir.Write("articles.FD", TenArticles());
    }
    // The codes of the live articles in key order, as a fresh process reads them.
    std::vector<std::string> Codes() {
        AppRuntime rt(dir.path());
        std::vector<std::string> codes;
        FileLayout layout;
        EXPECT_EQ(FileLayoutOf(rt, kArticles, &layout), ST_OK);
        if (DataOpen(rt, kArticles, layout, OPEN_READONLY | OPEN_CURRENT) >= 128) return codes;
        for (StatusCode st = DataMove(rt, kArticles, MOVE_FIRST); st == ST_OK; st = DataMove(rt, kArticles, MOVE_NEXT))
            codes.push_back(std::string(DataImage(rt, kArticles, 1), 3));
        DataClose(rt, kArticles);
        return codes;
    }
    std::vector<std::string> Faults() {
        AppRuntime rt(dir.path());
        FileLayout layout;
        EXPECT_EQ(FileLayoutOf(rt, kArticles, &layout), ST_OK);
        StatusCode st = 0;
        std::vector<std::string> faults = CheckDataFile(rt, layout, &st);
        EXPECT_EQ(st, ST_OK);
        return faults;
    }
};

const std::vector<std::string> kLiveInKeyOrder = {"Z00", "Z01", "Z02", "Z04", "Z05", "Z06", "Z08", "Z09"};

TEST_F(Reorg, DropsTheDeletedRecordsAndRebuildsTheIndex) {
    {
        AppRuntime rt(dir.path());
        ASSERT_EQ(ReorganiseFile(rt, kArticles), ST_OK) << rt.Detail();
        // The missing index was told when the file was opened; the new one
        // is told as a reorganisation, not as an index found wanting.
        const std::vector<std::string>& log = rt.datafiles.log.kept;
        ASSERT_EQ(log.size(), 2u);
        EXPECT_NE(log[0].find("index file missing"), std::string::npos) << log[0];
        EXPECT_NE(log[1].find("reorganised, 8 records kept"), std::string::npos) << log[1];
    }
    // Eight records numbered 0 to 7 in their old order, in key order by the index.
    EXPECT_EQ(dir.Read("articles.FD"), Reorganised());
    EXPECT_EQ(Codes(), kLiveInKeyOrder);
    EXPECT_TRUE(Faults().empty());
    EXPECT_FALSE(fs::exists(dir.path() / "articles.TMP"));
    EXPECT_FALSE(fs::exists(dir.path() / "articles.lock"));
    // A file without records yet stays without a file.
    AppRuntime rt(dir.path());
    EXPECT_EQ(ReorganiseFile(rt, 2), ST_OK);
    EXPECT_FALSE(fs::exists(dir.path() / "customers.FD"));
}

TEST_F(Reorg, ALeftoverTemporaryFileIsRefused) {
    dir.Write("articles.TMP", Article("OLD"));
    AppRuntime rt(dir.path());
    EXPECT_EQ(ReorganiseFile(rt, kArticles), ST_BADINPUTDATA);
    EXPECT_NE(rt.Detail().find("articles.TMP"), std::string::npos) << rt.Detail();
    EXPECT_EQ(dir.Read("articles.TMP"), Article("OLD"));
    EXPECT_EQ(dir.Read("articles.FD"), TenArticles());
}

// A process that holds the file open until its pipe closes.
struct Holder {
    std::string folder;
    int ready[2] = {-1, -1};
    int release[2] = {-1, -1};
};

int HoldArticles(void* p) {
    Holder* h = static_cast<Holder*>(p);
    // The parent's ends: the release comes when the parent closes its end.
    platform::PipeClose(h->release[1]);
    platform::PipeClose(h->ready[0]);
    AppRuntime rt(h->folder);
    FileLayout layout;
    if (FileLayoutOf(rt, kArticles, &layout) != ST_OK) return 2;
    if (DataOpen(rt, kArticles, layout, OPEN_CURRENT) >= 128) return 3;
    char c = 1;
    if (!platform::PipeWrite(h->ready[1], &c, 1)) return 4;
    platform::PipeRead(h->release[0], &c, 1, 30000);
    DataClose(rt, kArticles);
    return 0;
}

TEST_F(Reorg, AFileOpenInAnotherProcessIsNeitherReorganisedNorRestored) {
    {
        AppRuntime rt(dir.path());
        ASSERT_EQ(CopyFolder(rt, false), ST_OK) << rt.Detail();
    }
    Holder h;
    h.folder = dir.path().string();
    ASSERT_TRUE(platform::PipeOpen(h.ready) && platform::PipeOpen(h.release));
    int pid = platform::ChildStart(&HoldArticles, &h);
    ASSERT_GT(pid, 0);
    char c = 0;
    ASSERT_EQ(platform::PipeRead(h.ready[0], &c, 1, 30000), 1);
    const std::string before = dir.Read("articles.FD");
    {
        AppRuntime rt(dir.path());
        EXPECT_EQ(ReorganiseFile(rt, kArticles), ST_PERMISSIONDENIED);
        EXPECT_NE(rt.Detail().find("another process"), std::string::npos) << rt.Detail();
        EXPECT_EQ(CopyFolder(rt, true), ST_PERMISSIONDENIED);
        EXPECT_NE(rt.Detail().find("articles.FD"), std::string::npos) << rt.Detail();
    }
    EXPECT_EQ(dir.Read("articles.FD"), before);
    EXPECT_FALSE(fs::exists(dir.path() / "articles.lock"));
    platform::PipeClose(h.release[1]);
    EXPECT_EQ(platform::ChildWait(pid), 0);
    platform::PipeClose(h.ready[0]);
    platform::PipeClose(h.ready[1]);
    platform::PipeClose(h.release[0]);
}

TEST_F(Reorg, AFailureAtAnyStepLeavesTheDataComplete) {
    // Count the steps of one reorganisation.
    platform::FileFaultPlan count;
    {
        TempDir probe;
        for (const char* name : {"QVDICC.DAT", "QVREL.DAT"})
            fs::copy_file(fs::path(TESSERA_SOURCE_DIR "/apps/rubrella") / name, probe.path() / name);
        probe.Write("articles.FD", TenArticles());
        AppRuntime rt(probe.path());
        platform::SetFileFaults(&count);
        EXPECT_EQ(ReorganiseFile(rt, kArticles), ST_OK);
        platform::SetFileFaults(nullptr);
    }
    ASSERT_GT(count.writes, 0);
    ASSERT_GT(count.renames, 0);
    struct Kind {
        platform::FileFault fault;
        int steps;
    };
    const Kind kinds[] = {{platform::FileFault::WriteFails, count.writes},
                          {platform::FileFault::SyncFails, count.syncs},
                          {platform::FileFault::RenameFails, count.renames},
                          {platform::FileFault::DiskFull, count.writes}};
    int failed = 0;
    for (const Kind& k : kinds) {
        for (int at = 1; at <= k.steps; ++at) {
            TempDir run;
            for (const char* name : {"QVDICC.DAT", "QVREL.DAT"})
                fs::copy_file(fs::path(TESSERA_SOURCE_DIR "/apps/rubrella") / name, run.path() / name);
            run.Write("articles.FD", TenArticles());
            StatusCode st;
            {
                AppRuntime rt(run.path());
                platform::FileFaultPlan plan;
                plan.fault = k.fault;
                plan.at = at;
                platform::SetFileFaults(&plan);
                st = ReorganiseFile(rt, kArticles);
                platform::SetFileFaults(nullptr);
            }
            const std::string what = "fault " + std::to_string(static_cast<int>(k.fault)) + " at " + std::to_string(at);
            if (st != ST_OK) ++failed;
            // The data file is the original or the reorganised one, never
            // empty, moved away or half written; no TMP file is left to
            // block the next run, and every live record is found.
            const std::string data = run.Read("articles.FD");
            EXPECT_TRUE(data == TenArticles() || data == Reorganised()) << what;
            EXPECT_FALSE(fs::exists(run.path() / "articles.TMP")) << what;
            EXPECT_FALSE(fs::exists(run.path() / "articles.lock")) << what;
            dir.Write("articles.FD", data);
            for (const char* ext : {".DIR", ".jnl"}) {
                fs::remove(dir.path() / (std::string("articles") + ext));
                if (fs::exists(run.path() / (std::string("articles") + ext)))
                    fs::copy_file(run.path() / (std::string("articles") + ext), dir.path() / (std::string("articles") + ext));
            }
            EXPECT_EQ(Codes(), kLiveInKeyOrder) << what;
            // Run again without faults: it completes.
            AppRuntime again(run.path());
            EXPECT_EQ(ReorganiseFile(again, kArticles), ST_OK) << what << ": " << again.Detail();
            EXPECT_EQ(run.Read("articles.FD"), Reorganised()) << what;
        }
    }
    EXPECT_GT(failed, 0);
}

std::map<std::string, std::string> Files(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

TEST_F(Reorg, BackupThenRestoreGivesTheSameBytes) {
    dir.Write("articles.lock", " 999999 elsewhere\r\n");  // a lock file is never copied
    {
        AppRuntime rt(dir.path());
        EXPECT_TRUE(BackupDue(rt));  // no backup folder yet: made, and due
        EXPECT_TRUE(fs::is_directory(dir.path() / "Backups"));
        ASSERT_EQ(CopyFolder(rt, false), ST_OK) << rt.Detail();
        EXPECT_FALSE(BackupDue(rt));  // made today
    }
    fs::remove(dir.path() / "articles.lock");
    auto saved = Files(dir.path());
    auto backup = Files(dir.path() / "Backups");
    EXPECT_EQ(backup.count("articles.lock"), 0u);
    EXPECT_EQ(backup["articles.FD"], saved["articles.FD"]);
    EXPECT_EQ(backup["QVDICC.DAT"], saved["QVDICC.DAT"]);
    // Nothing but the copies is left in the backup folder.
    for (const auto& e : fs::directory_iterator(dir.path() / "Backups")) EXPECT_TRUE(e.is_regular_file()) << e.path();
    {
        AppRuntime rt(dir.path());
        ASSERT_EQ(ReorganiseFile(rt, kArticles), ST_OK);
    }
    ASSERT_NE(dir.Read("articles.FD"), saved["articles.FD"]);
    {
        AppRuntime rt(dir.path());
        ASSERT_EQ(CopyFolder(rt, true), ST_OK) << rt.Detail();
    }
    EXPECT_EQ(dir.Read("articles.FD"), saved["articles.FD"]);
    EXPECT_EQ(dir.Read("QVDICC.DAT"), saved["QVDICC.DAT"]);
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().rfind("tessera-staging-", 0), std::string::npos) << e.path();
    // A backup that cannot be read is reported with its name, and the data
    // folder is left as it was.
    fs::remove_all(dir.path() / "Backups");
    AppRuntime rt(dir.path());
    EXPECT_EQ(CopyFolder(rt, true), ST_FILENOTFOUND);
    EXPECT_NE(rt.Detail().find("Backups"), std::string::npos) << rt.Detail();
    EXPECT_EQ(dir.Read("articles.FD"), saved["articles.FD"]);
}

TEST_F(Reorg, TheMaintenanceRunUnlocksReorganisesAndBacksUp) {
    // A lock file left by a process that no longer runs is cleared.
    dir.Write("articles.lock", " 999999 " + platform::OsHostName() + "\r\n");
    dir.Write("customers.lock", " 999998 " + platform::OsHostName() + "\r\n");
    std::vector<std::string> shown;
    {
        AppRuntime rt(dir.path());
        auto show = [](DataLayer&, std::string_view name, bool done, void* arg) {
            static_cast<std::vector<std::string>*>(arg)->push_back(done ? "<done>" : std::string(name));
        };
        ASSERT_EQ(RunMaintenance(rt, MAINT_UNLOCK | MAINT_REORG | MAINT_BACKUP, show, &shown), ST_OK) << rt.Detail();
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"articles", "customers", "invoices", "<done>"}));
    EXPECT_FALSE(fs::exists(dir.path() / "articles.lock"));
    EXPECT_FALSE(fs::exists(dir.path() / "customers.lock"));
    EXPECT_EQ(dir.Read("articles.FD"), Reorganised());
    EXPECT_EQ(dir.Read("Backups/articles.FD"), Reorganised());
}

}  // namespace
}  // namespace tessera
