// Files by descriptor, byte-range locks between processes, and the few
// process facts that lock files need. Offsets are 64-bit throughout.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessera::platform {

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

// The run-time's path (backslashes, as applications write them) as a path of
// this system (the mapping of platform/files.h).
std::string OsPath(std::string_view path);

// Opens a file; false when it cannot be opened (the file stays closed).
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

bool OsExists(std::string_view path);
bool OsRemove(std::string_view path);
// Replaces `to` by `from` in one step.
bool OsRename(std::string_view from, std::string_view to);
// Flushes the folder that holds path, so that a rename in it is durable.
void OsSyncFolderOf(std::string_view path);
// Reads a whole small file (at most max bytes); false when it cannot be read.
bool OsReadSmallFile(std::string_view path, std::string* out, std::size_t max);

enum class OsCreateResult { Created, Exists, Failed };
// Creates the file with the given content only when no file of that name
// exists, in one step.
OsCreateResult OsCreateExclusive(std::string_view path, std::string_view content);

// Locks one byte at `at` of the file, shared or exclusive, waiting when `wait`
// is set; false when the lock was not taken. Locks belong to the process and
// end with it, or when any descriptor of the file is closed by the process.
bool OsLockByte(OsFile f, std::int64_t at, bool exclusive, bool wait);
void OsUnlockByte(OsFile f, std::int64_t at);

// Maps the first `length` bytes of the file, shared with every process that
// maps it; the file must be at least that long. nullptr on failure.
void* OsMapShared(OsFile f, std::size_t length, bool writable);
void OsUnmap(void* p, std::size_t length);

int OsProcessId();
// False only when no process with that id runs on this machine.
bool OsProcessRuns(int pid);
std::string OsHostName();
// Why the last failed call of this file failed, as the system words it
// ("No such file or directory", "Permission denied", ...).
std::string OsLastErrorText();
// The most memory this process can have: the machine's memory and swap, or
// the process's address-space or data limit when that is lower.
std::uint64_t OsMemoryBound();

}  // namespace tessera::platform
