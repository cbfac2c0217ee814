// Evaluations per second of typical expressions, beside Lua 5.4 compiling
// and running the equivalent expression from its text on every evaluation
// (luaL_loadstring, then a call). Also counts the heap allocations (operator
// new) that the steady-state evaluations make: there must be none. Each
// ratio ours/lua is printed with its target.
//
//   eval_bench [ITERATIONS] [WORDS]   (WORDS: run only the cases whose
//                                      description holds it)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "core/numbers.h"
#include "host/run.h"
#include "host/runtime.h"
#include "expr/eval.h"

namespace {

// Calls of operator new since the program started.
std::size_t g_news = 0;

}  // namespace

void* operator new(std::size_t n) {
    ++g_news;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    ++g_news;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;

struct Case {
    const char* what;
    const char* ours;
    const char* lua;
    double target;  // the time ratio ours/lua to stay under
};

const Case kCases[] = {
    {"quantity x price less discount %", "TOTAL#=QTY*PRICE#\xF7" "DISC#",
     "local x = QTY * PRICE; TOTAL = x - x * DISC / 100", 0.20},
    {"text comparison with a * pattern", "NAME$=='SMI*'",
     "return string.upper(string.sub(NAME, 1, 3)) == 'SMI'", 0.20},
    {"sequence of assignments", "A=1;B=A+2;C$='x';D#=B*1.5",
     "A = 1; B = A + 2; C = 'x'; D = B * 1.5", 0.20},
};

constexpr int kRounds = 3;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    long iterations = argc > 1 ? std::atol(argv[1]) : 100000;
    if (iterations < 1000) iterations = 1000;
    const char* only = argc > 2 ? argv[2] : nullptr;

    tessera::Runtime rt;
    tessera::MemConfigure(rt, 512, 0xFFFF);
    if (tessera::CoreStart(rt) != 0) {
        std::fprintf(stderr, "eval_bench: the run-time did not start\n");
        return 1;
    }
    tessera::ExecStatement(rt, tessera::TextFromC("QTY=12;PRICE#=19.99;DISC#=7.5;NAME$='Smithson'"));

    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_dostring(L, "QTY = 12; PRICE = 19.99; DISC = 7.5; NAME = 'Smithson'");

    std::printf("%-36s %12s %12s %9s %7s %7s\n", "expression", "ours/s", "lua/s", "ours/lua", "target",
                "allocs");
    bool allocationFree = true;
    bool allMet = true;
    for (const Case& c : kCases) {
        if (only && !std::strstr(c.what, only)) continue;
        tessera::TextRef expr = tessera::TextFromC(c.ours);
        // Warm up both, and check that ours evaluates.
        for (int i = 0; i < 1000; ++i) {
            tessera::AreaMark m = tessera::TakeMark(rt);
            if (tessera::EvalExpr(rt, expr) >= 122) {
                std::fprintf(stderr, "eval_bench: %s fails\n", c.ours);
                return 1;
            }
            tessera::ReleaseToMark(rt, m);
            if (luaL_loadstring(L, c.lua) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
                std::fprintf(stderr, "eval_bench: lua: %s\n", lua_tostring(L, -1));
                return 1;
            }
            lua_settop(L, 0);
        }

        // Rounds of each in turn; the fastest round of each counts, so that
        // other work on the machine weighs as little as it can.
        double ours = 1e30, lua = 1e30;
        std::size_t allocs = 0;
        for (int round = 0; round < kRounds; ++round) {
            std::size_t newsBefore = g_news;
            Clock::time_point t0 = Clock::now();
            for (long i = 0; i < iterations; ++i) {
                tessera::AreaMark m = tessera::TakeMark(rt);
                tessera::EvalExpr(rt, expr);
                tessera::ReleaseToMark(rt, m);
            }
            Clock::time_point t1 = Clock::now();
            allocs += g_news - newsBefore;

            for (long i = 0; i < iterations; ++i) {
                luaL_loadstring(L, c.lua);
                lua_pcall(L, 0, LUA_MULTRET, 0);
                lua_settop(L, 0);
            }
            Clock::time_point t2 = Clock::now();
            ours = std::min(ours, Seconds(t1 - t0));
            lua = std::min(lua, Seconds(t2 - t1));
        }
        double ratio = ours / lua;
        bool met = ratio <= c.target;
        allMet = allMet && met;
        allocationFree = allocationFree && allocs == 0;
        std::printf("%-36s %12.0f %12.0f %9.2f %s%5.2f %7zu\n", c.what, iterations / ours, iterations / lua,
                    ratio, met ? "<=" : "> ", c.target, allocs);
    }
    lua_close(L);
    std::printf("%s; steady state %s\n", allMet ? "every target met" : "a target MISSED",
                allocationFree ? "allocation-free" : "ALLOCATES");
    return allMet && allocationFree ? 0 : 2;
}
