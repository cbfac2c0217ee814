/*
 * Checks the run frame of the sample application: its configuration at entry, the exit code that
 * RunApplication and RunFinish return, and the events an application callback sees. Each run
 * starts a task that does nothing, through kQuietRun. The callbacks below record and answer events
 * through shared globals, so ResetCallbackLog must set them before every run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/rubrella.h"
#include "core/mem.h"
#include "host/run.h"
#include "host/runtime.h"

using namespace tessera;

namespace {

// Every event the logging callback sees, in order.
std::vector<std::uint16_t> g_events;
StatusCode g_answer3 = 0;
StatusCode g_answer33 = 0;

void ResetCallbackLog(StatusCode a3 = 0, StatusCode a33 = 0) {
    g_events.clear();
    g_answer3 = a3;
    g_answer33 = a33;
}

// Answers event 3 with g_answer3 and event 33 with g_answer33; every other event gets 0.
StatusCode LoggingCallback(Runtime&, std::uint16_t event) {
    g_events.push_back(event);
    if (event == 3) return g_answer3;
    if (event == 33) return g_answer33;
    return 0;
}

StatusCode OverwriteSlotGuard(Runtime& rt, std::uint16_t event) {
    if (event == 3) rt.slots.block[kSlotBlock] = 0x55;  // one byte past the slot tables block
    return 0;
}

StatusCode LeaveProcedureBlock(Runtime& rt, std::uint16_t event) {
    // Takes 32 units from the compiler pool at event 3 and never frees them.
    if (event == 3) PoolAlloc(rt, MOD_EXEC_COMPILER, 32);
    return 0;
}

// A run of the sample application that starts a task doing nothing, so no
// window stays open and the frame finishes at once.
const std::string kQuietRun =
    std::string("rubrella /DPATH:'") + TESSERA_SOURCE_DIR + "/apps/rubrella' /RUN:'PrcExec'";

// Builds a fresh runtime for each call, so runs do not share memory or state; only the
// descriptor's callback is replaced.
std::uint16_t RunWith(AppCallback cb) {
    Runtime rt;
    RubrellaConfigure(rt);
    AppDescriptor d = RubrellaDescriptor(TextView(kQuietRun));
    d.callback = cb;
    return RunApplication(rt, d);
}

}  // namespace

TEST(RunFrame, CleanRunExitsZero) {
    Runtime rt;
    EXPECT_EQ(RubrellaMain(rt, TextView(kQuietRun)), 0);
    EXPECT_EQ(rt.mem.inUse, 0);  // everything was released
}

TEST(RunFrame, EntryConfiguration) {
    Runtime rt;
    RubrellaConfigure(rt);
    EXPECT_EQ(rt.mem.areaUnits, 512);
    EXPECT_EQ(rt.mem.handleCount, 64);
    EXPECT_EQ(LayoutInForce(rt).columns, 26);
    EXPECT_EQ(LayoutInForce(rt).rows, 8);
    EXPECT_EQ(rt.layout.screenWidth, 294);
    EXPECT_EQ(rt.layout.screenHeight, 240);
    const ScreenFontDef* f = CurrentScreenFont(rt);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->cellHeight, 26);
    EXPECT_EQ(f->cellWidth, 9);
    EXPECT_EQ(f->weight, 700);
    EXPECT_STREQ(f->face, "Courier New");
    EXPECT_EQ(TaskHandlerGet(rt), &RubrellaTaskHandler);
    ASSERT_EQ(CoreStart(rt), 0);
    EXPECT_EQ(rt.area.size, 524288u);
    EXPECT_EQ(rt.area.capacity, 512);
}

TEST(RunFrame, OverwrittenSlotGuardExits180) {
    EXPECT_EQ(RunWith(&OverwriteSlotGuard), ST_MEMORYOVERFLOW);
}

TEST(RunFrame, LeftoverPoolBlockDoesNotChangeExitCode) {
    EXPECT_EQ(RunWith(&LeaveProcedureBlock), 0);
}

TEST(RunFrame, CallbackEventsAndAnswers) {
    ResetCallbackLog();
    EXPECT_EQ(RunWith(&LoggingCallback), 0);
    // A clean run raises 33 and 34 at start and 3 at finish.
    EXPECT_EQ(g_events, (std::vector<std::uint16_t>{33, 34, 3}));

    // The answer to event 3 can become the exit code: 130 does, 100 gives 0.
    ResetCallbackLog(130);
    EXPECT_EQ(RunWith(&LoggingCallback), 130);
    ResetCallbackLog(100);
    EXPECT_EQ(RunWith(&LoggingCallback), 0);

    // A start that fails at event 33 sees neither of the others and keeps its memory.
    ResetCallbackLog(0, 164);
    Runtime rt;
    RubrellaConfigure(rt);
    AppDescriptor d = RubrellaDescriptor(TextView(kQuietRun));
    d.callback = &LoggingCallback;
    EXPECT_EQ(RunApplication(rt, d), 164);
    EXPECT_EQ(g_events, (std::vector<std::uint16_t>{33}));
    EXPECT_NE(rt.mem.inUse, 0);
}

TEST(RunFrame, RunFinishRule) {
    struct Case {
        StatusCode run;
        StatusCode callback;
        std::uint16_t exit;
    } cases[] = {{0, 0, 0}, {163, 0, 163}, {100, 0, 0}, {0, 130, 130}, {0, 127, 0}, {140, 150, 140}};
    for (const Case& c : cases) {
        ResetCallbackLog(c.callback);
        Runtime rt;
        ASSERT_EQ(CoreStart(rt), 0);
        EXPECT_EQ(RunFinish(rt, &LoggingCallback, c.run), c.exit) << c.run << "/" << c.callback;
        // RunFinish on its own raises only event 3.
        EXPECT_EQ(g_events, (std::vector<std::uint16_t>{3}));
    }
}
