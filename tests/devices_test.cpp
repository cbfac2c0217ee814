// Output devices: device strings, the printer parameter file, what ports and
// text files receive, wrapping, paging, positioning, the _DEV variables, the
// files a device must never overwrite, and finishing and closing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/errors.h"
#include "core/options.h"
#include "core/slots.h"
#include "expr/variables.h"
#include "print/devices.h"
#include "tests/support.h"
#include "tests/tempdir.h"

namespace tessera {
namespace {

using testing::ScopedCwd;
using testing::TempDir;

// Printer n's sequence for control field f: ESC and a letter.
std::string Seq(int f) { return std::string("\x1B") + static_cast<char>('A' + f); }
// The odd-numbered sequences 1, 3, 5, 7 and 9, which a port receives in this order when opened and
// again after its text when finished, as PortGetsSequencesAndTranslatedLetters shows.
std::string Resets() { return Seq(1) + Seq(3) + Seq(5) + Seq(7) + Seq(9); }

// A printer file: printer 1 with sequences, width 200 and 66 lines; printer 2
// with width and lines 0.
std::string PrinterFile() {
    // Printer 1's record follows a 160-byte header, and printer 2's record comes next. Each record
    // is ten NUL-padded 8-byte sequence fields, then an 8-byte width field and an 8-byte lines
    // field whose value sits in the first byte, 96 bytes in all.
    std::string f(160, 'H');
    auto record = [](const std::string* seqs, unsigned char width, unsigned char lines) {
        std::string r;
        for (int i = 0; i < 10; ++i) {
            std::string s = seqs ? seqs[i] : std::string();
            s.resize(8, '\0');
            r += s;
        }
        std::string w(8, '\0'), l(8, '\0');
        // A width of 200 sets the byte's top bit, so it reads as 200 only when the byte is taken
        // as unsigned.
        w[0] = static_cast<char>(width);
        l[0] = static_cast<char>(lines);
        return r + w + l;
    };
    std::string seqs[10];
    for (int i = 0; i < 10; ++i) seqs[i] = Seq(i);
    f += record(seqs, 200, 66);
    // Printer 2's record has no sequences, and its width and lines of 0 fall back to printer 0's
    // values.
    f += record(nullptr, 0, 0);
    return f;
}

struct DeviceFixture : ::testing::Test {
    TempDir dir;
    CoreRuntime rt;
    // Points slot 5 of set 0 at the temporary directory; tests that call WithPrinters then find
    // the printer file written there.
    void SetUp() override { SlotSet(rt, 0, 5, TextView(dir.inside())); }
    void WithPrinters() { dir.Write("QXPRNP00.DAT", PrinterFile()); }
    void SetVar(const std::string& name, const std::string& value) {
        // A failed ASSERT in a void helper ends only the helper, and the calling test goes on.
        ASSERT_EQ(DefineVariable(rt, TextView(name), TextView(value)), ST_OK);
    }
    std::string Path(const std::string& rel) { return dir.inside(rel); }
    StatusCode Open(const std::string& s, PrintDevice* dev) { return DeviceOpen(rt, TextView(s), dev); }
    StatusCode Write(PrintDevice& dev, const std::string& s) { return DeviceWrite(rt, dev, TextView(s)); }
    std::string Detail() { return ErrorDetail(rt).str(); }
};

// ---- Device strings ---------------------------------------------------------------

struct StringCase {
    const char* text;
    const char* name;
    const char* lp;  // null: not given
    const char* wd;
    const char* vw;
};

TEST(DeviceString, NameAndOptions) {
    const StringCase cases[] = {
        {"LPT1 /LP=66 /WD=132", "LPT1", "66", "132", nullptr},
        {"LPT2 /LP=0 /WD=0", "LPT2", "0", "0", nullptr},
        {"report.txt /lp=5,WD=40 /VW=Y", "report.txt", "5", "40", "Y"},
        {"/dev/usb/lp0", "/dev/usb/lp0", nullptr, nullptr, nullptr},
        {"/dev/usb/lp0 /LP=10", "/dev/usb/lp0", "10", nullptr, nullptr},
        {"COM1:9600,8,N,1 /LP=0", "COM1:9600,8,N,1", "0", nullptr, nullptr},
        {"COM1:9600,8,N,1,LP=20", "COM1:9600,8,N,1", "20", nullptr, nullptr},
        {"  /LP=3", "", "3", nullptr, nullptr},
        {"", "", nullptr, nullptr, nullptr},
        {"  out.log  ", "out.log", nullptr, nullptr, nullptr},
    };
    // The cases show the rules. Option names match in any case, and one slash may carry several
    // options split by commas. A serial port's settings stay in the name, while a trailing LP=
    // after a comma is still an option. Leading and trailing blanks are dropped, a path starting
    // with a slash is a name, and a string of options alone has an empty name.
    for (const StringCase& c : cases) {
        SCOPED_TRACE(c.text);
        TextRef t = TextFromC(c.text);
        EXPECT_EQ(DeviceName(t), c.name);
        const char* want[3] = {c.lp, c.wd, c.vw};
        const char* opt[3] = {"LP", "WD", "VW"};
        for (int i = 0; i < 3; ++i) {
            std::string v;
            // DeviceOption tells whether the option is present, and only then is its value
            // compared.
            EXPECT_EQ(DeviceOption(t, opt[i], &v), want[i] != nullptr) << opt[i];
            if (want[i]) {
                EXPECT_EQ(v, want[i]) << opt[i];
            }
        }
    }
}

TEST(DeviceString, Classes) {
    CoreRuntime rt;
    struct Case {
        const char* name;
        int cls;
        int printer;
    } cases[] = {
        {"CON", 128 + 2, 0},          {"", 128 + 2, 0},
        {"LPT1", 128 + 1 + 4 + 64, 1}, {"LPT6", 128 + 1 + 4 + 64, 6},
        {"LPT7", 128 + 1 + 4 + 64, 0}, {"lp0", 128 + 1 + 4 + 64, 0},
        {"usb3", 128 + 1 + 4 + 64, 0}, {"LPTX", 128 + 1, 0},
        {"COM1:9600,8,N,1", 128 + 8 + 64, 0}, {"COM2", 128 + 1, 0},
        {"report.PDF", 128 + 32, 0},  {"a.b\\x.pdf", 128 + 32, 0},
        {"report.txt", 128 + 1, 0},    {"/dev/usb/lp0", 128 + 1, 0},
        {"WINPRN", 128 + 1, 0},
    };
    // Class values are compared as the sums given. LPT1 to LPT6 name printers 1 to 6, while LPT7,
    // lp0 and usb3 share their class but use printer 0. LPTX and COM2 without settings get the
    // same class as a plain file, and a .pdf ending matches in any case, even after a backslash.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeviceClass(rt, TextFromC(c.name)), c.cls);
        EXPECT_EQ(PrinterNumber(TextFromC(c.name)), c.printer);
    }
    // Platform printers only under bit 128 of _SYSCOMPAT.
    SysSlotSet(rt, 15, 128);
    EXPECT_EQ(DeviceClass(rt, TextFromC("WINPRN")), 128);
    EXPECT_EQ(DeviceClass(rt, TextFromC("LPT1")), 128 + 4 + 16 + 64);
    SysSlotSet(rt, 15, 0);
    // MODE=PRNTOFILE writes serial ports as files.
    SlotSet(rt, 0, CFG_COMMANDLINE, NormaliseCommandLine(rt, TextFromC("rubrella /MODE:PRNTOFILE")));
    EXPECT_EQ(DeviceClass(rt, TextFromC("COM1:9600,8,N,1")), 128 + 1 + 64);
}

// ---- The printer parameter file ---------------------------------------------------------

TEST_F(DeviceFixture, WithoutPrinterFileEveryPortIsPrinterZero) {
    // Without a printer file, every port uses printer 0's width 80 and 72 lines, and its sequences
    // are empty. Field 10 of printer 0, the width field, holds the single byte 80.
    EXPECT_EQ(PrinterWidth(rt, 1), 80);
    EXPECT_EQ(PrinterLines(rt, 1), 72);
    EXPECT_EQ(PrinterParam(rt, 0, 1), "");
    EXPECT_EQ(PrinterParam(rt, 10, 0), std::string(1, char(80)));
}

TEST_F(DeviceFixture, PrinterRecordsAreReadUnsigned) {
    WithPrinters();
    EXPECT_EQ(PrinterParam(rt, 0, 1), Seq(0));
    EXPECT_EQ(PrinterParam(rt, 9, 1), Seq(9));
    EXPECT_EQ(PrinterWidth(rt, 1), 200);  // a byte above 127 is not negative
    EXPECT_EQ(PrinterLines(rt, 1), 66);
    // Widths and lines of 0 in a record, and printers with no record, take printer 0's values;
    // field 12 lies past a record's twelve fields and gives the empty text.
    EXPECT_EQ(PrinterWidth(rt, 2), 80);  // 0 means printer 0's
    EXPECT_EQ(PrinterLines(rt, 2), 72);
    EXPECT_EQ(PrinterWidth(rt, 3), 80);  // no record
    EXPECT_EQ(PrinterParam(rt, 12, 1), "");
}

TEST_F(DeviceFixture, OptionsOverThePrinterAndPrinterZeroForOtherPorts) {
    WithPrinters();
    // Each LPTn$ variable sends port n to a file, so no real port is needed.
    SetVar("LPT2$", Path("p2.prn"));
    SetVar("LPT7$", Path("p7.prn"));
    SetVar("LPT1$", Path("p1.prn"));
    PrintDevice d;
    // Options given with the device win over the printer's record, even when they are 0.
    ASSERT_EQ(Open("LPT2 /LP=0 /WD=0", &d), ST_OK);
    EXPECT_EQ(d.printer, 2);
    EXPECT_EQ(d.linesPerPage, 0);
    EXPECT_EQ(d.width, 0);
    EXPECT_EQ(DeviceClose(rt, d), ST_OK);
    // LPT7 is not among printers 1 to 6, so it gets printer 0 and its defaults.
    ASSERT_EQ(Open("LPT7", &d), ST_OK);
    EXPECT_EQ(d.printer, 0);
    EXPECT_EQ(d.width, 80);
    EXPECT_EQ(d.linesPerPage, 72);
    EXPECT_EQ(DeviceClose(rt, d), ST_OK);
    // /ST sets the step, while width and lines come from printer 1's record.
    ASSERT_EQ(Open("LPT1 /ST=2", &d), ST_OK);
    EXPECT_EQ(d.width, 200);
    EXPECT_EQ(d.linesPerPage, 66);
    EXPECT_EQ(d.step, 2);
    EXPECT_EQ(DeviceClose(rt, d), ST_OK);
}

// ---- What a port and a text file receive ---------------------------------------------------

TEST_F(DeviceFixture, PortGetsSequencesAndTranslatedLetters) {
    WithPrinters();
    SetVar("LPT1$", Path("lpt1.prn"));
    PrintDevice d;
    ASSERT_EQ(Open("LPT1", &d), ST_OK);
    // Señor é ñ Ñ º á í ó ú, between condensed on (0x0F) and off (0x12).
    ASSERT_EQ(Write(d, "\x0FSe\xF1or \xE9 \xF1 \xD1 \xBA \xE1 \xED \xF3 \xFA\x12\r\n"), ST_OK);
    // The expected file shows the resets at open and each control code turned into a printer
    // sequence, 0x0F into Seq(0) and 0x12 into Seq(1). The letters are changed to the printer's
    // codes, and then the finish sends Seq(1) and the resets again.
    EXPECT_EQ(DeviceEnd(rt, d), ST_OK);
    EXPECT_EQ(dir.Read("lpt1.prn"), Resets() + Seq(0) + "Se\xA4or \x82 \xA4 \xA5 \xA7 \xA0 \xA1 \xA2 \xA3" + Seq(1) +
                                        "\r\n" + Seq(1) + Resets());
    // Because LPT1$ redirects the port, nothing named LPT1 is made in the directory.
    EXPECT_EQ(std::filesystem::exists(dir.path() / "LPT1"), false);
}

TEST_F(DeviceFixture, TextFileGetsExactLinesWithoutControlCodes) {
    PrintDevice d;
    ASSERT_EQ(Open(Path("report.txt") + " /WD=10 /LP=0", &d), ST_OK);
    ASSERT_EQ(Write(d, "\x0F" "Se\xF1or\x12\r\n"), ST_OK);           // codes removed, letters kept
    ASSERT_EQ(Write(d, "0123456789ABCDE\r\nshort\r\n"), ST_OK);      // wrapped, then a short line
    ASSERT_EQ(Write(d, "\x0E" "abcdefghij\x14" "k"), ST_OK);          // codes take no columns
    EXPECT_EQ(DeviceEnd(rt, d), ST_OK);
    // With width 10 and no paging, the 15-character line breaks after 10. The closing k goes onto
    // its own line, with no line end after it since none was written.
    EXPECT_EQ(dir.Read("report.txt"), "Se\xF1or\r\n0123456789\r\nABCDE\r\nshort\r\nabcdefghij\r\nk");
}

TEST_F(DeviceFixture, WrapsAtTheWidthAlsoAfterALineBreakInOneWrite) {
    PrintDevice d;
    ASSERT_EQ(Open(Path("wrap.txt") + " /LP=0", &d), ST_OK);
    std::string hundred(100, 'x');
    ASSERT_EQ(Write(d, hundred), ST_OK);
    EXPECT_EQ(d.line, 2);
    EXPECT_EQ(d.column, 21);
    // The line break inside this write restarts the column count, so the second hundred breaks at
    // 80 again.
    ASSERT_EQ(Write(d, "\r\nab\r\n" + hundred), ST_OK);
    EXPECT_EQ(DeviceClose(rt, d), ST_OK);
    std::string x80(80, 'x'), x20(20, 'x');
    EXPECT_EQ(dir.Read("wrap.txt"), x80 + "\r\n" + x20 + "\r\nab\r\n" + x80 + "\r\n" + x20);
}

TEST_F(DeviceFixture, LogAndOutFilesAreAppendedOthersReplaced) {
    struct Case {
        const char* file;
        bool appended;
    } cases[] = {{"out.log", true}, {"run.OUT", true}, {"report.txt", false}, {"list.lst", false}};
    // The extension decides, in any case: .log and .out files keep their old text and get the new
    // text after it, while other files are emptied first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        dir.Write(c.file, "old\r\n");
        PrintDevice d;
        ASSERT_EQ(Open(Path(c.file), &d), ST_OK);
        ASSERT_EQ(Write(d, "new\r\n"), ST_OK);
        ASSERT_EQ(DeviceClose(rt, d), ST_OK);
        EXPECT_EQ(dir.Read(c.file), c.appended ? "old\r\nnew\r\n" : "new\r\n");
    }
}

