// Relational updates: the follow-up statements that an application writes
// per data file and group in its relational-update file, loaded per file on
// demand, chosen after a write by a relation selector, and run with _SGN
// telling whether the record is being taken out (-1) or put in (+1).
//
// The file is the application's prefix (the first two characters of its
// name) + "RELUP.DAT" ("RELUPSQL.DAT" with _AUXSTAT bit 2048) in the
// application's data folder, slot (0, 5). Each line: columns 1-2 the file
// number, columns 3-4 the group number (digits; a blank reads as 0), from
// column 5 the statement (leading blanks removed). Empty lines are skipped,
// and so are lines of a number that no file has (00, or 31 to 99), which
// serve as remarks.
//
// A file's statements lie in consecutive entries of text slot table
// kRelUpdateTable: entry base + g holds group g's statements joined with
// ';'. The base and the number of entries the file owns are kept in its
// control block (relupLines, -1 while not loaded; relupGroups); they outlive
// opening and closing the file. Files loaded later get later entries, so
// the table grows like a stack and is cut back to a mark.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct DataLayer;

constexpr int kRelUpdateTable = 14;
// Groups are numbered 0 to 99.
constexpr int kRelUpdateGroups = 100;
constexpr std::uint16_t kAuxRelUpdateSql = 2048;  // _AUXSTAT: read "RELUPSQL.DAT"
constexpr std::uint16_t kUpstatRelUpdates = 1;    // _UPSTAT: run relational updates
constexpr std::uint16_t kUpstatRelUpdateSql = 32; // _UPSTAT: set while they run, from _AUXSTAT 2048

enum RelUpdateKind : int { RELUP_INSERT = 1, RELUP_UPDATE = 2, RELUP_DELETE = 3 };

// Loads file f's statements once: nothing when they are loaded already or
// the selector text is "NONE"; a missing relational-update file loads an
// empty set. 151 for a file that is not in the dictionary; 163 with
// "path, line n" as the detail for a line whose file or group columns hold
// anything but digits and blanks (nothing of the file is kept then); 159
// when the slot tables are full (nothing kept either).
StatusCode LoadRelationalUpdates(DataLayer& rt, int f, TextRef selectorText);

// Built: the statements of the groups the selector names, joined with ';':
// group 0 first, then each group of the selector's value (a comma list of
// numbers) in order, each group once; numbers outside 0 to 99, fields that
// are not numbers and groups the file has no statements for add nothing.
// Empty when f's statements are not loaded or the selector is "NONE"; a
// failed evaluation of the selector gives its failure.
TextRef SelectedUpdates(DataLayer& rt, int f, TextRef selector);

// Drops the table's entries from the mark up; every file whose base lies at
// or above the mark is no longer loaded (f names the file the caller loaded;
// all files are checked, since later files may have been loaded above it).
StatusCode ReleaseRelationalUpdates(DataLayer& rt, int f, std::uint16_t mark);

// The number of entries held now: the mark a window notes when it loads its
// screen.
std::uint16_t RelationalUpdateMark(DataLayer& rt);

// Whether f's statements are loaded, and where.
std::int16_t RelationalUpdateBase(DataLayer& rt, int f);

// Runs the statements chosen for a write of file f's record, as a window
// does after the write: for an update and a delete with _SGN = -1 on the
// record as it was read (the saved image stands in the current image's
// place meanwhile), then for an insert and an update with _SGN = +1 on the
// record as written. While they run, _UPSTAT bit 32 has the value of
// _AUXSTAT bit 2048; afterwards it is clear and _SGN is 0. File f's record
// buffer, control block and position are put back after each pass,
// whatever the statements read. Nothing runs when _UPSTAT bit 1 is clear or
// the statements are empty. The first status of 128 or more stops the run
// and is returned; 163 for an unknown kind, 151 for a file that is not in
// the dictionary.
StatusCode RunRelationalUpdates(DataLayer& rt, int f, TextRef statements, int kind);

}  // namespace tessera
