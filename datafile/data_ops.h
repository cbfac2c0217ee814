// The data-file operations over the engine, by file number (1 to 30): the
// control block of every file, open modes and the exclusive lock file, the
// record buffer (current and saved image), finding, moving, inserting,
// updating and deleting the record in the buffer, refreshing, and saving and
// restoring a file's position.
//
// This layer knows nothing of the dictionary: the caller hands over the
// file's layout (paths, record length, keys) when it opens a file, and
// normalises and checks file numbers. Key fields are filled from a key text
// through the hook `keyFields`, which the dictionary layer sets to its field
// conversion; without it the text's bytes go into the key's segments as
// they are.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "core/text.h"
#include "datafile/data_log.h"
#include "datafile/file_engine.h"
#include "datafile/lock_file.h"

namespace tessera {

struct DataLayer;

constexpr int kDataFiles = 30;

// One file's control block; the values are those of a closed file.
struct DataFileCtrl {
    std::uint16_t currentKey = 1;
    std::uint16_t lastStatus = ST_ENDOFFILE;
    // Where the file's relational-update statements lie in their table
    // (-1 while not loaded) and how many entries they take. Opening,
    // closing and restoring a position keep them: they belong to the
    // windows that loaded them, not to the file's open state.
    std::int16_t relupLines = -1;
    std::uint8_t relupGroups = 0;
    std::uint16_t selection = 0;      // active record selection, 0 none
    std::uint32_t savedSelection = 0;
    std::uint8_t openMode = 0;        // 0: closed
};

// Sets the fields of key k in the current image from a key text.
using KeyFieldsFn = StatusCode (*)(DataLayer& rt, int f, int k, std::string_view keyText);
// The per-record action of DataUpdateMatching.
using MatchActionFn = StatusCode (*)(DataLayer& rt, int f, void* arg);

struct DataFileSlot {
    DataFileCtrl ctrl;
    EngineFile engine;
    std::string buffer;          // current image, then saved image
    bool ownsLockFile = false;   // this slot created the lock file
    std::string lockPath;
};

struct DataFileState {
    DataFileSlot files[kDataFiles];
    DataLogState log;
    KeyFieldsFn keyFields = nullptr;
    int lockWaitMs = -1;  // -1: not read yet (DataLockWaitMs)

