/*
 * Converts between text, 8-byte binary texts and fixed-point numbers, which are int64 values
 * scaled by 10 to the precision held in the SYS_PRECIS slot. ParseScaled is the single reader
 * behind TextToNumber and TextToNumberChecked, while NumberText formats a scaled value back to
 * text. Pow10Mul, Pow10Div, DivRound and RoundDecimals rescale values, doing the work in 128-bit
 * arithmetic and saturating at the int64 ends instead of wrapping. Built texts are allocated in
 * the runtime's area; the area is rolled back to a taken mark when an allocation fails.
 */
#include "core/numbers.h"

#include <cstring>
#include <limits>

#include "core/runtime.h"
#include "core/slots.h"
#include "core/textops.h"

namespace tessera {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
// 2^63: the magnitude of the least 64-bit value.
constexpr unsigned __int128 kNegLimit = static_cast<unsigned __int128>(1) << 63;
// The largest magnitude a positive result may have; a negative result may go one further, to
// kNegLimit.
constexpr unsigned __int128 kPosLimit = kNegLimit - 1;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::int64_t Saturate(__int128 v) {
    if (v > kMax) return kMax;
    if (v < kMin) return kMin;
    return static_cast<std::int64_t>(v);
}

// 10^k for k from 0 to 38; 0 past that (the caller checks the range first).
unsigned __int128 Pow10Wide(int k) {
    unsigned __int128 p = 1;
    for (int i = 0; i < k; ++i) p *= 10;
    return p;
}

// Reads a decimal text at p decimals. Returns 168 when the value lies past the
// 64-bit range; *out then holds the nearest end of the range.
StatusCode ParseScaled(TextRef text, int p, std::int64_t* out) {
    // The common plain literal ("12", "1.5"): digits, at most p of them
    // after one point, read without the general path's checks.
    if (text.ok() && text.n > 0 && text.n <= 15 && p <= 3 && IsDigit(text.p[0])) {
        // At most 15 digits scaled by at most 10^3 stay below 10^18, so v needs no overflow check.
        // For example, "1.5" at p = 2 reads v = 15 with fraction = 1, and one multiply gives 150.
        std::int64_t v = 0;
        int fraction = -1;  // digits after the point, -1 before it
        std::size_t i = 0;
        for (; i < text.n; ++i) {
            char c = text.p[i];
            if (IsDigit(c)) {
                v = v * 10 + (c - '0');
                if (fraction >= 0) ++fraction;
            } else if (c == '.' && fraction < 0) {
                fraction = 0;
            } else {
                break;
            }
        }
        // Any other character, or more than p fraction digits, falls through to the general path,
        // which re-reads the text and rounds it.
        if (i == text.n && fraction <= p) {
            for (int k = fraction < 0 ? 0 : fraction; k < p; ++k) v *= 10;
            *out = v;
            return ST_OK;
        }
    }
    TextRef t = TrimText(text, TRIM_BOTH);
    std::string_view s = t.view();
    int shift = 0;  // zeros the D form appends
    std::uint16_t d = FindChar(t, 'D', 0, SEARCH_QUOTES);
    std::string_view body = s;
    if (d != kNotFound) {
        body = s.substr(0, d);
        shift = TextToInt(SubText(t, d + 1));
        // Example: "12D3" at p = 2 has body "12" and shift 3, so scale becomes 5 and the value is
        // 1200000, which means 12000.00.
        if (shift < 0) shift = 0;
    }
    std::size_t i = 0;
    bool neg = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) neg = body[i++] == '-';

