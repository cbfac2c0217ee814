// Operations on counted texts: separated lists, key-and-value texts, searching
// with awareness of quotes, building and changing texts, word arrays and
// bounded buffers.
//
// A "view" result points into an argument's bytes; a "built" result is a new
// string in the string area. A failed input is passed through unchanged.
// Positions are 0-based; not found is kNotFound (0xFFFF).
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct CoreLayer;

constexpr std::uint16_t kNotFound = 0xFFFF;

enum SearchMode : int {
    SEARCH_PLAIN = 0,
    SEARCH_QUOTES = 1,  // separators and characters inside '...' or "..." are skipped
};

// ---- Separated lists (fields count from 1) --------------------------------------

TextRef ListField(TextRef list, char sep, int n);
std::uint16_t ListCount(TextRef list, char sep);
std::uint16_t ListFind(TextRef list, TextRef item, char sep);
TextRef ListNextField(TextRef list, char sep);
std::int16_t ListFieldInt(CoreLayer& rt, TextRef list, char sep, int n);
TextRef ListSetField(CoreLayer& rt, TextRef list, TextRef value, char sep, int n);
TextRef ListDeleteField(CoreLayer& rt, TextRef list, char sep, int n);
TextRef ListAppendField(CoreLayer& rt, TextRef list, TextRef value, char sep);
std::uint16_t ListMaxLen(TextRef list, char sep);
std::uint16_t ListMinLen(TextRef list, char sep);
TextRef ListUnion(CoreLayer& rt, TextRef a, char sepA, TextRef b, char sepB);
TextRef ListMinus(CoreLayer& rt, TextRef a, char sepA, TextRef b, char sepB);
std::uint16_t RangeListFind(TextRef ranges, std::int64_t value);

struct TextArray {
    TextRef* items = nullptr;
    std::uint16_t count = 0;
    StatusCode status = 0;
};
TextArray SplitToArray(CoreLayer& rt, TextRef list, char sep);
TextRef ArrayItem(const TextArray& arr, int n);

// ---- Key-and-value texts ----------------------------------------------------------

enum : int { KEY_NUL_LIST = 1 };

struct KeySpan {
    std::uint16_t pos = kNotFound;  // start of the value, kNotFound when absent
    std::uint16_t len = 0;
};
KeySpan TextKeyFind(TextRef text, TextRef key, int flags = 0);
TextRef TextKeyValue(CoreLayer& rt, TextRef text, TextRef key);
TextRef TextKeyRaw(CoreLayer& rt, TextRef text, TextRef key, int flags);
StatusCode TextKeyCopy(CoreLayer& rt, TextRef text, TextRef key);
TextRef NameValueText(CoreLayer& rt, TextRef name, TextRef value);

// ---- Search and compare -------------------------------------------------------------

std::uint16_t FindChar(TextRef t, char c, std::size_t start = 0, int mode = SEARCH_PLAIN);
std::uint16_t FindAnyChar(TextRef t, TextRef set, std::size_t start = 0, int mode = SEARCH_PLAIN);
std::uint16_t FindLastChar(TextRef t, char c, int mode = SEARCH_PLAIN);
std::uint16_t FindLastAnyChar(TextRef t, TextRef set, int mode = SEARCH_PLAIN);
std::uint16_t FindText(TextRef t, TextRef sub, std::size_t start = 0, int mode = SEARCH_PLAIN);
std::uint16_t CountText(TextRef t, TextRef sub, int mode = SEARCH_PLAIN);
// 1, 0 or -1; 159 when either pointer is null.
int CompareBytes(const void* a, const void* b, std::size_t n);
int CompareTexts(TextRef a, TextRef b);
std::uint16_t FindEqualItem(const void* records, std::size_t count, const void* record,
                            std::size_t size);
std::uint16_t FindFreeWord(const std::uint32_t* words, std::size_t count);

// ---- Building and changing text ---------------------------------------------------

