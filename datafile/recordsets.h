// Record sets and the record-scan loop.
//
// A record set is the list of the record numbers of one data file's records
// that lie in a key range and satisfy a condition, collected once so that a
// caller can count them and read them back by row. The run-time holds one set
// at a time; it remembers the file it was built on, and asking for its rows
// on behalf of another file is refused.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct DataLayer;

// The record set: the record numbers of one file's rows (pool 19).
struct RecordSet {
    std::uint32_t* rows = nullptr;
    std::uint32_t capacity = 0;  // entries of rows
    std::uint16_t count = 0;
    std::uint16_t file = 0;      // the file it was built on, 0 for none
};

// The record-scan loop on file f: the first pass looks at the current record
// (unless the move flags have bit 128), every later pass moves with
// MoveInRange (f, flags | 128, bound). It stops at the first record in range
// for which the condition holds (an empty condition always holds): 0; at the
// end of the range it gives that status, or 2; an error is returned as it is.
// The loop stops with 129 after the run-time's loop limit.
StatusCode ScanRecords(DataLayer& rt, int f, std::uint8_t moveFlags, TextRef condition, TextRef bound);

// Builds the set of file f's records from the key text on under key k: those
// within the bound (InRange) for which the condition holds, at most maxRows
// of them (-1: no limit). Mode 2 starts after every key that begins with the
// key text. 0 with at least one row, 2 with none; 163 when key k has no
// segments, 145 when the set cannot grow, 151 for a file that is not
// registered, or the error of the scan. The record buffer of f is as it was
// before the build, whatever the result.
StatusCode BuildRecordSet(DataLayer& rt, int f, int k, TextRef keyText, TextRef bound,
                          std::int32_t maxRows, int mode, TextRef condition);
// The rows of the set when it was built on file f, else 0.
std::uint16_t RecordSetCount(DataLayer& rt, int f);
// Reads row r (from 0) into the record buffer: image mode 1 the current
// image, 2 the saved one, 3 the current image copied to the saved one. 168
// when there is no such row or the set belongs to another file.
StatusCode ReadRecordSetRow(DataLayer& rt, int f, int imageMode, std::int32_t row);
// Frees the set and moves f's saved selection back into its current one; 168
// when the set belongs to another file (it is kept).
StatusCode ReleaseRecordSet(DataLayer& rt, int f);
// Frees the set's storage (at shutdown, before the leak check).
void ReleaseRecordSetStorage(DataLayer& rt);

// A data-file number as the functions take it: 0 and numbers above the last
// file stand for the current file. 0 when that is no registered file.
int ResolveFile(DataLayer& rt, int f);

}  // namespace tessera
