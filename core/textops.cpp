/*
 * Text operations on counted texts: searches that can skip quoted stretches, separated lists
 * addressed by 1-based field number, key-and-value lookup, building and editing, number
 * conversion, little-endian word access and formatting. Searches and slices never allocate; they
 * return positions (kNotFound when nothing matches) or views into their input. Most routines that
 * build take an area mark first, build scratch strings above it and end with KeepResult, so only
 * their result stays above the mark. A failed input text passes its status through.
 */
#include "core/textops.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

#include "core/errors.h"
#include "core/runtime.h"

namespace tessera {

namespace {

inline bool IsQuote(char c) { return c == '\'' || c == '"'; }

// No bounds check: callers pass a position and length already inside t.
inline TextRef Piece(TextRef t, std::size_t pos, std::size_t len) {
    return TextRef{t.p + pos, static_cast<std::uint16_t>(len)};
}

// A zero-length view just past the last byte, used for fields and slices beyond the end, so the
// result still points into the input.
inline TextRef EndView(TextRef t) { return TextRef{t.p + t.n, 0}; }

// ASCII letters only; every other byte, including those above 127, passes unchanged.
inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Builds a result of n bytes and hands back a writable pointer to it.
char* Build(CoreLayer& rt, std::size_t n, StatusCode* st) {
    TextRef d;
    *st = AreaAlloc(rt, n, &d);
    return *st ? nullptr : const_cast<char*>(d.p);
}

// One field of a list starting at pos: its length, and where the next starts
// (kNotFound when no separator follows).
struct Field {
    std::size_t len;
    std::size_t next;
};

// A NUL separator is searched plainly; any other separator is skipped inside matching quotes.
// Example: in "a,'b,c',d", the field from 2 is 'b,c' (length 5) and the next starts at 8.
Field ScanField(TextRef list, char sep, std::size_t pos) {
    std::uint16_t end = FindChar(list, sep, pos, sep == '\0' ? SEARCH_PLAIN : SEARCH_QUOTES);
    if (end == kNotFound) return Field{list.n - pos, kNotFound};
    return Field{end - pos, std::size_t(end) + 1};
}

// Offset and length of field n (n >= 1); offset is the text's length past the end.
bool LocateField(TextRef list, char sep, int n, std::size_t* off, std::size_t* len) {
    std::size_t pos = 0;
    for (int i = 1; i < n; ++i) {
        Field f = ScanField(list, sep, pos);
        // Running out before field n gives the end as offset with length 0. The result is true
        // only for the empty field right after a trailing separator: in "a,b,", field 3 gives true
        // and field 4 false, both at offset 4.
        if (f.next == kNotFound || f.next >= list.n) {
            *off = list.n;
            *len = 0;
            return f.next != kNotFound && i + 1 == n;  // the trailing empty field exists
        }
        pos = f.next;
    }
    *off = pos;
    *len = ScanField(list, sep, pos).len;
    return true;
}

}  // namespace

// ---- Search ---------------------------------------------------------------------------

std::uint16_t FindChar(TextRef t, char c, std::size_t start, int mode) {
    // An out-of-range start and a failed text both give kNotFound, so callers may step start past
    // the end freely.
    if (!t.ok() || start >= t.n) return kNotFound;
    const char* p = t.p;
    std::size_t n = t.n;
    if (mode == SEARCH_PLAIN) {
        const void* hit = std::memchr(p + start, c, n - start);
        return hit ? static_cast<std::uint16_t>(static_cast<const char*>(hit) - p) : kNotFound;
    }
    // Quote mode searches each unquoted stretch up to the next quote byte, then jumps past the
    // matching quote of the same kind. An unclosed quote ends the search, and since stretches
    // exclude quote bytes, a quote character is never found in this mode. Example: ',' in
    // "'x,y',z" is found at 5.
    std::size_t pos = start;
    while (pos < n) {
        std::size_t q = pos;
        while (q < n && !IsQuote(p[q])) ++q;
        if (const void* hit = std::memchr(p + pos, c, q - pos))
            return static_cast<std::uint16_t>(static_cast<const char*>(hit) - p);
        if (q >= n) return kNotFound;
        const void* close = q + 1 < n ? std::memchr(p + q + 1, p[q], n - q - 1) : nullptr;
        if (!close) return kNotFound;
        pos = static_cast<std::size_t>(static_cast<const char*>(close) - p) + 1;
    }
    return kNotFound;
}

// One FindChar scan per byte of set, keeping the smallest position; an empty set finds nothing.
std::uint16_t FindAnyChar(TextRef t, TextRef set, std::size_t start, int mode) {
    if (!t.ok() || !set.ok()) return kNotFound;
    std::uint16_t best = kNotFound;
    for (std::size_t i = 0; i < set.n; ++i) {
        std::uint16_t at = FindChar(t, set.p[i], start, mode);
        if (at != kNotFound && (best == kNotFound || at < best)) best = at;
    }
    return best;
}

// Steps forward from hit to hit and keeps the last, so the mode's quote rules apply just as in
// FindChar.
std::uint16_t FindLastChar(TextRef t, char c, int mode) {
    std::uint16_t last = kNotFound;
    for (std::uint16_t at = FindChar(t, c, 0, mode); at != kNotFound; at = FindChar(t, c, at + 1u, mode))
        last = at;
    return last;
}

std::uint16_t FindLastAnyChar(TextRef t, TextRef set, int mode) {
    std::uint16_t last = kNotFound;
    for (std::uint16_t at = FindAnyChar(t, set, 0, mode); at != kNotFound;
         at = FindAnyChar(t, set, at + 1u, mode))
        last = at;
    return last;
}

// Candidates are hits of the first byte under the mode's quote rules. Only that byte must lie
// outside quotes; the rest is compared raw. An empty sub finds nothing.
std::uint16_t FindText(TextRef t, TextRef sub, std::size_t start, int mode) {
    if (!t.ok() || !sub.ok() || sub.n == 0 || t.n < sub.n) return kNotFound;
    for (std::uint16_t at = FindChar(t, sub.p[0], start, mode); at != kNotFound;
         at = FindChar(t, sub.p[0], at + 1u, mode)) {
        if (std::size_t(at) + sub.n > t.n) return kNotFound;
        if (std::memcmp(t.p + at, sub.p, sub.n) == 0) return at;
    }
    return kNotFound;
}

// Counts matches that do not overlap, resuming after each one: "aa" occurs twice in "aaaa".
std::uint16_t CountText(TextRef t, TextRef sub, int mode) {
    std::uint16_t count = 0;
    for (std::uint16_t at = FindText(t, sub, 0, mode); at != kNotFound;
         at = FindText(t, sub, std::size_t(at) + sub.n, mode))
        ++count;
    return count;
}

int CompareBytes(const void* a, const void* b, std::size_t n) {
    // Null pointers give the status ST_STROUTBOUND instead of -1, 0 or 1, so callers must tell it
    // apart from a comparison result.
    if (!a || !b) return ST_STROUTBOUND;
    int r = n ? std::memcmp(a, b, n) : 0;
    return r > 0 ? 1 : r < 0 ? -1 : 0;
}

// Compares bytes on the common prefix, then puts the shorter text first, so "ab" < "abc". With a
// null pointer only the lengths decide.
int CompareTexts(TextRef a, TextRef b) {
    std::size_t n = std::min(a.n, b.n);
    int r = (n && a.p && b.p) ? std::memcmp(a.p, b.p, n) : 0;
    if (r) return r > 0 ? 1 : -1;
    return a.n > b.n ? 1 : a.n < b.n ? -1 : 0;
}

std::uint16_t FindEqualItem(const void* records, std::size_t count, const void* record,
                            std::size_t size) {
    if (!records || !record) return kNotFound;
    auto* base = static_cast<const unsigned char*>(records);
    // The index is capped below kNotFound, so a hit fits in 16 bits and never equals the not-found
    // value.
    for (std::size_t i = 0; i < count && i < kNotFound; ++i)
        if (std::memcmp(base + i * size, record, size) == 0) return static_cast<std::uint16_t>(i);
    return kNotFound;
}

std::uint16_t FindFreeWord(const std::uint32_t* words, std::size_t count) {
    if (!words) return kNotFound;
    for (std::size_t i = 0; i < count && i < kNotFound; ++i)
        if (words[i] == 0) return static_cast<std::uint16_t>(i);
    return kNotFound;
}

// ---- Lists ------------------------------------------------------------------------------

TextRef ListField(TextRef list, char sep, int n) {
    // A failed list passes through. An n of 0 or less gives an empty view at the start, and an n
    // past the last field gives an empty view at the end.
    if (!list.ok()) return list;
    if (n <= 0) return TextRef{list.p, 0};
    std::size_t off, len;
    LocateField(list, sep, n, &off, &len);
    return Piece(list, off, len);
}

std::uint16_t ListCount(TextRef list, char sep) {
    if (!list.ok() || list.n == 0) return 0;
    std::size_t count = 0, pos = 0;
    while (pos < list.n) {
        ++count;
        Field f = ScanField(list, sep, pos);
        if (f.next == kNotFound) break;
        pos = f.next;
    }
    // A trailing separator adds the empty field after it. "a,b," has 3 fields, "a,b" has 2, ","
    // has 2 and an empty list has 0. This test looks only at the last byte, not at quotes.
    if (list.p[list.n - 1] == sep) ++count;
    return static_cast<std::uint16_t>(count);
}

std::uint16_t ListFind(TextRef list, TextRef item, char sep) {
    // The 1-based number of the first field equal to item byte for byte, with case and quotes
    // counting, or 0 when none is. The loop stops once fewer bytes remain than item has.
    if (!list.ok() || !item.ok() || list.n < item.n) return 0;
    std::size_t pos = 0, index = 0;
    while (pos < list.n && list.n - pos >= item.n) {
        ++index;
        Field f = ScanField(list, sep, pos);
        if (f.len == item.n && std::memcmp(list.p + pos, item.p, item.n) == 0)
            return static_cast<std::uint16_t>(index);
        if (f.next == kNotFound) break;
        pos = f.next;
    }
    return 0;
}

// The rest of the list after the first field's separator, as a view. With a single field it is an
// empty view at the end.
TextRef ListNextField(TextRef list, char sep) {
    if (!list.ok()) return list;
    Field f = ScanField(list, sep, 0);
    if (f.next == kNotFound) return EndView(list);
    return Piece(list, f.next, list.n - f.next);
}

// CleanValue builds a scratch string that is released before returning, so the area ends as it
// began. Yes-words read as 1, and larger numbers keep only their low 16 bits.
std::int16_t ListFieldInt(CoreLayer& rt, TextRef list, char sep, int n) {
    AreaMark m = TakeMark(rt);
    std::int16_t v = TextToInt(CleanValue(rt, ListField(list, sep, n)));
    ReleaseToMark(rt, m);
    return v;
}

TextRef ListSetField(CoreLayer& rt, TextRef list, TextRef value, char sep, int n) {
    if (StatusCode st = TextStatus(list)) return TextFail(st);
    if (StatusCode st = TextStatus(value)) return TextFail(st);
    AreaMark m = TakeMark(rt);
    std::size_t c = ListCount(list, sep);
    // An n of 0 or less appends. An empty list counts as one empty field (c1), so setting its
    // field 1 gives just the value.
    if (n <= 0) n = static_cast<int>(c) + 1;
    std::size_t c1 = std::max<std::size_t>(c, 1);
    StatusCode st;
    // Beyond the last field, the list is padded with one separator per missing field before the
    // value: "a,b" with n 4 and value x becomes "a,b,,x".
    if (std::size_t(n) > c1) {
        std::size_t seps = n - c1;
        char* w = Build(rt, list.n + seps + value.n, &st);
        if (!w) return KeepResult(rt, m, TextFail(st));
        std::memcpy(w, list.p, list.n);
        std::memset(w + list.n, sep, seps);
        if (value.n) std::memcpy(w + list.n + seps, value.p, value.n);
        return KeepResult(rt, m, AreaLast(rt));
    }
    // Inside the list, the bytes before and after field n are copied around the new value.
    std::size_t off, len;
    LocateField(list, sep, n, &off, &len);
    char* w = Build(rt, list.n - len + value.n, &st);
    if (!w) return KeepResult(rt, m, TextFail(st));
    std::memcpy(w, list.p, off);
    if (value.n) std::memcpy(w + off, value.p, value.n);
    std::memcpy(w + off + value.n, list.p + off + len, list.n - off - len);
    return KeepResult(rt, m, AreaLast(rt));
}

TextRef ListDeleteField(CoreLayer& rt, TextRef list, char sep, int n) {
    if (StatusCode st = TextStatus(list)) return TextFail(st);
    AreaMark m = TakeMark(rt);
    std::size_t c = ListCount(list, sep);
    if (n <= 0) n = static_cast<int>(c) + 1;
    std::size_t c1 = std::max<std::size_t>(c, 1);
    // An n out of range, including 0 or less (turned into count + 1), returns an unchanged copy.
    if (std::size_t(n) > c1) return KeepResult(rt, m, list);
    // A single-field list becomes empty, with no separator left behind.
    if (c1 == 1) return KeepResult(rt, m, TextEmpty());
    std::size_t off, len;
    LocateField(list, sep, n, &off, &len);
    // The field goes with the separator before it; the first field with the one after it.
    std::size_t from = n == 1 ? 0 : off - 1;
    // Examples on "a,b,c" (the cut runs from from up to, not including, to): field 2 cuts 1 to 3
    // and gives "a,c"; field 1 cuts 0 to 2 and gives "b,c"; field 3 cuts 3 to 5 and gives "a,b".
    std::size_t to = n == 1 ? off + len + 1 : off + len;
    StatusCode st;
    char* w = Build(rt, list.n - (to - from), &st);
    if (!w) return KeepResult(rt, m, TextFail(st));
    std::memcpy(w, list.p, from);
    std::memcpy(w + from, list.p + to, list.n - to);
    return KeepResult(rt, m, AreaLast(rt));
}

TextRef ListAppendField(CoreLayer& rt, TextRef list, TextRef value, char sep) {
    // An empty list has count 0, so the value replaces its single empty field with no separator in
    // front.
    return ListSetField(rt, list, value, sep, ListCount(list, sep) + 1);
}

std::uint16_t ListMaxLen(TextRef list, char sep) {
    std::uint16_t best = 0;
    std::uint16_t c = ListCount(list, sep);
    // Lengths are measured after Unquote, so surrounding quotes do not count.
    for (int i = 1; i <= c; ++i) best = std::max(best, Unquote(ListField(list, sep, i)).n);
    return best;
}

std::uint16_t ListMinLen(TextRef list, char sep) {
    if (!list.ok()) return 0;
    // Starts from the whole length, which no field can exceed; an empty list gives 0.
    std::uint16_t best = list.n;
    std::uint16_t c = ListCount(list, sep);
    for (int i = 1; i <= c; ++i) best = std::min(best, Unquote(ListField(list, sep, i)).n);
    return best;
}

TextRef ListUnion(CoreLayer& rt, TextRef a, char sepA, TextRef b, char sepB) {
    if (StatusCode st = TextStatus(a)) return TextFail(st);
    if (StatusCode st = TextStatus(b)) return TextFail(st);
    AreaMark m = TakeMark(rt);
    // Starts from a and appends each field of b not in a, joined with sepA. Membership is tested
    // against a as given, so a field repeated in b is added each time it appears. Each step
    // concatenates into a new scratch string, and only the last one is kept.
    TextRef out = a;
    const char sepText[1] = {sepA};
    std::uint16_t cb = ListCount(b, sepB);
    for (int i = 1; i <= cb; ++i) {
        TextRef f = ListField(b, sepB, i);
        if (ListFind(a, f, sepA)) continue;
        // The first added field gets no separator in front while the result is still empty.
        if (out.n) {
            if (StatusCode st = AreaConcat(rt, out, TextRef{sepText, 1})) return KeepResult(rt, m, TextFail(st));
            out = AreaLast(rt);
        }
        if (StatusCode st = AreaConcat(rt, out, f)) return KeepResult(rt, m, TextFail(st));
        out = AreaLast(rt);
    }
    return KeepResult(rt, m, out);
}

TextRef ListMinus(CoreLayer& rt, TextRef a, char sepA, TextRef b, char sepB) {
    if (StatusCode st = TextStatus(a)) return TextFail(st);
    if (StatusCode st = TextStatus(b)) return TextFail(st);
    AreaMark m = TakeMark(rt);
    // Keeps a's fields that b lacks, in a's order. The first flag, rather than out's length,
    // decides the separator, so an empty kept field still holds its place.
    TextRef out = TextEmpty();
    bool first = true;
    const char sepText[1] = {sepA};
    std::uint16_t ca = ListCount(a, sepA);
    for (int i = 1; i <= ca; ++i) {
        TextRef f = ListField(a, sepA, i);
        if (ListFind(b, f, sepB)) continue;
        if (!first) {
            if (StatusCode st = AreaConcat(rt, out, TextRef{sepText, 1})) return KeepResult(rt, m, TextFail(st));
            out = AreaLast(rt);
        }
        if (StatusCode st = AreaConcat(rt, out, f)) return KeepResult(rt, m, TextFail(st));
        out = AreaLast(rt);
        first = false;
    }
    return KeepResult(rt, m, out);
}

// Each comma field is a from-to range, its ends taken from the first and last '-' fields, so a
// plain number is both ends. Example: in "1-3,7,10-12", 7 gives 2 and 5 gives 0.
std::uint16_t RangeListFind(TextRef ranges, std::int64_t value) {
    std::uint16_t c = ListCount(ranges, ',');
    for (int i = 1; i <= c; ++i) {
        TextRef r = ListField(ranges, ',', i);
        std::int64_t from = TextToInt64(ListField(r, '-', 1));
        std::int64_t to = TextToInt64(ListField(r, '-', ListCount(r, '-')));
        if (from <= value && value <= to) return static_cast<std::uint16_t>(i);
    }
    return 0;
}

TextArray SplitToArray(CoreLayer& rt, TextRef list, char sep) {
    TextArray arr;
    if (StatusCode st = TextStatus(list)) {
        arr.status = st;
        return arr;
    }
    std::uint16_t c = ListCount(list, sep);
    // The item table is carved from one area string with alignment slack, and its start is rounded
    // up to TextRef alignment. The items are views into list, so list must stay alive, and the
    // table lasts only until the area is released below it.
    std::size_t bytes = std::size_t(c) * sizeof(TextRef) + alignof(TextRef);
    TextRef block;
    if (StatusCode st = AreaAlloc(rt, bytes, &block)) {
        arr.status = st;
        return arr;
    }
    auto addr = reinterpret_cast<std::uintptr_t>(block.p);
    addr = (addr + alignof(TextRef) - 1) / alignof(TextRef) * alignof(TextRef);
    arr.items = reinterpret_cast<TextRef*>(addr);
    std::size_t pos = 0;
    for (std::uint16_t i = 0; i < c; ++i) {
        // Fields past the text's end, such as the empty one after a trailing separator, become
        // empty views at the end: "a," gives "a" and "".
        if (pos >= list.n) {
            new (&arr.items[i]) TextRef{list.p + list.n, 0};
            continue;
        }
        Field f = ScanField(list, sep, pos);
        new (&arr.items[i]) TextRef(Piece(list, pos, f.len));
        pos = f.next == kNotFound ? list.n : f.next;
    }
    arr.count = c;
    return arr;
}

TextRef ArrayItem(const TextArray& arr, int n) {
    // Numbering is 1-based; out of range gives the empty text, not a failure.
    if (!arr.items || n < 1 || n > arr.count) return TextEmpty();
    return arr.items[n - 1];
}

// ---- Key-and-value texts ----------------------------------------------------------

KeySpan TextKeyFind(TextRef text, TextRef key, int flags) {
    KeySpan none;
    if (!text.ok() || !key.ok() || key.n == 0) return none;
    bool nulList = flags & KEY_NUL_LIST;
    int mode = nulList ? SEARCH_PLAIN : SEARCH_QUOTES;
    // The key must be followed directly by the connector, and every ':' match is tried before any
    // '=' match. The key must start the text or follow a boundary byte: ':', space, '&', '/' or
    // NUL, or only NUL with KEY_NUL_LIST. The value runs to the next such byte outside quotes, to
    // the next NUL in a NUL list, or to the end.
    for (char conn : {':', '='}) {
        std::size_t from = 0;
        while (true) {
            std::uint16_t d = FindText(text, key, from, mode);
            if (d == kNotFound) break;
            // Resuming one past the hit lets a key found inside a longer name be skipped while the
            // search goes on.
            from = std::size_t(d) + 1;
            std::size_t after = std::size_t(d) + key.n;
            // A key at the very end, with no byte after it, does not match.
            if (after >= text.n || text.p[after] != conn) continue;
            if (d > 0) {
                char before = text.p[d - 1];
                bool boundary = nulList ? before == '\0'
                                        : (before == ':' || before == ' ' || before == '&' ||
                                           before == '/' || before == '\0');
                if (!boundary) continue;
            }
            // Example: key "B" in "A:1 B=x y" has no ':' match; with '=' it sits at 4 after a
            // space, so the span is position 6, length 1 ("x").
            std::size_t start = after + 1;
            std::uint16_t end;
            if (nulList) {
                end = FindChar(text, '\0', start, SEARCH_PLAIN);
            } else {
                static const char kEnds[] = {':', ' ', '&', '/'};
                end = FindAnyChar(text, TextRef{kEnds, 4}, start, SEARCH_QUOTES);
            }
            std::size_t stop = end == kNotFound ? text.n : end;
            return KeySpan{static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(stop - start)};
        }
    }
    return none;
}

TextRef TextKeyValue(CoreLayer& rt, TextRef text, TextRef key) {
    if (StatusCode st = TextStatus(text)) return TextFail(st);
    AreaMark m = TakeMark(rt);
    KeySpan s = TextKeyFind(text, key);
    // A missing key gives an empty text, not a failure; a found value goes through CleanValue.
    if (s.pos == kNotFound) return KeepResult(rt, m, TextEmpty());
    return KeepResult(rt, m, CleanValue(rt, Piece(text, s.pos, s.len)));
}

TextRef TextKeyRaw(CoreLayer& rt, TextRef text, TextRef key, int flags) {
    if (StatusCode st = TextStatus(text)) return TextFail(st);
    AreaMark m = TakeMark(rt);
    KeySpan s = TextKeyFind(text, key);
    if (s.pos == kNotFound) return KeepResult(rt, m, TextEmpty());
    TextRef v = Piece(text, s.pos, s.len);
    // Bit 1 of flags only asks for unquoting here; TextKeyFind is called without these flags.
    return KeepResult(rt, m, (flags & 1) ? Unquote(v) : v);
}

StatusCode TextKeyCopy(CoreLayer& rt, TextRef text, TextRef key) {
    if (StatusCode st = TextStatus(text)) return st;
    KeySpan s = TextKeyFind(text, key);
    // A missing key is ST_UNDEFINED. The value is pushed as a new area string with no mark
    // handling, for the caller to fetch with AreaLast, and a key containing '%' keeps the value's
    // quotes.
    if (s.pos == kNotFound) return ST_UNDEFINED;
    TextRef v = Piece(text, s.pos, s.len);
    if (FindChar(key, '%') == kNotFound) v = Unquote(v);
    return AreaCopy(rt, v);
}

TextRef NameValueText(CoreLayer& rt, TextRef name, TextRef value) {
    if (StatusCode st = TextStatus(name)) return TextFail(st);
    if (StatusCode st = TextStatus(value)) return TextFail(st);
    // Both parts must be nonempty; the result is name=value.
    if (name.n == 0 || value.n == 0) return TextFail(ST_BADINPUTDATA);
    AreaMark m = TakeMark(rt);
    StatusCode st;
    char* w = Build(rt, std::size_t(name.n) + 1 + value.n, &st);
    if (!w) return KeepResult(rt, m, TextFail(st));
    std::memcpy(w, name.p, name.n);
    w[name.n] = '=';
    std::memcpy(w + name.n + 1, value.p, value.n);
    return KeepResult(rt, m, AreaLast(rt));
}

// ---- Building and changing text ---------------------------------------------------

TextRef TextCoalesce(TextRef a, TextRef b) { return a.n != 0 ? a : b; }

TextRef JoinWith(CoreLayer& rt, TextRef a, TextRef sep, TextRef b) {
    if (StatusCode st = TextStatus(a)) return TextFail(st);
    if (StatusCode st = TextStatus(sep)) return TextFail(st);
    if (StatusCode st = TextStatus(b)) return TextFail(st);
    AreaMark m = TakeMark(rt);
    // The separator goes in only when both sides are nonempty: "a", "-" and "" give "a".
    if (a.n && b.n) {
        if (StatusCode st = AreaConcat(rt, a, sep)) return KeepResult(rt, m, TextFail(st));
        a = AreaLast(rt);
    }
    if (StatusCode st = AreaConcat(rt, a, b)) return KeepResult(rt, m, TextFail(st));
    return KeepResult(rt, m, AreaLast(rt));
}

TextRef SubText(TextRef t, int start, std::uint16_t count) {
    if (!t.ok()) return t;
    // A negative start counts back from the end and ignores count: -3 on "abcdef" gives "def", and
    // -9 gives the whole text.
    if (start < 0) {
        int s = std::max(int(t.n) + start, 0);
        return Piece(t, s, t.n - s);
    }
    if (std::size_t(start) >= t.n) return EndView(t);
    std::size_t avail = t.n - start;
    // A count of 0xFFFF, or more than is left, takes the rest.
    std::size_t len = (count == 0xFFFF || count > avail) ? avail : count;
    return Piece(t, start, len);
}

// Writes over dest's own bytes and never grows it; the copy is clipped at dest's end. Example:
// dest "abcdef", src "XYZ" and offset -2 give offset 4 and "abcdXY".
StatusCode PutText(TextRef dest, TextRef src, int offset) {
    if (StatusCode st = TextStatus(dest)) return st;
    if (StatusCode st = TextStatus(src)) return st;
    if (offset < 0) offset = std::max(int(dest.n) + offset, 0);
    if (std::size_t(offset) >= dest.n) return ST_OK;
    std::size_t len = std::min<std::size_t>(src.n, dest.n - offset);
    if (len) std::memmove(const_cast<char*>(dest.p) + offset, src.p, len);
    return ST_OK;
}

// The same overlay on a fresh copy, leaving dest itself unchanged; a failed dest passes its status
// out through AreaCopy.
TextRef OverlayText(CoreLayer& rt, TextRef dest, TextRef src, int offset) {
    if (StatusCode st = TextStatus(src)) return TextFail(st);
    AreaMark m = TakeMark(rt);
    if (StatusCode st = AreaCopy(rt, dest)) return KeepResult(rt, m, TextFail(st));
    TextRef copy = AreaLast(rt);
    PutText(copy, src, offset);
    return KeepResult(rt, m, copy);
}

TextRef RepeatText(CoreLayer& rt, TextRef t, std::size_t times) {
    if (StatusCode st = TextStatus(t)) return TextFail(st);
    // The product is checked by division before multiplying; times 0 gives an empty string.
    if (t.n && times > kMaxText / t.n) return TextFail(ST_STRINGTOOLONG);
    AreaMark m = TakeMark(rt);
    StatusCode st;
    char* w = Build(rt, t.n * times, &st);
    if (!w) return KeepResult(rt, m, TextFail(st));
    for (std::size_t i = 0; i < times; ++i) std::memcpy(w + i * t.n, t.p, t.n);
    return KeepResult(rt, m, AreaLast(rt));
}

// Allocates without a mark, so the new entry simply stays on top.
TextRef CharText(CoreLayer& rt, char c) {
    StatusCode st;
    char* w = Build(rt, 1, &st);
    if (!w) return TextFail(st);
    *w = c;
    return AreaLast(rt);
}

TextRef TrimText(TextRef t, int flags, TextRef set) {
    if (!t.ok()) return t;
    // A failed set falls back to space and tab.
    if (!set.ok()) set = TextRef{" \t", 2};
    auto inSet = [&](char c) { return std::memchr(set.p, c, set.n) != nullptr; };
    std::size_t b = 0, e = t.n;
    if (flags & TRIM_LEADING)
        while (b < e && inSet(t.p[b])) ++b;
    if (flags & TRIM_TRAILING)
        while (e > b && inSet(t.p[e - 1])) --e;
    return Piece(t, b, e - b);
}

TextRef TrimText(TextRef t, int flags) { return TrimText(t, flags, TextRef{" \t", 2}); }

TextRef Unquote(TextRef t) {
    // Only a pair of the same quote at both ends is removed, as a view; a lone quote byte is left
    // as it is.
    if (!t.ok() || t.n < 2) return t;
    char q = t.p[0];
    if (IsQuote(q) && t.p[t.n - 1] == q) return Piece(t, 1, t.n - 2);
    return t;
}

TextRef CleanValue(CoreLayer& rt, TextRef t) {
    if (StatusCode st = TextStatus(t)) return TextFail(st);
    // When trimming and unquoting removed nothing, the value is uppercased. Otherwise, as for a
    // quoted 'abc', the trimmed and unquoted bytes are copied with their case kept.
    TextRef v = Unquote(TrimText(t, TRIM_BOTH));
    if (v.n == t.n) return ChangeCase(rt, v, CASE_UPPER);
    AreaMark m = TakeMark(rt);
    return KeepResult(rt, m, v);
}

TextRef ChangeCase(CoreLayer& rt, TextRef t, int mode) {
    if (StatusCode st = TextStatus(t)) return TextFail(st);
    AreaMark m = TakeMark(rt);
    if (StatusCode st = AreaCopy(rt, t)) return KeepResult(rt, m, TextFail(st));
    char* w = AreaLastBytes(rt);
    // Converts the fresh copy in place, and any mode other than CASE_UPPER lowers. The copy is the
    // only entry above the mark, so no KeepResult is needed.
    for (std::size_t i = 0; i < t.n; ++i) w[i] = mode == CASE_UPPER ? Upper(w[i]) : Lower(w[i]);
    return AreaLast(rt);
}

TextRef TranslateChars(CoreLayer& rt, TextRef t, TextRef from, TextRef to) {
    if (StatusCode st = TextStatus(t)) return TextFail(st);
    if (StatusCode st = TextStatus(from)) return TextFail(st);
    if (StatusCode st = TextStatus(to)) return TextFail(st);
    if (StatusCode st = AreaCopy(rt, t)) return TextFail(st);
    char* w = AreaLastBytes(rt);
    for (std::size_t i = 0; i < t.n; ++i) {
        // Each byte found in from becomes the byte at the same position in to, and the first
        // occurrence in from decides. Bytes whose position lies past to's end stay. Example: from
        // "abc" and to "xy" map a to x and b to y, and leave c.
        const void* hit = std::memchr(from.p, w[i], from.n);
        if (!hit) continue;
        std::size_t k = static_cast<std::size_t>(static_cast<const char*>(hit) - from.p);
        if (k < to.n) w[i] = to.p[k];
    }
    return AreaLast(rt);
}

TextRef KeepChars(CoreLayer& rt, TextRef t, TextRef set) {
    if (StatusCode st = TextStatus(t)) return TextFail(st);
    if (StatusCode st = TextStatus(set)) return TextFail(st);
    if (StatusCode st = AreaCopy(rt, t)) return TextFail(st);
    char* w = AreaLastBytes(rt);
    std::size_t k = 0;
    for (std::size_t i = 0; i < t.n; ++i)
        if (std::memchr(set.p, w[i], set.n)) w[k++] = w[i];
    // last - 1 is the entry below the copy, so the release puts top back at the copy's start,
    // where the new allocation then begins.
    AreaMark last = TakeMark(rt);
    ReleaseToMark(rt, static_cast<AreaMark>(last - 1));
    AreaAlloc(rt, k, nullptr);  // the same start, shortened
    return AreaLast(rt);
}

TextRef ReplaceAll(CoreLayer& rt, TextRef t, TextRef find, TextRef repl, int mode) {
    if (StatusCode st = TextStatus(t)) return TextFail(st);
    if (StatusCode st = TextStatus(find)) return TextFail(st);
    if (StatusCode st = TextStatus(repl)) return TextFail(st);
    AreaMark m = TakeMark(rt);
    if (find.n == 0) return KeepResult(rt, m, t);
    // A quote byte is never found in quote mode, so a search for one runs plainly.
    if (find.n == 1 && IsQuote(find.p[0])) mode = SEARCH_PLAIN;
    std::size_t count = CountText(t, find, mode);
    // The length is known in advance because CountText and the loop below find the same matches.
    // Example: "a.b.c" with "." and "--" has 2 matches and gives 5 - 2 + 4 = 7 bytes, "a--b--c".
    std::size_t len = t.n - count * find.n + count * repl.n;
    StatusCode st;
    char* w = len > kMaxText ? nullptr : Build(rt, len, &st);
    // A result past 65535 bytes and a full area are both recorded as an error under MOD_STRCONCAT
    // before the failure is returned.
    if (!w) {
        st = len > kMaxText ? ST_STRINGTOOLONG : st;
        RecordError(rt, 1, MOD_STRCONCAT, ST_MEMTESTERROR, 0);
        return KeepResult(rt, m, TextFail(st));
    }
    std::size_t from = 0, out = 0;
    for (std::uint16_t at = FindText(t, find, 0, mode); at != kNotFound;
         at = FindText(t, find, from, mode)) {
        std::memcpy(w + out, t.p + from, at - from);
        out += at - from;
        if (repl.n) std::memcpy(w + out, repl.p, repl.n);
        out += repl.n;
        from = std::size_t(at) + find.n;
    }
    std::memcpy(w + out, t.p + from, t.n - from);
    return KeepResult(rt, m, AreaLast(rt));
}

TextRef ReplaceTokens(CoreLayer& rt, TextRef t, TextRef search, TextRef repl) {
    if (StatusCode st = TextStatus(t)) return TextFail(st);
    if (StatusCode st = TextStatus(search)) return TextFail(st);
    if (StatusCode st = TextStatus(repl)) return TextFail(st);
    AreaMark m = TakeMark(rt);
    // search is cut into repl.n equal pieces of search.n / repl.n bytes, and piece i is replaced
    // everywhere by byte i of repl. There is one pass per piece on the previous pass's result, so
    // a later piece can match bytes an earlier pass produced, and bytes past the last whole piece
    // are ignored. Example: "aabb" and "xy" turn aa into x and bb into y. An empty repl, or one
    // longer than search, changes nothing.
    if (repl.n == 0 || search.n / repl.n == 0) return KeepResult(rt, m, t);
    std::size_t piece = search.n / repl.n;
    TextRef cur = t;
    for (std::size_t i = 0; i < repl.n; ++i) {
        cur = ReplaceAll(rt, cur, Piece(search, i * piece, piece), Piece(repl, i, 1), SEARCH_PLAIN);
        if (!cur.ok()) return KeepResult(rt, m, cur);
    }
    return KeepResult(rt, m, cur);
}

TextRef CollapseRuns(CoreLayer& rt, TextRef t, char c) {
    if (StatusCode st = TextStatus(t)) return TextFail(st);
    AreaMark m = TakeMark(rt);
    if (StatusCode st = AreaCopy(rt, t)) return KeepResult(rt, m, TextFail(st));
    char* w = AreaLastBytes(rt);
    std::size_t k = 0;
    for (std::size_t i = 0; i < t.n; ++i) {
        // A byte c is dropped when the last byte kept is also c: "a,,,b" with ',' gives "a,b".
        if (w[i] == c && k > 0 && w[k - 1] == c) continue;
        w[k++] = w[i];
    }
    return KeepResult(rt, m, TextRef{w, static_cast<std::uint16_t>(k)});
}

// Brackets close with their partner; any other byte, quotes included, closes with itself.
char ClosingByte(char open) {
    switch (open) {
        case '[': return ']';
        case '(': return ')';
        case '{': return '}';
        case '<': return '>';
        default: return open;
    }
}

TextRef Enclose(CoreLayer& rt, TextRef t, char open) {
    if (StatusCode st = TextStatus(t)) return TextFail(st);
    AreaMark m = TakeMark(rt);
    StatusCode st;
    char* w = Build(rt, std::size_t(t.n) + 2, &st);
    if (!w) return KeepResult(rt, m, TextFail(st));
    w[0] = open;
    if (t.n) std::memcpy(w + 1, t.p, t.n);
    w[t.n + 1] = ClosingByte(open);
    return KeepResult(rt, m, AreaLast(rt));
}

int IsEnclosed(TextRef t, char open) {
    // At least two bytes are needed, so a single quote byte does not count as enclosed.
    return t.ok() && t.n > 1 && t.p[0] == open && t.p[t.n - 1] == ClosingByte(open);
}

TextRef QuoteText(CoreLayer& rt, TextRef t, char quote) {
    if (StatusCode st = TextStatus(t)) return TextFail(st);
    // Encloses with quote when the text lacks it, otherwise with the other quote kind when that is
    // absent; a text holding both fails. Any quote byte other than the apostrophe has the
    // apostrophe as its alternative.
    char other = quote == '\'' ? '"' : '\'';
    if (FindChar(t, quote) == kNotFound) return Enclose(rt, t, quote);
    if (FindChar(t, other) == kNotFound) return Enclose(rt, t, other);
    return TextFail(ST_BADINPUTDATA);
}

TextRef Bracketed(CoreLayer& rt, TextRef t, char open) {
    if (StatusCode st = TextStatus(t)) return TextFail(st);
    AreaMark m = TakeMark(rt);
    char close = ClosingByte(open);
    std::uint16_t d = FindChar(t, open);
    if (d == kNotFound) return KeepResult(rt, m, TextEmpty());
    // From the first opening byte, each closing byte is tried in turn, and the first candidate
    // holding as many opens as closes is returned; for quotes the first pair wins. Example:
    // "f(a(b)c)d" tries "a(b", then returns "a(b)c". No match gives an empty text.
    std::uint16_t e = FindChar(t, close, d + 1u);
    const char o1[1] = {open}, k1[1] = {close};
    while (e != kNotFound) {
        TextRef cand = Piece(t, d + 1u, e - d - 1u);
        if (open == close || CountText(cand, TextRef{o1, 1}) == CountText(cand, TextRef{k1, 1}))
            return KeepResult(rt, m, cand);
        e = FindChar(t, close, e + 1u);
    }
    return KeepResult(rt, m, TextEmpty());
}

int IsYes(TextRef t) {
    // The length test comes first, so the three-byte buffer is never overrun; the words match in
    // any case.
    if (!t.ok() || t.n == 0 || t.n > 3) return 0;
    char up[3];
    for (std::size_t i = 0; i < t.n; ++i) up[i] = Upper(t.p[i]);
    std::string_view v(up, t.n);
    return v == "YES" || v == "SI" || v == "Y" || v == "S" || v == "ON";
}

std::int64_t TextToInt64(TextRef t) {
    if (!t.ok()) return 0;
    std::size_t i = 0;
    // Leading C whitespace and one sign are skipped, and digits are read up to the first other
    // byte. So "12ab" gives 12, and a text without digits gives 0.
    while (i < t.n && (t.p[i] == ' ' || t.p[i] == '\t' || t.p[i] == '\n' || t.p[i] == '\r' ||
                       t.p[i] == '\v' || t.p[i] == '\f'))
        ++i;
    bool neg = false;
    if (i < t.n && (t.p[i] == '+' || t.p[i] == '-')) neg = t.p[i++] == '-';
    std::uint64_t v = 0;
    const std::uint64_t limit = neg ? std::uint64_t(INT64_MAX) + 1 : std::uint64_t(INT64_MAX);
    bool saturated = false;
    for (; i < t.n && t.p[i] >= '0' && t.p[i] <= '9'; ++i) {
        unsigned d = static_cast<unsigned>(t.p[i] - '0');
        // Before each step, the test keeps v from passing the limit. Once it trips, the remaining
        // digits are skipped and v is set to the limit, so overflow gives INT64_MAX, or INT64_MIN
        // for a negative text.
        if (saturated || v > (limit - d) / 10) {
            saturated = true;
            continue;
        }
        v = v * 10 + d;
    }
    if (saturated) v = limit;
    // A magnitude of 2^63 cannot be negated as an int64, so it maps straight to INT64_MIN.
    if (neg) return v == std::uint64_t(INT64_MAX) + 1 ? INT64_MIN : -static_cast<std::int64_t>(v);
    return static_cast<std::int64_t>(v);
}

std::int16_t TextToInt(TextRef t) {
    if (IsYes(t)) return 1;
    // Keeps the low 16 bits as a two's complement value: "70000" gives 4464, and "65535" gives -1.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(TextToInt64(t) & 0xFFFF));
}

TextRef IntToText(CoreLayer& rt, std::int16_t v) {
    // Eight bytes hold the longest value, "-32768", with its terminator.
    char buf[8];
    int n = std::snprintf(buf, sizeof buf, "%d", int(v));
    return AreaText(rt, std::string_view(buf, static_cast<std::size_t>(n)));
}

TextRef IntToTextPadded(CoreLayer& rt, std::int16_t v, std::size_t width, char fill) {
    AreaMark m = TakeMark(rt);
    TextRef digits = IntToText(rt, v);
    if (!digits.ok() || digits.n >= width) return KeepResult(rt, m, digits);
    if (width > kMaxText) return KeepResult(rt, m, TextFail(ST_STRINGTOOLONG));
    StatusCode st;
    char* w = Build(rt, width, &st);
    if (!w) return KeepResult(rt, m, TextFail(st));
    // The fill goes before any sign: -5 at width 4 with '0' gives "00-5". A number already as wide
    // as width comes back unpadded.
    std::memset(w, fill, width - digits.n);
    std::memcpy(w + width - digits.n, digits.p, digits.n);
    return KeepResult(rt, m, AreaLast(rt));
}

// Returns a sorted copy in the area, ordered by raw bytes, with equal records kept in input order;
// the input is untouched. An n of 0 or null records return records itself. A size of 0, more than
// 65535 bytes in total, or a full area give null.
const void* SortRecords(CoreLayer& rt, const void* records, std::size_t n, std::size_t s) {
    if (n == 0 || !records) return records;
    if (s == 0 || n > kMaxText / s) return nullptr;
    TextRef copy;
    if (AreaAlloc(rt, n * s, &copy) != ST_OK) return nullptr;
    auto* src = static_cast<const unsigned char*>(records);
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::memcmp(src + a * s, src + b * s, s) < 0;
    });
    auto* w = const_cast<char*>(copy.p);
    // The source may overlap the copy when it lay in the dropped part of the area.
    std::vector<unsigned char> snapshot(src, src + n * s);
    for (std::size_t i = 0; i < n; ++i) std::memcpy(w + i * s, snapshot.data() + order[i] * s, s);
    return copy.p;
}

