// The error location: the first error of 128 or more, with its module.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct Runtime;

struct ErrorLocation {
    StatusCode code = 0;
    std::uint16_t module = 0;
};

// mode 0 does nothing; 1 records the first error of 128 or more; 2 always records.
StatusCode RecordError(Runtime& rt, int mode, std::uint16_t module, StatusCode code,
                       StatusCode ret);
ErrorLocation ErrorLocationGet(Runtime& rt);
// When cond holds, records (code, module) and fails with code; else returns t.
TextRef FailWith(Runtime& rt, bool cond, std::uint16_t module, StatusCode code, TextRef t);

}  // namespace tessera
