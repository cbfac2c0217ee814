// The report window on both window systems: the report's text in a read-only
// text area, Esc and the button close it, the temporary file is gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/slots.h"
#include "print/devices.h"
#include "print/report_window.h"
#include "tests/qt/qt_support.h"

namespace tessera {
namespace {

struct Seen {
    // These starting values mark a run that never got a window system, because ShowOn then returns
    // s untouched.
    StatusCode status = 0xFFFF;
    std::string text;       // the text area's text at the dump
    bool readOnly = false;  // Qt only
    bool wraps = true;
    std::int16_t curedFld = -2;
    bool tempGone = false;
    int depth = -1;
};

Seen ShowOn(Backend b, const char* script) {
    BackendRuntime rt(b, script);
    Seen s;
    if (!rt.ws) return s;
    // Slot 3 starts at -1; after closing, the cases expect -1 for Esc and 0 for the Cancel button.
    SysSlotSet(rt, 3, -1);
    // Runs at the script's dump and reads control 100 of the top window; only the desktop backend
    // reports read-only and wrapping.
    auto look = [&rt, &s, b] {
        WinHandle w = TopWindow(rt);
        WinHandle area = rt.ws->ControlById(w, 100);
        rt.ws->GetText(area, &s.text);
        if (b == Backend::Qt) {
            platform::QtControlFacts f;
            if (platform::QtControlFactsOf(*rt.ws, area, &f)) {
                s.readOnly = f.readOnly;
                s.wraps = f.wraps;
            }
        }
    };
    // The desktop backend plays scripts through rt.player, the headless one through rt.hs.
    if (rt.player) rt.player->OnDump(look);
    else rt.hs->OnDump(look);
    PrintDevice d;
    EXPECT_EQ(DeviceOpen(rt, TextFromC("CON /LP=20 /WD=40"), &d), ST_OK);
    // The host path is kept now so that its removal can be checked after DeviceEnd.
    std::string temp = platform::HostPath(d.path);
    EXPECT_EQ(DeviceWrite(rt, d, TextFromC("Invoice 101\r\nCaf\xE9 con leche  2.50\r\nTotal  2.50\r\n")), ST_OK);
    // The window is shown here and the script closes it; the calls after this line see the state
    // after closing.
    s.status = DeviceEnd(rt, d);
    s.curedFld = SysSlotGet(rt, 3);
    s.tempGone = !std::filesystem::exists(temp);
    s.depth = StackDepth(rt.windows.stack);
    EXPECT_EQ(rt.Notes(), "");
    return s;
}

TEST(QtReportWindow, SameOnBothWindowSystems) {
    struct Case {
        const char* script;
        std::int16_t curedFld;
    } cases[] = {{"dump\nkey Esc\n", -1}, {"dump\nclick \"Cancel\"\n", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Seen h = ShowOn(Backend::Headless, c.script);
        Seen q = ShowOn(Backend::Qt, c.script);
        // The status, slot value, removed file and empty stack are checked on both backends alike.
        for (const Seen* s : {&h, &q}) {
            EXPECT_EQ(s->status, ST_OK);
            EXPECT_EQ(s->curedFld, c.curedFld);
            EXPECT_TRUE(s->tempGone);
            EXPECT_EQ(s->depth, 0);
        }
        EXPECT_EQ(h.text, "Invoice 101\r\nCaf\xE9 con leche  2.50\r\nTotal  2.50\r\n");
        EXPECT_EQ(q.text, h.text);
        EXPECT_TRUE(q.readOnly);
        EXPECT_FALSE(q.wraps);  // long lines scroll sideways
    }
}

}  // namespace
}  // namespace tessera
