/*
 * Tests the formatting layer of a runtime: default and shorthand masks, numbers formatted into
 * masks, text masks, and the conversions between stored, shown and typed field values. Every test
 * builds a MaskRuntime, whose constructor fixes precision, base years, language and the clock date
 * so that results do not change from run to run. Spanish() then switches the locale texts to show
 * which results depend on separators and language. The helpers run one operation between TakeMark
 * and ReleaseToMark and return it as a std::string. The later tests check that stored numbers keep
 * their value, that failed inputs pass through, how much of the area each operation leaves, and
 * the text length limit.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/errors.h"
#include "core/messages.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/slots.h"
#include "format/dates.h"
#include "format/locale.h"
#include "format/masks.h"
#include "tests/support.h"

using namespace tessera;

namespace {

// A failed text prints as '#' followed by its status number, so an expected string such as "#168"
// asserts a particular failure and not a text.
std::string Show(TextRef r) { return r.ok() ? r.str() : "#" + std::to_string(TextStatus(r)); }

// A runtime with the settings of a fresh start: two decimals, English.
struct MaskRuntime : CoreRuntime {
    MaskRuntime() {
        SysSlotSet(*this, SYS_PRECIS, 2);
        SysSlotSet(*this, SYS_BYEAR, 2000);
        SysSlotSet(*this, SYS_BKYEAR, 80);
        SlotSet(*this, 0, CFG_LANGUAGE, TextFromC("EN"));
        // With a fixed clock, an empty D value shows and reads as 20240115, which the ShownForms
        // and TypedForms cases expect.
        format.clockFixed = true;
        format.fixedDate = 20240115;
    }
    // The Spanish locale texts: ',' decimal and '.' thousands separator.
    void Spanish() {
        std::string locale = ",.'0123456789,-D',' NS','  ,NO,SI'";
        // The locale parts are separated by NUL bytes, so they are appended one by one to a
        // std::string; a single C literal would end at the first NUL. TextView then passes the
        // full length.
        locale += '\0';
        // The second part reuses a built-in message text instead of writing it out here.
        locale += MessageBuiltIn(TextFromC("0117")).view();
        locale += '\0';
        locale += ' ';
        SlotSet(*this, 0, CFG_LOCALE, TextView(locale));
        SlotSet(*this, 0, CFG_LANGUAGE, TextFromC("ES"));
    }
    template <typename F>
    std::string Run(F f) {
        // Show copies the result into a std::string before the area is released back to the mark,
        // so each helper call leaves the area as it found it.
        AreaMark m = TakeMark(*this);
        std::string r = Show(f());
        ReleaseToMark(*this, m);
        return r;
    }
    // fixed defaults to true, which DefaultMasks shows keeps '.' as the decimal point even under
    // Spanish; false uses the locale separator.
    std::string Default(char type, int width, bool fixed = true) {
        return Run([&] { return DefaultMask(*this, type, width, fixed); });
    }
    std::string Expand(const std::string& mask) { return Run([&] { return ExpandMask(*this, TextView(mask)); }); }
    // With refuse set, a value that does not fit makes the result fail instead of filling the
    // field with stars.
    std::string Number(const std::string& mask, const std::string& v, bool fixed = true, bool refuse = false) {
        return Run([&] { return FormatNumber(*this, TextView(mask), TextView(v), fixed, refuse); });
    }
    std::string Mask(const std::string& mask, const std::string& v, int mode) {
        return Run([&] { return ApplyMask(*this, TextView(mask), TextView(v), mode); });
    }
    std::string Store(char type, const std::string& v, int width) {
        return Run([&] { return FieldStoreFormat(*this, type, TextView(v), width); });
    }
    std::string Display(char type, const std::string& v, int width) {
        return Run([&] { return DisplayValue(*this, type, TextView(v), width); });
    }
    std::string Input(char type, const std::string& v, int width) {
        return Run([&] { return InputValue(*this, type, TextView(v), width); });
    }
    std::string Normalise(const std::string& v) { return Run([&] { return NormaliseNumber(*this, TextView(v)); }); }
};

// A digit type gives its decimal count and a letter type gives one '\' per character. '2' at width
// 3 is too narrow for ".##" and falls back to all '#'. Other types, and widths of zero or less,
// give an empty mask.
TEST(Masks, DefaultMasks) {
    MaskRuntime rt;
    struct Case {
        char type;
        int width;
        const char* want;
    } cases[] = {
        {'N', 6, "######"}, {'2', 10, "#######.##"}, {'2', 4, "#.##"}, {'2', 3, "###"},  {'9', 11, "#.#########"},
        {'A', 3, "\\\\\\"}, {'B', 2, "\\\\"},        {'D', 1, "\\"},    {'L', 1, "\\"},   {'P', 3, ""},
        {'C', 3, ""},       {'F', 8, ""},            {'V', 2, ""},      {'T', 5, ""},     {'N', 0, ""},
        {'N', -1, ""},      {'0', 3, ""},      {'$', 3, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(rt.Default(c.type, c.width), c.want) << c.type << c.width;
    // A width beyond the text limit fails instead of building a mask.
    EXPECT_EQ(rt.Default('N', 70000), "#146");
    // fixed=false takes the decimal separator from the locale, so it changes only after Spanish().
    EXPECT_EQ(rt.Default('2', 6, false), "###.##");
    rt.Spanish();
    EXPECT_EQ(rt.Default('2', 6, false), "###,##");
    EXPECT_EQ(rt.Default('2', 6, true), "###.##");
}

TEST(Masks, ExpandedMasks) {
    MaskRuntime rt;
    struct Case {
        const char* mask;
        const char* want;
    } cases[] = {
        {"N10", "##########"},
        {"210", "#######.##"},
        {"A3", "\\\\\\"},
        {"#########,.2", "#,###,###.##"},
        {"0000000,.2", "000,000.00"},
        {"$###,.0", "$##,###"},
        {"#####,.2 EUR", "#,###.## EUR"},
        {"############,.3", "###,###,###.###"},
        // The shorthand never writes outside its own mask.
        {"#,.9", "####"},
        {"x,.2", "x,.2"},
        {"##,.", "####"},
        // Not type-and-width masks.
        {"N", "N"},
        {"N0", "N0"},
        {"(999)", "(999)"},
        {"X5 units", "X5 units"},
        {"$100", ""},
        {"###", "###"},
        {"", ""},
    };
    // The shorthand keeps the total width. "#########,.2" has 12 characters and becomes 7 grouped
    // integer positions plus ".##", again 12. Too few positions ("#,.9") or no count ("##,.") give
    // plain '#'. A string that is not type-and-width comes back unchanged, except "$100", which
    // gives an empty mask.
    for (const Case& c : cases) EXPECT_EQ(rt.Expand(c.mask), c.want) << c.mask;
    // An oversized width fails in the same way as DefaultMask('N', 70000).
    EXPECT_EQ(rt.Expand("N70000"), "#146");
    // With a table of decimal counts, the count selects an entry of the table.
    SlotSet(rt, 0, CFG_DECIMALS, TextFromC("0,3,4"));
    EXPECT_EQ(rt.Expand("#########,.1"), "####,###.###");
    EXPECT_EQ(rt.Expand("#########,.0"), "####,###,###");
    EXPECT_EQ(rt.Expand("#########,.7"), "####,###,###");
}

TEST(Masks, FormattedNumbers) {
    MaskRuntime rt;
    struct Case {
        const char* mask;
        const char* value;
        const char* want;
    } cases[] = {
        {"#######.##", "1234.5", "   1234.50"},
        {"#######.##", "-12.345", "    -12.35"},
        {"#######.##", "12.344", "     12.34"},
        {"###.##", ".5", "  0.50"},
        {"###.##", "-.5", " -0.50"},
        {"#.##", "-.5", "-.50"},
        {"00000", "12", "00012"},
        {"$###,##0.00", "1234.5", "$  1,234.50"},
        {"$###,##0.00", "5", "$      5.00"},
        {"###,###.##", "1234567.891", "1234567.89"},
        {"##.##", "12345.6", "12346"},
        {"##.#", "99.96", " 100"},
        {"#######.##", "", "          "},
        {"#######.00", "", "        00"},
        {"00000", "", "00000"},
        {"#,##0", "5", "    5"},
        {"0,000", "5", "0,005"},
        {"#,###", "-123", " -123"},
        {"#.##", "-0.004", "0.00"},
        {"###", "2.5", "  3"},
        {"###", "-2.5", " -3"},
        {"###", "12.", " 12"},
        {"###", "abc", "   "},
        {"[###]", "7", "[  7]"},
        {"#####", "99999", "99999"},
        {"##.##", "9.999", "10.00"},
        // Numbers that do not fit are stars, never their low digits.
        {"###", "12345", "***"},
        {"##", "-12", "**"},
        {"#,###", "1234567", "*****"},
        {"Total: ##.# EUR", "12345.6", "Total: **** EUR"},
    };
    // Values are rounded half away from zero (-12.345 to -12.35, -2.5 to -3) and right-aligned. A
    // '0' position always prints a digit. A leading 0 before the point is added only when room
    // allows. When the value does not fit, separators and then decimal positions are used for
    // digits: 1234567.891 drops the commas, and 12345.6 in "##.##" becomes 12346. A zero result
    // loses its minus sign, and empty or non-numeric values give blanks.
    for (const Case& c : cases) EXPECT_EQ(rt.Number(c.mask, c.value), c.want) << c.mask << " with " << c.value;
    // Refused when stored.
    EXPECT_EQ(rt.Number("###", "12345", true, true), "#168");
    EXPECT_EQ(rt.Number("###", "345", true, true), "345");
    // An empty mask refuses any value but passes an empty value.
    EXPECT_EQ(rt.Number("", "1", true, true), "#168");
    EXPECT_EQ(rt.Number("", "", true, true), "");
    // A mask with no digit positions comes back unchanged.
    EXPECT_EQ(rt.Number("abc", "1", true, false), "abc");
    rt.Spanish();
    // Only the unfixed call uses the Spanish '.' grouping and ',' decimal.
    EXPECT_EQ(rt.Number("$###,##0.00", "1234.5", false), "$  1.234,50");
    EXPECT_EQ(rt.Number("$###,##0.00", "1234.5", true), "$  1,234.50");
}

TEST(Masks, AppliedMasks) {
    MaskRuntime rt;
    struct Case {
        const char* mask;
        const char* value;
        int mode;
        const char* want;
    } cases[] = {
        {"\\\\-\\\\", "ABCD", MASK_LOCALE, "AB-CD"},
        {"?" "?-??", "ABCDE", MASK_LOCALE, "AB-DE"},
        {"?" "?-??", "AB", MASK_LOCALE, "AB-  "},
        {"\\   \\", "ABCDEFG", MASK_LOCALE, "ABCDE"},
        {"\\ \\-\\  \\", "ABCDEFGH", MASK_LOCALE, "ABC-DEFG"},
        {"\\ x\\", "AB", MASK_LOCALE, "A xB"},
        {"\\?\\", "ABC", MASK_LOCALE, "ABC"},
        {"#??", "AB", MASK_LOCALE, "#AB"},
        {"0??", "XYZ", MASK_LOCALE, "0YZ"},
        {"(\\\\\\)", "", MASK_LOCALE, "(   )"},
        {"###", "abc", MASK_LOCALE, "###"},
        {"###", "12", MASK_TEXT, "###"},
        {"ABC", "12", MASK_LOCALE, "ABC"},
        {"##.##", "3.14159", MASK_FIXED, " 3.14"},
        {"##.##", "3.14159", MASK_LOCALE, " 3.14"},
        {"##.##", " 3.1 ", MASK_LOCALE, " 3.10"},
        {"##.##", "", MASK_LOCALE, "     "},
        {"\\\\\\", "12", MASK_FIXED, "\\\\\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(rt.Mask(c.mask, c.value, c.mode), c.want) << c.mask << " with " << c.value;
    rt.Spanish();
    // MASK_LOCALE follows the Spanish decimal comma, while MASK_FIXED keeps '.'.
    EXPECT_EQ(rt.Mask("#####.##", "1234.5", MASK_LOCALE), " 1234,50");
    EXPECT_EQ(rt.Mask("#####.##", "1234.5", MASK_FIXED), " 1234.50");
}

TEST(Masks, StoredForms) {
    MaskRuntime rt;
    struct Case {
        char type;
        const char* value;
        int width;
        const char* want;
    } cases[] = {
        {'2', "12.5", 8, "   12.50"},
        {'2', "", 8, "        "},
        {'2', "-3", 6, " -3.00"},
        {'2', "123456.789", 8, "123456.8"},
        {'2', "1234567", 8, " 1234567"},
        {'1', "0.05", 4, " 0.1"},
        {'N', "123456789", 5, "#168"},
        {'N', "-12345", 5, "#168"},
        {'N', "12.5", 5, " 12.5"},
        {'N', "12.345", 5, "12.35"},
        {'N', "  42  ", 5, "   42"},
        {'N', "9999.5", 4, "#168"},
        {'2', "123456789", 8, "#168"},
        {'2', "1", 0, "#168"},
        {'A', "abc", 5, "abc  "},
        {'A', "abcdef", 3, "abc"},
        {'P', "pw", 3, "pw "},
        {'B', "12", 4, "12  "},
        {'C', "12", 5, "12   "},
        {'D', "20240115", 6, "240115"},
        {'D', "20240115", 8, "20240115"},
        {'F', "", 6, "      "},
        {'F', "        ", 6, "      "},
        {'L', "1", 1, "1"},
        {'L', "", 1, " "},
        {'V', "x", 3, "   "},
        {'T', "x", 3, "   "},
        {'A', "x", 70000, "#146"},
    };
    // Digit types store right-aligned with their decimals and give up decimals before refusing:
    // 123456.789 in width 8 keeps one decimal, and 1234567 keeps none. N keeps at most two
    // decimals. A sign that does not fit (-12345 in 5) or rounding up to more digits (9999.5 to
    // 10000 in 4) is refused. Letter types pad or cut to the width, and D keeps the last six
    // digits at width 6.
    for (const Case& c : cases) EXPECT_EQ(rt.Store(c.type, c.value, c.width), c.want) << c.type << " " << c.value;
    // A negative width leaves letter types as they are.
    EXPECT_EQ(rt.Run([&] { return StoreConvert(rt, 'A', TextFromC("abc"), -1); }), "abc");
}

TEST(Masks, RefusalIsRecorded) {
    MaskRuntime rt;
    EXPECT_EQ(rt.Store('N', "123456", 3), "#168");
    // A refusal also records where it happened, not just the failed text.
    ErrorLocation e = ErrorLocationGet(rt);
    EXPECT_EQ(e.code, ST_DATAOUTBOUND);
    EXPECT_EQ(e.module, MOD_FORMATSTRINGS);
}

// A stored number reads back as the value, or as the value with fewer
// decimals, or it is refused: never with high digits lost.
TEST(Masks, StoredNumbersKeepTheirValue) {
    MaskRuntime rt;
    // A fixed seed makes the 5000 cases the same on every run, so a failure can be replayed.
    std::uint64_t seed = 99;
    auto next = [&seed]() {
        // A 64-bit linear congruential step; the shift drops the low bits, which vary least.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return seed >> 20;
    };
    for (int i = 0; i < 5000; ++i) {
        // n counts hundredths, as RoundDecimals(n, 2, d) and the division by 100 below treat it,
        // and it lies in [-1e10, 1e10).
        std::int64_t n = static_cast<std::int64_t>(next() % 20000000000ULL) - 10000000000LL;
        // Shifting by 0 to 29 bits mixes large values, which must be refused, with small ones that
        // fit.
        n /= static_cast<std::int64_t>(1) << (next() % 30);
        int width = 1 + static_cast<int>(next() % 14);
        char type = "N123"[next() % 4];
        AreaMark m = TakeMark(rt);
        TextRef text = NumberText(rt, n);
        TextRef stored = FieldStoreFormat(rt, type, text, width);
        if (stored.ok()) {
            ASSERT_EQ(stored.n, width);
            std::int64_t back = TextToNumber(rt, stored);
            bool same = false;
            // Accepted if the stored value equals n rounded to 2, 1 or 0 decimals, the only losses
            // a stored number may have.
            for (int d = 2; d >= 0 && !same; --d) same = back == RoundDecimals(n, 2, d);
            ASSERT_TRUE(same) << type << width << " «" << text.str() << "» stored as «" << stored.str() << "»";
        }
        // The whole number the field must hold at least, with its sign.
        std::int64_t whole = RoundDecimals(n, 2, 0) / 100;
        std::size_t wholeLen = std::to_string(whole).size();
        if (stored.ok()) {
            ASSERT_LE(wholeLen, static_cast<std::size_t>(width)) << type << width << " " << text.str();
        } else {
            ASSERT_EQ(TextStatus(stored), ST_DATAOUTBOUND);
            ASSERT_GT(wholeLen, static_cast<std::size_t>(width)) << type << width << " " << text.str();
        }
        // Shown N values never fail. They read back as n rounded to a whole number, or the field
        // is all stars, and stars are allowed only when the whole part is too long.
        TextRef shown = DisplayValue(rt, 'N', text, width);
        ASSERT_TRUE(shown.ok());
        if (shown.view().find('*') == std::string_view::npos) {
            std::int64_t back = TextToNumber(rt, shown);
            ASSERT_EQ(back, RoundDecimals(n, 2, 0)) << width << " «" << text.str() << "» shown as «" << shown.str() << "»";
        } else {
            ASSERT_EQ(shown.view(), std::string(static_cast<std::size_t>(width), '*'));
            ASSERT_GT(wholeLen, static_cast<std::size_t>(width));
        }
        ReleaseToMark(rt, m);
    }
}

TEST(Masks, ShownForms) {
    MaskRuntime rt;
    struct Case {
        char type;
        const char* value;
        int width;
        const char* want;
    } cases[] = {
        {'2', "1234.5", 10, "   1234.50"},
        {'2', "   12.50", 8, "   12.50"},
        {'2', "", 8, "        "},
        {'N', "123456", 4, "****"},
        {'N', " 42", 4, "  42"},
        {'N', "abc", 4, "####"},
        {'0', "12", 4, "  12"},
        {'L', "1", 5, "YES  "},
        {'L', "0", 3, "NO "},
        {'L', " ", 2, "  "},
        {'L', "", 2, "  "},
        {'L', "x", 3, "NO "},
        {'L', "1", -1, "YES"},
        {'D', "20240115", 8, "01-15-24"},
        {'D', "20240115", 10, "01-15-2024"},
        {'D', "", 10, "01-15-2024"},
        {'F', "", 10, "          "},
        {'F', "        ", 8, "        "},
        {'D', "20240115", 6, "      "},
        {'A', "abc", 5, "abc  "},
        {'A', "abc", -1, "abc"},
        {'A', "abcdef", 3, "abc"},
        {'V', "abc", 3, "abc"},
    };
    // N shows stars when too long and '#' when not numeric. L shows the language's yes or no word
    // for '1' and any other non-blank value, and blank for blank. In English, D shows
    // month-day-year, with two- or four-digit years by width; an empty D shows the fixed clock
    // date, and width 6 gives blanks. A width of -1 means no padding.
    for (const Case& c : cases) EXPECT_EQ(rt.Display(c.type, c.value, c.width), c.want) << c.type << " «" << c.value << "»";
    rt.Spanish();
    // In Spanish the decimal comma, the yes word and day-first dates change, and the DE language
    // is also day-first at width 8.
    EXPECT_EQ(rt.Display('2', "1234.5", 10), "   1234,50");
    EXPECT_EQ(rt.Display('L', "1", 3), "SI ");
    EXPECT_EQ(rt.Display('D', "20240115", 10), "15-01-2024");
    SlotSet(rt, 0, CFG_LANGUAGE, TextFromC("DE"));
    EXPECT_EQ(rt.Display('D', "20240115", 8), "15-01-24");
}

TEST(Masks, TypedForms) {
    MaskRuntime rt;
    struct Case {
        char type;
        const char* typed;
        int width;
        const char* want;
    } cases[] = {
        {'C', "12", 5, "12000"},
        {'C', "", 5, "     "},
        {'C', "1a2", 5, "12000"},
        {'C', "12", -1, "12"},
        {'B', "1a 2", 5, "1 2  "},
        {'L', "y", 1, "1"},
        {'L', "Y", 1, "1"},
        {'L', "n", 1, "0"},
        {'L', "x", 1, " "},
        {'L', "", 1, " "},
        {'L', " ", 1, " "},
        {'N', "1,234", 6, "     1"},
        {'N', "-12-3", 5, "  -12"},
        {'2', "12.5", 8, "   12.50"},
        {'2', "1.2.3", 8, "    1.20"},
        {'2', "  007", 8, "    7.00"},
        {'2', "1D3", 10, "    1D3.00"},
        {'N', "12345", 3, "#168"},
        {'N', "99999999999999999999", 25, "#168"},
        {'N', "1.5", -1, "1.5"},
        {'0', "12", 4, "  12"},
        {'D', "01/15/24", 8, "20240115"},
        {'D', "01/15/24", 6, "240115"},
        {'D', "", 8, "20240115"},
        {'F', "        ", 6, "      "},
        {'F', "        ", 8, "        "},
        {'D', "02/30/2024", 8, "        "},
        {'A', "hello", 3, "hel"},
        {'A', "hi", -1, "hi"},
    };
    // Typed C keeps digits and pads with '0' on the right, and B keeps digits and spaces. L takes
    // y/Y as 1, n as 0 and anything else as blank. Numbers stop at the first character that cannot
    // continue them ("1,234" gives 1, "-12-3" gives -12). D reads month/day/year into YYYYMMDD,
    // and an impossible date such as 02/30 gives blanks.
    for (const Case& c : cases) EXPECT_EQ(rt.Input(c.type, c.typed, c.width), c.want) << c.type << " «" << c.typed << "»";
    // The D form reads back as its value.
    AreaMark m = TakeMark(rt);
    // TextToNumber returns hundredths, so "1D3" reads back as 1000.
    EXPECT_EQ(TextToNumber(rt, InputValue(rt, '2', TextFromC("1D3"), 10)), 100000);
    ReleaseToMark(rt, m);
    rt.Spanish();
    // Spanish input takes ',' as the decimal but is stored with '.', and the yes letter becomes
    // 's' while 'y' no longer counts.
    EXPECT_EQ(rt.Input('2', "1234,5", 10), "   1234.50");
    EXPECT_EQ(rt.Input('L', "s", 1), "1");
    EXPECT_EQ(rt.Input('L', "y", 1), " ");
    EXPECT_EQ(rt.Input('D', "15/01/24", 8), "20240115");
}

TEST(Masks, NormalisedNumbers) {
    MaskRuntime rt;
    struct Case {
        const char* typed;
        const char* want;
    } cases[] = {
        {"  007", "7"},   {"0.5", "0.5"},   {"-12-3", "-12"}, {"1,234", "1"},      {"0", "0"},
        {"00.5", "0.5"},  {"1.2.3", "1.2"}, {"12abc", "12"},  {"15D3", "15D3"},   {"", ""},
        {"-0.5", "-0.5"}, {".5", ".5"},     {"0", "0"},       {"-", "-"},         {"+5", ""},
        {"123456789012345678901234", "#168"}, {"92233720368547758.07", "92233720368547758.07"},
        {"92233720368547758.08", "#168"},
    };
    // Leading blanks and zeros are dropped, except one 0 before the point. Reading stops at a
    // second point, a later sign or a letter, while a D exponent is kept and "+5" gives nothing.
    // The limit lies between 92233720368547758.07 and .08 because the value in hundredths must fit
    // a signed 64-bit integer, whose maximum is 9223372036854775807.
    for (const Case& c : cases) EXPECT_EQ(rt.Normalise(c.typed), c.want) << c.typed;
    rt.Spanish();
    EXPECT_EQ(rt.Normalise("1234,5"), "1234.5");
    // With ',' as the decimal, '.' ends the number instead of grouping it.
    EXPECT_EQ(rt.Normalise("1.234,5"), "1.234");
    EXPECT_EQ(rt.Normalise("-0,5"), "-0.5");
    EXPECT_EQ(rt.Normalise("0,5"), "0.5");
}

TEST(Masks, StorageWidths) {
    MaskRuntime rt;
    EXPECT_EQ(StorageWidth(rt, '2', 8), 8);
    // Only with the compatibility bit set do these types widen the storage.
    SysSlotBits(rt, SYS_COMPAT, kCompatWideNumbers, true);
    EXPECT_EQ(StorageWidth(rt, '2', 8), 11);
    EXPECT_EQ(StorageWidth(rt, '0', 5), 6);
    EXPECT_EQ(StorageWidth(rt, '8', 5), 14);
    EXPECT_EQ(StorageWidth(rt, '9', 5), 5);
    EXPECT_EQ(StorageWidth(rt, 'N', 5), 5);
}

TEST(Masks, FailedTextsPassThrough) {
    MaskRuntime rt;
    TextRef bad = TextFail(ST_BADINPUTDATA);
    TextRef ok = TextFromC("12");
    EXPECT_EQ(TextStatus(ExpandMask(rt, bad)), ST_BADINPUTDATA);
    EXPECT_EQ(TextStatus(FormatNumber(rt, bad, ok, true)), ST_BADINPUTDATA);
    EXPECT_EQ(TextStatus(FormatNumber(rt, TextFromC("##"), bad, true)), ST_BADINPUTDATA);
    EXPECT_EQ(TextStatus(ApplyMask(rt, bad, ok, MASK_LOCALE)), ST_BADINPUTDATA);
    EXPECT_EQ(TextStatus(ApplyMask(rt, TextFromC("\\\\"), bad, MASK_LOCALE)), ST_BADINPUTDATA);
    EXPECT_EQ(TextStatus(ApplyTextMask(rt, bad, ok, '\\')), ST_BADINPUTDATA);
    EXPECT_EQ(TextStatus(FieldStoreFormat(rt, '2', bad, 8)), ST_BADINPUTDATA);
    EXPECT_EQ(TextStatus(FieldStoreFormat(rt, 'A', bad, 8)), ST_BADINPUTDATA);
    EXPECT_EQ(TextStatus(StoreConvert(rt, 'N', bad, 8)), ST_BADINPUTDATA);
    EXPECT_EQ(TextStatus(DisplayValue(rt, 'L', bad, 3)), ST_BADINPUTDATA);
    EXPECT_EQ(TextStatus(InputValue(rt, 'N', bad, 3)), ST_BADINPUTDATA);
    EXPECT_EQ(TextStatus(NormaliseNumber(rt, bad)), ST_BADINPUTDATA);
    // A null pointer whose length looks like a text is never read.
    TextRef hollow{nullptr, 12};
    EXPECT_FALSE(FormatNumber(rt, TextFromC("###"), hollow, true).ok());
    EXPECT_FALSE(InputValue(rt, 'D', hollow, 8).ok());
}

// Each operation leaves exactly its result on the area, whether the locale
// texts come from the configuration slot or are built from the catalogue.
TEST(Masks, OnlyTheResultStaysOnTheArea) {
    MaskRuntime rt;
    for (int pass = 0; pass < 2; ++pass) {
        // The second pass repeats every check after Spanish() so the locale is set through the
        // configuration slot.
        if (pass == 1) rt.Spanish();
        auto check = [&](const char* what, auto op) {
            AreaMark m = TakeMark(rt);
            TextRef r = op();
            EXPECT_TRUE(r.ok()) << what;
            // At most one new mark position is allowed, the one held by the result; anything more
            // would be scratch left behind.
            EXPECT_LE(TakeMark(rt), m + 1) << what;
            ReleaseToMark(rt, m);
        };
        check("DefaultMask", [&] { return DefaultMask(rt, '2', 8, false); });
        check("FormatNumber", [&] { return FormatNumber(rt, TextFromC("##.##"), TextFromC("1.5"), false); });
        check("FormatNumber without digits", [&] { return FormatNumber(rt, TextFromC("ab"), TextEmpty(), false); });
        check("ApplyMask", [&] { return ApplyMask(rt, TextFromC("##.##"), TextFromC("1.5"), MASK_LOCALE); });
        check("DisplayValue", [&] { return DisplayValue(rt, '2', TextFromC("1.5"), 8); });
        check("DisplayValue L", [&] { return DisplayValue(rt, 'L', TextFromC("1"), 3); });
        check("DisplayValue D", [&] { return DisplayValue(rt, 'D', TextFromC("20240115"), 10); });
        check("InputValue", [&] { return InputValue(rt, '2', TextFromC("1.5"), 8); });
        check("InputValue L", [&] { return InputValue(rt, 'L', TextFromC("y"), 1); });
        check("NormaliseNumber", [&] { return NormaliseNumber(rt, TextFromC("1.5")); });
        check("DateDisplay", [&] { return DateDisplay(rt, TextFromC("20240115"), DATE_TEMPLATE); });
        check("DateDisplay short", [&] { return DateDisplay(rt, TextFromC("20240115"), DATE_SHORT); });
        check("DateInput", [&] { return DateInput(rt, TextFromC("1/2/2024")); });
    }
}

// A language loader: it pushes two message lines onto slot 37 and returns how many it pushed; the
// other parameters are unused.
std::uint16_t SpanishLines(CoreLayer& rt, std::intptr_t, int, int) {
    SlotPush(rt, 37, TextFromC("0019 ,.'0123456789,-D',' NS','  ,NO,SI'"));
    SlotPush(rt, 37, TextFromC("0117 'Enero,Febrero,Marzo,Abril,Mayo,Junio,Julio,Agosto,Septiembre,Octubre,"
                               "Noviembre,Diciembre','[D] de [M] de [Y]'"));
    return 2;
}

// Without the configuration slot, the locale texts are the messages of the
// loaded language.
TEST(Masks, LocaleTextsFollowTheLoadedLanguage) {
    MaskRuntime rt;
    ASSERT_EQ(LanguageLoad(rt, SpanishLines), LANG_LOADED);
    EXPECT_EQ(rt.Display('2', "1234.5", 10), "   1234,50");
    EXPECT_EQ(rt.Display('L', "1", 3), "SI ");
    EXPECT_EQ(rt.Input('L', "s", 1), "1");
    EXPECT_EQ(rt.Input('2', "12,5", 8), "   12.50");
    // The date template and month names come from the second pushed line.
    EXPECT_EQ(rt.Run([&] { return DateDisplay(rt, TextFromC("20240915"), DATE_TEMPLATE); }), "15 de Septiembre de 2024");
    // Stored forms keep the fixed separators.
    EXPECT_EQ(rt.Store('2', "12.5", 8), "   12.50");
}

// Long masks and values stay within the 65535-byte limit of texts.
TEST(Masks, LongTexts) {
    MaskRuntime rt;
    std::string mask(65535, '#');
    std::string value(60000, '9');
    std::string r = rt.Number(mask, value);
    ASSERT_EQ(r.size(), 65535u);
    // A 65535-position mask leaves 65535 - 60000 = 5535 leading blanks, so the value starts at
    // 5535.
    EXPECT_EQ(r.substr(5535), value);
    // Adding .5 rounds 60000 nines up to a 1 and 60000 zeros, 60001 characters, which start one
    // position earlier at 5534.
    EXPECT_EQ(rt.Number(mask, value + ".5").substr(5534), "1" + std::string(60000, '0'));
    std::string text(65535, '\\');
    // Two characters go into a 65535-position text mask, and the rest of the mask is blanks.
    EXPECT_EQ(rt.Mask(text, "ab", MASK_TEXT).substr(0, 3), "ab ");
    EXPECT_EQ(rt.Run([&] { return StoreConvert(rt, 'N', TextView(value), 65535); }).size(), 65535u);
}

}  // namespace
