// The record and index engine of one open data file: the data file, the
// whole index in memory (one counted tree per key, the free list), the key
// cache, the journal shared with other processes, search and navigation,
// adding, removing and re-keying records.
//
// Sharing: every change is made under an exclusive lock on the data file held
// for that one change; before acting, a process applies the journal entries
// of the others. The index file is a checkpoint, replaced as a whole when the
// last process closes the file or the journal grows past a bound.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "datafile/index_tree.h"
#include "datafile/journal.h"
#include "datafile/record_file.h"
#include "platform/files.h"
#include "platform/file_view.h"

namespace tessera {

struct DataLayer;

// What the engine needs to know of a file: paths, record length, keys.
struct FileLayout {
    std::string name;       // the file's name, for log lines
    std::string dataPath;   // the ".FD" file
    std::string indexPath;  // the ".DIR" or ".NDX" file
    std::string lockPath;   // the exclusive lock file; empty: none is used
    std::uint32_t recordLength = 0;
    std::vector<KeyDesc> keys;
    bool lineFile = false;  // has an "N_LINE" field: no repeated-key check
    // The application's folders: a data, index or journal file that is a
    // symbolic link leading outside them (and outside its own folder) is
    // never written.
    std::vector<std::string> folders;
};

// Open mode flags.
enum : std::uint8_t {
    OPEN_READONLY = 1,
    OPEN_EXCLUSIVE = 2,
    OPEN_CURRENT = 8,
    OPEN_NOINDEX = 0x10,
};

// How Move goes, as the positioning flags AND 0x34 give it.
enum : std::uint8_t {
    MOVE_STAY = 0,
    MOVE_NEXT = 0x10,
    MOVE_PREVIOUS = 0x14,
    MOVE_LAST = 0x20,
    MOVE_FIRST = 0x24,
};

struct SearchResult {
    StatusCode status = ST_ENDOFFILE;  // 0 found, 1 next greater, 2 past the end
    StatusCode error = 0;
    std::uint32_t rec = 0;
};

constexpr std::uint32_t kNoRecord = 0xFFFFFFFFu;
constexpr std::uint32_t kPositionEnd = 0xFFFFFFFFu;

struct EngineFile {
    FileLayout layout;
    std::uint8_t mode = 0;
    bool open = false;
    bool readOnly = false;
    bool withIndex = true;
    bool dataMissing = false;  // read-only open of a data file that does not exist
    // Why the data file does not fit the dictionary's record length (the
    // file is then open for reading only and every write is refused with
    // 163); empty when it fits.
    std::string misfit;
    // Why the index on disk was not taken as it is at open (it was rebuilt
    // from the data file); empty when checkpoint and journal were sound.
    std::string loadProblem;

    platform::OsFile data;
    std::uint64_t dataIdentity = 0;
    // Records are read through a shared view of the data file, which shows
    // the other processes' writes as a read would.
    mutable platform::OsFileView view;
    platform::OsFile journal;
    std::string journalPath;
    std::uint64_t journalIdentity = 0;
    std::uint64_t gen = 0;          // journal generation followed
    std::uint64_t applied = kJournalHeaderSize;  // journal bytes applied
    std::uint64_t seq = 0;                       // next entry's sequence number

    KeyCache cache;
    std::vector<IndexTree> trees;  // one per key
    std::vector<std::uint32_t> freeList;
    std::uint32_t records = 0;  // records the index accounts for (N + F)
    std::uint32_t live = 0;     // N

    // The position: the entry of the current key's list it stands on, or
    // kPositionEnd for one past the last entry.
    std::uint16_t key = 1;
    std::uint32_t posRec = kPositionEnd;
    // The record last read into or written from the record buffer, and its
    // bytes as they were then; kNoRecord when there is none.
    std::uint32_t current = kNoRecord;
    std::string currentBytes;

