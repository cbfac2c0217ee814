// Files, folders, locks, environment and clock on Linux: the one file
// interface of the run-time. Every write, flush, resize and rename passes
// through the fault plan of platform/file_faults.h, so tests can make any of
// them fail.
//
// Paths handed to these functions are the run-time's own: Windows-1252 bytes,
// backslashes (slashes are accepted too), perhaps a drive letter. They are
// mapped to Linux paths here: backslash to slash; a drive letter "X:" is
// replaced by the value of the environment variable TESSERA_DRIVE_X when it is
// set and dropped otherwise; each level of the path that does not exist with
// the exact name is looked up case-insensitively in its folder. Names and
// values coming back are Windows-1252 with backslashes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessera::platform {

// ---- Paths ------------------------------------------------------------------

// The Linux path (UTF-8) for a run-time path.
std::string HostPath(std::string_view path);
// A Linux path (UTF-8) in the run-time's form: Windows-1252, backslashes.
std::string InsidePath(std::string_view host);

// ---- Byte streams -----------------------------------------------------------

using FileHandle = int;
constexpr FileHandle kNoFile = -1;

enum class OpenKind { Read, Write, Append };

// Opens a file as bytes, never translating line ends. Read opens an existing
// file; Write creates or truncates it; Append creates it when missing and
// writes at its end. With update the file is open for both directions.
// Folders are refused. kNoFile on failure.
FileHandle FileOpen(std::string_view path, OpenKind kind, bool update);
// The standard input (0), output (1) and error (2) streams.
FileHandle StdHandle(int n);
// Closes a handle; the standard streams are left open.
void FileClose(FileHandle h);
bool FileSizeOf(FileHandle h, std::uint64_t* size);
bool FileSeek(FileHandle h, std::uint64_t pos);
bool FileTell(FileHandle h, std::uint64_t* pos);
// Bytes read (0 at the end), or -1 on failure.
std::ptrdiff_t FileReadBytes(FileHandle h, void* buf, std::size_t n);
// Bytes written, or -1 on failure.
std::ptrdiff_t FileWriteBytes(FileHandle h, const void* buf, std::size_t n);

// ---- Files by descriptor ---------------------------------------------------
//
// Random access for data, index and journal files. Offsets are 64-bit.

// An open operating-system file; fd < 0 means none.
struct OsFile {
    int fd = -1;
    bool ok() const { return fd >= 0; }
};

enum class OsOpenHow {
    ReadOnly,         // must exist
    ReadWrite,        // must exist
    ReadWriteCreate,  // created empty when missing
};

// Opens a regular file; false when it cannot be opened (the file stays closed).
bool OsOpen(std::string_view path, OsOpenHow how, OsFile* out);
void OsClose(OsFile& f);
// The file's size in bytes, -1 on failure.
std::int64_t OsSize(OsFile f);
// Reads up to n bytes at off, retrying short reads; the bytes read, -1 on error.
std::int64_t OsReadAt(OsFile f, std::int64_t off, void* buf, std::size_t n);
// Writes all n bytes at off; false when not everything was written.
bool OsWriteAt(OsFile f, std::int64_t off, const void* buf, std::size_t n);
bool OsSync(OsFile f);
// Cuts or extends the file to `size` bytes.
bool OsResize(OsFile f, std::int64_t size);
// An identity of the open file (device and inode), 0 on failure.
std::uint64_t OsIdentity(OsFile f);
// The identity of the file a path names now, 0 when it does not exist.
std::uint64_t OsPathIdentity(std::string_view path);

// ---- Locks between processes ------------------------------------------------

enum class LockResult { Taken, Busy, Failed };
// Locks one byte at `at` of the file, shared or exclusive. Waits at most
// waitMs milliseconds for another process to let go (0: not at all); Busy
// when it did not, with the id of a process holding it in *holder (0 when
// unknown). Locks belong to the process and end with it, or when any
// descriptor of the file is closed by the process.
LockResult OsLockByte(OsFile f, std::int64_t at, bool exclusive, int waitMs, int* holder = nullptr);
void OsUnlockByte(OsFile f, std::int64_t at);

