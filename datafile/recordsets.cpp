/*
 * Collects the record numbers of one file's records that lie in a key range and satisfy a
 * condition into the run-time's single set, rt.recordSet, then counts them, reads them back by row
 * and frees them. BuildRecordSet positions on the key with DataFind, stores the condition in a
 * slot, and calls ScanRecords repeatedly, appending DataCurrentRecord after each hit. It restores
 * the file's place afterwards. The set's file field ties every later count, read or release to the
 * file the set was built on.
 */
#include "datafile/recordsets.h"

#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/mem.h"
#include "datafile/runtime.h"
#include "core/slots.h"
#include "datafile/data_ops.h"
#include "datafile/dictionary.h"
#include "expr/eval.h"
#include "expr/functions.h"

namespace tessera {

namespace {

// The rows array grows 32 entries at a time: appending the 33rd row resizes capacity from 32 to
// 64.
constexpr std::uint32_t kRowsStep = 32;
// Entry 11 of table 9 holds the condition of the set being built.
constexpr int kConditionTable = 9;
constexpr int kConditionEntry = 11;
constexpr std::uint8_t kMoveNext = 0x10;
constexpr std::uint8_t kMoveOn = 0x80;  // the scan moves on its first pass too

// Records st under MOD_LOCALLISTS as both codes and returns it unchanged.
StatusCode Failed(DataLayer& rt, StatusCode st) { return RecordError(rt, 1, MOD_LOCALLISTS, st, st); }

// Resetting to RecordSet{} also sets file to 0, so afterwards RecordSetCount is 0 for every file
// and ReleaseRecordSet accepts any file.
void DropRows(DataLayer& rt) {
    RecordSet& set = rt.recordSet;
    if (set.rows) PoolFree(rt, MOD_LOCALLISTS, set.rows);
    set = RecordSet{};
}

StatusCode AppendRow(DataLayer& rt, std::uint32_t rec) {
    RecordSet& set = rt.recordSet;
    // count is 16 bits wide, so 0xFFFF rows is the ceiling; reaching it is reported as out of
    // memory.
    if (set.count == 0xFFFF) return Failed(rt, ST_OUTOFMEMORY);
    if (set.count == set.capacity) {
        std::uint32_t grown = set.capacity + kRowsStep;
        // Only the used entries need to survive the resize.
        std::size_t keep = std::size_t(set.count) * sizeof(std::uint32_t);
        void* p = set.rows ? PoolResize(rt, MOD_LOCALLISTS, set.rows, keep, grown * sizeof(std::uint32_t))
                           : PoolAlloc(rt, MOD_LOCALLISTS, grown * sizeof(std::uint32_t));
        if (!p) return Failed(rt, ST_OUTOFMEMORY);
        set.rows = static_cast<std::uint32_t*>(p);
        set.capacity = grown;
    }
    set.rows[set.count++] = rec;
    return ST_OK;
}

// The first text after every text that begins with the key: its last byte
// one up, carrying into the bytes before it. False when there is none (an
// empty key, or one of 0xFF bytes only).
bool NextKey(TextRef key, std::string* out) {
    // Example: the bytes 'A','B',0xFF become 'A','C'. The trailing 0xFF is cut off and the carry
    // lands on 'B'.
    out->assign(key.p ? key.p : "", key.n);
    for (std::size_t i = out->size(); i > 0; --i) {
        unsigned char& b = reinterpret_cast<unsigned char&>((*out)[i - 1]);
        if (b != 0xFF) {
            ++b;
            out->resize(i);
            return true;
        }
    }
    return false;
}

}  // namespace

int ResolveFile(DataLayer& rt, int f) {
    int n = NormaliseFile(rt, f);
    return n >= 1 && n <= FileCount(rt) ? n : 0;
}

StatusCode ScanRecords(DataLayer& rt, int f, std::uint8_t moveFlags, TextRef condition, TextRef bound) {
    const std::string_view b = bound.ok() ? bound.view() : std::string_view();
    // Without kMoveOn, the first pass tests the record already current; every later pass moves on.
    bool move = (moveFlags & kMoveOn) != 0;
    for (std::uint32_t round = 0;; ++round) {
        // The limit counts every round, including the first.
        if (round >= rt.funcs.loopLimit) return Failed(rt, ST_LOOPFAILURE);
        StatusCode st = move ? DataMoveInRange(rt, f, static_cast<std::uint8_t>(moveFlags | kMoveOn), b)
                             : DataInRange(rt, f, moveFlags, b);
        move = true;
        if (st >= 128) return st;
        if (st != ST_OK) return st;
        StatusCode c = EvalCondition(rt, condition.ok() ? condition : TextEmpty());
        // 122 or more is an evaluation error; 1 means the condition holds; anything else tries the
        // next record.
        if (c >= 122) return c;
        if (c == 1) return ST_OK;
    }
}

StatusCode BuildRecordSet(DataLayer& rt, int f, int k, TextRef keyText, TextRef bound,
                          std::int32_t maxRows, int mode, TextRef condition) {
    f = ResolveFile(rt, f);
    if (f == 0) return Failed(rt, ST_BADFILENUMBER);
    // A key number of 0 or below falls back to the file's current key, or to key 1 when there is
    // none.
    if (k <= 0) k = DataCurrentKey(rt, f) ? DataCurrentKey(rt, f) : 1;
    StatusCode kst = 0;
    const KeyDef* key = KeySegments(rt, f, k, &kst);
    if (!key || key->segmentCount == 0) return Failed(rt, ST_BADINPUTDATA);
    // The key is selected before the old set is dropped, so a failure here keeps the previous set.
    if (StatusCode st = DataSelectKey(rt, f, k)) return st;
    DropRows(rt);
    rt.recordSet.file = static_cast<std::uint16_t>(f);

    const FilePlace before = SaveFilePlace(rt, f);
    std::string search(keyText.ok() ? keyText.view() : std::string_view());
    StatusCode st = ST_OK;
    // In mode 2 the search starts after every key that begins with the text; when no such key
    // exists, nothing is scanned.
    if (mode == 2 && !NextKey(keyText, &search)) st = ST_ENDOFFILE;
    if (st == ST_OK) st = DataFind(rt, f, k, search, 2);
    // A failed slot store replaces the status. Any other find result except OK or key-not-found
    // becomes end of file, which keeps the loop below from running.
    if (st < 128) {
        if (StatusCode s = SlotSet(rt, kConditionTable, kConditionEntry, condition.ok() ? condition : TextEmpty()))
            st = s;
        else if (st != ST_OK && st != ST_KEYNOTFOUND)
            st = ST_ENDOFFILE;
    }
    bool first = true;
    RecordSet& set = rt.recordSet;
    // A negative maxRows means no limit.
    while (st < 2 && (maxRows < 0 || set.count < std::uint32_t(maxRows))) {
        // The first scan tests the record DataFind reached; later scans move past the last row
        // appended.
        st = ScanRecords(rt, f, first ? kMoveNext : static_cast<std::uint8_t>(kMoveNext | kMoveOn), condition, bound);
        first = false;
        if (st == ST_OK) st = AppendRow(rt, DataCurrentRecord(rt, f));
    }
    // An error is the result as it is; the rows found so far go with it.
    RestoreFilePlace(rt, f, before);
    // A status of 128 or more discards the rows already collected.
    if (st >= 128) {
        DropRows(rt);
        return st;
    }
    if (set.count == 0) return ST_ENDOFFILE;
    DataSetLastStatus(rt, f, ST_OK);
    return ST_OK;
}

std::uint16_t RecordSetCount(DataLayer& rt, int f) {
    f = ResolveFile(rt, f);
    const RecordSet& set = rt.recordSet;
    return f != 0 && set.file == f ? set.count : 0;
}

StatusCode ReadRecordSetRow(DataLayer& rt, int f, int imageMode, std::int32_t row) {
    f = ResolveFile(rt, f);
    const RecordSet& set = rt.recordSet;
    if (f == 0 || set.file != f || row < 0 || row >= set.count) return Failed(rt, ST_DATAOUTBOUND);
    if (StatusCode st = DataReadRecordAt(rt, f, set.rows[row], imageMode)) return Failed(rt, st);
    return ST_OK;
}

StatusCode ReleaseRecordSet(DataLayer& rt, int f) {
    f = ResolveFile(rt, f);
    RecordSet& set = rt.recordSet;
    // When a set exists, only its own file may release it; an unresolvable f is refused as well.
    if (set.file != 0 && set.file != f) return Failed(rt, ST_DATAOUTBOUND);
    DropRows(rt);
    if (f != 0) DataRestoreSelection(rt, f);
    return ST_OK;
}

void ReleaseRecordSetStorage(DataLayer& rt) { DropRows(rt); }

}  // namespace tessera