// ---- Pages and positions -------------------------------------------------------------------------

TEST_F(DeviceFixture, PagingCountsLinesAndPublishesTheState) {
    PrintDevice d;
    ASSERT_EQ(Open(Path("pages.txt") + " /LP=3 /WD=20", &d), ST_OK);
    ASSERT_EQ(Write(d, "a\r\nb\r\nc\r\nd"), ST_OK);
    EXPECT_EQ(d.page, 2);
    EXPECT_EQ(d.line, 1);
    EXPECT_EQ(d.column, 2);
    EXPECT_EQ(SysSlotGet(rt, 4), 3);   // _DEVHIG
    EXPECT_EQ(SysSlotGet(rt, 5), 20);  // _DEVWID
    EXPECT_EQ(SysSlotGet(rt, 6), 1);   // _DEVLIN
    EXPECT_EQ(SysSlotGet(rt, 7), 2);   // _DEVPOS
    EXPECT_EQ(SysSlotGet(rt, 8), 2);   // _DEVPAG
    // A reset takes the geometry from the variables.
    SysSlotSet(rt, 4, 10);
    SysSlotSet(rt, 5, 0);
    DeviceReset(rt, d);
    EXPECT_EQ(d.linesPerPage, 10);
    EXPECT_EQ(d.width, 0);
    EXPECT_EQ(DeviceClose(rt, d), ST_OK);
}

