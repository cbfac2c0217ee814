// The locale texts that numbers, yes/no values and dates are written with, and
// the order in which the current language writes dates.
#pragma once
#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct FormatLayer;

constexpr int kMsgNumberLocale = 19;  // separators, number characters, yes/no texts
constexpr int kMsgDateLocale = 117;   // month names, long-date template

// The locale text of message 19 or 117 of the current language: the part of
// configuration slot (0, 0) that start-up fills with them (a view), else the
// catalogue's message (built). Any other id gives the empty text.
TextRef LocaleText(FormatLayer& rt, int id);

// Message 19 taken apart; the texts are views into the locale text, which may
// have been built on the area: take a mark before asking for it.
struct NumberLocale {
    char decimal = '.';    // decimal separator shown and typed
    char thousands = ',';  // thousands separator shown
    TextRef accepted;      // characters accepted in typed numbers
    TextRef yesNoInput;    // typed characters for blank, no, yes
    TextRef yesNoShown;    // comma list of the shown texts for blank, no, yes
};

// fixed: the built-in English text, whatever the language.
NumberLocale NumberLocaleOf(FormatLayer& rt, bool fixed);

// True when the current language writes and reads dates day first
// (dd-mm-yyyy); only English (and no language set) writes month first.
bool DayFirst(FormatLayer& rt);

}  // namespace tessera
