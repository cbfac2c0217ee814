#include "datafile/file_engine.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/errors.h"
#include "datafile/runtime.h"
#include "datafile/data_log.h"
#include "datafile/index_file.h"
#include "platform/cp1252.h"
#include "platform/files.h"

namespace tessera {

namespace {

// Byte-range locks on the data file, far past any record.
constexpr std::int64_t kChangeLockAt = std::int64_t{1} << 62;
constexpr std::int64_t kPresenceAt = kChangeLockAt + 1;
// The journal is folded into a new checkpoint past this size, or past four
// times the index's size when that is larger.
constexpr std::uint64_t kJournalBound = 16u << 20;

// The journal's header words are read and written through the file, never
// through a map: another process (or a copy restored over the folder) may
// cut the journal short at any moment, and a read past its end is then a
// short read, not a signal.
constexpr std::size_t kJournalWordsBytes = kJournalPendingAt + 8;

std::uint64_t Word64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The header block's words as they are now; false when the journal is too
// short to hold them.
bool ReadJournalWords(const EngineFile& ef, unsigned char out[kJournalWordsBytes]) {
    return ef.journal.ok() &&
           platform::OsReadAt(ef.journal, 0, out, kJournalWordsBytes) ==
               static_cast<std::int64_t>(kJournalWordsBytes);
}

bool StoreJournalWord(EngineFile& ef, std::size_t at, std::uint64_t v) {
    unsigned char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    return platform::OsWriteAt(ef.journal, static_cast<std::int64_t>(at), b, sizeof b);
}

std::uint32_t KeyCount(const EngineFile& ef) {
    return static_cast<std::uint32_t>(ef.layout.keys.size());
}

StatusCode Fail(DataLayer& rt, StatusCode st) { return RecordError(rt, 1, MOD_DATAFILE, st, st); }

// Fails with a detail text that names the file and the reason, without a
// log line (DataFailWith also writes the detail to the data-file log).
StatusCode FailAbout(DataLayer& rt, StatusCode st, const std::string& detail) {
    RecordErrorText(rt, st, TextView(detail), false);
    return Fail(rt, st);
}

// "<Linux path>: <what>".
std::string About(std::string_view path, const std::string& what) { return ShownPath(path) + ": " + what; }

// "<Linux path>: <what>: <the system's reason>", the reason read at once.
std::string Why(std::string_view path, const std::string& what) {
    std::string reason = platform::OsLastErrorText();
    return About(path, what) + ": " + reason;
}

// ---------------------------------------------------------------- locking

// Takes one of the data file's lock bytes, waiting at most the lock-wait
// setting; a holder that keeps it longer (a stopped process) is named.
StatusCode TakeLock(DataLayer& rt, EngineFile& ef, std::int64_t at, bool exclusive) {
    if (!ef.data.ok()) return ST_OK;
    int holder = 0;
    platform::LockResult r = platform::OsLockByte(ef.data, at, exclusive, DataLockWaitMs(rt), &holder);
    if (r == platform::LockResult::Taken) return ST_OK;
    if (r == platform::LockResult::Failed)
        return DataFailWith(rt, ST_DISKIO, About(ef.layout.dataPath, "the file could not be locked"));
    std::string who = holder > 0 ? "process " + std::to_string(holder) : "another process";
    return DataFailWith(rt, ST_PERMISSIONDENIED, About(ef.layout.dataPath,
                   "in use by " + who + ", which did not let go within " +
                       std::to_string(DataLockWaitMs(rt)) + " ms (" + kLockWaitVariable + ")"));
}

StatusCode LockChanges(DataLayer& rt, EngineFile& ef, bool exclusive) {
    return TakeLock(rt, ef, kChangeLockAt, exclusive);
}

void UnlockChanges(EngineFile& ef) {
    if (ef.data.ok()) platform::OsUnlockByte(ef.data, kChangeLockAt);
}

// ---------------------------------------------------------------- journal I/O

bool ReadJournalHeader(const EngineFile& ef, JournalHeader* h) {
    unsigned char words[kJournalWordsBytes];
    if (!ReadJournalWords(ef, words)) return false;
    if (!JournalHeaderDecode(words, kJournalHeaderBytes, h)) return false;
    return h->recordLength == ef.layout.recordLength && h->keyCount == KeyCount(ef);
}

void CloseJournal(EngineFile& ef) { platform::OsClose(ef.journal); }

// Opens (and for writers creates) the journal, with room for its header
// block.
bool OpenJournal(EngineFile& ef) {
    if (ef.journal.ok()) return true;
    if (ef.readOnly) {
        if (!platform::OsOpen(ef.journalPath, platform::OsOpenHow::ReadOnly, &ef.journal))
            return false;
    } else if (!platform::OsOpen(ef.journalPath, platform::OsOpenHow::ReadWriteCreate,
                                 &ef.journal)) {
        return false;
    }
    ef.journalIdentity = platform::OsIdentity(ef.journal);
    std::int64_t size = platform::OsSize(ef.journal);
    if (size < static_cast<std::int64_t>(kJournalHeaderSize)) {
        // Too short to be a journal: writers lay out an empty header block.
        if (ef.readOnly || !platform::OsResize(ef.journal, 0) ||
            !platform::OsResize(ef.journal, kJournalHeaderSize)) {
            platform::OsClose(ef.journal);
            return false;
        }
    }
    return true;
}

// True when the journal's name now leads to another file than the one held
// open (a copy restored over it, a new journal renamed into place).
bool JournalReplaced(const EngineFile& ef) {
    return ef.journal.ok() && platform::OsPathIdentity(ef.journalPath) != ef.journalIdentity;
}

// ---------------------------------------------------------------- index state

struct KeyOrder {
    const KeyCache* cache;
    std::size_t k;
    bool operator()(std::uint32_t a, std::uint32_t b) const {
        int c = std::memcmp(cache->Key(k, a), cache->Key(k, b), cache->length[k]);
        return c < 0 || (c == 0 && a < b);
    }
};

void ResetIndex(EngineFile& ef) {
    ef.trees.assign(KeyCount(ef), IndexTree{});
    ef.freeList.clear();
    ef.live = 0;
}

// Rebuilds every list from the data file's records (held in the key cache):
// live records sorted by key, equal keys in record-number order; deleted
// records on the free list in ascending order.
void RebuildFromCache(EngineFile& ef) {
    ResetIndex(ef);
    ef.records = ef.cache.records;
    std::vector<std::uint32_t> live;
    live.reserve(ef.records);
    for (std::uint32_t r = 0; r < ef.records; ++r) {
        if (ef.cache.live[r])
            live.push_back(r);
        else
            ef.freeList.push_back(r);
    }
    ef.live = static_cast<std::uint32_t>(live.size());
    for (std::size_t k = 0; k < ef.trees.size(); ++k) {
        std::vector<std::uint32_t> order = live;
        const std::uint32_t len = ef.cache.length[k];
        // Sort on the first eight key bytes first, then on the rest.
        struct Item {
            std::uint64_t head;
            std::uint32_t rec;
        };
        std::vector<Item> items(order.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            unsigned char b[8] = {};
            std::memcpy(b, ef.cache.Key(k, order[i]), len < 8 ? len : 8);
            std::uint64_t h = 0;
            for (int j = 0; j < 8; ++j) h = (h << 8) | b[j];
            items[i] = {h, order[i]};
        }
        const KeyCache& cache = ef.cache;
        std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
            if (a.head != b.head) return a.head < b.head;
            if (len > 8) {
                int c = std::memcmp(cache.Key(k, a.rec) + 8, cache.Key(k, b.rec) + 8, len - 8);
                if (c != 0) return c < 0;
            }
            return a.rec < b.rec;
        });
        for (std::size_t i = 0; i < items.size(); ++i) order[i] = items[i].rec;
        ef.trees[k].Build(order.data(), order.size());
    }
}

