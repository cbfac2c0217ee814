// Printing on the system's print queues, through `tessera print`, against a
// private CUPS daemon (tests/cups_support.h): raw jobs arrive byte for byte,
// drawn jobs arrive as a PDF with the report's lines and fonts, missing
// queues and failed runs print nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "tests/cups_support.h"
#include "tests/rubrella_run.h"

namespace {

namespace pf = tessera::platform;
using tessera::testing::PrivateCups;

constexpr char kQueue[] = "rubrella_raw";

class CupsPrint : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        cups_ = new PrivateCups();
        if (!cups_->Start(kQueue, &problem_)) return;
    }
    static void TearDownTestSuite() {
        delete cups_;
        cups_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(problem_.empty()) << problem_;
        cups_->ClearOutput();
    }

    // Runs tessera print with the arguments; its exit code, its output in out_.
    int Print(std::vector<std::string> args, std::vector<std::string> env = {}) {
        return Tool("print", std::move(args), std::move(env));
    }
    // Runs the tessera command with the system's print queues on.
    int Tool(const char* command, std::vector<std::string> args, std::vector<std::string> env = {}) {
        args.insert(args.begin(), {TESSERA_BINARY_DIR "/tools/tessera/tessera", command, "--let", "_SYSCOMPAT=128"});
        std::vector<std::string> e = cups_->Env();
        e.push_back("TESSERA_UI=headless");
        e.push_back("DISPLAY");
        e.push_back("WAYLAND_DISPLAY");
        e.push_back("QT_QPA_PLATFORM");
        e.push_back("LSAN_OPTIONS=suppressions=" TESSERA_SOURCE_DIR "/tests/qt/lsan.supp");
        e.insert(e.end(), env.begin(), env.end());
        out_.clear();
        std::string folder = work_.path().string();
        args.insert(args.begin(), {"sh", "-c", "cd \"$0\" && exec \"$@\"", folder});
        return pf::ProgramRun(args, e, &out_, 60000);
    }
    std::string Run(std::vector<std::string> args) {
        std::string out;
        pf::ProgramRun(args, {}, &out, 20000);
        return out;
    }
    // What the queue received, after its jobs are done.
    std::string Received() {
        EXPECT_TRUE(cups_->Idle(kQueue));
        return cups_->Output();
    }
    std::string Saved(const std::string& bytes) { return work_.Write("job.pdf", bytes).string(); }

    static PrivateCups* cups_;
    static std::string problem_;
    tessera::testing::TempDir work_;
    std::string out_;
};

PrivateCups* CupsPrint::cups_ = nullptr;
std::string CupsPrint::problem_;

// Lines of pdftotext's layout, without blank ones and trailing blanks.
std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string l = text.substr(from, end - from);
        while (!l.empty() && (l.back() == ' ' || l.back() == '\f' || l.back() == '\r')) l.pop_back();
        while (!l.empty() && (l.front() == ' ' || l.front() == '\f')) l.erase(0, 1);
        if (!l.empty()) lines.push_back(l);
        from = end + 1;
    }
    return lines;
}

// The value of the attribute name="..." of an element's opening tag.
std::string Attribute(const std::string& tag, const std::string& name) {
    std::size_t at = tag.find(" " + name + "=\"");
    if (at == std::string::npos) return "";
    at += name.size() + 3;
    return tag.substr(at, tag.find('"', at) - at);
}

// The text element of pdftohtml's XML that begins with the line: its font
// and whether it is set bold.
struct PdfText {
    bool found = false;
    std::string font;
    bool bold = false;
};
PdfText FindText(const std::string& xml, const std::string& line) {
    for (std::size_t at = xml.find("<text "); at != std::string::npos; at = xml.find("<text ", at + 1)) {
        std::size_t close = xml.find('>', at);
        if (close == std::string::npos) break;
        std::size_t content = close + 1;
        bool bold = xml.compare(content, 3, "<b>") == 0;
        if (bold) content += 3;
        if (xml.compare(content, line.size(), line) != 0) continue;
        return {true, Attribute(xml.substr(at, close - at), "font"), bold};
    }
    return {};
}

// The family of the font with that id.
std::string FontFamily(const std::string& xml, const std::string& id) {
    std::size_t at = xml.find("<fontspec id=\"" + id + "\"");
    if (at == std::string::npos) return "";
    return Attribute(xml.substr(at, xml.find('>', at) - at), "family");
}