    unsigned __int128 mag = 0;
    bool over = false;
    auto push = [&](int digit) {
        if (over) return;
        mag = mag * 10 + static_cast<unsigned>(digit);
        // Once over is set, push stops accumulating, so mag never grows past about 10 times 2^63
        // and stays within 128 bits.
        if (mag > kNegLimit) over = true;
    };
    while (i < body.size() && IsDigit(body[i])) push(body[i++] - '0');
    bool roundUp = false;
    int scale = p;  // powers of ten still to apply to the digits read
    if (i < body.size() && body[i] == '.') {
        ++i;
        // The D zeros land after the fraction, where they change nothing.
        int taken = 0;
        while (i < body.size() && IsDigit(body[i])) {
            if (taken < p) {
                push(body[i] - '0');
                --scale;
            } else if (taken == p) {
                // Only the first digit past p decides the rounding. "1.235" at p = 2 reads 123 and
                // rounds up to 124, while the further digits of "1.2349" are ignored and it gives
                // 123.
                roundUp = body[i] >= '5';
            }
            ++taken;
            ++i;
        }
    } else if (i == body.size()) {
        // The zeros follow the integer digits directly.
        scale += shift;
    }
    // A zero magnitude skips scaling, so a large D count on zero leaves 0 and does not count as
    // overflow.
    if (!over && mag != 0) {
        if (scale > 38) {
            over = true;
        } else {
            unsigned __int128 f = Pow10Wide(scale);
            // Passing this bound means mag times f is at most 2^63 + 10^38, which is still below
            // 2^128.
            if (mag > kNegLimit / f + 1) over = true;
            else {
                mag *= f;
                if (mag > kNegLimit) over = true;
            }
        }
    }
    if (!over && roundUp) mag += 1;
    // "-9223372036854775808" at p = 0 gives kMin exactly, while the same digits without a sign
    // give kMax and code 168.
    if (over || mag > (neg ? kNegLimit : kPosLimit)) {
        *out = neg ? kMin : kMax;
        return ST_DATAOUTBOUND;
    }
    *out = neg ? static_cast<std::int64_t>(-static_cast<__int128>(mag))
               : static_cast<std::int64_t>(mag);
    return ST_OK;
}

// The decimal digits of a magnitude, written at the end of buf; returns the
// first one.
char* MagnitudeDigits(unsigned long long m, char* end) {
    // The do-while writes at least one digit, so 0 gives "0".
    char* p = end;
    do {
        *--p = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m);
    return p;
}

unsigned long long Magnitude(std::int64_t n) {
    // Unsigned negation covers kMin, whose magnitude 2^63 has no int64 form.
    return n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
}

}  // namespace

int NumberPrecision(CoreLayer& rt) {
    // The cap is 18 because 10^18 is the largest power of ten an int64 holds.
    int p = SysSlotGet(rt, SYS_PRECIS);
    if (p < 0) return 0;
    return p > 18 ? 18 : p;
}

// At precision 2 this gives 100, the stored form of 1.
std::int64_t NumberScale(CoreLayer& rt) { return Pow10Mul(1, NumberPrecision(rt)); }

std::int64_t NumberOf(TextRef value) {
    // Reads 8 bytes little-endian, with byte 0 the least significant, as NumberValue writes them.
    // An empty text gives 0; a failed text or any other length gives -1.
    if (!value.ok()) return -1;
    if (value.n == 0) return 0;
    if (value.n != 8) return -1;
    std::uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = (u << 8) | value.at(static_cast<std::size_t>(i));
    return static_cast<std::int64_t>(u);
}

std::int64_t NumberOfLast(CoreLayer& rt) { return NumberOf(AreaLast(rt)); }

