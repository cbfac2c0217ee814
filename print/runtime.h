// The print layer's part of the run-time (see core/runtime.h).
#pragma once

#include "print/state.h"
#include "screens/runtime.h"

namespace tessera {

struct PrintLayer : ScreenLayer {
    // Output devices: the printer records.
    PrintState print;
};

}  // namespace tessera
