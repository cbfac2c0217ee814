// The built-in functions over data files and fields: FN#FLEN, FILEFIND,
// FILEREL, FILELOCATE, FILESEL, FN$FLDS, KEY$ and IER.
#pragma once

#include <cstdint>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct DataLayer;

// Applies a file list (items "file;mode", the last the main file) as a new
// open-file state on the stack, or "RESTORE" goes back to the state below:
// FILESEL with one text.
StatusCode ApplyOpenFiles(DataLayer& rt, TextRef set);
// How many open-file states the stack holds.
std::uint16_t OpenFileStates(DataLayer& rt);

// Puts the data-file functions in the expression language's function table.
void InstallDataFileFunctions(DataLayer& rt);

}  // namespace tessera
