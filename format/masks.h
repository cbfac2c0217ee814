// Field types, edit masks and number formats: the text a field stores, the
// text a screen shows and the text a user types, by a one-character type and a
// width; and masks such as "###,##0.00" or "\\-\\" applied to values.
//
// Type letters: A text, P hidden text, B digits and blanks, C zero-filled code,
// D and F dates, L yes/no, N whole number, 1 to 9 number with that many
// decimals, V not stored; T and other letters are not converted here.
// Mask characters: # digit (blank when none), 0 digit (0 when none), . decimal
// point, , thousands separator, \ next character of the value, ? character of
// the value at the same position; anything else is copied.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct FormatLayer;

enum MaskMode : int {
    MASK_TEXT = 0,     // always as a text mask
    MASK_FIXED = 1,    // numeric, with the fixed separators '.' and ','
    MASK_LOCALE = 255, // numeric with the locale's separators when the mask is
                       // numeric and the value a number, else as a text mask
};

// _COMPAT bit: screens widen fields of types 0 to 8 for the point and decimals.
constexpr std::uint16_t kCompatWideNumbers = 64;

// The type's mask character repeated width times; a digit type d has its
// decimal point at position width - d - 1 ('.' when fixed, else the locale's
// separator) when d + 1 < width. Types without a default mask give the empty
// text.
TextRef DefaultMask(FormatLayer& rt, char type, int width, bool fixed);
// A type-and-width mask ("N10", "210") becomes its DefaultMask (fixed); a mask
// holding ",." after its first character has the decimals shorthand expanded
// within its own length; any other mask is returned as it is.
TextRef ExpandMask(FormatLayer& rt, TextRef mask);

// The stored form of a value in a field; a number whose integer part does not
// fit fails with 168 and nothing is stored.
TextRef FieldStoreFormat(FormatLayer& rt, char type, TextRef value, int width);
// The fitting step of FieldStoreFormat for letter types; a negative width
// leaves the value as it is.
TextRef StoreConvert(FormatLayer& rt, char type, TextRef value, int width);
// The text shown for a stored value; a number that does not fit its width is
// shown as '*' in every digit position.
TextRef DisplayValue(FormatLayer& rt, char type, TextRef value, int width);
// The stored form of typed text; width -1 leaves the result unfitted. A number
// that does not fit the field or 64 bits fails with 168.
TextRef InputValue(FormatLayer& rt, char type, TextRef typed, int width);
// A typed number in the run-time's own form: digits, '.', a leading '-', or the
// D form. Stops at the first character not accepted, at a '-' after the first
// character and at a second decimal point; fails with 168 when the number does
// not fit a scaled 64-bit number.
TextRef NormaliseNumber(FormatLayer& rt, TextRef typed);

// A value formatted by a mask in one of the MaskMode modes.
TextRef ApplyMask(FormatLayer& rt, TextRef mask, TextRef value, int mode);
// A numeric mask filled with a number text ('.' decimal point, optional leading
// '-'), rounded half away from zero to the mask's decimals. When the number
// does not fit, refuse selects failing with 168 over showing '*' in every
// position of the mask's digits part.
TextRef FormatNumber(FormatLayer& rt, TextRef mask, TextRef number, bool fixed, bool refuse = false);
// A text mask filled with a value; firstPlaceholder is the mask's first of
// '\', '?', '#', '0'.
TextRef ApplyTextMask(FormatLayer& rt, TextRef mask, TextRef value, char firstPlaceholder);

// The width a screen gives a field of the type.
int StorageWidth(FormatLayer& rt, char type, int width);

}  // namespace tessera