// Takes a checkpoint read from disk after checking its numbers; a problem
// text when it cannot be taken.
std::string TakeImage(EngineFile& ef, const IndexImage& img) {
    ResetIndex(ef);
    const std::uint32_t records = ef.cache.records;
    std::vector<std::uint8_t> seen(records, 0);
    for (std::uint32_t r : img.freeList) {
        if (r >= records) return "free record number out of range";
        if (seen[r]) return "free record number listed twice";
        seen[r] = 1;
    }
    for (std::size_t k = 0; k < img.lists.size(); ++k) {
        for (std::uint32_t r : img.lists[k]) {
            if (r >= records) return "record number out of range";
            if (seen[r] & (2 << (k % 6))) return "record number listed twice in a key";
            if (seen[r] & 1) return "record number both free and live";
            seen[r] |= static_cast<std::uint8_t>(2 << (k % 6));
        }
        if (k % 6 == 5 || k + 1 == img.lists.size())
            for (auto& s : seen) s &= 1;
    }
    ef.freeList = img.freeList;
    ef.live = img.live;
    ef.records = static_cast<std::uint32_t>(img.freeList.size()) + img.live;
    for (std::size_t k = 0; k < img.lists.size(); ++k)
        ef.trees[k].Build(img.lists[k].data(), img.lists[k].size());
    return std::string();
}

// The full check of the index against the data file's records: counts,
// every live record exactly once in every list, free records deleted, lists
// in key order.
std::string CheckIndex(const EngineFile& ef) {
    const KeyCache& c = ef.cache;
    if (ef.records != c.records) return "record count differs from the data file";
    if (static_cast<std::uint64_t>(ef.live) + ef.freeList.size() != ef.records)
        return "counts do not add up";
    std::uint32_t liveInData = 0;
    for (std::uint32_t r = 0; r < c.records; ++r) liveInData += c.live[r];
    if (liveInData != ef.live) return "live records differ from the data file";
    for (std::uint32_t r : ef.freeList)
        if (r >= c.records || c.live[r]) return "a free record is not deleted";
    std::vector<std::uint32_t> order;
    for (std::size_t k = 0; k < ef.trees.size(); ++k) {
        const IndexTree& t = ef.trees[k];
        if (t.Size() != ef.live) return "a key list has the wrong length";
        t.Dump(order);
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (order[i] >= c.records || !c.live[order[i]]) return "a listed record is deleted";
            if (i > 0 && std::memcmp(c.Key(k, order[i - 1]), c.Key(k, order[i]), c.length[k]) > 0)
                return "a key list is out of order";
        }
    }
    return std::string();
}

// ---------------------------------------------------------------- entries

std::uint32_t UpperBound(const EngineFile& ef, std::size_t k, const char* key) {
    const KeyCache& c = ef.cache;
    const std::uint32_t len = c.length[k];
    return ef.trees[k].Partition(
        [&](std::uint32_t r) { return std::memcmp(c.Key(k, r), key, len) <= 0; });
}

// Checks an entry against the index; applies it when it fits. The same code
// applies this process's own changes and the other processes', so every
// process reaches the same lists.
bool ApplyEntry(EngineFile& ef, const JournalEntry& e) {
    const std::uint32_t K = KeyCount(ef);
    if (e.pos.size() != K) return false;
    switch (e.op) {
        case JOP_INSERT: {
            bool fromFree = !ef.freeList.empty() && ef.freeList.back() == e.rec;
            bool atEnd = ef.freeList.empty() && e.rec == ef.records && ef.records < kMaxRecords;
            if (!fromFree && !atEnd) return false;
            if (e.image.size() != ef.layout.recordLength ||
                static_cast<unsigned char>(e.image[0]) == kDeletedMark)
                return false;
            for (std::uint32_t k = 0; k < K; ++k)
                if (e.pos[k] > ef.trees[k].Size()) return false;
            if (fromFree)
                ef.freeList.pop_back();
            else
                ++ef.records;
            ef.cache.Put(e.rec, e.image.data());
            for (std::uint32_t k = 0; k < K; ++k) ef.trees[k].InsertAt(e.pos[k], e.rec);
            ++ef.live;
            return true;
        }
        case JOP_DELETE: {
            if (e.rec >= ef.records || !ef.cache.live[e.rec]) return false;
            for (std::uint32_t k = 0; k < K; ++k)
                if (!ef.trees[k].Contains(e.rec)) return false;
            for (std::uint32_t k = 0; k < K; ++k) {
                IndexTree& t = ef.trees[k];
                if (k + 1 == ef.key && ef.posRec == e.rec) {
                    // The position passes to the entry that followed.
                    std::uint32_t p = t.Erase(e.rec);
                    ef.posRec = p < t.Size() ? t.At(p) : kPositionEnd;
                } else {
                    t.Erase(e.rec);
                }
            }
            ef.freeList.push_back(e.rec);
            ef.cache.MarkDeleted(e.rec);
            --ef.live;
            return true;
        }
        case JOP_REKEY: {
            if (e.rec >= ef.records || !ef.cache.live[e.rec]) return false;
            if (e.image.size() != ef.layout.recordLength ||
                static_cast<unsigned char>(e.image[0]) == kDeletedMark)
                return false;
            for (std::uint32_t k = 0; k < K; ++k) {
                if (!ef.trees[k].Contains(e.rec)) return false;
                if (e.pos[k] != kNoRecord && e.pos[k] >= ef.trees[k].Size()) return false;
            }
            ef.cache.Put(e.rec, e.image.data());
            for (std::uint32_t k = 0; k < K; ++k) {
                if (e.pos[k] == kNoRecord) continue;
                ef.trees[k].Erase(e.rec);
                ef.trees[k].InsertAt(e.pos[k], e.rec);
            }
            return true;
        }
        default:
            return false;
    }
}

