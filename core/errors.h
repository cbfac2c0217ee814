// The error location: the first error of 128 or more, with its module.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct CoreLayer;

struct ErrorLocation {
    StatusCode code = 0;
    std::uint16_t module = 0;
};

// mode 0 does nothing; 1 records the first error of 128 or more; 2 always records.
StatusCode RecordError(CoreLayer& rt, int mode, std::uint16_t module, StatusCode code,
                       StatusCode ret);
ErrorLocation ErrorLocationGet(CoreLayer& rt);
// When cond holds, records (code, module) and fails with code; else returns t.
TextRef FailWith(CoreLayer& rt, bool cond, std::uint16_t module, StatusCode code, TextRef t);

// The error detail text: a free text (a file name, a line) that messages show
// after the error's name. It lives in slot (9, 9) of the text slot tables.
constexpr int kDetailTable = 9;
constexpr int kDetailEntry = 9;
// Sets the detail text, or with append adds it after the old one and a CR LF
// (an old detail longer than 1024 bytes is first cut back, newest lines
// first). A failed text leaves the detail as it was. Returns status unchanged.
StatusCode RecordErrorText(CoreLayer& rt, StatusCode status, TextRef text, bool append);
// A view of the detail text (valid until the next change of any slot).
TextRef ErrorDetail(CoreLayer& rt);
// Empties the detail text; the later entries of its table keep their places.
void ClearErrorDetail(CoreLayer& rt);

}  // namespace tessera
