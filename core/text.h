// Counted text values and the stack-like string area in which texts are built.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/status.h"

namespace tessera {

struct CoreLayer;

// A text value: a pointer and a 16-bit length. A null pointer means failure;
// its length then carries the status (0 reads as 0xFFFF).
struct TextRef {
    const char* p = nullptr;
    std::uint16_t n = 0;

    bool ok() const { return p != nullptr; }
    std::string_view view() const { return p ? std::string_view(p, n) : std::string_view(); }
    std::string str() const { return std::string(view()); }
    unsigned char at(std::size_t i) const { return static_cast<unsigned char>(p[i]); }
};

constexpr std::size_t kMaxText = 65535;

inline StatusCode TextStatus(TextRef t) {
    if (t.p) return 0;
    return t.n ? t.n : ST_UNDEFINED;
}
inline TextRef TextFail(StatusCode s) { return TextRef{nullptr, s}; }
// A view of bytes the caller keeps alive; longer than 65535 bytes is 146.
TextRef TextView(const char* p, std::size_t n);
inline TextRef TextView(std::string_view s) { return TextView(s.data(), s.size()); }
// The empty text at a real address.
TextRef TextEmpty();

using AreaMark = std::uint16_t;

struct AreaEntry {
    char* start;
    std::uint16_t len;
};

struct StringArea {
    char* data = nullptr;
    AreaEntry* entries = nullptr;
    std::uint16_t capacity = 0;
    AreaMark current = 0;
    char* top = nullptr;
    std::size_t size = 0;
};

// Bytes that a string of n bytes occupies in the area.
inline std::size_t AreaRoom(std::size_t n) { return n == 0 ? 0 : ((n - 1) / 4) * 4 + 4; }

StatusCode AreaStart(CoreLayer& rt);
StatusCode AreaShutdown(CoreLayer& rt);

AreaMark TakeMark(CoreLayer& rt);
AreaMark ReleaseToMark(CoreLayer& rt, AreaMark mark);
// Lengths above 65535 fail with 146; a full area with 145.
StatusCode AreaAlloc(CoreLayer& rt, std::size_t n, TextRef* out);
StatusCode AreaAllocFilled(CoreLayer& rt, std::size_t n, unsigned char fill);
StatusCode AreaCopy(CoreLayer& rt, TextRef t);
StatusCode AreaConcat(CoreLayer& rt, TextRef a, TextRef b);
TextRef AreaLast(CoreLayer& rt);
TextRef KeepResult(CoreLayer& rt, AreaMark mark, TextRef t);
StatusCode KeepResults(CoreLayer& rt, AreaMark mark, std::initializer_list<TextRef*> places);
std::uint16_t AreaSpaceLeft(CoreLayer& rt);
TextRef AreaFreeWindow(CoreLayer& rt);
StatusCode AreaRoomFor(CoreLayer& rt, std::size_t n);

// A writable pointer to the bytes of the string built last (for routines that
// fill a freshly allocated string).
char* AreaLastBytes(CoreLayer& rt);

// Conversions at the edge of the run-time.
TextRef TextFromC(const char* s);
const char* TextToC(CoreLayer& rt, TextRef t);
// Copies a std::string into the area (146 past 65535 bytes).
TextRef AreaText(CoreLayer& rt, std::string_view s);

}  // namespace tessera
