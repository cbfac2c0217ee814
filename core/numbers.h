// Scaled numbers: signed 64-bit integers counting units of 10^-P, where P is
// the precision held in system slot 32 (_PRECIS). As a value a number is an
// 8-byte text holding the integer in little-endian order.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/sysvars.h"
#include "core/text.h"

namespace tessera {

struct CoreLayer;

using ScaledNumber = std::int64_t;


// The precision P read from _PRECIS, kept within 0 to 18 so that 10^P fits.
int NumberPrecision(CoreLayer& rt);
// 10^P.
std::int64_t NumberScale(CoreLayer& rt);

// A value read as a number: the empty text is 0, an 8-byte text its integer,
// anything else (a failed text included) -1.
std::int64_t NumberOf(TextRef value);
// The area's last string read as a number.
std::int64_t NumberOfLast(CoreLayer& rt);

// Decimal text of n x 10^-d: no leading zero before the point, no trailing
// zeros after it, no thousands separator; zero is empty when d > 0.
TextRef NumberText(CoreLayer& rt, std::int64_t n, int d);
TextRef NumberText(CoreLayer& rt, std::int64_t n);

// The value of a decimal text scaled by 10^P, rounded half away from zero.
// Trims spaces and TABs; "15D3" appends three zeros; reads the leading digits
// only. A value past the 64-bit range is held at the nearest end.
std::int64_t TextToNumber(CoreLayer& rt, TextRef text);
// As TextToNumber, but a value past the 64-bit range fails with 168.
StatusCode TextToNumberChecked(CoreLayer& rt, TextRef text, std::int64_t* out);

// The 8-byte text of n.
TextRef NumberValue(CoreLayer& rt, std::int64_t n);

// i x 10^P.
std::int64_t IntToNumber(CoreLayer& rt, std::int16_t i);
// DivRound(n, 10^P).
std::int64_t NumberToInt(CoreLayer& rt, std::int64_t n);
// TextToInt of the text (yes-words give 1) scaled by 10^P.
std::int64_t TextIntToNumber(CoreLayer& rt, TextRef text);

// n x 10^k (a negative k divides as Pow10Div); held at the 64-bit range.
std::int64_t Pow10Mul(std::int64_t n, int k);
// DivRound(n, 10^k) (a negative k multiplies as Pow10Mul).
std::int64_t Pow10Div(std::int64_t n, int k);
// a / b moved one step away from zero when the remainder is at least half the
// divisor; a quotient of 0 stays 0; 0 when b is 0.
std::int64_t DivRound(std::int64_t a, std::int64_t b);
// n counted in units of 10^-f re-expressed at t decimals, rounded half away
// from zero when t < f (the result still counts units of 10^-f then).
std::int64_t RoundDecimals(std::int64_t n, int f, int t);

// Digits of n in the radix (2 to 36; 10 writes '-' for negative values, the
// others write the bits as unsigned), as a NUL-terminated string built in the
// area; "" when the radix is out of range or the area is full.
const char* Int64Text(CoreLayer& rt, std::int64_t n, int radix);

}  // namespace tessera
