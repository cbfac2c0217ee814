/*
 * Keeps kSlotTables text tables in one pool block, laid out as one uint16 count per table, a flat
 * uint16 array of lengths ordered table by table, and the texts packed end to end in that same
 * order. Because of this layout, an entry's place is found by summing counts and lengths rather
 * than being stored. SlotSet is the only writer of text: push, delete and the pop helpers all
 * reach it, and every change bumps the table's change counter. A second part keeps kArrays
 * growable arrays of fixed-size elements. Arrays 12 to 23 act as slot indexes over arrays 0 to 11,
 * and arrays 7 and 8 hold the 16-bit and 64-bit system slots. SlotsStart and ArraysStart must run
 * first; before them, lookups return empty or null.
 */
#include "core/slots.h"

#include <cstring>

#include "core/errors.h"
#include "core/mem.h"
#include "core/runtime.h"

namespace tessera {

// ---- Text slot tables -------------------------------------------------------

namespace {

// Position of entry i of table t in the flat lengths array, since the entries of every earlier
// table come first. Example: counts 3 and 2 for tables 0 and 1 give table 2, entry 1 the ordinal 3
// + 2 + 1 = 6.
std::size_t Ordinal(const SlotTables& s, int t, std::size_t i) {
    std::size_t ord = i;
    for (int k = 0; k < t; ++k) ord += s.counts[k];
    return ord;
}

// Byte offset of entry ord in the text area, the sum of all lengths before it. Example: lengths 4,
// 0 and 7 put ordinal 3 at offset 11. The cost grows with ord.
std::size_t TextOffset(const SlotTables& s, std::size_t ord) {
    std::size_t off = 0;
    for (std::size_t k = 0; k < ord; ++k) off += s.lengths[k];
    return off;
}

// True only once SlotsStart has set the block and t names one of the kSlotTables tables.
bool TableOk(const CoreLayer& rt, int t) { return rt.slots.block && t >= 0 && t < kSlotTables; }

// Records two errors, a bound failure under MOD_DYNSTRINGS and a load failure under
// MOD_STRINGASSIGN, and returns ST_STROUTBOUND. Used both for a bad table number and for a set
// that would overflow the block.
StatusCode SlotFail(CoreLayer& rt) {
    RecordError(rt, 1, MOD_DYNSTRINGS, ST_STROUTBOUND, 0);
    RecordError(rt, 1, MOD_STRINGASSIGN, ST_LOADSTRERROR, 0);
    return ST_STROUTBOUND;
}

}  // namespace

// Every field returns to its default, block and the three pointers included, without the block
// being freed, which is why SlotsShutdown frees it first. The counters carry over plus one, so a
// reader comparing counters sees every table as changed.
void SlotTablesReset(SlotTables& s) {
    SlotTables fresh;
    for (int t = 0; t < kSlotTables; ++t) fresh.changes[t] = s.changes[t] + 1;
    s = fresh;
}

// Carves the single kSlotBlock block into counts (kSlotTables uint16s), lengths (kSlotEntries
// uint16s) and the text area, which gets the remaining kSlotTextArea bytes: 65535 - 2 * (39 +
// 2048) = 61361.
StatusCode SlotsStart(CoreLayer& rt) {
    auto* b = static_cast<unsigned char*>(PoolAlloc(rt, MOD_STRINGINIT, kSlotBlock));
    if (!b) return ST_OUTOFMEMORY;
    // Only counts and lengths are zeroed; text bytes are only ever reached through lengths, which
    // start at zero.
    std::memset(b, 0, 2 * (kSlotTables + kSlotEntries));
    SlotTables& s = rt.slots;
    s.block = b;
    s.counts = reinterpret_cast<std::uint16_t*>(b);
    s.lengths = reinterpret_cast<std::uint16_t*>(b + 2 * kSlotTables);
    s.text = reinterpret_cast<char*>(b + 2 * (kSlotTables + kSlotEntries));
    s.usedBytes = 0;
    s.usedEntries = 0;
    return ST_OK;
}

StatusCode SlotsShutdown(CoreLayer& rt) {
    if (!rt.slots.block) return ST_OK;
    // A failed free returns its status and leaves the tables as they were.
    if (StatusCode st = PoolFree(rt, MOD_STRINGINIT, rt.slots.block)) return st;
    SlotTablesReset(rt.slots);
    return ST_OK;
}

// Returns a view into the text area itself, so it stays right only until the next SlotSet or
// SlotDelete shifts the texts. A bad table or an index past the count gives TextEmpty.
TextRef SlotGet(CoreLayer& rt, int t, std::size_t i) {
    if (!TableOk(rt, t)) return TextEmpty();
    const SlotTables& s = rt.slots;
    if (i >= s.counts[t]) return TextEmpty();
    std::size_t ord = Ordinal(s, t, i);
    return TextRef{s.text + TextOffset(s, ord), s.lengths[ord]};
}

StatusCode SlotSet(CoreLayer& rt, int t, std::size_t i, TextRef text) {
    // A text that carries a failure is returned as its status before anything changes.
    if (StatusCode st = TextStatus(text)) return st;
    if (!TableOk(rt, t)) return SlotFail(rt);
    AreaMark mark = TakeMark(rt);
    // The source may lie in the text area, which is about to move.
    if (StatusCode st = AreaCopy(rt, text)) {
        ReleaseToMark(rt, mark);
        return st;
    }
    TextRef copy = AreaLast(rt);
    SlotTables& s = rt.slots;
    std::size_t count = s.counts[t];
    std::size_t ord = Ordinal(s, t, i);
    // grow counts the entries to add. Example: with count 2 and i 4, entries 2, 3 and 4 are added
    // and grow is 3. old is the length being replaced, 0 for a new entry.
    std::size_t grow = i >= count ? i - count + 1 : 0;
    std::size_t old = grow ? 0 : s.lengths[ord];
    // Entries and bytes must stay strictly below their capacities. On failure nothing in the
    // tables has moved yet.
    if (ord >= kSlotEntries || s.usedEntries + grow >= kSlotEntries ||
        s.usedBytes + copy.n - old >= kSlotTextArea) {
        ReleaseToMark(rt, mark);
        return SlotFail(rt);
    }
    if (grow) {
        // New entries sit after the table's current last entry.
        std::size_t firstNew = ord - (i - count);
        // Shifts the lengths of all later tables up by grow. Their texts need not move, since the
        // new entries are empty.
        std::memmove(s.lengths + firstNew + grow, s.lengths + firstNew,
                     (s.usedEntries - firstNew) * sizeof(std::uint16_t));
        for (std::size_t k = 0; k < grow; ++k) s.lengths[firstNew + k] = 0;
        s.usedEntries += grow;
        s.counts[t] = static_cast<std::uint16_t>(i + 1);
    }
    // Inserted zero lengths add nothing to the offset; it is computed here so it reads the lengths
    // where they now stand.
    std::size_t off = TextOffset(s, ord);
    // tail is the bytes of every entry after this one. They move by copy.n - old so the packing
    // stays gapless. Example: usedBytes 20, off 5, old 3 and new length 6 move a tail of 12 bytes
    // from offset 8 to offset 11.
    std::size_t tail = s.usedBytes - off - old;
    if (copy.n != old) std::memmove(s.text + off + copy.n, s.text + off + old, tail);
    if (copy.n) std::memcpy(s.text + off, copy.p, copy.n);
    s.lengths[ord] = copy.n;
    s.usedBytes = s.usedBytes + copy.n - old;
    ++s.changes[t];
    ReleaseToMark(rt, mark);
    return ST_OK;
}

// Removes entry i and closes up the table; an index past the count is not an error. Setting the
// entry empty first lets SlotSet move the later texts back, leaving only the length to drop. The
// change counter therefore rises by two.
StatusCode SlotDelete(CoreLayer& rt, int t, std::size_t i) {
    if (!TableOk(rt, t)) return SlotFail(rt);
    SlotTables& s = rt.slots;
    if (s.counts[t] == 0 || i >= s.counts[t]) return ST_OK;
    if (StatusCode st = SlotSet(rt, t, i, TextEmpty())) return st;
    std::size_t ord = Ordinal(s, t, i);
    std::memmove(s.lengths + ord, s.lengths + ord + 1,
                 (s.usedEntries - ord - 1) * sizeof(std::uint16_t));
    // Keeps lengths past usedEntries at zero, as SlotsStart left them.
    s.lengths[s.usedEntries - 1] = 0;
    --s.usedEntries;
    --s.counts[t];
    ++s.changes[t];
    return ST_OK;
}

std::uint16_t SlotCount(CoreLayer& rt, int t) { return TableOk(rt, t) ? rt.slots.counts[t] : 0; }

std::uint32_t SlotChanges(const CoreLayer& rt, int t) { return TableOk(rt, t) ? rt.slots.changes[t] : 0; }

TextRef SlotTop(CoreLayer& rt, int t) {
    // Tables numbered above 36 are read from entry 0, like a queue, and lower tables from their
    // last entry, like a stack. SlotPop removes from the same end.
    std::uint16_t n = SlotCount(rt, t);
    if (!n) return TextEmpty();
    return SlotGet(rt, t, t > 36 ? 0 : n - 1);
}

StatusCode SlotPush(CoreLayer& rt, int t, TextRef text) {
    // Writing at index count makes SlotSet grow the table by exactly one.
    return SlotSet(rt, t, SlotCount(rt, t), text);
}

StatusCode SlotPop(CoreLayer& rt, int t) {
    std::uint16_t n = SlotCount(rt, t);
    if (!n) return ST_OK;
    return SlotDelete(rt, t, t > 36 ? 0 : n - 1);
}

TextRef SlotPopCopy(CoreLayer& rt, int t) {
    // The top is copied into the area before the pop, because the pop shifts the slot texts under
    // the view SlotTop returned.
    if (StatusCode st = AreaCopy(rt, SlotTop(rt, t))) return TextFail(st);
    TextRef copy = AreaLast(rt);
    if (StatusCode st = SlotPop(rt, t)) return TextFail(st);
    return copy;
}

StatusCode SlotTruncate(CoreLayer& rt, int t, std::size_t n) {
    // Pops until at most n entries remain. For tables above 36 this drops the oldest entries; a
    // bad table counts 0 and ends at once.
    while (SlotCount(rt, t) > n)
        if (StatusCode st = SlotPop(rt, t)) return st;
    return ST_OK;
}

std::uint16_t SlotCountSum(CoreLayer& rt, int t) {
    // Passing kSlotTables, one past the last table, asks for the total of tables 30 to 38, cut to
    // 16 bits.
    if (t != 39) return SlotCount(rt, t);
    unsigned sum = 0;
    for (int k = 30; k <= 38; ++k) sum += SlotCount(rt, k);
    return static_cast<std::uint16_t>(sum);
}

// ---- Run-time arrays --------------------------------------------------------

namespace {

// Number of index entries that array k + 12 holds for array k.
constexpr std::uint16_t kIndexEntries[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4};

ArrayHeader* Header(CoreLayer& rt, int a) {
    // Null before ArraysStart or after ArraysFree, and for a number outside 0 to kArrays - 1.
    if (!rt.arrays.dir || a < 0 || a >= kArrays) return nullptr;
    return &rt.arrays.dir[a];
}

}  // namespace

StatusCode ArraysStart(CoreLayer& rt) {
    auto* dir = static_cast<ArrayHeader*>(PoolAlloc(rt, MOD_STRUCTFUNCS, sizeof(ArrayHeader) * kArrays));
    if (!dir) return ST_STRUCTMEMERROR;
    // Pool memory is raw, so each header is constructed in place to get null data and zero sizes.
    for (int a = 0; a < kArrays; ++a) new (&dir[a]) ArrayHeader();
    rt.arrays.dir = dir;
    return ST_OK;
}

void* ArrayElement(CoreLayer& rt, int a, std::size_t n) {
    ArrayHeader* h = Header(rt, a);
    if (!h || !h->data || n >= h->count) return nullptr;
    // This address moves whenever ArrayWrite grows the array.
    return h->data + n * h->elemSize;
}

void* ArrayWrite(CoreLayer& rt, int a, std::size_t n, const void* bytes, std::size_t size) {
    ArrayHeader* h = Header(rt, a);
    // Writes one element, growing the array to exactly n + 1 elements when n is past its end. The
    // limits keep elemSize and count within 16 bits, and once an array has data every write must
    // use the same element size.
    if (!h || size == 0 || size > 0xFFFF || n >= 0xFFFF) return nullptr;
    if (h->data && h->elemSize != size) return nullptr;
    if (!h->data || n >= h->count) {
        std::size_t newCount = n + 1;
        auto* fresh = static_cast<unsigned char*>(PoolAlloc(rt, MOD_STRUCTFUNCS, newCount * size));
        if (!fresh) return nullptr;
        std::size_t oldBytes = h->data ? std::size_t(h->count) * size : 0;
        if (oldBytes) std::memcpy(fresh, h->data, oldBytes);
        // Elements past the old count start as zero, so a null bytes pointer returns a zeroed
        // element.
        std::memset(fresh + oldBytes, 0, newCount * size - oldBytes);
        // The old block is freed, so pointers taken before the growth no longer point into the
        // array.
        if (h->data) PoolFree(rt, MOD_STRUCTFUNCS, h->data);
        h->data = fresh;
        h->elemSize = static_cast<std::uint16_t>(size);
        h->count = static_cast<std::uint16_t>(newCount);
    }
    unsigned char* el = h->data + n * size;
    if (bytes) std::memmove(el, bytes, size);
    return el;
}

StatusCode ArrayDelete(CoreLayer& rt, int a, std::size_t n) {
    ArrayHeader* h = Header(rt, a);
    // Later elements move down and the block keeps its size. When the last element goes, the array
    // is freed, so a later write may choose a new element size.
    if (!h || !h->data || n >= h->count) return ST_STRUCTMEMERROR;
    std::size_t sz = h->elemSize;
    std::memmove(h->data + n * sz, h->data + (n + 1) * sz, (h->count - n - 1) * sz);
    if (--h->count == 0) ArrayFree(rt, a);
    return ST_OK;
}

std::uint16_t ArrayCount(CoreLayer& rt, int a) {
    ArrayHeader* h = Header(rt, a);
    return h && h->data ? h->count : 0;
}

std::uint16_t ArrayElementSize(CoreLayer& rt, int a) {
    ArrayHeader* h = Header(rt, a);
    return h && h->data ? h->elemSize : 0;
}

void ArrayFree(CoreLayer& rt, int a) {
    ArrayHeader* h = Header(rt, a);
    if (!h) return;
    if (h->data) PoolFree(rt, MOD_STRUCTFUNCS, h->data);
    *h = ArrayHeader{};
}

void ArraysFree(CoreLayer& rt) {
    // Frees every array and then the directory; a second call does nothing.
    if (!rt.arrays.dir) return;
    for (int a = 0; a < kArrays; ++a) ArrayFree(rt, a);
    PoolFree(rt, MOD_STRUCTFUNCS, rt.arrays.dir);
    rt.arrays.dir = nullptr;
}

std::uint16_t IndexAdd(CoreLayer& rt, int k, std::uint16_t slot, const void* bytes, std::size_t size) {
    // Stores bytes in array k at a slot and marks the slot in index array k + 12, where entry s
    // holds 0 when free and s + 1 when taken. Slot 0xFFFF asks for the first free slot. Only a k
    // with nonzero kIndexEntries can be indexed, and every failure returns 0xFFFF.
    if (k < 0 || k > 11 || kIndexEntries[k] == 0) return 0xFFFF;
    std::uint16_t entries = kIndexEntries[k];
    if (ArrayCount(rt, k + 12) == 0) {
        std::uint32_t zero = 0;
        // Writing the last entry creates the whole index at once, with all entries zero, meaning
        // free.
        if (!ArrayWrite(rt, k + 12, entries - 1, &zero, sizeof zero)) return 0xFFFF;
    }
    if (slot == 0xFFFF) {
        for (std::uint16_t s = 0; s < entries; ++s) {
            auto* e = static_cast<std::uint32_t*>(ArrayElement(rt, k + 12, s));
            if (e && *e == 0) {
                slot = s;
                break;
            }
        }
        if (slot == 0xFFFF) return 0xFFFF;
    }
    if (slot >= entries) return 0xFFFF;
    if (!ArrayWrite(rt, k, slot, bytes, size)) return 0xFFFF;
    std::uint32_t mark = 1u + slot;
    // The mark is written only after the data is stored, so a failed data write leaves the slot
    // free.
    ArrayWrite(rt, k + 12, slot, &mark, sizeof mark);
    return slot;
}

void* IndexGet(CoreLayer& rt, int k, std::uint16_t slot) {
    // Null for a free or out-of-range slot; otherwise the element's present address in array k.
    if (k < 0 || k > 11) return nullptr;
    auto* e = static_cast<std::uint32_t*>(ArrayElement(rt, k + 12, slot));
    if (!e || *e == 0) return nullptr;
    return ArrayElement(rt, k, slot);
}

StatusCode IndexClear(CoreLayer& rt, int k, std::uint16_t slot) {
    // Frees the slot by zeroing its index entry; the data in array k stays until it is
    // overwritten.
    if (k < 0 || k > 11) return ST_BADINPUTDATA;
    auto* e = static_cast<std::uint32_t*>(ArrayElement(rt, k + 12, slot));
    if (!e) return ST_BADINPUTDATA;
    *e = 0;
    return ST_OK;
}

// ---- System slots -------------------------------------------------------------

std::int16_t SysSlotGet(CoreLayer& rt, std::size_t n) {
    // Array 7 holds the 16-bit system slots; a slot never written reads as 0.
    auto* p = static_cast<std::int16_t*>(ArrayElement(rt, 7, n));
    return p ? *p : 0;
}

void SysSlotSet(CoreLayer& rt, std::size_t n, std::int16_t value) {
    // Grows array 7 as needed; the result of the write is not checked.
    ArrayWrite(rt, 7, n, &value, sizeof value);
}

int SysSlotTest(CoreLayer& rt, std::size_t n, std::uint16_t bits) {
    return (static_cast<std::uint16_t>(SysSlotGet(rt, n)) & bits) ? 1 : 0;
}

int SysSlotBits(CoreLayer& rt, std::size_t n, std::uint16_t bits, bool on) {
    // Sets or clears the given bits and reports whether any of them is set afterwards.
    auto v = static_cast<std::uint16_t>(SysSlotGet(rt, n));
    v = on ? (v | bits) : (v & ~bits);
    SysSlotSet(rt, n, static_cast<std::int16_t>(v));
    return (v & bits) ? 1 : 0;
}

std::int64_t Sys64Get(CoreLayer& rt, std::size_t n) {
    // Array 8 holds the 64-bit slots and is read and written the same way.
    auto* p = static_cast<std::int64_t*>(ArrayElement(rt, 8, n));
    return p ? *p : 0;
}

void Sys64Set(CoreLayer& rt, std::size_t n, std::int64_t value) {
    ArrayWrite(rt, 8, n, &value, sizeof value);
}

// ---- Hooks --------------------------------------------------------------------


}  // namespace tessera
