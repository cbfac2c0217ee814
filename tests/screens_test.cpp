// Screen definitions: screen files and their faults, FD$ completion, the
// edit order, lines blocks, shared screens, the title line and the
// screen-field variables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "expr/eval.h"
#include "core/sysvars.h"
#include "expr/variables.h"
#include "screens/screen_params.h"
#include "tests/form_support.h"

namespace tessera {
namespace {

using testing::TempDir;

// PAN lines: a free column, the section, the content and a last character.
std::string Pan(int section, std::vector<std::string> lines) {
    std::string out;
    char head[8];
    std::snprintf(head, sizeof head, " %02d", section);
    for (const std::string& l : lines) out += head + l + "|\r\n";
    return out;
}

std::string Ppn(int section, std::vector<std::string> lines) {
    std::string out;
    char head[8];
    std::snprintf(head, sizeof head, "%02d ", section);
    for (const std::string& l : lines) out += head + l + "\r\n";
    return out;
}

ScreenField Field(int row, int col, char type, int width) {
    ScreenField f;
    f.row = static_cast<std::uint16_t>(row);
    f.column = static_cast<std::uint16_t>(col);
    f.type = type;
    f.width = f.length = f.editWidth = static_cast<std::uint16_t>(width);
    return f;
}

int Build(FormRuntime& rt, std::vector<ScreenField> fields, const char* params) {
    StatusCode st = 0;
    int index = BuildScreen(rt, fields.data(), static_cast<int>(fields.size()), TextFromC("key"), TextFromC(params), 0,
                            &st);
    EXPECT_EQ(st, 0);
    return index;
}

std::string NameOf(FormRuntime& rt, int n) {
    AreaMark m = TakeMark(rt);
    std::string s = ScreenFieldName(rt, n).str();
    ReleaseToMark(rt, m);
    return s;
}

TEST(ScreenBuild, FdCompletion) {
    FormRuntime rt("");
    Build(rt, {Field(1, 5, '2', 6), Field(2, 5, 'A', 4), Field(3, 5, 'D', 8)}, "ASSIGN$=\"0,_SCRF1#+_SCRF2#\"");
    EXPECT_EQ(NameOf(rt, 1), "_SCRF1#");  // type 2 is numeric-like
    EXPECT_EQ(NameOf(rt, 2), "_SCRF2$");
    EXPECT_EQ(NameOf(rt, 3), "_SCRF3$");
    EXPECT_EQ(FieldAt(rt, 1)->flags & FF_ASSIGN, FF_ASSIGN);
    // A screen whose FD$ names every field keeps its parameter text; an empty
    // item is completed.
    Build(rt, {Field(1, 5, 'A', 4), Field(2, 5, 'N', 4)}, "FD$=\"_A$,_B#\"");
    EXPECT_EQ(ScreenParams(rt).str(), "FD$=\"_A$,_B#\"");
    Build(rt, {Field(1, 5, 'A', 4), Field(2, 5, 'N', 4), Field(3, 5, 'N', 4)}, "FD$=\",_B#\"");
    EXPECT_EQ(NameOf(rt, 1), "_SCRF1$");
    EXPECT_EQ(NameOf(rt, 2), "_B#");
    EXPECT_EQ(NameOf(rt, 3), "_SCRF3#");
}

TEST(ScreenBuild, EditOrderNoEditAndHidden) {
    FormRuntime rt("");
    Build(rt, {Field(1, 5, 'A', 4), Field(2, 5, 'A', 4), Field(3, 5, 'A', 4), Field(4, 5, 'A', 4), Field(5, 5, 'A', 4)},
          "FD$=\"_A$,_B$,_C$,_D$,_E$\":EDIT$=\"_C$,_A$,_B$,_D$\":NOEDIT$=\"_B$\":HIDDEN$=\"_E$\"");
    // B is named in both EDIT$ and NOEDIT$: not editable; E has no control.
    EXPECT_EQ(FieldAt(rt, 2)->editOrder, 0);
    EXPECT_EQ(FieldAt(rt, 5)->editOrder, kHiddenOrder);
    std::vector<int> order;
    for (int f = NextEditField(rt, 0, 1); f > 0 && order.size() < 10; f = NextEditField(rt, f, 1)) order.push_back(f);
    EXPECT_EQ(order, (std::vector<int>{3, 1, 4}));
    EXPECT_EQ(NextEditField(rt, 3, -1), -1);
    EXPECT_EQ(NextEditField(rt, 2, 1), -1);  // not in the list
}

TEST(ScreenBuild, ParametersOfTheFields) {
    FormRuntime rt("");
    WinHandle w = OpenWindow(rt, 3, TextEmpty(), 8, 30, 0, FormWindowProc);
    ASSERT_NE(w, 0u);
    int index = Build(rt, {Field(1, 5, 'A', 4), Field(2, 5, 'N', 4), Field(3, 5, 'A', 4)},
                      "FD$=\"_A$,_B#,_C$\":PERFORM$=\"HITS=HITS+1\":WIDTHS$=\",9\":TYPES$=\",,N\":"
                      "CLEAR$=\"1\":NOEDIT$=\"_A$\":BEGINFLD%=2:KEYMAP%=1:MAX_IDS_ATTR%=3:UNICNDX%=1");
    ScreenDef* s = ScreenAt(rt, index);
    EXPECT_EQ(s->fields[1].editWidth, 9);     // WIDTHS$
    EXPECT_EQ(s->fields[2].type, 'N');        // TYPES$
    EXPECT_EQ(s->fields[0].flags & FF_CLEARED, 0);  // CLEAR$ keeps field 1
    EXPECT_EQ(s->fields[1].flags & FF_CLEARED, FF_CLEARED);
    // The field before BEGINFLD% stays in the edit order though NOEDIT$ names it.
    EXPECT_EQ(s->readOnlyField, 1);
    EXPECT_EQ(s->fields[0].editOrder, 1);
    EXPECT_EQ(SysSlotGet(rt, 29), 1);  // _KEYMAP from KEYMAP%
    EXPECT_EQ(s->maxIdsAttr, 3);
    EXPECT_EQ(s->indexFlag, 2);
    // PERFORM$ runs after a field receives a new value, once per change.
    ASSERT_GE(ScreenWindowMake(rt, index, 0, s->valueLength, 0), 0);
    ++ScreenAt(rt, index)->refCount;
    ASSERT_EQ(SetScreenField(rt, kUserEntryFlags, 1, TextFromC("ab")), 0);
    ASSERT_EQ(SetScreenField(rt, kUserEntryFlags, 1, TextFromC("ab")), 0);
    ASSERT_EQ(SetScreenField(rt, kUserEntryFlags, 1, TextFromC("cd")), 0);
    ASSERT_EQ(SetScreenField(rt, kUserEntryFlags, 2, TextFromC("5")), 0);
    AreaMark m = TakeMark(rt);
    EXPECT_EQ(EvalText(rt, TextFromC("HITS")).str(), "2");
    // A number that does not fit its field is refused and nothing is stored.
    EXPECT_EQ(SetScreenField(rt, kUserEntryFlags, 2, TextFromC("123456")), ST_DATAOUTBOUND);
    EXPECT_EQ(ScreenFieldValue(rt, 2).str(), "   5");
    ReleaseToMark(rt, m);
    EXPECT_EQ(CloseScreenWindow(rt), 0);
}

TEST(ScreenBuild, LinesBlockWraps) {
    FormRuntime rt("");
    Build(rt, {Field(1, 5, 'A', 4), Field(2, 5, 'A', 4), Field(2, 12, 'N', 4), Field(4, 5, 'A', 4)},
          "FD$=\"_H$,_L1$,_L2#,_T$\":BOUNDS$=\"_L1$,_L2#\"");
    ScreenDef* s = ScreenCurrent(rt);
    EXPECT_EQ(s->linesFirst, 2);
    EXPECT_EQ(s->linesLast, 3);
    SysSlotBits(rt, SYS_SCRSTAT, 16, false);
    EXPECT_EQ(NextEditField(rt, 3, 1), 2);  // past the last line field: the first
    EXPECT_TRUE(SysSlotTest(rt, SYS_SCRSTAT, 16));
    EXPECT_EQ(NextEditField(rt, 2, -1), 3);
    EXPECT_EQ(NextEditField(rt, 1, 1), 2);
    EXPECT_EQ(NextEditField(rt, 4, 1), -1);
}

TEST(ScreenBuild, FieldsOutOfRange) {
    FormRuntime rt("");
    Build(rt, {Field(1, 5, 'A', 4)}, "");
    EXPECT_EQ(FieldCopy(rt, 0).status, ST_DATAOUTBOUND);
    EXPECT_EQ(FieldCopy(rt, 2).status, ST_DATAOUTBOUND);
    EXPECT_EQ(CloseScreenWindow(rt, 7), ST_SCREENSTRUCTERR);
}

struct ScreenFiles : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        dir.Write("T.PAN", Pan(1, {"00101<?>Test title", "00203Name:", "10210000010A", "00303Qty:", "10310000005N",
                                   "00403Total:", "10410000007N"}) +
                               Pan(2, {"00202Short:", "1021000"}) + Pan(3, {"10210000000A"}) +
                               Pan(4, {"1021000001XA"}) + Pan(6, {"00101<?>No fields"}));
        dir.Write("T.PPN", Ppn(1, {"FD$=\"_NAME$,_QTY#,_TOTAL#\"", "ASSIGN$=\",,_QTY#*2\"", "UPDFIELDS$=\",_TOTAL#\"",
                                   "NOEDIT$=\"_TOTAL#\""}));
    }
};