// Redoes the data file change of an entry whose writer may have stopped
// before making it.
StatusCode RedoEntry(EngineFile& ef, const JournalEntry& e) {
    if (e.op == JOP_DELETE) return RecordMarkDeleted(ef.data, ef.layout.recordLength, e.rec);
    return RecordWrite(ef.data, ef.layout.recordLength, e.rec, e.image.data());
}

enum class Replay { Ok, Bad, IoError };

// Applies the journal's entries from ef.applied on: writers up to the end of
// the chain of valid entries (completing the data writes of entries past the
// header's end), readers up to the header's end.
Replay ReplayJournal(EngineFile& ef, const JournalHeader& h, bool writer) {
    const std::uint32_t K = KeyCount(ef);
    const std::uint32_t L = ef.layout.recordLength;
    const std::uint64_t limit = writer ? ~std::uint64_t{0} : h.end;
    std::vector<unsigned char>& buf = ef.readBuf;
    std::uint64_t at = ef.applied;
    bool redone = false;
    while (at < limit) {
        const std::size_t want = std::max<std::size_t>(65536, JournalEntrySize(JOP_INSERT, K, L));
        if (buf.size() < want) buf.resize(want);
        std::int64_t got = platform::OsReadAt(ef.journal, static_cast<std::int64_t>(at), buf.data(), want);
        if (got < 0) return Replay::IoError;
        std::size_t n = static_cast<std::size_t>(got);
        if (at + n > limit) n = static_cast<std::size_t>(limit - at);
        std::size_t used = 0;
        while (used < n) {
            std::size_t size = JournalEntryDecode(buf.data() + used, n - used, K, L, ef.gen, ef.seq,
                                                  &ef.entry);
            if (size == 0) break;
            if (!ApplyEntry(ef, ef.entry)) return Replay::Bad;
            if (writer && at + used >= h.end) {
                if (RedoEntry(ef, ef.entry) != ST_OK) return Replay::IoError;
                redone = true;
            }
            used += size;
            ++ef.seq;
        }
        at += used;
        ef.applied = at;
        if (used == 0 || n < want) break;
    }
    if (!writer && ef.applied < h.end) return Replay::Bad;  // the header's end is not reached
    if (writer && ef.journal.ok()) {
        // When these words cannot be written, the entries stay past the end
        // and the next writer completes them again: redoing is harmless.
        if (redone || ef.applied != h.end) (void)StoreJournalWord(ef, kJournalEndAt, ef.applied);
        (void)StoreJournalWord(ef, kJournalPendingAt, 0);
    }
    return Replay::Ok;
}

// Starts the journal again after the checkpoint with the given fingerprint.
// A continuation lets processes that have applied the whole journal keep
// their lists; otherwise they reload them.
StatusCode StartJournal(DataLayer& rt, EngineFile& ef, std::uint64_t fingerprint, bool continuation) {
    if (!OpenJournal(ef)) {
        return DataFailWith(rt, ST_DISKIO, Why(ef.journalPath, "the journal cannot be opened for writing"));
    }
    JournalHeader old;
    std::uint64_t oldGen = ReadJournalHeader(ef, &old) ? old.generation : 0;
    JournalHeader h;
    h.generation = std::max(oldGen, ef.gen) + 1;
    h.fingerprint = fingerprint;
    h.end = kJournalHeaderSize;
    h.prevGeneration = ef.gen;
    h.prevEnd = continuation ? ef.applied : 0;
    h.recordLength = ef.layout.recordLength;
    h.keyCount = KeyCount(ef);
    unsigned char head[kJournalHeaderBytes];
    JournalHeaderEncode(h, head);
    // Drop the old entries first, so that no process can take them for
    // entries of the new generation.
    if (!platform::OsResize(ef.journal, kJournalHeaderSize) ||
        !platform::OsWriteAt(ef.journal, 0, head, sizeof head) ||
        !StoreJournalWord(ef, kJournalPendingAt, 0)) {
        // What this process holds no longer follows the journal: the next
        // change loads the index state again.
        ef.gen = 0;
        return DataFailWith(rt, ST_DISKIO, Why(ef.journalPath, "the journal cannot be written"));
    }
    ef.gen = h.generation;
    ef.applied = kJournalHeaderSize;
    ef.seq = 0;
    return ST_OK;
}

// Writes the index as a new checkpoint and starts the journal again.
StatusCode Checkpoint(DataLayer& rt, EngineFile& ef, bool continuation) {
    IndexImage img;
    img.live = ef.live;
    img.freeList = ef.freeList;
    img.lists.resize(ef.trees.size());
    for (std::size_t k = 0; k < ef.trees.size(); ++k) ef.trees[k].Dump(img.lists[k]);
    std::string bytes = IndexFileBytes(img);
    img = IndexImage{};
    if (!IndexFileReplace(ef.layout.indexPath, bytes)) {
        return DataFailWith(rt, ST_DISKIO, Why(ef.layout.indexPath, "the index cannot be written"));
    }
    return StartJournal(rt, ef, IndexFingerprint(bytes), continuation);
}

