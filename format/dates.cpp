/*
 * Converts dates between three forms: the stored text yyyymmdd, the date number (yyyy x 10000 + mm
 * x 100 + dd), and the forms users type or see. It also does date arithmetic and turns times of
 * day into text and back. Texts and numbers are split into year, month and day Parts. Arithmetic
 * runs on a serial day count, made by SerialDay and DaysFromCivil and turned back by
 * CivilFromDays. Results are built in the FormatLayer's area after a mark is taken, then handed to
 * KeepResult with that mark. DayFirst and the date locale text decide the order of the parts and
 * the month names.
 */
#include "format/dates.h"

#include <cstring>

#include "format/runtime.h"
#include "core/slots.h"
#include "core/textops.h"
#include "core/paths.h"
#include "format/locale.h"

namespace tessera {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Writes v (0 or more) as exactly `width` zero-padded digits.
char* PutDigits(char* w, std::int64_t v, int width) {
    // Fills from the right, so only the lowest `width` digits of v are written: v 12345 at width 4
    // gives "2345".
    for (int i = width - 1; i >= 0; --i) {
        w[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return w + width;
}

// A built text of the pieces written by fill into n bytes.
template <typename F>
TextRef BuildText(FormatLayer& rt, std::size_t n, F fill) {
    // BuildText writes nothing into the n bytes itself, so fill is expected to write all of them.
    AreaMark m = TakeMark(rt);
    TextRef out;
    if (StatusCode st = AreaAlloc(rt, n, &out)) return KeepResult(rt, m, TextFail(st));
    fill(const_cast<char*>(out.p));
    return out;
}

// Rounds toward negative infinity, where C++ '/' rounds toward zero. The quotient is lowered only
// when there is a remainder and the signs differ: FloorDiv(-1, 12) is -1 rather than 0, and
// FloorDiv(-13, 12) is -2.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    // Years are counted from March so the leap day ends each year. January and February therefore
    // belong to the year before.
    y -= m <= 2 ? 1 : 0;
    // FloorDiv keeps yoe in 0 to 399 even for years below 0, which plain division would not.
    std::int64_t era = FloorDiv(y, 400);
    auto yoe = static_cast<std::int64_t>(y - era * 400);                 // 0 to 399
    std::int64_t mp = m > 2 ? m - 3 : m + 9;                              // March is 0
    // (153 * mp + 2) / 5 gives the days before month mp of a March-based year: mp 1 gives 31, mp 2
    // gives 61, and mp 11 (February) gives 337.
    std::int64_t doy = (153 * mp + 2) / 5 + d - 1;                        // 0 to 365
    // Leap days inside the era are one per four years, less one per hundred. yoe never reaches
    // 400, so the four-hundred rule needs no term here.
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;             // 0 to 146096
    // Traced for 1970-01-01: y is 1969, era 4, yoe 369, doy 306, doe 135080. Then 4 x 146097 +
    // 135080 - 719468 is 0, and earlier dates are negative.
    return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t* y, int* m, int* d) {
    // The inverse of DaysFromCivil. The count is moved back to the same era origin, then split
    // into era, day of era, year of era and March-based day of year.
    z += 719468;
    std::int64_t era = FloorDiv(z, 146097);
    std::int64_t doe = z - era * 146097;
    // The corrections take out the leap days before doe so that dividing by 365 lands in 0 to 399.
    // For the era's last day, doe 146096, it gives 399; without the doe / 146096 term, 146000 /
    // 365 would give 400.
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month table of DaysFromCivil. The month is then mapped from March-based back to
    // 1 to 12, and January and February move to the following year.
    std::int64_t mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = yoe + era * 400 + (*m <= 2 ? 1 : 0);
}

// The serial day of a (year, month, day) whose month and day may lie outside
// their ranges: the month is brought into 1 to 12 first, then the day counts
// on from the first of that month.
std::int64_t SerialDay(std::int64_t y, std::int64_t m, std::int64_t d) {
    // Example: y 5, m 14, d 40. FloorDiv(13, 12) is 1, so the year becomes 6 and the month 2, and
    // 39 days counted on from 1 February land in March. Month 0 becomes December of the year
    // before.
    y += FloorDiv(m - 1, 12);
    m = (m - 1) - FloorDiv(m - 1, 12) * 12 + 1;
    // A day of 0 or less counts back into earlier months; day 0 is the last day of the month
    // before.
    return DaysFromCivil(y, static_cast<int>(m), 1) + d - 1;
}

struct Parts {
    std::int64_t y = 0, m = 0, d = 0;
};

// Year from the first four characters, month from the two before the last two,
// day from the last two, each read by C rules.
Parts PartsOfText(TextRef t) {
    Parts p;
    // A failed text gives all-zero parts.
    if (!t.ok()) return p;
    std::size_t n = t.n;
    p.y = TextToInt64(SubText(t, 0, 4));
    // For the 8-character canonical text the fields are characters 0-3, 4-5 and 6-7. For a
    // 6-character text the year still takes 0-3, while the month is 2-3 and the day 4-5.
    if (n >= 4) p.m = TextToInt64(TextRef{t.p + n - 4, 2});
    else if (n > 2) p.m = TextToInt64(TextRef{t.p, static_cast<std::uint16_t>(n - 2)});
    // A text shorter than two characters is read whole as the day.
    p.d = TextToInt64(n >= 2 ? TextRef{t.p + n - 2, 2} : t);
    return p;
}

Parts PartsOfNumber(std::int64_t v) {
    Parts p;
    // Example: 12345678 splits into y 1234, m 56, d 78; PartsValid then rejects month 56.
    p.y = v / 10000;
    p.m = (v / 100) % 100;
    p.d = v % 100;
    return p;
}

bool PartsValid(std::int64_t y, std::int64_t m, std::int64_t d) {
    // The year range matches the four year digits the canonical text has room for.
    if (y < 0 || y > 9999 || m < 1 || m > 12) return false;
    // m is already known to be 1 to 12 here, so MonthLength never returns 0 at this point.
    return d >= 1 && d <= MonthLength(y, static_cast<int>(m));
}

// Blank dates are 8 blanks for the canonical and short forms and 10 for the long form.
TextRef Blanks(FormatLayer& rt, std::size_t n) {
    AreaMark m = TakeMark(rt);
    if (StatusCode st = AreaAllocFilled(rt, n, ' ')) return KeepResult(rt, m, TextFail(st));
    return AreaLast(rt);
}

bool AllBlank(TextRef t) {
    for (std::size_t i = 0; i < t.n; ++i)
        if (t.p[i] != ' ') return false;
    return true;
}

// The canonical date of day, month and year parts as typed.
TextRef DateFromTypedParts(FormatLayer& rt, TextRef dayPart, TextRef monthPart, TextRef yearPart) {
    // Only the year is trimmed; day and month are read by TextToInt64 as given.
    TextRef yp = TrimText(yearPart, TRIM_BOTH);
    std::int64_t day = TextToInt64(dayPart);
    std::int64_t month = TextToInt64(monthPart);
    // A day or month of 0, or an empty year, means no date and gives the empty text.
    if (day == 0 || month == 0 || yp.n == 0) return TextEmpty();
    std::int64_t year = TextToInt64(yp);
    // Only a year of exactly two characters goes through the _BYEAR/_BKYEAR window. A year of one
    // or three characters is taken literally, so "5" is year 5, which PartsValid accepts.
    if (yp.n == 2) year = YearFromTwoDigits(rt, static_cast<int>(year));
    if (!PartsValid(year, month, day)) return TextEmpty();
    // Going through the date number gives the eight-digit canonical text.
    return DateText(rt, year * 10000 + month * 100 + day);
}

// Builds the template with [D], [M] and [Y] replaced.
TextRef FillTemplate(FormatLayer& rt, TextRef tmpl, TextRef day, TextRef month, TextRef year) {
    // walk runs twice. With a null writer it only measures; then it writes into a buffer of
    // exactly that length, so the allocation and the writes agree.
    auto walk = [&](char* w) {
        std::size_t len = 0;
        for (std::size_t i = 0; i < tmpl.n;) {
            TextRef put{};
            // Any '[', letter, ']' triple is looked at. Unknown letters, such as '[X]', leave put
            // empty and are copied as plain characters.
            if (i + 3 <= tmpl.n && tmpl.p[i] == '[' && tmpl.p[i + 2] == ']') {
                char k = tmpl.p[i + 1];
                if (k == 'D') put = day;
                else if (k == 'M') put = month;
                else if (k == 'Y') put = year;
            }
            // The test is put.p, not put.n, so an empty replacement that is not null still removes
            // its placeholder.
            if (put.p) {
                if (w) std::memcpy(w + len, put.p, put.n);
                len += put.n;
                i += 3;
            } else {
                if (w) w[len] = tmpl.p[i];
                ++len;
                ++i;
            }
        }
        return len;
    };
    std::size_t len = walk(nullptr);
    AreaMark m = TakeMark(rt);
    TextRef out;
    if (StatusCode st = AreaAlloc(rt, len, &out)) return KeepResult(rt, m, TextFail(st));
    walk(const_cast<char*>(out.p));
    return out;
}

// Forms 1 and 2 are built digit by digit. Forms 3 and 4 read the date locale text: field 1 is a
// quoted comma list of month names, and field 2 is the quoted long-date template.
TextRef ShowDate(FormatLayer& rt, std::int64_t y, std::int64_t mo, std::int64_t d, int form) {
    AreaMark m = TakeMark(rt);
    if (form == DATE_SHORT || form == DATE_LONG) {
        // The short form is two digits, '-', two digits, '-', two year digits, in 8 bytes; the
        // long form has a four-digit year, in 10 bytes.
        int yearDigits = form == DATE_SHORT ? 2 : 4;
        std::int64_t first = DayFirst(rt) ? d : mo;
        std::int64_t second = DayFirst(rt) ? mo : d;
        return BuildText(rt, 6 + static_cast<std::size_t>(yearDigits), [&](char* w) {
            w = PutDigits(w, first, 2);
            *w++ = '-';
            w = PutDigits(w, second, 2);
            *w++ = '-';
            // The year is reduced before writing, so the short form shows 1999 as 99.
            PutDigits(w, y % (yearDigits == 2 ? 100 : 10000), yearDigits);
        });
    }
    TextRef loc = LocaleText(rt, kMsgDateLocale);
    if (!loc.ok()) return KeepResult(rt, m, loc);
    TextRef tmpl = form == DATE_MONTH_YEAR ? TextFromC("[M] [Y]") : Unquote(ListField(loc, ',', 2));
    // Month mo picks the mo-th name of the list; month-year keeps only its first three characters.
    TextRef name = Unquote(ListField(Unquote(ListField(loc, ',', 1)), ',', static_cast<int>(mo)));
    if (form == DATE_MONTH_YEAR) name = SubText(name, 0, 3);
    // Day and year are always two and four digits, so the template shows day 5 as "05".
    TextRef day = BuildText(rt, 2, [&](char* w) { PutDigits(w, d, 2); });
    if (!day.ok()) return KeepResult(rt, m, day);
    TextRef year = BuildText(rt, 4, [&](char* w) { PutDigits(w, y, 4); });
    if (!year.ok()) return KeepResult(rt, m, year);
    return KeepResult(rt, m, FillTemplate(rt, tmpl, day, name, year));
}

}  // namespace

// Every fourth year is a leap year, except century years not divisible by 400: 1900 is not, 2000
// is, and year 0 is.
bool IsLeapYear(std::int64_t year) {
    if (year % 4 != 0) return false;
    if (year % 100 != 0) return true;
    return year % 400 == 0;
}

int MonthLength(std::int64_t year, int month) {
    switch (month) {
        case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
        case 4: case 6: case 9: case 11: return 30;
        case 2: return IsLeapYear(year) ? 29 : 28;
        default: return 0;
    }
}

bool DateValid(std::int64_t number) {
    // Negative numbers are refused before splitting, since / and % of a negative value give
    // negative parts.
    if (number < 0) return false;
    Parts p = PartsOfNumber(number);
    return PartsValid(p.y, p.m, p.d);
}

TextRef DateText(FormatLayer& rt, std::int64_t number) {
    if (!DateValid(number)) return TextEmpty();
    Parts p = PartsOfNumber(number);
    // Valid parts always fit four, two and two digits, which fill exactly the 8 bytes.
    return BuildText(rt, 8, [&](char* w) { PutDigits(PutDigits(PutDigits(w, p.y, 4), p.m, 2), p.d, 2); });
}

std::int32_t DateNumber(TextRef text) {
    // Nothing is checked here; callers test the result with DateValid, or DateText does it for
    // them.
    Parts p = PartsOfText(text);
    return static_cast<std::int32_t>(p.y * 10000 + p.m * 100 + p.d);
}

TextRef DateInput(FormatLayer& rt, TextRef typed) {
    // A text carrying a failure status is passed on as that failure.
    if (StatusCode st = TextStatus(typed)) return TextFail(st);
    AreaMark m = TakeMark(rt);
    TextRef t = TrimText(typed, TRIM_BOTH);
    // Blanks typed mean a blank date (8 blanks), while nothing typed is handled below as today.
    if (typed.n > 0 && t.n == 0) return Blanks(rt, 8);
    // The first of '-', '.' or '/' found is the separator used for all three parts.
    std::uint16_t at = FindAnyChar(t, TextFromC("-./"));
    if (at == kNotFound) {
        if (t.n == 6) {
            // ddmmyy in every language.
            return KeepResult(rt, m, DateFromTypedParts(rt, SubText(t, 0, 2), SubText(t, 2, 2), SubText(t, 4, 2)));
        }
        if (t.n == 0) {
            // With the _AUXSTAT bit set, an empty entry becomes 8 blanks instead of today's date.
            if (SysSlotTest(rt, SYS_AUXSTAT, kAuxNoToday)) return Blanks(rt, 8);
            return KeepResult(rt, m, DateText(rt, ClockToday(rt)));
        }
        // Without separators only a valid yyyymmdd is a date.
        if (t.n != 8) return TextEmpty();
        // All eight must be digits. DateText still rejects impossible parts, such as "12341340"
        // with month 13.
        for (std::size_t i = 0; i < 8; ++i)
            if (!IsDigit(t.p[i])) return TextEmpty();
        return KeepResult(rt, m, DateText(rt, DateNumber(t)));
    }
    char sep = t.p[at];
    TextRef a = ListField(t, sep, 1), b = ListField(t, sep, 2), c = ListField(t, sep, 3);
    // The year is always the third part. Day-first languages read the other two as day then month;
    // otherwise the first two are swapped.
    TextRef r = DayFirst(rt) ? DateFromTypedParts(rt, a, b, c) : DateFromTypedParts(rt, b, a, c);
    return KeepResult(rt, m, r);
}

TextRef DateDisplay(FormatLayer& rt, TextRef stored, int form) {
    if (StatusCode st = TextStatus(stored)) return TextFail(st);
    std::int64_t number;
    // An empty stored date means today unless the _AUXSTAT bit is set; then it goes through
    // DateNumber like any other text.
    if (stored.n == 0 && !SysSlotTest(rt, SYS_AUXSTAT, kAuxNoToday)) number = ClockToday(rt);
    else number = DateNumber(stored);
    // Invalid dates show as blanks of the width the valid form would have: 8 for short and 10 for
    // long.
    if (!DateValid(number)) {
        if (form == DATE_SHORT) return Blanks(rt, 8);
        if (form == DATE_LONG) return Blanks(rt, 10);
        return TextEmpty();
    }
    Parts p = PartsOfNumber(number);
    // Forms 1 to 4 are drawn by ShowDate; form 0 and any other value give the canonical text.
    if (form >= DATE_SHORT && form <= DATE_TEMPLATE) return ShowDate(rt, p.y, p.m, p.d, form);
    return DateText(rt, number);
}

// One part is moved, then SerialDay and CivilFromDays bring the result back into range. Adding
// months holds the day within the target month, so 31 January plus one month is the last day of
// February. Adding years does not, so 29 February plus one year becomes 1 March.
std::int32_t DateAdd(TextRef date, std::int64_t amount, int unit) {
    Parts p = PartsOfText(date);
    switch (unit) {
        case DATE_DAYS:
            // Amounts past these bounds cannot land in years 0 to 9999 from any valid start
            // (10,000,000 days is over 27,000 years), so they give 0 at once.
            if (amount > 10000000 || amount < -10000000) return 0;
            p.d += amount;
            break;
        case DATE_MONTHS: {
            if (amount > 200000 || amount < -200000) return 0;
            p.m += amount;
            // The month first comes into its year, then the day is held
            // within the month.
            p.y += FloorDiv(p.m - 1, 12);
            p.m = (p.m - 1) - FloorDiv(p.m - 1, 12) * 12 + 1;
            int len = MonthLength(p.y, static_cast<int>(p.m));
            if (p.d > len) p.d = len;
            break;
        }
        case DATE_YEARS:
            if (amount > 20000 || amount < -20000) return 0;
            p.y += amount;
            break;
        // An unknown unit adds nothing, but the date is still normalised, so a day of 0 moves to
        // the month before.
        default:
            break;
    }
    std::int64_t y;
    int m, d;
    CivilFromDays(SerialDay(p.y, p.m, p.d), &y, &m, &d);
    // Results before year 0 or after 9999 give 0, which DateValid rejects.
    if (y < 0 || y > 9999) return 0;
    return static_cast<std::int32_t>(y * 10000 + m * 100 + d);
}

std::int64_t DateDiff(TextRef first, std::int64_t second, int unit) {
    Parts a = PartsOfText(first);
    Parts b = PartsOfNumber(second);
    switch (unit) {
        // Years and months compare calendar fields only and ignore the day, so the last day of one
        // month and the first of the next differ by one month.
        case DATE_YEARS: return a.y - b.y;
        case DATE_MONTHS: return (a.y - b.y) * 12 + (a.m - b.m);
        // Days are exact, since both dates go through SerialDay with leap days counted.
        case DATE_DAYS: return SerialDay(a.y, a.m, a.d) - SerialDay(b.y, b.m, b.d);
        default: return 0;
    }
}

int YearFromTwoDigits(FormatLayer& rt, int twoDigits) {
    int base = SysSlotGet(rt, SYS_BYEAR);
    int brk = SysSlotGet(rt, SYS_BKYEAR);
    // With base 2000 and break 50, 49 gives 2049 and 50 gives 1950.
    return twoDigits < brk ? twoDigits + base : twoDigits + base - 100;
}

TextRef ShortDateRead(FormatLayer& rt, TextRef stored) {
    if (StatusCode st = TextStatus(stored)) return TextFail(st);
    // Only six-character values are decoded. The first character picks the century: a blank keeps
    // the date blank, a digit means 19xx, and a character above code 64 is a letter that carries
    // the year's tens digit for 20xx.
    if (!SysSlotTest(rt, SYS_COMPAT, kCompatShortDates) || stored.n != 6) return stored;
    char first = stored.p[0];
    char head[3];
    std::size_t headLen = 2;
    std::size_t from = 0;
    if (first == ' ') {
        head[0] = head[1] = ' ';
    } else if (IsDigit(first)) {
        head[0] = '1';
        head[1] = '9';
    } else if (static_cast<unsigned char>(first) > 64) {
        head[0] = '2';
        head[1] = '0';
        // 'A' minus 17 is '0', so 'A' is tens digit 0, 'B' is 1, and so on.
        head[2] = static_cast<char>(first - 17);
        headLen = 3;
        from = 1;
    } else {
        // Any other first character leaves the text unchanged.
        return stored;
    }
    AreaMark m = TakeMark(rt);
    TextRef out;
    if (StatusCode st = AreaAlloc(rt, 8, &out)) return KeepResult(rt, m, TextFail(st));
    char* w = const_cast<char*>(out.p);
    std::memcpy(w, head, headLen);
    // With a letter the head is three characters and five stored ones follow; otherwise two and
    // six. The result is 8 either way.
    std::memcpy(w + headLen, stored.p + from, 6 - from);
    // Blanks inside a non-blank date are zeros that ShortDateStore blanked, restored here.
    // Example: "B5 1 9" becomes "2015 1 9" and then "20150109".
    if (w[0] != ' ')
        for (int i = 0; i < 8; ++i)
            if (w[i] == ' ') w[i] = '0';
    return out;
}

// The reverse of ShortDateRead. Example: "20150109" keeps "150109", then '1' becomes 'B' and the
// zeros at the month and day tens turn blank, giving "B5 1 9".
TextRef ShortDateStore(FormatLayer& rt, TextRef date) {
    if (StatusCode st = TextStatus(date)) return TextFail(st);
    if (!SysSlotTest(rt, SYS_COMPAT, kCompatShortDates) || AllBlank(date)) return date;
    TextRef six;
    if (date.n == 8) {
        for (std::size_t i = 0; i < 8; ++i)
            if (!IsDigit(date.p[i])) return TextFail(ST_DATAOUTBOUND);
        six = SubText(date, 2);
        // A date of the 1900s keeps its plain digits, which read back as 19xx;
        // only 2000 to 2099 have a letter.
        if (date.p[0] == '1' && date.p[1] == '9') return six;
        if (!(date.p[0] == '2' && date.p[1] == '0')) return TextFail(ST_DATAOUTBOUND);
    } else if (date.n == 6 && IsDigit(date.p[0])) {
        // Six characters starting with a digit are taken as yymmdd already cut, and are coded as
        // 20xx.
        six = date;
    } else {
        // Values already coded, and any other length, pass through unchanged.
        return date;
    }
    AreaMark m = TakeMark(rt);
    if (StatusCode st = AreaCopy(rt, six)) return KeepResult(rt, m, TextFail(st));
    char* w = AreaLastBytes(rt);
    w[0] = static_cast<char>(w[0] + 17);
    if (w[2] == '0') w[2] = ' ';
    if (w[4] == '0') w[4] = ' ';
    return AreaLast(rt);
}

std::int64_t TimeValue(FormatLayer& rt, TextRef text) {
    // A failed text reads as 0.
    if (!text.ok()) return 0;
    // An empty text means now: milliseconds since midnight from ClockMillis.
    if (text.n == 0) return ClockMillis(rt);
    std::uint16_t dot = FindChar(text, '.');
    std::int64_t ms = 0;
    TextRef whole = text;
    if (dot != kNotFound) {
        whole = SubText(text, 0, dot);
        TextRef frac = SubText(text, dot + 1);
        int digits = 0;
        // At most three fraction digits are read, stopping at the first non-digit. Fewer are
        // scaled up, so ".5" is 500 and ".05" is 50; a fourth digit is dropped, not rounded.
        while (digits < 3 && digits < frac.n && IsDigit(frac.p[digits])) {
            ms = ms * 10 + (frac.p[digits] - '0');
            ++digits;
        }
        for (int k = digits; k < 3 && digits > 0; ++k) ms *= 10;
    }
    auto part = [&](int n) {
        std::int64_t v = TextToInt64(ListField(whole, ':', n));
        // A day's worth of any unit is far below this; the bound keeps the
        // sum inside 64 bits.
        if (v > 1000000000000LL) v = 1000000000000LL;
        if (v < -1000000000000LL) v = -1000000000000LL;
        return v;
    };
    std::uint16_t count = ListCount(whole, ':');
    std::int64_t h = 0, mi = 0, s = 0;
    // One field is seconds, two are minutes and seconds, and three or more are hours, minutes and
    // seconds; extra fields are ignored and values are not reduced, so "90" is 90000.
    if (count <= 1) s = part(1);
    else if (count == 2) mi = part(1), s = part(2);
    else h = part(1), mi = part(2), s = part(3);
    // Example: "1:02:03.4" gives 3600000 + 120000 + 3000 + 400 = 3723400.
    return h * 3600000 + mi * 60000 + s * 1000 + ms;
}

TextRef TimeText(FormatLayer& rt, std::int64_t ms, int flags) {
    bool neg = ms < 0;
    // The negation is done in unsigned arithmetic, so even the smallest int64 value has a
    // magnitude.
    unsigned long long u = neg ? 0ULL - static_cast<unsigned long long>(ms) : static_cast<unsigned long long>(ms);
    // Hours are not reduced to a day: 90000000 ms shows as 25:00 with colons.
    unsigned long long h = u / 3600000, mi = u / 60000 % 60, s = u / 1000 % 60, f = u % 1000;
    // Without TIME_COLONS the fields run together, as in "0930".
    const char* colon = (flags & TIME_COLONS) ? ":" : "";
    AreaMark m = TakeMark(rt);
    TextRef r;
    if (flags & TIME_SECONDS) {
        if (flags & TIME_MILLIS)
            r = FormatText(rt, 40, "%s%02llu%s%02llu%s%02llu.%03llu", neg ? "-" : "", h, colon, mi, colon, s, f);
        else
            r = FormatText(rt, 40, "%s%02llu%s%02llu%s%02llu", neg ? "-" : "", h, colon, mi, colon, s);
    } else if (flags & TIME_MILLIS) {
        r = FormatText(rt, 40, "%s%02llu%s%02llu.%03llu", neg ? "-" : "", h, colon, mi, f);
    } else {
        r = FormatText(rt, 40, "%s%02llu%s%02llu", neg ? "-" : "", h, colon, mi);
    }
    return KeepResult(rt, m, r);
}

std::int32_t ClockToday(FormatLayer& rt) {
    // A fixed clock returns the stored date number as it is, unchecked.
    if (rt.format.clockFixed) return rt.format.fixedDate;
    return static_cast<std::int32_t>(TodayDate());
}

std::int32_t ClockMillis(FormatLayer& rt) {
    if (rt.format.clockFixed) return rt.format.fixedMillis;
    return static_cast<std::int32_t>(NowMillis());
}

}  // namespace tessera
