// Command parameter sets: parameter names by number, values from a parameter
// text with the prefix and the variable fallback, and file kinds.
#include <gtest/gtest.h>

#include <string>

#include "host/runtime.h"
#include "core/slots.h"
#include "expr/eval.h"
#include "expr/variables.h"
#include "proc/params.h"
#include "tests/support.h"

using namespace tessera;

namespace {

// A failure shows as its status number, so failed lookups and empty values stay distinct.
std::string S(TextRef t) { return t.ok() ? t.str() : "<fail " + std::to_string(t.n) + ">"; }

// Each helper copies the result into a std::string before releasing its mark, so the returned
// value does not depend on area text.
struct Params : ::testing::Test {
    CoreRuntime rt;
    std::string Get(int n, int k, const char* text) {
        AreaMark m = TakeMark(rt);
        std::string v = S(GetParam(rt, n, k, TextFromC(text)));
        ReleaseToMark(rt, m);
        return v;
    }
    std::string Name(int n) {
        AreaMark m = TakeMark(rt);
        std::string v = S(ParamName(rt, n));
        ReleaseToMark(rt, m);
        return v;
    }
    void Exec(const char* statement) { ASSERT_EQ(ExecStatement(rt, TextFromC(statement)), 0); }
};

}  // namespace

TEST_F(Params, NamesByNumber) {
    const std::pair<int, const char*> cases[] = {
        {1, "MODULES$"},  {8, "MAX_IDS_ATTR%"}, {9, "STATMSG$"},  {10, ""},
        {11, "SCREENSIZE$"}, {29, "VOIDMODE%"}, {30, ""},         {31, "NUMCAB$"},
        {48, "MAXLIN%"},  {49, ""},             {50, ""},         {51, "FD$"},
        {65, "IK$(1)"},   {67, "IK$(3)"},       {68, ""},         {70, ""},
        {71, "ATEND$"},   {81, "WD"},           {82, ""},         {90, ""},
        {91, "DEVICE$"},  {99, "PRCNAME$"},     {100, ""},        {101, "ACCEPT_PRC%"},
        {116, "STRUCT$"}, {117, ""},            {0, ""},          {-3, ""},
    };
    // Numbers with no parameter, in gaps or out of range, give empty names.
    for (const auto& c : cases) EXPECT_EQ(Name(c.first), c.second) << c.first;
}

TEST_F(Params, ValuesAndItems) {
    const char* text = "/FD$='A#,B#':NOEDIT$=B#";
    // Entries are separated by ':'. Item 0 or -1 is the whole value, and item k from 1 is the k-th
    // comma field, so item 3 of "A#,B#" is empty.
    EXPECT_EQ(Get(PARAM_FD, 0, text), "A#,B#");
    EXPECT_EQ(Get(PARAM_FD, -1, text), "A#,B#");
    EXPECT_EQ(Get(PARAM_FD, 2, text), "B#");
    EXPECT_EQ(Get(PARAM_FD, 3, text), "");
    EXPECT_EQ(Get(PARAM_NOEDIT, 0, text), "B#");
    // The colon form is an entry too; a value in quotes keeps its separators.
    EXPECT_EQ(Get(PARAM_OPEN, 0, "Accept 'x' /OPEN$:\"1;2,3;4\" EDIT$=A"), "1;2,3;4");
    // Commas split items, while ';' stays inside an item: "1;2,3;4" has item 2 "3;4".
    EXPECT_EQ(Get(PARAM_OPEN, 2, "Accept 'x' /OPEN$:\"1;2,3;4\" EDIT$=A"), "3;4");
}

TEST_F(Params, MissingParameterFallsBackToItsVariable) {
    // With no entry in the text, the variable of the same name is read, and it is empty until
    // assigned.
    EXPECT_EQ(Get(PARAM_ASSIGN, 0, "FD$=X"), "");
    Exec("ASSIGN$='from var'");
    EXPECT_EQ(Get(PARAM_ASSIGN, 0, "FD$=X"), "from var");
    // '%' is dropped: MAXLIN% falls back to the integer MAXLIN, WD to WD.
    Exec("MAXLIN=7");
    EXPECT_EQ(Get(PARAM_MAXLIN, 0, ""), "7");
    EXPECT_EQ(Get(PARAM_WD, 0, ""), "");
    Exec("WD=3");
    EXPECT_EQ(Get(PARAM_WD, 0, ""), "3");
    // A name with '(' has no fallback.
    EXPECT_EQ(Get(PARAM_IK1, 0, ""), "");
    EXPECT_EQ(Get(PARAM_IK1, 0, "IK$(1)=K"), "K");
    EXPECT_EQ(Get(PARAM_FD, 2, ""), "");
    Exec("FD$='a,b,c'");
    // The fallback is itemised too: item 2 of "a,b,c" is "b".
    EXPECT_EQ(Get(PARAM_FD, 2, ""), "b");
}

