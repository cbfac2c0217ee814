/*
 * Turns stored field values into shown text, and typed text into stored values, by field type code
 * and width. Number types use masks. DefaultMask builds '#' masks with a point for the digit
 * types, ExpandMask expands shorthands, and FormatNumber rounds the value to the mask's decimals
 * and writes it right to left into the placeholders. Text types go through ApplyTextMask, dates to
 * the date functions, and yes/no values to the locale's yes/no texts. StoreConvert fits results to
 * the stored width. Values that cannot fit are refused with ST_DATAOUTBOUND.
 */
#include "format/masks.h"

#include <cstring>

#include "core/errors.h"
#include "core/numbers.h"
#include "core/options.h"
#include "format/runtime.h"
#include "core/slots.h"
#include "core/textops.h"
#include "format/dates.h"
#include "format/locale.h"

namespace tessera {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsDigitType(char type) { return type >= '1' && type <= '9'; }
// Types shown and typed as numbers: N, the digit types and any code below A.
bool IsNumberType(char type) { return type == 'N' || static_cast<unsigned char>(type) < 'A'; }

// The mask a number type is shown and typed with: its default mask; type codes
// below A that have none take the whole-number mask rather than losing the
// value.
TextRef NumberTypeMask(FormatLayer& rt, char type, int width) {
    // Types '1' to '9' keep their own mask with that many decimals. N and the other codes below A
    // get the N mask, which has no point.
    return DefaultMask(rt, IsDigitType(type) ? type : 'N', width, true);
}

// A fresh writable string of n bytes in the area.
char* Build(FormatLayer& rt, std::size_t n, StatusCode* st) {
    TextRef out;
    *st = AreaAlloc(rt, n, &out);
    // Returns null with *st set when the area cannot give n bytes; callers pass *st to KeepResult.
    return *st ? nullptr : const_cast<char*>(out.p);
}

TextRef Refuse(FormatLayer& rt, AreaMark m, StatusCode code) {
    // Goes back to the mark before reporting, so the refusal comes through FailWith for the
    // format-strings module.
    ReleaseToMark(rt, m);
    return FailWith(rt, true, MOD_FORMATSTRINGS, code, TextRef{});
}

// The text cut or padded with blanks to the width, on the right (left-aligned)
// or on the left (right-aligned).
TextRef Fit(FormatLayer& rt, TextRef t, int width, bool rightAlign) {
    if (StatusCode st = TextStatus(t)) return TextFail(st);
    // A negative width means no fixed width, and the text is returned as it is.
    if (width < 0) return t;
    auto w = static_cast<std::size_t>(width);
    AreaMark m = TakeMark(rt);
    StatusCode st;
    char* p = Build(rt, w, &st);
    if (!p) return KeepResult(rt, m, TextFail(st));
    std::memset(p, ' ', w);
    // Longer texts are cut to their first w characters in both alignments: "12345" right-aligned
    // in width 3 is "123".
    std::size_t n = t.n < w ? t.n : w;
    if (n) std::memcpy(rightAlign ? p + (w - n) : p, t.p, n);
    return AreaLast(rt);
}

TextRef Blanks(FormatLayer& rt, int width) { return Fit(rt, TextEmpty(), width < 0 ? 0 : width, false); }

bool AllBlank(TextRef t) {
    for (std::size_t i = 0; i < t.n; ++i)
        if (t.p[i] != ' ') return false;
    return true;
}

std::size_t FirstOf(TextRef t, const char* set) {
    for (std::size_t i = 0; i < t.n; ++i)
        if (std::strchr(set, t.p[i]) && t.p[i] != 0) return i;
    return t.n;
}

bool HasChar(TextRef t, char c) { return t.n && std::memchr(t.p, c, t.n) != nullptr; }

// The value part of a number text: trimmed, without trailing non-digits.
TextRef NumberBody(TextRef number) {
    TextRef v = TrimText(number, TRIM_BOTH);
    std::size_t n = v.n;
    while (n > 0 && !IsDigit(v.p[n - 1])) --n;
    return TextRef{v.p, static_cast<std::uint16_t>(n)};
}

// Writes the value rounded half away from zero (or padded with zeros) to
// exactly `decimals` digits after its point into out, which has room for
// value.n + decimals + 3 bytes; returns the length written.
std::size_t RoundValue(TextRef v, std::size_t decimals, char* out) {
    // An empty value writes nothing, and FormatNumber then treats the field as empty.
    if (v.n == 0) return 0;
    bool neg = v.p[0] == '-';
    std::size_t i = neg ? 1 : 0;
    std::size_t dot = i;
    while (dot < v.n && v.p[dot] != '.') ++dot;
    // Without a point the fraction is empty and fracStart is v.n.
    std::size_t fracStart = dot < v.n ? dot + 1 : v.n;
    std::size_t fracLen = v.n - fracStart;
    std::size_t intLen = dot - i;
    // The digits are assembled two bytes in, leaving room for the sign and a
    // carry into a new leading digit.
    char* d = out + 2;
    std::memcpy(d, v.p + i, intLen);
    std::size_t keep = fracLen < decimals ? fracLen : decimals;
    std::memcpy(d + intLen, v.p + fracStart, keep);
    for (std::size_t k = keep; k < decimals; ++k) d[intLen + k] = '0';
    std::size_t total = intLen + decimals;
    // Rounding happens only when digits lie past the kept decimals, and only the first dropped
    // digit is looked at.
    bool rounded = fracLen > decimals;
    if (rounded) {
        char next = v.p[fracStart + decimals];
        if (next >= '5' && next <= '9') {
            std::size_t k = total;
            while (k > 0 && d[k - 1] == '9') d[--k] = '0';
            if (k > 0 && IsDigit(d[k - 1])) {
                ++d[k - 1];
            } else {
                std::memmove(d + k + 1, d + k, total - k);
                d[k] = '1';
                ++total;
                ++intLen;
            }
        }
    }
    if (intLen == 0 && decimals == 0) {
        // Rounded to a whole number without integer digits: zero.
        d[0] = '0';
        intLen = total = 1;
    }
    bool zero = true;
    // Example: "-0.004" to two decimals has the digits "000", so no sign is written and the result
    // is "0.00".
    for (std::size_t k = 0; k < total; ++k) zero = zero && d[k] == '0';
    std::size_t w = 0;
    // A value rounded to zero loses its sign.
    if (neg && !(rounded && zero)) out[w++] = '-';
    // memmove, since the digits shift left into the same buffer they were assembled in.
    std::memmove(out + w, d, intLen);
    w += intLen;
    if (decimals > 0) {
        std::memmove(out + w + 1, d + intLen, decimals);
        out[w] = '.';
        w += 1 + decimals;
    }
    return w;
}

// Decimals of a digits part: positions after its first '.'.
std::size_t MaskDecimals(const char* dp, std::size_t dn) {
    const void* dot = std::memchr(dp, '.', dn);
    if (!dot) return 0;
    return dn - static_cast<std::size_t>(static_cast<const char*>(dot) - dp) - 1;
}

// Placeholders before the point, with commas not counted: "#,###.##" gives 4.
std::size_t IntegerPositions(const char* dp, std::size_t dn) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < dn && dp[i] != '.'; ++i)
        if (dp[i] != ',') ++n;
    return n;
}

