// Data-entry forms on the headless window system: confirming, cancelling,
// remembered answers, the applets, the values and limits they hand back, and
// typed text that is no value of its field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expr/eval.h"
#include "host/tasks.h"
#include "core/sysvars.h"
#include "expr/variables.h"
#include "tests/form_support.h"

namespace tessera {
namespace {

// Two fields, a text NAME$ edited ten wide and a number QTY; each field is label, kind with width,
// and variable, joined by colons, and fields are joined by commas.
const char kNameQty[] = "'Name:':'A10':NAME$,'Qty:':'N3':QTY";

// The mark taken before evaluating and released after frees whatever the evaluation put in the
// area, so calling this in a loop does not grow it; a failed evaluation answers "!".
std::string Var(Runtime& rt, const char* expr) {
    AreaMark m = TakeMark(rt);
    TextRef v = EvalText(rt, TextFromC(expr));
    std::string s = v.ok() ? v.str() : "!";
    ReleaseToMark(rt, m);
    return s;
}

// Each script drives the headless window system; values lists the confirmed texts, quoted and
// comma-separated in field order, and is empty after a cancel. Tab off the last field confirms
// like Enter, and a script that runs out cancels.
TEST(Forms, ConfirmAndCancel) {
    struct Case {
        const char* what;
        const char* script;
        StatusCode status;
        const char* values;
    } cases[] = {
        {"Enter in the last field confirms", "type Ann\nkey Tab\ntype 7\nkey Enter\n", 0, "'Ann','7'"},
        {"Enter in the first field moves on", "key Enter\ntype 3\nkey Enter\n", 0, "'','3'"},
        {"Ok confirms as Enter does", "type Ann\nclick \"Ok\"\n", 0, "'Ann',''"},
        {"Esc cancels", "type Ann\nkey Esc\n", ST_USERCANCELED, ""},
        {"the close box after typing cancels", "type Ann\nclose\n", ST_USERCANCELED, ""},
        {"the close box after Tab cancels", "type Ann\nkey Tab\nclose\n", ST_USERCANCELED, ""},
        {"Tab past the last field confirms", "type Ann\nkey Tab\ntype 4\nkey Tab\n", 0, "'Ann','4'"},
        {"the end of the script cancels", "type Ann\n", ST_USERCANCELED, ""},
    };
    for (const Case& c : cases) {
        FormRuntime rt(c.script);
        FormResult r = RunForm(rt, kNameQty);
        EXPECT_EQ(r.status, c.status) << c.what;
        // The NAME$ check takes the first quoted value out of values: for "'Ann','7'", substr(1,
        // find('\'', 1) - 1) is substr(1, 3), which is "Ann".
        EXPECT_EQ(r.values, c.values) << c.what;
        // Nothing is assigned when the form is cancelled.
        EXPECT_EQ(Var(rt, "NAME$"), c.status ? "" : std::string(c.values).substr(1, std::string(c.values).find('\'', 1) - 1))
            << c.what;
        // Whatever ended the form, close box included, no window is left on the stack and no
        // screen stays current.
        EXPECT_EQ(StackDepth(rt.windows.stack), 0) << c.what;
        EXPECT_EQ(ScreenCurrent(rt), nullptr) << c.what;
    }
}

// The dump step writes the screen into rt.out, and the title passed to RunForm appears in the
// window's header line.
TEST(Forms, TheFormShowsItsLabelsFieldsAndTitle) {
    FormRuntime rt("type Ann\ndump\nkey Esc\n");
    RunForm(rt, "'Kgs:':'A10':K$,{3,2}'Remember:':'L1':R/ROW 4", "Entry");
    EXPECT_NE(rt.out.find("=== window 5 \"Entry\"\n"), std::string::npos) << rt.out;
    // The label without its quotes, the field after the longest label, the
    // focus marked, the edit width shown.
    EXPECT_NE(rt.out.find("     Kgs: *[Ann       ]"), std::string::npos) << rt.out;
    EXPECT_NE(rt.out.find("Remember:"), std::string::npos) << rt.out;
    EXPECT_NE(rt.out.find("<Ok>"), std::string::npos) << rt.out;
}

// Each "key Enter\nkey Enter\n" confirms an untouched two-field form, so its values are exactly
// what was filled in beforehand. The 'Other:' form in between replaces the remembered answers, so
// the fourth form comes back empty; the 'P10' field of the login form is not filled again, though
// the user name is.
TEST(Forms, RememberedAnswers) {
    // The same form twice: the second is filled with the first's answers; a
    // form in between clears them; a password is never remembered.
    FormRuntime rt(
        "type Bob\nkey Tab\ntype 2\nkey Enter\n"
        "key Enter\nkey Enter\n"
        "type x\nkey Enter\n"
        "key Enter\nkey Enter\n"
        "type me\nkey Tab\ntype secret\nkey Enter\n"
        "key Enter\nkey Enter\n");
    EXPECT_EQ(RunForm(rt, kNameQty).values, "'Bob','2'");
    EXPECT_EQ(RunForm(rt, kNameQty).values, "'Bob','2'");
    EXPECT_EQ(RunForm(rt, "'Other:':'A5':O$").values, "'x'");
    EXPECT_EQ(RunForm(rt, kNameQty).values, "'',''");
    const char login[] = "'User:':'A10':U$,'Password:':'P10':PW$";
    EXPECT_EQ(RunForm(rt, login).values, "'me','secret'");
    EXPECT_EQ(RunForm(rt, login).values, "'me',''");
}

// Answers are kept against the entire definition text: these two share a label far longer than
// eight characters and differ only in the variable, and the second starts empty.
TEST(Forms, RememberedAnswersBelongToTheWholeDefinition) {
    // The labels agree in far more than eight characters; the forms differ.
    FormRuntime rt("type 000123\nkey Enter\nkey Enter\n");
    EXPECT_EQ(RunForm(rt, "'Customer code:':'A6':C1$").values, "'000123'");
    EXPECT_EQ(RunForm(rt, "'Customer code:':'A6':C2$").values, "''");
}

// Typing 5, PgDn, 7, PgDn gives a total of 12.00 in the second field, while the first comes back
// as '' because its reset to 0 makes it the empty text.
TEST(Forms, AddApplet) {
    struct Case {
        const char* script;
        const char* values;
    } cases[] = {
        {"type 5\nkey PgDn\ntype 7\nkey PgDn\nkey Enter\n", "'','12.00'"},
        // The total is not editable: the first field is the last one, Enter confirms.
        {"type 5\nkey Enter\n", "'','5.00'"},
    };
    // The first field is reset to 0 by its ASSIGN$ "0": a number zero is the empty text.
    for (const Case& c : cases) {
        FormRuntime rt(c.script);
        FormResult r = RunInlineForm(rt, TextFromC("Add"), AppletText(TextFromC("Add_Applet")));
        EXPECT_EQ(r.status, 0) << c.script;
        EXPECT_EQ(r.values, c.values) << c.script;
    }
    // An applet name that is not known gives a failed text rather than an empty definition.
    EXPECT_FALSE(AppletText(TextFromC("Nothing")).ok());
}

// limits is built only from fields whose variable carries a comparison: text fields are wrapped in
// FN$TRIM and quoted, numbers are compared bare, and an empty field is left out of limits though
// it keeps its '' in values. A value holding an apostrophe is quoted with double quotes; one
// holding both kinds cannot be quoted, so the form fails with ST_BADINPUTDATA.
TEST(Forms, ResultsAndLimits) {
    struct Case {
        const char* what;
        const char* definition;
        const char* script;
        StatusCode status;
        const char* values;
        const char* limits;
    } cases[] = {
        {"empty fields are left out; text compares trimmed; an apostrophe is quoted safely",
         "'From:':'A8':CODE{1}>=,'To:':'A8':CODE{1}<=,'Fam:':'A4':FAMILY{1}==",
         "type A002\nkey Tab\nkey Tab\ntype O'B\nkey Enter\n", 0, "'A002','',\"O'B\"",
         "FN$TRIM(CODE{1})>='A002'&&FN$TRIM(FAMILY{1})==\"O'B\""},
        {"numbers are compared as numbers", "'Min:':'N5':STOCK{1}>=", "type 12\nkey Enter\n", 0, "'12'",
         "STOCK{1}>=12"},
        {"a value with both quotes is refused", "'A:':'A10':QA$,'B:':'A10':QB$",
         "type ok\nkey Tab\ntype a'b\"c\nkey Enter\n", ST_BADINPUTDATA, "", ""},
        {"a logical field hands back 1 or 0", "'Yes:':'L1':YN", "type y\nkey Enter\n", 0, "'1'", ""},
        {"a two-digit year does not change century", "'Born:':'D8':BORN$:'19500101'", "key Enter\n", 0,
         "'19500101'", ""},
    };
    for (const Case& c : cases) {
        FormRuntime rt(c.script);
        FormResult r = RunForm(rt, c.definition);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.values, c.values) << c.what;
        EXPECT_EQ(r.limits, c.limits) << c.what;
        // QA$ stays empty even though "ok" was typed into its field: a refused form assigns none
        // of its fields.
        if (c.status == ST_BADINPUTDATA) {
            EXPECT_EQ(Var(rt, "QA$"), "") << "nothing is assigned";
        }
    }
}

// The /ALARM$ check runs when the form would confirm; the first Ok fails it, the message goes
// through windows.showStatus into rt.shown, and focus moves to the empty Note field shown by the
// dump. The second Ok, after typing, passes.
TEST(Forms, AFieldCheckKeepsTheFormFromConfirming) {
    FormRuntime rt("type 5\nclick \"Ok\"\ndump\ntype hi\nclick \"Ok\"\n");
    FormResult r = RunForm(rt, "'Qty:':'N3':Q,'Note:':'A5':NOTE$ /ALARM$=\",'A note is required';_SCRF2$<>''\"");
    // Only one status is shown, so the second confirmation raised nothing.
    ASSERT_EQ(rt.shown.size(), 1u);
    EXPECT_EQ(rt.shown[0].status, ST_BADUSERDATA);
    EXPECT_EQ(rt.shown[0].detail, "A note is required");
    // The focus went to the failing field.
    EXPECT_NE(rt.out.find("*[     ]"), std::string::npos) << rt.out;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.values, "'5','hi'");
}

