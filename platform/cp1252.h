// Windows-1252, the run-time's single-byte code page, against Unicode and
// UTF-8: the one conversion table used wherever texts leave the run-time.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tessera::platform {

// The Unicode code point of a Windows-1252 byte. The five bytes the code page
// leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls
// of the same value, so that every byte survives a round trip.
char32_t Cp1252ToUnicode(unsigned char b);
// The Windows-1252 byte of a code point, or -1 when the code page has none.
int UnicodeToCp1252(char32_t c);

// Whole texts. Unmappable characters and malformed UTF-8 bytes become '?'.
std::string Cp1252ToUtf8(std::string_view s);
std::string Utf8ToCp1252(std::string_view s);
// The same without any replacement: false, with the byte offset of the first
// malformed or unmappable character in *badAt, when the text has one.
bool Utf8ToCp1252Exact(std::string_view s, std::string* out, std::size_t* badAt);

// UTF-8 bytes of a code point appended (nothing past U+10FFFF).
void AppendUtf8(std::string& out, char32_t c);
// Whether the bytes are well-formed UTF-8.
bool IsUtf8(std::string_view s);

// Case folding of Windows-1252 letters (ASCII and the accented letters),
// for comparisons that ignore case the way the original file systems do.
unsigned char Cp1252Upper(unsigned char b);

}  // namespace tessera::platform
