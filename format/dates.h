// Dates and times of day. A stored date is the canonical text yyyymmdd (or its
// last six characters in a field of width 6); a date number is
// yyyy x 10000 + mm x 100 + dd. The calendar is the Gregorian one. A time is a
// count of milliseconds.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/status.h"
#include "core/sysvars.h"
#include "core/text.h"

namespace tessera {

struct FormatLayer;


// _AUXSTAT bit: an empty date stays empty instead of becoming today.
constexpr std::uint16_t kAuxNoToday = 64;
// _COMPAT bit: fields of type F and width 6 hold letter-coded short dates.
constexpr std::uint16_t kCompatShortDates = 4;

enum DateUnit : int { DATE_DAYS = 1, DATE_MONTHS = 2, DATE_YEARS = 4 };

enum DateForm : int {
    DATE_CANONICAL = 0,  // yyyymmdd
    DATE_SHORT = 1,      // two-digit day, month, year joined by '-'
    DATE_LONG = 2,       // the same with a four-digit year
    DATE_MONTH_YEAR = 3, // "[M] [Y]" with three-letter month names
    DATE_TEMPLATE = 4,   // the language's long-date template
};

bool IsLeapYear(std::int64_t year);
// Days of the month, 0 when the month is not 1 to 12.
int MonthLength(std::int64_t year, int month);
// Year 0 to 9999, month 1 to 12, day within the month.
bool DateValid(std::int64_t number);

// The canonical text of a date number; empty when it is not a valid date.
TextRef DateText(FormatLayer& rt, std::int64_t number);
// A date text read as year = its first four characters, month = the two before
// the last two, day = the last two (each by C rules).
std::int32_t DateNumber(TextRef text);
// A typed date in the canonical form; 8 blanks for a blank date; empty when the
// text is not a valid date.
TextRef DateInput(FormatLayer& rt, TextRef typed);
// A stored date shown in one of the DateForm forms; an invalid date gives 8
// blanks (form 1), 10 blanks (form 2) or the empty text.
TextRef DateDisplay(FormatLayer& rt, TextRef stored, int form);
// The date number of the date moved by an amount of days, months or years;
// 0 when the result leaves the years 0 to 9999.
std::int32_t DateAdd(TextRef date, std::int64_t amount, int unit);
// The difference first - second in days (exact), months or years.
std::int64_t DateDiff(TextRef first, std::int64_t second, int unit);
// The four-digit year of a two-digit year by _BYEAR and _BKYEAR.
int YearFromTwoDigits(FormatLayer& rt, int twoDigits);

// Letter-coded short dates (with _COMPAT bit 4; otherwise the text is returned
// unchanged). Reading gives the canonical date; a blank date stays blank.
TextRef ShortDateRead(FormatLayer& rt, TextRef stored);
// Storing takes the six characters a field of width 6 keeps, or the canonical
// date; a canonical date of 19xx keeps its plain digits, one outside 1900 to
// 2099 fails with 168; a blank date stays blank.
TextRef ShortDateStore(FormatLayer& rt, TextRef date);

// Milliseconds of a time text: "s", "m:s" or "h:m:s" with an optional fraction
// after '.'; the empty text is the current time of day.
std::int64_t TimeValue(FormatLayer& rt, TextRef text);
enum TimeFlags : int { TIME_COLONS = 1, TIME_SECONDS = 2, TIME_MILLIS = 4 };
// Hours (not reduced to a day), minutes, seconds and milliseconds, zero-padded.
TextRef TimeText(FormatLayer& rt, std::int64_t ms, int flags);

// The clock: today's date number and the milliseconds since midnight, those
// of TodayDate and NowMillis unless the FormatLayer's clock is fixed.
std::int32_t ClockToday(FormatLayer& rt);
std::int32_t ClockMillis(FormatLayer& rt);

}  // namespace tessera
