// Scanner input in Rubrella's article window, on the headless window
// system: a keyboard-wedge scanner types the prefix (29), the code and a
// carriage return into the focused field.
#include <gtest/gtest.h>

#include <string>

#include "tests/rubrella_run.h"

using namespace tessera::testing;

namespace {

constexpr const char* kOpenArticles = "click \"Files\"\nclick \"Articles\"\n";

// What a wedge scanner sends for a code.
std::string Scan(const std::string& code) { return "type \x1D" + code + "\nkey Enter\n"; }

// The last article window of a dump.
std::string LastArticles(const std::string& dump) {
    std::size_t at = dump.rfind("=== window 3 ");
    if (at == std::string::npos) return std::string();
    std::size_t end = dump.find("\n=== ", at + 1);
    return dump.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

bool Shows(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

class Scanner : public ::testing::Test {
protected:
    void SetUp() override { CopyApplicationWithData(dir); }
    TempDir dir;
};

TEST_F(Scanner, AnArticleCodeGoesIntoTheCodeFieldAndTheCursorMovesOn) {
    RunResult r = RunRubrella(dir, std::string(kOpenArticles) + Scan("A003") + "dump\n", DirArg(dir));
    EXPECT_EQ(r.exit, 0) << r.dump;
    std::string w = LastArticles(r.dump);
    // SCANSET$ puts _SCAN$ into the code field; leaving it finds the article.
    EXPECT_TRUE(Shows(w, " Code:        [A003    ]")) << w;
    EXPECT_TRUE(Shows(w, " Description: *[Golf umbrella 130 cm red/white")) << w;
    EXPECT_FALSE(Shows(r.dump, "\x1D")) << "the prefix reached a field";
    EXPECT_TRUE(Boxes(r.dump).empty()) << r.dump;
}

TEST_F(Scanner, ACodeThatIsNoArticleCodeClearsTheFieldAndOpensItsLookup) {
    RunResult r = RunRubrella(dir, std::string(kOpenArticles) + "click \"New\"\n" + Scan("8412345678901") +
                                       "dump\nkey Down\nkey Enter\ndump\n",
                              DirArg(dir));
    EXPECT_EQ(r.exit, 0) << r.dump;
    // SCANWIN$ holds for a code that begins with a digit: the list of articles.
    std::size_t list = r.dump.find("=== window 5 \"Articles\"\n*A001  Umbrella, classic black 8 ribs\n");
    ASSERT_NE(list, std::string::npos) << r.dump;
    EXPECT_TRUE(Shows(r.dump.substr(0, list), " Code:        [        ]")) << r.dump;
    EXPECT_FALSE(Shows(r.dump, "8412345678901")) << "the code reached the field";
    EXPECT_TRUE(Shows(LastArticles(r.dump), " Code:        [A002    ]")) << r.dump;
}

TEST_F(Scanner, InAFieldWithoutScanSetTheCodeStaysAsTypedWithoutPrefixOrTerminator) {
    RunResult r = RunRubrella(dir, std::string(kOpenArticles) + "key Tab\n" + Scan("12345") + "dump\n", DirArg(dir));
    EXPECT_EQ(r.exit, 0) << r.dump;
    std::string w = LastArticles(r.dump);
    // The field was selected as it took the focus: the code replaced it, and
    // the carriage return did not move the cursor on.
    EXPECT_TRUE(Shows(w, " Description: *[12345 ")) << w;
    EXPECT_FALSE(Shows(r.dump, "\x1D")) << r.dump;
}

TEST_F(Scanner, ACodeLongerThanTwentyCharactersIsIgnored) {
    RunResult r = RunRubrella(dir, std::string(kOpenArticles) + "click \"New\"\n" + Scan("A0000000000000000000001") +
                                       "dump\n",
                              DirArg(dir));
    EXPECT_EQ(r.exit, 0) << r.dump;
    // The typed characters stay in the field as typed (cut to its length); no
    // lookup opens and the cursor stays.
    EXPECT_FALSE(Shows(r.dump, "=== window 5 \"Articles\"")) << r.dump;
    EXPECT_TRUE(Shows(LastArticles(r.dump), " Code:        *[A0000000]")) << r.dump;
}

}  // namespace

// ---- A serial scanner on a pseudo-terminal pair ------------------------------------------

#include <filesystem>
#include <functional>
#include <memory>

#include "app/rubrella.h"
#include "core/sysvars.h"
#include "core/slots.h"
#include "expr/eval.h"
#include "host/runtime.h"
#include "platform/child_process.h"
#include "platform/headless_ws.h"
#include "platform/serial_line.h"

namespace {

namespace pf = tessera::platform;

// Two pseudo-terminals joined by socat: the run-time opens one end as COM1,
// the test writes the scanner's codes into the other.
struct ScannerLine {
    explicit ScannerLine(const TempDir& dir) {
        a = (dir.path() / "scanner-a").string();
        b = (dir.path() / "scanner-b").string();
        pid = pf::ProgramStart({"socat", "PTY,link=" + a + ",raw,echo=0", "PTY,link=" + b + ",raw,echo=0"}, {},
                               (dir.path() / "socat.log").string());
        for (int i = 0; i < 500 && pid > 0 && !(std::filesystem::exists(a) && std::filesystem::exists(b)); ++i)
            pf::SleepMicros(10000);
    }
    ~ScannerLine() {
        pf::SerialLineClose(fd);
        if (pid > 0) pf::ChildStop(pid, 2000);
    }
    void Send(const std::string& bytes) {
        if (fd < 0) {
            EXPECT_EQ(pf::SerialLineOpen(b, pf::SerialSettings{}, &fd), pf::SerialOpenResult::Opened);
        }
        bool timedOut = false;
        EXPECT_EQ(pf::SerialLineWrite(fd, bytes.data(), bytes.size(), 1000, &timedOut), bytes.size());
        pf::SleepMicros(100000);  // through socat to the other end
    }
    std::string a, b;
    int pid = -1;
    int fd = -1;
};

// Runs Rubrella in-process on a script; at each dump the next action runs.
std::string RunWithActions(const TempDir& dir, const std::string& script,
                           std::vector<std::function<void(tessera::Runtime&)>> actions) {
    tessera::Runtime rt;
    std::string out;
    auto hs = std::make_unique<pf::HeadlessWindowSystem>(script, &out);
    std::size_t next = 0;
    hs->OnDump([&] {
        if (next < actions.size()) actions[next++](rt);
    });
    rt.ws = std::move(hs);
    std::string command = "rubrella /DPATH:'" + dir.path().string() + "'";
    tessera::RubrellaMain(rt, tessera::TextView(command));
    return out;
}

}  // namespace

TEST_F(Scanner, ASerialScannerArmedByTheArticleWindowPutsItsCodeInTheFieldAndIsDisarmedWithIt) {
    ASSERT_TRUE(pf::ProgramFound("socat")) << "socat is missing: install the Debian package socat (tools/setup-debian.sh)";
    ScannerLine line(dir);
    ASSERT_GT(line.pid, 0);
    int serialWhileOpen = -1, serialAfter = -1;
    std::string out = RunWithActions(
        dir, "dump\nclick \"Files\"\nclick \"Articles\"\ndump\ndump\nkey Esc\nkey Esc\ndump\n",
        {
            [&](tessera::Runtime& rt) {
                ASSERT_EQ(tessera::ExecStatement(rt, tessera::TextFromC("CHKSCAN=1")), 0);
                std::string let = "COM1$=\"" + line.a + "\"";
                ASSERT_EQ(tessera::ExecStatement(rt, tessera::TextView(let)), 0);
            },
            [&](tessera::Runtime& rt) {
                serialWhileOpen = tessera::SysSlotGet(rt, tessera::SYS_SERIAL);
                // A code with its carriage return and line feed, as scanners send it.
                line.Send("A003\r\n");
            },
            [&](tessera::Runtime&) {},
            [&](tessera::Runtime& rt) { serialAfter = tessera::SysSlotGet(rt, tessera::SYS_SERIAL); },
        });
    EXPECT_EQ(serialWhileOpen, 256);  // port 0
    // The second look at the article window: after the code came.
    std::size_t second = out.find("=== window 3 ", out.find("=== window 3 ") + 1);
    ASSERT_NE(second, std::string::npos) << out;
    std::string after = LastArticles(out.substr(0, out.find("\n=== window 0", second)));
    EXPECT_TRUE(Shows(after, " Code:        [A003    ]")) << out;
    EXPECT_TRUE(Shows(after, " Description: *[Golf umbrella 130 cm red/white")) << out;
    // The window closed: the port is closed and _SERIAL is 0 again.
    EXPECT_EQ(serialAfter, 0);
    int fd = -1;
    EXPECT_EQ(pf::SerialLineOpen(line.a, pf::SerialSettings{}, &fd), pf::SerialOpenResult::Opened);
    pf::SerialLineClose(fd);
}

TEST_F(Scanner, AScannerPortThatCannotBeOpenedKeepsTheWindowClosedWithDeviceIoError) {
    std::string out = RunWithActions(dir, "dump\nclick \"Files\"\nclick \"Articles\"\ndump\nanswer Ok\n",
                                     {[&](tessera::Runtime& rt) {
                                          ASSERT_EQ(tessera::ExecStatement(rt, tessera::TextFromC("CHKSCAN=1")), 0);
                                          std::string let = "COM1$=\"" + (dir.path() / "no-such-port").string() + "\"";
                                          ASSERT_EQ(tessera::ExecStatement(rt, tessera::TextView(let)), 0);
                                      },
                                      [&](tessera::Runtime&) {}});
    EXPECT_EQ(out.find("=== window 3 "), std::string::npos) << out;
    EXPECT_NE(out.find("COM1:9600,8,N,1"), std::string::npos) << out;
    EXPECT_NE(out.find("DEVICEIOERROR"), std::string::npos) << out;
}

TEST_F(Scanner, ACodeThatArrivesWhileABoxIsOpenWaitsForItsWindow) {
    ASSERT_TRUE(pf::ProgramFound("socat")) << "socat is missing: install the Debian package socat (tools/setup-debian.sh)";
    ScannerLine line(dir);
    ASSERT_GT(line.pid, 0);
    // Down from the empty code of a new article opens the box "The code is
    // required"; the scanner sends its code while the box is open, and the
    // port's watch ticks before the next look.
    std::string out = RunWithActions(
        dir, "dump\nclick \"Files\"\nclick \"Articles\"\nclick \"New\"\nkey Down\ndump\ndump\nanswer Ok\ndump\n",
        {
            [&](tessera::Runtime& rt) {
                ASSERT_EQ(tessera::ExecStatement(rt, tessera::TextFromC("CHKSCAN=1")), 0);
                std::string let = "COM1$=\"" + line.a + "\"";
                ASSERT_EQ(tessera::ExecStatement(rt, tessera::TextView(let)), 0);
            },
            [&](tessera::Runtime&) { line.Send("A003\r\n"); },
            [&](tessera::Runtime&) {},
            [&](tessera::Runtime&) {},
        });
    const std::string box = "=== box \"Information Message\": The code is required";
    ASSERT_EQ(Count(out, box), 2) << out;
    // The second look, after a tick with the code waiting: still empty.
    std::size_t second = out.find(box, out.find(box) + 1);
    std::string whileOpen = LastArticles(out.substr(0, second));
    EXPECT_TRUE(Shows(whileOpen, " Code:        *[        ]")) << out;
    // Answered, the window is on top again and takes the code.
    EXPECT_TRUE(Shows(LastArticles(out), " Code:        [A003    ]")) << out;
}
