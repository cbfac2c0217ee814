// Reorganisation of data files and the maintenance run (see reorganise.h).
#include "datafile/reorganise.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/errors.h"
#include "datafile/backup.h"
#include "datafile/data_ops.h"
#include "datafile/dictionary.h"
#include "datafile/dictlayout.h"
#include "datafile/lock_file.h"
#include "datafile/runtime.h"
#include "platform/files.h"

namespace tessera {

namespace {

// Records copied per read and write.
constexpr std::uint32_t kChunkBytes = 1u << 20;

std::string Reason(const std::string& path, const std::string& what) {
    return ShownPath(path) + ": " + what + ": " + platform::OsLastErrorText();
}

// Copies the live records of the open data file, in their order, into a new
// file at `to`, flushed. The new file is removed again on failure.
StatusCode CopyLive(DataLayer& rt, EngineFile& ef, const std::string& to, ReorgProgress progress, void* arg) {
    const std::uint32_t L = ef.layout.recordLength;
    const std::int64_t size = platform::OsSize(ef.data);
    if (size < 0) return DataFailWith(rt, ST_FILEIO, Reason(ef.layout.dataPath, "the data file cannot be read"));
    if (size % L != 0)
        return DataFailWith(rt, ST_FILEIO, ShownPath(ef.layout.dataPath) + ": its last record is torn (" +
                                               std::to_string(size % L) +
                                               " bytes); nothing was changed: rebuild the file's index and "
                                               "check its last record first");
    const std::uint64_t records = static_cast<std::uint64_t>(size) / L;
    platform::OsFile out;
    if (!platform::OsOpen(to, platform::OsOpenHow::ReadWriteCreate, &out))
        return DataFailWith(rt, ST_DISKIO, Reason(to, "the new data file cannot be made"));
    StatusCode st = ST_OK;
    const std::uint32_t perChunk = std::max<std::uint32_t>(1, kChunkBytes / L);
    std::vector<char> in(static_cast<std::size_t>(perChunk) * L);
    std::string kept;
    std::string key;
    std::int64_t written = 0;
    for (std::uint64_t at = 0; at < records && st == ST_OK; at += perChunk) {
        const std::uint64_t n = std::min<std::uint64_t>(perChunk, records - at);
        const std::size_t bytes = static_cast<std::size_t>(n * L);
        if (platform::OsReadAt(ef.data, static_cast<std::int64_t>(at * L), in.data(), bytes) !=
            static_cast<std::int64_t>(bytes)) {
            st = DataFailWith(rt, ST_FILEIO, Reason(ef.layout.dataPath, "a short read"));
            break;
        }
        kept.clear();
        for (std::uint64_t r = 0; r < n; ++r) {
            const char* rec = in.data() + r * L;
            if (progress && !ef.layout.keys.empty()) {
                key.resize(KeyDescLength(ef.layout.keys[0]));
                KeyDescValue(ef.layout.keys[0], rec, key.data());
                progress(rt, key, static_cast<std::uint32_t>(records), arg);
            }
            if (static_cast<unsigned char>(rec[0]) != kDeletedMark) kept.append(rec, L);
        }
        if (!kept.empty() && !platform::OsWriteAt(out, written, kept.data(), kept.size()))
            st = DataFailWith(rt, ST_DISKWRITERROR, Reason(to, "the new data file cannot be written"));
        written += static_cast<std::int64_t>(kept.size());
    }
    if (st == ST_OK && !platform::OsSync(out))
        st = DataFailWith(rt, ST_DISKWRITERROR, Reason(to, "the new data file cannot be flushed"));
    platform::OsClose(out);
    if (st != ST_OK) platform::RemoveFile(to);
    return st;
}

// Opens the file again as the caller had it.
void Reopen(DataLayer& rt, int f, const FileLayout& layout, std::uint8_t mode) {
    if (mode != 0) (void)DataOpen(rt, f, layout, mode);
}

}  // namespace

StatusCode ReorganiseFile(DataLayer& rt, int f, ReorgProgress progress, void* arg) {
    FileLayout layout;
    StatusCode st = FileLayoutOf(rt, f, &layout);
    if (st != ST_OK) return RecordError(rt, 1, MOD_DATAFILE, st, st);
    std::string tmp;
    {
        AreaMark m = TakeMark(rt);
        TextRef t = FilePath(rt, f, PATH_TMP);
        if (t.ok()) tmp = t.str();
        ReleaseToMark(rt, m);
    }
    if (tmp.empty()) return RecordError(rt, 1, MOD_DATAFILE, ST_BADINPUTDATA, ST_BADINPUTDATA);
    if (!platform::PathExists(layout.dataPath)) return ST_OK;  // nothing stored yet
    if (platform::PathExists(tmp))
        return DataFailWith(rt, ST_BADINPUTDATA,
                            ShownPath(tmp) +
                                ": left by a reorganisation that did not finish; it may hold the only complete "
                                "copy of the records of " +
                                ShownPath(layout.dataPath) + ": recover them from it, or remove it, then reorganise");

    const std::uint8_t wasOpen = DataOpenMode(rt, f);
    if (wasOpen) DataClose(rt, f);
    // The file alone: its lock file, then its presence lock.
    st = DataOpen(rt, f, layout, OPEN_EXCLUSIVE);
    if (st >= ST_USERCANCELED) {
        Reopen(rt, f, layout, wasOpen);
        return st;
    }
    EngineFile& ef = *DataEngine(rt, f);
    if (!EngineTakeAlone(ef)) {
        DataClose(rt, f);
        Reopen(rt, f, layout, wasOpen);
        return DataFailWith(rt, ST_PERMISSIONDENIED,
                            ShownPath(layout.dataPath) + ": open in another process; not reorganised");
    }
    if (!ef.misfit.empty()) {
        std::string why = ef.misfit;
        DataClose(rt, f);
        Reopen(rt, f, layout, wasOpen);
        return DataFailWith(rt, ST_BADINPUTDATA, why + "; not reorganised");
    }
    st = CopyLive(rt, ef, tmp, progress, arg);
    // The index of the old records goes before the switch, so that whatever
    // stops the run, the next open finds no index that belongs to the other
    // file and rebuilds it from the data file that is there.
    if (st == ST_OK) {
        platform::RemoveFile(layout.indexPath);
        platform::RemoveFile(JournalPathFor(layout.indexPath));
    }
    // The switch: the new file replaces the data file in one step.
    if (st == ST_OK && !platform::RenameFile(tmp, layout.dataPath)) {
        st = DataFailWith(rt, ST_DISKIO, Reason(layout.dataPath, "the reorganised file cannot replace it"));
        platform::RemoveFile(tmp);
    }
    if (st != ST_OK) {
        DataClose(rt, f);
        Reopen(rt, f, layout, wasOpen);
        return st;
    }
    platform::SyncFolderOf(layout.dataPath);
    // Opening the new file rebuilds its index, which is what a
    // reorganisation does, so it is not told as a repair.
    EngineRelease(ef);
    DataLogState& log = rt.datafiles.log;
    const DataLogSink sink = log.sink;
    std::vector<std::string> kept;
    kept.swap(log.kept);
    log.sink = nullptr;  // lines are kept meanwhile
    st = EngineOpen(rt, ef, layout, OPEN_EXCLUSIVE);
    log.sink = sink;
    kept.swap(log.kept);
    // What went wrong is told; the rebuild itself is not.
    if (st != ST_OK)
        for (const std::string& line : kept) DataLog(rt, line);
    if (st == ST_OK)
        DataLog(rt, ShownPath(layout.dataPath) + ": reorganised, " + std::to_string(ef.live) +
                        " records kept; index rebuilt");
    StatusCode closed = DataClose(rt, f);
    if (st == ST_OK) st = closed;
    Reopen(rt, f, layout, wasOpen);
    return st;
}

StatusCode UnlockFile(DataLayer& rt, int f) {
    FileLayout layout;
    StatusCode st = FileLayoutOf(rt, f, &layout);
    if (st != ST_OK) return RecordError(rt, 1, MOD_DATAFILE, st, st);
    if (layout.lockPath.empty()) return ST_OK;
    LockFileInfo info = LockFileRead(layout.lockPath);
    if (info.owner == LockOwner::None) return ST_OK;
    // A lock whose owner still runs on this machine is in use.
    if (info.owner == LockOwner::Running)
        return DataFailWith(rt, ST_PERMISSIONDENIED, LockFileDescribe(layout.lockPath, info) + "; left in place");
    if (!LockFileClear(layout.lockPath, info))
        return DataFailWith(rt, ST_PERMISSIONDENIED, Reason(layout.lockPath, "the lock file cannot be removed"));
    DataLog(rt, LockFileDescribe(layout.lockPath, info) + "; lock file removed");
    return ST_OK;
}

StatusCode RunMaintenance(DataLayer& rt, std::uint16_t options, MaintenanceShow show, void* arg) {
    StatusCode st = ST_OK;
    for (int f = 1; f <= FileCount(rt) && st < 128; ++f) {
        if (show) {
            AreaMark m = TakeMark(rt);
            TextRef name = FileName(rt, f);
            show(rt, name.ok() ? name.view() : std::string_view(), false, arg);
            ReleaseToMark(rt, m);
        }
        if (options & MAINT_UNLOCK) st = UnlockFile(rt, f);
        if (st < 128 && (options & MAINT_REORG)) st = ReorganiseFile(rt, f);
    }
    if (st < 128 && (options & (MAINT_BACKUP | MAINT_RESTORE)))
        st = CopyFolder(rt, (options & MAINT_RESTORE) != 0);
    if (show) show(rt, std::string_view(), true, arg);
    return st;
}

}  // namespace tessera
