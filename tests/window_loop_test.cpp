// The event loop and the dispatch of screen commands, driven by scripts on
// the headless window system and checked by its dumps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui_support.h"

namespace tessera {
namespace {

using Log = std::vector<std::string>;

TEST(FormLoop, FieldsFilledWithTabAndConfirmedWithEnter) {
    UiRuntime rt(
        "type Anna\n"
        "key Tab\n"
        "# the second field\n"
        "type 12\n"
        "dump\n"
        "key Enter\n");
    rt.AddField("Name:", 10);
    rt.AddField("Qty:", 10);
    WinHandle w = OpenTestForm(rt, "Entry");
    EXPECT_EQ(RunModal(rt, w), 0);
    EXPECT_EQ(rt.out,
              "=== window 5 \"Entry\"\n"
              "Name: [Anna      ]\n"
              "Qty:  *[12        ]\n"
              "            <Ok>\n");
    EXPECT_EQ(rt.log, (Log{"store 1=Anna", "store 2=12", "confirm"}));
    EXPECT_FALSE(rt.ws->Exists(w));
    EXPECT_TRUE(rt.windows.quit);
    EXPECT_EQ(SysSlotGet(rt, 11), KEY_ENTER);
    EXPECT_TRUE(rt.reported.empty());
}

TEST(FormLoop, FirstFieldTakesTheFocusAndTypingReplacesItsText) {
    UiRuntime rt(
        "dump\n"
        "type Bo\n"
        "dump\n");
    rt.AddField("Name:", 6);
    WinHandle w = OpenTestForm(rt, "Names");
    rt.ws->SetText(rt.ws->ControlById(w, 2000), "Old");
    RunModal(rt, w);
    // The script ends: the form gets a close request and cancels.
    EXPECT_EQ(rt.out,
              "=== window 5 \"Names\"\n"
              "Name: *[Old   ]\n"
              "            <Ok>\n"
              "=== window 5 \"Names\"\n"
              "Name: *[Bo    ]\n"
              "            <Ok>\n");
    // The close request comes after typing: nothing is taken over.
    EXPECT_EQ(rt.log, (Log{"close request"}));
}

TEST(FormLoop, LeftAndRightMoveTheCaretAndRaiseNoCommand) {
    UiRuntime rt(
        "type ac\n"
        "key Left\n"
        "type b\n"
        "key Right\n"
        "dump\n"
        "key Esc\n");
    rt.AddField("Code:", 5);
    WinHandle w = OpenTestForm(rt, "Codes");
    RunModal(rt, w);
    EXPECT_EQ(rt.out,
              "=== window 5 \"Codes\"\n"
              "Code: *[abc  ]\n"
              "            <Ok>\n");
    // Esc cancels and takes nothing over.
    EXPECT_EQ(rt.log, (Log{"cancel"}));
    EXPECT_EQ(SysSlotGet(rt, 11), KEY_ESC);
}

TEST(FormLoop, FieldLeftWithTheMouseIsTakenOverButNotWithEsc) {
    UiRuntime rt(
        "type 7\n"
        "click 2001\n"
        "type 8\n"
        "key Esc\n");
    rt.AddField("A:", 4);
    rt.AddField("B:", 4);
    RunModal(rt, OpenTestForm(rt, "Mouse"));
    EXPECT_EQ(rt.log, (Log{"store 1=7", "cancel"}));
    EXPECT_EQ(rt.fields[1].value, "");
    EXPECT_EQ(rt.windows.currentRecord, 0);
    EXPECT_EQ(SysSlotGet(rt, 3), 2);  // _CUREDFLD followed the focus
}

TEST(FormLoop, OkButtonConfirmsAfterTakingTheFieldOver) {
    UiRuntime rt(
        "type 42\n"
        "click \"Ok\"\n");
    rt.AddField("N:", 4);
    RunModal(rt, OpenTestForm(rt, "Ok"));
    EXPECT_EQ(rt.log, (Log{"store 1=42", "confirm"}));
    EXPECT_EQ(SysSlotGet(rt, 11), KEY_NONE);  // a command from a control identifier
    EXPECT_EQ(rt.out, "");
}

TEST(FormLoop, BackTabAndUpMoveBackwardsWithoutCheck) {
    UiRuntime rt(
        "key Tab\n"
        "key Tab\n"
        "key BackTab\n"
        "key Up\n"
        "dump\n"
        "key Esc\n");
    rt.AddField("A:", 3);
    rt.AddField("B:", 3);
    rt.AddField("C:", 3, true);
    RunModal(rt, OpenTestForm(rt, "Back"));
    EXPECT_EQ(rt.out,
              "=== window 5 \"Back\"\n"
              "A:    *[   ]\n"
              "B:    [   ]\n"
              "C:    [   ]\n"
              "            <Ok>\n");
    EXPECT_EQ(rt.checks, 2);  // A and B checked going forward, none going back
    EXPECT_TRUE(rt.reported.empty());
}

TEST(FormLoop, FailedCheckKeepsTheCursorAndReportsOnce) {
    UiRuntime rt(
        "key Enter\n"
        "dump\n"
        "type x\n"
        "key Enter\n"
        "dump\n"
        "key Esc\n");
    rt.AddField("A:", 3, true);
    rt.AddField("B:", 3);
    RunModal(rt, OpenTestForm(rt, "Check"));
    EXPECT_EQ(rt.out,
              "=== window 5 \"Check\"\n"
              "A:    *[   ]\n"
              "B:    [   ]\n"
              "            <Ok>\n"
              "=== window 5 \"Check\"\n"
              "A:    [x  ]\n"
              "B:    *[   ]\n"
              "            <Ok>\n");
    EXPECT_EQ(rt.reported, (std::vector<StatusCode>{ST_BADUSERDATA}));
}

// A status raised by the focus handling is shown after the focus has gone
// back to the failing field; closing the box runs no check again.
TEST(FormLoop, StatusOfAFocusChangeShownAfterTheChange) {
    UiRuntime rt("click 2001\n", false);
    rt.AddField("A:", 3, true);
    rt.AddField("B:", 3);
    RunModal(rt, OpenTestForm(rt, "Focus"));
    EXPECT_EQ(rt.out,
              "=== window 5 \"Focus\"\n"
              "A:    *[   ]\n"
              "B:    [   ]\n"
              "            <Ok>\n"
              "=== box \"\": Status 126\n"
              "=== window 5 \"Focus\"\n"
              "A:    *[   ]\n"
              "B:    [   ]\n"
              "            <Ok>\n");
    EXPECT_EQ(rt.checks, 1);
    EXPECT_EQ(rt.log, (Log{"store 1=", "close request"}));
}

}  // namespace
}  // namespace tessera
