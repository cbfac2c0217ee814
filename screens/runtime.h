// The screens layer's part of the run-time (see core/runtime.h).
#pragma once

#include "proc/runtime.h"
#include "screens/docwin.h"
#include "screens/linestore.h"
#include "screens/maint.h"
#include "screens/serial.h"
#include "screens/windows.h"

namespace tessera {

struct ScreenLayer : ProcLayer {
    // Windows and the event loop.
    WindowsState windows;
    // The states of the open maintenance windows.
    MantState mant[kMaxWindows];
    // The line stores of the document windows.
    LineStoreState lineStores;
    // Prints a document after it was written (the print layer fills it).
    DocumentPrintFn documentPrint = nullptr;
    // The open serial ports.
    SerialState serial;
};

}  // namespace tessera
