/*
 * Checks the date and time routines against std::chrono's proleptic Gregorian calendar. The checks
 * cover typed dates in each language's order, the eight-digit stored text, the shown forms,
 * validity, day, month and year differences and additions, letter-coded six-character short dates,
 * times in milliseconds and the platform clock. DateRuntime fixes the two-digit year window and
 * the clock, so results do not depend on the day the tests run. Each routine that returns text
 * into the runtime's area is called between TakeMark and ReleaseToMark, and its result is copied
 * into a std::string before the release.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/options.h"
#include "core/slots.h"
#include "format/dates.h"
#include "tests/support.h"

using namespace tessera;
namespace chr = std::chrono;

namespace {

// A runtime with the date settings of a fresh start and a fixed clock.
struct DateRuntime : CoreRuntime {
    // Sets the two-digit year window to base 2000 with break 80, so a two-digit year below 80
    // reads as 20yy and one of 80 or above reads as 19yy. For example, 79 gives 2079 and 80 gives
    // 1980, as TypedDates checks. The language defaults to EN, which reads and shows the month
    // before the day.
    explicit DateRuntime(const char* language = "EN") {
        SysSlotSet(*this, SYS_BYEAR, 2000);
        SysSlotSet(*this, SYS_BKYEAR, 80);
        SlotSet(*this, 0, CFG_LANGUAGE, TextFromC(language));
        // Freezes the clock, so an empty typed date reads as 20240115 and an empty time as
        // 9*3600000 + 30*60000 = 34200000 ms, the value Times expects.
        format.clockFixed = true;
        format.fixedDate = 20240115;
        format.fixedMillis = 9 * 3600000 + 30 * 60000;
    }
    void Language(const char* code) { SlotSet(*this, 0, CFG_LANGUAGE, TextFromC(code)); }
    // Runs DateInput and copies the result out before releasing back to the mark, so each call
    // gives back what DateInput took from the area; a refused date comes back as the empty string.
    std::string Input(const std::string& s) {
        AreaMark m = TakeMark(*this);
        std::string r = DateInput(*this, TextView(s)).str();
        ReleaseToMark(*this, m);
        return r;
    }
    // Same pattern for DateDisplay; a stored text that is no valid date shows as blanks as wide as
    // the chosen form.
    std::string Display(const std::string& s, int form) {
        AreaMark m = TakeMark(*this);
        std::string r = DateDisplay(*this, TextView(s), form).str();
        ReleaseToMark(*this, m);
        return r;
    }
};

// Packs a calendar date as the integer yyyymmdd that DateValid, DateAdd and DateDiff use:
// 2024-01-15 gives 2024*10000 + 1*100 + 15 = 20240115, and year 5, March 2 gives 50302 with no
// leading zeros.
std::int32_t NumberOf(const chr::year_month_day& ymd) {
    return int(ymd.year()) * 10000 + int(unsigned(ymd.month())) * 100 + int(unsigned(ymd.day()));
}

// The same date as eight zero-padded digits, the stored text form: year 5, March 2 gives
// "00050302".
std::string Canonical(const chr::year_month_day& ymd) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02u%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
    return buf;
}

std::string Pad2(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02u", v);
    return buf;
}

// Every day of 1900 to 2099 against the standard library's calendar: the
// typed forms of both orders, the stored form and the shown forms agree, and
// day counts and additions match the calendar's.
TEST(Dates, EveryDayOfTwoCenturiesAgreesWithTheCalendar) {
    DateRuntime en("EN");
    DateRuntime es("ES");
    // 1900 to 2099 covers 200 years with 49 leap years: 1904 to 2096 by fours, with 2000 included
    // and 1900 left out.
    const chr::sys_days start{chr::year{1900} / 1 / 1};
    const chr::sys_days end{chr::year{2099} / 12 / 31};
    // Text of the first day, the fixed end for the difference and addition checks below.
    const std::string base = "19000101";
    int checked = 0;
    for (chr::sys_days day = start; day <= end; day += chr::days{1}) {
        chr::year_month_day ymd{day};
        std::string text = Canonical(ymd);
        std::int32_t number = NumberOf(ymd);
        std::string y4 = std::to_string(int(ymd.year()));
        std::string mm = Pad2(unsigned(ymd.month())), dd = Pad2(unsigned(ymd.day()));
        ASSERT_TRUE(DateValid(number)) << text;
        ASSERT_EQ(DateNumber(TextView(text)), number);
        // DateText writes into the runtime's area, so the mark is taken here by hand, as the
        // helpers do.
        AreaMark m = TakeMark(en);
        ASSERT_EQ(DateText(en, number).view(), text);
        ReleaseToMark(en, m);
        ASSERT_EQ(en.Input(text), text);
        // EN reads month/day/year and ES reads day.month.year; both must give the same stored
        // text.
        ASSERT_EQ(en.Input(mm + "/" + dd + "/" + y4), text);
        ASSERT_EQ(es.Input(dd + "." + mm + "." + y4), text);
        // Six digits read the year through the window of _BYEAR and _BKYEAR.
        int yy = int(ymd.year()) % 100;
        // With the fixture's window, a year ending 00 to 79 falls in 2000 to 2079 and one ending
        // 80 to 99 falls in 1980 to 1999, so 1985 and 2085 both type as 85 and read back as 1985.
        std::string windowed = std::to_string(yy < 80 ? 2000 + yy : 1900 + yy) + mm + dd;
        if (!DateValid(std::stoi(windowed))) windowed.clear();
        // Six digits are read as day, month, year even for EN, unlike the slashed form.
        ASSERT_EQ(en.Input(dd + mm + y4.substr(2)), windowed);
        // DATE_LONG follows the language's order with dashes and a four-digit year; DATE_SHORT
        // cuts the year to two digits.
        ASSERT_EQ(en.Display(text, DATE_LONG), mm + "-" + dd + "-" + y4);
        ASSERT_EQ(es.Display(text, DATE_LONG), dd + "-" + mm + "-" + y4);
        ASSERT_EQ(en.Display(text, DATE_SHORT), mm + "-" + dd + "-" + y4.substr(2));
        // Whatever ES shows, ES reads back to the same stored date.
        ASSERT_EQ(es.Input(es.Display(text, DATE_LONG)), text);
        // DateDiff takes a text first and a number second and returns first minus second, so
        // 1900-01-02 against 19000101 gives 1 and the swapped call gives -1.
        ASSERT_EQ(DateDiff(TextView(text), 19000101, DATE_DAYS), (day - start).count()) << text;
        ASSERT_EQ(DateDiff(TextView(base), number, DATE_DAYS), (start - day).count()) << text;
        // Stepping one day each way crosses month, year and leap-day edges; at 1900-01-01 the step
        // back lands on 1899-12-31.
        ASSERT_EQ(DateAdd(TextView(text), 1, DATE_DAYS), NumberOf(chr::year_month_day{day + chr::days{1}}));
        ASSERT_EQ(DateAdd(TextView(text), -1, DATE_DAYS), NumberOf(chr::year_month_day{day - chr::days{1}}));
        // One large day count from the base must reach the same date as the day-by-day walk.
        ASSERT_EQ(DateAdd(TextView(base), (day - start).count(), DATE_DAYS), number);
        ++checked;
    }
    // 200 * 365 + 49 leap days = 73049.
    EXPECT_EQ(checked, 73049);
}

// Days past the end of each month, day 0 and month 13 are refused, as the
// calendar refuses them.
TEST(Dates, InvalidDaysAreRefused) {
    DateRuntime rt;
    for (int y = 1900; y <= 2099; ++y) {
        for (unsigned mo = 1; mo <= 12; ++mo) {
            // The calendar's last day of the month, 29 for a leap February, is the reference
            // length.
            chr::year_month_day_last last{chr::year{y}, chr::month_day_last{chr::month{mo}}};
            unsigned len = unsigned(last.day());
            ASSERT_EQ(MonthLength(y, int(mo)), int(len)) << y << "-" << mo;
            chr::year_month_day past{chr::year{y}, chr::month{mo}, chr::day{len + 1}};
            ASSERT_FALSE(past.ok());
            // The first day past the month's end as yyyymmdd, such as 20230229 or 20240132.
            std::int32_t number = y * 10000 + int(mo) * 100 + int(len) + 1;
            ASSERT_FALSE(DateValid(number)) << number;
            std::string text = std::to_string(number);
            // A refused input gives the empty text, in both the digit form and the slashed form.
            ASSERT_EQ(rt.Input(text), "") << text;
            ASSERT_EQ(rt.Input(Pad2(mo) + "/" + std::to_string(len + 1) + "/" + std::to_string(y)), "") << text;
            // An invalid stored date shows as ten blanks, the width of mm-dd-yyyy.
            ASSERT_EQ(rt.Display(text, DATE_LONG), "          ");
            // Day 00 is refused in every month.
            ASSERT_FALSE(DateValid(y * 10000 + int(mo) * 100));
        }
        // Month 13 and month 00 are refused whatever the day.
        ASSERT_FALSE(DateValid(y * 10000 + 1301));
        ASSERT_FALSE(DateValid(y * 10000 + 1));
    }
}

TEST(Dates, CenturyYearsFollowTheGregorianRule) {
    DateRuntime rt;
    // Steps over each century year from 1600 to 2400; by the Gregorian rule, only 1600, 2000 and
    // 2400 among them are leap years.
    for (int y = 1600; y <= 2400; y += 100) {
        chr::year cy{y};
        EXPECT_EQ(IsLeapYear(y), cy.is_leap()) << y;
        chr::year_month_day feb29{cy, chr::February, chr::day{29}};
        std::int32_t number = y * 10000 + 229;
        EXPECT_EQ(DateValid(number), feb29.ok()) << y;
        std::string mar1 = std::to_string(y * 10000 + 301);
        chr::sys_days m1{cy / chr::March / 1};
        chr::sys_days f28{cy / chr::February / 28};
        // 1 March minus 28 February is 2 days in a leap century year and 1 day otherwise.
        EXPECT_EQ(DateDiff(TextView(mar1), y * 10000 + 228, DATE_DAYS), (m1 - f28).count()) << y;
        EXPECT_EQ(DateAdd(TextView(std::to_string(y * 10000 + 228)), 1, DATE_DAYS),
                  NumberOf(chr::year_month_day{f28 + chr::days{1}}))
            << y;
        // Whole years of days between century years.
        chr::sys_days next{chr::year{y + 100} / 1 / 1};
        chr::sys_days here{cy / 1 / 1};
        // A century that starts with a leap year, such as 2000 to 2100, has 36525 days; one that
        // starts with a common year, such as 1900 to 2000, has 36524.
        EXPECT_EQ(DateDiff(TextView(std::to_string((y + 100) * 10000 + 101)), y * 10000 + 101, DATE_DAYS),
                  (next - here).count());
    }
    EXPECT_FALSE(DateValid(21000229));
    EXPECT_FALSE(DateValid(19000229));
    EXPECT_TRUE(DateValid(20000229));
    EXPECT_EQ(MonthLength(2100, 2), 28);
}

// Adding months holds the day within the new month; the calendar's own month
// arithmetic with the day moved to the month's last day is the reference.
TEST(Dates, AddingMonthsAndYearsAgreesWithTheCalendar) {
    // Covers three years around the leap year 2000, with each day moved by up to 30 months either
    // way.
    for (chr::sys_days day{chr::year{1999} / 1 / 1}; day <= chr::sys_days{chr::year{2001} / 12 / 31};
         day += chr::days{1}) {
        chr::year_month_day ymd{day};
        std::string text = Canonical(ymd);
        for (int k = -30; k <= 30; ++k) {
            chr::year_month_day moved = ymd + chr::months{k};
            // chrono leaves an overflowing day as it is, so 1999-01-31 + 1 month gives 1999-02-31.
            // The reference clamps that to the month's last day, 1999-02-28, which DateAdd must
            // match.
            if (!moved.ok()) moved = chr::year_month_day{chr::year_month_day_last{moved.year(), chr::month_day_last{moved.month()}}};
            ASSERT_EQ(DateAdd(TextView(text), k, DATE_MONTHS), NumberOf(moved)) << text << " + " << k << " months";
            // The month difference from the clamped date back to the start is still k, so
            // 1999-02-28 against 19990131 counts as one month.
            ASSERT_EQ(DateDiff(TextView(Canonical(moved)), NumberOf(ymd), DATE_MONTHS), k);
        }
        for (int k = -3; k <= 3; ++k) {
            // 29 February moves on to 1 March in a year without it.
            chr::year_month_day moved{chr::sys_days{ymd + chr::years{k}}};
            ASSERT_EQ(DateAdd(TextView(text), k, DATE_YEARS), NumberOf(moved)) << text << " + " << k << " years";
        }
    }
}

// Day differences between dates far apart are exact.
TEST(Dates, DayDifferencesAcrossTheYearRange) {
    // The seed is fixed, so every run checks the same 20000 pairs.
    std::uint64_t seed = 12345;
    auto next = [&seed]() {
        // A 64-bit linear congruential step; the shift by 33 keeps the upper 31 bits of the state.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return seed >> 33;
    };
    const chr::sys_days lo{chr::year{0} / 1 / 1};
    const chr::sys_days hi{chr::year{9999} / 12 / 31};
    // The number of days in years 0 through 9999 inclusive, the range outside which DateAdd gives
    // 0. Year 0 exists in chrono's calendar, and Canonical prints it as 0000.
    const auto span = static_cast<std::uint64_t>((hi - lo).count()) + 1;
    for (int i = 0; i < 20000; ++i) {
        chr::sys_days a = lo + chr::days{static_cast<long>(next() % span)};
        chr::sys_days b = lo + chr::days{static_cast<long>(next() % span)};
        chr::year_month_day ya{a}, yb{b};
        ASSERT_EQ(DateDiff(TextView(Canonical(ya)), NumberOf(yb), DATE_DAYS), (a - b).count())
            << Canonical(ya) << " - " << Canonical(yb);
        // Adding the difference back to b must land on a, which exercises additions of up to about
        // 3.65 million days either way.
        ASSERT_EQ(DateAdd(TextView(Canonical(yb)), (a - b).count(), DATE_DAYS), NumberOf(ya));
    }
}

TEST(Dates, DifferencesAndAdditions) {
    // One addition case: stored text, signed amount, unit and the expected yyyymmdd.
    struct Add {
        const char* date;
        std::int64_t amount;
        int unit;
        std::int32_t want;
    } adds[] = {
        {"20240131", 1, DATE_MONTHS, 20240229},  {"20240131", 1, DATE_DAYS, 20240201},
        {"20240131", -1, DATE_MONTHS, 20231231}, {"20240229", 1, DATE_YEARS, 20250301},
        {"20241130", 2, DATE_MONTHS, 20250130},  {"20240331", 11, DATE_MONTHS, 20250228},
        {"20241031", 4, DATE_MONTHS, 20250228},  {"20240115", 0, DATE_DAYS, 20240115},
        // A text that is no valid date is read part by part and normalised.
        {"20241345", 0, DATE_DAYS, 20250214},    {"20240100", 0, DATE_DAYS, 20231231},
        // Results outside the years 0 to 9999, and absurd amounts, give 0.
        {"99991231", 1, DATE_DAYS, 0},           {"00000101", -1, DATE_DAYS, 0},
        {"20240115", 9000000000000000000LL, DATE_DAYS, 0},
        {"20240115", -9000000000000000000LL, DATE_MONTHS, 0},
        {"20240115", 9000000000000000000LL, DATE_YEARS, 0},
    };
    // Worked cases: 20240131 + 1 month clamps to 29 February 2024, while 20240229 + 1 year rolls
    // on to 1 March 2025. 20241345 reads as month 13, day 45 of 2024, that is 31 + 14 days into
    // 2025, giving 20250214. Day 00 of January 2024 gives 20231231.
    for (const Add& a : adds)
        EXPECT_EQ(DateAdd(TextFromC(a.date), a.amount, a.unit), a.want) << a.date << " + " << a.amount;

    // February 2024 has 29 days.
    EXPECT_EQ(DateDiff(TextFromC("20240301"), 20240201, DATE_DAYS), 29);
    // From December 2023 to March 2024 is 3 months, and the year difference of the same pair is 1.
    EXPECT_EQ(DateDiff(TextFromC("20240301"), 20231201, DATE_MONTHS), 3);
    EXPECT_EQ(DateDiff(TextFromC("20240301"), 20231201, DATE_YEARS), 1);
    // A span holding 29 February 2024 has 366 days; swapping the operands flips the sign.
    EXPECT_EQ(DateDiff(TextFromC("20250101"), 20240101, DATE_DAYS), 366);
    EXPECT_EQ(DateDiff(TextFromC("20240101"), 20250101, DATE_DAYS), -366);
    // Neither 2100 nor 2101 is a leap year, so this year-long span has 365 days.
    EXPECT_EQ(DateDiff(TextFromC("21010301"), 21000301, DATE_DAYS), 365);
    // A unit of 3 matches none of the units used here: the difference is 0 and the addition leaves
    // the date unchanged.
    EXPECT_EQ(DateDiff(TextFromC("20240301"), 20240201, 3), 0);
    EXPECT_EQ(DateAdd(TextFromC("20240301"), 5, 3), 20240301);
}

TEST(Dates, TypedDates) {
    DateRuntime rt;
    struct Case {
        const char* language;
        const char* typed;
        const char* want;
    } cases[] = {
        {"EN", "01/15/24", "20240115"},   {"ES", "15/01/24", "20240115"},  {"EN", "150124", "20240115"},
        {"ES", "150124", "20240115"},     {"ES", "31/02/2024", ""},         {"EN", "1/1/79", "20790101"},
        {"EN", "1/1/80", "19800101"},     {"EN", "12-31-1999", "19991231"}, {"FR", "31.12.1999", "19991231"},
        {"IT", "31-12-99", "19991231"},   {"EN", " 1/ 2/2024 ", "20240102"}, {"EN", "1/2/5", "00050102"},
        // German is read day first.
        {"DE", "15.01.2024", "20240115"}, {"DE", "01.15.2024", ""},
        // Without separators only a whole valid date is taken.
        {"EN", "20240115", "20240115"},   {"EN", "20241301", ""},           {"EN", "hello", ""},
        {"EN", "2024011", ""},            {"EN", "abcdef", ""},             {"EN", "310224", ""},
        {"EN", "0/1/2024", ""},           {"EN", "1/1/", ""},               {"EN", "1/1", ""},
        // A day or month out of range never spills into the next part.
        {"ES", "105.1.2024", ""},         {"ES", "5.-1.2025", ""},          {"EN", "13/1/2024", ""},
        // A blank date stays blank; the empty text is today.
        {"EN", "   ", "        "},        {"EN", "", "20240115"},
    };
    // The language is set before each case because it decides which part is the day. "1/2/5" keeps
    // year 5 as written instead of windowing it, giving 00050102. "01.15.2024" is refused in DE
    // because 15 is read as the month.
    for (const Case& c : cases) {
        rt.Language(c.language);
        EXPECT_EQ(rt.Input(c.typed), c.want) << c.language << " «" << c.typed << "»";
    }
    rt.Language("EN");
    // With kAuxNoToday set in _AUXSTAT, the empty text no longer means today: input gives eight
    // blanks, the long form gives ten blanks and the canonical form gives the empty text.
    SysSlotBits(rt, SYS_AUXSTAT, kAuxNoToday, true);
    EXPECT_EQ(rt.Input(""), "        ");
    EXPECT_EQ(rt.Display("", DATE_LONG), "          ");
    EXPECT_EQ(rt.Display("", DATE_CANONICAL), "");
    // The window moves with _BYEAR and _BKYEAR.
    SysSlotSet(rt, SYS_BYEAR, 1900);
    SysSlotSet(rt, SYS_BKYEAR, 50);
    EXPECT_EQ(rt.Input("1/1/49"), "19490101");
    EXPECT_EQ(rt.Input("1/1/50"), "18500101");
    EXPECT_EQ(YearFromTwoDigits(rt, 0), 1900);
}

TEST(Dates, ShownDates) {
    DateRuntime rt;
    struct Case {
        const char* language;
        const char* stored;
        int form;
        const char* want;
    } cases[] = {
        {"EN", "20240115", DATE_SHORT, "01-15-24"},      {"ES", "20240115", DATE_SHORT, "15-01-24"},
        {"DE", "20240115", DATE_SHORT, "15-01-24"},      {"FR", "20240115", DATE_LONG, "15-01-2024"},
        {"EN", "20240115", DATE_MONTH_YEAR, "Jan 2024"}, {"EN", "20240115", DATE_TEMPLATE, "January 15,2024"},
        {"EN", "20240915", DATE_MONTH_YEAR, "Sep 2024"}, {"EN", "00050302", DATE_LONG, "03-02-0005"},
        {"EN", "20240115", DATE_CANONICAL, "20240115"},  {"EN", "", DATE_LONG, "01-15-2024"},
        {"EN", "", DATE_CANONICAL, "20240115"},          {"EN", "20240230", DATE_SHORT, "        "},
        {"EN", "20240230", DATE_LONG, "          "},     {"EN", "20240230", DATE_TEMPLATE, ""},
        {"EN", "        ", DATE_SHORT, "        "},      {"EN", "garbage", DATE_LONG, "          "},
        {"EN", "20240115", 9, "20240115"},
    };
    // DE shows the day first, as ES does. DATE_TEMPLATE in EN gives "January 15,2024" with no
    // space after the comma. An invalid stored date shows eight blanks in the short form, ten in
    // the long form and the empty text in the template. An empty stored text shows today, and a
    // form of 9 returns the stored text unchanged.
    for (const Case& c : cases) {
        rt.Language(c.language);
        EXPECT_EQ(rt.Display(c.stored, c.form), c.want) << c.language << " «" << c.stored << "» " << c.form;
    }
}

TEST(Dates, MonthNamesComeFromTheLocaleTexts) {
    DateRuntime rt("ES");
    // The locale text holds parts split by NUL characters; the second part lists twelve quoted
    // month names and a template with [D], [M] and [Y] placeholders.
    std::string locale = ",.'0123456789,-D',' NS','  ,NO,SI'";
    locale += '\0';
    locale += "'Enero,Febrero,Marzo,Abril,Mayo,Junio,Julio,Agosto,Septiembre,Octubre,Noviembre,Diciembre',"
              "'[D] de [M] de [Y]'";
    locale += '\0';
    locale += ' ';
    ASSERT_EQ(SlotSet(rt, 0, CFG_LOCALE, TextView(locale)), 0);
    // The template takes the full month name from the locale list, the ninth name for September.
    EXPECT_EQ(rt.Display("20240915", DATE_TEMPLATE), "15 de Septiembre de 2024");
    EXPECT_EQ(rt.Display("20240915", DATE_MONTH_YEAR), "Sep 2024");
    // A template may repeat a placeholder and hold brackets of its own.
    locale = std::string(".,'0'") + '\0' + "'A,B,C,D,E,F,G,H,I,J,K,L','[Y]/[M]/[D] [X] [Y'" + '\0';
    ASSERT_EQ(SlotSet(rt, 0, CFG_LOCALE, TextView(locale)), 0);
    // Each [Y], [M] and [D] is replaced, with December taking the twelfth name, L; [X] and the
    // unclosed [Y stay as written.
    EXPECT_EQ(rt.Display("20241205", DATE_TEMPLATE), "2024/L/05 [X] [Y");
    // A list with too few month names shows an empty name.
    locale = std::string(".,'0'") + '\0' + "'A,B','[M]-[Y]'" + '\0';
    ASSERT_EQ(SlotSet(rt, 0, CFG_LOCALE, TextView(locale)), 0);
    // December has no twelfth name in the two-name list, so [M] becomes empty and only "-2024"
    // remains.
    EXPECT_EQ(rt.Display("20241205", DATE_TEMPLATE), "-2024");
}

TEST(Dates, LetterCodedShortDates) {
    DateRuntime rt;
    // Returns the short-date text, or # followed by the status number when ShortDateRead fails, so
    // both outcomes compare as strings.
    auto read = [&](const std::string& s) {
        AreaMark m = TakeMark(rt);
        TextRef r = ShortDateRead(rt, TextView(s));
        std::string out = r.ok() ? r.str() : "#" + std::to_string(TextStatus(r));
        ReleaseToMark(rt, m);
        return out;
    };
    auto store = [&](const std::string& s) {
        AreaMark m = TakeMark(rt);
        TextRef r = ShortDateStore(rt, TextView(s));
        std::string out = r.ok() ? r.str() : "#" + std::to_string(TextStatus(r));
        ReleaseToMark(rt, m);
        return out;
    };
    // Without _COMPAT bit 4 nothing changes.
    EXPECT_EQ(read("A40115"), "A40115");
    EXPECT_EQ(store("040105"), "040105");
    SysSlotBits(rt, SYS_COMPAT, kCompatShortDates, true);
    // A leading letter marks a year from 2000 on, as in A4 for 2004 and J9 for 2099, while plain
    // digits stay in 19yy. A space may stand for a leading zero of the month or day, so "A4 1 5"
    // is 5 January 2004.
    EXPECT_EQ(read("A40115"), "20040115");
    EXPECT_EQ(read("990115"), "19990115");
    EXPECT_EQ(read("A4 1 5"), "20040105");
    EXPECT_EQ(read("J91231"), "20991231");
    // Storing takes six or eight digits; 20th-century years stay all digits, and an already coded
    // text comes back as it is.
    EXPECT_EQ(store("040105"), "A4 1 5");
    EXPECT_EQ(store("20040105"), "A4 1 5");
    EXPECT_EQ(store("20991231"), "J91231");
    EXPECT_EQ(store("19991231"), "991231");
    // Years outside 1900 to 2099 have no six-character form and fail with status 168.
    EXPECT_EQ(store("18991231"), "#168");
    EXPECT_EQ(store("21000101"), "#168");
    EXPECT_EQ(store("A4 1 5"), "A4 1 5");
    // A blank date stays blank both ways.
    EXPECT_EQ(store("      "), "      ");
    EXPECT_EQ(store("        "), "        ");
    // Six blanks read back as eight, the blank stored date.
    EXPECT_EQ(read("      "), "        ");
    EXPECT_EQ(store(""), "");
    EXPECT_EQ(read(""), "");
    // Every day of 1900 to 2099 comes back from its stored form.
    for (chr::sys_days day{chr::year{1900} / 1 / 1}; day <= chr::sys_days{chr::year{2099} / 12 / 31};
         day += chr::days{1}) {
        std::string text = Canonical(chr::year_month_day{day});
        std::string coded = store(text);
        // Each stored form has six characters and reads back to its day, and the loop covers 1900
        // through 2099 in full.
        ASSERT_EQ(coded.size(), 6u) << text;
        ASSERT_EQ(read(coded), text);
    }
}

TEST(Dates, Times) {
    DateRuntime rt;
    struct Value {
        const char* text;
        std::int64_t want;
    } values[] = {
        {"1:30", 90000},      {"2:00:00.5", 7200500}, {"45", 45000},         {"1:02:03.004", 3723004},
        {"0.25", 250},        {"10.1234", 10123},     {"25:00:00", 90000000}, {"", 9 * 3600000 + 30 * 60000},
        {"1:2:3:4", 3723000}, {"abc", 0},
    };
    // TimeValue gives milliseconds. A lone number is seconds (45 gives 45000), and parts past
    // hours:minutes:seconds are dropped ("1:2:3:4" gives 3723000). Fraction digits past three are
    // cut (10.1234 gives 10123) and hours over 24 are kept. The empty text gives the fixed clock,
    // and unreadable text gives 0.
    for (const Value& v : values) EXPECT_EQ(TimeValue(rt, TextFromC(v.text)), v.want) << v.text;
    struct Text {
        std::int64_t ms;
        int flags;
        const char* want;
    } texts[] = {
        {7200500, 0, "0200"},          {7200500, 1, "02:00"},     {7200500, 3, "02:00:00"},
        {7200500, 7, "02:00:00.500"},  {90000000, 1, "25:00"},    {3723004, 2, "010203"},
        {-90000, 1, "-00:01"},         {0, 7, "00:00:00.000"},
    };
    // The flags add parts: 1 puts in colons, 2 adds seconds and 4 adds milliseconds after a point;
    // with 0 the text is hhmm. -90000 ms shows as -00:01, with the sign first.
    for (const Text& t : texts) {
        AreaMark m = TakeMark(rt);
        EXPECT_EQ(TimeText(rt, t.ms, t.flags).view(), t.want) << t.ms << " " << t.flags;
        ReleaseToMark(rt, m);
    }
}

TEST(Dates, FailedTextsPassThrough) {
    DateRuntime rt;
    TextRef bad = TextFail(ST_BADINPUTDATA);
    // A failed text passes through each text routine with its status kept, while the number
    // routines give 0 for it.
    EXPECT_EQ(TextStatus(DateInput(rt, bad)), ST_BADINPUTDATA);
    EXPECT_EQ(TextStatus(DateDisplay(rt, bad, DATE_LONG)), ST_BADINPUTDATA);
    EXPECT_EQ(TextStatus(ShortDateRead(rt, bad)), ST_BADINPUTDATA);
    EXPECT_EQ(TextStatus(ShortDateStore(rt, bad)), ST_BADINPUTDATA);
    EXPECT_EQ(DateNumber(bad), 0);
    // A null pointer with a nonzero length also gives 0.
    EXPECT_EQ(DateNumber(TextRef{nullptr, 8}), 0);
    EXPECT_EQ(DateAdd(bad, 1, DATE_DAYS), 0);
    EXPECT_EQ(TimeValue(rt, bad), 0);
    // Short texts are read without going past their ends.
    EXPECT_EQ(DateNumber(TextFromC("15")), 15 * 10000 + 15);
    EXPECT_EQ(DateNumber(TextFromC("123")), 123 * 10000 + 1 * 100 + 23);
    EXPECT_EQ(DateNumber(TextFromC("")), 0);
}

TEST(Dates, TheClockComesFromThePlatform) {
    CoreRuntime rt;
    // A plain CoreRuntime has no fixed clock, so these calls read the platform's date and time;
    // the only checks are a valid date no earlier than 2024 and a time within one day.
    std::int32_t today = ClockToday(rt);
    EXPECT_TRUE(DateValid(today)) << today;
    EXPECT_GE(today, 20240101);
    std::int32_t ms = ClockMillis(rt);
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 86400000);
}

}  // namespace
