// Every command that README.md shows, run as the README says, in a copy of
// the checkout's sample application: a command that fails, an output that no
// longer matches, or a command the table below does not know fails the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/tempdir.h"

namespace {

namespace fs = std::filesystem;

// A command line of a ```sh block: "$ command" with the output lines that
// follow it, or a plain command line whose output the README does not show.
struct Shown {
    std::string line;
    bool withOutput = false;
    std::string output;
};

// The README's fenced blocks: (info word, text).
struct Block {
    std::string info;
    std::vector<std::string> lines;
};

std::vector<Block> Blocks(const std::string& readme) {
    std::vector<Block> blocks;
    std::size_t at = 0;
    bool inside = false;
    while (at < readme.size()) {
        std::size_t nl = readme.find('\n', at);
        if (nl == std::string::npos) nl = readme.size();
        std::string line = readme.substr(at, nl - at);
        at = nl + 1;
        if (line.rfind("```", 0) == 0) {
            if (!inside) blocks.push_back(Block{line.substr(3), {}});
            inside = !inside;
        } else if (inside) {
            blocks.back().lines.push_back(line);
        }
    }
    return blocks;
}

std::vector<Shown> ShellCommands(const std::vector<Block>& blocks) {
    std::vector<Shown> shown;
    for (const Block& b : blocks) {
        if (b.info != "sh") continue;
        bool outputOpen = false;
        for (const std::string& l : b.lines) {
            if (l.rfind("$ ", 0) == 0) {
                shown.push_back(Shown{l.substr(2), true, ""});
                outputOpen = true;
            } else if (outputOpen) {
                shown.back().output += l + "\n";
            } else if (!l.empty()) {
                shown.push_back(Shown{l, false, ""});
            }
        }
    }
    return shown;
}

// The block whose text holds the marker, written out as a file.
std::string BlockHolding(const std::vector<Block>& blocks, const std::string& marker) {
    for (const Block& b : blocks) {
        std::string text;
        for (const std::string& l : b.lines) text += l + "\r\n";
        if (text.find(marker) != std::string::npos) return text;
    }
    return std::string();
}

enum class How {
    Run,    // run in the copy as written
    InApp,  // run in the copy's application folder (it opens the one it is in)
    Source, // run in the checkout itself (it sets up and runs from there)
    Suite,  // builds and runs this test suite: the suite's own run is its test
};

struct Known {
    const char* line;  // exactly as the README shows it
    How how;
    int exitCode;      // for a command shown without output
};

// Window commands run on the headless window system with Rubrella's tour.
const Known kKnown[] = {
    {"bash tools/run-rubrella   # set up everything, build, and run the sample application Rubrella",
     How::Source, 0},
    {"bash tools/run-tests      # set up everything, build with the sanitizers, and run the whole test suite",
     How::Suite, 0},
    {"build/rubrella \"/DPATH:'/srv/apps/rubrella'\"", How::Run, 0},
    {"build/rubrella \"/DPATH:'/srv/apps/rubrella'\" \"/RUN:'Help About'\"   # run one task instead of the menu",
     How::Run, 0},
    {"build/rubrella \"/DPATH:'/srv/apps/rubrella'\" /TRACE:256             # diagnostic line in log.txt, exit 121",
     How::Run, 121},
    {"xvfb-run -a rubrella                                     # a virtual X server", How::InApp, 0},
    {"TESSERA_UI=headless TESSERA_SCRIPT=steps.txt rubrella    # no windows at all", How::InApp, 0},
    {"cmake -S . -B build -G Ninja", How::Suite, 0},
    {"cmake --build build", How::Suite, 0},
    {"ctest --test-dir build", How::Suite, 0},
    {"tessera eval '2+3*4' '6/4' \"'Smith'=='SM*'\" 'A=B=2;A+B' \"'A'+1\"", How::Run, 1},
    {"tessera eval \"FN\\$MIDS('ABCDEF';2;3)\" \"FN#VALN('20240131';'M';1)\" \"SORT\\$('b,a,c';2)\" "
     "\"CHK\\$(0;1/0;'no')\"",
     How::Run, 0},
    {"tessera eval -C apps/rubrella \"FILEFIND('A001';articles;1;0)\" \"FN\\$TRIM(DESCRIPTION{articles})\"",
     How::Run, 0},
    {"tessera run PROCS.PRC GREET 3 \"'hi'\"", How::Run, 0},
    {"tessera run PROCS.PRC BEEP", How::Run, 1},
    {"sh tools/load-sample-data build/tools/tessera/tessera", How::Run, 0},
    {"tessera data -C apps/rubrella list                       # number, name, record length, records, path",
     How::Run, 0},
    {"tessera data -C apps/rubrella dump customers             # the records as stored, in key order", How::Run, 0},
    {"tessera data -C apps/rubrella export articles > a.csv    # the records as CSV", How::Run, 0},
    {"tessera data -C apps/rubrella import articles new.csv    # adds the records of a CSV file", How::Run, 0},
    {"tessera data -C apps/rubrella verify invoices            # checks; repairs nothing", How::Run, 0},
    {"tessera data -C apps/rubrella rebuild invoices           # rebuilds the index from the data file", How::Run,
     0},
    {"tessera data -C apps/rubrella unlock articles         # shows the owner; asks before removing a lock that "
     "may be in use",
     How::Run, 0},
    {"tessera data -C apps/rubrella unlock articles --yes   # removes it without asking", How::Run, 0},
    {"tessera data -C apps/rubrella reorg articles   # drops the deleted records, rebuilds the index", How::Run, 0},
    {"tessera data -C apps/rubrella reorg            # every file of the dictionary", How::Run, 0},
    {"tessera data -C apps/rubrella backup           # copies the folder to apps/rubrella/Backups", How::Run, 0},
    {"tessera data -C apps/rubrella restore          # copies the backup back over the folder", How::Run, 0},
    {"TESSERA_UI=headless TESSERA_SCRIPT=steps.txt build/rubrella \"/DPATH:'/srv/apps/rubrella'\" "
     "\"/RUN:'AcceptRun QVART,0,56,12'\"",
     How::Run, 0},
    {"TESSERA_UI=headless TESSERA_SCRIPT=steps.txt build/rubrella \"/DPATH:'/srv/apps/rubrella'\" "
     "\"/RUN:'AcceptRun QVARTLIM'\"",
     How::Run, 0},
    {"tessera print report.txt \"'Invoice 101'\" \"'Caf\xC3\xA9 con leche  2.50'\"", How::Run, 0},
    {"od -An -c report.txt", How::Run, 0},
    {"tessera print -C apps/rubrella --let 'LPT1$=\"lpt1.prn\"' LPT1 \"FN\\$CHRS(15)+'Se\xC3\xB1or'+FN\\$CHRS(18)\"",
     How::Run, 0},
    {"od -An -c lpt1.prn", How::Run, 0},
    {"tessera print -C apps/rubrella apps/rubrella/QVDICC.DAT \"'x'\"", How::Run, 1},
    {"TESSERA_UI=headless tessera print \"CON /WD=40\" \"'Invoice 101'\" \"'Caf\xC3\xA9 con leche  2.50'\" "
     "\"'Total  2.50'\"",
     How::Run, 0},
    {"build/tools/tessera/tessera run -C apps/rubrella QVPROCS.PRC INVTOTAL \"'000101'\"", How::Run, 0},
    {"build/tools/tessera/tessera run -C apps/rubrella QVPROCS.PRC PRICEUP \"'A001'\" \"'A003'\" 10", How::Run,
     0},
};

const Known* Find(const std::string& line) {
    for (const Known& k : kKnown)
        if (line == k.line) return &k;
    return nullptr;
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The build of the run command's configuration: tools/run-tests makes it
// and names it in TESSERA_RELEASE_BUILD.
fs::path ReleaseBuild() {
    const char* set = std::getenv("TESSERA_RELEASE_BUILD");
    return set && *set ? fs::path(set) : fs::path(TESSERA_SOURCE_DIR) / "build-release";
}

struct Readme : ::testing::Test {
    tessera::testing::TempDir dir;
    fs::path app;

    // The copy: the application without data, the loader, the build, and
    // `tessera` and `rubrella` on the PATH.
    void SetUp() override {
        const fs::path src = TESSERA_SOURCE_DIR;
        app = dir.path() / "apps" / "rubrella";
        fs::create_directories(app);
        for (const auto& e : fs::directory_iterator(src / "apps" / "rubrella")) {
            std::string ext = e.path().extension().string();
            if (ext == ".FD" || ext == ".DIR" || ext == ".NDX" || ext == ".jnl" || ext == ".lock") continue;
            fs::copy(e.path(), app / e.path().filename(), fs::copy_options::recursive);
        }
        fs::create_directories(dir.path() / "tools");
        fs::copy_file(src / "tools" / "load-sample-data", dir.path() / "tools" / "load-sample-data");
        fs::create_directory_symlink(TESSERA_BINARY_DIR, dir.path() / "build");
        fs::create_directories(dir.path() / "bin");
        fs::create_symlink(fs::path(TESSERA_BINARY_DIR) / "tools" / "tessera" / "tessera", dir.path() / "bin" / "tessera");
        fs::create_symlink(fs::path(TESSERA_BINARY_DIR) / "rubrella", dir.path() / "bin" / "rubrella");
    }

    // Runs a line with bash in a folder; its exit code, its output in *out.
    int Shell(const std::string& line, const fs::path& where, std::string* out) {
        // Rubrella's windows follow its tour unless the line names a script;
        // a report window shown by `tessera print` is shown as it opens.
        const bool tour = line.find("tessera print") == std::string::npos;
        std::string script = "export PATH='" + (dir.path() / "bin").string() + "':\"$PATH\"\n" +
                             "export TESSERA_UI=headless\n" +
                             (tour ? "export TESSERA_SCRIPT=${TESSERA_SCRIPT:-'" + (app / "tour.txt").string() + "'}\n"
                                   : std::string("unset TESSERA_SCRIPT\n")) +
                             "unset DISPLAY WAYLAND_DISPLAY\n" + "cd '" + where.string() + "'\n" + line + "\n";
        dir.Write("command.sh", script);
        std::string cmd = "bash '" + (dir.path() / "command.sh").string() + "' > '" +
                          (dir.path() / "out.txt").string() + "' 2> '" + (dir.path() / "err.txt").string() +
                          "' < /dev/null; echo $? > '" + (dir.path() / "rc.txt").string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        *out = ReadFile(dir.path() / "out.txt");
        return std::atoi(ReadFile(dir.path() / "rc.txt").c_str());
    }
};

}  // namespace

TEST_F(Readme, EveryCommandItShowsRuns) {
    const std::string readme = ReadFile(fs::path(TESSERA_SOURCE_DIR) / "README.md");
    const std::vector<Block> blocks = Blocks(readme);
    const std::vector<Shown> shown = ShellCommands(blocks);
    ASSERT_FALSE(shown.empty());

    // The README and the table name the same commands.
    std::set<std::string> inReadme;
    for (const Shown& s : shown) {
        inReadme.insert(s.line);
        EXPECT_NE(Find(s.line), nullptr) << "a README command this test does not know (add it to kKnown):\n"
                                         << s.line;
    }
    for (const Known& k : kKnown)
        EXPECT_TRUE(inReadme.count(k.line)) << "no longer in the README (remove it from kKnown):\n" << k.line;

    // The files the README shows beside its commands.
    const std::string steps = BlockHolding(blocks, "click \"Utilities\"");
    const std::string procs = BlockHolding(blocks, "DEF_FN GREET");
    const std::string csv = BlockHolding(blocks, "CODE,DESCRIPTION,PRICE,LASTSALE");
    ASSERT_FALSE(steps.empty()) << "the README's example script";
    ASSERT_FALSE(procs.empty()) << "the README's PROCS.PRC";
    ASSERT_FALSE(csv.empty()) << "the README's new.csv";
    dir.Write("apps/rubrella/steps.txt", steps);
    dir.Write("PROCS.PRC", procs);
    dir.Write("new.csv", csv);

    // Rubrella's sample data, as the README's loader makes it.
    std::string out;
    ASSERT_EQ(Shell("sh tools/load-sample-data build/tools/tessera/tessera", dir.path(), &out), 0) << out;

    for (const Shown& s : shown) {
        const Known* k = Find(s.line);
        if (!k || k->how == How::Suite) continue;
        std::string line = s.line;
        fs::path where = dir.path();
        if (k->how == How::Source) {
            // From the checkout, with the build that tools/run-tests made.
            if (!fs::exists(ReleaseBuild() / "rubrella")) {
                ADD_FAILURE() << s.line << ": no build of the run command's configuration in " << ReleaseBuild()
                              << ": run the suite through tools/run-tests";
                continue;
            }
            line = "TESSERA_BUILD='" + ReleaseBuild().string() + "' " + line;
            where = TESSERA_SOURCE_DIR;
        }
        // The README's example folder is the copy.
        for (std::size_t at; (at = line.find("/srv/apps/rubrella")) != std::string::npos;)
            line.replace(at, 18, app.string());
        // Rubrella started without a folder is started from its own.
        if (k->how == How::InApp) where = app;
        int rc = Shell(line, where, &out);
        if (s.withOutput) {
            EXPECT_EQ(out, s.output) << s.line;
            EXPECT_EQ(rc, k->exitCode) << s.line;
        } else {
            EXPECT_EQ(rc, k->exitCode) << s.line << "\n" << out << ReadFile(dir.path() / "err.txt");
        }
    }
}