// ---- Word arrays and buffers --------------------------------------------------------

std::uint16_t WordAt(TextRef t, std::size_t index) {
    // Reads a little-endian 16-bit word. A failed or odd-length text, or an index past the end,
    // reads as 0.
    if (!t.ok() || t.n % 2 || index >= t.n / 2u) return 0;
    return static_cast<std::uint16_t>(t.at(2 * index) | (t.at(2 * index + 1) << 8));
}

void SetWordAt(TextRef t, std::size_t index, std::uint16_t value) {
    // Writes into t's bytes in place, low byte first; a call those checks refuse changes nothing.
    if (!t.ok() || t.n % 2 || index >= t.n / 2u) return;
    char* w = const_cast<char*>(t.p);
    w[2 * index] = static_cast<char>(value & 0xFF);
    w[2 * index + 1] = static_cast<char>(value >> 8);
}

std::uint64_t PairAt(TextRef t, std::size_t index) {
    if (!t.ok() || t.n % 8 || index >= t.n / 8u) return 0;
    std::uint64_t v = 0;
    // Assembling from byte 7 down leaves byte 0 lowest, giving a little-endian 64-bit value; a
    // length that is not a multiple of 8 reads as 0.
    for (int k = 7; k >= 0; --k) v = (v << 8) | t.at(8 * index + k);
    return v;
}