// The integer part includes the sign, so "-12.5" gives 3, which FormatNumber compares with the
// mask's integer positions.
std::size_t IntegerLength(const char* v, std::size_t n) {
    const void* dot = std::memchr(v, '.', n);
    return dot ? static_cast<std::size_t>(static_cast<const char*>(dot) - v) : n;
}

}  // namespace

// A, B, D and L get all backslashes; N and the digit types get all '#'; any other type gets no
// mask. A digit type d puts d places after the point: type '2' at width 6 gives "###.##". When
// width is not above d + 1, no point is set.
TextRef DefaultMask(FormatLayer& rt, char type, int width, bool fixed) {
    char mc = 0;
    if (type == 'A' || type == 'B' || type == 'D' || type == 'L') mc = '\\';
    else if (type == 'N' || IsDigitType(type)) mc = '#';
    if (!mc || width <= 0) return TextEmpty();
    if (static_cast<std::size_t>(width) > kMaxText) return TextFail(ST_STRINGTOOLONG);
    AreaMark m = TakeMark(rt);
    // Only digit types with fixed unset use the locale's decimal character.
    char point = fixed || !IsDigitType(type) ? '.' : NumberLocaleOf(rt, false).decimal;
    StatusCode st;
    char* p = Build(rt, static_cast<std::size_t>(width), &st);
    if (!p) return KeepResult(rt, m, TextFail(st));
    std::memset(p, mc, static_cast<std::size_t>(width));
    if (IsDigitType(type)) {
        int d = type - '0';
        if (d + 1 < width) p[width - d - 1] = point;
    }
    return KeepResult(rt, m, AreaLast(rt));
}