// Loads the index: checkpoint, then the journal, checked against the data
// file; rebuilt by sorting when anything disagrees.
StatusCode LoadIndexState(DataLayer& rt, EngineFile& ef, bool writer) {
    ef.cache.Setup(ef.layout.keys);
    std::uint64_t tail = 0;
    StatusCode st = KeyCacheLoad(ef.cache, ef.data, ef.layout.recordLength, &tail);
    if (st == ST_OUTOFMEMORY)
        return FailAbout(rt, st, ShownPath(ef.layout.dataPath) +
                                     ": the keys of its records need more memory than this process can have");
    if (st == ST_DATAOUTBOUND)
        return FailAbout(rt, st, ShownPath(ef.layout.dataPath) + ": more records than an index can number");
    if (st != ST_OK) return FailAbout(rt, st, Why(ef.layout.dataPath, "the data file cannot be read"));
    if (tail != 0 && ef.misfit.empty())
        DataLog(rt, ShownPath(ef.layout.dataPath) + ": " + std::to_string(tail) +
                        " bytes after the last whole record ignored (torn record)");

    IndexImage img;
    std::uint64_t fp = 0;
    std::string problem;
    IndexRead r = IndexFileRead(ef.layout.indexPath, KeyCount(ef), &img, &fp, &problem);
    if (r == IndexRead::IoError)
        return FailAbout(rt, ST_DISKIO, Why(ef.layout.indexPath, "the index cannot be read"));
    bool missing = r == IndexRead::Missing;
    if (problem.empty()) problem = TakeImage(ef, img);
    img = IndexImage{};

    if (!ef.journal.ok()) OpenJournal(ef);
    JournalHeader h;
    bool jvalid = ReadJournalHeader(ef, &h);
    bool jmatch = jvalid && h.fingerprint == fp;
    if (jvalid) {
        ef.gen = h.generation;
        ef.applied = kJournalHeaderSize;
        ef.seq = 0;
    }
    if (problem.empty() && jmatch) {
        Replay rp = ReplayJournal(ef, h, writer);
        if (rp == Replay::IoError) return Fail(rt, ST_DISKIO);
        if (rp == Replay::Bad) problem = "journal does not fit the index";
    } else if (problem.empty() && jvalid && h.end > kJournalHeaderSize) {
        problem = "journal belongs to another index";
    }
    if (missing && problem.empty() && ef.cache.records > 0) problem = "index file missing";
    if (problem.empty()) problem = CheckIndex(ef);
    bool rebuilt = false;
    ef.loadProblem = problem;
    if (!problem.empty()) {
        RebuildFromCache(ef);
        rebuilt = true;
        // Told where the user sees it (the error log, or the tools' standard
        // error), unless the file does not fit the dictionary anyway.
        if (ef.misfit.empty())
            DataLog(rt, ShownPath(ef.layout.indexPath) +
                            (writer ? ": index rebuilt from the data file ("
                                    : ": index rebuilt in memory from the data file, the files are left "
                                      "unchanged (") +
                            problem + ")");
    }
    if (writer && (rebuilt || missing)) {
        st = Checkpoint(rt, ef, false);
        if (st != ST_OK) return st;
    } else if (writer && !jmatch) {
        // A sound index without a journal of its own (as the other system
        // leaves it): the journal starts on it, the index stays untouched.
        st = StartJournal(rt, ef, fp, false);
        if (st != ST_OK) return st;
    } else if (jvalid && ef.applied < h.end && rebuilt) {
        // A reader that rebuilt follows the journal from its end on.
        ef.applied = h.end;
    }
    if (ef.posRec != kPositionEnd && (ef.key == 0 || ef.key > ef.trees.size() ||
                                      !ef.trees[ef.key - 1].Contains(ef.posRec)))
        ef.posRec = kPositionEnd;
    return ST_OK;
}

// Applies what other processes changed. Called with the change lock held.
StatusCode CatchUp(DataLayer& rt, EngineFile& ef, bool writer) {
    if (!ef.withIndex || !ef.data.ok()) return ST_OK;
    if (JournalReplaced(ef)) {
        // A changed file: everything is read again from the one there now.
        DataLog(rt, ef.journalPath + ": the journal was replaced; the index is read again");
        CloseJournal(ef);
    }
    if (!ef.journal.ok()) {
        if (writer) return LoadIndexState(rt, ef, true);
        if (!OpenJournal(ef)) return ST_OK;
        return LoadIndexState(rt, ef, false);
    }
    JournalHeader h;
    if (!ReadJournalHeader(ef, &h)) return LoadIndexState(rt, ef, writer);
    if (h.generation != ef.gen) {
        if (h.prevEnd != 0 && h.prevGeneration == ef.gen && h.prevEnd == ef.applied) {
            ef.gen = h.generation;
            ef.applied = kJournalHeaderSize;
            ef.seq = 0;
        } else {
            return LoadIndexState(rt, ef, writer);
        }
    }
    unsigned char words[kJournalWordsBytes];
    if (!ReadJournalWords(ef, words)) return LoadIndexState(rt, ef, writer);
    // A journal shorter than what was applied of it was cut or copied over.
    if (h.end < ef.applied || platform::OsSize(ef.journal) < static_cast<std::int64_t>(ef.applied))
        return LoadIndexState(rt, ef, writer);
    if (ef.applied == h.end && (!writer || Word64(words + kJournalPendingAt) == 0)) return ST_OK;
    Replay rp = ReplayJournal(ef, h, writer);
    if (rp == Replay::IoError)
        return DataFailWith(rt, ST_DISKIO, About(ef.journalPath, "the journal could not be read"));
    if (rp == Replay::Bad) return LoadIndexState(rt, ef, writer);
    return ST_OK;
}

bool JournalUnchanged(const EngineFile& ef) {
    unsigned char words[kJournalWordsBytes];
    if (!ReadJournalWords(ef, words)) return false;
    return Word64(words + kJournalGenerationAt) == ef.gen && Word64(words + kJournalEndAt) == ef.applied &&
           (ef.readOnly || Word64(words + kJournalPendingAt) == 0);
}

// Takes back an entry written at `at` whose change failed, so that no
// process ever completes it: the journal is cut back to where the entry
// began (cutting needs no room on the disk), or else the entry is spoilt.
bool WithdrawEntry(EngineFile& ef, std::int64_t at) {
    bool gone = platform::OsResize(ef.journal, at);
    if (!gone) {
        const char zeros[8] = {};
        gone = platform::OsWriteAt(ef.journal, at, zeros, sizeof zeros);
    }
    (void)StoreJournalWord(ef, kJournalPendingAt, 0);
    return gone;
}

// Appends an entry, makes its data change, then marks it done and applies
// it. A change that fails is taken back from the journal and the data file
// before the error is returned: what is reported failed never appears later.
StatusCode Commit(DataLayer& rt, EngineFile& ef, JournalEntry& e) {
    const std::uint32_t L = ef.layout.recordLength;
    e.generation = ef.gen;
    e.seq = ef.seq;
    JournalEntryEncode(e, KeyCount(ef), L, &ef.entryBuf);
    const std::int64_t at = static_cast<std::int64_t>(ef.applied);
    if (!StoreJournalWord(ef, kJournalPendingAt, ef.applied))
        return DataFailWith(rt, ST_DISKWRITERROR, About(ef.journalPath, "the journal could not be written"));
    if (!platform::OsWriteAt(ef.journal, at, ef.entryBuf.data(), ef.entryBuf.size())) {
        bool withdrawn = WithdrawEntry(ef, at);
        return DataFailWith(rt, ST_DISKWRITERROR, About(ef.journalPath,
                       withdrawn ? "the journal could not be written; nothing was changed"
                                 : "the journal could not be written, nor its last entry taken back"));
    }
    // The data file as it was, to put back when the data write fails.
    const std::int64_t dataSize = platform::OsSize(ef.data);
    const std::int64_t recAt = static_cast<std::int64_t>(e.rec) * L;
    std::string before;
    if (dataSize >= recAt + static_cast<std::int64_t>(L)) {
        before.assign(L, '\0');
        if (RecordRead(ef.data, L, e.rec, before.data()) != ST_OK) before.clear();
    }
    StatusCode st = RedoEntry(ef, e);
    if (st != ST_OK) {
        bool withdrawn = WithdrawEntry(ef, at);
        if (dataSize >= 0 && platform::OsSize(ef.data) > dataSize) (void)platform::OsResize(ef.data, dataSize);
        if (!before.empty()) (void)RecordWrite(ef.data, L, e.rec, before.data());
        return DataFailWith(rt, st, About(ef.layout.dataPath,
                       withdrawn ? "record " + std::to_string(e.rec) + " could not be written; nothing was changed"
                                 : "record " + std::to_string(e.rec) +
                                       " could not be written, and the journal could not take the change back"));
    }
    ApplyEntry(ef, e);
    ef.applied += ef.entryBuf.size();
    ++ef.seq;
    // The change is made. When these words cannot be written the entry stays
    // past the end and writers complete it again, which changes nothing.
    (void)StoreJournalWord(ef, kJournalEndAt, ef.applied);
    (void)StoreJournalWord(ef, kJournalPendingAt, 0);
    return ST_OK;
}

