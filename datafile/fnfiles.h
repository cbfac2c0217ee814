// The built-in functions over data files and fields: FN#FLEN, FILEFIND,
// FILEREL, FILELOCATE, FILESEL, FN$FLDS, KEY$ and IER.
#pragma once

namespace tessera {

struct DataLayer;

// Puts the data-file functions in the expression language's function table.
void InstallDataFileFunctions(DataLayer& rt);

}  // namespace tessera
