/*
 * Tests command-line handling: normalising a raw command line, reading /NAME:value options back
 * from the stored line, and expanding %NAME% configuration macros from the configuration slots.
 */
#include <gtest/gtest.h>

#include "core/options.h"
#include "core/slots.h"
#include "tests/support.h"

using namespace tessera;

namespace {
std::string S(TextRef t) { return t.ok() ? t.str() : "<fail>"; }

// Normalises into the area, stores the result in slot CFG_COMMANDLINE and releases the mark. The
// tests then read the options back from that slot.
void SetCommandLine(Runtime& rt, const char* raw) {
    AreaMark m = TakeMark(rt);
    ASSERT_EQ(SlotSet(rt, 0, CFG_COMMANDLINE, NormaliseCommandLine(rt, TextFromC(raw))), 0);
    ReleaseToMark(rt, m);
}
}  // namespace

TEST(CommandLine, Normalise) {
    CoreRuntime rt;
    struct Case {
        const char* raw;
        const char* normal;
    } cases[] = {
        {"prog.exe  -APNAME:XY01   --TRACE:1", "prog.exe /APNAME:XY01 /TRACE:1"},
        {"  a\t", "a"},
        {"p /DPATH:'c:\\my  data' -x", "p /DPATH:'c:\\my  data' /x"},
        {"p '-keep' x", "p '-keep' x"},
        {"", ""},
    };
    // Runs of blanks shrink to one space and the ends are trimmed; a leading - or -- becomes /,
    // except inside quotes.
    for (const Case& c : cases) EXPECT_EQ(S(NormaliseCommandLine(rt, TextFromC(c.raw))), c.normal) << c.raw;
}

TEST(CommandLine, OptionValues) {
    CoreRuntime rt;
    SetCommandLine(rt, "prog /apname:xy01 /DPATH:'/srv/Data' -TRACE:256 /help");
    // Option names match in any case. Unquoted values come back upper-cased, and quoted values
    // keep their case without the quotes.
    EXPECT_EQ(S(OptionValue(rt, OPT_APNAME)), "XY01");
    EXPECT_EQ(S(OptionValue(rt, OPT_DPATH)), "/srv/Data");
    EXPECT_EQ(S(OptionValue(rt, OPT_TRACE)), "256");
    EXPECT_EQ(S(OptionValue(rt, OPT_RUN)), "");
    EXPECT_EQ(S(OptionValue(rt, 0)), "");
    EXPECT_EQ(S(OptionName(OPT_PASSW)), "PASSW");
    SetCommandLine(rt, "prog /APNAME:'xy01' /MODE:FILE");
    EXPECT_EQ(S(OptionValue(rt, OPT_APNAME)), "xy01");
    // OptionIs gives the 1-based position of the value in the comma list, or 0 when absent.
    EXPECT_EQ(OptionIs(rt, OPT_MODE, TextFromC("SCREEN,FILE")), 2);
    EXPECT_EQ(OptionIs(rt, OPT_RUN, TextFromC("SCREEN,FILE")), 0);
}

TEST(CommandLine, ConfigMacros) {
    CoreRuntime rt;
    SlotSet(rt, 0, CFG_APNAME, TextFromC("QV0001"));
    SlotSet(rt, 0, CFG_DATAPATH, TextFromC("c:\\data"));
    SlotSet(rt, 0, CFG_DATABASE, TextFromC("host1,db,'Admin',pw"));
    // Here APNAME "QV0001" expands to "QV", and DATABASE_USER is the third comma field of the
    // database slot, unquoted.
    EXPECT_EQ(S(ExpandConfigMacros(rt, TextFromC("%APNAME%report.ppn"))), "QVreport.ppn");
    EXPECT_EQ(S(ExpandConfigMacros(rt, TextFromC("%DATAPATH%\\x;%DATAPATH%"))), "c:\\data\\x;c:\\data");
    EXPECT_EQ(S(ExpandConfigMacros(rt, TextFromC("u=%DATABASE_USER%"))), "u=Admin");
    // An unknown macro expands to nothing, and a lone % is kept.
    EXPECT_EQ(S(ExpandConfigMacros(rt, TextFromC("%NOPE%x"))), "x");
    // A macro only inside quotes is left as it is, and the expansion ends.
    EXPECT_EQ(S(ExpandConfigMacros(rt, TextFromC("'%APNAME%' %APNAME%"))), "'%APNAME%' QV");
    EXPECT_EQ(S(ExpandConfigMacros(rt, TextFromC("50% off"))), "50% off");
}
