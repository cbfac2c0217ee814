// A fault plan for the file interface of platform/files.h, for tests: the
// n-th write, flush or rename fails, or the disk is full from the n-th write
// on, the way a test file system makes them fail. Without a plan (the
// default) nothing is changed.
#pragma once
#include <cstdint>

namespace tessera::platform {

enum class FileFault : std::uint8_t {
    None,         // only count the steps
    WriteFails,   // the at-th write (or growing resize) fails, once
    SyncFails,    // the at-th flush fails, once
    RenameFails,  // the at-th rename fails, once
    DiskFull,     // from the at-th write on, every write fails with
                  // ENOSPC and no file grows; cutting a file short works
    Call,         // the at-th write first calls hook(arg), then goes on
};

struct FileFaultPlan {
    FileFault fault = FileFault::None;
    int at = 1;  // counted from 1 among the steps of the fault's kind
    void (*hook)(void* arg) = nullptr;
    void* arg = nullptr;
    // Counted by the file interface.
    int writes = 0;
    int syncs = 0;
    int renames = 0;
    bool fired = false;
};

// Puts the plan in force (nullptr: none); the plan must outlive its use.
void SetFileFaults(FileFaultPlan* plan);

// The file interface asks before each step; false: the step fails.
bool FaultBeforeWrite();
bool FaultBeforeSync();
bool FaultBeforeRename();
// A resize from `from` to `to` bytes.
bool FaultBeforeResize(long long from, long long to);

}  // namespace tessera::platform