StatusCode MaybeCheckpoint(DataLayer& rt, EngineFile& ef) {
    std::uint64_t indexBytes = 8 + 4ull * ef.freeList.size() + 4ull * ef.live * KeyCount(ef);
    if (ef.applied < kJournalBound || ef.applied < 4 * indexBytes) return ST_OK;
    return Checkpoint(rt, ef, true);
}

// Takes the change lock for a change and applies the others' changes first.
StatusCode BeginChange(DataLayer& rt, EngineFile& ef) {
    if (!ef.open || ef.dataMissing) return Fail(rt, ST_FILENOTINIT);
    if (!ef.misfit.empty()) return FailAbout(rt, ST_BADINPUTDATA, ef.misfit);
    if (ef.readOnly) return Fail(rt, ST_DISKWRITERROR);
    if (!ef.withIndex) return Fail(rt, ST_INDEXCMDERROR);
    if (!ef.journal.ok()) return DataFailWith(rt, ST_DISKIO, About(ef.journalPath, "the journal is not open"));
    StatusCode st = LockChanges(rt, ef, true);
    if (st != ST_OK) return st;
    st = CatchUp(rt, ef, true);
    if (st != ST_OK) UnlockChanges(ef);
    return st;
}

StatusCode EndChange(DataLayer& rt, EngineFile& ef, StatusCode st) {
    if (st == ST_OK) {
        StatusCode cp = MaybeCheckpoint(rt, ef);
        (void)cp;  // a failed checkpoint leaves the journal, which is sound
    }
    UnlockChanges(ef);
    return st;
}

void CloseAll(EngineFile& ef) {
    platform::OsViewRelease(ef.view);
    CloseJournal(ef);
    platform::OsClose(ef.data);
}

// A file opened for writing must be the application's own: its name in the
// dictionary leads nowhere else, and none of its files is a symbolic link
// to outside the application's folders.
StatusCode CheckWritablePaths(DataLayer& rt, const EngineFile& ef) {
    const std::string& name = ef.layout.name;
    if (name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos) {
        return DataFailWith(rt, ST_BADINPUTDATA,
                            "data file name \"" + name + "\" holds '/', '\\' or '..': not written");
    }
    std::vector<std::string> folders = ef.layout.folders;
    const std::string& data = ef.layout.dataPath;
    std::size_t sep = data.find_last_of("/\\");
    folders.push_back(sep == std::string::npos ? std::string(".") : data.substr(0, sep + 1));
    for (const std::string* path : {&ef.layout.dataPath, &ef.layout.indexPath, &ef.journalPath}) {
        if (path->empty() || !platform::LinkLeavesFolders(*path, folders)) continue;
        return DataFailWith(rt, ST_BADINPUTDATA, About(*path,
                       "a symbolic link to outside the application's folders: not written"));
    }
    return ST_OK;
}

bool LayoutUsable(const FileLayout& l) {
    if (l.recordLength == 0 || l.recordLength > 0xFFFF || l.dataPath.empty()) return false;
    if (l.keys.size() > 0xFFFF) return false;
    for (const KeyDesc& k : l.keys) {
        if (k.count == 0 || k.count > kMaxSegments) return false;
        for (int i = 0; i < k.count; ++i)
            if (k.seg[i].length == 0 ||
                static_cast<std::uint32_t>(k.seg[i].start) + k.seg[i].length > l.recordLength)
                return false;
    }
    return true;
}

}  // namespace

std::string ShownPath(std::string_view path) {
    return platform::Utf8ToCp1252(platform::HostPath(path));
}

std::string DataFileMisfit(const FileLayout& layout, std::int64_t size) {
    const std::uint64_t L = layout.recordLength;
    if (size < 0 || L == 0) return std::string();
    const std::uint64_t bytes = static_cast<std::uint64_t>(size);
    std::string why;
    std::string head;
    JournalHeader h;
    const std::string journalPath = JournalPathFor(layout.indexPath);
    bool journal = !layout.indexPath.empty() &&
                   platform::ReadSmallFile(journalPath, &head, kJournalHeaderBytes) &&
                   JournalHeaderDecode(reinterpret_cast<const unsigned char*>(head.data()), head.size(), &h);
    std::string index;
    std::uint64_t counted = 0;
    if (!layout.indexPath.empty() && platform::ReadSmallFile(layout.indexPath, &index, 8) &&
        index.size() == 8) {
        auto le32 = [&](std::size_t at) {
            std::uint32_t v = 0;
            for (int b = 3; b >= 0; --b) v = (v << 8) | static_cast<unsigned char>(index[at + b]);
            return static_cast<std::int32_t>(v);
        };
        if (le32(0) >= 0 && le32(4) >= 0) counted = static_cast<std::uint64_t>(le32(0)) + le32(4);
    }
    if (journal && h.recordLength != L) {
        why = "its journal " + ShownPath(journalPath) + " was written for records of " +
              std::to_string(h.recordLength) + " bytes";
    } else if (bytes % L != 0 && !(journal && h.keyCount == layout.keys.size()) && counted != bytes / L) {
        // A torn last record is tolerated when the file's own journal or its
        // index says that the records before it have this length.
        why = "the size is not a whole number of records";
    } else if (!journal && counted > 0 && counted * L > bytes && bytes % counted == 0) {
        // Data is written before the index refers to it: an index that
        // counts more records than the file holds, and that divides the
        // file into records of another length, was written for those.
        why = "its index " + ShownPath(layout.indexPath) + " counts " + std::to_string(counted) +
              " records, which makes records of " + std::to_string(bytes / counted) + " bytes";
    }
    if (why.empty()) return why;
    return ShownPath(layout.dataPath) + " (" + std::to_string(bytes) +
           " bytes) does not fit the data dictionary's records of " + std::to_string(L) + " bytes: " +
           why;
}

