// What the data-file operations need to open a file, taken from the
// dictionary: its paths, record length and keys.
#pragma once
#include "core/status.h"
#include "datafile/file_engine.h"

namespace tessera {

struct DataLayer;

// The layout of file f: the data and index paths (FilePath kinds 2 and 3),
// the lock file beside the data file, the record length, the keys in order,
// and whether the file has a field "N_LINE". 168 when f is not a file.
StatusCode FileLayoutOf(DataLayer& rt, int f, FileLayout* out);

}  // namespace tessera