TextRef ExpandMask(FormatLayer& rt, TextRef mask) {
    if (StatusCode st = TextStatus(mask)) return TextFail(st);
    if (mask.n >= 2 && mask.p[0] != '\\' && mask.p[0] != '#' && mask.p[0] != '0') {
        long width = 0;
        bool digits = true;
        for (std::size_t i = 1; i < mask.n && digits; ++i) {
            if (!IsDigit(mask.p[i])) digits = false;
            else if (width <= 100000) width = width * 10 + (mask.p[i] - '0');
        }
        // A type character and a width, such as "N8" for eight '#' or "25" for "##.##". Widths are
        // capped at 100000, and width 0 falls through to the ",." form.
        if (digits && width != 0) return DefaultMask(rt, mask.p[0], static_cast<int>(width > 100000 ? 100000 : width), true);
    }
    // The ",." shorthand: ",.n" gives n decimals and groups of three.
    std::uint16_t at = mask.n > 1 ? FindText(mask, TextRef{",.", 2}, 1) : kNotFound;
    if (at == kNotFound) return mask;
    std::size_t end = at + 2;
    long n = 0;
    while (end < mask.n && IsDigit(mask.p[end])) {
        if (n <= 100000) n = n * 10 + (mask.p[end] - '0');
        ++end;
    }
    // When the CFG_DECIMALS slot holds a list, its (n+1)-th field replaces the typed count, so
    // ",.0" takes the first entry.
    TextRef table = SlotGet(rt, 0, CFG_DECIMALS);
    if (table.ok() && table.n > 0) n = ListFieldInt(rt, table, ',', static_cast<int>(n > 65534 ? 65534 : n) + 1);
    if (n < 0) n = 0;
    std::size_t start = FirstOf(mask, "#0");
    // A mask whose first '#' or '0' does not come before the ",." is returned unchanged.
    if (start >= static_cast<std::size_t>(at)) return mask;
    // The character just before ",." fills the decimal places; the first placeholder's character
    // fills the integer places.
    char decimalChar = mask.p[at - 1];
    char digitChar = mask.p[start];
    AreaMark m = TakeMark(rt);
    if (StatusCode st = AreaCopy(rt, mask)) return KeepResult(rt, m, TextFail(st));
    char* w = AreaLastBytes(rt);
    // Written from the end of the count back to the first placeholder, never
    // past it.
    std::size_t k = end;
    // Only characters from the first placeholder up to the count are rewritten, and the length
    // stays the same. Example: "#######,.2" becomes "###,###.##".
    for (long i = 0; i < n && k > start; ++i) w[--k] = decimalChar;
    if (n != 0 && k > start) w[--k] = '.';
    int written = 0;
    bool lastComma = false;
    while (k > start) {
        --k;
        // A comma goes after every three digits going left. Two commas are never adjacent, and no
        // comma takes the first placeholder's place.
        if (written > 0 && written % 3 == 0 && !lastComma && k > start) {
            w[k] = ',';
            lastComma = true;
        } else {
            w[k] = digitChar;
            ++written;
            lastComma = false;
        }
    }
    return AreaLast(rt);
}