std::string JournalPathFor(std::string_view indexPath) {
    std::string p(indexPath);
    std::size_t sep = p.find_last_of("/\\");
    std::size_t dot = p.rfind('.');
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) p.resize(dot);
    return p + ".jnl";
}

StatusCode EngineOpen(DataLayer& rt, EngineFile& ef, const FileLayout& layout, std::uint8_t mode) {
    if (ef.open) EngineClose(rt, ef);
    ef = EngineFile{};
    if (!LayoutUsable(layout) || (!(mode & OPEN_NOINDEX) && layout.indexPath.empty()))
        return Fail(rt, ST_BADINPUTDATA);
    ef.layout = layout;
    ef.mode = mode;
    ef.readOnly = (mode & OPEN_READONLY) != 0;
    ef.withIndex = (mode & OPEN_NOINDEX) == 0;
    ef.journalPath = JournalPathFor(layout.indexPath);
    ef.cache.Setup(layout.keys);
    ResetIndex(ef);

    if (!ef.readOnly) {
        StatusCode st = CheckWritablePaths(rt, ef);
        if (st != ST_OK) {
            ef = EngineFile{};
            return st;
        }
    }
    if (ef.readOnly) {
        if (!platform::OsOpen(layout.dataPath, platform::OsOpenHow::ReadOnly, &ef.data)) {
            std::string why = Why(layout.dataPath, "the data file cannot be opened");
            if (platform::PathExists(layout.dataPath)) {
                RecordErrorText(rt, ST_UNDEFINED, TextView(why), false);
                return RecordError(rt, 1, MOD_DATAFILE, ST_UNDEFINED, ST_UNDEFINED);
            }
            ef.dataMissing = true;  // an empty file, and nothing is created
        }
    } else if (!platform::OsOpen(layout.dataPath, platform::OsOpenHow::ReadWriteCreate, &ef.data)) {
        RecordErrorText(rt, ST_UNDEFINED, TextView(Why(layout.dataPath, "the data file cannot be opened")),
                        false);
        return RecordError(rt, 1, MOD_DATAFILE, ST_UNDEFINED, ST_UNDEFINED);
    }
    if (ef.data.ok()) {
        // A dictionary that no longer fits the data file: reading only.
        ef.misfit = DataFileMisfit(layout, platform::OsSize(ef.data));
        if (!ef.misfit.empty()) {
            ef.misfit += "; it is open for reading only";
            DataLog(rt, ef.misfit);
            ef.readOnly = true;
        }
    }
    ef.dataIdentity = platform::OsIdentity(ef.data);
    StatusCode locked = ef.data.ok() ? TakeLock(rt, ef, kPresenceAt, false) : ST_OK;
    if (locked != ST_OK) {
        CloseAll(ef);
        ef = EngineFile{};
        return locked;
    }
    if (ef.withIndex && ef.data.ok()) {
        locked = LockChanges(rt, ef, !ef.readOnly);
        if (locked != ST_OK) {
            CloseAll(ef);
            ef = EngineFile{};
            return locked;
        }
        if (!ef.readOnly && !OpenJournal(ef)) {
            std::string why = Why(ef.journalPath, "the journal cannot be opened for writing");
            UnlockChanges(ef);
            CloseAll(ef);
            ef = EngineFile{};
            return FailAbout(rt, ST_DISKIO, why);
        }
        StatusCode st = ST_OK;
        try {
            st = LoadIndexState(rt, ef, !ef.readOnly);
        } catch (const std::bad_alloc&) {
            st = FailAbout(rt, ST_OUTOFMEMORY, ShownPath(layout.dataPath) + ": not enough memory for its index");
        }
        UnlockChanges(ef);
        if (st != ST_OK) {
            CloseAll(ef);
            ef = EngineFile{};
            return st;
        }
    }
    ef.open = true;
    ef.key = 1;
    ef.posRec = kPositionEnd;
    ef.current = kNoRecord;
    return ST_OK;
}

StatusCode EngineClose(DataLayer& rt, EngineFile& ef) {
    if (!ef.open) return ST_OK;
    StatusCode st = ST_OK;
    if (ef.withIndex && !ef.readOnly && ef.data.ok() && ef.journal.ok() &&
        (st = LockChanges(rt, ef, true)) == ST_OK) {
        st = CatchUp(rt, ef, true);
        // The last process to close writes the checkpoint.
        if (st == ST_OK && ef.applied > kJournalHeaderSize &&
            platform::OsLockByte(ef.data, kPresenceAt, true, 0) == platform::LockResult::Taken)
            st = Checkpoint(rt, ef, true);
        // Leave before letting the next closer in, so that it sees itself last.
        platform::OsUnlockByte(ef.data, kPresenceAt);
        UnlockChanges(ef);
    }
    CloseAll(ef);
    ef = EngineFile{};
    return st;
}

bool EngineTakeAlone(EngineFile& ef) {
    return ef.open && ef.data.ok() &&
           platform::OsLockByte(ef.data, kPresenceAt, true, 0) == platform::LockResult::Taken;
}

bool DataFileOpenElsewhere(std::string_view dataPath, const EngineFile* held) {
    if (held && held->open && held->data.ok()) {
        // Asking through the descriptor held: closing another one would end
        // this process's locks on the file.
        if (platform::OsLockByte(held->data, kPresenceAt, true, 0) != platform::LockResult::Taken) return true;
        (void)platform::OsLockByte(held->data, kPresenceAt, false, 0);
        return false;
    }
    platform::OsFile f;
    if (!platform::OsOpen(dataPath, platform::OsOpenHow::ReadWrite, &f)) return false;
    bool busy = platform::OsLockByte(f, kPresenceAt, true, 0) != platform::LockResult::Taken;
    platform::OsClose(f);
    return busy;
}

void EngineRelease(EngineFile& ef) {
    CloseAll(ef);
    ef = EngineFile{};
}

StatusCode EngineSync(DataLayer& rt, EngineFile& ef) {
    if (!ef.open || !ef.withIndex || !ef.data.ok()) return ST_OK;
    if (ef.journal.ok() && JournalUnchanged(ef)) return ST_OK;
    if (!ef.journal.ok() && ef.readOnly && !platform::PathExists(ef.journalPath)) return ST_OK;
    StatusCode st = LockChanges(rt, ef, !ef.readOnly);
    if (st != ST_OK) return st;
    st = CatchUp(rt, ef, !ef.readOnly);
    UnlockChanges(ef);
    return st;
}