TextRef BufferWrite(BoundedBuffer& buf, TextRef t, std::uint16_t offset) {
    // The status is sticky: after one overflow, every later write does nothing and returns the
    // empty text.
    if (buf.status || !buf.p) return TextEmpty();
    if (StatusCode st = TextStatus(t)) return TextFail(st);
    // Offset 0xFFFF appends at used. used grows to the furthest byte written and never shrinks.
    std::size_t at = offset == 0xFFFF ? buf.used : offset;
    // capacity - at is taken only once at <= capacity is known, so it cannot wrap.
    if (at > buf.capacity || t.n > buf.capacity - at) {
        buf.status = ST_STRCONCATERR;
        return TextEmpty();
    }
    if (t.n) std::memmove(buf.p + at, t.p, t.n);
    buf.used = static_cast<std::uint16_t>(std::max<std::size_t>(buf.used, at + t.n));
    return TextRef{buf.p + at, t.n};
}

// Appends t after oldLength bytes of the caller's block and returns a view of the whole block with
// the new length. Nothing is written when the total would pass capacity or 65535.
TextRef BufferAppendBytes(char* block, std::uint16_t oldLength, std::size_t capacity, TextRef t) {
    if (StatusCode st = TextStatus(t)) return TextFail(st);
    if (!block) return TextFail(ST_STROUTBOUND);
    std::size_t total = std::size_t(oldLength) + t.n;
    if (total > capacity || total > kMaxText) return TextFail(ST_STRCONCATERR);
    if (t.n) std::memmove(block + oldLength, t.p, t.n);
    return TextRef{block, static_cast<std::uint16_t>(total)};
}

