// Files, folders, environment and clock on Linux.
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
bool RenameFile(std::string_view from, std::string_view to);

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
