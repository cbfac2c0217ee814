// The error log: dated entries appended to a text file.
#pragma once

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct FormatLayer;

// Appends the text as one entry, headed by today's date and the time, to the
// file named (the log file when none is named).
StatusCode ErrorLogWrite(FormatLayer& rt, TextRef text, TextRef name);

}  // namespace tessera
