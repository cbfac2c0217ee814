/*
 * Tests fixed-point numbers: 64-bit integers scaled by 10 to the power of the precision held in
 * the _PRECIS system slot. Covers formatting with NumberText, parsing with TextToNumber and its
 * checked form, the rounding helpers, integer conversions, 8-byte value texts, radix text, and a
 * round trip that ties formatting and parsing together. Rounding throughout is half away from
 * zero. Values that do not fit saturate to the int64 ends unless the checked parser reports them.
 * NumberRuntime sets the precision on construction and wraps the two most used calls.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/numbers.h"
#include "core/slots.h"
#include "tests/support.h"

using namespace tessera;

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

struct NumberRuntime : CoreRuntime {
    // The default precision is 2, so 1234 stands for 12.34.
    explicit NumberRuntime(int precision = 2) { SysSlotSet(*this, SYS_PRECIS, static_cast<std::int16_t>(precision)); }
    std::string Text(std::int64_t n, int d) { return NumberText(*this, n, d).str(); }
    std::int64_t Read(const char* s) { return TextToNumber(*this, TextFromC(s)); }
};

TEST(Numbers, NumberTextForms) {
    NumberRuntime rt;
    struct Case {
        std::int64_t n;
        int d;
        const char* want;
    } cases[] = {
        {1234, 2, "12.34"}, {1200, 2, "12"},   {1230, 2, "12.3"},  {1000, 2, "10"},
        {5, 2, ".05"},      {-5, 2, "-.05"},   {0, 2, ""},         {0, 0, "0"},
        {100, 2, "1"},      {-250, 2, "-2.5"}, {7, 0, "7"},        {-7, 0, "-7"},
        {120, 0, "120"},    {1, 5, ".00001"},  {-100000, 5, "-1"}, {10, 1, "1"},
        {kMax, 0, "9223372036854775807"},      {kMin, 0, "-9223372036854775808"},
        {kMin, 2, "-92233720368547758.08"},    {kMax, 20, ".09223372036854775807"},
        {3, -1, "3"},
    };
    // Trailing zero decimals are dropped, and the point goes with them. There is no zero before
    // the point (.05). Zero at positive decimals gives empty text but "0" at 0 decimals. Negative
    // decimals act like 0.
    for (const Case& c : cases) EXPECT_EQ(rt.Text(c.n, c.d), c.want) << c.n << " at " << c.d;
    // Without a count of decimals, _PRECIS is used.
    EXPECT_EQ(NumberText(rt, 1250).view(), "12.5");
}

TEST(Numbers, NumberTextPastTheTextLimitFails) {
    NumberRuntime rt;
    // Value 1 at d decimals prints as "." plus d-1 zeros plus "1", which is d+1 bytes. So 65534
    // decimals give 65535 bytes, and 65535 decimals would need 65536 bytes, past the limit.
    EXPECT_EQ(NumberText(rt, 1, 65534).n, 65535);
    TextRef r = NumberText(rt, 1, 65535);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(TextStatus(r), ST_STRINGTOOLONG);
}

TEST(Numbers, TextToNumberRoundsHalfAwayFromZero) {
    NumberRuntime rt;
    struct Case {
        const char* text;
        std::int64_t want;
    } cases[] = {
        {"12", 1200},      {"1.234", 123},  {"1.235", 124},    {"-1.235", -124}, {" 7.5 ", 750},
        {"\t7.5\t", 750},  {".5", 50},      {"-0.004", 0},     {"-0.005", -1},   {"abc", 0},
        {"", 0},           {"12.345", 1235}, {"12.344", 1234}, {"1.005", 101},   {"-2.345", -235},
        {"15D2", 150000},  {"1.5D2", 150},  {"1D", 100},       {"-15D3", -1500000},
        {"+3", 300},       {"1.2349", 123}, {"0.995", 100},    {"-.5", -50},
        // Only the leading digits count, whatever follows them.
        {"12abc", 1200},   {"12x.5", 1200}, {"1.2.3", 120},    {"1,234", 100},
        // A D inside quotes is no exponent.
        {"12'D'3", 1200},
        // The rounding digit is the first one past the precision only.
        {"1.00499999999999999999999", 100}, {"000000000000000000000000012.5", 1250},
        // Plain literals, short and long.
        {"1.", 100}, {"007.25", 725}, {"123456789012345", 12345678901234500},
        {"1234567890123456", 123456789012345600}, {"0", 0}, {"9.9", 990},
    };
    // Only the first digit past the precision decides rounding: "1.235" is 123.5 hundredths and
    // becomes 124, "-0.005" becomes -1, and "1.00499…" stays 100. "15D2" is 1500, or 150000 at two
    // decimals. Leading blanks and tabs are skipped, and parsing stops at the first character that
    // does not fit ("1,234" reads 1).
    for (const Case& c : cases) EXPECT_EQ(rt.Read(c.text), c.want) << c.text;
}

TEST(Numbers, TextToNumberFollowsPrecision) {
    NumberRuntime rt(0);
    // At precision 0, 2.5 rounds away from zero to 3 and -2.5 to -3.
    EXPECT_EQ(rt.Read("2.5"), 3);
    EXPECT_EQ(rt.Read("-2.5"), -3);
    EXPECT_EQ(rt.Text(3, NumberPrecision(rt)), "3");
    SysSlotSet(rt, SYS_PRECIS, 4);
    // At precision 4, 1.23456 is 12345.6, which rounds to 12346.
    EXPECT_EQ(rt.Read("1.23456"), 12346);
    SysSlotSet(rt, SYS_PRECIS, -3);
    // The precision is clamped to 0..18: -3 reads as 0 and 40 as 18.
    EXPECT_EQ(NumberPrecision(rt), 0);
    SysSlotSet(rt, SYS_PRECIS, 40);
    EXPECT_EQ(NumberPrecision(rt), 18);
}

TEST(Numbers, TextToNumberOutOfRange) {
    NumberRuntime rt;
    // 92233720368547758.07 is the largest value at two decimals.
    std::int64_t v = 0;
    EXPECT_EQ(TextToNumberChecked(rt, TextFromC("92233720368547758.07"), &v), ST_OK);
    EXPECT_EQ(v, kMax);
    EXPECT_EQ(TextToNumberChecked(rt, TextFromC("-92233720368547758.08"), &v), ST_OK);
    EXPECT_EQ(v, kMin);
    // The checked form returns ST_DATAOUTBOUND and still stores the nearest end in v.
    EXPECT_EQ(TextToNumberChecked(rt, TextFromC("92233720368547758.08"), &v), ST_DATAOUTBOUND);
    EXPECT_EQ(v, kMax);
    EXPECT_EQ(TextToNumberChecked(rt, TextFromC("-92233720368547758.09"), &v), ST_DATAOUTBOUND);
    EXPECT_EQ(v, kMin);
    EXPECT_EQ(TextToNumberChecked(rt, TextFromC("123456789012345678901234567890"), &v), ST_DATAOUTBOUND);
    EXPECT_EQ(TextToNumberChecked(rt, TextFromC("1D30"), &v), ST_DATAOUTBOUND);
    // A zero mantissa stays 0 whatever the exponent.
    EXPECT_EQ(TextToNumberChecked(rt, TextFromC("0D30000"), &v), ST_OK);
    EXPECT_EQ(v, 0);
    // Rounding up past the last value is out of range too.
    EXPECT_EQ(TextToNumberChecked(rt, TextFromC("92233720368547758.075"), &v), ST_DATAOUTBOUND);
    // The unchecked form holds the nearest end.
    EXPECT_EQ(rt.Read("-99999999999999999999999"), kMin);
    // A failed text gives its own status in the checked form and 0 in the unchecked form.
    EXPECT_EQ(TextToNumberChecked(rt, TextFail(ST_BADINPUTDATA), &v), ST_BADINPUTDATA);
    EXPECT_EQ(TextToNumber(rt, TextFail(ST_BADINPUTDATA)), 0);
}

TEST(Numbers, DivRound) {
    struct Case {
        std::int64_t a, b, want;
    } cases[] = {
        {15, 10, 2},  {-15, 10, -2}, {14, 10, 1},   {5, 10, 0},    {-5, 10, 0},   {7, 10, 0},
        {25, 10, 3},  {-25, 10, -3}, {150, 100, 2}, {149, 100, 1}, {50, 100, 0},  {0, 7, 0},
        {9, 0, 0},    {15, -10, -2}, {14, -10, -1}, {-15, -10, 2}, {-14, -10, 1},
        // Odd divisors round at the true half.
        {4, 3, 1},    {5, 3, 2},     {-4, 3, -1},   {-5, 3, -2},   {5, -1, -5},   {7, 1, 7},
        {kMin, -1, kMax}, {kMin, 1, kMin}, {kMax, 2, 4611686018427387904},
    };
    // The quotient rounds half away from zero for any sign mix. Division by 0 gives 0. kMin / -1
    // saturates to kMax. kMax / 2 is …903.5, which rounds to …904.
    for (const Case& c : cases) EXPECT_EQ(DivRound(c.a, c.b), c.want) << c.a << " / " << c.b;
}

TEST(Numbers, PowersOfTen) {
    // Pow10Mul saturates at the int64 ends. A negative exponent divides with rounding (1250 at -2
    // is 12.5, giving 13), and Pow10Div with a negative exponent multiplies.
    EXPECT_EQ(Pow10Mul(12, 3), 12000);
    EXPECT_EQ(Pow10Mul(-12, 0), -12);
    EXPECT_EQ(Pow10Mul(5, 19), kMax);
    EXPECT_EQ(Pow10Mul(-5, 30), kMin);
    EXPECT_EQ(Pow10Mul(0, 400), 0);
    EXPECT_EQ(Pow10Mul(1250, -2), 13);
    EXPECT_EQ(Pow10Div(1250, 2), 13);
    EXPECT_EQ(Pow10Div(-1250, 2), -13);
    EXPECT_EQ(Pow10Div(1249, 2), 12);
    EXPECT_EQ(Pow10Div(kMax, 19), 0);
    EXPECT_EQ(Pow10Div(kMax, 18), 9);
    EXPECT_EQ(Pow10Div(7, -2), 700);
}

TEST(Numbers, RoundDecimals) {
    struct Case {
        std::int64_t n;
        int f, t;
        std::int64_t want;
    } cases[] = {
        {1234, 2, 2, 1234},  {1234, 2, 3, 12340}, {1235, 2, 1, 1240}, {1234, 2, 1, 1230},
        {-1235, 2, 1, -1240}, {-1234, 2, 1, -1230}, {150, 2, 0, 200}, {70, 2, 0, 100},
        {-50, 2, 0, -100},   {12345, 2, -1, 12000}, {15000, 2, -2, 20000}, {5, 0, 40, kMax},
        {kMax, 0, -1, kMax}, {kMin, 0, -1, kMin},   {kMax, 40, 0, 0},   {4, 1, 0, 0},
    };
    // Rounding to fewer decimals keeps the original scale: 1235 at 2 to 1 is 12.35, which becomes
    // 12.40, or 1240. Asking for more decimals rescales (1234 becomes 12340), saturating on
    // overflow. A negative target rounds to tens or hundreds (12345 becomes 12000).
    for (const Case& c : cases) EXPECT_EQ(RoundDecimals(c.n, c.f, c.t), c.want) << c.n << " " << c.f << "->" << c.t;
}

TEST(Numbers, IntegerConversions) {
    NumberRuntime rt;
    // IntToNumber multiplies by 10^precision; at precision 18, 10 times 10^18 overflows and
    // saturates to kMax.
    EXPECT_EQ(IntToNumber(rt, 12), 1200);
    EXPECT_EQ(IntToNumber(rt, -32768), -3276800);
    EXPECT_EQ(NumberToInt(rt, 150), 2);
    EXPECT_EQ(NumberToInt(rt, -150), -2);
    EXPECT_EQ(NumberToInt(rt, 50), 0);
    EXPECT_EQ(NumberToInt(rt, 149), 1);
    // Only leading digits count. "si" and "ON" both read as 1 (100 at two decimals), and other
    // text reads as 0.
    EXPECT_EQ(TextIntToNumber(rt, TextFromC("12abc")), 1200);
    EXPECT_EQ(TextIntToNumber(rt, TextFromC("si")), 100);
    EXPECT_EQ(TextIntToNumber(rt, TextFromC("ON")), 100);
    EXPECT_EQ(TextIntToNumber(rt, TextFromC("abc")), 0);
    EXPECT_EQ(NumberScale(rt), 100);
    SysSlotSet(rt, SYS_PRECIS, 18);
    EXPECT_EQ(IntToNumber(rt, 10), kMax);
}

TEST(Numbers, ValuesAreEightByteTexts) {
    NumberRuntime rt;
    for (std::int64_t n : {std::int64_t{0}, std::int64_t{1}, std::int64_t{-1}, std::int64_t{1234567890123}, kMax, kMin}) {
        // NumberValue makes an 8-byte text that NumberOf reads back. The le bytes show the byte
        // order is little-endian.
        TextRef v = NumberValue(rt, n);
        ASSERT_EQ(v.n, 8);
        EXPECT_EQ(NumberOf(v), n);
        EXPECT_EQ(NumberOfLast(rt), n);
    }
    const char le[8] = {0x34, 0x12, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(NumberOf(TextView(le, 8)), 0x1234);
    // Empty text reads as 0; any other length, or a failed ref, reads as -1.
    EXPECT_EQ(NumberOf(TextEmpty()), 0);
    EXPECT_EQ(NumberOf(TextFromC("1234567")), -1);
    EXPECT_EQ(NumberOf(TextFromC("123456789")), -1);
    // A failed text whose status happens to be 8 is not read.
    EXPECT_EQ(NumberOf(TextRef{nullptr, 8}), -1);
}

TEST(Numbers, Int64TextRadix) {
    NumberRuntime rt;
    // Radix 2 to 36 is accepted and others give empty text. A negative gets a sign in base 10 but
    // its two's complement bits in base 16.
    EXPECT_STREQ(Int64Text(rt, 0, 10), "0");
    EXPECT_STREQ(Int64Text(rt, -1234, 10), "-1234");
    EXPECT_STREQ(Int64Text(rt, kMin, 10), "-9223372036854775808");
    EXPECT_STREQ(Int64Text(rt, 255, 16), "ff");
    EXPECT_STREQ(Int64Text(rt, 5, 2), "101");
    EXPECT_STREQ(Int64Text(rt, -1, 16), "ffffffffffffffff");
    EXPECT_STREQ(Int64Text(rt, 35, 36), "z");
    EXPECT_STREQ(Int64Text(rt, 5, 1), "");
    EXPECT_STREQ(Int64Text(rt, 5, 37), "");
}

// Every text NumberText writes reads back to the same number.
TEST(Numbers, NumberTextRoundTrips) {
    NumberRuntime rt;
    std::int64_t samples[] = {0, 1, -1, 9, 10, 99, 100, 101, -1001, 123456789, -987654321012, kMax, kMin + 1};
    // The mark and release around each pass stop 7 precisions × 13 samples from piling texts up in
    // the area.
    for (int p = 0; p <= 6; ++p) {
        SysSlotSet(rt, SYS_PRECIS, static_cast<std::int16_t>(p));
        for (std::int64_t n : samples) {
            AreaMark m = TakeMark(rt);
            EXPECT_EQ(TextToNumber(rt, NumberText(rt, n)), n) << n << " at " << p;
            ReleaseToMark(rt, m);
        }
    }
}

}  // namespace
