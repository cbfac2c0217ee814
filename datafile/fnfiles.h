// The built-in functions over data files and fields: FN#FLEN, FILEFIND,
// FILEREL, FILELOCATE, FILESEL, FN$FLDS, KEY$ and IER.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct DataLayer;

// A file set (items "file;mode" separated by ","; without a mode a file is
// opened read-only, and the last, which becomes the current file, gets
// lastDefault) pushed on the open-state stack (text slot table 33) and
// applied: every file not named is closed. "RESTORE" pops the stack and
// applies the set below it (none: every file closed; an empty stack: 141).
// 166 with the name for a file that is not registered.
StatusCode ApplyFileSet(DataLayer& rt, TextRef set, std::uint8_t lastDefault);

// Puts the data-file functions in the expression language's function table.
void InstallDataFileFunctions(DataLayer& rt);

}  // namespace tessera
