// Procedure files: reading and compiling them into a compact form, and the
// table of loaded procedures (run-time array 10, blocks of pool 7).
//
// A procedure file holds one statement a line. Blank lines and remarks
// (";", "#" or "/" first) are dropped, ":NAME" marks a label and "DEF_FN NAME"
// an entry point; every other line is a code line: a keyword statement or an
// expression statement. Code lines are numbered from 1 in file order; a label
// or an entry stands for the code line that follows it. Jump targets (labels,
// block ends) are resolved when compiling, so running never searches.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct ProcLayer;

// The keywords; a keyword's operation code is its position from 1.
extern const char kProcKeywords[];
TextRef ProcKeywordList();

enum ProcCode : std::uint16_t {
    PC_EXPRESSION = 0,
    PC_GOTO = 1,
    PC_GOSUB = 2,
    PC_CALL = 3,
    PC_RETURN = 4,
    PC_ENDIF = 5,
    PC_LOOP = 6,
    PC_LOOP_WHILE = 7,
    PC_LOOP_UNTIL = 8,
    PC_ELSE = 9,
    PC_IF = 10,
    PC_IF_TRUE = 11,
    PC_DO_WHILE = 12,
    PC_IF_FALSE = 13,
    PC_DO_UNTIL = 14,
    PC_DO = 15,
    PC_DEF_FN = 16,
    PC_LOCALVARS = 17,
    PC_END = 18,
    PC_FIRST_COMMAND = 19,  // ACCEPT
    PC_LAST_COMMAND = 53,   // SYSTEM
};

inline bool IsCommandCode(std::uint16_t code) {
    return code >= PC_FIRST_COMMAND && code <= PC_LAST_COMMAND;
}

// The keyword of an operation code (a view of a constant); empty for 0 and
// for codes past the list.
TextRef KeywordOf(std::uint16_t code);

constexpr int kProcTable = 10;             // run-time array of loaded procedures
constexpr std::uint16_t kProcTableMax = 122;  // indexes 0 to 121; above are statuses
constexpr int kReturnStackSize = 64;
constexpr int kMaxLabels = 128;
constexpr int kMaxEntries = 128;
constexpr int kMaxOpenBlocks = 16;

struct ProcLine {
    std::uint16_t code;
    std::uint16_t target;  // a 0-based line index
};

// One loaded procedure. Everything it points at lies in its one pool 7 block,
// which is the record's first member (the shutdown frees it by that).
struct CompiledProc {
    unsigned char* block = nullptr;
    ProcLine* lines = nullptr;
    std::uint16_t* returnStack = nullptr;  // kReturnStackSize entries
    char* texts = nullptr;                 // the statement texts joined by NUL bytes
    std::uint16_t* textStarts = nullptr;   // where each line's text starts in texts
    char* entryNames = nullptr;            // comma list, in file order
    std::uint16_t* entryLines = nullptr;   // the line that follows each entry point
    std::uint16_t textsLength = 0;
    std::uint16_t lineCount = 0;
    std::uint16_t position = 0;
    std::uint16_t returnDepth = 0;
    std::uint16_t entryCount = 0;
    std::uint16_t entryNamesLength = 0;
    StatusCode status = 0;
};

// The statement text of a code line (0-based index), a view into the block;
// empty past the last line.
TextRef ProcLineText(const CompiledProc& proc, std::size_t index);
TextRef ProcEntryNames(const CompiledProc& proc);

// Where the compiler takes its lines from: line i (0-based) as a text that
// stays valid until the next call.
using ProcLineSource = TextRef (*)(ProcLayer& rt, void* context, std::uint32_t i);

// Compiles count lines. On success *out is a record over a new pool 7 block;
// on failure nothing stays allocated and the status (of 128 or more) is
// recorded at "EXEC_COMPILER" with its detail text. A loop ended by a
// conditional's closer, or the other way round, compiles as written and is
// written to the error log as a warning naming the file.
StatusCode CompileLines(ProcLayer& rt, TextRef keywords, ProcLineSource source, void* context,
                        std::uint32_t count, CompiledProc* out, TextRef file = TextEmpty());
// Compiles the count lines at the back of the line queue (text slot table
// 37, where the file reader leaves them) and removes them from it, whatever
// the outcome.
StatusCode CompileProcedure(ProcLayer& rt, TextRef keywords, std::uint16_t count,
                            CompiledProc* out, TextRef file = TextEmpty());

// Reads and compiles a procedure file and appends it to the table of loaded
// procedures: the new entry's index, or a status of 122 or more. A name
// without its own folder is taken from the application's default folder.
std::uint16_t LoadProcedure(ProcLayer& rt, TextRef name);
// Frees an entry's block and removes the entry (later entries move down). An
// index above 121 is a failed load's status and is returned unchanged.
StatusCode UnloadProcedure(ProcLayer& rt, std::uint16_t index, std::int16_t pool = MOD_EXEC_COMPILER);
// The index of the loaded procedure whose block this is, or 0xFFFF.
std::uint16_t FindLoadedBlock(ProcLayer& rt, const unsigned char* block);
// Unloads every loaded procedure (the end of the run-time).
void UnloadAllProcedures(ProcLayer& rt);

std::uint16_t LoadedProcedureCount(ProcLayer& rt);
// The record of a loaded procedure, or null.
CompiledProc* LoadedProcedure(ProcLayer& rt, std::uint16_t index);

struct EntryPoint {
    std::uint16_t index = 0;  // in the table of loaded procedures
    std::uint16_t line = 0;   // where running starts
    StatusCode status = 0;    // 147 (the name as detail) when no procedure has it
};
// Searches the loaded procedures from the newest to the oldest for an entry
// point of that exact name; the first one found in a file wins. Sets the
// found procedure's position to the entry's line.
EntryPoint FindEntry(ProcLayer& rt, TextRef name);

}  // namespace tessera