struct GotoCase {
    const char* device;
    int line, column;      // asked for
    int wantPage, wantLine, wantColumn;
    const char* written;  // from line 1, column 1 of page 1
};

TEST_F(DeviceFixture, GotoWritesLineEndsAndBlanksAndAlwaysEnds) {
    const GotoCase cases[] = {
        {"/LP=66 /WD=80", 5, 10, 1, 5, 10, "\r\n\r\n\r\n\r\n         "},
        {"/LP=0 /WD=0", 3, 1, 1, 3, 1, "\r\n\r\n"},
        {"/LP=3 /WD=80", 5, 2, 2, 2, 2, "\r\n\r\n\r\n\r\n "},        // next page, line 5 - 3
        {"/LP=3 /WD=80", 3003, 1, 2, 3, 1, "\r\n\r\n\r\n\r\n\r\n"},  // far past the page: modulo
        {"/LP=0 /WD=10", 1, 25, 1, 2, 5, "\r\n    "},                 // next line, column 25 - 20
        {"/LP=0 /WD=10", 1, 30000, 1, 2, 10, "\r\n         "},        // far past the width: modulo
        {"/LP=5 /WD=10", 1, 0, 1, 1, 1, ""},                         // column 0 counts as 1
        {"/LP=5 /WD=10", 0, 0, 1, 1, 1, ""},
    };
    int n = 0;
    for (const GotoCase& c : cases) {
        SCOPED_TRACE(c.device + std::string(" ") + std::to_string(c.line) + "," + std::to_string(c.column));
        // Each case gets a new file, so its written text can be compared on its own.
        std::string file = "goto" + std::to_string(n++) + ".txt";
        PrintDevice d;
        ASSERT_EQ(Open(Path(file) + " " + c.device, &d), ST_OK);
        ASSERT_EQ(DeviceGoto(rt, d, c.line, c.column), ST_OK);
        EXPECT_EQ(d.page, c.wantPage);
        EXPECT_EQ(d.line, c.wantLine);
        EXPECT_EQ(d.column, c.wantColumn);
        ASSERT_EQ(DeviceClose(rt, d), ST_OK);
        EXPECT_EQ(dir.Read(file), c.written);
    }
}