// Opens a window of kind 3 and loads a screen into it.
StatusCode OpenScreen(FormRuntime& rt, const char* reference, WinHandle* window = nullptr) {
    WinHandle w = OpenWindow(rt, 3, TextEmpty(), 8, 30, 0, FormWindowProc);
    if (window) *window = w;
    StatusCode st = LoadScreen(rt, TextFromC(reference));
    if (st == 0) st = ScreenSetWin(rt, 0);
    return st;
}

TEST_F(ScreenFiles, LoadShowsLabelsFieldsAndTheTitleLine) {
    FormRuntime rt("");
    rt.UseFolder(dir);
    ASSERT_EQ(OpenScreen(rt, "T,1"), 0) << ErrorDetail(rt).str();
    ShowTop(rt, -1);
    std::string dump = rt.Dump();
    // The title line makes no label: the window title is the status line.
    EXPECT_EQ(dump.rfind("=== window 3 \" Test title  |", 0), 0u) << dump;
    EXPECT_EQ(dump.find("<?>"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\n  Name:  *[          ]\n  Qty:   [     ]\n  Total: [       ]\n"), std::string::npos) << dump;
    // A computed field recomputes when the field it depends on changes.
    ASSERT_EQ(StoreTyped(rt, 2, TextFromC("21")), 0);
    AreaMark m = TakeMark(rt);
    EXPECT_EQ(ScreenFieldValue(rt, 3).str(), "     42");
    EXPECT_EQ(EvalText(rt, TextFromC("_TOTAL#+1")).str(), "43");
    // Assigning to a field's variable stores into the field.
    ASSERT_EQ(ExecStatement(rt, TextFromC("_NAME$='Zed'")), 0);
    EXPECT_EQ(ScreenFieldValue(rt, 1).str(), "Zed       ");
    ReleaseToMark(rt, m);
    EXPECT_NE(rt.Dump().find("[Zed       ]"), std::string::npos);
    // A name that is no field stays an ordinary variable.
    ASSERT_EQ(ExecStatement(rt, TextFromC("_OTHER$='x'")), 0);
}

TEST_F(ScreenFiles, SharedScreens) {
    FormRuntime rt("");
    rt.UseFolder(dir);
    WinHandle a, b;
    ASSERT_EQ(OpenScreen(rt, "T,1", &a), 0);
    int first = ScreenWindowCurrentIndex(rt);
    int screen = ScreenCurrentIndex(rt);
    ASSERT_EQ(OpenScreen(rt, "T,1", &b), 0);
    int second = ScreenWindowCurrentIndex(rt);
    EXPECT_NE(first, second);
    EXPECT_EQ(ScreenCurrentIndex(rt), screen);
    EXPECT_EQ(ScreenAt(rt, screen)->refCount, 2);
    // Both windows show the fields and their labels.
    EXPECT_NE(rt.ws->ControlById(b, ID_FIELD_FIRST), 0u);
    ASSERT_EQ(CloseScreenWindow(rt, second), 0);
    ASSERT_NE(ScreenAt(rt, screen), nullptr);
    EXPECT_EQ(ScreenAt(rt, screen)->refCount, 1);
    ASSERT_EQ(CloseScreenWindow(rt, first), 0);
    EXPECT_EQ(ScreenAt(rt, screen), nullptr);
}

TEST_F(ScreenFiles, MalformedFilesGiveTheirStatusFileAndLine) {
    struct Case {
        const char* reference;
        StatusCode status;
        const char* detail;
    } cases[] = {
        {"T,2", ST_BADINPUTDATA, "T.PAN line 9: 1021000"},        // a short field line
        {"T,3", ST_BADINPUTDATA, "T.PAN line 10: 10210000000A"},  // a width of 0
        {"T,4", ST_BADINPUTDATA, "T.PAN line 11: 1021000001XA"},  // a width that is no number
        {"T,5", ST_FILENOTFOUND, "T.PAN (5)"},                    // a missing section
        {"NONE,1", ST_FILENOTFOUND, "NONE.PAN (1)"},              // a missing file
        {",1", ST_BADINPUTDATA, ",1"},                            // no base name
    };
    for (const Case& c : cases) {
        FormRuntime rt("");
        rt.UseFolder(dir);
        EXPECT_EQ(OpenScreen(rt, c.reference), c.status) << c.reference;
        EXPECT_EQ(ErrorDetail(rt).str(), c.detail) << c.reference;
        EXPECT_EQ(ScreenWindowCurrent(rt), nullptr) << c.reference;
    }
    // A section of labels only loads, with no fields.
    FormRuntime rt("");
    rt.UseFolder(dir);
    EXPECT_EQ(OpenScreen(rt, "T,6"), 0);
    EXPECT_EQ(ScreenCurrent(rt)->fieldCount, 0);
}

TEST_F(ScreenFiles, PendingAssignment) {
    FormRuntime rt("");
    rt.UseFolder(dir);
    WinHandle w = OpenWindow(rt, 3, TextEmpty(), 8, 30, 0, FormWindowProc);
    ASSERT_EQ(LoadScreen(rt, TextFromC("T,1,,,,,,'Ann':_QTY#")), 0);
    ASSERT_EQ(ScreenSetWin(rt, 0), 0);
    ScreenActionSet(rt, &FormAction, nullptr, nullptr);
    ShowTop(rt, -1);
    EXPECT_NE(rt.Dump().find("[Ann       ]"), std::string::npos) << rt.Dump();
    (void)w;
}

}  // namespace
}  // namespace tessera