    DataFileState() = default;
    DataFileState(const DataFileState&) = delete;
    DataFileState& operator=(const DataFileState&) = delete;
    // Lets go of open files without writing (as the end of the process does).
    ~DataFileState();
};

// A snapshot of a file's control block and record buffer.
struct DataPosition {
    DataFileCtrl ctrl;
    std::string buffer;
    std::uint32_t current = kNoRecord;
    std::string currentBytes;
};

// ---- record buffer (images: 1 current, 2 saved, 3 both)
// Makes the buffer twice the record length, all blanks.
StatusCode DataBufferInit(DataLayer& rt, int f, std::uint32_t recordLength);
// The image's bytes (writable); nullptr when the buffer was never made.
char* DataImage(DataLayer& rt, int f, int image);
std::uint32_t DataRecordLength(DataLayer& rt, int f);
// Blanks both images; mode 2 then puts ESC first in the current image.
StatusCode DataClearRecord(DataLayer& rt, int f, int mode);
// Copies bytes into an image (at most the image's length).
StatusCode DataPutImage(DataLayer& rt, int f, int image, TextRef bytes);
// 1: current over saved; 2: saved over current.
StatusCode DataCopyImage(DataLayer& rt, int f, int direction);
bool DataRecordChanged(DataLayer& rt, int f);
// The key value of key k of an image.
std::string DataKeyValue(DataLayer& rt, int f, int k, int image);

// ---- files
// Opens file f with the layout in the given mode (OPEN_* flags): the lock
// file for exclusive use, the data file and its index; reads the first
// record. 0, 2 (empty file), 175 (locked by another), 0xFFFF or an error.
[[nodiscard]] StatusCode DataOpen(DataLayer& rt, int f, const FileLayout& layout, std::uint8_t mode);
StatusCode DataClose(DataLayer& rt, int f);

StatusCode DataSelectKey(DataLayer& rt, int f, int k);
std::uint16_t DataCurrentKey(DataLayer& rt, int f);
std::uint16_t DataLastStatus(DataLayer& rt, int f);
std::uint8_t DataOpenMode(DataLayer& rt, int f);
EngineFile* DataEngine(DataLayer& rt, int f);
// The record the buffer holds, kNoRecord when none.
std::uint32_t DataCurrentRecord(DataLayer& rt, int f);
// Whether file f is open.
bool DataIsOpen(DataLayer& rt, int f);
// The bytes of file f's data file; -1 when it is not open.
std::int64_t DataFileBytes(DataLayer& rt, int f);
void DataSetLastStatus(DataLayer& rt, int f, StatusCode st);
// Makes the saved record selection the active one again.
void DataRestoreSelection(DataLayer& rt, int f);
// Reads record rec into the buffer: image 2 into the saved image only; 1 into
// the current image, 3 into both, and then the record is the file's current
// record and position, for updates and moves. 0 or the engine's error; 169
// when the file is not open.
StatusCode DataReadRecordAt(DataLayer& rt, int f, std::uint32_t rec, int image);

// ---- positioning
// The positioning flags of DataFind, DataMove, DataInRange, DataMoveInRange
// and DataDelete; with them, the MOVE_* values (file_engine.h) say where
// DataMove goes.
enum : std::uint8_t {
    POS_CLEAR = 1,      // DataFind: a key not found leaves a cleared record that holds it;
                        // DataMove: only clears the record
    POS_READ_NEXT = 2,  // a key not found reads the next greater record; DataDelete: then
                        // finds the record that follows the deleted one
    POS_BACKWARD = 4,   // DataInRange: the bound is the lowest key, for a walk backward
};
StatusCode DataFind(DataLayer& rt, int f, int k, std::string_view text, std::uint8_t flags);
StatusCode DataLocate(DataLayer& rt, int f, int k, std::string_view text, int readMode);
StatusCode DataMove(DataLayer& rt, int f, std::uint8_t flags);
StatusCode DataInRange(DataLayer& rt, int f, std::uint8_t flags, std::string_view bound);
StatusCode DataMoveInRange(DataLayer& rt, int f, std::uint8_t flags, std::string_view bound);

// ---- changes
[[nodiscard]] StatusCode DataInsert(DataLayer& rt, int f);
[[nodiscard]] StatusCode DataUpdate(DataLayer& rt, int f);
[[nodiscard]] StatusCode DataDelete(DataLayer& rt, int f, std::uint8_t flags);
// DataUpdateMatching's flag: create the record when none matches.
enum : std::uint8_t { MATCH_CREATE = 4 };
// Applies the action to every record whose key k begins with the text and
// rewrites it; with MATCH_CREATE creates the record when none matches
// (*inserted tells). The position and buffer are restored afterwards.
[[nodiscard]] StatusCode DataUpdateMatching(DataLayer& rt, int f, int k, std::string_view text,
                              std::uint8_t flags, MatchActionFn action, void* arg,
                              bool* inserted);
StatusCode DataRefresh(DataLayer& rt, int f, StatusCode status);
DataPosition DataSavePosition(DataLayer& rt, int f);
void DataRestorePosition(DataLayer& rt, int f, const DataPosition& snap);

// Where a file stands: its control block, both images and its place in the
// index, so that code that walks the file or runs statements over it can
// put everything back. A record that is gone by then leaves the file at the
// end of its index.
struct FilePlace {
    DataPosition position;
    std::uint32_t posRec = 0;
    std::uint16_t key = 0;
    bool engine = false;
};
FilePlace SaveFilePlace(DataLayer& rt, int f);
void RestoreFilePlace(DataLayer& rt, int f, const FilePlace& place);

// ---- maintenance
std::vector<std::string> DataVerify(DataLayer& rt, int f);
[[nodiscard]] StatusCode DataRebuild(DataLayer& rt, int f);

}  // namespace tessera