TEST_F(Params, IntegerParametersAreEvaluated) {
    SlotPush(rt, kParamTextStack, TextFromC("MAXLIN%=5*2:FD$=X"));
    // GetParamInt reads the text on top of kParamTextStack and evaluates the value, so 5*2 gives
    // 10.
    EXPECT_EQ(GetParamInt(rt, PARAM_MAXLIN, 0), 10);
    EXPECT_EQ(S(GetParamCurrent(rt, PARAM_FD, 0)), "X");
    // The newer text hides the older one until it is popped; with no MAXLIN entry, the variable
    // MAXLIN is used instead.
    SlotPush(rt, kParamTextStack, TextFromC("FD$=Y"));
    EXPECT_EQ(GetParamInt(rt, PARAM_MAXLIN, 0), 0);
    Exec("MAXLIN=7");
    EXPECT_EQ(GetParamInt(rt, PARAM_MAXLIN, 0), 7);
    SlotPop(rt, kParamTextStack);
    EXPECT_EQ(GetParamInt(rt, PARAM_MAXLIN, 0), 10);
    // A value that does not evaluate is 0.
    SlotPush(rt, kParamTextStack, TextFromC("MAXLIN%='x'+1"));
    EXPECT_EQ(GetParamInt(rt, PARAM_MAXLIN, 0), 0);
}

TEST_F(Params, PrefixSelectedByAux) {
    // SYS_AUX picks a 1-based item of the prefix list "A,B,", so 2 gives "B." before the name.
    // Item 3 is empty and 0 picks none, and either way the plain name remains.
    SlotSet(rt, kParamPrefixTable, kParamPrefixEntry, TextFromC("A,B,"));
    SysSlotSet(rt, SYS_AUX, 2);
    EXPECT_EQ(Name(PARAM_FD), "B.FD$");
    EXPECT_EQ(Name(PARAM_WD), "B.WD");
    EXPECT_EQ(Name(10), "");
    // The prefixed entry wins, and the plain name is still found when it is missing; another
    // prefix's entry is not matched.
    EXPECT_EQ(Get(PARAM_FD, 0, "FD$=plain:B.FD$=qualified"), "qualified");
    EXPECT_EQ(Get(PARAM_FD, 0, "FD$=plain"), "plain");
    EXPECT_EQ(Get(PARAM_FD, 0, "A.FD$=other"), "");
    // An empty prefix leaves the name as it is.
    SysSlotSet(rt, SYS_AUX, 3);
    EXPECT_EQ(Name(PARAM_FD), "FD$");
    SysSlotSet(rt, SYS_AUX, 0);
    EXPECT_EQ(Name(PARAM_FD), "FD$");
}

TEST_F(Params, FallbackNeverEvaluatesTheName) {
    // The prefix is application data: an expression in it is not run.
    SlotSet(rt, kParamPrefixTable, kParamPrefixEntry, TextFromC("Z=7;Q"));
    SysSlotSet(rt, SYS_AUX, 1);
    EXPECT_EQ(Name(PARAM_FD), "Z=7;Q.FD$");
    EXPECT_EQ(Get(PARAM_FD, 0, ""), "");
    // Z is still unknown afterwards, so nothing in the prefix was assigned.
    EXPECT_EQ(FindVariable(rt, TextFromC("Z")).pos, kNoVariable);
}

TEST_F(Params, KindFiles) {
    // Each kind number maps to an extension; kinds 4 and 5 both give .DAT.
    EXPECT_EQ(S(KindFileName(rt, TextFromC("QVMENU"), 1)), "QVMENU.PPN");
    EXPECT_EQ(S(KindFileName(rt, TextFromC("X"), 4)), "X.DAT");
    EXPECT_EQ(S(KindFileName(rt, TextFromC("X"), 5)), "X.DAT");
    EXPECT_EQ(S(KindFileName(rt, TextFromC("X"), 14)), "X.CFG");
    SlotSet(rt, 0, 5, TextFromC("C:\\APPS\\QV"));
    // KindFilePath joins the folder in slot 0 entry 5 with the kind's file name; an empty name
    // gives empty text.
    EXPECT_EQ(S(KindFilePath(rt, TextFromC("QVMENU"), 9)), "C:\\APPS\\QV\\QVMENU.PMT");
    EXPECT_EQ(S(KindFilePath(rt, TextEmpty(), 9)), "");
}