// ---- Formatting -----------------------------------------------------------------------

TextRef FormatTextV(CoreLayer& rt, std::size_t maxLen, const char* format, va_list args) {
    if (!format) return TextFail(ST_BADINPUTDATA);
    // The length is measured on a copy of args, because vsnprintf consumes the list and the real
    // write needs it again.
    va_list probe;
    va_copy(probe, args);
    int need = std::vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
    if (need < 0) return TextFail(ST_FORMATFAILURE);
    // A result too long for maxLen or for a text is recorded under MOD_FORMATSTRINGS. Otherwise
    // the text is formatted into a temporary buffer and then copied into the area.
    if (std::size_t(need) > maxLen || std::size_t(need) > kMaxText) {
        RecordError(rt, 1, MOD_FORMATSTRINGS, ST_STRINGTOOLONG, 0);
        return TextFail(ST_STRINGTOOLONG);
    }
    std::vector<char> buf(static_cast<std::size_t>(need) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    return AreaText(rt, std::string_view(buf.data(), static_cast<std::size_t>(need)));
}

TextRef FormatText(CoreLayer& rt, std::size_t maxLen, const char* format, ...) {
    va_list args;
    va_start(args, format);
    TextRef r = FormatTextV(rt, maxLen, format, args);
    va_end(args);
    return r;
}

}  // namespace tessera

