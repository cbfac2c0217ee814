// The Runtime: all process-wide state of one run-time, created at start-up and
// destroyed at shutdown. Tests make a fresh one per case.
#pragma once
#include <memory>

#include "core/errors.h"
#include "core/layout.h"
#include "core/mem.h"
#include "core/menu.h"
#include "core/messages.h"
#include "core/slots.h"
#include "core/streams.h"
#include "core/tasks.h"
#include "core/text.h"
#include "expr/funcstate.h"
#include "datafile/data_ops.h"
#include "datafile/dictstate.h"
#include "expr/state.h"
#include "format/formatstate.h"
#include "print/state.h"
#include "platform/window_system.h"
#include "screens/windows.h"
#include "proc/state.h"

namespace tessera {

struct Runtime {
    Runtime() = default;
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    // Releases whatever the run left recorded, as the end of a process would.
    ~Runtime();

    // Memory and texts.
    MemState mem;
    StringArea area;
    // Numbered stores.
    SlotTables slots;
    RuntimeArrays arrays;
    HookTable hooks;
    // Errors.
    ErrorLocation errloc;
    // Messages: the loaded language catalogue and the message box.
    MessageState messages;
    // File streams.
    StreamTable streams;
    // Procedures: the runs in progress and the command handlers.
    ProcState proc;
    // Screen settings fixed by the entry point.
    LayoutState layout;
    // The expression language: function table, field access, recursion guard.
    EvalState eval;
    // The built-in functions: local lists and the record set.
    FuncState funcs;
    // Formatting: masks, dates and the clock they read.
    FormatState format;
    // The data dictionary and the record buffers.
    DictState dict;
    // Task dispatch.
    TaskHandler taskHandler = nullptr;
    TaskServices tasks;
    MenuState menus;
    // Data files: control blocks, record buffers, open files.
    DataFileState datafiles;
    // Platform instance handle handed over by the entry point.
    void* instance = nullptr;
    // Windows and the event loop.
    WindowsState windows;
    // Output devices: the printer records.
    PrintState print;
    // The window system; null when the run-time has none. Declared last, so
    // that it goes first and delivers nothing into destroyed state.
    std::unique_ptr<platform::WindowSystem> ws;
};

}  // namespace tessera