TextRef TextCoalesce(TextRef a, TextRef b);
TextRef JoinWith(CoreLayer& rt, TextRef a, TextRef sep, TextRef b);
TextRef SubText(TextRef t, int start, std::uint16_t count = 0xFFFF);
StatusCode PutText(TextRef dest, TextRef src, int offset);
TextRef OverlayText(CoreLayer& rt, TextRef dest, TextRef src, int offset);
TextRef RepeatText(CoreLayer& rt, TextRef t, std::size_t times);
TextRef CharText(CoreLayer& rt, char c);
enum : int { TRIM_LEADING = 1, TRIM_TRAILING = 2, TRIM_BOTH = 3 };
TextRef TrimText(TextRef t, int flags = TRIM_BOTH);
TextRef TrimText(TextRef t, int flags, TextRef set);
TextRef Unquote(TextRef t);
TextRef CleanValue(CoreLayer& rt, TextRef t);
enum : int { CASE_LOWER = 0, CASE_UPPER = 1 };
TextRef ChangeCase(CoreLayer& rt, TextRef t, int mode);
TextRef TranslateChars(CoreLayer& rt, TextRef t, TextRef from, TextRef to);
TextRef KeepChars(CoreLayer& rt, TextRef t, TextRef set);
TextRef ReplaceAll(CoreLayer& rt, TextRef t, TextRef find, TextRef repl, int mode = SEARCH_PLAIN);
TextRef ReplaceTokens(CoreLayer& rt, TextRef t, TextRef search, TextRef repl);
TextRef CollapseRuns(CoreLayer& rt, TextRef t, char c);
char ClosingByte(char open);
TextRef Enclose(CoreLayer& rt, TextRef t, char open);
int IsEnclosed(TextRef t, char open);
TextRef QuoteText(CoreLayer& rt, TextRef t, char quote);
TextRef Bracketed(CoreLayer& rt, TextRef t, char open);
int IsYes(TextRef t);
std::int16_t TextToInt(TextRef t);
// C rules: optional sign, leading digits, 0 when none; saturates at the 64-bit range.
std::int64_t TextToInt64(TextRef t);
TextRef IntToText(CoreLayer& rt, std::int16_t v);
TextRef IntToTextPadded(CoreLayer& rt, std::int16_t v, std::size_t width, char fill);
// A sorted copy (ascending by bytes, stable) of n records of s bytes, in the area.
const void* SortRecords(CoreLayer& rt, const void* records, std::size_t n, std::size_t s);

// ---- Word arrays and buffers --------------------------------------------------------

std::uint16_t WordAt(TextRef t, std::size_t index);
void SetWordAt(TextRef t, std::size_t index, std::uint16_t value);
std::uint64_t PairAt(TextRef t, std::size_t index);

struct BoundedBuffer {
    StatusCode status = 0;
    char* p = nullptr;
    std::uint16_t used = 0;
    std::uint16_t capacity = 0;
};
// offset 0xFFFF writes at the used length.
TextRef BufferWrite(BoundedBuffer& buf, TextRef t, std::uint16_t offset = 0xFFFF);
// Appends to a block of the given capacity; 153 when it would not fit.
TextRef BufferAppendBytes(char* block, std::uint16_t oldLength, std::size_t capacity, TextRef t);

// ---- Formatting -----------------------------------------------------------------------

// printf-style into a fresh string of at most maxLen bytes; longer fails with 146.
TextRef FormatText(CoreLayer& rt, std::size_t maxLen, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
TextRef FormatTextV(CoreLayer& rt, std::size_t maxLen, const char* format, va_list args);

}  // namespace tessera

namespace tessera {

// Fills a message format whose text may come from a language file: each %s,
// %i or %d takes the next argument as text, %% is a percent sign, and any
// other conversion is copied as it stands. Missing arguments are empty. A
// result longer than maxLen fails with 146. Nothing in the format can make it
// read an argument of another type.
TextRef FormatArgs(CoreLayer& rt, std::size_t maxLen, TextRef format,
                   std::initializer_list<TextRef> args);

}  // namespace tessera