// A line of lpstat for a job of 0 bytes: " 0 ", blanks, then a day's name.
bool EmptyJob(const std::string& job) {
    for (std::size_t at = job.find(" 0 "); at != std::string::npos; at = job.find(" 0 ", at + 1)) {
        std::size_t p = at + 3;
        while (p < job.size() && job[p] == ' ') ++p;
        if (p + 4 <= job.size() && std::isupper(static_cast<unsigned char>(job[p])) &&
            std::islower(static_cast<unsigned char>(job[p + 1])) && std::islower(static_cast<unsigned char>(job[p + 2])) &&
            job[p + 3] == ' ')
            return true;
    }
    return false;
}

TEST_F(CupsPrint, RawJobArrivesByteForByte) {
    // NUL, 0xFF, ESC sequences and form feeds are the printer's language.
    ASSERT_EQ(Print({std::string(kQueue) + " /WD=0",
                     "'A'+FN$CHRS(0)+FN$CHRS(255)+FN$CHRS(27)+'(s3B'+FN$CHRS(12)+'Z'", "'Total 2.50'"}),
              0)
        << out_;
    const char bytes[] = "A\0\xFF\x1B(s3B\fZ\r\nTotal 2.50\r\n";
    EXPECT_EQ(Received(), std::string(bytes, sizeof bytes - 1));
}

TEST_F(CupsPrint, DrawnJobArrivesAsPdfWithTheLinesAndTheBoldLine) {
    ASSERT_EQ(Print({"--let", std::string("WINPRN$=\"") + kQueue + "\"", "WINPRN", "'Invoice 101'",
                     "FN$CHRS(28)+'Total 2.50'", "'Thank you'", "FN$CHRS(18)+'Rubrella'"}),
              0)
        << out_;
    std::string pdf = Received();
    ASSERT_EQ(pdf.substr(0, 5), "%PDF-");
    std::string file = Saved(pdf);
    EXPECT_EQ(TextLines(Run({"pdftotext", "-layout", file, "-"})),
              (std::vector<std::string>{"Invoice 101", "Total 2.50", "Thank you", "Rubrella"}));
    // The bold code makes that line bold, and the lines after it until a
    // line that begins with other codes (0x12: normal width, not bold).
    std::string xml = Run({"pdftohtml", "-xml", "-i", "-stdout", file});
    for (auto [line, bold] : {std::pair{"Invoice 101", false}, {"Total 2.50", true}, {"Thank you", true},
                              {"Rubrella", false}}) {
        SCOPED_TRACE(line);
        PdfText t = FindText(xml, line);
        ASSERT_TRUE(t.found) << xml;
        std::string family = FontFamily(xml, t.font);
        ASSERT_FALSE(family.empty()) << xml;
        bool isBold = t.bold || family.find("Bold") != std::string::npos;
        EXPECT_EQ(isBold, bold) << family;
    }
}

TEST_F(CupsPrint, DrawnPagesHoldTheLinesOfThePageUnlessLpSaysOtherwise) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 70; ++i) lines.push_back("'Line " + std::to_string(i) + "'");
    struct Case {
        const char* device;
        int pages;
        const char* secondPage;  // its first line
    } cases[] = {{"WINPRN", 2, "Line 65"}, {"WINPRN /LP=10", 7, "Line 11"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        std::vector<std::string> args = {"--let", "WINPRN$=\"pages.pdf\"", c.device};
        args.insert(args.end(), lines.begin(), lines.end());
        ASSERT_EQ(Print(args), 0) << out_;
        std::string file = (work_.path() / "pages.pdf").string();
        std::string info = Run({"pdfinfo", file});
        std::size_t pages = info.find("Pages:");
        ASSERT_NE(pages, std::string::npos) << info;
        EXPECT_EQ(std::atoi(info.c_str() + pages + 6), c.pages) << info;
        // An A4 page holds 64 lines.
        std::vector<std::string> second = TextLines(Run({"pdftotext", "-f", "2", "-l", "2", file, "-"}));
        ASSERT_FALSE(second.empty());
        EXPECT_EQ(second.front(), c.secondPage);
    }
}

TEST_F(CupsPrint, MissingQueueGives163WithItsName) {
    EXPECT_EQ(Print({"--let", "WINPRN$=\"no_such_queue\"", "WINPRN", "'x'"}), 1);
    EXPECT_EQ(out_.substr(0, 5), "!163 ") << out_;
    EXPECT_NE(out_.find("no_such_queue"), std::string::npos) << out_;
    EXPECT_EQ(Print({"--let", "LPT1$=\"no_such_queue\"", "LPT1", "'x'"}), 1);
    EXPECT_EQ(out_.substr(0, 5), "!163 ") << out_;
    EXPECT_NE(out_.find("no_such_queue"), std::string::npos) << out_;
    EXPECT_EQ(Received(), "");
}

