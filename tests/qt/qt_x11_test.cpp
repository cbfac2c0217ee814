// The desktop backend on a real X server: a virtual one started for the
// test, rubrella on it with its sample application, and keystrokes sent from
// outside by another X client (xdotool), as a person at the keyboard sends
// them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.h"
#include "tests/rubrella_run.h"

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

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string l; std::getline(s, l);)
        if (!l.empty()) lines.push_back(l);
    return lines;
}

class X11Session : public ::testing::Test {
protected:
    void SetUp() override {
        // A missing program fails the test, so that a run without it cannot pass.
        ASSERT_TRUE(platform::ProgramFound("Xvfb")) << "Xvfb is missing: install the Debian package xvfb (tools/setup-debian.sh)";
        ASSERT_TRUE(platform::ProgramFound("xdotool"))
            << "xdotool is missing: install the Debian package xdotool (tools/setup-debian.sh)";
        server_ = platform::XvfbStart(&display_);
        ASSERT_GT(server_, 0) << "Xvfb did not start";
        env_ = {"DISPLAY=:" + std::to_string(display_), "XAUTHORITY"};
    }
    void TearDown() override {
        // The server is asked to end, so that it takes its socket away.
        if (app_ > 0) platform::ChildStop(app_, 2000);
        if (server_ > 0) platform::ChildStop(server_, 5000);
    }
    // xdotool on the test's display; its output without the last line end.
    std::string X(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        std::string out;
        platform::ProgramRun(args, env_, &out, 10000);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }
    // The shown windows of the application (their titles are its status line).
    std::vector<std::string> Windows() { return Lines(X({"search", "--onlyvisible", "--name", "Rubrella"})); }
    std::string Focused() { return X({"getwindowfocus"}); }

    int display_ = -1;
    int server_ = -1;
    int app_ = -1;
    std::vector<std::string> env_;
};

TEST_F(X11Session, KeysFromAnotherClientOpenAndCloseASubmenuOfRubrella) {
    // A copy of Rubrella: other tests run the sample application in the
    // checkout at the same time.
    testing::TempDir copy;
    testing::CopyApplicationWithData(copy);
    std::string folder = copy.path().string();
    std::string log = std::string(TESSERA_BINARY_DIR) + "/qt_x11_rubrella.log";
    std::remove(log.c_str());
    std::vector<std::string> env = env_;
    env.push_back("TESSERA_UI=qt");
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back("LSAN_OPTIONS=suppressions=" TESSERA_SOURCE_DIR "/tests/qt/lsan.supp");
    app_ = platform::ProgramStart({TESSERA_RUBRELLA, "/DPATH:'" + folder + "'"}, env, log, folder);
    ASSERT_GT(app_, 0);

    // The main menu comes up with the keyboard focus of the X server.
    std::vector<std::string> shown;
    ASSERT_TRUE(WaitUntil([&] { return (shown = Windows()).size() == 1; })) << ReadAll(log);
    std::string menu = shown[0];
    ASSERT_TRUE(WaitUntil([&] { return Focused() == menu; })) << Focused();

    // Tab enters the menu's buttons, Enter chooses the first: its submenu
    // opens in a window of its own and takes the focus.
    X({"key", "Tab"});
    X({"key", "Return"});
    ASSERT_TRUE(WaitUntil([&] { return (shown = Windows()).size() == 2; })) << ReadAll(log);
    std::string submenu = shown[0] == menu ? shown[1] : shown[0];
    ASSERT_TRUE(WaitUntil([&] { return Focused() == submenu; })) << Focused();

    // Esc closes the submenu; the main menu has the focus again.
    X({"key", "Escape"});
    ASSERT_TRUE(WaitUntil([&] { return Windows() == std::vector<std::string>{menu}; })) << ReadAll(log);
    ASSERT_TRUE(WaitUntil([&] { return Focused() == menu; })) << Focused();

    // Esc on the main menu ends the run cleanly.
    X({"key", "Escape"});
    int code = -2;
    ASSERT_TRUE(WaitUntil([&] { return (code = platform::ChildWaitFor(app_, 0)) != -2; })) << ReadAll(log);
    app_ = -1;
    EXPECT_EQ(code, 0) << ReadAll(log);
}

}  // namespace
}  // namespace tessera