StatusCode EngineRefresh(DataLayer& rt, EngineFile& ef) {
    if (!ef.open) return Fail(rt, ST_FILEIO);
    std::uint64_t now = platform::OsPathIdentity(ef.layout.dataPath);
    if (ef.dataMissing ? now != 0 : now != ef.dataIdentity) {
        // The data file was replaced (or has appeared): open it anew.
        FileLayout layout = ef.layout;
        std::uint8_t mode = ef.mode;
        std::uint16_t key = ef.key;
        EngineClose(rt, ef);
        StatusCode st = EngineOpen(rt, ef, layout, mode);
        if (st != ST_OK) return Fail(rt, ST_FILEIO);
        ef.key = key;
        return ST_OK;
    }
    if (JournalReplaced(ef)) {
        // A journal put in place by another hand: read the state again.
        StatusCode st = LockChanges(rt, ef, !ef.readOnly);
        if (st != ST_OK) return st;
        st = CatchUp(rt, ef, !ef.readOnly);
        UnlockChanges(ef);
        return st;
    }
    return EngineSync(rt, ef);
}

SearchResult SearchKeyAt(const EngineFile& ef, int k, std::string_view text, bool last,
                         std::uint32_t* pos) {
    SearchResult res;
    if (k <= 0 || static_cast<std::size_t>(k) > ef.trees.size()) {
        res.status = ST_ENDOFFILE;
        res.error = ST_UNDEFINED;
        *pos = kPositionEnd;
        return res;
    }
    const std::size_t ki = static_cast<std::size_t>(k - 1);
    if (text.empty()) text = " ";
    const std::size_t m = std::min<std::size_t>(text.size(), ef.cache.length[ki]);
    const IndexTree& t = ef.trees[ki];
    const KeyCache& c = ef.cache;
    const char* tx = text.data();
    std::uint32_t lower =
        t.Partition([&](std::uint32_t r) { return std::memcmp(c.Key(ki, r), tx, m) < 0; });
    const std::uint32_t n = t.Size();
    if (lower < n && std::memcmp(c.Key(ki, t.At(lower)), tx, m) == 0) {
        res.status = ST_OK;
        std::uint32_t p = lower;
        if (last)
            p = t.Partition([&](std::uint32_t r) { return std::memcmp(c.Key(ki, r), tx, m) <= 0; }) - 1;
        *pos = p;
        res.rec = t.At(p);
        return res;
    }
    if (lower < n) {
        res.status = ST_KEYNOTFOUND;
        *pos = lower;
        res.rec = t.At(lower);
        return res;
    }
    res.status = ST_ENDOFFILE;
    *pos = n;
    res.rec = n > 0 ? t.At(n - 1) : 0;
    return res;
}

SearchResult SearchKey(DataLayer& rt, EngineFile& ef, int k, std::string_view text, bool last) {
    (void)rt;
    std::uint32_t pos = kPositionEnd;
    SearchResult res = SearchKeyAt(ef, k, text, last, &pos);
    if (res.error == 0 && k == ef.key) {
        const IndexTree& t = ef.trees[static_cast<std::size_t>(k - 1)];
        ef.posRec = pos < t.Size() ? t.At(pos) : kPositionEnd;
    }
    return res;
}

SearchResult Move(EngineFile& ef, std::uint8_t how) {
    SearchResult res;
    if (ef.key == 0 || ef.key > ef.trees.size()) {
        res.status = ST_ENDOFFILE;
        res.error = ST_UNDEFINED;
        return res;
    }
    const IndexTree& t = ef.trees[ef.key - 1];
    const std::int64_t n = t.Size();
    if (n == 0) {
        res.status = ST_ENDOFFILE;
        return res;
    }
    if (ef.posRec != kPositionEnd && ((how & 0x34) == MOVE_NEXT || (how & 0x34) == MOVE_PREVIOUS)) {
        // A step of a walk, most often inside one leaf of the list.
        std::uint32_t r = t.NeighbourInLeaf(ef.posRec, (how & 0x34) == MOVE_NEXT ? 1 : -1);
        if (r != IndexTree::kNone) {
            res.status = ST_OK;
            res.rec = r;
            ef.posRec = r;
            return res;
        }
    }
    std::int64_t p = n;
    if (ef.posRec != kPositionEnd) {
        std::uint32_t at = t.PositionOf(ef.posRec);
        p = at == IndexTree::kNone ? n : at;
    }
    switch (how & 0x34) {
        case MOVE_NEXT: ++p; break;
        case MOVE_PREVIOUS: --p; break;
        case MOVE_LAST: p = n - 1; break;
        case MOVE_FIRST: p = 0; break;
        default: break;
    }
    res.status = ST_OK;
    if (p < 0) {
        p = 0;
        res.status = ST_KEYNOTFOUND;
    } else if (p >= n) {
        p = n - 1;
        res.status = ST_ENDOFFILE;
    }
    res.rec = t.At(static_cast<std::uint32_t>(p));
    ef.posRec = res.rec;
    return res;
}

void EngineSelectKey(EngineFile& ef, int k) {
    if (k <= 0 || k > 0xFFFF || k == ef.key) return;
    // The position keeps its place in the list, which now is key k's.
    std::uint32_t place = kPositionEnd;
    if (ef.posRec != kPositionEnd && ef.key >= 1 && ef.key <= ef.trees.size())
        place = ef.trees[ef.key - 1].PositionOf(ef.posRec);
    ef.key = static_cast<std::uint16_t>(k);
    if (place == kPositionEnd || place == IndexTree::kNone ||
        static_cast<std::size_t>(k) > ef.trees.size() || place >= ef.trees[k - 1].Size())
        ef.posRec = kPositionEnd;
    else
        ef.posRec = ef.trees[k - 1].At(place);
}

std::uint32_t CurrentRecordNumber(const EngineFile& ef) {
    return ef.posRec == kPositionEnd ? kNoRecord : ef.posRec;
}

void EngineSetPosition(EngineFile& ef, std::uint32_t rec) {
    if (ef.key >= 1 && ef.key <= ef.trees.size() && ef.trees[ef.key - 1].Contains(rec))
        ef.posRec = rec;
}

StatusCode ReadRecord(const EngineFile& ef, std::uint32_t rec, char* out) {
    if (!ef.data.ok()) return ST_DISKREADERROR;
    const std::uint64_t len = ef.layout.recordLength;
    const std::uint64_t off = static_cast<std::uint64_t>(rec) * len;
    if (platform::OsViewCover(ef.data, ef.view, off + len) &&
        platform::OsViewCopy(ef.view, off, out, static_cast<std::size_t>(len)))
        return ST_OK;
    // Not in the file as the view knows it (or the file was cut short under
    // it): a read says what is there now.
    platform::OsViewRelease(ef.view);
    return RecordRead(ef.data, ef.layout.recordLength, rec, out);
}

StatusCode WriteRecord(DataLayer& rt, EngineFile& ef, std::uint32_t rec, const char* bytes) {
    if (ef.open && !ef.misfit.empty()) return FailAbout(rt, ST_BADINPUTDATA, ef.misfit);
    if (!ef.open || !ef.data.ok() || ef.readOnly) return Fail(rt, ST_DISKWRITERROR);
    StatusCode st = LockChanges(rt, ef, true);
    if (st != ST_OK) return st;
    st = RecordWrite(ef.data, ef.layout.recordLength, rec, bytes);
    UnlockChanges(ef);
    return st == ST_OK ? st : Fail(rt, st);
}