namespace tessera {

// A small format language of its own: %% gives %, and %s, %i and %d each insert the next
// argument's bytes as they are, with no number conversion. A failed argument inserts nothing but
// is used up, and once the arguments run out a directive inserts nothing. Any other % sequence,
// and a % at the very end, is kept literally. Example: "%s=%d%%" with "A" and "7" gives "A=7%".
TextRef FormatArgs(CoreLayer& rt, std::size_t maxLen, TextRef format,
                   std::initializer_list<TextRef> args) {
    if (StatusCode st = TextStatus(format)) return TextFail(st);
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.n; ++i) {
        char c = format.p[i];
        if (c != '%' || i + 1 >= format.n) {
            out += c;
            continue;
        }
        char k = format.p[i + 1];
        if (k == '%') {
            out += '%';
            ++i;
        } else if (k == 's' || k == 'i' || k == 'd') {
            if (next != args.end()) {
                if (next->ok()) out.append(next->p, next->n);
                ++next;
            }
            ++i;
        } else {
            out += c;
        }
        // Building stops once past maxLen, and the check after the loop turns that into a failure.
        if (out.size() > maxLen) break;
    }
    if (out.size() > maxLen || out.size() > kMaxText) {
        RecordError(rt, 1, MOD_FORMATSTRINGS, ST_STRINGTOOLONG, 0);
        return TextFail(ST_STRINGTOOLONG);
    }
    return AreaText(rt, out);
}

}  // namespace tessera
