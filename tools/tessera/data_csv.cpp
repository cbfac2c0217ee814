/*
 * Converts field values between their stored Windows-1252 bytes and the UTF-8 CSV text of data
 * export and import. CsvField quotes one exported value, and ExportValue trims padding and escapes
 * bytes that cannot appear as text. ParseCsv splits a whole file into rows that remember their
 * starting line. ImportValue undoes the escapes and checks the value against the field's type
 * letter and width, producing exactly width bytes or a reason. Numbers are checked by storing them
 * through InputValue and comparing what comes back, which needs a Runtime and an area mark around
 * the call.
 */
#include "tools/tessera/data_csv.h"

#include <cstdio>

#include "host/runtime.h"
#include "core/text.h"
#include "format/masks.h"
#include "platform/cp1252.h"

namespace tessera::tool {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Bytes written as \xHH: controls, DEL and the bytes Windows-1252 leaves
// unassigned.
bool Escaped(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}

// Returns -1 for any byte that is not a hex digit, so callers test for 0 or more before using the
// value.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 'N' is a number without decimals; for '1' to '9' the digit is the number of decimals kept (see
// keeps in ImportValue).
bool IsNumberType(char type) { return type == 'N' || (type >= '1' && type <= '9'); }

// Any type letter that is not a number, L, D, F, B, C or V counts as text, including letters not
// named here.
bool IsTextType(char type) {
    return !IsNumberType(type) && type != 'L' && type != 'D' && type != 'F' && type != 'B' &&
           type != 'C' && type != 'V';
}

// Values quoted in reasons are turned to UTF-8, since reasons are UTF-8.
std::string Quote(const std::string& cp) { return "'" + platform::Cp1252ToUtf8(cp) + "'"; }

// Reads the last four characters as mmdd and expects only digits and a size of 6 or 8, as
// ImportValue guarantees. The leap-year test needs the four-digit year, so a six-digit 29 February
// is accepted for any year. Example: "20230229" is month 2, day 29, and 2023 is not a leap year,
// so it returns false; "20240229" returns true.
bool ValidDate(const std::string& d) {
    // yyyymmdd or yymmdd
    const std::size_t y = d.size() - 4;
    int month = (d[y] - '0') * 10 + (d[y + 1] - '0');
    int day = (d[y + 2] - '0') * 10 + (d[y + 3] - '0');
    if (month < 1 || month > 12 || day < 1) return false;
    // February is allowed 29 days here, and the leap-year test below narrows that.
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day > kDays[month - 1]) return false;
    if (month == 2 && day == 29 && d.size() == 8) {
        int year = std::stoi(d.substr(0, 4));
        if (!(year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))) return false;
    }
    return true;
}

// The number's form: an optional '-', digits, and an optional '.' with
// digits; *decimals receives the number of digits after the point.
bool PlainNumber(const std::string& s, int* decimals) {
    // s must not be empty, since s[0] is read at once. Callers pass a value already known not to
    // be blank.
    std::size_t i = s[0] == '-' ? 1 : 0;
    std::size_t digits = 0;
    *decimals = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (IsDigit(s[i])) {
            ++digits;
            if (point) ++*decimals;
        } else if (s[i] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // At least one digit is needed: "-" and "." fail, "5." passes with 0 decimals and ".5" with 1.
    return digits > 0;
}

// A plain number as a sign and its digits scaled to `keeps` decimals,
// without leading zeros: equal texts mean equal numbers.
std::string Scaled(std::string_view s, int keeps) {
    // Example with keeps 2: "-0012.5" gives digits "0012" plus decimals "50", that is "001250",
    // then "1250" and finally "-1250". "-0.0" gives "0" without a sign.
    bool negative = !s.empty() && s[0] == '-';
    if (negative) s.remove_prefix(1);
    std::size_t point = s.find('.');
    std::string digits(s.substr(0, point));
    std::string decimals(point == std::string_view::npos ? std::string_view() : s.substr(point + 1));
    // Pads the decimals with zeros to keeps digits, or cuts them to that length.
    decimals.resize(static_cast<std::size_t>(keeps), '0');
    digits += decimals;
    std::size_t first = digits.find_first_not_of('0');
    digits = first == std::string::npos ? "0" : digits.substr(first);
    return (negative && digits != "0" ? "-" : "") + digits;
}

}  // namespace

