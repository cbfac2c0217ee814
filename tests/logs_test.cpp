/*
 * Checks logging and help. LogPath derives the log file name from the application name, and
 * LogLine writes only the categories that system slot 31 enables. LogSetFile switches to a new
 * file and restarts it, and AppendLine appends to a named file. ErrorLogWrite frames an error
 * record, Help and HelpText show help pages and texts in message boxes, and FormatArgs fills a
 * format with arguments up to a length limit. Each test makes a temporary directory current, so
 * relative file names are created there and read back through dir.
 */
#include <gtest/gtest.h>

#include "core/logs.h"
#include "format/errorlog.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/slots.h"
#include "core/textops.h"
#include "tests/support.h"
#include "tests/tempdir.h"

using namespace tessera;
using tessera::testing::ScopedCwd;
using tessera::testing::TempDir;

namespace {
// A failed text becomes "<fail N>" with its status, so an unexpected failure shows in the
// comparison instead of as empty text.
std::string S(TextRef t) { return t.ok() ? t.str() : "<fail " + std::to_string(TextStatus(t)) + ">"; }
// The last message box keeps text and caption as pointer and length, so the string is built from
// exactly that many characters.
std::string LastBoxText(Runtime& rt) {
    return std::string(rt.messages.lastAsk.text, rt.messages.lastAsk.textLen);
}
std::string LastBoxCaption(Runtime& rt) {
    return std::string(rt.messages.lastAsk.caption, rt.messages.lastAsk.captionLen);
}
}  // namespace

TEST(Logs, PathAndLines) {
    CoreRuntime rt;
    TempDir dir;
    ScopedCwd cwd(dir.path().string());
    SlotSet(rt, 0, CFG_APNAME, TextFromC("QV0001"));
    // From the application name QV0001, the default log is QVlog.txt in the current directory.
    EXPECT_EQ(S(LogPath(rt)), "QVlog.txt");
    // With slot 31 at 1, category 2 is dropped; once slot 31 is 3, category 2 is written too. Each
    // line ends in CR LF.
    SysSlotSet(rt, 31, 1);
    LogLine(rt, TextFromC("first"), LOG_ALWAYS);
    // A failed text is logged as "Error #" followed by its status.
    LogLine(rt, TextFail(164), LOG_ALWAYS);
    LogLine(rt, TextFromC("hidden"), 2);  // category 2 is off
    EXPECT_EQ(dir.Read("QVlog.txt"), "first\r\nError #164\r\n");
    SysSlotSet(rt, 31, 3);
    LogLine(rt, TextFromC("shown"), 2);
    EXPECT_EQ(dir.Read("QVlog.txt"), "first\r\nError #164\r\nshown\r\n");
    LogSetFile(rt, TextFromC("log.txt"));
    EXPECT_EQ(S(LogPath(rt)), "log.txt");
    dir.Write("log.txt", "old");
    // Naming the file again truncates it: the "old" content is gone before "new" is written.
    LogSetFile(rt, TextFromC("log.txt"));  // restarts the log
    LogLine(rt, TextFromC("new"), LOG_ALWAYS);
    EXPECT_EQ(dir.Read("log.txt"), "new\r\n");
    // AppendLine returns 1 when it wrote the line and 0 for an empty file name.
    EXPECT_EQ(AppendLine(rt, TextFromC("other.txt"), TextFromC("x")), 1);
    EXPECT_EQ(AppendLine(rt, TextFromC(""), TextFromC("x")), 0);
    EXPECT_EQ(dir.Read("other.txt"), "x\r\n");
}

// The record starts with a star line and a Date header, carries the user after " - User:", then
// the body, then a closing star line and a blank line. A path into missing directories returns
// ST_FILENOTFOUND and leaves the path as the error detail.
TEST(Logs, ErrorLogRecord) {
    CoreRuntime rt;
    TempDir dir;
    ScopedCwd cwd(dir.path().string());
    ASSERT_EQ(ErrorLogWrite(rt, TextFromC("body text"), TextFromC("err.txt")), 0);
    std::string rec = dir.Read("err.txt");
    EXPECT_EQ(rec.rfind("*****************************\r\n Date:", 0), 0u) << rec;
    EXPECT_NE(rec.find(" - User:0\r\nbody text\r\n**********************\r\n\r\n"), std::string::npos) << rec;
    EXPECT_EQ(ErrorLogWrite(rt, TextFromC("x"), TextFromC("nodir\\sub\\err.txt")), ST_FILENOTFOUND);
    EXPECT_EQ(S(ErrorDetail(rt)), "nodir\\sub\\err.txt");
}