// The mask is copied, and its digits part runs from the first to the last '#' or '0'. The value is
// rounded to the mask's decimals. If its integer part does not fit, commas become digit places,
// then decimals are given up one per round, and finally the value is written right to left.
TextRef FormatNumber(FormatLayer& rt, TextRef mask, TextRef number, bool fixed, bool refuse) {
    if (StatusCode st = TextStatus(mask)) return TextFail(st);
    if (StatusCode st = TextStatus(number)) return TextFail(st);
    AreaMark m = TakeMark(rt);
    char decSep = '.', thouSep = ',';
    // With fixed set, '.' and ',' are used whatever the language, as for stored values.
    if (!fixed) {
        NumberLocale loc = NumberLocaleOf(rt, false);
        decSep = loc.decimal;
        thouSep = loc.thousands;
    }
    TextRef v = NumberBody(number);
    StatusCode st;
    // The result is this mask copy; only the digits part is edited, so text outside it stays as
    // written.
    char* w = Build(rt, mask.n, &st);
    if (!w) return KeepResult(rt, m, TextFail(st));
    TextRef result = AreaLast(rt);
    if (mask.n) std::memcpy(w, mask.p, mask.n);
    std::size_t first = FirstOf(mask, "#0");
    if (first == mask.n) {
        // No digit positions: only an empty value fits.
        if (v.n != 0 && refuse) return Refuse(rt, m, ST_DATAOUTBOUND);
        return KeepResult(rt, m, result);
    }
    std::size_t last = mask.n - 1;
    while (mask.p[last] != '#' && mask.p[last] != '0') --last;
    char* dp = w + first;
    std::size_t dn = last - first + 1;

    std::size_t md = MaskDecimals(dp, dn);
    // Sized for the mask's full decimals; giving up decimals only lowers md, so RoundValue's room
    // requirement keeps holding.
    char* r = Build(rt, std::size_t(v.n) + md + 3, &st);
    if (!r) return KeepResult(rt, m, TextFail(st));
    std::size_t rn = 0;
    for (;;) {
        md = MaskDecimals(dp, dn);
        rn = RoundValue(v, md, r);
        // Example: mask "##.##" with "123.4" rounds to "123.40", whose integer length 3 is more
        // than 2 places. With no comma, the part shifts right to "###.#", and "123.4" then fits.
        if (IntegerPositions(dp, dn) >= IntegerLength(r, rn)) break;
        if (std::memchr(dp, ',', dn)) {
            // The thousands separators become digit positions.
            for (std::size_t i = dn - 1; i-- > 0;)
                if (dp[i] == ',') dp[i] = dp[i + 1];
            continue;
        }
        if (std::memchr(dp, '.', dn)) {
            // Give up one decimal: the digits part moves right over its end.
            std::memmove(dp + 1, dp, dn - 1);
            continue;
        }
        // Neither commas nor a point are left, so the value overflows below.
        break;
    }
    bool hadIntDigits = false;
    // Whether a digit comes before the point, so that ".5" gets a leading zero and "0.5" keeps its
    // own.
    for (std::size_t i = 0; i < IntegerLength(r, rn); ++i) hadIntDigits = hadIntDigits || IsDigit(r[i]);
    bool empty = rn == 0;
    std::size_t vi = rn;
    bool pendingZero = false;
    for (std::size_t pos = dn; pos-- > 0;) {
        char c = dp[pos];
        if (pendingZero) {
            pendingZero = false;
            // The zero before a bare point, unless the sign needs this place.
            if (vi == 0 || pos + 1 > vi) {
                dp[pos] = '0';
                continue;
            }
        }
        if (vi > 0) {
            // The sign goes next to the digits rather than at the mask's left edge, even on a
            // comma place.
            if (vi == 1 && r[0] == '-') {
                dp[pos] = '-';
                vi = 0;
            } else if (c == ',') {
                dp[pos] = thouSep;
            } else {
                char ch = r[--vi];
                if (ch == '.') {
                    dp[pos] = decSep;
                    pendingZero = !hadIntDigits;
                } else {
                    dp[pos] = ch;
                }
            }
            continue;
        }
        // Places left of the value: '#' turns blank and '0' stays as a shown zero. A separator
        // after '#' blanks, so "#,##0" shows 5 as "    5" while "0,000" shows "0,005".
        bool afterHash = pos > 0 && dp[pos - 1] == '#';
        switch (c) {
            case '#': dp[pos] = ' '; break;
            case '0': break;
            case ',': dp[pos] = afterHash ? ' ' : thouSep; break;
            // An empty value also blanks a point after '#', so an empty field in a '#' mask is all
            // blanks.
            case '.': dp[pos] = afterHash && empty ? ' ' : decSep; break;
            default: break;
        }
    }
    if (vi > 0) {
        // Digits or the sign found no place.
        if (refuse) return Refuse(rt, m, ST_DATAOUTBOUND);
        // Without refuse, a value that does not fit fills the digits part with '*'.
        std::memset(dp, '*', dn);
    }
    return KeepResult(rt, m, result);
}

