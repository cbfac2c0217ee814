// Choosing the window system from the environment.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/child_process.h"
#include "platform/headless_ws.h"
#include "screens/windows.h"
#include "tests/support.h"
#include "tests/tempdir.h"

namespace tessera {
namespace {

// Sets or removes one environment variable for the object's lifetime. On destruction it puts the
// old value back, or removes the variable again. Nested objects undo in reverse order.
class Environment {
public:
    Environment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Environment() {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Points at the caller's string, which must outlive the object. The tests pass literals or
    // c_str() of strings that do.
    const char* name_;
    // Records whether the variable existed, so the destructor restores it rather than removing it.
    bool had_ = false;
    std::string old_;
};

// Reads a whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(WindowSystemChoice, HeadlessRunsTheScriptAndWritesTheDumpFile) {
    std::string dir = TESSERA_BINARY_DIR;
    std::string script = dir + "/ws_choice_script.txt";
    std::string dump = dir + "/ws_choice_dump.txt";
    {
        std::ofstream s(script, std::ios::binary);
        // Uses CRLF line ends and a comment line, both of which the script reader accepts.
        s << "# a window and a dump\r\ndump\r\nclose\r\n";
    }
    // An old dump is removed, so only this run's output is compared.
    std::remove(dump.c_str());
    Environment ui("TESSERA_UI", "headless");
    Environment sc("TESSERA_SCRIPT", script.c_str());
    Environment du("TESSERA_DUMP", dump.c_str());
    {
        // The runtime lives in this block, so it is gone before the dump file is read.
        CoreRuntime rt;
        ASSERT_EQ(WindowsStart(rt), 0);
        ASSERT_NE(rt.ws, nullptr);
        EXPECT_EQ(rt.ws->Name(), "headless");
        // The title is in Windows-1252, and the dump holds it as UTF-8.
        WinHandle w = OpenWindow(rt, 0, TextView("Caf\xE9"), 1, 10, 0, MenuWindowProc);
        ASSERT_NE(w, 0u);
        ShowTop(rt, -1);
        EXPECT_EQ(RunMessageLoop(rt), 0);
        EXPECT_TRUE(rt.windows.quit);
    }
    EXPECT_EQ(ReadAll(dump), "=== window 0 \"Caf\xC3\xA9\"\n");
    std::remove(script.c_str());
    std::remove(dump.c_str());
}

TEST(WindowSystemChoice, MissingScriptIsNotedAndTheRunEnds) {
    std::string dump = std::string(TESSERA_BINARY_DIR) + "/ws_choice_missing.txt";
    Environment ui("TESSERA_UI", "headless");
    // The unreadable script is noted first, and the window is still dumped afterwards.
    Environment sc("TESSERA_SCRIPT", "/nonexistent/script.txt");
    Environment du("TESSERA_DUMP", dump.c_str());
    {
        CoreRuntime rt;
        ASSERT_EQ(WindowsStart(rt), 0);
        OpenWindow(rt, 0, TextView("Main"), 1, 10, 0, nullptr);
        ShowTop(rt, -1);
        RunMessageLoop(rt);
    }
    EXPECT_EQ(ReadAll(dump),
              "!!! the script /nonexistent/script.txt cannot be read\n"
              "=== window 0 \"Main\"\n");
    std::remove(dump.c_str());
}

TEST(WindowSystemChoice, WithoutADisplayThereIsNoWindowSystem) {
    // All three display variables are removed, so no display is seen.
    Environment display("DISPLAY", nullptr);
    Environment wayland("WAYLAND_DISPLAY", nullptr);
    Environment platform("QT_QPA_PLATFORM", nullptr);
    EXPECT_FALSE(platform::DisplayAvailable());
    // Every choice other than headless, including empty and unset, fails the same way.
    for (const char* choice : {"qt", "tty", "", static_cast<const char*>(nullptr)}) {
        Environment ui("TESSERA_UI", choice);
        CoreRuntime rt;
        EXPECT_EQ(WindowsStart(rt), ST_WINDOWSCONTROLERROR) << (choice ? choice : "unset");
        EXPECT_EQ(rt.ws, nullptr);
        StatusCode st = 0;
        // Without a window system, opening a window fails with the same status, and the message
        // loop still returns 0.
        EXPECT_EQ(OpenWindow(rt, 0, TextView("Main"), 1, 10, 0, nullptr, &st), 0u);
        EXPECT_EQ(st, ST_WINDOWSCONTROLERROR);
        EXPECT_EQ(RunMessageLoop(rt), 0);
        // The program says how to run it instead.
        std::string problem = platform::WindowSystemProblem("rubrella");
        EXPECT_NE(problem.find("rubrella: "), std::string::npos) << problem;
        EXPECT_NE(problem.find("TESSERA_UI=headless"), std::string::npos) << problem;
        // The xvfb-run hint is expected only when the desktop backend is built.
        if (platform::DesktopBackendBuilt()) {
            EXPECT_NE(problem.find("xvfb-run -a rubrella"), std::string::npos) << problem;
        }
    }
    Environment ui("TESSERA_UI", "headless");
    // Choosing headless needs no display, so there is nothing to report.
    EXPECT_EQ(platform::WindowSystemProblem("rubrella"), "");
}

TEST(WindowSystemChoice, ADisplayChoosesTheDesktopBackendWhenBuilt) {
    Environment ui("TESSERA_UI", nullptr);
    Environment display("DISPLAY", ":0");
    EXPECT_TRUE(platform::DisplayAvailable());
    // With a display and no choice, the problem text is empty exactly when the desktop backend is
    // built.
    EXPECT_EQ(platform::WindowSystemProblem("rubrella").empty(), platform::DesktopBackendBuilt());
}

TEST(WindowSystemChoice, ADesktopPluginThatCannotBeLoadedIsAClearWindowsControlError) {
    // The desktop backend is a plugin loaded when it is chosen; when it is
    // missing or is no plugin, the program says so and how to run instead,
    // and ends with 179, before any window.
    testing::TempDir dir;
    const std::string notAPlugin = (dir.path() / "tessera-qt.so").string();
    // A text file under the plugin's name, which cannot load as a shared object.
    std::ofstream(notAPlugin) << "not a shared object\n";
    // A path inside a folder that does not exist.
    const std::string missing = (dir.path() / "missing" / "tessera-qt.so").string();
    Environment display("QT_QPA_PLATFORM", "offscreen");
    // Each bad plugin, chosen explicitly or by default, must give the same report and failure.
    for (const std::string& plugin : {missing, notAPlugin}) {
        Environment named("TESSERA_QT_PLUGIN", plugin.c_str());
        for (const char* choice : {"qt", static_cast<const char*>(nullptr)}) {
            Environment ui("TESSERA_UI", choice);
            std::string problem = platform::WindowSystemProblem("rubrella");
            EXPECT_NE(problem.find("rubrella: "), std::string::npos) << problem;
            EXPECT_NE(problem.find("TESSERA_UI=headless"), std::string::npos) << problem;
            if (platform::DesktopBackendBuilt()) {
                // TESSERA_QT_PLUGIN decides which plugin path is tried.
                EXPECT_EQ(platform::DesktopPluginPath(), plugin);
                EXPECT_NE(problem.find(plugin), std::string::npos) << problem;
            }
            CoreRuntime rt;
            EXPECT_EQ(WindowsStart(rt), ST_WINDOWSCONTROLERROR);
            EXPECT_EQ(rt.ws, nullptr);
        }
        // The program itself.
        const std::string log = (dir.path() / "run.log").string();
        std::remove(log.c_str());
        // Runs the built program with the same settings in the temporary folder, sending its
        // output to log.
        int pid = platform::ProgramStart({TESSERA_BINARY_DIR "/rubrella"},
                                         {"TESSERA_UI=qt", "QT_QPA_PLATFORM=offscreen", "TESSERA_QT_PLUGIN=" + plugin},
                                         log, dir.path().string());
        ASSERT_GT(pid, 0);
        // The program's exit status is ST_WINDOWSCONTROLERROR, the 179 the opening comment names.
        EXPECT_EQ(platform::ChildWait(pid), ST_WINDOWSCONTROLERROR);
        std::stringstream said;
        said << std::ifstream(log).rdbuf();
        EXPECT_NE(said.str().find("TESSERA_UI=headless"), std::string::npos) << said.str();
        if (platform::DesktopBackendBuilt()) {
            EXPECT_NE(said.str().find(plugin), std::string::npos) << said.str();
        }
    }
}

}  // namespace
}  // namespace tessera
