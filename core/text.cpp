/*
 * Manages the string area, a pool block of 1024 bytes per unit that fills upward like a stack,
 * with a table of one entry per unit recording each string's start and length. AreaStart must run
 * before any allocation and sets entry 0 as a zero-length string at the base. Each allocation
 * takes the next entry and advances top by the length rounded up to 4. TakeMark and ReleaseToMark
 * drop every entry after a saved index at once. KeepResult and KeepResults copy texts built above
 * a mark down to just after it, so a routine can build scratch strings and leave only its result.
 */
#include "core/text.h"

#include <cstring>

#include "core/mem.h"
#include "core/runtime.h"

namespace tessera {

namespace {
// One zero byte: it gives the empty text a real address, and it is the C string handed back when
// TextToC cannot build one.
const char kEmpty[1] = {0};
}

TextRef TextView(const char* p, std::size_t n) {
    // A null pointer is refused rather than made a view, because a null p would read as a failed
    // text.
    if (!p) return TextFail(ST_BADINPUTDATA);
    if (n > kMaxText) return TextFail(ST_STRINGTOOLONG);
    return TextRef{p, static_cast<std::uint16_t>(n)};
}

TextRef TextEmpty() { return TextRef{kEmpty, 0}; }

TextRef TextFromC(const char* s) {
    if (!s) return TextFail(ST_BADINPUTDATA);
    return TextView(s, std::strlen(s));
}

StatusCode AreaStart(CoreLayer& rt) {
    StringArea& a = rt.area;
    std::size_t units = rt.mem.areaUnits;
    // One unit could hold nothing: entry 0 is the base string, and AreaAlloc always keeps an entry
    // past current free.
    if (units < 2) return ST_OUTOFMEMORY;
    a.data = static_cast<char*>(PoolAlloc(rt, MOD_EXECRUNTIME, units * 1024));
    if (!a.data) return ST_OUTOFMEMORY;
    a.entries = static_cast<AreaEntry*>(PoolAlloc(rt, MOD_EXECRUNTIME, units * sizeof(AreaEntry)));
    // When the entry table cannot be had, the data block is given back, so a failed start holds
    // nothing.
    if (!a.entries) {
        PoolFree(rt, MOD_EXECRUNTIME, a.data);
        a.data = nullptr;
        return ST_OUTOFMEMORY;
    }
    a.capacity = static_cast<std::uint16_t>(units);
    a.size = units * 1024;
    // Entry 0 is an empty string at the base, so releasing to mark 0 empties the area and AreaLast
    // on a fresh area yields an empty text.
    a.entries[0] = AreaEntry{a.data, 0};
    a.current = 0;
    a.top = a.data;
    return ST_OK;
}

StatusCode AreaShutdown(CoreLayer& rt) {
    StringArea& a = rt.area;
    if (a.data) {
        // A pool failure returns at once; the pointer not yet freed stays set, so a later call can
        // try again.
        if (StatusCode st = PoolFree(rt, MOD_EXECRUNTIME, a.data)) return st;
        a.data = nullptr;
    }
    if (a.entries) {
        if (StatusCode st = PoolFree(rt, MOD_EXECRUNTIME, a.entries)) return st;
        a.entries = nullptr;
    }
    a = StringArea{};
    return ST_OK;
}

AreaMark TakeMark(CoreLayer& rt) { return rt.area.current; }

// Keeps the mark's own entry, drops every later one and moves top to just past the mark's string.
// A mark above current or past capacity, or a missing table, changes nothing. The current index is
// returned either way, so comparing it with mark tells whether the release happened.
AreaMark ReleaseToMark(CoreLayer& rt, AreaMark mark) {
    StringArea& a = rt.area;
    if (!a.entries || mark >= a.capacity || mark > a.current) return a.current;
    const AreaEntry& e = a.entries[mark];
    char* top = e.start + AreaRoom(e.len);
    if (top < a.data || top >= a.data + a.size) return a.current;
    a.current = mark;
    a.top = top;
    return a.current;
}

// Needs room for the rounded length with at least one byte to spare, and a free entry past
// current. Example: n = 5 takes 8 bytes of area, while the text's length stays 5. The bytes are
// not cleared. out may be null when the caller reads the string back with AreaLast or
// AreaLastBytes.
StatusCode AreaAlloc(CoreLayer& rt, std::size_t n, TextRef* out) {
    StringArea& a = rt.area;
    if (n > kMaxText) return ST_STRINGTOOLONG;
    if (!a.entries) return ST_OUTOFMEMORY;
    std::size_t room = AreaRoom(n);
    std::size_t used = static_cast<std::size_t>(a.top - a.data);
    if (used + room >= a.size || a.current + 1 >= a.capacity) return ST_OUTOFMEMORY;
    ++a.current;
    a.entries[a.current] = AreaEntry{a.top, static_cast<std::uint16_t>(n)};
    if (out) *out = TextRef{a.top, static_cast<std::uint16_t>(n)};
    a.top += room;
    return ST_OK;
}

StatusCode AreaAllocFilled(CoreLayer& rt, std::size_t n, unsigned char fill) {
    TextRef t;
    if (StatusCode st = AreaAlloc(rt, n, &t)) return st;
    // A fill of 255 leaves the fresh bytes as they were.
    if (fill != 255 && n) std::memset(const_cast<char*>(t.p), fill, n);
    return ST_OK;
}

StatusCode AreaCopy(CoreLayer& rt, TextRef t) {
    if (StatusCode st = TextStatus(t)) return st;
    TextRef d;
    if (StatusCode st = AreaAlloc(rt, t.n, &d)) return st;
    // memmove is used because, after a release, the source can lie in the dropped part that the
    // new string now overlaps.
    if (t.n) std::memmove(const_cast<char*>(d.p), t.p, t.n);
    return ST_OK;
}

StatusCode AreaConcat(CoreLayer& rt, TextRef a, TextRef b) {
    if (StatusCode st = TextStatus(a)) return st;
    if (StatusCode st = TextStatus(b)) return st;
    TextRef d;
    if (StatusCode st = AreaAlloc(rt, std::size_t(a.n) + b.n, &d)) return st;
    char* w = const_cast<char*>(d.p);
    if (a.n) std::memmove(w, a.p, a.n);
    if (b.n) std::memmove(w + a.n, b.p, b.n);
    return ST_OK;
}

// The string of the current entry, which is the one allocated last, or the empty base string at
// mark 0.
TextRef AreaLast(CoreLayer& rt) {
    StringArea& a = rt.area;
    if (!a.entries) return TextFail(ST_OUTOFMEMORY);
    const AreaEntry& e = a.entries[a.current];
    return TextRef{e.start, e.len};
}

char* AreaLastBytes(CoreLayer& rt) {
    StringArea& a = rt.area;
    return a.entries ? a.entries[a.current].start : nullptr;
}

// Release comes first, then the copy: t usually lies in the part just released, its bytes are
// still intact, and AreaCopy moves them down to sit right after the mark. A failed t passes its
// status out through AreaCopy, with the area already released.
TextRef KeepResult(CoreLayer& rt, AreaMark mark, TextRef t) {
    ReleaseToMark(rt, mark);
    if (StatusCode st = AreaCopy(rt, t)) return TextFail(st);
    return AreaLast(rt);
}

// Two passes. Each text is first copied above everything built so far, so the release cannot
// overwrite it. After releasing to the mark, the texts are copied again in list order down to just
// after it, each landing at or below its first copy. A null entry ends the list.
StatusCode KeepResults(CoreLayer& rt, AreaMark mark, std::initializer_list<TextRef*> places) {
    for (TextRef* place : places) {
        if (!place) break;
        if (StatusCode st = AreaCopy(rt, *place)) return st;
        *place = AreaLast(rt);
    }
    AreaMark reached = rt.area.current;
    // When the release does not reach the mark, the first copies stay where they are and the call
    // still succeeds.
    if (ReleaseToMark(rt, mark) != mark || mark >= reached) return ST_OK;
    for (TextRef* place : places) {
        if (!place) break;
        if (StatusCode st = AreaCopy(rt, *place)) return st;
        *place = AreaLast(rt);
    }
    return ST_OK;
}

// Four bytes are held back, and the answer is capped at the longest text. Example: with size 2048,
// used 2040 gives 4 and used 2044 gives 0.
std::uint16_t AreaSpaceLeft(CoreLayer& rt) {
    StringArea& a = rt.area;
    if (!a.data) return 0;
    std::size_t used = static_cast<std::size_t>(a.top - a.data);
    if (used + 4 >= a.size) return 0;
    std::size_t left = a.size - used - 4;
    return left > kMaxText ? static_cast<std::uint16_t>(kMaxText) : static_cast<std::uint16_t>(left);
}

// Only a view of the unused bytes above top; nothing is allocated, so the view is good only until
// the next allocation writes there.
TextRef AreaFreeWindow(CoreLayer& rt) {
    if (!rt.area.data) return TextFail(ST_OUTOFMEMORY);
    return TextRef{rt.area.top, AreaSpaceLeft(rt)};
}

// Counts entries only, not bytes: it fails when current plus n would pass the entry capacity.
StatusCode AreaRoomFor(CoreLayer& rt, std::size_t n) {
    return std::size_t(rt.area.capacity) < std::size_t(rt.area.current) + n ? ST_OUTOFMEMORY : ST_OK;
}

// Any failure, of t or of the allocation, gives the static empty C string, so the result is never
// null. The terminator is part of the allocation, so the entry's length is t.n + 1.
const char* TextToC(CoreLayer& rt, TextRef t) {
    if (!t.ok()) return kEmpty;
    TextRef d;
    if (AreaAlloc(rt, std::size_t(t.n) + 1, &d) != ST_OK) return kEmpty;
    char* w = const_cast<char*>(d.p);
    if (t.n) std::memmove(w, t.p, t.n);
    w[t.n] = 0;
    return d.p;
}

TextRef AreaText(CoreLayer& rt, std::string_view s) {
    if (s.size() > kMaxText) return TextFail(ST_STRINGTOOLONG);
    TextRef d;
    if (StatusCode st = AreaAlloc(rt, s.size(), &d)) return TextFail(st);
    if (!s.empty()) std::memcpy(const_cast<char*>(d.p), s.data(), s.size());
    return d;
}

}  // namespace tessera