TextRef ApplyTextMask(FormatLayer& rt, TextRef mask, TextRef value, char firstPlaceholder) {
    if (StatusCode st = TextStatus(mask)) return TextFail(st);
    if (StatusCode st = TextStatus(value)) return TextFail(st);
    AreaMark m = TakeMark(rt);
    if (StatusCode st = AreaCopy(rt, mask)) return KeepResult(rt, m, TextFail(st));
    char* w = AreaLastBytes(rt);
    std::size_t n = mask.n;
    // "\   \" stands for five text positions: blanks between two backslashes
    // become backslashes. One pass; blanks not closed by a backslash stay.
    for (std::size_t i = 0; i < n;) {
        if (w[i] == '\\' && i + 1 < n && w[i + 1] == ' ') {
            std::size_t j = i + 1;
            while (j < n && w[j] == ' ') ++j;
            // The scan resumes at the closing backslash, which can open the next run of blanks.
            if (j < n && w[j] == '\\') {
                std::memset(w + i + 1, '\\', j - i - 1);
                i = j;
                continue;
            }
        }
        ++i;
    }
    bool samePosition = firstPlaceholder == '?' || firstPlaceholder == '0';
    std::size_t next = 0;
    for (std::size_t i = 0; i < n; ++i) {
        char c = w[i];
        if (c == '\\' || (c == '?' && !samePosition)) {
            // Places past the value's end get blanks.
            w[i] = next < value.n ? value.p[next] : ' ';
            ++next;
        } else if (c == '?') {
            w[i] = i < value.n ? value.p[i] : ' ';
        }
    }
    return AreaLast(rt);
}

TextRef ApplyMask(FormatLayer& rt, TextRef mask, TextRef value, int mode) {
    if (StatusCode st = TextStatus(mask)) return TextFail(st);
    if (StatusCode st = TextStatus(value)) return TextFail(st);
    std::size_t at = FirstOf(mask, "\\?#0");
    // A mask without placeholders is shown as it is, whatever the value.
    if (at == mask.n) return mask;
    char first = mask.p[at];
    bool numericMask = first == '#' || first == '0';
    bool numeric = mode == MASK_FIXED;
    // MASK_FIXED always formats as a number, and MASK_TEXT never does. Otherwise a '#' or '0' mask
    // is numeric only when the value uses the listed characters, including 'D', space and ','; an
    // empty value counts as numeric.
    if (!numeric && mode != MASK_TEXT && numericMask) {
        numeric = true;
        for (std::size_t i = 0; i < value.n && numeric; ++i)
            numeric = std::strchr(".-1234567890,D ", value.p[i]) != nullptr && value.p[i] != 0;
    }
    if (numeric) return FormatNumber(rt, mask, TrimText(value, TRIM_BOTH), mode == MASK_FIXED);
    // A number mask with a non-numeric value and no text placeholders is shown unfilled.
    if (numericMask && !HasChar(mask, '\\') && !HasChar(mask, '?')) return mask;
    return ApplyTextMask(rt, mask, value, first);
}

