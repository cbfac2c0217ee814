// The print layer's part of the run-time (see core/runtime.h).
#pragma once

#include "screens/runtime.h"

namespace tessera {

struct PrintLayer : ScreenLayer {};

}  // namespace tessera
