// The formatting layer's part of the run-time (see core/runtime.h).
#pragma once

#include "core/runtime.h"
#include "format/formatstate.h"

namespace tessera {

struct FormatLayer : CoreLayer {
    // Formatting: masks, dates and the clock they read.
    FormatState format;
};

}  // namespace tessera