// Only a comma, a quote, CR or LF causes quoting. Inner quotes are doubled: a"b becomes "a""b".
std::string CsvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Walks the text once. line counts every LF, including those inside quoted fields, so each row
// records the line it starts on.
bool ParseCsv(const std::string& text, std::vector<CsvRow>* rows, std::string* error) {
    std::size_t i = 0;
    int line = 1;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;  // a byte-order mark
    // A field ends at a comma, an LF, a CR that is followed by LF, or the end of the text. A lone
    // CR does not end a field; it stays in the field.
    auto atEnd = [&](std::size_t j) {
        return j >= text.size() || text[j] == ',' || text[j] == '\n' ||
               (text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n');
    };
    while (i < text.size()) {
        CsvRow row;
        row.line = line;
        for (;;) {
            std::string field;
            if (i < text.size() && text[i] == '"') {
                // Remembered so that an unclosed quote is reported at the line where it opened,
                // not at the end of the file.
                int openLine = line;
                ++i;
                for (;;) {
                    if (i >= text.size()) {
                        *error = "line " + std::to_string(openLine) + ": a quoted field is not closed";
                        return false;
                    }
                    char c = text[i++];
                    if (c == '"') {
                        // A doubled quote inside quotes is one literal quote; a single quote
                        // closes the field.
                        if (i < text.size() && text[i] == '"') {
                            field += '"';
                            ++i;
                        } else {
                            break;
                        }
                    } else {
                        if (c == '\n') ++line;
                        field += c;
                    }
                }
                // Anything between the closing quote and the separator is kept.
                while (!atEnd(i)) field += text[i++];
            } else {
                while (!atEnd(i)) field += text[i++];
                // A CR left at the very end of the text, from a last line ending in a lone CR, is
                // not part of the final field.
                if (i == text.size() && !field.empty() && field.back() == '\r') field.pop_back();
            }
            row.fields.push_back(std::move(field));
            // A comma starts the next field of the same row.
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            // A CR reaches this point only when an LF follows, so CRLF and LF both end the row.
            if (i < text.size() && text[i] == '\r') ++i;
            if (i < text.size() && text[i] == '\n') {
                ++i;
                ++line;
            }
            break;
        }
        // A line with nothing on it parses as one empty field and is skipped, while a line holding
        // just "," has two empty fields and is kept.
        if (!(row.fields.size() == 1 && row.fields[0].empty())) rows->push_back(std::move(row));
    }
    return true;
}

// Right-side blanks are always padding. For numbers and L values the left-side blanks are padding
// too, so a stored "   12.50" of type '2' exports as "12.50". Plain bytes are collected and
// converted to UTF-8 in runs. A backslash becomes two backslashes and an escaped byte such as 0x09
// becomes \x09.
std::string ExportValue(std::string_view stored, char type) {
    std::string_view v = stored;
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    // Numbers stand right-aligned: their leading blanks are padding too.
    if (IsNumberType(type) || type == 'L')
        while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    std::string out;
    std::string plain;
    auto flush = [&] {
        out += platform::Cp1252ToUtf8(plain);
        plain.clear();
    };
    for (char ch : v) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            flush();
            out += "\\\\";
        } else if (Escaped(c)) {
            flush();
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            out += b;
        } else {
            plain += ch;
        }
    }
    flush();
    return out;
}