TEST_F(DeviceFixture, NestedRunsGiveBackTheOuterDeviceVariables) {
    PrintDevice outer, inner;
    ASSERT_EQ(Open(Path("outer.txt") + " /LP=60 /WD=70", &outer), ST_OK);
    ASSERT_EQ(Write(outer, "abc\r\nde"), ST_OK);
    // Opening a second device publishes its own values in the _DEV slots.
    ASSERT_EQ(Open(Path("inner.txt") + " /LP=5 /WD=9", &inner), ST_OK);
    ASSERT_EQ(Write(inner, "\r\n\r\n\r\nxyz"), ST_OK);
    EXPECT_EQ(SysSlotGet(rt, 6), 4);
    // Closing the inner device gives back the outer device's height, width, line and position.
    ASSERT_EQ(DeviceClose(rt, inner), ST_OK);
    EXPECT_EQ(SysSlotGet(rt, 4), 60);
    EXPECT_EQ(SysSlotGet(rt, 5), 70);
    EXPECT_EQ(SysSlotGet(rt, 6), 2);
    EXPECT_EQ(SysSlotGet(rt, 7), 3);
    // After the last device is closed, the slots hold 24 lines and width 80.
    ASSERT_EQ(DeviceClose(rt, outer), ST_OK);
    EXPECT_EQ(SysSlotGet(rt, 4), 24);  // the defaults again
    EXPECT_EQ(SysSlotGet(rt, 5), 80);
}

