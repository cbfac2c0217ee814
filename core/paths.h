// Folders and paths: the application's well-known folders, joining,
// splitting and resolving paths, searching names in folders, listing entries
// by pattern, making folders, temporary names, the environment, file times
// and the %NAME% macros of file names.
//
// Paths are the run-time's own: backslashes (a '/' given here is turned into
// '\' first), perhaps a drive letter; the file layer maps them to the host.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct CoreLayer;

// Folder kinds (item k of kFolderNames).
enum FolderKind : int {
    FOLDER_RUN = 1,      // the program's own folder
    FOLDER_DEFAULT = 2,  // the application folder, slot (0, 5)
    FOLDER_DATA = 3,
    FOLDER_DOCS = 4,
    FOLDER_HELP = 5,
    FOLDER_BACKUP = 6,
    FOLDER_BACKREL = 7,
};

constexpr char kFolderNames[] =
    "APPPATH_RUNPATH,APPPATH_DEFAULT,APPPATH_DATA,APPPATH_DOCS,APPPATH_HELP,APPPATH_BACKUP,"
    "APPPATH_BACKREL";

// PathParts flags.
enum : int { PART_DRIVE = 1, PART_DIR = 2, PART_NAME = 4, PART_EXT = 8 };

constexpr std::size_t kCurrentDirMax = 384;

// The folder of a kind (built); empty for a kind outside 1 to 7.
TextRef FolderOf(CoreLayer& rt, int kind);
// PathJoin(FolderOf(kind), name).
TextRef PathInFolder(CoreLayer& rt, TextRef name, int kind);
// folder '\' name; no '\' added when the folder is empty or ends with one,
// or the name is empty or starts with one.
TextRef PathJoin(CoreLayer& rt, TextRef folder, TextRef name);
// base '.' extension (the dot only when both are present).
TextRef PathJoinExt(CoreLayer& rt, TextRef base, TextRef ext);
// The drive, directory, name and extension parts chosen by the flags.
TextRef PathParts(CoreLayer& rt, TextRef path, int flags);
// The relative path resolved against a base folder: each leading ".." goes
// up one level of the base.
TextRef PathResolve(CoreLayer& rt, TextRef base, TextRef relative);
// The name when it exists, else the first folder of a comma list in which
// it exists, joined to it; empty when none.
TextRef FindInFolders(CoreLayer& rt, TextRef folders, TextRef name);
// Lists the names matching a pattern ('*', '?') as a NUL-separated list left
// as the area's newest string; 164 when nothing matches.
StatusCode FileFind(CoreLayer& rt, TextRef pattern);
// 0 when the path (which may hold '*' and '?') matches an entry, else 164.
StatusCode FileExists(CoreLayer& rt, TextRef path);
// 0 when the path is an existing folder, else 164.
StatusCode FolderExists(CoreLayer& rt, TextRef path);

enum : int { TIME_CREATED = 0, TIME_ACCESSED = 1, TIME_WRITTEN = 2 };
enum : int { STAMP_MILLIS = 0, STAMP_DATE = 1 };
// An entry time in local time as StampMillis (form 0) or StampDate (form 1);
// 164 when the entry does not exist.
std::uint32_t FileTime(CoreLayer& rt, TextRef path, int which, int form);
// yyyymmdd as a number; 0 before the epoch. seconds: since the epoch.
std::uint32_t StampDate(std::int64_t seconds);
// Milliseconds since local midnight (whole seconds); 0 before the epoch.
std::uint32_t StampMillis(std::int64_t seconds);
std::uint32_t TodayDate();
std::uint32_t NowMillis();

// Makes one folder: 0 or 0xFFFF.
StatusCode MakeDir(CoreLayer& rt, TextRef path);
// Makes a folder and the folders above it as needed; 163 (the path as the
// detail text) when a missing folder has no parent part.
StatusCode MakeDirs(CoreLayer& rt, TextRef path);

// A new unique name without a folder: a base name with no dots, '.', the
// extension. An entry of that name in the temporary folder is deleted.
TextRef TempName(CoreLayer& rt, TextRef ext);
// TempName joined to the temporary folder (TMPDIR, else TEMP, else /tmp).
TextRef TempPath(CoreLayer& rt, TextRef ext);
// An environment variable's value, empty when it is not set.
TextRef EnvValue(CoreLayer& rt, TextRef name);
// The current working folder, empty on failure or past 384 bytes.
TextRef CurrentDir(CoreLayer& rt);

// Item k of ",FD,DIR,NDX,TMP,TXT"; in lower case when k has bit 0x80.
TextRef FileKindWord(CoreLayer& rt, int k);
// name '.' item k of "PPN,PAN,STP,DAT,DAT,PDC,PRX,QXA,PMT,PDF,TXT,PDI,HLP,CFG".
TextRef FileNameWithKind(CoreLayer& rt, TextRef name, int k);
enum : int { KIND_MENU = 9, KIND_HELP = 13 };

// Replaces %APPPATH_...% by folders, %TEMP% and the other well-known
// environment names by their values, and the configuration macros.
TextRef ExpandPathMacros(CoreLayer& rt, TextRef text);

}  // namespace tessera