TEST_F(CupsPrint, TheDefaultPrinterIsTheSystemsOrNone) {
    // PRINTER (or LPDEST) names it.
    ASSERT_EQ(Print({"WINPRN", "'To the default'"}, {std::string("PRINTER=") + kQueue}), 0) << out_;
    std::string file = Saved(Received());
    EXPECT_EQ(TextLines(Run({"pdftotext", file, "-"})), std::vector<std::string>{"To the default"});
    cups_->ClearOutput();
    // The print system's own default.
    ASSERT_EQ(cups_->Run({"lpadmin", "-d", kQueue}), 0);
    ASSERT_EQ(Print({"WINPRN", "'Again'"}), 0) << out_;
    EXPECT_EQ(Received().substr(0, 5), "%PDF-");
    // A default that is not there, and no default at all.
    EXPECT_EQ(Print({"WINPRN", "'x'"}, {"LPDEST=gone"}), 1);
    EXPECT_EQ(out_.substr(0, 5), "!163 ") << out_;
    ASSERT_EQ(cups_->Run({"lpadmin", "-p", "spare", "-E", "-v", "socket://127.0.0.1:9"}), 0);
    ASSERT_EQ(cups_->Run({"lpadmin", "-d", "spare"}), 0);
    ASSERT_EQ(cups_->Run({"lpadmin", "-x", "spare"}), 0);
    EXPECT_EQ(Print({"WINPRN", "'x'"}), 1);
    EXPECT_EQ(out_.substr(0, 5), "!141 ") << out_;
}

TEST_F(CupsPrint, AFailedRunIsCancelledAtTheQueueAndNeverHalfPrinted) {
    std::string before;
    cups_->Run({"lpstat", "-W", "all", "-o", kQueue}, &before);
    // The second line is no expression: the run fails after one line.
    EXPECT_EQ(Print({kQueue, "'First line'", "1+"}), 1);
    EXPECT_EQ(out_.substr(0, 1), "!") << out_;
    EXPECT_EQ(Print({"--let", std::string("WINPRN$=\"") + kQueue + "\"", "WINPRN", "'First line'", "1+"}), 1);
    EXPECT_EQ(Received(), "");
    // Both jobs reached the queue and ended there without a document.
    std::string after;
    cups_->Run({"lpstat", "-W", "all", "-o", kQueue}, &after);
    std::vector<std::string> jobs = TextLines(after.substr(before.size()));
    ASSERT_EQ(jobs.size(), 2u) << after;
    for (const std::string& job : jobs) EXPECT_TRUE(EmptyJob(job)) << job;
}

TEST_F(CupsPrint, AnEmptyDrawnReportPrintsNoPage) {
    EXPECT_EQ(Print({"--let", std::string("WINPRN$=\"") + kQueue + "\"", "WINPRN"}), 0) << out_;
    EXPECT_EQ(Print({"--let", "WINPRN$=\"empty.pdf\"", "WINPRN"}), 0) << out_;
    EXPECT_EQ(Received(), "");
    EXPECT_FALSE(std::filesystem::exists(work_.path() / "empty.pdf"));
}

// Rubrella's article list run by tessera report: raw on the queue (the
// lines of the report as a file has them), drawn on the queue, and drawn
// into a PDF file.
TEST_F(CupsPrint, RubrellasArticleListOnTheQueueRawDrawnAndAsPdf) {
    tessera::testing::TempDir app;
    tessera::testing::CopyApplicationWithData(app);
    const std::string dir = app.path().string();
    ASSERT_EQ(Tool("report", {"-C", dir, "QVARTLST", "--device", "articles.txt /LP=0 /WD=60"}), 0) << out_;
    std::vector<std::string> expected = TextLines(work_.Read("articles.txt"));
    ASSERT_GE(expected.size(), 5u);
    ASSERT_EQ(Tool("report", {"-C", dir, "QVARTLST", "--device", std::string(kQueue) + " /LP=0 /WD=60"}), 0) << out_;
    std::vector<std::string> raw = TextLines(Received());
    EXPECT_EQ(raw, expected);
    cups_->ClearOutput();
    ASSERT_EQ(Tool("report", {"-C", dir, "QVARTLST", "--let", std::string("WINPRN$=\"") + kQueue + "\"", "--device",
                              "WINPRN"}),
              0)
        << out_;
    std::string drawn = Saved(Received());
    std::vector<std::string> lines = TextLines(Run({"pdftotext", "-layout", drawn, "-"}));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("Article list"), std::string::npos) << lines.front();
    ASSERT_EQ(Tool("report", {"-C", dir, "QVARTLST", "--let", "WINPRN$=\"articles.pdf\"", "--device", "WINPRN"}), 0)
        << out_;
    EXPECT_EQ(work_.Read("articles.pdf").substr(0, 5), "%PDF-");
}

}  // namespace
