// Backup and restore of the data folder (see backup.h).
#include "datafile/backup.h"

#include <cctype>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/options.h"
#include "core/paths.h"
#include "core/slots.h"
#include "datafile/data_ops.h"
#include "datafile/dictionary.h"
#include "datafile/dictlayout.h"
#include "datafile/lock_file.h"
#include "datafile/runtime.h"
#include "platform/files.h"

namespace tessera {

namespace {

constexpr char kStagingPrefix[] = "tessera-staging-";
constexpr std::size_t kCopyChunk = 1u << 20;

// Puts a backslash between the two parts unless the folder already ends in either separator. For
// example, "C:\Data" and "x" give "C:\Data\x", as does "C:\Data\". An empty folder gives the name
// alone.
std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    char last = folder.back();
    return folder + (last == '\\' || last == '/' ? "" : "\\") + name;
}

// Compares the last t.size() characters of s with tail, ignoring case, so "DATA.TMP" matches
// ".tmp". The casts to unsigned char keep std::tolower defined for bytes above 127.
bool EndsWithNoCase(const std::string& s, const char* tail) {
    const std::string t(tail);
    if (s.size() < t.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - t.size() + i])) !=
            std::tolower(static_cast<unsigned char>(t[i])))
            return false;
    return true;
}

// Files a copy leaves out: lock files, reorganisation files, the index
// engine's half-written checkpoints, and staging folders.
bool LeftOut(const std::string& name) {
    // The staging prefix is matched case-sensitively at the start of the name, and sizeof minus 1
    // leaves out its terminating NUL.
    return EndsWithNoCase(name, ".lock") || EndsWithNoCase(name, ".tmp") || EndsWithNoCase(name, ".new") ||
           name.compare(0, sizeof kStagingPrefix - 1, kStagingPrefix) == 0;
}

// The status of the last failure about a file: 164 missing, 175 refused,
// 0xFFFF else; recorded with the file's name.
StatusCode CopyFailed(DataLayer& rt, const std::string& path, const std::string& what) {
    // Stays ST_UNDEFINED for every error the platform reports as Other.
    StatusCode st = ST_UNDEFINED;
    switch (platform::OsLastErrorKind()) {
        case platform::OsErrorKind::Missing: st = ST_FILENOTFOUND; break;
        case platform::OsErrorKind::Denied: st = ST_PERMISSIONDENIED; break;
        case platform::OsErrorKind::Other: break;
    }
    // The recorded line reads "<shown path>: <what>: <system error text>".
    return DataFailWith(rt, st, ShownPath(path) + ": " + what + ": " + platform::OsLastErrorText());
}

// Copies one file whole and flushed.
StatusCode CopyOne(DataLayer& rt, const std::string& from, const std::string& to) {
    // Both handles are closed on every path out, including when only the first open succeeded.
    platform::OsFile in, out;
    if (!platform::OsOpen(from, platform::OsOpenHow::ReadOnly, &in)) return CopyFailed(rt, from, "cannot be read");
    if (!platform::OsOpen(to, platform::OsOpenHow::ReadWriteCreate, &out)) {
        platform::OsClose(in);
        return CopyFailed(rt, to, "cannot be written");
    }
    StatusCode st = ST_OK;
    std::vector<char> buf(kCopyChunk);
    std::int64_t at = 0;
    for (;;) {
        // Reads and writes use the same offset, so the copy has the same bytes in the same order
        // as the source. A read of 0 bytes ends the file and a negative read is a failure.
        std::int64_t n = platform::OsReadAt(in, at, buf.data(), buf.size());
        if (n < 0) {
            st = CopyFailed(rt, from, "cannot be read");
            break;
        }
        if (n == 0) break;
        if (!platform::OsWriteAt(out, at, buf.data(), static_cast<std::size_t>(n))) {
            st = CopyFailed(rt, to, "cannot be written");
            break;
        }
        at += n;
    }
    // Flushes only after every chunk was written, so a failed read or write is reported rather
    // than a flush error.
    if (st == ST_OK && !platform::OsSync(out)) st = CopyFailed(rt, to, "cannot be flushed");
    platform::OsClose(in);
    platform::OsClose(out);
    return st;
}

// A restore replaces data files: nobody may have one open, this program
// included.
StatusCode CheckNobodyUses(DataLayer& rt) {
    // File numbers run from 1 to FileCount. A file whose layout cannot be had is skipped, and the
    // first file found in use refuses the whole restore.
    for (int f = 1; f <= FileCount(rt); ++f) {
        FileLayout layout;
        if (FileLayoutOf(rt, f, &layout) != ST_OK) continue;
        if (DataIsOpen(rt, f))
            return DataFailWith(rt, ST_PERMISSIONDENIED,
                                ShownPath(layout.dataPath) + ": open in this program; not restored");
        LockFileInfo lock = LockFileRead(layout.lockPath);
        // A lock file with no owner, or whose owner no longer runs, does not block a restore.
        if (lock.owner != LockOwner::None && lock.owner != LockOwner::Gone)
            return DataFailWith(rt, ST_PERMISSIONDENIED,
                                LockFileDescribe(layout.lockPath, lock) + "; not restored");
        if (DataFileOpenElsewhere(layout.dataPath))
            return DataFailWith(rt, ST_PERMISSIONDENIED,
                                ShownPath(layout.dataPath) + ": open in another process; not restored");
    }
    return ST_OK;
}

