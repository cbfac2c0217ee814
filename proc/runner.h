// Running compiled procedures: the run loop with its control statements,
// GOSUB and RETURN, CALL with arguments and LOCALVARS, END results, command
// statements and the statement trace.
//
// A run works on a copy of a loaded procedure's record: its position, return
// stack and status belong to the run, so a procedure can run at several
// levels at once. Runs nest through CALL and EXEC$ (hook 1) at most
// kMaxRunDepth deep.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/text.h"
#include "proc/procedures.h"
#include "expr/variables.h"  // kArgumentStack
#include "proc/state.h"

namespace tessera {

struct ProcLayer;

// Run flags.
enum : std::uint8_t {
    RUN_LOCAL = 1,   // restore file sets and variables after the run
    RUN_RESULT = 2,  // leave the run's value on the result stack (table 30)
};

constexpr int kResultStack = 30;
constexpr int kFileSetStack = 33;
constexpr std::uint16_t kMaxRunDepth = 64;
constexpr std::uint16_t kMaxCallArguments = 16;
constexpr char kTraceFile[] = "PrcLog.txt";
constexpr std::uint16_t kTraceBit = 8;  // of _TRACE

// Installs the runner as the procedure runner, hook 1 (the core start calls
// this). The runner runs an entry of a procedure file (either may be empty,
// not both). With RUN_RESULT, a run that returns a status below 122 has
// pushed exactly one value (its last expression statement's value, or the
// empty text) on table 30; a run that fails has pushed nothing.
StatusCode ProcStart(ProcLayer& rt);
void ProcInstallRunner(ProcLayer& rt);

// Loads the file when one is given, finds the entry (newest loaded procedure
// first) or takes the newest procedure at its position, runs it, and unloads
// what it loaded. With RUN_LOCAL the variables created by the run are
// discarded afterwards. 133 past kMaxRunDepth levels.
StatusCode RunProcedure(ProcLayer& rt, TextRef entry, TextRef file, std::uint8_t flags);

// RunProcedure with arguments for LOCALVARS, as the CALL statement passes
// them: each argument expression (at most 16) is evaluated and pushed on the
// argument stack (an empty one as the byte ESC); after the run the stack is
// cut back to where it was, and arguments that the procedure did not take
// make it 147 ("LOCALVARS").
StatusCode CallProcedure(ProcLayer& rt, TextRef entry, TextRef file, std::uint8_t flags,
                         const TextRef* arguments, std::uint16_t count);

struct RunState {
    CompiledProc proc;
    std::uint16_t position = 0;  // the index of the next line to run
    std::uint16_t returnDepth = 0;
    std::uint16_t returnStack[kReturnStackSize] = {};
    StatusCode status = 0;
    // The run's value: the last expression statement's value, kept as the
    // area entry right above valueMark.
    AreaMark valueMark = 0;
    bool hasValue = false;
    // The entry and the file being run, named when the user stops the run.
    TextRef entry;
    TextRef file;
    std::uint16_t sinceWindowPoll = 0;
};

// Runs control and expression statements from the position until an END, a
// command or a failure: the code reached (END or a command, the position on
// its line), or a status of 122 or more (the position after the failing line).
std::uint16_t RunControl(ProcLayer& rt, RunState& state, std::uint8_t flags);
// Runs a procedure from its position until it ends; records a failure with the
// failing line as the error detail.
StatusCode RunLoop(ProcLayer& rt, CompiledProc proc, std::uint8_t flags);

// The CALL statement: «entry,file[,local] (arguments)».
StatusCode CallStatement(ProcLayer& rt, TextRef text);
// The LOCALVARS statement: binds the current call's arguments to a comma list
// of variable names.
StatusCode BindParameters(ProcLayer& rt, TextRef text);
// Returns to the file sets and data files of the run's start.
StatusCode RestoreAfterRun(ProcLayer& rt, std::uint16_t fileSets, std::uint16_t files);

// Registers a command handler in one of the 16 slots (null clears it):
// the slot, or 255 when it is out of range.
int SetCommandHandler(ProcLayer& rt, CommandHandler handler, int slot);
// Registers the handler of one command (its operation code, 19 to 53); the
// other commands still go to the registered slots. False for another code.
bool SetCommandHandlerFor(ProcLayer& rt, std::uint16_t code, CommandHandler handler);
// Operation code of the REPORT command statement.
constexpr std::uint16_t kCommandReport = 38;

}  // namespace tessera