TextRef StoreConvert(FormatLayer& rt, char type, TextRef value, int width) {
    if (StatusCode st = TextStatus(value)) return TextFail(st);
    // A negative width returns the value unchanged; type V stores blanks; A, B, C and P are cut or
    // padded on the right.
    if (width < 0) return value;
    if (static_cast<std::size_t>(width) > kMaxText) return TextFail(ST_STRINGTOOLONG);
    switch (type) {
        case 'V': return Blanks(rt, width);
        case 'A': case 'B': case 'C': case 'P': return Fit(rt, value, width, false);
        case 'D': case 'F':
            // Width 6 with an 8-character date keeps characters 2 to 7, the yymmdd part.
            if (width == 6 && value.n == 8) return Fit(rt, SubText(value, 2), width, false);
            return Fit(rt, value, width, false);
        default: break;
    }
    // Numbers (type codes below A with them) and yes/no values.
    if (type != 'L' && !IsNumberType(type)) return Blanks(rt, width);
    TextRef t = TrimText(value, TRIM_BOTH);
    // A number that fits is right-aligned as typed, without rounding.
    if (t.n <= width) return Fit(rt, t, width, true);
    std::size_t intLen = IntegerLength(t.p, t.n);
    AreaMark m = TakeMark(rt);
    // Even the integer part with its sign is wider than the field, so the value is refused.
    if (intLen > static_cast<std::size_t>(width)) return Refuse(rt, m, ST_DATAOUTBOUND);
    // Keep as many decimals as fit.
    int decimals = width - static_cast<int>(intLen) - 1;
    if (decimals < 0) decimals = 0;
    StatusCode st;
    char* p = Build(rt, static_cast<std::size_t>(width), &st);
    if (!p) return KeepResult(rt, m, TextFail(st));
    std::memset(p, '#', static_cast<std::size_t>(width));
    if (decimals > 0) p[width - decimals - 1] = '.';
    TextRef mask = AreaLast(rt);
    return KeepResult(rt, m, FormatNumber(rt, mask, t, true, true));
}

TextRef FieldStoreFormat(FormatLayer& rt, char type, TextRef value, int width) {
    if (StatusCode st = TextStatus(value)) return TextFail(st);
    // Non-digit types are passed to StoreConvert.
    if (!IsDigitType(type)) return StoreConvert(rt, type, value, width);
    AreaMark m = TakeMark(rt);
    // Digit types are stored through their default mask, so type '2' at width 6 stores "5" as "
    // 5.00", and a value that does not fit is refused.
    TextRef mask = DefaultMask(rt, type, width, true);
    if (!mask.ok()) return KeepResult(rt, m, mask);
    return KeepResult(rt, m, FormatNumber(rt, mask, value, true, true));
}

TextRef DisplayValue(FormatLayer& rt, char type, TextRef value, int width) {
    if (StatusCode st = TextStatus(value)) return TextFail(st);
    if (width >= 0 && static_cast<std::size_t>(width) > kMaxText) return TextFail(ST_STRINGTOOLONG);
    AreaMark m = TakeMark(rt);
    if (type == 'D' || type == 'F') {
        // An empty F value shows blanks without going through DateDisplay, which would show today
        // for an empty date.
        if (type == 'F' && value.n == 0) return Blanks(rt, width);
        // Dates show only at width 8 (short) or 10 (long); other widths are blanks.
        if (width == 8) return DateDisplay(rt, value, DATE_SHORT);
        if (width == 10) return DateDisplay(rt, value, DATE_LONG);
        return Blanks(rt, width);
    }
    if (type == 'L') {
        char c = value.n ? value.p[0] : ' ';
        // Blank picks shown item 1, '1' picks item 3, and anything else picks item 2.
        int item = c == ' ' ? 1 : c == '1' ? 3 : 2;
        TextRef shown = ListField(NumberLocaleOf(rt, false).yesNoShown, ',', item);
        return KeepResult(rt, m, Fit(rt, shown, width, false));
    }
    if (IsNumberType(type)) {
        TextRef mask = NumberTypeMask(rt, type, width);
        if (!mask.ok()) return KeepResult(rt, m, mask);
        return KeepResult(rt, m, ApplyMask(rt, mask, TrimText(value, TRIM_BOTH), MASK_LOCALE));
    }
    // Other types are fitted only when the width differs from the value's length; -1 keeps the
    // value as it is.
    if (width != -1 && width != value.n) return StoreConvert(rt, type, value, width);
    return value;
}

