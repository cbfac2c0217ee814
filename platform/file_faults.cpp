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

bool FaultBeforeSync() {
    FileFaultPlan* p = g_plan;
    if (!p) return true;
    int step = ++p->syncs;
    if (p->fault == FileFault::SyncFails && step == p->at) {
        p->fired = true;
        return false;
    }
    return true;
}

bool FaultBeforeRename() {
    FileFaultPlan* p = g_plan;
    if (!p) return true;
    int step = ++p->renames;
    if (p->fault == FileFault::RenameFails && step == p->at) {
        p->fired = true;
        return false;
    }
    return true;
}

bool FaultBeforeResize(long long from, long long to) {
    if (!g_plan || to <= from) return true;
    return FaultBeforeWrite();
}

}  // namespace tessera::platform
