// Menus and task dispatch: menu files, the levels of a menu, and the task
// kinds that a menu command starts.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/task_kinds.h"
#include "core/text.h"

namespace tessera {

struct Runtime;

// kind: position in the task kind list (0 when none, with kindStatus 163);
// rest: the command without its first word.
using TaskHandler = StatusCode (*)(Runtime& rt, std::uint16_t kind, StatusCode kindStatus,
                                   TextRef rest);

enum TaskKind : std::uint16_t {
    TASK_MENU = 1,
    TASK_ACCEPT = 2,
    TASK_ACCEPTRUN = 3,
    TASK_MANTAUX = 4,
    TASK_MANTMAIN = 5,
    TASK_MANTAUTO = 6,
    TASK_MANTMOVS = 7,
    TASK_LNMANMAIN = 8,
    TASK_LNNAVMAIN = 9,
    TASK_PRCEXEC = 10,
    TASK_REPORT = 11,
    TASK_REORG = 12,
    TASK_COPY = 13,
    TASK_FILETRANS = 14,
    TASK_HELP = 15,
    TASK_PERFORM = 16,
    TASK_FONTSET = 17,
    TASK_WIZZSELECT = 18,
    TASK_EXPEVAL = 19,
};

// Text slot table that holds the commands of the items of open menus.
constexpr int kMenuCommands = 5;

// Registers the handler; null restores the default dispatcher.
void TaskHandlerSet(Runtime& rt, TaskHandler handler);
TaskHandler TaskHandlerGet(Runtime& rt);

struct TaskParsed {
    std::uint16_t kind = 0;
    StatusCode status = 0;  // 163 when the first word is no kind
    TextRef rest;
};
TaskParsed TaskParse(Runtime& rt, TextRef command);
StatusCode TaskRun(Runtime& rt, TextRef command);
StatusCode TaskDefault(Runtime& rt, std::uint16_t kind, StatusCode kindStatus, TextRef rest);

// Loads a menu file and selects the level that the menu reference names;
// appends the items' commands to table 5 from its count (returned in base)
// and returns the labels as a comma list.
TextRef MenuBuild(Runtime& rt, TextRef menuRef, std::uint16_t* base);

// Operations that other modules provide to the dispatcher: the menu window,
// and the parameter screens, reports and reorganisation when they exist.
using TaskOpener = StatusCode (*)(Runtime& rt, TextRef rest);
struct TaskServices {
    TaskOpener menuOpen = nullptr;
    TaskOpener accept = nullptr;
    TaskOpener acceptRun = nullptr;
    TaskOpener report = nullptr;
    TaskOpener reorg = nullptr;
    // The maintenance windows of MantMain, MantAux and MantAuto: the screen
    // reference and the default window flags.
    StatusCode (*maint)(Runtime& rt, TextRef reference, std::uint16_t flags) = nullptr;
    // Expands the variables and macros of a command before it is parsed.
    TextRef (*expand)(Runtime& rt, TextRef command) = nullptr;
};

}  // namespace tessera