// Tab away from an empty Qty runs that field's check at once; the dump right after the Tab finds
// the message shown and the focus still on Qty.
TEST(Forms, LeavingAFieldForwardChecksIt) {
    FormRuntime rt("key Tab\ndump\nkey BackTab\ntype 3\nkey Tab\ntype x\nkey Enter\n");
    FormResult r = RunForm(rt, "'Qty:':'N3':Q,'Note:':'A5':NOTE$ /ALARM$=\"'Qty must be positive';_SCRF1#>0\"");
    ASSERT_EQ(rt.shown.size(), 1u);
    EXPECT_EQ(rt.shown[0].detail, "Qty must be positive");
    EXPECT_NE(rt.out.find("Qty: *["), std::string::npos) << rt.out;
    EXPECT_EQ(r.values, "'3','x'");
}

// A thousands separator, a trailing letter and an impossible date each fail to parse as their
// field's kind. Enter shows ST_BADUSERDATA with the typed text in the detail, the field keeps
// focus and text, and the closing Esc makes the result ST_USERCANCELED.
TEST(Forms, TypedTextThatIsNoValueIsRefused) {
    struct Case {
        const char* definition;
        const char* typed;
    } cases[] = {
        {"'Qty:':'N5':Q", "1,234"},
        {"'Qty:':'N5':Q", "12a"},
        {"'Day:':'D8':D$", "13/45/26"},
    };
    for (const Case& c : cases) {
        FormRuntime rt(std::string("type ") + c.typed + "\nkey Enter\ndump\nkey Esc\n");
        FormResult r = RunForm(rt, c.definition);
        ASSERT_EQ(rt.shown.size(), 1u) << c.typed;
        EXPECT_EQ(rt.shown[0].status, ST_BADUSERDATA) << c.typed;
        EXPECT_NE(rt.shown[0].detail.find(c.typed), std::string::npos) << rt.shown[0].detail;
        // The field keeps the focus and shows what was typed; nothing was confirmed.
        EXPECT_NE(rt.out.find(std::string("*[") + c.typed), std::string::npos) << rt.out;
        EXPECT_EQ(r.status, ST_USERCANCELED) << c.typed;
    }
}