TEST(Help, AboutAndMissingHelp) {
    CoreRuntime rt;
    TempDir dir;
    ScopedCwd cwd(dir.path().string());
    SlotSet(rt, 0, CFG_APNAME, TextFromC("QV0001"));
    SlotSet(rt, 0, CFG_APDESCRIP, TextFromC("Rubrella"));
    SlotSet(rt, 0, CFG_DATAPATH, TextView(dir.inside()));
    Help(rt, TextFromC("About"));
    EXPECT_EQ(LastBoxCaption(rt), "About Box");
    EXPECT_NE(LastBoxText(rt).find("Rubrella"), std::string::npos);
    Help(rt, TextEmpty());
    EXPECT_EQ(LastBoxCaption(rt), "Help Pages");
    EXPECT_EQ(LastBoxText(rt), "Help Page not defined");
    // With an index page there is nothing to show it with.
    dir.Write("QVindex.html", "<html></html>");
    // The shown counter staying unchanged proves no box appeared. The failure is reported through
    // the error detail instead.
    std::uint32_t shown = rt.messages.lastAsk.shown;
    Help(rt, TextEmpty());
    EXPECT_EQ(rt.messages.lastAsk.shown, shown);
    EXPECT_EQ(S(ErrorDetail(rt)), "ProcessChild");
}

TEST(Help, HelpFilesAndTexts) {
    CoreRuntime rt;
    TempDir dir;
    ScopedCwd cwd(dir.path().string());
    SlotSet(rt, 0, CFG_APNAME, TextFromC("QV0001"));
    SlotSet(rt, 0, CFG_DATAPATH, TextView(dir.inside()));
    SlotSet(rt, 0, CFG_LANGUAGE, TextFromC("ES"));
    dir.Write("QVHELP_es.HLP", "01 Titulo\r\n01 Linea uno\r\n02 Otro\r\n01 Linea dos\r\n");
    // The language ES makes the search pick the _es variant of the help file in the data path.
    TextRef found = HelpFileFind(rt, TextEmpty());
    EXPECT_NE(S(found).find("QVHELP_es.HLP"), std::string::npos) << S(found);
    // "file,1" collects the lines numbered 01. The first becomes the caption and the rest are
    // joined with CR LF, skipping the 02 line between them.
    ASSERT_EQ(HelpText(rt, TextFromC("QVHELP.HLP,1")), 0);
    EXPECT_EQ(LastBoxCaption(rt), "Titulo");
    EXPECT_EQ(LastBoxText(rt), "Linea uno\r\nLinea dos");
    // A number with no lines and a file that does not exist both give ST_FILENOTFOUND.
    EXPECT_EQ(HelpText(rt, TextFromC("QVHELP.HLP,7")), ST_FILENOTFOUND);
    EXPECT_EQ(HelpText(rt, TextFromC("NOHELP.HLP,1")), ST_FILENOTFOUND);
}

// %s and %i take the next argument and %% gives one percent sign.
TEST(FormatArgs, SafeWithAnyFormat) {
    CoreRuntime rt;
    EXPECT_EQ(S(FormatArgs(rt, 100, TextFromC("%s has %i rows (100%%)"), {TextFromC("T"), TextFromC("5")})),
              "T has 5 rows (100%)");
    // Conversions it does not know are copied; missing arguments are empty.
    EXPECT_EQ(S(FormatArgs(rt, 100, TextFromC("%x %s %s|"), {TextFromC("a")})), "%x a |");
    // A limit of 3 against a 4-character result fails the text with ST_STRINGTOOLONG instead of
    // cutting it.
    EXPECT_EQ(TextStatus(FormatArgs(rt, 3, TextFromC("%s"), {TextFromC("abcd")})), ST_STRINGTOOLONG);
}
