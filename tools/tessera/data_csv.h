// The CSV of `tessera data export` and `import`: RFC 4180 text in UTF-8, and
// each field's value written as it is stored, so that import gives back the
// same bytes. Texts lose only the blanks that pad them on the right; numbers
// are written with every stored decimal, dates as their eight stored digits
// (yyyymmdd). A backslash is written "\\" and a byte that is a control
// character (or one that Windows-1252 leaves unassigned) "\xHH".
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tessera {
struct Runtime;
}

namespace tessera::tool {

// A value for a CSV line: quoted when it holds a comma, a quote, CR or LF.
std::string CsvField(const std::string& s);

struct CsvRow {
    int line = 0;  // the line the row starts on
    std::vector<std::string> fields;
};

// Parses RFC 4180 text (CRLF or LF line ends); blank lines are skipped.
// False with *error when a quoted field is not closed.
bool ParseCsv(const std::string& text, std::vector<CsvRow>* rows, std::string* error);

// The exported text (UTF-8) of a field's stored bytes (Windows-1252).
std::string ExportValue(std::string_view stored, char type);

// The stored bytes (exactly `width` of them) of a value read from CSV, or
// false with the reason (UTF-8) when the value cannot be stored exactly as
// written. With cp1252 the value's bytes are Windows-1252 rather than UTF-8.
bool ImportValue(Runtime& rt, std::string_view value, char type, int width, bool cp1252,
                 std::string* stored, std::string* reason);

}  // namespace tessera::tool