// ---- Files a device never overwrites, ports that are not there -----------------------------------

TEST_F(DeviceFixture, ApplicationFilesAreRefusedAndKept) {
    // Text shaped like a dictionary file, written into each candidate so that a refused open can
    // be seen to leave it whole.
    const std::string dict = "01**00articles\r\n01 001     8 ACODE\r\n";
    struct Case {
        const char* file;
        bool refused;
    } cases[] = {
        {"QVDICC.DAT", true},     {"ARTICLES.PAN", true}, {"data/articles.FD", true},
        {"data/articles.DIR", true}, {"QVMENU.PMT", true}, {"reports.txt", false},
        {"old.prn", false},       {"NOTES", true},
    };
    // Refused names include the dictionary, files ending .PAN, .FD, .DIR and .PMT even in a
    // subdirectory, and a name with no extension, while .txt and .prn files are opened and
    // emptied.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        dir.Write(c.file, dict);
        PrintDevice d;
        StatusCode st = Open(Path(c.file), &d);
        if (c.refused) {
            EXPECT_EQ(st, ST_PERMISSIONDENIED);
            // The detail names the file, but for the data/ cases only the base name is looked for.
            EXPECT_NE(Detail().find(c.file[0] == 'd' ? "articles" : c.file), std::string::npos) << Detail();
            EXPECT_EQ(dir.Read(c.file), dict);
            // Closing a device whose open was refused still returns ST_OK.
            EXPECT_EQ(DeviceClose(rt, d), ST_OK);
        } else {
            ASSERT_EQ(st, ST_OK);
            ASSERT_EQ(DeviceClose(rt, d), ST_OK);
            EXPECT_EQ(dir.Read(c.file), "");
        }
    }
    // A port redirected to the dictionary is refused too.
    dir.Write("QVDICC.DAT", dict);
    // A port redirected to the dictionary is judged by the file it would write.
    SetVar("LPT1$", Path("QVDICC.DAT"));
    {
        PrintDevice d;
        EXPECT_EQ(Open("LPT1", &d), ST_PERMISSIONDENIED);
        EXPECT_EQ(dir.Read("QVDICC.DAT"), dict);
    }
    // Data files are refused wherever they lie.
    TempDir other;
    // An .NDX file is refused outside the working directory too.
    other.Write("stock.NDX", dict);
    PrintDevice d;
    EXPECT_EQ(Open(other.inside("stock.NDX"), &d), ST_PERMISSIONDENIED);
    EXPECT_EQ(other.Read("stock.NDX"), dict);
}