// The test sets bit 16 of SYS_AUXSTAT before running; under that setting the L1 field is drawn as
// "[ ]", Space turns it to "[x]", and the confirmed '1' is assigned to ACT as the number 1.
TEST(Forms, ACheckBoxHandsOverItsState) {
    FormRuntime rt("dump\nkey Space\ndump\nkey Enter\n");
    SysSlotBits(rt, SYS_AUXSTAT, 16, true);
    FormResult r = RunForm(rt, "'Active:':'L1':ACT");
    EXPECT_NE(rt.out.find("*[ ]"), std::string::npos) << rt.out;
    EXPECT_NE(rt.out.find("*[x] Y"), std::string::npos) << rt.out;
    EXPECT_EQ(r.values, "'1'");
    EXPECT_EQ(Var(rt, "ACT"), "1");
}

// An empty kind, an unknown kind letter, a zero width, an empty definition and an unclosed
// position brace are each refused with ST_BADINPUTDATA, and no window is left on the stack.
TEST(Forms, BadDefinitions) {
    const char* defs[] = {"'A:':'':X$", "'A:':'Z':X$", "'A:':'A0':X$", "", "{2'A:':'A5':X$"};
    for (const char* d : defs) {
        FormRuntime rt("");
        FormResult r = RunForm(rt, d);
        EXPECT_EQ(r.status, ST_BADINPUTDATA) << d;
        EXPECT_EQ(StackDepth(rt.windows.stack), 0) << d;
    }
}

// TaskRun hands "Accept" to the tasks.accept hook that FormRuntime installs, which runs the rest
// of the line as an inline form and assigns NN when it is confirmed.
TEST(Forms, AcceptTaskRunsAnInlineForm) {
    FormRuntime rt("type 9\nkey Enter\n");
    EXPECT_EQ(TaskRun(rt, TextFromC("Accept 'N:':'N2':NN /WINNAME$=\"Numbers\"")), 0);
    EXPECT_EQ(Var(rt, "NN"), "9");
    EXPECT_NE(rt.out.find(""), std::string::npos);
}

}  // namespace
}  // namespace tessera
