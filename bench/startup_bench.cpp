// Start-up time: the application started without windows (the headless
// window system, an empty script) to its main menu and out again, beside the
// same start when no desktop window system can be loaded at all, as in a
// build without Qt (or, when ANCHOR is given, beside that program: the same
// run-time built without Qt). The desktop window system is a plugin loaded
// only when it is used, so the two should cost the same.
//
//   startup_bench PROGRAM APPFOLDER [RUNS [ANCHOR]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/child_process.h"

namespace {

constexpr double kTarget = 1.5;

// The median elapsed seconds of runs of the program; negative when a run failed.
double Median(const std::vector<std::string>& args, const std::vector<std::string>& env, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        int pid = tessera::platform::ProgramStart(args, env, "/dev/null");
        int code = pid < 0 ? -1 : tessera::platform::ChildWait(pid);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (code != 0) {
            std::fprintf(stderr, "startup_bench: %s ended with %d\n", args[0].c_str(), code);
            return -1;
        }
        times.push_back(s);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: startup_bench PROGRAM APPFOLDER [RUNS [ANCHOR]]\n");
        return 1;
    }
    std::string program = std::filesystem::absolute(argv[1]).string();
    std::string app = std::filesystem::absolute(argv[2]).string();
    int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 21;
    std::string anchor = argc > 4 ? std::filesystem::absolute(argv[4]).string() : std::string();

    // A copy of the application, so that its own folder stays as it is.
    std::filesystem::path work =
        std::filesystem::temp_directory_path() /
        ("tessera-startup-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(work / "app");
    std::filesystem::copy(app, work / "app", std::filesystem::copy_options::recursive);
    std::filesystem::path script = work / "steps.txt";
    std::ofstream(script) << "# the main menu, then out\n";
    const std::vector<std::string> args = {program, "/DPATH:'" + (work / "app").string() + "'"};
    const std::string steps = "TESSERA_SCRIPT=" + script.string();

    double headless = Median(args, {"TESSERA_UI=headless", steps}, runs);
    std::vector<std::string> anchorArgs = args;
    std::vector<std::string> anchorEnv = {"TESSERA_UI=headless", steps};
    if (anchor.empty())
        anchorEnv.push_back("TESSERA_QT_PLUGIN=/nonexistent/tessera-qt.so");
    else
        anchorArgs[0] = anchor;
    double withoutQt = Median(anchorArgs, anchorEnv, runs);
    std::filesystem::remove_all(work);
    if (headless < 0 || withoutQt < 0) return 1;

    double ratio = headless / withoutQt;
    bool met = ratio <= kTarget;
    std::printf("start to the main menu and out, median of %d runs\n", runs);
    std::printf("  headless, desktop window system available   %8.1f ms\n", headless * 1000);
    std::printf("  headless, %s %8.1f ms\n",
                anchor.empty() ? "no desktop window system at all  " : "the program built without Qt   ", withoutQt * 1000);
    std::printf("  ratio %.2f, target at most %.2f: %s\n", ratio, kTarget, met ? "met" : "MISSED");
    return met ? 0 : 2;
}
