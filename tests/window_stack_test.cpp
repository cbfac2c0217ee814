/*
 * Checks the window stack on its own and through opening and closing windows. Pushing raises a
 * known handle and updates its value, and removal frees a slot for reuse. The stack holds at most
 * kMaxWindows entries, and closing the last window posts quit. Also checks the class name chosen
 * for each window kind and the kinds OpenWindow refuses.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/ui_support.h"

namespace tessera {
namespace {

// Lists the handles from the bottom of the stack to the top.
std::vector<WinHandle> Order(const WindowStack& s) {
    std::vector<WinHandle> v;
    for (int i = 0; i < StackDepth(s); ++i) v.push_back(StackAt(s, i));
    return v;
}

TEST(WindowStack, FirstUseClearsAndPushRaisesKnownHandles) {
    WindowStack s;
    // An unused stack has depth -1 and top 0 until the first push.
    EXPECT_EQ(s.depth, -1);
    EXPECT_EQ(StackTop(s), 0u);
    EXPECT_EQ(StackPush(s, 10, -1), 0);
    EXPECT_EQ(StackPush(s, 20, 3), 0);
    EXPECT_EQ(StackPush(s, 30, -1), 0);
    EXPECT_EQ(StackTop(s), 30u);
    // A known handle moves to the top and takes the new value.
    EXPECT_EQ(StackPush(s, 10, 7), 0);
    EXPECT_EQ(Order(s), (std::vector<WinHandle>{20, 30, 10}));
    EXPECT_EQ(StackValue(s, 10), 7);
    EXPECT_EQ(StackValue(s, 20), 3);
    // An unknown handle reads as -1.
    EXPECT_EQ(StackValue(s, 99), -1);
    // Handle 0 is refused.
    EXPECT_EQ(StackPush(s, 0, -1), ST_WINDOWSCONTROLERROR);
}

TEST(WindowStack, RemovingAWindowTakesItsOwnEntry) {
    WindowStack s;
    StackPush(s, 10, -1);
    StackPush(s, 20, 1);
    StackPush(s, 30, 2);
    EXPECT_TRUE(StackRemove(s, 20));  // not the top
    EXPECT_EQ(Order(s), (std::vector<WinHandle>{10, 30}));
    EXPECT_EQ(StackTop(s), 30u);
    EXPECT_EQ(StackValue(s, 30), 2);
    EXPECT_EQ(StackSlot(s, 20), nullptr);
    // Unknown handles change nothing.
    EXPECT_FALSE(StackRemove(s, 20));
    EXPECT_FALSE(StackRemove(s, 0));
    EXPECT_EQ(StackDepth(s), 2);
    // The freed slot is taken again.
    EXPECT_EQ(StackPush(s, 40, -1), 0);
    EXPECT_EQ(Order(s), (std::vector<WinHandle>{10, 30, 40}));
}

TEST(WindowStack, ThirtyThirdWindowIsRefused) {
    WindowStack s;
    // Fills all kMaxWindows entries with handles 1 upward.
    for (WinHandle h = 1; h <= kMaxWindows; ++h) ASSERT_EQ(StackPush(s, h, -1), 0);
    EXPECT_EQ(StackPush(s, 33, -1), ST_WINDOWSCONTROLERROR);
    EXPECT_EQ(StackDepth(s), kMaxWindows);
    EXPECT_EQ(StackTop(s), WinHandle(kMaxWindows));
    EXPECT_EQ(StackPush(s, 5, -1), 0);  // raising a known one still works
    EXPECT_EQ(StackTop(s), 5u);
}

TEST(WindowStack, OpeningThe33rdWindowFailsWith179AndLeavesNothingBehind) {
    UiRuntime rt("");
    std::vector<WinHandle> opened;
    for (int i = 0; i < kMaxWindows; ++i) {
        StatusCode st = 0;
        // Kind 8 windows without a procedure are opened until the stack is full.
        WinHandle w = OpenWindow(rt, 8, TextView("w"), 2, 10, 0, nullptr, &st);
        ASSERT_NE(w, 0u) << i;
        opened.push_back(w);
    }
    StatusCode st = 0;
    EXPECT_EQ(OpenWindow(rt, 8, TextView("one more"), 2, 10, 0, nullptr, &st), 0u);
    EXPECT_EQ(st, ST_WINDOWSCONTROLERROR);
    EXPECT_EQ(StackDepth(rt.windows.stack), kMaxWindows);
    for (WinHandle w : opened) EXPECT_TRUE(rt.ws->Exists(w));
    // No window exists past the last handle, so the refused open left nothing behind.
    EXPECT_FALSE(rt.ws->Exists(opened.back() + 1));
}

TEST(WindowStack, ClosingAWindowBelowTheTopKeepsTheTop) {
    UiRuntime rt("");
    WinHandle a = OpenWindow(rt, 0, TextView("a"), 2, 10, 0, nullptr);
    WinHandle b = OpenWindow(rt, 8, TextView("b"), 2, 10, 0, nullptr);
    WinHandle c = OpenWindow(rt, 8, TextView("c"), 2, 10, 0, nullptr);
    CloseWindow(rt, b);
    EXPECT_EQ(TopWindow(rt), c);
    EXPECT_EQ(StackDepth(rt.windows.stack), 2);
    EXPECT_FALSE(rt.ws->Exists(b));
    CloseWindow(rt, 12345);  // unknown: nothing happens
    EXPECT_EQ(StackDepth(rt.windows.stack), 2);
    CloseWindow(rt, c);
    EXPECT_EQ(TopWindow(rt), a);
    EXPECT_FALSE(rt.windows.quit);
    CloseWindow(rt, a);
    EXPECT_EQ(StackDepth(rt.windows.stack), 0);
    Pump(rt);
    EXPECT_TRUE(rt.windows.quit);  // the last window posted the quit signal
}

TEST(WindowKinds, ClassNamesAndFailures) {
    UiRuntime rt("");
    struct Case {
        int kind;
        const char* name;
    } cases[] = {{1, "LnMant"}, {2, "Mant"}, {3, "MantDlg"}, {4, "Grid"},
                 {5, "Dialogx"}, {6, "DevSel"}, {7, "Progress"}};
    // Kinds 1 to 7 have fixed class names whatever name is passed.
    for (const Case& c : cases)
        EXPECT_EQ(WindowClassName(rt, c.kind, TextView("x")).str(), c.name) << c.kind;
    // Without an application name, the caller's name.
    EXPECT_EQ(WindowClassName(rt, 0, TextView("Caller")).str(), "Caller");
    SlotSet(rt, 0, 2, TextView("QV0001:old"));
    // Once slot 2 is set, kind 0 uses its text up to the colon.
    EXPECT_EQ(WindowClassName(rt, 0, TextView("Caller")).str(), "QV0001");
    // Kind 11 uses it too, even with an empty name.
    EXPECT_EQ(WindowClassName(rt, 11, TextEmpty()).str(), "QV0001");

    StatusCode st = 0;
    // Kinds 12 and -1 are out of range.
    EXPECT_EQ(OpenWindow(rt, 12, TextView("t"), 2, 2, 0, nullptr, &st), 0u);
    EXPECT_EQ(st, ST_BADINPUTDATA);
    EXPECT_EQ(OpenWindow(rt, -1, TextView("t"), 2, 2, 0, nullptr, &st), 0u);
    EXPECT_EQ(st, ST_BADINPUTDATA);
    SlotSet(rt, 0, 2, TextEmpty());
    // Kind 9 needs a name from the caller or from slot 2; with neither, the open fails.
    EXPECT_EQ(OpenWindow(rt, 9, TextEmpty(), 2, 2, 0, nullptr, &st), 0u);
    EXPECT_EQ(st, ST_BADINPUTDATA);
    // No failed open leaves a stack entry.
    EXPECT_EQ(StackDepth(rt.windows.stack), 0);
}

TEST(WindowKinds, ShowKindOfThePlainKind) {
    UiRuntime rt("");
    WinHandle w = OpenWindow(rt, 11, TextView("full"), 2, 2, 0, nullptr);
    ASSERT_NE(w, 0u);
    // Kind 11 opens with show kind 4, and ShowTop with 1 replaces it.
    EXPECT_EQ(StackSlot(rt.windows.stack, w)->showKind, 4);
    ShowTop(rt, 1);
    EXPECT_EQ(StackSlot(rt.windows.stack, w)->showKind, 1);
}

}  // namespace
}  // namespace tessera