TextRef NumberText(CoreLayer& rt, std::int64_t n, int d) {
    if (d < 0) d = 0;
    char buf[24];
    char* end = buf + sizeof buf;
    char* first = MagnitudeDigits(Magnitude(n), end);
    std::size_t len = static_cast<std::size_t>(end - first);
    std::size_t dd = static_cast<std::size_t>(d);
    // Trailing zeros dropped, at most d of them (zero pads to d zeros first).
    std::size_t padded = len < dd ? dd : len;
    std::size_t strip = 0;
    if (n == 0) {
        strip = dd < padded ? dd : padded;
    } else {
        while (strip < len && first[len - 1 - strip] == '0') ++strip;
        if (strip > dd) strip = dd;
    }
    std::size_t kept = padded - strip;
    std::size_t dec = dd - strip;
    std::size_t total = (n < 0 ? 1 : 0) + kept + (dec > 0 ? 1 : 0);
    AreaMark m = TakeMark(rt);
    TextRef out;
    if (StatusCode st = AreaAlloc(rt, total, &out)) {
        ReleaseToMark(rt, m);
        return TextFail(st);
    }
    char* w = const_cast<char*>(out.p);
    if (n < 0) *w++ = '-';
    // Digit k of the padded digits (from the left).
    auto digit = [&](std::size_t k) -> char {
        // Short magnitudes get leading zeros: 5 with d = 3 pads to "005" and prints ".005", with
        // no zero before the point.
        std::size_t lead = padded - len;
        return k < lead ? '0' : first[k - lead];
    };
    for (std::size_t k = 0; k < kept; ++k) {
        if (dec > 0 && k == kept - dec) *w++ = '.';
        *w++ = digit(k);
    }
    return out;
}

TextRef NumberText(CoreLayer& rt, std::int64_t n) { return NumberText(rt, n, NumberPrecision(rt)); }

std::int64_t TextToNumber(CoreLayer& rt, TextRef text) {
    std::int64_t v = 0;
    if (!text.ok()) return 0;
    // The parse status is dropped: out-of-range text yields the nearer int64 end, and a failed
    // text yields 0.
    ParseScaled(text, NumberPrecision(rt), &v);
    return v;
}

StatusCode TextToNumberChecked(CoreLayer& rt, TextRef text, std::int64_t* out) {
    std::int64_t v = 0;
    // A failed text's own status is returned before any parsing, and *out is left untouched.
    if (StatusCode st = TextStatus(text)) return st;
    StatusCode st = ParseScaled(text, NumberPrecision(rt), &v);
    if (out) *out = v;
    return st;
}

TextRef NumberValue(CoreLayer& rt, std::int64_t n) {
    AreaMark m = TakeMark(rt);
    TextRef out;
    if (StatusCode st = AreaAlloc(rt, 8, &out)) {
        ReleaseToMark(rt, m);
        return TextFail(st);
    }
    auto u = static_cast<std::uint64_t>(n);
    char* w = const_cast<char*>(out.p);
    for (int i = 0; i < 8; ++i) {
        w[i] = static_cast<char>(u & 0xFF);
        u >>= 8;
    }
    return out;
}

// Example: 7 at precision 2 gives 700.
std::int64_t IntToNumber(CoreLayer& rt, std::int16_t i) { return Pow10Mul(i, NumberPrecision(rt)); }

// Rounds through DivRound: at precision 2, 750 gives 8 and -750 gives -8.
std::int64_t NumberToInt(CoreLayer& rt, std::int64_t n) { return Pow10Div(n, NumberPrecision(rt)); }

std::int64_t TextIntToNumber(CoreLayer& rt, TextRef text) {
    if (!text.ok()) return 0;
    return IntToNumber(rt, TextToInt(text));
}

std::int64_t Pow10Mul(std::int64_t n, int k) {
    // Negating INT_MIN would overflow, so it is mapped to INT_MAX.
    if (k < 0) return Pow10Div(n, k == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : -k);
    // Zero is handled before the range check, so 0 times any power stays 0 instead of saturating.
    if (n == 0) return 0;
    if (k > 19) return n < 0 ? kMin : kMax;
    // For k up to 19, n times 10^19 is at most about 9.2e37, which is inside the signed 128-bit
    // range.
    return Saturate(static_cast<__int128>(n) * static_cast<__int128>(Pow10Wide(k)));
}

std::int64_t Pow10Div(std::int64_t n, int k) {
    if (k < 0) return Pow10Mul(n, k == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : -k);
    if (k > 18) return 0;  // |n| / 10^19 has a quotient of 0, which stays 0
    return DivRound(n, static_cast<std::int64_t>(Pow10Wide(k)));
}