std::string_view RecordKey(const EngineFile& ef, int k, std::uint32_t rec) {
    if (k <= 0 || static_cast<std::size_t>(k) > ef.cache.keys.size() || rec >= ef.cache.records)
        return std::string_view();
    return std::string_view(ef.cache.Key(static_cast<std::size_t>(k - 1), rec),
                            ef.cache.length[static_cast<std::size_t>(k - 1)]);
}

StatusCode EngineInsert(DataLayer& rt, EngineFile& ef, const char* image, std::uint32_t* rec) {
    if (static_cast<unsigned char>(image[0]) == kDeletedMark) return Fail(rt, ST_BADINPUTDATA);
    StatusCode st = BeginChange(rt, ef);
    if (st != ST_OK) return st;
    JournalEntry& e = ef.entry;
    e.op = JOP_INSERT;
    if (ef.freeList.empty()) {
        if (ef.records >= kMaxRecords) return EndChange(rt, ef, Fail(rt, ST_DATAOUTBOUND));
        e.rec = ef.records;
    } else {
        e.rec = ef.freeList.back();
    }
    e.image.assign(image, ef.layout.recordLength);
    e.pos.resize(KeyCount(ef));
    std::string key;
    for (std::size_t k = 0; k < ef.trees.size(); ++k) {
        key.resize(ef.cache.length[k]);
        KeyDescValue(ef.layout.keys[k], image, key.data());
        e.pos[k] = UpperBound(ef, k, key.data());
    }
    st = Commit(rt, ef, e);
    if (st == ST_OK) *rec = e.rec;
    return EndChange(rt, ef, st);
}

namespace {

StatusCode CheckStored(DataLayer& rt, EngineFile& ef, std::uint32_t rec, const char* expected) {
    if (rec >= ef.records || !ef.cache.live[rec]) return ST_CONCURRENTCHANGE;
    std::string stored(ef.layout.recordLength, '\0');
    StatusCode st = RecordRead(ef.data, ef.layout.recordLength, rec, stored.data());
    if (st != ST_OK) return Fail(rt, st);
    if (std::memcmp(stored.data(), expected, ef.layout.recordLength) != 0) return ST_CONCURRENTCHANGE;
    return ST_OK;
}

}  // namespace

StatusCode EngineUpdate(DataLayer& rt, EngineFile& ef, std::uint32_t rec, const char* image,
                        const char* expected) {
    if (static_cast<unsigned char>(image[0]) == kDeletedMark) return Fail(rt, ST_BADINPUTDATA);
    StatusCode st = BeginChange(rt, ef);
    if (st != ST_OK) return st;
    st = CheckStored(rt, ef, rec, expected);
    if (st != ST_OK) return EndChange(rt, ef, st);
    JournalEntry& e = ef.entry;
    e.op = JOP_REKEY;
    e.rec = rec;
    e.image.assign(image, ef.layout.recordLength);
    e.pos.assign(KeyCount(ef), kNoRecord);
    std::string key;
    for (std::size_t k = 0; k < ef.trees.size(); ++k) {
        key.resize(ef.cache.length[k]);
        KeyDescValue(ef.layout.keys[k], image, key.data());
        if (std::memcmp(key.data(), ef.cache.Key(k, rec), key.size()) == 0) continue;
        // The place it takes once out of the list: after every equal key.
        std::uint32_t upper = UpperBound(ef, k, key.data());
        std::uint32_t own = ef.trees[k].PositionOf(rec);
        e.pos[k] = upper - (own < upper ? 1 : 0);
    }
    return EndChange(rt, ef, Commit(rt, ef, e));
}

StatusCode EngineDelete(DataLayer& rt, EngineFile& ef, std::uint32_t rec, const char* expected) {
    StatusCode st = BeginChange(rt, ef);
    if (st != ST_OK) return st;
    st = CheckStored(rt, ef, rec, expected);
    if (st != ST_OK) return EndChange(rt, ef, st);
    JournalEntry& e = ef.entry;
    e.op = JOP_DELETE;
    e.rec = rec;
    e.image.clear();
    e.pos.assign(KeyCount(ef), kNoRecord);
    return EndChange(rt, ef, Commit(rt, ef, e));
}

std::vector<std::string> EngineVerify(DataLayer& rt, EngineFile& ef) {
    std::vector<std::string> problems;
    if (!ef.open || !ef.withIndex) return problems;
    if (EngineSync(rt, ef) != ST_OK) problems.push_back("the journal could not be applied");
    for (const IndexTree& t : ef.trees)
        if (!t.Check()) problems.push_back("a key list is damaged in memory");
    // Compare with the data file as it is on disk now.
    KeyCache disk;
    disk.Setup(ef.layout.keys);
    std::uint64_t tail = 0;
    if (KeyCacheLoad(disk, ef.data, ef.layout.recordLength, &tail) != ST_OK) {
        problems.push_back("the data file could not be read");
        return problems;
    }
    if (disk.live != ef.cache.live) {
        problems.push_back("deleted marks differ from the data file");
    } else {
        for (std::uint32_t r = 0; r < disk.records; ++r) {
            if (!disk.live[r]) continue;
            bool same = true;
            for (std::size_t k = 0; k < disk.keys.size(); ++k)
                same = same && std::memcmp(disk.Key(k, r), ef.cache.Key(k, r), disk.length[k]) == 0;
            if (!same) {
                problems.push_back("keys differ from the data file at record " + std::to_string(r));
                break;
            }
        }
    }
    std::string p = CheckIndex(ef);
    if (!p.empty()) problems.push_back(p);
    return problems;
}

StatusCode EngineRebuild(DataLayer& rt, EngineFile& ef) {
    StatusCode st = BeginChange(rt, ef);
    if (st != ST_OK) return st;
    ef.cache.Setup(ef.layout.keys);
    std::uint64_t tail = 0;
    st = KeyCacheLoad(ef.cache, ef.data, ef.layout.recordLength, &tail);
    if (st != ST_OK) return EndChange(rt, ef, Fail(rt, st));
    RebuildFromCache(ef);
    ef.posRec = kPositionEnd;
    DataLog(rt, ShownPath(ef.layout.indexPath) + ": index rebuilt from the data file (on request)");
    st = Checkpoint(rt, ef, false);
    // Lists rebuilt but not written do not follow the journal: the next
    // change reads the index state again.
    if (st != ST_OK) ef.gen = 0;
    return EndChange(rt, ef, st);
}

}  // namespace tessera
