// Checking a data file, its index and its journal as they lie on disk,
// without changing a byte of any of them: every fault found, told with the
// key, the entry and the record it concerns.
#pragma once
#include <string>
#include <vector>

#include "core/status.h"
#include "datafile/file_engine.h"

namespace tessera {

struct DataLayer;

// The faults found, one line each (paths as Linux paths, texts in the
// run-time's code page); empty when the files are sound. Entries of the
// lists count from 1, records from 0 as the data file numbers them.
// *status receives a failure to read the files (with the error detail set),
// else 0.
std::vector<std::string> CheckDataFile(DataLayer& rt, const FileLayout& layout, StatusCode* status);

}  // namespace tessera