// Decodes the value to bytes, undoes the escapes, and then checks the result by type. Text is
// padded; blanks mean an empty value for any stored type; B, C, D, F and L each have their own
// form; numbers must read back through InputValue to the same scaled digits.
bool ImportValue(Runtime& rt, std::string_view value, char type, int width, bool cp1252,
                 std::string* stored, std::string* reason) {
    std::string bytes;
    if (cp1252) {
        bytes.assign(value);
    } else {
        std::size_t bad = 0;
        // The reported byte position is 1-based.
        if (!platform::Utf8ToCp1252Exact(value, &bytes, &bad)) {
            *reason = "is not UTF-8 with characters of Windows-1252 (byte " + std::to_string(bad + 1) +
                      "); --cp1252 reads a Windows-1252 file";
            return false;
        }
    }
    // Escapes: \\ is a backslash, \xHH one byte.
    std::string v;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\\') {
            v += bytes[i];
            continue;
        }
        // Only a lowercase x starts a byte escape, with hex digits of either case. A backslash at
        // the end or before any other byte is refused.
        if (i + 1 < bytes.size() && bytes[i + 1] == '\\') {
            v += '\\';
            ++i;
        } else if (i + 3 < bytes.size() && bytes[i + 1] == 'x' && HexValue(bytes[i + 2]) >= 0 &&
                   HexValue(bytes[i + 3]) >= 0) {
            v += static_cast<char>(HexValue(bytes[i + 2]) * 16 + HexValue(bytes[i + 3]));
            i += 3;
        } else {
            *reason = "has a backslash that starts no escape (\\\\ is a backslash, \\xHH one byte)";
            return false;
        }
    }
    const std::size_t w = static_cast<std::size_t>(width);
    auto tooLong = [&] {
        *reason = Quote(v) + " is " + std::to_string(v.size()) + " characters long, the field holds " +
                  std::to_string(w);
        return false;
    };
    // Decided on the decoded value, so a value written with escaped blanks is blank too.
    const bool blank = v.find_first_not_of(' ') == std::string::npos;
    // Text is padded with blanks on the right to the width: with width 5, "ab" is stored as "ab
    // ". Anything longer than the width is refused rather than cut.
    if (IsTextType(type)) {
        if (v.size() > w) return tooLong();
        *stored = v + std::string(w - v.size(), ' ');
        return true;
    }
    // For every type that is not text, an all-blank value stores a field of blanks. This is
    // checked before type V, so a blank V value passes.
    if (blank) {
        *stored = std::string(w, ' ');
        return true;
    }
    if (type == 'V') {
        *reason = "is given for a field that is not stored";
        return false;
    }
    // B and C take digits and blanks only. A C code must fill the width exactly, and its inner
    // blanks then become zeros: with width 4, "12 3" is stored as "1203".
    if (type == 'B' || type == 'C') {
        if (v.find_first_not_of("0123456789 ") != std::string::npos) {
            *reason = Quote(v) + " holds other characters than digits and blanks";
            return false;
        }
        if (v.size() > w) return tooLong();
        if (type == 'C' && v.size() != w) {
            *reason = Quote(v) + " is a code of " + std::to_string(v.size()) + " digits, the field takes " +
                      std::to_string(w);
            return false;
        }
        *stored = v + std::string(w - v.size(), ' ');
        if (type == 'C')
            for (char& c : *stored)
                if (c == ' ') c = '0';
        return true;
    }
    if (type == 'D' || type == 'F') {
        std::string d = v;
        // yyyy-mm-dd is reduced to its digits: "2024-03-15" becomes "20240315".
        if (d.size() == 10 && d[4] == '-' && d[7] == '-') d = d.substr(0, 4) + d.substr(5, 2) + d.substr(8, 2);
        bool digits = d.find_first_not_of("0123456789") == std::string::npos;
        // A field 8 or more characters wide wants eight digits, padded with blanks to the width; a
        // narrower field wants exactly its width in digits. Only six- and eight-digit dates are
        // checked as calendar dates.
        std::size_t want = w >= 8 ? 8 : w;
        if (!digits || d.size() != want || ((want == 8 || want == 6) && !ValidDate(d))) {
            *reason = Quote(v) + " is not a date (" + (want == 6 ? std::string("yymmdd") : want == 8 ? std::string("yyyymmdd or yyyy-mm-dd") : std::to_string(want) + " digits") + ")";
            return false;
        }
        *stored = d + std::string(w - d.size(), ' ');
        return true;
    }
    if (type == 'L') {
        if (v != "0" && v != "1") {
            *reason = Quote(v) + " is not a yes/no value (1 yes, 0 no, empty unknown)";
            return false;
        }
        *stored = std::string(w - 1, ' ') + v;
        return true;
    }
    // Numbers: an optional '-', digits, a '.' and decimals, nothing else;
    // never more decimals than the field keeps, so nothing is rounded away.
    int decimals = 0;
    if (!PlainNumber(v, &decimals)) {
        *reason = Quote(v) + " is not a number (digits, a '.' for the decimals, a leading '-')";
        return false;
    }
    // 'N' keeps 0 decimals; '2' keeps 2, so "1.5" passes and "1.505" is refused.
    const int keeps = type == 'N' ? 0 : type - '0';
    if (decimals > keeps) {
        *reason = Quote(v) + " has " + std::to_string(decimals) + " decimals, the field keeps " +
                  std::to_string(keeps);
        return false;
    }
    AreaMark m = TakeMark(rt);
    // Typed numbers are read up to 20 characters: a longer one never fits.
    TextRef out = v.size() > 20 ? TextRef() : InputValue(rt, type, TextView(v), width);
    // The stored form must be exactly the field's width.
    bool ok = v.size() <= 20 && out.ok() && out.n == w;
    // The bytes are copied out before ReleaseToMark gives back the area space taken since the
    // mark.
    if (ok) stored->assign(out.p, out.n);
    ReleaseToMark(rt, m);
    if (ok) {
        // What is stored must be the number written, to the last decimal.
        std::string back = *stored;
        back.erase(0, back.find_first_not_of(' '));
        int ignored = 0;
        // The stored text, without its leading blanks, must be a plain number that scales to the
        // same digits as the input. With keeps 2, "12.5" and a stored "12.50" both give "1250",
        // while a stored value that lost digits differs.
        ok = !back.empty() && PlainNumber(back, &ignored) && Scaled(back, keeps) == Scaled(v, keeps);
    }
    // Every failure of storing or of the comparison is reported with this one reason.
    if (!ok) {
        *reason = Quote(v) + " is too large for the field (" + std::to_string(w) + " characters)";
        return false;
    }
    return true;
}

}  // namespace tessera::tool