    std::string entryBuf;
    std::vector<unsigned char> readBuf;
    JournalEntry entry;
};

// Opens the data file and, unless OPEN_NOINDEX, the index: the checkpoint
// plus the journal, checked against the data file and rebuilt from it when
// they disagree. Returns 0, 0xFFFF when the data file cannot be opened, 163
// for an unusable layout, or the I/O status. A failure leaves ef closed with
// nothing held.
[[nodiscard]] StatusCode EngineOpen(DataLayer& rt, EngineFile& ef, const FileLayout& layout, std::uint8_t mode);
// Brings the index file up to date when this is the last process with the
// file open, then closes everything. Returns the status of that write.
StatusCode EngineClose(DataLayer& rt, EngineFile& ef);
// Lets go of the files without writing anything (as when the process ends).
void EngineRelease(EngineFile& ef);
// Makes this process the file's only user: takes its presence lock for this
// process alone, without waiting, and keeps it until the file is closed (other
// processes' opens then wait and fail). False when another process has the
// file open.
bool EngineTakeAlone(EngineFile& ef);
// Whether a process other than this one has the data file open now. Asks
// without opening it when this process holds it (`held`, the engine that
// has it open), so that its own locks stay.
bool DataFileOpenElsewhere(std::string_view dataPath, const EngineFile* held = nullptr);
// Applies the changes other processes made. Cheap when there are none.
[[nodiscard]] StatusCode EngineSync(DataLayer& rt, EngineFile& ef);
// Reopens the data file when it was replaced on disk, then EngineSync.
StatusCode EngineRefresh(DataLayer& rt, EngineFile& ef);

// Searches key k (from 1) for the key text: status 0 on the first entry
// whose key begins with the text (the last such entry when `last`), 1 on
// the first greater entry, 2 past the end. Sets the position when k is the
// position's key.
SearchResult SearchKey(DataLayer& rt, EngineFile& ef, int k, std::string_view text, bool last);
// The same without touching the position; *pos receives the entry's place.
SearchResult SearchKeyAt(const EngineFile& ef, int k, std::string_view text, bool last,
                         std::uint32_t* pos);
// Moves the position on the current key's list (MOVE_*).
SearchResult Move(EngineFile& ef, std::uint8_t how);
// Makes k the key the position refers to; the position keeps its place.
void EngineSelectKey(EngineFile& ef, int k);
// The entry at the position, kNoRecord past the end.
std::uint32_t CurrentRecordNumber(const EngineFile& ef);
// Puts the position on a record of the current key's list.
void EngineSetPosition(EngineFile& ef, std::uint32_t rec);

// Record reads and writes by number (136 and 137 on failure). WriteRecord is
// for files opened without their index.
StatusCode ReadRecord(const EngineFile& ef, std::uint32_t rec, char* out);
[[nodiscard]] StatusCode WriteRecord(DataLayer& rt, EngineFile& ef, std::uint32_t rec, const char* bytes);
// The key value of record rec under key k, as the index knows it; empty when
// there is no such record.
std::string_view RecordKey(const EngineFile& ef, int k, std::uint32_t rec);

// Adds a record with the given bytes: the data file is written first, then
// the index refers to it. *rec receives its number. The position is not
// changed.
[[nodiscard]] StatusCode EngineInsert(DataLayer& rt, EngineFile& ef, const char* image, std::uint32_t* rec);
// Writes image over record rec and moves it in the lists whose key changed.
// 7 when the stored record no longer equals `expected`.
[[nodiscard]] StatusCode EngineUpdate(DataLayer& rt, EngineFile& ef, std::uint32_t rec, const char* image,
                        const char* expected);
// Deletes record rec: out of every list, onto the free list, ESC written over
// its first byte. 7 when the stored record no longer equals `expected`.
[[nodiscard]] StatusCode EngineDelete(DataLayer& rt, EngineFile& ef, std::uint32_t rec, const char* expected);

// Checks the index in memory against the data file on disk; the problems
// found, empty when it is sound.
std::vector<std::string> EngineVerify(DataLayer& rt, EngineFile& ef);
// Rebuilds the index from the data file by sorting and writes it.
[[nodiscard]] StatusCode EngineRebuild(DataLayer& rt, EngineFile& ef);

// Why a data file of `size` bytes does not fit records of the layout's
// length: the size is no whole number of records, or its journal was written
// for records of another length, or its index counts more records than the
// file holds and divides it into records of another length. Empty when nothing says so. A torn last record does not count
// when the file's own journal or its index vouch for the record length.
std::string DataFileMisfit(const FileLayout& layout, std::int64_t size);
// A run-time path as messages show it: the Linux path (in the run-time's
// code page).
std::string ShownPath(std::string_view path);

// The journal's name: the index file's name with the extension "jnl".
std::string JournalPathFor(std::string_view indexPath);

}  // namespace tessera
