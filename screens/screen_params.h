// What the screen modules share among themselves: views of parameters in a
// parameter text, the table of screens, and the pieces of forms.
#pragma once
#include <string>

#include "core/status.h"
#include "core/text.h"
#include "screens/screendef.h"

namespace tessera {

struct ScreenLayer;

// Case-insensitive equality of two names.
bool SameName(TextRef a, TextRef b);
// The value of parameter n written in a parameter text, without enclosing
// quotes: a view into the text; a failed TextRef when it is not written.
TextRef ParamView(ScreenLayer& rt, TextRef params, int n);
// The same for a parameter named directly.
TextRef ParamNamedView(ScreenLayer& rt, TextRef params, TextRef name);
// The offset and length of a view inside a text.
TextSpan SpanOf(TextRef whole, TextRef part);
TextRef ScreenTextIn(TextRef params, TextSpan span);
// GetParam of the whole value (with the fallback to the variable).
std::string ParamWhole(ScreenLayer& rt, TextRef params, int n);
// EvalInt of a parameter's value, 0 when empty.
int ParamNumber(ScreenLayer& rt, TextRef params, int n);

// The type letter and widths of a field as loading fixes them (P, V, D,
// _COMPAT bit 64).
void SettleFieldType(ScreenLayer& rt, ScreenField& f);

// The parameter text of a section of a parameter file (its lines joined with
// ':'); empty when the file or the section is missing. The file's name in
// *fileName when asked.
std::string SectionParams(ScreenLayer& rt, TextRef base, int section, std::string* fileName = nullptr);

// The loaded screen with a key text, -1 when none.
int FindScreenByKey(ScreenLayer& rt, TextRef key);
// Makes a screen current and puts its key map into _KEYMAP.
void ScreenMakeCurrent(ScreenLayer& rt, int index);
// Drops one reference; a screen no window shows any more is freed.
void ScreenRelease(ScreenLayer& rt, int index);

}  // namespace tessera
