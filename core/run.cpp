/*
 * Starts the core layers in order, runs an application's callback through its start phases, and
 * finishes by shutting memory down. CoreStart brings up memory, slots, arrays and system variables
 * before the functions and the runner, and stops at the first failure.
 */
#include "core/run.h"

#include "core/mem.h"
#include "core/runtime.h"
#include "core/slots.h"
#include "expr/functions.h"
#include "expr/variables.h"
#include "proc/runner.h"

namespace tessera {

StatusCode CoreStart(Runtime& rt) {
    if (StatusCode st = MemStart(rt)) return st;
    if (StatusCode st = SlotsStart(rt)) return st;
    if (StatusCode st = ArraysStart(rt)) return st;
    if (StatusCode st = DefineSystemVariables(rt)) return st;
    // The name resolver: the screens put their own in its place.
    if (!HookGet(rt, kHookNameResolver)) HookSetAs(rt, &NoFieldResolver, kHookNameResolver);
    InstallBuiltinFunctions(rt);
    if (StatusCode st = ProcStart(rt)) return st;
    return ST_OK;
}

namespace {

StatusCode StartApplication(Runtime& rt, const AppDescriptor& app) {
    if (StatusCode st = CoreStart(rt)) return st;
    if (app.callback) {
        // The callback receives mode × 16 + phase. Mode 2 gives 33 for phase 1 and 34 for phase 2;
        // RunFinish then calls it with 3.
        if (StatusCode st = app.callback(rt, static_cast<std::uint16_t>(app.mode * 16 + 1))) return st;
    }
    StatusCode st = ST_OK;
    if (app.callback && (st == ST_OK || st == ST_LOADSTRERROR))
        st = app.callback(rt, static_cast<std::uint16_t>(app.mode * 16 + 2));
    return st;
}

}  // namespace

std::uint16_t RunApplication(Runtime& rt, const AppDescriptor& app) {
    rt.instance = app.instance;
    StatusCode st = StartApplication(rt, app);
    // A start failure is returned as it is, without calling RunFinish.
    if (st != ST_OK) return st;
    StatusCode runStatus = ST_OK;
    return RunFinish(rt, app.callback, runStatus);
}

std::uint16_t RunFinish(Runtime& rt, AppCallback callback, StatusCode runStatus) {
    StatusCode c = callback ? callback(rt, 3) : ST_OK;
    ReleaseFunctionState(rt);
    StatusCode m = MemShutdown(rt);
    // The first non-zero of the run status, the callback status and the shutdown status is chosen.
    // Any value below 128 is reported as 0.
    StatusCode x = runStatus ? runStatus : c ? c : m;
    return x < 128 ? 0 : x;
}

}  // namespace tessera
