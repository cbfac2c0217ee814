/*
 * Converts between Windows-1252 bytes and Unicode code points, and between whole Windows-1252 and
 * UTF-8 texts. It does so through one 32-entry table for bytes 0x80 to 0x9F, with every other byte
 * equal to its code point. DecodeUtf8 is the single strict UTF-8 reader behind the lossy, exact
 * and checking conversions, and AppendUtf8 is the writer for the other direction. Cp1252Upper
 * supplies the case folding that path lookups and name matching rely on.
 */
#include "platform/cp1252.h"

namespace tessera::platform {

namespace {

// 0x80 to 0x9F; the rest of the code page equals Unicode.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when malformed.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t* out) {
    // Reads bytes as unsigned so that the masks below see 0x80 to 0xFF rather than negative
    // values.
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    std::size_t len;
    char32_t v;
    char32_t least;
    if (c < 0x80) {
        *out = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        // The lead byte fixes the length, the payload bits it carries and the smallest value that
        // length may encode. least rejects overlong forms: C0 80 decodes to 0, which is below
        // 0x80, so 0 is returned.
        len = 2, v = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, v = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, v = c & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is malformed rather than read past the end.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        v = (v << 6) | (b(i + k) & 0x3F);
    }
    // Also rejects values past U+10FFFF and UTF-16 surrogate halves, neither of which is a
    // character.
    if (v < least || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *out = v;
    return len;
}

}  // namespace

char32_t Cp1252ToUnicode(unsigned char b) {
    if (b >= 0x80 && b < 0xA0) return kHigh[b - 0x80];
    return b;
}

int UnicodeToCp1252(char32_t c) {
    // ASCII and 0xA0 to 0xFF map to themselves. Anything else is found, if at all, by a linear
    // scan of the 32 table entries; a match at index 5 gives byte 0x85.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (int k = 0; k < 32; ++k)
        if (kHigh[k] == c) return 0x80 + k;
    return -1;
}

std::string Cp1252ToUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) AppendUtf8(out, Cp1252ToUnicode(static_cast<unsigned char>(ch)));
    return out;
}

std::string Utf8ToCp1252(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t c = 0;
        std::size_t len = DecodeUtf8(s, i, &c);
        // A malformed byte yields one '?' and decoding resumes at the next byte, so a bad
        // three-byte sequence can give up to three '?'.
        if (len == 0) {
            out += '?';
            ++i;
            continue;
        }
        int b = UnicodeToCp1252(c);
        out += b < 0 ? '?' : static_cast<char>(b);
        i += len;
    }
    return out;
}

bool Utf8ToCp1252Exact(std::string_view s, std::string* out, std::size_t* badAt) {
    out->clear();
    out->reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t c = 0;
        std::size_t len = DecodeUtf8(s, i, &c);
        int b = len == 0 ? -1 : UnicodeToCp1252(c);
        if (b < 0) {
            if (badAt) *badAt = i;
            return false;
        }
        out->push_back(static_cast<char>(b));
        i += len;
    }
    return true;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsUtf8(std::string_view s) {
    char32_t c = 0;
    for (std::size_t i = 0, len; i < s.size(); i += len)
        if ((len = DecodeUtf8(s, i, &c)) == 0) return false;
    return true;
}

unsigned char Cp1252Upper(unsigned char b) {
    if (b >= 'a' && b <= 'z') return static_cast<unsigned char>(b - 32);
    // Lower-case 0xE0 to 0xFE lie 32 above their upper-case forms, as ASCII letters do, and 0xF7
    // is left as it is. The switch pairs the remaining lower-case bytes with upper-case bytes
    // elsewhere in the page.
    if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<unsigned char>(b - 32);
    switch (b) {
        case 0x9A: return 0x8A;
        case 0x9C: return 0x8C;
        case 0x9E: return 0x8E;
        case 0xFF: return 0x9F;
        default: return b;
    }
}

}  // namespace tessera::platform