TEST_F(DeviceFixture, AFileIsReplacedOnlyOnceItIsOpen) {
    TempDir other;
    auto file = other.Write("locked.txt", "kept\r\n");
    // Leaves only read permission for the owner and the group.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    // Whoever may still write it (the superuser) replaces it; anyone else
    // fails to open it and finds it as it was.
    bool writable = static_cast<bool>(std::ofstream(file, std::ios::app));
    PrintDevice d;
    StatusCode st = Open(other.inside("locked.txt"), &d);
    if (writable) {
        EXPECT_EQ(st, ST_OK);
        EXPECT_EQ(DeviceClose(rt, d), ST_OK);
        EXPECT_EQ(other.Read("locked.txt"), "");
    } else {
        EXPECT_EQ(st, ST_FILENOTFOUND);
        EXPECT_EQ(other.Read("locked.txt"), "kept\r\n");
    }
    // Gives the owner full rights back afterwards.
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

TEST_F(DeviceFixture, PortsThatAreNotThereFailWithoutMakingFiles) {
    // Runs in the temporary directory, so any file a failed open made would show up there.
    ScopedCwd cwd(dir.path());
    PrintDevice d;
    // No machine of the tests has a sixth printer port.
    EXPECT_EQ(Open("LPT6", &d), ST_FILENOTFOUND);
    // LPT6 is looked for as /dev/usb/lp5, and the detail names that path.
    EXPECT_NE(Detail().find("/dev/usb/lp5"), std::string::npos) << Detail();
    // A bare LPT with no number fails the same way.
    EXPECT_EQ(Open("LPT", &d), ST_FILENOTFOUND);
    EXPECT_EQ(std::filesystem::exists(dir.path() / "LPT6"), false);
    EXPECT_EQ(std::filesystem::exists(dir.path() / "LPT"), false);
    // The redirection reads only the variable of exactly that name.
    SetVar("LPT5$", Path("five.prn"));
    // LPT5$ does not redirect LPT6.
    EXPECT_EQ(Open("LPT6", &d), ST_FILENOTFOUND);
    ASSERT_EQ(Open("LPT5", &d), ST_OK);
    EXPECT_EQ(DeviceClose(rt, d), ST_OK);
    EXPECT_EQ(std::filesystem::exists(dir.path() / "five.prn"), true);
}

TEST_F(DeviceFixture, PrintToFileModeAndLinuxPrinterNamesGoToUnixprn) {
    ScopedCwd cwd(dir.path());
    WithPrinters();
    // lp0 and usb4 write into unixprn.txt in the working directory using printer 0, which sends no
    // sequences.
    for (const char* name : {"lp0", "usb4"}) {
        PrintDevice d;
        ASSERT_EQ(Open(name, &d), ST_OK) << name;
        ASSERT_EQ(Write(d, "\xE9\r\n"), ST_OK);
        EXPECT_EQ(DeviceEnd(rt, d), ST_OK);
    }
    // PRNTOFILE sends LPT1 and the serial port to the same file, each run added after the last.
    // LPT1 uses printer 1, so its text sits between the resets and Seq(1).
    SlotSet(rt, 0, CFG_COMMANDLINE, NormaliseCommandLine(rt, TextFromC("rubrella /MODE:PRNTOFILE")));
    PrintDevice d;
    ASSERT_EQ(Open("LPT1", &d), ST_OK);
    ASSERT_EQ(Write(d, "\xE9\r\n"), ST_OK);
    EXPECT_EQ(DeviceEnd(rt, d), ST_OK);
    ASSERT_EQ(Open("COM1:9600,8,N,1", &d), ST_OK);
    ASSERT_EQ(Write(d, "\xF1\r\n"), ST_OK);
    EXPECT_EQ(DeviceEnd(rt, d), ST_OK);
    // Printer 0 for lp0, usb4 and COM1 (no sequences); printer 1 for LPT1.
    EXPECT_EQ(dir.Read("unixprn.txt"),
              "\x82\r\n\x82\r\n" + Resets() + "\x82\r\n" + Seq(1) + Resets() + "\xA4\r\n");
}

// ---- Failures ---------------------------------------------------------------------------------------

TEST_F(DeviceFixture, DevicesThatAreNotAvailableFailAtOpen) {
    struct Case {
        const char* device;
        StatusCode status;
        const char* detail;
    } cases[] = {
        {"report.pdf", ST_FEATUREREMOVED, "Pdf_DevInit"},
        // COM1$ names a port that is not there.
        {"COM1:9600,8,N,1", ST_DEVICETIMEOUT, "COM1: (no-such-tty)"},
    };
    // COM1$ names a device path that does not exist, so opening COM1 gives ST_DEVICETIMEOUT.
    SetVar("COM1$", "no-such-tty");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        // An earlier error is recorded first, and the detail compared afterwards must be this
        // open's own.
        RecordError(rt, 2, 0, 0, 0);
        PrintDevice d;
        EXPECT_EQ(Open(c.device, &d), c.status);
        EXPECT_EQ(Detail(), c.detail);
        // A failed open leaves the device closed: a write then gives ST_FILENOTINIT and the finish
        // gives ST_OK.
        EXPECT_FALSE(d.open);
        EXPECT_EQ(DeviceWrite(rt, d, TextFromC("x")), ST_FILENOTINIT);
        EXPECT_EQ(DeviceEnd(rt, d), ST_OK);
    }
}