namespace tessera {
namespace {

// Screen files of random lines load or give a status; nothing else happens.
TEST(ScreenFilesHostile, RandomLinesNeverCrash) {
    const std::string alphabet = " 0123456789AN2DLP{}',:;=\"_$#%&/<?>|XZ";
    std::uint32_t seed = 12345;
    auto next = [&]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 60; ++round) {
        testing::TempDir dir;
        std::string pan, ppn;
        for (int l = 0; l < 12; ++l) {
            std::string line = next() % 3 ? " 01" : "";
            line += next() % 2 ? "1" : "0";
            int len = static_cast<int>(next() % 20);
            for (int i = 0; i < len; ++i) line += alphabet[next() % alphabet.size()];
            pan += line + "|\r\n";
            std::string p = "01 ";
            for (int i = 0; i < len; ++i) p += alphabet[next() % alphabet.size()];
            ppn += p + "\r\n";
        }
        dir.Write("R.PAN", pan);
        dir.Write("R.PPN", ppn);
        FormRuntime rt("");
        rt.UseFolder(dir);
        OpenWindow(rt, 3, TextEmpty(), 8, 30, 0, FormWindowProc);
        StatusCode st = LoadScreen(rt, TextFromC("R,1"));
        if (st == 0) {
            EXPECT_EQ(ScreenSetWin(rt, 0), 0);
            for (int n = 1; n <= ScreenCurrent(rt)->fieldCount; ++n) {
                StoreTyped(rt, n, TextFromC("12"));
                FieldAlarmCheck(rt, n);
                NextEditField(rt, n, 1);
            }
            RefreshFields(rt, SET_ASSIGN | SET_READ_FILE, 1, 0, 0);
            EXPECT_EQ(CloseScreenWindow(rt), 0);
        } else {
            EXPECT_GE(st, 122) << pan;
        }
    }
}

}  // namespace
}  // namespace tessera
