// The report window on the headless window system: a report to "CON" is shown
// when the run finishes, Esc, closing or a button ends it, and the temporary
// file is gone afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/slots.h"
#include "print/devices.h"
#include "print/report_window.h"
#include "tests/ui_support.h"

namespace tessera {
namespace {

struct ReportRun {
    StatusCode status = 0;
    std::string out;
    std::string tempFile;
    std::int16_t curedFld = -1;
};

ReportRun ShowReport(const char* script, const std::string& text, const char* device = "CON /LP=20 /WD=40") {
    UiRuntime u(script);
    SysSlotSet(u, 3, -1);  // _CUREDFLD
    ReportRun r;
    PrintDevice d;
    EXPECT_EQ(DeviceOpen(u, TextFromC(device), &d), ST_OK);
    r.tempFile = d.path;
    EXPECT_TRUE(std::filesystem::exists(platform::HostPath(r.tempFile)));
    EXPECT_EQ(DeviceWrite(u, d, TextView(text)), ST_OK);
    r.status = DeviceEnd(u, d);
    r.out = u.out;
    r.curedFld = SysSlotGet(u, 3);
    EXPECT_EQ(StackDepth(u.windows.stack), 0);
    return r;
}

TEST(ReportWindow, ShowsTheReportAndEscClosesIt) {
    ReportRun r = ShowReport("dump\nkey Esc\ndump\n", "Invoice 101\r\nCaf\xE9 con leche  2.50\r\nTotal  2.50\r\n");
    EXPECT_EQ(r.status, ST_OK);
    // The headless dump writes the text as UTF-8.
    EXPECT_EQ(r.out,
              "=== window 12 \"ReportWin\"\n"
              "<Cancel>\n"
              "\n"
              "*Invoice 101\n"
              "Caf\xC3\xA9 con leche  2.50\n"
              "Total  2.50\n"
              "\n");
    EXPECT_FALSE(std::filesystem::exists(platform::HostPath(r.tempFile)));
    EXPECT_EQ(r.curedFld, -1);
}

TEST(ReportWindow, ButtonsAndClosingEndIt) {
    struct Case {
        const char* script;
        std::int16_t curedFld;
    } cases[] = {
        {"click \"Cancel\"\n", 0},
        {"close\n", -1},
        {"", -1},  // the script's end asks the window to close
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ReportRun r = ShowReport(c.script, "one line\r\n");
        EXPECT_EQ(r.status, ST_OK);
        EXPECT_EQ(r.curedFld, c.curedFld);
        EXPECT_FALSE(std::filesystem::exists(platform::HostPath(r.tempFile)));
    }
}

TEST(ReportWindow, ConfiguredButtonsAndAnEmptyReport) {
    UiRuntime u("dump\nclick \"Print\"\n");
    SlotSet(u, 0, 9, TextFromC("Close,Print"));
    PrintDevice d;
    ASSERT_EQ(DeviceOpen(u, TextFromC(""), &d), ST_OK);  // an empty string is the screen
    EXPECT_EQ(d.cls, DEV_ALWAYS | DEV_SCREEN);
    EXPECT_EQ(DeviceEnd(u, d), ST_OK);
    // The text area, empty, has the focus.
    EXPECT_EQ(u.out, "=== window 12 \"ReportWin\"\n<Close>   <Print>\n\n*\n");
    EXPECT_EQ(SysSlotGet(u, 3), 1);
}

TEST(ReportWindow, ControlCodesAreRemovedOnTheScreen) {
    ReportRun r = ShowReport("dump\n", "\x0F" "abc\x12\r\n");
    EXPECT_NE(r.out.find("*abc\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tessera