TEST_F(DeviceFixture, FinishAndCloseReportTheirFailure) {
    // /dev/full opens, but every write to it fails for lack of space; the test needs it and fails
    // on a system without it.
    if (!std::filesystem::exists("/dev/full")) GTEST_FAIL() << "/dev/full is needed";
    WithPrinters();
    // A write that fails stops the device; the run's end reports it.
    PrintDevice d;
    ASSERT_EQ(Open("/dev/full", &d), ST_OK);
    // The first failed write stops the device, and later writes and the finish report the same
    // status.
    EXPECT_EQ(Write(d, "abc\r\n"), ST_DEVICEIOERROR);
    EXPECT_EQ(Write(d, "more"), ST_DEVICEIOERROR);
    EXPECT_EQ(DeviceEnd(rt, d), ST_DEVICEIOERROR);
    // A port whose resets cannot be sent.
    SetVar("LPT1$", "/dev/full");
    // A port sends its resets on opening, so with LPT1 redirected to /dev/full the open itself
    // fails and the device stays closed.
    EXPECT_EQ(Open("LPT1", &d), ST_DEVICEIOERROR);
    EXPECT_FALSE(d.open);
    // Viewing a text file is not available: the finish says so, the file is closed.
    ASSERT_EQ(Open(Path("view.txt") + " /VW=Y", &d), ST_OK);
    EXPECT_TRUE(d.view);
    // Asking to view a text file finishes with ST_FEATUREREMOVED after the file is closed.
    EXPECT_EQ(DeviceEnd(rt, d), ST_FEATUREREMOVED);
    EXPECT_FALSE(d.open);
    // The run's own failure comes first.
    ASSERT_EQ(Open(Path("view.txt") + " /VW=Y", &d), ST_OK);
    // A status passed to DeviceEnd is returned ahead of ST_FEATUREREMOVED.
    EXPECT_EQ(DeviceEnd(rt, d, ST_BADINPUTDATA), ST_BADINPUTDATA);
    ASSERT_EQ(Open(Path("view.txt") + " /VW=N", &d), ST_OK);
    EXPECT_FALSE(d.view);
    EXPECT_EQ(DeviceEnd(rt, d), ST_OK);
    // DeviceEnd has already closed the file, so this second close does nothing and returns ST_OK.
    EXPECT_EQ(DeviceClose(rt, d), ST_OK);  // closing again does nothing
}

}  // namespace
}  // namespace tessera
