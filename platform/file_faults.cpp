/*
 * Keeps one process-wide fault plan that the file functions consult before each write, flush,
 * rename or growing resize. Each query advances the plan's counter for its kind. It returns false,
 * setting fired, when the plan says that step fails.
 */
#include "platform/file_faults.h"

namespace tessera::platform {

namespace {

FileFaultPlan* g_plan = nullptr;

}  // namespace

void SetFileFaults(FileFaultPlan* plan) { g_plan = plan; }

bool FaultBeforeWrite() {
    FileFaultPlan* p = g_plan;
    if (!p) return true;
    int step = ++p->writes;
    switch (p->fault) {
        case FileFault::WriteFails:
        case FileFault::DiskFull:
            // WriteFails fails only the at-th write, while DiskFull fails it and every later one;
            // with at = 3, writes 1 and 2 pass under either.
            if (step == p->at || (p->fault == FileFault::DiskFull && step > p->at)) {
                p->fired = true;
                return false;
            }
            return true;
        case FileFault::Call:
            if (step == p->at && p->hook) {
                p->fired = true;
                p->hook(p->arg);
            }
            return true;
        default:
            return true;
    }
}

namespace {

// Counts a step of one kind; false when the plan makes this one fail.
bool StepOfKind(FileFault kind, int FileFaultPlan::*counter) {
    FileFaultPlan* p = g_plan;
    if (!p) return true;
    // The counter is chosen by pointer to member, so flushes and renames are counted separately,
    // and both are counted even when the plan's fault is of another kind.
    int step = ++(p->*counter);
    if (p->fault != kind || step != p->at) return true;
    p->fired = true;
    return false;
}

}  // namespace

bool FaultBeforeSync() { return StepOfKind(FileFault::SyncFails, &FileFaultPlan::syncs); }

bool FaultBeforeRename() { return StepOfKind(FileFault::RenameFails, &FileFaultPlan::renames); }

bool FaultBeforeResize(long long from, long long to) {
    // Shrinking or keeping the size is neither counted nor failed, so cutting a file short works
    // even when the disk is full.
    if (!g_plan || to <= from) return true;
    return FaultBeforeWrite();
}

}  // namespace tessera::platform