// Removes each named file first, so that the staging folder is left empty before it is removed.
void RemoveStaged(const std::string& staging, const std::vector<std::string>& names) {
    for (const std::string& n : names) platform::RemoveFile(Join(staging, n));
    platform::RemoveFolder(staging);
}

}  // namespace

std::string DataFolder(DataLayer& rt) {
    // FolderOf and CurrentDir return text in the run-time's area. It is copied into a std::string
    // before ReleaseToMark frees it. An empty or failing default folder falls back to the current
    // directory, and the result is empty when both fail.
    AreaMark m = TakeMark(rt);
    TextRef f = FolderOf(rt, FOLDER_DEFAULT);
    if (!f.ok() || f.n == 0) f = CurrentDir(rt);
    std::string out = f.ok() ? f.str() : std::string();
    ReleaseToMark(rt, m);
    return out;
}

std::string BackupFolder(DataLayer& rt) {
    AreaMark m = TakeMark(rt);
    // "Backups" beside the documents; without a documents folder, in the
    // application's folder.
    TextRef docs = SlotGet(rt, 0, CFG_DOCPATH);
    std::string out;
    if (docs.ok() && docs.n > 0) {
        TextRef f = FolderOf(rt, FOLDER_BACKUP);
        if (f.ok()) out = f.str();
    }
    ReleaseToMark(rt, m);
    // Called after this function's own mark is released, since DataFolder takes and releases its
    // own.
    return out.empty() ? Join(DataFolder(rt), "Backups") : out;
}

StatusCode CopyFolder(DataLayer& rt, bool restore) {
    const std::string data = DataFolder(rt);
    const std::string backups = BackupFolder(rt);
    const std::string& from = restore ? backups : data;
    const std::string& to = restore ? data : backups;
    // Only a backup makes the backup folder. A restore from a missing backup folder fails on the
    // next line with ST_FILENOTFOUND.
    if (!restore && !platform::IsFolder(backups) && !platform::MakeFolder(backups))
        return CopyFailed(rt, backups, "the backup folder cannot be made");
    if (!platform::IsFolder(from)) return DataFailWith(rt, ST_FILENOTFOUND, ShownPath(from) + ": no such folder");
    if (restore) {
        // Checked before anything is listed or copied, so a refused restore leaves both folders as
        // they were.
        if (StatusCode st = CheckNobodyUses(rt)) return st;
    }
    std::vector<std::string> names;
    if (!platform::ListFolder(Join(from, "*.*"), &names)) return CopyFailed(rt, from, "cannot be listed");
    std::vector<std::string> files;
    // Subfolders and the names LeftOut matches are dropped, so older staging folders and lock
    // files are never carried over.
    for (const std::string& n : names)
        if (!LeftOut(n) && !platform::IsFolder(Join(from, n))) files.push_back(n);
    // Every file is copied into the staging folder first.
    const std::string staging = Join(to, kStagingPrefix + platform::UniqueTempBase());
    if (!platform::MakeFolder(staging)) return CopyFailed(rt, staging, "the staging folder cannot be made");
    std::vector<std::string> staged;
    for (const std::string& n : files) {
        StatusCode st = CopyOne(rt, Join(from, n), Join(staging, n));
        // The name is recorded before the status is checked, so a partly written copy is removed
        // along with the complete ones.
        staged.push_back(n);
        if (st != ST_OK) {
            RemoveStaged(staging, staged);
            return st;
        }
    }
    // Complete: each copy replaces the file of its name.
    StatusCode st = ST_OK;
    std::size_t moved = 0;
    // moved counts the renames that succeeded. A failing rename stops here, leaving the earlier
    // files already replaced and the later ones still in staging.
    for (; moved < staged.size(); ++moved) {
        const std::string& n = staged[moved];
        if (!platform::RenameFile(Join(staging, n), Join(to, n))) {
            st = CopyFailed(rt, Join(to, n), "cannot be replaced");
            break;
        }
    }
    // The folder holding Join(to, "x") is the target folder itself, so this flushes the renames
    // made in it.
    platform::SyncFolderOf(Join(to, "x"));
    // Only the names from moved onward are still in the staging folder; the ones before it were
    // renamed away.
    RemoveStaged(staging, std::vector<std::string>(staged.begin() + static_cast<std::ptrdiff_t>(moved), staged.end()));
    return st;
}

bool BackupDue(DataLayer& rt) {
    const std::string backups = BackupFolder(rt);
    // A missing folder makes a backup due whether or not it can be made.
    if (!platform::IsFolder(backups)) {
        platform::MakeFolder(backups);
        return true;
    }
    std::vector<std::string> names;
    // Only files matching "*.FD" count. A folder that cannot be listed, or that holds none, makes
    // a backup due.
    if (!platform::ListFolder(Join(backups, "*.FD"), &names) || names.empty()) return true;
    std::int64_t newest = 0;
    for (const std::string& n : names) {
        std::int64_t t = 0;
        // Keeps the latest time among the entries whose time can be read; entries whose time
        // cannot be read are ignored.
        if (platform::EntryTime(Join(backups, n), 2, &t) && t > newest) newest = t;
    }
    // When no time could be read, newest stays 0 and a backup is due. Otherwise it is due unless
    // the newest file's date is today.
    return newest == 0 || StampDate(newest) != TodayDate();
}

}  // namespace tessera