// ---- Maps -------------------------------------------------------------------

// Maps the first `length` bytes of the file, shared with every process that
// maps it; the file must be at least that long. nullptr on failure. A file
// cut short under a map kills the process on access: map only files that no
// other process cuts.
void* OsMapShared(OsFile f, std::size_t length, bool writable);
void OsUnmap(void* p, std::size_t length);

// ---- This process and its machine -----------------------------------------

int OsProcessId();
// False only when no process with that id runs on this machine.
bool OsProcessRuns(int pid);
std::string OsHostName();
// Why the last failed call of this file failed, as the system words it
// ("No such file or directory", "Permission denied", ...).
std::string OsLastErrorText();
enum class OsErrorKind { Missing, Denied, Other };
// The kind of the last failure: the entry is missing, access was refused,
// or anything else.
OsErrorKind OsLastErrorKind();
// The most memory this process can have: the machine's memory and swap, or
// the process's address-space or data limit when that is lower.
std::uint64_t OsMemoryBound();

// ---- Folders and entries ----------------------------------------------------

bool PathExists(std::string_view path);
// The absolute host path of an entry with links and "." and ".." resolved;
// for an entry that does not exist, its folder's resolved path and its name.
// False when neither the entry nor its folder exists. Two paths name the same
// entry when their resolved forms are equal.
bool ResolvedPath(std::string_view path, std::string* host);
bool IsFolder(std::string_view path);
bool MakeFolder(std::string_view path);
bool RemoveFile(std::string_view path);
// Removes an empty folder.
bool RemoveFolder(std::string_view path);
// Replaces `to` by `from` in one step.
bool RenameFile(std::string_view from, std::string_view to);
// Flushes the folder that holds path, so that a rename in it is durable.
void SyncFolderOf(std::string_view path);
// Reads a whole small file (at most max bytes); false when it cannot be read.
bool ReadSmallFile(std::string_view path, std::string* out, std::size_t max);

enum class CreateResult { Created, Exists, Failed };
// Creates the file with the given content only when no file of that name
// exists, in one step.
CreateResult CreateExclusive(std::string_view path, std::string_view content);

// Whether the entry is a symbolic link whose target lies outside every one
// of the given folders (run-time paths); a link that leads nowhere counts as
// outside. False for an entry that is no link or does not exist.
bool LinkLeavesFolders(std::string_view path, const std::vector<std::string>& folders);

// '*' (any run) and '?' (any one byte) matched without regard to case; a
// pattern ending in ".*" also matches names without an extension.
bool MatchPattern(std::string_view pattern, std::string_view name);
// The names (no folder) of the entries of the pattern's folder that match its
// last level, sorted without regard to case; "." and ".." are left out.
// False when the folder cannot be read.
bool ListFolder(std::string_view pattern, std::vector<std::string>* names);

// Entry times in seconds since the epoch: 0 creation (or the last status
// change where the file system keeps no creation time), 1 last access,
// 2 last write.
bool EntryTime(std::string_view path, int which, std::int64_t* seconds);

// The temporary folder (TMPDIR, else TEMP, else /tmp) in the run-time's form.
std::string TempFolder();
// A base name that no entry of the temporary folder has (no dots).
std::string UniqueTempBase();
// The current working folder in the run-time's form; empty on failure.
std::string CurrentFolder();

// ---- Environment and clock --------------------------------------------------

// The value of an environment variable; false when it is not set.
bool EnvGet(std::string_view name, std::string* value);
// Sets (or with a null value removes) an environment variable of this process.
bool EnvSet(std::string_view name, const std::string* value);

struct LocalClock {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;    // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

std::int64_t NowSeconds();
// The local date and time of a moment; false when it cannot be converted.
bool LocalTimeOf(std::int64_t seconds, LocalClock* out);

}  // namespace tessera::platform
