// Local lists: sorted in-memory lists of fixed-width records that SORT$
// makes, fills, walks and frees, and the sorting of comma lists.
//
// The application holds a list through a 24-byte handle text that names an
// entry of the run-time's registry by its index and generation; the records
// live in a block of pool 12 that only the registry points to. A handle that
// was forged, altered, or used after KILL names no live entry and is refused.
#include <cstring>

#include "core/errors.h"
#include "core/mem.h"
#include "core/numbers.h"
#include "expr/runtime.h"
#include "core/slots.h"
#include "core/textops.h"
#include "expr/fnbodies.h"
#include "expr/variables.h"

namespace tessera {

namespace {

constexpr std::size_t kHandleSize = 24;
constexpr char kHandleTag[4] = {'L', 'L', 'S', 'T'};
constexpr std::uint32_t kListBytesMax = 65535;
constexpr std::uint32_t kInitialRecords = 256;
constexpr std::size_t kMaxLists = 4096;

enum : std::uint8_t {
    LIST_UNIQUE = 1,
    LIST_DESCENDING = 2,
    LIST_NUL_SEPARATED = 64,
    LIST_TRIM_ITEMS = 128,
};

enum MoveHow : std::uint16_t { MOVE_NEXT = 16, MOVE_PREVIOUS = 20, MOVE_LAST = 32, MOVE_FIRST = 36 };

StatusCode Failed(ExprLayer& rt, StatusCode st) { return RecordError(rt, 1, MOD_SORT, st, st); }

void Put(unsigned char* p, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint64_t Get(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t(p[i]) << (8 * i);
    return v;
}

// Makes a list's storage; 147 for a width of 0 or less, 145 when a record
// cannot fit a list or the storage cannot be had.
StatusCode MakeList(ExprLayer& rt, std::int32_t a, std::int32_t b, std::uint8_t flags, LocalList* l) {
    std::int32_t width = a > b ? a : b, key = a < b ? a : b;
    if (width <= 0 || key < 0) return Failed(rt, ST_SINTAXERROR);
    if (std::uint32_t(width) > kListBytesMax) return Failed(rt, ST_OUTOFMEMORY);
    std::uint32_t records = kInitialRecords;
    if (records * std::uint32_t(width) > kListBytesMax) records = kListBytesMax / std::uint32_t(width);
    std::uint32_t bytes = records * std::uint32_t(width);
    auto* storage = static_cast<unsigned char*>(PoolAlloc(rt, MOD_SORT, bytes));
    if (!storage) return Failed(rt, ST_OUTOFMEMORY);
    *l = LocalList{};
    l->storage = storage;
    l->capacity = bytes;
    l->recordWidth = static_cast<std::uint16_t>(width);
    l->keyWidth = static_cast<std::uint16_t>(key);
    l->flags = flags;
    return ST_OK;
}

void FreeList(ExprLayer& rt, LocalList& l) {
    if (l.storage) PoolFree(rt, MOD_SORT, l.storage);
    l = LocalList{};
}

const unsigned char* RecordAt(const LocalList& l, std::uint32_t i) {
    return l.storage + std::size_t(i) * l.recordWidth;
}

// The order of two records in the list's order: below 0 when a comes first.
int Order(const LocalList& l, const unsigned char* a, const unsigned char* b) {
    int c = l.keyWidth ? std::memcmp(a, b, l.keyWidth) : 0;
    c = c < 0 ? -1 : c > 0 ? 1 : 0;
    return (l.flags & LIST_DESCENDING) ? -c : c;
}

// Adds a record in key order: 0, 5 for a refused duplicate, 163 for a record
// longer than the record width, 145 when the list would pass 65535 bytes.
StatusCode AddRecord(ExprLayer& rt, LocalList& l, TextRef r) {
    if (r.n > l.recordWidth) return Failed(rt, ST_BADINPUTDATA);
    AreaMark m = TakeMark(rt);
    TextRef padded;
    if (StatusCode st = AreaAlloc(rt, l.recordWidth, &padded)) return Failed(rt, st);
    auto* rec = reinterpret_cast<unsigned char*>(AreaLastBytes(rt));
    std::memset(rec, ' ', l.recordWidth);
    if (r.n) std::memcpy(rec, r.p, r.n);

    std::uint32_t i = 0;
    while (i < l.count && Order(l, RecordAt(l, i), rec) < 0) ++i;
    if (i < l.count && Order(l, RecordAt(l, i), rec) == 0) {
        if (l.flags & LIST_UNIQUE) {
            ReleaseToMark(rt, m);
            return ST_BADKEY;
        }
        ++i;  // a new duplicate goes right after the first equal record
    }
    const std::uint32_t count = std::uint32_t(l.count) + 1;
    const std::uint32_t bytes = count * l.recordWidth;
    if (count > 0xFFFF || bytes > kListBytesMax) {
        ReleaseToMark(rt, m);
        return Failed(rt, ST_OUTOFMEMORY);
    }
    if (bytes > l.capacity) {
        std::uint32_t grown = 2 * bytes > kListBytesMax ? kListBytesMax : 2 * bytes;
        void* p = PoolResize(rt, MOD_SORT, l.storage, std::size_t(l.count) * l.recordWidth, grown);
        if (!p) {
            ReleaseToMark(rt, m);
            return Failed(rt, ST_OUTOFMEMORY);
        }
        l.storage = static_cast<unsigned char*>(p);
        l.capacity = grown;
    }
    unsigned char* at = l.storage + std::size_t(i) * l.recordWidth;
    std::size_t later = std::size_t(l.count - i) * l.recordWidth;
    if (later) std::memmove(at + l.recordWidth, at, later);
    std::memcpy(at, rec, l.recordWidth);
    l.count = static_cast<std::uint16_t>(count);
    ReleaseToMark(rt, m);
    return ST_OK;
}

// Moves the cursor by a maintenance action: 0, or 2 past either end (the
// cursor then stands on the last record).
StatusCode MoveCursor(LocalList& l, std::uint16_t mask) {
    switch (mask & 0x34) {
        case MOVE_FIRST: l.cursor = 0; break;
        case MOVE_NEXT: l.cursor = static_cast<std::uint16_t>(l.cursor + 1); break;
        case MOVE_PREVIOUS: l.cursor = static_cast<std::uint16_t>(l.cursor - 1); break;
        case MOVE_LAST: l.cursor = static_cast<std::uint16_t>(l.count ? l.count - 1 : 0); break;
        default: break;
    }
    if (l.cursor < l.count) return ST_OK;
    l.cursor = static_cast<std::uint16_t>(l.count ? l.count - 1 : 0);
    return ST_ENDOFFILE;
}

TextRef MakeHandle(ExprLayer& rt, std::uint32_t index, const LocalList& l) {
    TextRef h;
    if (StatusCode st = AreaAlloc(rt, kHandleSize, &h)) return TextFail(st);
    auto* p = reinterpret_cast<unsigned char*>(AreaLastBytes(rt));
    std::memset(p, 0, kHandleSize);
    std::memcpy(p, kHandleTag, 4);
    Put(p + 4, index, 4);
    Put(p + 8, l.generation, 8);
    Put(p + 16, l.recordWidth, 2);
    Put(p + 18, l.keyWidth, 2);
    p[20] = l.flags;
    return h;
}

// The live list a handle names; 147 for anything else.
StatusCode FindList(ExprLayer& rt, TextRef h, LocalList** out) {
    if (h.n != kHandleSize || std::memcmp(h.p, kHandleTag, 4) != 0) return Failed(rt, ST_SINTAXERROR);
    auto* p = reinterpret_cast<const unsigned char*>(h.p);
    std::uint64_t index = Get(p + 4, 4), generation = Get(p + 8, 8);
    std::vector<LocalList>& lists = rt.funcs.lists;
    if (index >= lists.size() || generation == 0 || lists[index].generation != generation)
        return Failed(rt, ST_SINTAXERROR);
    *out = &lists[index];
    return ST_OK;
}

StatusCode NewHandle(FnCall& c) {
    ExprLayer& rt = c.rt;
    std::int16_t width, key, flags;
    if (StatusCode st = ArgInt(rt, c.args, 2, 0, &width)) return st;
    if (StatusCode st = ArgInt(rt, c.args, 3, 0, &key)) return st;
    if (StatusCode st = ArgInt(rt, c.args, 4, 0, &flags)) return st;
    std::vector<LocalList>& lists = rt.funcs.lists;
    std::size_t index = 0;
    while (index < lists.size() && lists[index].generation != 0) ++index;
    if (index == lists.size()) {
        if (lists.size() >= kMaxLists) return Failed(rt, ST_OUTOFMEMORY);
        lists.emplace_back();
    }
    LocalList l;
    if (StatusCode st = MakeList(rt, width, key, static_cast<std::uint8_t>(flags & 0xFF), &l)) return st;
    l.generation = rt.funcs.nextGeneration++;
    lists[index] = l;
    return ResultText(rt, c.mark, MakeHandle(rt, static_cast<std::uint32_t>(index), l));
}

// SORT$ (list; flags): the list's items sorted (padded to the longest item,
// or trimmed at the right with flag 128).
StatusCode SortListText(FnCall& c) {
    ExprLayer& rt = c.rt;
    TextRef text;
    std::int16_t flags;
    if (StatusCode st = ArgText(c.args, 1, &text)) return st;
    if (StatusCode st = ArgInt(rt, c.args, 2, 0, &flags)) return st;
    const char sep = (flags & LIST_NUL_SEPARATED) ? '\0' : ',';
    std::uint16_t width = ListMaxLen(text, sep);
    if (text.n == 0 || width == 0) return ResultText(rt, c.mark, TextEmpty());
    TextArray items = SplitToArray(rt, text, sep);
    if (items.status) return items.status;
    LocalList l;
    if (StatusCode st = MakeList(rt, width, width, static_cast<std::uint8_t>(flags & 0xFF), &l)) return st;
    StatusCode st = ST_OK;
    for (std::uint16_t i = 0; i < items.count && st < 128; ++i) st = AddRecord(rt, l, items.items[i]);
    if (st >= 128) {
        FreeList(rt, l);
        return st;
    }
    st = ST_OK;  // a refused duplicate is no failure of the sort
    // Items joined with the separator; none before the first item or next
    // to an empty one.
    std::size_t total = 0;
    for (int pass = 0; pass < 2 && st == ST_OK; ++pass) {
        char* w = nullptr;
        if (pass == 1) {
            TextRef out;
            if (total > kMaxText) st = Failed(rt, ST_STRINGTOOLONG);
            else st = AreaAlloc(rt, total, &out);
            if (st) break;
            w = AreaLastBytes(rt);
        }
        std::size_t k = 0;
        for (std::uint16_t i = 0; i < l.count; ++i) {
            const char* r = reinterpret_cast<const char*>(RecordAt(l, i));
            std::size_t n = l.recordWidth;
            if (flags & LIST_TRIM_ITEMS)
                while (n > 0 && r[n - 1] == ' ') --n;
            if (n == 0) continue;
            if (k) {
                if (w) w[k] = sep;
                ++k;
            }
            if (w) std::memcpy(w + k, r, n);
            k += n;
        }
        total = k;
    }
    FreeList(rt, l);
    if (st) return st;
    return ResultText(rt, c.mark, AreaLast(rt));
}

}  // namespace

void ReleaseLocalLists(ExprLayer& rt) {
    for (LocalList& l : rt.funcs.lists)
        if (l.generation) FreeList(rt, l);
    rt.funcs.lists.clear();
}

// SORT$ (operation or list; ...).
StatusCode FnSort(FnCall& c) {
    ExprLayer& rt = c.rt;
    TextRef op;
    if (StatusCode st = ArgText(c.args, 1, &op)) return st;
    static const char* const kOps[] = {"NEW", "ADD", "MOVE", "GET", "KILL"};
    int which = -1;
    for (int i = 0; i < 5; ++i)
        if (op.view() == kOps[i]) which = i;
    if (which < 0) {
        if (c.args.count > 2) return ST_SINTAXERROR;
        return SortListText(c);
    }
    static const std::uint8_t kMin[] = {2, 3, 3, 2, 2}, kMax[] = {4, 3, 3, 2, 2};
    if (c.args.count < kMin[which] || c.args.count > kMax[which]) return Failed(rt, ST_SINTAXERROR);
    if (which == 0) return NewHandle(c);
    TextRef handle;
    if (StatusCode st = ArgText(c.args, 2, &handle)) return st;
    LocalList* l = nullptr;
    if (StatusCode st = FindList(rt, handle, &l)) return st;
    switch (which) {
        case 1: {
            TextRef rec;
            if (StatusCode st = ArgText(c.args, 3, &rec)) return st;
            StatusCode st = AddRecord(rt, *l, rec);
            if (st >= 128) return st;
            if (StatusCode k = ResultText(rt, c.mark, handle)) return k;
            return st;
        }
        case 2: {
            TextRef action;
            if (StatusCode st = ArgText(c.args, 3, &action)) return st;
            StatusCode result = MoveCursor(*l, ActionMask(action));
            SysSlotSet(rt, SYS_IER, static_cast<std::int16_t>(result));
            return ResultText(rt, c.mark, handle);
        }
        case 3: {
            if (l->cursor >= l->count) return ResultText(rt, c.mark, TextEmpty());
            TextRef rec{reinterpret_cast<const char*>(RecordAt(*l, l->cursor)), l->recordWidth};
            return ResultText(rt, c.mark, rec);
        }
        default:
            FreeList(rt, *l);
            return ResultText(rt, c.mark, TextEmpty());
    }
}

}  // namespace tessera