TextRef NormaliseNumber(FormatLayer& rt, TextRef typed) {
    if (StatusCode st = TextStatus(typed)) return TextFail(st);
    AreaMark m = TakeMark(rt);
    NumberLocale loc = NumberLocaleOf(rt, false);
    TextRef t = TrimText(typed, TRIM_BOTH);
    StatusCode st;
    char* out = Build(rt, t.n, &st);
    if (!out) return KeepResult(rt, m, TextFail(st));
    std::size_t kept = 0;
    bool point = false;
    // Keeps the leading run of accepted characters and stops at the first other character or at a
    // '-' past the first place. The locale decimal or '.' is stored as '.'.
    for (std::size_t i = 0; i < t.n; ++i) {
        char c = t.p[i];
        bool isPoint = c == loc.decimal || c == '.';
        if (!isPoint && !HasChar(loc.accepted, c)) break;
        if (c == '-' && kept > 0) break;
        // Leading zeros are dropped unless the next character is the locale decimal or the zero is
        // last, so "007" becomes "7".
        if (c == '0' && kept == 0 && i + 1 < t.n && t.p[i + 1] != loc.decimal) continue;
        if (isPoint) {
            // A second decimal point ends the number.
            if (point) break;
            point = true;
            c = '.';
        }
        out[kept++] = c;
    }
    TextRef r{out, static_cast<std::uint16_t>(kept)};
    std::int64_t unused;
    // Only an out-of-bounds result refuses; any other status of the check keeps the text.
    if (TextToNumberChecked(rt, r, &unused) == ST_DATAOUTBOUND) return Refuse(rt, m, ST_DATAOUTBOUND);
    return KeepResult(rt, m, r);
}

TextRef InputValue(FormatLayer& rt, char type, TextRef typed, int width) {
    if (StatusCode st = TextStatus(typed)) return TextFail(st);
    if (width >= 0 && static_cast<std::size_t>(width) > kMaxText) return TextFail(ST_STRINGTOOLONG);
    AreaMark m = TakeMark(rt);
    TextRef r;
    if (type == 'B' || type == 'C') {
        // B and C keep only digits and blanks before being fitted to the width.
        r = KeepChars(rt, typed, TextFromC("0123456789 "));
        r = StoreConvert(rt, type, r, width);
        if (type == 'C' && r.ok() && !AllBlank(r)) {
            if (StatusCode st = AreaCopy(rt, r)) return KeepResult(rt, m, TextFail(st));
            char* w = AreaLastBytes(rt);
            // A C value that is not all blank has its blanks turned to zeros, so "12 4" at width 4
            // becomes "1204".
            for (std::size_t i = 0; i < r.n; ++i)
                if (w[i] == ' ') w[i] = '0';
            r = AreaLast(rt);
        }
    } else if (type == 'D' || type == 'F') {
        r = DateInput(rt, typed);
    } else if (type == 'L') {
        NumberLocale loc = NumberLocaleOf(rt, false);
        char c = typed.n ? typed.p[0] : 0;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        const void* at = typed.n && loc.yesNoInput.n ? std::memchr(loc.yesNoInput.p, c, loc.yesNoInput.n) : nullptr;
        std::size_t pos = at ? static_cast<std::size_t>(static_cast<const char*>(at) - loc.yesNoInput.p) : 0;
        // The upper-cased first character is looked up in the locale's yes/no input characters:
        // position 1 gives "0", position 2 gives "1", and anything else gives a blank.
        r = TextFromC(!at || pos == 0 ? " " : pos == 1 ? "0" : pos == 2 ? "1" : " ");
    } else if (IsNumberType(type)) {
        r = NormaliseNumber(rt, typed);
        if (r.ok() && width >= 0) {
            TextRef mask = NumberTypeMask(rt, type, width);
            // With a width, numbers are formatted through the type's mask and refused if they do
            // not fit.
            r = mask.ok() ? FormatNumber(rt, mask, r, true, true) : mask;
        }
    } else {
        r = typed;
    }
    // B and C pass through StoreConvert a second time; fitting an already fitted text to the same
    // width leaves it unchanged.
    if (r.ok() && width != -1) r = StoreConvert(rt, type, r, width);
    return KeepResult(rt, m, r);
}

int StorageWidth(FormatLayer& rt, char type, int width) {
    // With the _COMPAT wide-numbers bit, types '0' to '8' store the type's digit plus one extra
    // character: type '2' at width 6 stores 9.
    if (SysSlotTest(rt, SYS_COMPAT, kCompatWideNumbers) && type >= '0' && type <= '8') return width + (type - '0') + 1;
    return width;
}

}  // namespace tessera
