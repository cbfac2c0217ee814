// The screens layer's part of the run-time (see core/runtime.h).
#pragma once

#include "proc/runtime.h"
#include "screens/serial.h"
#include "screens/windows.h"

namespace tessera {

struct ScreenLayer : ProcLayer {
    // Windows and the event loop.
    WindowsState windows;
    // The open serial ports.
    SerialState serial;
};

}  // namespace tessera
