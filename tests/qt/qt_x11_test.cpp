// The desktop backend on a real X server: a virtual one started for the
// test, the menu program on it, and keystrokes sent from outside by another
// X client (xdotool), as a person at the keyboard sends them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.h"

namespace tessera {
namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool WaitUntil(const std::function<bool()>& done, int ms = 30000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

class X11Session : public testing::Test {
protected:
    void SetUp() override {
        if (!platform::ProgramFound("Xvfb") || !platform::ProgramFound("xdotool"))
            GTEST_SKIP() << "Xvfb or xdotool is not installed (tools/setup-debian.sh installs xvfb and xdotool)";
        server_ = platform::XvfbStart(&display_);
        ASSERT_GT(server_, 0) << "Xvfb did not start";
        env_ = {"DISPLAY=:" + std::to_string(display_), "XAUTHORITY"};
    }
    void TearDown() override {
        if (app_ > 0 && platform::ChildWaitFor(app_, 0) == -2) {
            platform::ChildKill(app_);
            platform::ChildWait(app_);
        }
        if (server_ > 0) {
            platform::ChildKill(server_);
            platform::ChildWait(server_);
        }
    }
    // xdotool with the test's display; its output.
    std::string X(std::vector<std::string> args, int* code = nullptr) {
        args.insert(args.begin(), "xdotool");
        std::string out;
        int c = platform::ProgramRun(args, env_, &out, 10000);
        if (code) *code = c;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }
    std::string FocusedName() { return X({"getwindowfocus", "getwindowname"}); }

    int display_ = -1;
    int server_ = -1;
    int app_ = -1;
    std::vector<std::string> env_;
};

TEST_F(X11Session, KeysFromAnotherClientOpenAndCloseASubmenu) {
    std::string log = std::string(TESSERA_BINARY_DIR) + "/qt_x11_menu.log";
    std::remove(log.c_str());
    std::vector<std::string> env = env_;
    env.push_back("TESSERA_UI=qt");
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back("LSAN_OPTIONS=suppressions=" TESSERA_SOURCE_DIR "/tests/qt/lsan.supp");
    app_ = platform::ProgramStart({TESSERA_QT_MENU}, env, log);
    ASSERT_GT(app_, 0);
    auto said = [&](const std::string& line) { return ReadAll(log).find(line + "\n") != std::string::npos; };
    ASSERT_TRUE(WaitUntil([&] { return said("ready"); })) << ReadAll(log);
    EXPECT_TRUE(said("window system qt")) << ReadAll(log);
    // The menu has the keyboard focus of the X server.
    ASSERT_TRUE(WaitUntil([&] { return FocusedName() == "Main menu"; })) << FocusedName() << "\n" << ReadAll(log);

    // Tab to the second entry, Enter chooses it: the submenu opens and takes the focus.
    X({"key", "Tab"});
    ASSERT_TRUE(WaitUntil([&] { return said("event FocusMoved 'Main menu' control 1501 key 0"); })) << ReadAll(log);
    X({"key", "Return"});
    ASSERT_TRUE(WaitUntil([&] { return said("open Submenu"); })) << ReadAll(log);
    EXPECT_TRUE(said("item 1"));
    ASSERT_TRUE(WaitUntil([&] { return FocusedName() == "Submenu"; })) << FocusedName();
    int found = -1;
    EXPECT_NE(X({"search", "--onlyvisible", "--name", "^Submenu$"}, &found), "");
    EXPECT_EQ(found, 0);

    // Esc closes the submenu; the menu has the focus again.
    X({"key", "Escape"});
    ASSERT_TRUE(WaitUntil([&] { return said("closed Submenu"); })) << ReadAll(log);
    ASSERT_TRUE(WaitUntil([&] { return FocusedName() == "Main menu"; })) << FocusedName();
    EXPECT_TRUE(WaitUntil([&] {
        X({"search", "--onlyvisible", "--name", "^Submenu$"}, &found);
        return found == 1;  // nothing found
    }));

    // Esc on the menu closes it and the program ends cleanly.
    X({"key", "Escape"});
    int code = -2;
    ASSERT_TRUE(WaitUntil([&] { return (code = platform::ChildWaitFor(app_, 0)) != -2; })) << ReadAll(log);
    app_ = -1;
    EXPECT_EQ(code, 0) << ReadAll(log);
    EXPECT_TRUE(said("end")) << ReadAll(log);
}

}  // namespace
}  // namespace tessera
