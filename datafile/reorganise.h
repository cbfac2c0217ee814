// Reorganising a data file: its live records copied, in their old order,
// into a new file without the deleted ones, which then replaces the data file
// in one step, and the index rebuilt from it. Also the removal of a file's
// lock file, and the maintenance run over every file of the dictionary.
//
// A reorganisation holds the file alone from start to end (its lock file and
// its presence lock: 175 while another process has it open). The new records
// are written to the file's "TMP" path and flushed before they replace the
// data file, so every failure leaves the data file as it was, complete and
// readable. A "TMP" file that is already there was left by a reorganisation
// that did not finish (perhaps by another system, which moved the records
// there): it is refused, never overwritten.
#pragma once
#include <cstdint>
#include <string_view>

#include "core/status.h"

namespace tessera {

struct DataLayer;

// Called for every record of the old file: its key 1 and the number of
// records of the old file.
using ReorgProgress = void (*)(DataLayer& rt, std::string_view key, std::uint32_t records, void* arg);

// Reorganises file f. 0 when done (also for a data file that does not exist
// yet: nothing to do); 175 when another process has the file open or holds
// its lock file; 163 when a "TMP" file of an earlier run is there or the
// data file does not fit the dictionary; 131 for a data file whose last
// record is torn; the I/O status of a step that failed. A file this
// run-time has open is closed first and opened again afterwards.
StatusCode ReorganiseFile(DataLayer& rt, int f, ReorgProgress progress = nullptr, void* arg = nullptr);

// Removes file f's lock file; 0 when none is left.
StatusCode UnlockFile(DataLayer& rt, int f);

// The choices of a maintenance run (bits of _USER01 while its dialog runs).
enum : std::uint16_t {
    MAINT_UNLOCK = 1,
    MAINT_REORG = 2,
    MAINT_BACKUP = 4,
    MAINT_RESTORE = 8,
};

// Shows which file a maintenance run is at (the message pop-up); called once
// more with done set when the run ends.
using MaintenanceShow = void (*)(DataLayer& rt, std::string_view name, bool done, void* arg);

// For each file of the dictionary in order, until an error: shows its name,
// removes its lock file (MAINT_UNLOCK), reorganises it (MAINT_REORG). Then,
// without an error, restores (MAINT_RESTORE) or backs up (MAINT_BACKUP) the
// data folder. The first error is the result.
StatusCode RunMaintenance(DataLayer& rt, std::uint16_t options, MaintenanceShow show = nullptr,
                          void* arg = nullptr);

}  // namespace tessera