std::int64_t DivRound(std::int64_t a, std::int64_t b) {
    if (b == 0) return 0;
    // The narrow path excludes kMin and negative divisors, because kMin / -1 overflows int64. The
    // wide path yields 2^63 there, which Saturate turns into kMax.
    if (b > 0 && a != kMin) {
        // The common case, without the wide division.
        std::int64_t q = a / b;
        std::int64_t r = a % b;
        std::uint64_t ur = r < 0 ? 0ULL - static_cast<std::uint64_t>(r) : static_cast<std::uint64_t>(r);
        // Because ur < b, 2*ur fits in 64 bits. Example: -25 / 10 gives q = -2 and r = -5; 10 >=
        // 10, so q moves away from zero to -3.
        if (b > 1 && 2 * ur >= static_cast<std::uint64_t>(b)) {
            if (q > 0) ++q;
            else if (q < 0) --q;
        }
        return q;
    }
    __int128 q = static_cast<__int128>(a) / b;
    __int128 r = static_cast<__int128>(a) % b;
    unsigned __int128 ur = r < 0 ? static_cast<unsigned __int128>(-r) : static_cast<unsigned __int128>(r);
    unsigned __int128 ub = b < 0 ? static_cast<unsigned __int128>(-static_cast<__int128>(b))
                                 : static_cast<unsigned __int128>(b);
    // Half the divisor's magnitude, compared without losing the odd half.
    if (ub > 1 && 2 * ur >= ub) {
        if (q > 0) ++q;
        else if (q < 0) --q;
    }
    return Saturate(q);
}

std::int64_t RoundDecimals(std::int64_t n, int f, int t) {
    // Going to more decimals scales up, for example 125 from 2 to 3 decimals gives 1250. Computing
    // in long long keeps t - f from overflowing int, and the cap of 64 changes nothing because
    // Pow10Mul saturates past 19.
    if (t >= f) {
        long long k = static_cast<long long>(t) - f;
        return Pow10Mul(n, k > 64 ? 64 : static_cast<int>(k));
    }
    long long k = static_cast<long long>(f) - t;
    // 10^39 does not fit in 128 bits; every int64 rounds to 0 at that step.
    if (k > 38) return 0;
    unsigned __int128 u = Pow10Wide(static_cast<int>(k));
    __int128 v = n;
    __int128 su = static_cast<__int128>(u);
    __int128 q = v / su;
    __int128 r = v % su;
    __int128 ar = r < 0 ? -r : r;
    // Comparing ar with su - ar tests 2*ar >= su without doubling ar, which could pass the signed
    // range when su is 10^38. Example: 125 from 2 to 1 decimal gives q = 12 and r = 5, rounds to
    // 13, and returns 130.
    if (ar >= su - ar) q += (v < 0 ? -1 : 1);
    // q x u may pass the 128-bit range only when q is 0 or u is small.
    if (q == 0) return 0;
    // With k > 19 and q nonzero, the product is at least 10^20, which lies outside int64.
    if (k > 19) return q < 0 ? kMin : kMax;
    return Saturate(q * su);
}

const char* Int64Text(CoreLayer& rt, std::int64_t n, int radix) {
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    if (radix < 2 || radix > 36) return "";
    char buf[72];
    char* end = buf + sizeof buf;
    char* p = end;
    // Only radix 10 prints a sign. Other radixes print the unsigned bit pattern, so -1 in radix 16
    // gives "ffffffffffffffff"; 72 bytes hold all 64 binary digits.
    bool neg = radix == 10 && n < 0;
    unsigned long long m = radix == 10 ? Magnitude(n) : static_cast<unsigned long long>(n);
    auto r = static_cast<unsigned long long>(radix);
    do {
        *--p = kDigits[m % r];
        m /= r;
    } while (m);
    if (neg) *--p = '-';
    std::size_t len = static_cast<std::size_t>(end - p);
    TextRef out;
    // The result is a nul-terminated pointer into the area; a failed allocation gives "".
    if (AreaAlloc(rt, len + 1, &out) != ST_OK) return "";
    char* w = const_cast<char*>(out.p);
    std::memcpy(w, p, len);
    w[len] = 0;
    return out.p;
}

}  // namespace tessera
