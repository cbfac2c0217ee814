/*
 * Keeps one slot per data file number, from 1 to kDataFiles, and runs every read, move and change
 * on a file through it. Each slot's buffer holds two record images back to back: the current one,
 * which callers edit, and the saved one, the record as last read. Its engine does the disk and
 * index work, and its control values hold the open mode, the selected key and the last status.
 * DataOpen must size the buffer and open the engine before any positioning or change call, which
 * otherwise fail with ST_FILENOTINIT. Positioning reads the found record into both images and
 * keeps its bytes, and Update and Delete hand those bytes back to the engine as the old record.
 */
#include "datafile/data_ops.h"

#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "datafile/runtime.h"
#include "datafile/lock_file.h"
#include "platform/cp1252.h"
#include "platform/files.h"

namespace tessera {

namespace {

// Every failure in this file is recorded through RecordError under the data-file module, with st
// as both codes.
StatusCode Fail(DataLayer& rt, StatusCode st) { return RecordError(rt, 1, MOD_DATAFILE, st, st); }

// File numbers are 1-based. A number outside 1 to kDataFiles gives null, which each public call
// turns into ST_DATAOUTBOUND or a neutral value.
DataFileSlot* Slot(DataLayer& rt, int f) {
    if (f < 1 || f > kDataFiles) return nullptr;
    return &rt.datafiles.files[f - 1];
}

// The buffer holds two images, so each is half of it. A record length of 100 gives a 200-byte
// buffer, with the saved image starting at byte 100.
std::uint32_t Length(const DataFileSlot& s) { return static_cast<std::uint32_t>(s.buffer.size() / 2); }

char* Image(DataFileSlot& s, int image) {
    if (s.buffer.empty()) return nullptr;
    // Image 2 is the saved half. Any other number, 1 or 3 included, points at the start of the
    // buffer.
    return s.buffer.data() + (image == 2 ? Length(s) : 0);
}

void ClearBoth(DataFileSlot& s) { std::memset(s.buffer.data(), ' ', s.buffer.size()); }

// Reads record rec into image 1, 2 or 3 (current, then copied to saved).
StatusCode ReadInto(DataLayer& rt, DataFileSlot& s, std::uint32_t rec, int image) {
    const std::uint32_t len = Length(s);
    // A buffer never sized, or sized for a different layout, does not match the engine's record
    // length and is refused before anything is read.
    if (len != s.engine.layout.recordLength) return Fail(rt, ST_FILENOTINIT);
    // The engine's scratch room, kept from record to record.
    std::string& bytes = s.engine.entryBuf;
    bytes.resize(len);
    StatusCode st = ReadRecord(s.engine, rec, bytes.data());
    if (st != ST_OK) return Fail(rt, st);
    // Bit 1 of image selects the current image and bit 2 the saved one, so 3 fills both.
    if (image & 1) std::memcpy(Image(s, 1), bytes.data(), len);
    if (image & 2) std::memcpy(Image(s, 2), bytes.data(), len);
    // The engine's current record and its bytes follow only the current image. Update and Delete
    // later pass those bytes as the record as read.
    if (image & 1) {
        s.engine.current = rec;
        s.engine.currentBytes.assign(bytes);
    }
    return ST_OK;
}

std::string KeyOf(const DataFileSlot& s, int k, const char* record) {
    const auto& keys = s.engine.layout.keys;
    // Gives an empty string for a key number outside 1 to the key count, or for a null record.
    if (k < 1 || static_cast<std::size_t>(k) > keys.size() || !record) return std::string();
    const KeyDesc& d = keys[static_cast<std::size_t>(k - 1)];
    std::string out(KeyDescLength(d), ' ');
    KeyDescValue(d, record, out.data());
    return out;
}

// The key's fields from a key text: the dictionary's hook, or the bytes into
// the segments as they are.
StatusCode SetKeyFields(DataLayer& rt, int f, DataFileSlot& s, int k, std::string_view text) {
    if (rt.datafiles.keyFields) return rt.datafiles.keyFields(rt, f, k, text);
    const auto& keys = s.engine.layout.keys;
    // A key number outside the layout writes nothing and still succeeds.
    if (k < 1 || static_cast<std::size_t>(k) > keys.size()) return ST_OK;
    const KeyDesc& d = keys[static_cast<std::size_t>(k - 1)];
    char* cur = Image(s, 1);
    std::size_t at = 0;
    // Without a hook, the text is spread over the segments in order. With segments of lengths 3
    // and 5, "ABCDEFGH" puts "ABC" at the first segment's start and "DEFGH" at the second's. A
    // shorter text stops early and leaves the remaining bytes as they were.
    for (int i = 0; i < d.count && at < text.size(); ++i) {
        std::size_t n = std::min<std::size_t>(d.seg[i].length, text.size() - at);
        std::memcpy(cur + d.seg[i].start, text.data() + at, n);
        at += n;
    }
    return ST_OK;
}

// Refuses an exclusive open: 175 with the lock file and its owner named.
StatusCode LockRefused(DataLayer& rt, const std::string& line) {
    return DataFailWith(rt, ST_PERMISSIONDENIED, line);
}

// Creates the lock file of an exclusive open; a lock file whose owner on
// this machine no longer runs is cleared first, with a log line.
StatusCode TakeLockFile(DataLayer& rt, const std::string& path) {
    LockFileInfo info = LockFileRead(path);
    // When a stale lock file cannot be cleared, the else-if still sees an owner that is not None
    // and refuses.
    if (info.owner == LockOwner::Gone && LockFileClear(path, info))
        DataLog(rt, LockFileDescribe(path, info) + "; lock file cleared");
    else if (info.owner != LockOwner::None)
        return LockRefused(rt, LockFileDescribe(path, info));
    switch (platform::CreateExclusive(path, LockOwnerText())) {
        case platform::CreateResult::Created: return ST_OK;
        // A lock file that appears between the read above and this create refuses the open, naming
        // its new owner.
        case platform::CreateResult::Exists: return LockRefused(rt, LockFileDescribe(path, LockFileRead(path)));
        case platform::CreateResult::Failed: break;
    }
    return LockRefused(rt, platform::Utf8ToCp1252(platform::HostPath(path)) +
                               ": the lock file could not be created");
}

// The closed values; where the relational updates were loaded stays.
void ResetCtrl(DataFileSlot& s) {
    // A default-constructed control block gives the closed values. The two relational-update
    // fields are carried over so that closing does not lose them.
    DataFileCtrl fresh;
    fresh.relupLines = s.ctrl.relupLines;
    fresh.relupGroups = s.ctrl.relupGroups;
    s.ctrl = fresh;
}

}  // namespace

DataFileState::~DataFileState() {
    for (DataFileSlot& s : files) {
        // Only lock files this process created are removed; a lock file read from another owner is
        // never deleted here.
        EngineRelease(s.engine);
        // The end of the process ends its exclusive use of the file.
        if (s.ownsLockFile && !s.lockPath.empty()) platform::RemoveFile(s.lockPath);
    }
}

StatusCode DataFailWith(DataLayer& rt, StatusCode st, const std::string& line) {
    // The line goes to the data log and to the error text. The area copy made for RecordErrorText
    // is freed by the mark right after.
    DataLog(rt, line);
    Fail(rt, st);
    AreaMark m = TakeMark(rt);
    RecordErrorText(rt, st, AreaText(rt, line), false);
    ReleaseToMark(rt, m);
    return st;
}

int DataLockWaitMs(DataLayer& rt) {
    int& ms = rt.datafiles.lockWaitMs;
    // A negative value means the wait has not been worked out yet. After the first call the result
    // is cached, even when it came from the default.
    if (ms >= 0) return ms;
    ms = kLockWaitDefaultMs;
    std::string v;
    if (platform::EnvGet(kLockWaitVariable, &v) && !v.empty()) {
        char* end = nullptr;
        double seconds = std::strtod(v.c_str(), &end);
        // The variable is read as seconds and must parse whole, from 0 to 86400. For example "2.5"
        // gives 2500 ms, while "2s" or "-1" keep the default.
        if (end && *end == '\0' && seconds >= 0 && seconds <= 86400) ms = static_cast<int>(seconds * 1000);
    }
    return ms;
}

void DataLog(DataLayer& rt, std::string_view line) {
    DataLogState& log = rt.datafiles.log;
    if (log.sink) {
        log.sink(rt, line);
        return;
    }
    // Without a sink at most 256 lines are kept, and the oldest is dropped to make room.
    if (log.kept.size() >= 256) log.kept.erase(log.kept.begin());
    log.kept.emplace_back(line);
}

// ---------------------------------------------------------------- buffer

StatusCode DataBufferInit(DataLayer& rt, int f, std::uint32_t recordLength) {
    DataFileSlot* s = Slot(rt, f);
    // Record lengths run from 1 to 0xFFFF. The buffer is refilled with spaces on each call, so it
    // also clears both images.
    if (!s || recordLength == 0 || recordLength > 0xFFFF) return Fail(rt, ST_DATAOUTBOUND);
    s->buffer.assign(2 * static_cast<std::size_t>(recordLength), ' ');
    return ST_OK;
}

char* DataImage(DataLayer& rt, int f, int image) {
    DataFileSlot* s = Slot(rt, f);
    return s ? Image(*s, image) : nullptr;
}

std::uint32_t DataRecordLength(DataLayer& rt, int f) {
    DataFileSlot* s = Slot(rt, f);
    return s ? Length(*s) : 0;
}

StatusCode DataClearRecord(DataLayer& rt, int f, int mode) {
    DataFileSlot* s = Slot(rt, f);
    if (!s) return Fail(rt, ST_DATAOUTBOUND);
    if (s->buffer.empty()) return Fail(rt, ST_FILENOTINIT);
    ClearBoth(*s);
    // Mode 2 leaves the images blank except for the deleted mark in the current image's first
    // byte.
    if (mode == 2) s->buffer[0] = static_cast<char>(kDeletedMark);
    return ST_OK;
}

StatusCode DataPutImage(DataLayer& rt, int f, int image, TextRef bytes) {
    DataFileSlot* s = Slot(rt, f);
    if (!s) return Fail(rt, ST_DATAOUTBOUND);
    if (s->buffer.empty()) return Fail(rt, ST_FILENOTINIT);
    if (!bytes.ok()) return TextStatus(bytes);
    // Image 3 may fill the whole buffer from the current image on, running into the saved one.
    // Shorter input leaves the rest of the image untouched.
    std::size_t n = std::min<std::size_t>(bytes.n, image == 3 ? s->buffer.size() : Length(*s));
    std::memcpy(Image(*s, image == 2 ? 2 : 1), bytes.p, n);
    return ST_OK;
}

StatusCode DataCopyImage(DataLayer& rt, int f, int direction) {
    DataFileSlot* s = Slot(rt, f);
    if (!s) return Fail(rt, ST_DATAOUTBOUND);
    if (s->buffer.empty()) return Fail(rt, ST_FILENOTINIT);
    // Direction 1 copies current to saved and 2 copies saved to current; any other value changes
    // nothing.
    if (direction == 1)
        std::memcpy(Image(*s, 2), Image(*s, 1), Length(*s));
    else if (direction == 2)
        std::memcpy(Image(*s, 1), Image(*s, 2), Length(*s));
    return ST_OK;
}

bool DataRecordChanged(DataLayer& rt, int f) {
    DataFileSlot* s = Slot(rt, f);
    if (!s || s->buffer.empty()) return false;
    // True when the current image differs from the record as read; DataUpdate writes nothing
    // otherwise.
    return std::memcmp(Image(*s, 1), Image(*s, 2), Length(*s)) != 0;
}

std::string DataKeyValue(DataLayer& rt, int f, int k, int image) {
    DataFileSlot* s = Slot(rt, f);
    if (!s) return std::string();
    return KeyOf(*s, k, Image(*s, image));
}

// ---------------------------------------------------------------- files

StatusCode DataOpen(DataLayer& rt, int f, const FileLayout& layout, std::uint8_t mode) {
    DataFileSlot* s = Slot(rt, f);
    if (!s) return Fail(rt, ST_DATAOUTBOUND);
    // Asking again for the open mode already in place returns at once without reopening or moving.
    if (mode == s->ctrl.openMode) return ST_OK;
    if (mode == 0) return DataClose(rt, f);
    StatusCode st = DataBufferInit(rt, f, layout.recordLength);
    if (st != ST_OK) return st;
    const bool exclusive = (mode & OPEN_EXCLUSIVE) != 0;
    const std::string& lockPath = layout.lockPath;
    // Only an exclusive open looks at the lock file, and refuses while it is
    // there (even this process's own); the file stays as it was.
    if (exclusive && !lockPath.empty()) {
        LockFileInfo info = LockFileRead(lockPath);
        if (info.owner != LockOwner::None && info.owner != LockOwner::Gone)
            return LockRefused(rt, LockFileDescribe(lockPath, info));
    }
    if (s->ctrl.openMode != 0) DataClose(rt, f);
    ResetCtrl(*s);
    bool created = false;
    if (exclusive && !lockPath.empty()) {
        st = TakeLockFile(rt, lockPath);
        if (st != ST_OK) return st;
        created = true;
    }
    st = EngineOpen(rt, s->engine, layout, mode);
    if (st != ST_OK) {
        // A lock file made just now is removed again, so a failed open holds no lock. ST_UNDEFINED
        // is returned without a second RecordError.
        if (created) platform::RemoveFile(lockPath);
        ResetCtrl(*s);
        return st == ST_UNDEFINED ? st : Fail(rt, st);
    }
    s->ownsLockFile = created;
    s->lockPath = lockPath;
    s->ctrl.openMode = mode;
    // Without an index nothing is read, and the images are left blank. Otherwise the open's result
    // is the status of moving to the first record.
    if (mode & OPEN_NOINDEX) {
        ClearBoth(*s);
        return ST_OK;
    }
    return DataMove(rt, f, MOVE_FIRST);
}

StatusCode DataClose(DataLayer& rt, int f) {
    DataFileSlot* s = Slot(rt, f);
    if (!s) return Fail(rt, ST_DATAOUTBOUND);
    StatusCode st = ST_OK;
    // The lock file and control values are reset even when the engine reports an error on close.
    if (s->engine.open) st = EngineClose(rt, s->engine);
    if (s->ownsLockFile && !s->lockPath.empty()) platform::RemoveFile(s->lockPath);
    s->ownsLockFile = false;
    s->lockPath.clear();
    ResetCtrl(*s);
    return st == ST_OK ? st : Fail(rt, st);
}

StatusCode DataSelectKey(DataLayer& rt, int f, int k) {
    DataFileSlot* s = Slot(rt, f);
    if (!s) return Fail(rt, ST_DATAOUTBOUND);
    // -1 selects key 1 only when no key is selected. Values from 0 to 0xFFFF select that key, and
    // anything else keeps the current selection.
    if (k == -1) {
        if (s->ctrl.currentKey == 0) s->ctrl.currentKey = 1;
    } else if (k >= 0 && k <= 0xFFFF) {
        s->ctrl.currentKey = static_cast<std::uint16_t>(k);
    }
    EngineSelectKey(s->engine, s->ctrl.currentKey);
    // Key 0 means no key, and the engine's key is forced to 0 whatever EngineSelectKey chose.
    if (s->ctrl.currentKey == 0) s->engine.key = 0;
    return ST_OK;
}

std::uint16_t DataCurrentKey(DataLayer& rt, int f) {
    DataFileSlot* s = Slot(rt, f);
    // 0xFFFF reports a bad file number.
    return s ? s->ctrl.currentKey : 0xFFFF;
}

std::uint16_t DataLastStatus(DataLayer& rt, int f) {
    DataFileSlot* s = Slot(rt, f);
    return s ? s->ctrl.lastStatus : ST_ENDOFFILE;
}

std::uint8_t DataOpenMode(DataLayer& rt, int f) {
    DataFileSlot* s = Slot(rt, f);
    return s ? s->ctrl.openMode : 0;
}

EngineFile* DataEngine(DataLayer& rt, int f) {
    DataFileSlot* s = Slot(rt, f);
    return s ? &s->engine : nullptr;
}

bool DataIsOpen(DataLayer& rt, int f) {
    DataFileSlot* s = Slot(rt, f);
    return s && s->engine.open;
}

std::int64_t DataFileBytes(DataLayer& rt, int f) {
    DataFileSlot* s = Slot(rt, f);
    return s && s->engine.open ? platform::OsSize(s->engine.data) : -1;
}

void DataSetLastStatus(DataLayer& rt, int f, StatusCode st) {
    if (DataFileSlot* s = Slot(rt, f)) s->ctrl.lastStatus = st;
}

void DataRestoreSelection(DataLayer& rt, int f) {
    // The saved selection is narrowed to 16 bits.
    if (DataFileSlot* s = Slot(rt, f)) s->ctrl.selection = static_cast<std::uint16_t>(s->ctrl.savedSelection);
}

StatusCode DataReadRecordAt(DataLayer& rt, int f, std::uint32_t rec, int image) {
    DataFileSlot* s = Slot(rt, f);
    char* current = DataImage(rt, f, 1);
    char* saved = DataImage(rt, f, 2);
    const std::uint32_t len = DataRecordLength(rt, f);
    // These statuses, and those from ReadRecord, are returned without being recorded as errors.
    if (!s || !s->engine.open || !current || !saved || len == 0) return ST_FILENOTINIT;
    std::string bytes(len, '\0');
    if (StatusCode st = ReadRecord(s->engine, rec, bytes.data())) return st;
    // Image 2 alone fills only the saved image and leaves the record and position where they were.
    // Any other value loads the current image and moves the engine's position to rec.
    if (image == 2) {
        std::memcpy(saved, bytes.data(), len);
        return ST_OK;
    }
    std::memcpy(current, bytes.data(), len);
    if (image & 2) std::memcpy(saved, bytes.data(), len);
    s->engine.current = rec;
    s->engine.currentBytes = bytes;
    EngineSetPosition(s->engine, rec);
    return ST_OK;
}

std::uint32_t DataCurrentRecord(DataLayer& rt, int f) {
    DataFileSlot* s = Slot(rt, f);
    return s ? s->engine.current : kNoRecord;
}

// ---------------------------------------------------------------- positioning

namespace {

StatusCode CheckOpenWithIndex(DataLayer& rt, DataFileSlot* s) {
    if (!s) return Fail(rt, ST_DATAOUTBOUND);
    // Checked in order: the file number, then an open file with a sized buffer, then whether the
    // engine has an index.
    if (s->ctrl.openMode == 0 || !s->engine.open || s->buffer.empty()) return Fail(rt, ST_FILENOTINIT);
    if (!s->engine.withIndex) return Fail(rt, ST_INDEXCMDERROR);
    return ST_OK;
}

}  // namespace

StatusCode DataFind(DataLayer& rt, int f, int k, std::string_view text, std::uint8_t flags) {
    DataFileSlot* s = Slot(rt, f);
    StatusCode st = CheckOpenWithIndex(rt, s);
    if (st != ST_OK) return st;
    // The key passes through DataSelectKey's rules, so -1 keeps the selected key, or picks key 1
    // when none is.
    DataSelectKey(rt, f, k);
    st = EngineSync(rt, s->engine);
    if (st != ST_OK) return st;
    SearchResult res = SearchKey(rt, s->engine, s->ctrl.currentKey, text, false);
    s->ctrl.lastStatus = res.status;
    if (res.error) {
        s->engine.current = kNoRecord;
        return res.error;
    }
    // An exact match is read into both images. With POS_READ_NEXT, a miss reads the record the
    // search stopped on, and still returns ST_KEYNOTFOUND.
    if (res.status == ST_OK || (res.status == ST_KEYNOTFOUND && (flags & POS_READ_NEXT)))
        return (st = ReadInto(rt, *s, res.rec, 3)) != ST_OK ? st : res.status;
    s->engine.current = kNoRecord;
    // With POS_CLEAR, a miss leaves blank images that hold only the searched key's fields.
    if (flags & POS_CLEAR) {
        ClearBoth(*s);
        st = SetKeyFields(rt, f, *s, s->ctrl.currentKey, text);
        if (st != ST_OK) return st;
    }
    return res.status;
}

StatusCode DataLocate(DataLayer& rt, int f, int k, std::string_view text, int readMode) {
    DataFileSlot* s = Slot(rt, f);
    StatusCode st = CheckOpenWithIndex(rt, s);
    if (st != ST_OK) return st;
    st = EngineSync(rt, s->engine);
    if (st != ST_OK) return st;
    // The position moves only when the search is on the current key.
    SearchResult res = SearchKey(rt, s->engine, k, text, false);
    if (res.error) return res.error;
    // readMode's low two bits choose the images, and bit 2 also lets a miss read. With readMode 1
    // only an exact match is read, into the current image; with 2, a miss or match is read into
    // the saved image only.
    if (readMode != 0 &&
        (res.status == ST_OK || (res.status == ST_KEYNOTFOUND && (readMode & 2)))) {
        st = ReadInto(rt, *s, res.rec, readMode & 3);
        if (st != ST_OK) return st;
    }
    return res.status;
}

StatusCode DataMove(DataLayer& rt, int f, std::uint8_t flags) {
    DataFileSlot* s = Slot(rt, f);
    StatusCode st = CheckOpenWithIndex(rt, s);
    if (st != ST_OK) return st;
    // Clearing never reaches the engine; it blanks both images, drops the current record and
    // returns ST_CLEARED.
    if (flags & POS_CLEAR) {
        ClearBoth(*s);
        s->engine.current = kNoRecord;
        s->ctrl.lastStatus = ST_CLEARED;
        return ST_CLEARED;
    }
    st = EngineSync(rt, s->engine);
    if (st != ST_OK) return st;
    SearchResult res = Move(s->engine, flags);
    s->ctrl.lastStatus = res.status;
    if (res.error) return res.error;
    if (res.status == ST_OK || (res.status == ST_KEYNOTFOUND && (flags & POS_READ_NEXT))) {
        st = ReadInto(rt, *s, res.rec, 3);
        return st != ST_OK ? st : res.status;
    }
    // A move that finds nothing leaves blank images and no current record.
    ClearBoth(*s);
    s->engine.current = kNoRecord;
    return res.status;
}

StatusCode DataInRange(DataLayer& rt, int f, std::uint8_t flags, std::string_view bound) {
    DataFileSlot* s = Slot(rt, f);
    if (!s) return Fail(rt, ST_DATAOUTBOUND);
    // A status above 1 from the last positioning is passed on, so a failed move ends the range.
    if (s->ctrl.lastStatus > 1) return s->ctrl.lastStatus;
    if (bound.empty()) return ST_OK;
    std::string key = KeyOf(*s, s->ctrl.currentKey, Image(*s, 1));
    std::size_t m = std::min(bound.size(), key.size());
    // The bound is compared with the current key over the shorter length, and a bound equal to the
    // key so far but longer counts as greater. With bound "AB", key "ABC" is in range. Going
    // forward, key "AC" gives ST_ENDOFFILE.
    int c = std::memcmp(bound.data(), key.data(), m);
    if (c == 0 && bound.size() > key.size()) c = 1;
    if (!(flags & POS_BACKWARD)) return c < 0 ? ST_ENDOFFILE : ST_OK;
    return c > 0 ? ST_ENDOFFILE : ST_OK;
}

StatusCode DataMoveInRange(DataLayer& rt, int f, std::uint8_t flags, std::string_view bound) {
    StatusCode st = DataMove(rt, f, flags);
    if (st != ST_OK) return st;
    return DataInRange(rt, f, flags, bound);
}

// ---------------------------------------------------------------- changes

StatusCode DataInsert(DataLayer& rt, int f) {
    DataFileSlot* s = Slot(rt, f);
    StatusCode st = CheckOpenWithIndex(rt, s);
    if (st != ST_OK) return st;
    std::uint32_t rec = kNoRecord;
    st = EngineInsert(rt, s->engine, Image(*s, 1), &rec);
    if (st != ST_OK) return st;
    s->engine.current = rec;
    // The inserted bytes become the record as read, so a following DataUpdate compares against
    // them.
    s->engine.currentBytes.assign(Image(*s, 1), Length(*s));
    if (s->engine.layout.lineFile) {
        EngineSetPosition(s->engine, rec);
        return ST_OK;
    }
    // A line file is checked by position only. Other files search their own key, using key 1 when
    // none is selected.
    int k = s->ctrl.currentKey == 0 ? 1 : s->ctrl.currentKey;
    std::string key = KeyOf(*s, k, Image(*s, 1));
    SearchResult res = SearchKey(rt, s->engine, k, key, false);
    // The record stays inserted. ST_REPEATEDKEY only tells that the search for its key found a
    // different record.
    if (res.error == 0 && res.rec != rec) return ST_REPEATEDKEY;
    return ST_OK;
}

StatusCode DataUpdate(DataLayer& rt, int f) {
    DataFileSlot* s = Slot(rt, f);
    StatusCode st = CheckOpenWithIndex(rt, s);
    if (st != ST_OK) return st;
    if (!DataRecordChanged(rt, f)) return ST_OK;
    if (s->engine.current == kNoRecord) return Fail(rt, ST_DATAOUTBOUND);
    // The engine gets both the edited image and the bytes as last read.
    st = EngineUpdate(rt, s->engine, s->engine.current, Image(*s, 1), s->engine.currentBytes.data());
    if (st != ST_OK) return st;
    s->engine.currentBytes.assign(Image(*s, 1), Length(*s));
    return ST_OK;
}

StatusCode DataDelete(DataLayer& rt, int f, std::uint8_t flags) {
    DataFileSlot* s = Slot(rt, f);
    StatusCode st = CheckOpenWithIndex(rt, s);
    if (st != ST_OK) return st;
    if (s->engine.current == kNoRecord) return Fail(rt, ST_DATAOUTBOUND);
    // The key is taken from the saved image, the record as read, before the record is gone.
    std::string remembered = KeyOf(*s, s->ctrl.currentKey, Image(*s, 2));
    st = EngineDelete(rt, s->engine, s->engine.current, s->engine.currentBytes.data());
    if (st != ST_OK) return st;
    Image(*s, 1)[0] = static_cast<char>(kDeletedMark);
    s->engine.current = kNoRecord;
    // With POS_READ_NEXT the search for the removed key lands on the record after it, since the
    // flag makes DataFind read where a miss stopped.
    if (flags & POS_READ_NEXT) return DataFind(rt, f, s->ctrl.currentKey, remembered, flags);
    return ST_OK;
}

StatusCode DataUpdateMatching(DataLayer& rt, int f, int k, std::string_view text,
                              std::uint8_t flags, MatchActionFn action, void* arg,
                              bool* inserted) {
    if (inserted) *inserted = false;
    DataFileSlot* s = Slot(rt, f);
    StatusCode st = CheckOpenWithIndex(rt, s);
    if (st != ST_OK) return st;
    DataPosition snap = DataSavePosition(rt, f);
    StatusCode error = ST_OK;
    // Flags 0 neither reads past a miss nor clears the images.
    st = DataFind(rt, f, k, text, 0);
    if (IsError(st)) error = st;
    if (!error && st != ST_OK && (flags & MATCH_CREATE)) {
        // The key fields go into the images as DataFind left them, so the inserted record keeps
        // any other bytes already there.
        st = SetKeyFields(rt, f, *s, s->ctrl.currentKey, text);
        if (st == ST_OK) st = DataInsert(rt, f);
        if (IsError(st))
            error = st;
        else if (inserted)
            *inserted = true;
    }
    // Each record whose current key begins with text gets the action, then an update, then a move
    // to the next. A record inserted above is the current one, so it is handled first.
    while (!error && DataInRange(rt, f, 0, text) == ST_OK) {
        if (action) {
            st = action(rt, f, arg);
            if (IsError(st)) {
                error = st;
                break;
            }
        }
        st = DataUpdate(rt, f);
        // ST_CONCURRENTCHANGE also stops the loop, and is returned as the error.
        if (IsError(st) || st == ST_CONCURRENTCHANGE) {
            error = st;
            break;
        }
        st = DataMove(rt, f, MOVE_NEXT);
        if (IsError(st)) error = st;
    }
    // The position is put back on every path, so the caller's current record and images are as
    // before. Only a failure status is returned.
    DataRestorePosition(rt, f, snap);
    return error;
}

StatusCode DataRefresh(DataLayer& rt, int f, StatusCode status) {
    DataFileSlot* s = Slot(rt, f);
    // A nonzero status from the caller is returned in place of this call's own result.
    if (!s) return status ? status : Fail(rt, ST_DATAOUTBOUND);
    StatusCode st = s->engine.open ? EngineRefresh(rt, s->engine) : Fail(rt, ST_FILEIO);
    // Any refresh failure is reported as ST_FILEIO.
    if (st != ST_OK && st != ST_FILEIO) st = Fail(rt, ST_FILEIO);
    return status ? status : st;
}

DataPosition DataSavePosition(DataLayer& rt, int f) {
    DataPosition p;
    DataFileSlot* s = Slot(rt, f);
    if (!s) return p;
    p.ctrl = s->ctrl;
    // Both images are copied, so edits made after the save are undone by the restore.
    p.buffer = s->buffer;
    p.current = s->engine.current;
    p.currentBytes = s->engine.currentBytes;
    return p;
}

void DataRestorePosition(DataLayer& rt, int f, const DataPosition& snap) {
    DataFileSlot* s = Slot(rt, f);
    if (!s) return;
    const DataFileCtrl now = s->ctrl;
    s->ctrl = snap.ctrl;
    // Neither the file's state on disk nor where its relational updates
    // were loaded is part of it.
    s->ctrl.openMode = now.openMode;
    s->ctrl.relupLines = now.relupLines;
    s->ctrl.relupGroups = now.relupGroups;
    // The images are put back only when the buffer has the same size, so a file reopened with
    // another record length keeps its current ones.
    if (snap.buffer.size() == s->buffer.size()) s->buffer = snap.buffer;
    s->engine.current = snap.current;
    s->engine.currentBytes = snap.currentBytes;
    // The engine's key is reselected to match the restored selection.
    EngineSelectKey(s->engine, s->ctrl.currentKey);
}

std::vector<std::string> DataVerify(DataLayer& rt, int f) {
    DataFileSlot* s = Slot(rt, f);
    if (!s || !s->engine.open) return {"file not open"};
    return EngineVerify(rt, s->engine);
}

StatusCode DataRebuild(DataLayer& rt, int f) {
    DataFileSlot* s = Slot(rt, f);
    StatusCode st = CheckOpenWithIndex(rt, s);
    if (st != ST_OK) return st;
    return EngineRebuild(rt, s->engine);
}

FilePlace SaveFilePlace(DataLayer& rt, int f) {
    FilePlace p;
    p.position = DataSavePosition(rt, f);
    // The engine's position and key are kept only for an open file.
    if (EngineFile* ef = DataEngine(rt, f); ef && ef->open) {
        p.engine = true;
        p.posRec = ef->posRec;
        p.key = ef->key;
    }
    return p;
}

void RestoreFilePlace(DataLayer& rt, int f, const FilePlace& place) {
    DataRestorePosition(rt, f, place.position);
    EngineFile* ef = DataEngine(rt, f);
    if (!place.engine || !ef || !ef->open) return;
    ef->key = place.key;
    // The position is set to the end first and moved only when a real position was saved.
    ef->posRec = kPositionEnd;
    if (place.posRec != kPositionEnd) EngineSetPosition(*ef, place.posRec);
}

}  // namespace tessera
