/*
 * Tests file streams, line reading, whole-file reads and writes, line loading into the kLineQueue
 * table, and the settings stack. Each test builds its files in a TempDir and uses a fresh
 * CoreRuntime; CoreRuntime(4) gives a 4 KB string area, so out-of-memory paths can be reached.
 * ReadAllLines reads a stream the way a caller loops over lines, and Queue copies a table out so
 * whole results can be compared. Failures show up as 0xFFFF, kReadFailed or a failed TextRef, plus
 * the error location and detail text the tests inspect.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/slots.h"
#include "core/streams.h"
#include "core/textops.h"
#include "tests/support.h"
#include "tests/tempdir.h"

using namespace tessera;
using tessera::testing::ScopedCwd;
using tessera::testing::TempDir;

namespace {

TextRef T(const std::string& s) { return TextView(s); }

// Reads until the first failed line and accepts only ST_DISKIO as the end, so any other failure in
// the middle of a file fails the test. If the open fails, an empty list is returned.
std::vector<std::string> ReadAllLines(Runtime& rt, const std::string& path) {
    std::vector<std::string> lines;
    std::uint16_t s = StreamOpen(rt, T(path), OPEN_NO_UPDATE);
    EXPECT_TRUE(StreamOk(s)) << path;
    if (!StreamOk(s)) return lines;
    while (true) {
        // The mark is taken before each read and released only after the line is copied into a
        // std::string, because the view points into area that the release gives back. The area is
        // therefore reclaimed on every turn.
        AreaMark m = TakeMark(rt);
        TextRef line = StreamReadLine(rt, s);
        if (!line.ok()) {
            EXPECT_EQ(TextStatus(line), ST_DISKIO);
            break;
        }
        lines.emplace_back(line.view());
        ReleaseToMark(rt, m);
    }
    StreamClose(rt, s);
    return lines;
}

// Copies every entry of a table, kLineQueue by default, in index order.
std::vector<std::string> Queue(Runtime& rt, int table = kLineQueue) {
    std::vector<std::string> out;
    for (std::uint16_t i = 0; i < SlotCount(rt, table); ++i) out.emplace_back(SlotGet(rt, table, i).view());
    return out;
}

using Lines = std::vector<std::string>;

}  // namespace

// CR LF, a lone LF and a lone CR each end a line, and a last line needs no end. A line holding one
// 0x1A is dropped, while two are kept as text. longX is 511 bytes, so in "longX\r\ny" the CR is
// byte 512 and the LF is the first byte of the next chunk, yet the pair still ends one line.
TEST(StreamLines, LineEnds) {
    CoreRuntime rt;
    TempDir dir;
    std::string longX(511, 'x');
    struct Case {
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"A\r\nB\nC", {"A", "B", "C"}},
        {"A\rB\r\n\r\nC\n", {"A", "B", "", "C"}},
        {"A\n\nB\r\r", {"A", "", "B", ""}},
        {"A\n\rB", {"A", "", "B"}},  // LF then CR: two line ends
        {"", {}},
        {"\r\n", {""}},
        {"A\r\n\x1A\r\nB", {"A", "B"}},  // an end-of-file mark line is skipped
        {"A\n\x1A", {"A"}},
        {"A\n\x1A\x1A", {"A", "\x1A\x1A"}},
        // A CR at the end of a 512-byte chunk with its LF in the next one.
        {longX + "\r\ny", {longX, "y"}},
        {longX + "\ry", {longX, "y"}},
        {longX + "x\r\ny", {longX + "x", "y"}},
        {std::string(1500, 'z') + "\n" + "end", {std::string(1500, 'z'), "end"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A distinct file per case lets a failing expectation name its case.
        std::string name = "f" + std::to_string(n++) + ".txt";
        dir.Write(name, c.bytes);
        EXPECT_EQ(ReadAllLines(rt, dir.inside(name)), c.lines) << name;
    }
}

TEST(StreamLines, ConsoleStreams) {
    CoreRuntime rt;
    // Only OPEN_WRITE on "CON" gives entry 1; every other mode gives entry 0. Entry 0 reports size
    // 0xFFFF and position 0, and closing entry 1 leaves its handle at 1.
    EXPECT_EQ(StreamOpen(rt, T("CON"), OPEN_WRITE), 1);
    EXPECT_EQ(StreamOpen(rt, T("CON"), 0), 0);
    EXPECT_EQ(StreamOpen(rt, T("CON"), OPEN_WRITE | OPEN_NO_UPDATE), 0);
    EXPECT_EQ(StreamOpen(rt, T("CON"), OPEN_APPEND), 0);
    EXPECT_EQ(StreamSize(rt, 0), 0xFFFFu);
    EXPECT_EQ(StreamPos(rt, 0), 0u);
    StreamClose(rt, 1);  // never closed
    EXPECT_EQ(rt.streams.entry[1].handle, 1);
}

TEST(StreamLines, StandardInputReadsByteByByte) {
    CoreRuntime rt;
    TempDir dir;
    dir.Write("in.txt", "one\r\ntwo\rthree\n\x1A\nfour");
    std::uint16_t s = StreamOpen(rt, T(dir.inside("in.txt")), OPEN_NO_UPDATE);
    ASSERT_TRUE(StreamOk(s));
    // Stand the file in for standard input.
    int saved = rt.streams.entry[0].handle;
    // Entry 0 takes the file's handle, so the reads go through the standard-input path, which
    // reads byte by byte; the line-end rules and the 0x1A line skip match the chunked reader. The
    // handle is restored before closing s.
    rt.streams.entry[0].handle = rt.streams.entry[s].handle;
    Lines got;
    for (TextRef l; (l = StreamReadLine(rt, 0)).ok();) got.emplace_back(l.view());
    EXPECT_EQ(got, (Lines{"one", "two", "three", "four"}));
    rt.streams.entry[0].handle = saved;
    StreamClose(rt, s);
}

TEST(StreamOpen, MissingFilesAndNames) {
    CoreRuntime rt;
    TempDir dir;
    std::string missing = dir.inside("new.dat");
    // Mode 0 opens for read and write and creates a missing file empty without recording an error.
    // OPEN_NO_UPDATE instead fails, recording the code, MOD_STREAMS and the name as detail.
    std::uint16_t s = StreamOpen(rt, T(missing), 0);  // read and write: made empty
    ASSERT_TRUE(StreamOk(s));
    EXPECT_EQ(StreamSize(rt, s), 0u);
    StreamClose(rt, s);
    EXPECT_EQ(ErrorLocationGet(rt).code, 0);

    std::string other = dir.inside("other.dat");
    EXPECT_EQ(StreamOpen(rt, T(other), OPEN_NO_UPDATE), ST_FILENOTFOUND);
    EXPECT_EQ(ErrorLocationGet(rt).code, ST_FILENOTFOUND);
    EXPECT_EQ(ErrorLocationGet(rt).module, MOD_STREAMS);
    EXPECT_EQ(ErrorDetail(rt).view(), other);
    // A second failure appends its name after a CR LF.
    EXPECT_EQ(StreamOpen(rt, T(dir.inside("x")), OPEN_NO_UPDATE), ST_FILENOTFOUND);
    EXPECT_EQ(ErrorDetail(rt).view(), other + "\r\n" + dir.inside("x"));

    ClearErrorDetail(rt);
    // OPEN_NO_RECORD fails the same way but adds nothing to the detail.
    EXPECT_EQ(StreamOpen(rt, T(dir.inside("y")), OPEN_NO_UPDATE | OPEN_NO_RECORD), ST_FILENOTFOUND);
    EXPECT_EQ(ErrorDetail(rt).view(), "");

    std::string tooLong(kStreamNameMax + 1, 'a');
    // Names longer than kStreamNameMax and empty names give ST_BADINPUTDATA. A failed name keeps
    // ST_BADEXPRESION, but ST_USERCANCELED becomes ST_BADINPUTDATA.
    EXPECT_EQ(StreamOpen(rt, T(tooLong), 0), ST_BADINPUTDATA);
    EXPECT_EQ(ErrorDetail(rt).view(), tooLong);
    EXPECT_EQ(StreamOpen(rt, T(""), 0), ST_BADINPUTDATA);
    EXPECT_EQ(StreamOpen(rt, TextFail(ST_BADEXPRESION), 0), ST_BADEXPRESION);
    EXPECT_EQ(StreamOpen(rt, TextFail(ST_USERCANCELED), 0), ST_BADINPUTDATA);
    EXPECT_EQ(StreamOpen(rt, T(dir.inside()), OPEN_NO_UPDATE), ST_FILENOTFOUND);  // a folder
}

TEST(StreamOpen, NulBytesNeverShortenTheName) {
    CoreRuntime rt;
    TempDir dir;
    // Working in dir means a name cut at the NUL would create "a" here, so the missing file proves
    // the whole 3-byte name was used.
    ScopedCwd cwd(dir.path());
    std::string name("a\0b", 3);
    EXPECT_EQ(StreamOpen(rt, T(name), 0), ST_FILENOTFOUND);
    EXPECT_EQ(FileWrite(rt, T(name), 0, "x", 1), 0xFFFF);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "a"));
}

TEST(StreamOpen, FortyEntries) {
    CoreRuntime rt;
    TempDir dir;
    std::vector<std::uint16_t> open;
    // Opened files take entries 3 to 39, 37 in all, and the next open fails with ST_DATAOUTBOUND.
    // The console still opens because it takes no entry, and after entry 10 is closed it is the
    // lowest free one and is reused.
    for (int i = 0; i < 37; ++i) {
        std::uint16_t s = StreamOpen(rt, T(dir.inside("f" + std::to_string(i))), 0);
        ASSERT_TRUE(StreamOk(s));
        EXPECT_EQ(s, 3 + i);
        open.push_back(s);
    }
    EXPECT_EQ(StreamOpen(rt, T(dir.inside("one-more")), 0), ST_DATAOUTBOUND);
    EXPECT_EQ(ErrorLocationGet(rt).code, ST_DATAOUTBOUND);
    EXPECT_EQ(StreamOpen(rt, T("CON"), OPEN_WRITE), 1);  // the console needs no entry
    StreamClose(rt, 10);
    EXPECT_EQ(StreamOpen(rt, T(dir.inside("again")), 0), 10);  // the lowest free entry
    for (std::uint16_t s : open) StreamClose(rt, s);
}

TEST(StreamRead, BlocksAndPositions) {
    CoreRuntime rt;
    TempDir dir;
    std::string bytes(70000, '\0');
    // The repeating alphabet lets any offset's bytes be checked against bytes.substr.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    dir.Write("big.bin", bytes);
    std::uint16_t s = StreamOpen(rt, T(dir.inside("big.bin")), OPEN_NO_UPDATE);
    ASSERT_TRUE(StreamOk(s));
    EXPECT_EQ(StreamSize(rt, s), 70000u);
    char buf[2000];
    // Arguments are position, count, buffer and buffer size. A zero count at 0 reads nothing, but
    // position 70000 equals the size and fails even though nothing is asked for.
    EXPECT_EQ(StreamRead(rt, s, 0, 0, buf, sizeof buf), 0);
    EXPECT_EQ(StreamRead(rt, s, 70000, 0, buf, sizeof buf), kReadFailed);
    // Offset 65535 is a position like any other.
    ASSERT_EQ(StreamRead(rt, s, 65535, 3, buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), bytes.substr(65535, 3));
    EXPECT_EQ(StreamPos(rt, s), 65538u);
    // kStreamHere continues from the position the last read left, 65538.
    ASSERT_EQ(StreamRead(rt, s, kStreamHere, 1500, buf, sizeof buf), 1500);
    EXPECT_EQ(std::string(buf, 1500), bytes.substr(65538, 1500));
    // Only 10 bytes remain, so the read is cut to them and the stream is left at its end; seeking
    // to 5 clears that state.
    EXPECT_EQ(StreamRead(rt, s, 69990, 100, buf, sizeof buf), 10);  // cut at the end
    EXPECT_EQ(StreamAtEnd(rt, s), 1);
    // Asking for more than the buffer holds fails before any read.
    EXPECT_EQ(StreamRead(rt, s, 0, 100, buf, 50), kReadFailed);  // buffer too small
    EXPECT_EQ(StreamSeek(rt, s, 5), 0);
    EXPECT_EQ(StreamAtEnd(rt, s), 0);
    StreamClose(rt, s);
    EXPECT_EQ(StreamRead(rt, s, 0, 1, buf, sizeof buf), kReadFailed);
    EXPECT_EQ(StreamSeek(rt, s, 0), ST_DISKIO);
}

TEST(StreamRead, LongLinesFailWithTheName) {
    CoreRuntime rt;
    TempDir dir;
    std::string huge(70000, 'h');
    std::string exact(65535, 'e');
    // The file holds "first", a 70000-byte line, a 65535-byte line ending in LF, and "last".
    dir.Write("long.txt", "first\r\n" + huge + "\r\n" + exact + "\nlast");
    std::string name = dir.inside("long.txt");
    std::uint16_t s = StreamOpen(rt, T(name), OPEN_NO_UPDATE);
    ASSERT_TRUE(StreamOk(s));
    EXPECT_EQ(StreamReadLine(rt, s).view(), "first");
    // The too-long line fails with ST_STRINGTOOLONG under MOD_STREAMS and names the file. The
    // stream moves past it, so the next read returns the 65535-byte line whole.
    TextRef bad = StreamReadLine(rt, s);
    EXPECT_EQ(TextStatus(bad), ST_STRINGTOOLONG);
    EXPECT_EQ(ErrorLocationGet(rt).code, ST_STRINGTOOLONG);
    EXPECT_EQ(ErrorLocationGet(rt).module, MOD_STREAMS);
    EXPECT_EQ(ErrorDetail(rt).view(), name);
    // The long line is skipped; a line of exactly 65535 bytes still reads.
    TextRef full = StreamReadLine(rt, s);
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full.n, 65535);
    EXPECT_EQ(StreamReadLine(rt, s).view(), "last");
    // The 16-bit reader reports a line that does not fit its buffer.
    char small[10];
    EXPECT_EQ(StreamRead(rt, s, 0, kReadLine, small, 3), kReadFailed);  // "first" needs 5
    StreamClose(rt, s);

    // The loader takes nothing from such a file.
    SlotPush(rt, kLineQueue, T("before"));
    // FileLoadLines reports 0xFFFF for this file and queues nothing, so "before" stays alone.
    EXPECT_EQ(FileLoadLines(rt, T(name)), 0xFFFF);
    EXPECT_EQ(Queue(rt), (Lines{"before"}));
}

TEST(StreamRead, LineLongerThanTheAreaRoom) {
    CoreRuntime rt(4);  // a 4 KB string area
    TempDir dir;
    dir.Write("l.txt", std::string(6000, 'q') + "\nok");
    std::uint16_t s = StreamOpen(rt, T(dir.inside("l.txt")), OPEN_NO_UPDATE);
    ASSERT_TRUE(StreamOk(s));
    // 6000 bytes do not fit the 4 KB area, so the read fails with ST_OUTOFMEMORY; the line is
    // passed over and "ok" follows.
    EXPECT_EQ(TextStatus(StreamReadLine(rt, s)), ST_OUTOFMEMORY);
    EXPECT_EQ(StreamReadLine(rt, s).view(), "ok");
    StreamClose(rt, s);
}

TEST(StreamWrite, ChunksAndConsole) {
    CoreRuntime rt;
    TempDir dir;
    std::uint16_t s = StreamOpen(rt, T(dir.inside("w.txt")), OPEN_WRITE);
    ASSERT_TRUE(StreamOk(s));
    std::string text(1300, 'w');
    EXPECT_EQ(StreamWrite(rt, s, kStreamEnd, text.data(), 1300), 1300);
    // Writing at offset 0 overwrites the first two bytes instead of inserting, so the file ends as
    // "AB", 1298 'w's and "end", 1303 bytes.
    EXPECT_EQ(StreamWrite(rt, s, 0, "AB", 2), 2);
    // StreamWriteText returns 0 or a status, whereas StreamWrite returns the byte count or 0xFFFF.
    EXPECT_EQ(StreamWriteText(rt, s, kStreamEnd, T("end")), 0);
    EXPECT_EQ(StreamWriteText(rt, s, kStreamEnd, TextFail(ST_BADEXPRESION)), ST_BADEXPRESION);
    EXPECT_EQ(StreamWrite(rt, s, kStreamEnd, nullptr, 3), 0xFFFF);
    StreamClose(rt, s);
    EXPECT_EQ(dir.Read("w.txt"), "AB" + std::string(1298, 'w') + "end");
    // Entry 77 and entry 20, which is not open, both fail with 0xFFFF.
    EXPECT_EQ(StreamWrite(rt, 77, 0, "x", 1), 0xFFFF);
    EXPECT_EQ(StreamWrite(rt, 20, 0, "x", 1), 0xFFFF);  // not open
}

TEST(WholeFiles, WriteReadAndReplace) {
    CoreRuntime rt;
    TempDir dir;
    std::string path = dir.inside("whole.txt");
    TextRef name = T(path);
    EXPECT_EQ(FileWrite(rt, name, kFileAppend, "Hello\r\n", 7), 7);
    EXPECT_EQ(FileWrite(rt, name, kFileAppend, "World\n", 6), 6);
    // Two appends of 7 and 6 bytes give 13.
    EXPECT_EQ(FileSize(rt, name), 13u);
    EXPECT_EQ(FileReadPart(rt, name, 0).view(), "Hello\r\nWorld\n");
    EXPECT_EQ(FileReadPart(rt, name, 7, 5).view(), "World");
    EXPECT_EQ(FileReadPart(rt, name, 13, 0).view(), "");
    // Asking for 8 bytes at offset 10, where only 3 remain, fails with ST_UNDEFINED instead of
    // returning a short text.
    EXPECT_EQ(TextStatus(FileReadPart(rt, name, 10, 8)), ST_UNDEFINED);  // short
    // Both CR LF and LF end a line, and the separator follows every line, the last included.
    EXPECT_EQ(FileReadJoined(rt, name, T("|")).view(), "Hello|World|");
    // Mode 0 overwrites from the start without truncating, so "H" becomes "J"; kFileReplace
    // truncates the file to the new bytes, and a zero-length write fails with 0xFFFF.
    EXPECT_EQ(FileWrite(rt, name, 0, "J", 1), 1);
    EXPECT_EQ(FileReadPart(rt, name, 0, 5).view(), "Jello");
    EXPECT_EQ(FileWrite(rt, name, kFileReplace, "new", 3), 3);
    EXPECT_EQ(dir.Read("whole.txt"), "new");
    EXPECT_EQ(FileWrite(rt, name, 0, "x", 0), 0xFFFF);
    EXPECT_EQ(FileWriteCheck(rt, name, kFileAppend, "!", 1), 0);
    EXPECT_EQ(FileWriteCheck(rt, T(dir.inside()), 0, "!", 1), ST_FILEIO);  // a folder
    EXPECT_EQ(FileSize(rt, T(dir.inside("none"))), 0u);
    EXPECT_EQ(TextStatus(FileReadPart(rt, T(dir.inside("none")), 0)), ST_UNDEFINED);
    EXPECT_EQ(FileRename(rt, name, T(dir.inside("renamed.txt"))), 0);
    // The upper-case name deletes "renamed.txt", so the match ignores case; the second delete then
    // finds nothing.
    EXPECT_EQ(FileDelete(rt, T(dir.inside("RENAMED.TXT"))), 0);
    EXPECT_EQ(FileDelete(rt, T(dir.inside("renamed.txt"))), ST_UNDEFINED);
}

TEST(WholeFiles, ReadPartLimits) {
    CoreRuntime rt;
    TempDir dir;
    dir.Write("big", std::string(70000, 'b'));
    std::string name = dir.inside("big");
    // A whole read of 70000 bytes fails and names the file. The last 4 bytes and a 65534-byte part
    // both read.
    EXPECT_EQ(TextStatus(FileReadPart(rt, T(name), 0)), ST_STRINGTOOLONG);
    EXPECT_EQ(ErrorDetail(rt).view(), name);
    EXPECT_EQ(FileReadPart(rt, T(name), 70000 - 4).view(), "bbbb");
    EXPECT_EQ(FileReadPart(rt, T(name), 0, 65534).n, 65534);
    CoreRuntime small(4);
    // 8000 bytes exceed the 4 KB area of small, giving ST_OUTOFMEMORY.
    EXPECT_EQ(TextStatus(FileReadPart(small, T(name), 0, 8000)), ST_OUTOFMEMORY);
}

TEST(LoadLines, KindsAndSelectors) {
    CoreRuntime rt;
    TempDir dir;
    struct Case {
        int kind;
        int selector;
        std::string bytes;
        Lines taken;
    } cases[] = {
        {0, 0, "a\r\nb\r\n", {"a", "b"}},
        {0, 3, "a\r\nb\r\n", {}},
        {1, 1, "01 one\r\n02 two\r\n 1 uno\r\n1\r\n", {"one", "uno", ""}},
        {2, 5, "[05 text]\r\n[06 x]\r\n", {" text"}},
        {3, 120, "0120 help text\r\n0121 other\r\n120\r\n", {"help text", ""}},
        {4, 7, "07abc\r\n 7def\r\n", {"abc", "def"}},
        {5, 0, "a\r\nb\r\n", {"a", "b"}},
        {6, 12, "00012 whole\r\n12\r\n", {"00012 whole", "12"}},
        {9, 0, "a\r\n", {"a"}},  // unknown kinds read as kind 0
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "k" + std::to_string(n++);
        dir.Write(name, c.bytes);
        // The return value is the number of lines queued, or 0xFFFF when none are. Kind 1 takes
        // lines whose two-character number matches and drops the number and one space, so "1"
        // gives "". Kind 2 takes "[05 text]" as " text", kind 3 uses four digits, kind 4 drops two
        // characters with no space, and kind 6 keeps matching lines whole. With kind 0, selector 0
        // takes every line but selector 3 takes none of these.
        std::uint16_t got = FileLoadLines(rt, T(dir.inside(name)), c.kind, c.selector);
        EXPECT_EQ(got, c.taken.empty() ? 0xFFFF : c.taken.size()) << name;
        EXPECT_EQ(Queue(rt), c.taken) << name;
        // The queue is emptied, so each case sees only its own lines.
        SlotTruncate(rt, kLineQueue, 0);
    }
}

TEST(LoadLines, SearchesTheDefaultFolders) {
    CoreRuntime rt;
    TempDir dir;
    TempDir elsewhere;
    ScopedCwd cwd(elsewhere.path());
    dir.Write("apps/QVMENU.PMT", "line1\r\nline2");
    std::string folders = dir.inside("none") + "," + dir.inside("apps");
    // Entry 5 of table 0 holds a comma-separated folder list; the first folder does not exist and
    // is passed over. The lower-case name finds "QVMENU.PMT", so the lookup ignores case.
    ASSERT_EQ(SlotSet(rt, 0, 5, T(folders)), 0);
    EXPECT_EQ(FileLoadLines(rt, T("qvmenu.pmt")), 2);
    EXPECT_EQ(Queue(rt), (Lines{"line1", "line2"}));
    EXPECT_EQ(FileLoadLines(rt, T("MISSING.PMT")), 0xFFFF);
    EXPECT_EQ(ErrorLocationGet(rt).code, 0);  // a name not found is not recorded
    // A name with a folder is not searched elsewhere.
    EXPECT_EQ(FileLoadLines(rt, T("sub\\QVMENU.PMT")), 0xFFFF);
    // A file in the current folder comes first.
    elsewhere.Write("QVMENU.PMT", "local");
    // The queue is emptied first, so only the current folder's single line "local" can appear.
    SlotTruncate(rt, kLineQueue, 0);
    EXPECT_EQ(FileLoadLines(rt, T("QVMENU.PMT")), 1);
    EXPECT_EQ(Queue(rt), (Lines{"local"}));
}

TEST(LoadLines, FullTableTakesItsLinesBack) {
    CoreRuntime rt;
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 3000; ++i) bytes += "l\r\n";  // more lines than the slots hold
    dir.Write("many", bytes);
    ASSERT_EQ(SlotPush(rt, kLineQueue, T("keep")), 0);
    // 3000 lines overflow the slot tables partway, so the load fails and takes back every line it
    // had queued, leaving only "keep".
    EXPECT_EQ(FileLoadLines(rt, T(dir.inside("many"))), 0xFFFF);
    EXPECT_EQ(Queue(rt), (Lines{"keep"}));
}

TEST(Settings, PushJoinsTheFileLines) {
    CoreRuntime rt;
    TempDir dir;
    dir.Write("QXFONT.PPN", "26;9;BOLD;Courier New\r\nsecond\r\n");
    ASSERT_EQ(SlotPush(rt, kLineQueue, T("pending")), 0);
    // The file's two lines are joined with ':' by default, or with the given separator, and pushed
    // onto kSettingsStack; the return value is the line count.
    EXPECT_EQ(SettingsPush(rt, T(dir.inside("QXFONT.PPN"))), 2);
    EXPECT_EQ(SlotTop(rt, kSettingsStack).view(), "26;9;BOLD;Courier New:second");
    EXPECT_EQ(Queue(rt), (Lines{"pending"}));  // lines already queued are left alone
    EXPECT_EQ(SettingsPush(rt, T(dir.inside("QXFONT.PPN")), ';'), 2);
    EXPECT_EQ(SlotTop(rt, kSettingsStack).view(), "26;9;BOLD;Courier New;second");
    EXPECT_EQ(SettingsPop(rt), 0);
    EXPECT_EQ(SlotCount(rt, kSettingsStack), 1);
    // A missing file pushes nothing unless the third argument is true, in which case an empty
    // entry is pushed, taking the stack from 1 to 2.
    EXPECT_EQ(SettingsPush(rt, T(dir.inside("NONE.PPN"))), 0xFFFF);
    EXPECT_EQ(SlotCount(rt, kSettingsStack), 1);
    EXPECT_EQ(SettingsPush(rt, T(dir.inside("NONE.PPN")), ':', true), 0xFFFF);
    EXPECT_EQ(SlotCount(rt, kSettingsStack), 2);
    EXPECT_EQ(SlotTop(rt, kSettingsStack).view(), "");
}

TEST(Settings, JoinAndInclude) {
    CoreRuntime rt;
    TempDir dir;
    dir.Write("inc.txt", "i1\r\ni2\r\n");
    for (const char* l : {"a", "b", "c"}) SlotPush(rt, kLineQueue, TextFromC(l));
    // The file's lines go in front of the queued ones, and the count is returned; a missing file
    // leaves the queue as it was.
    EXPECT_EQ(LinesInclude(rt, T(dir.inside("inc.txt")), 3), 2);
    EXPECT_EQ(Queue(rt), (Lines{"i1", "i2", "a", "b", "c"}));
    EXPECT_EQ(LinesInclude(rt, T(dir.inside("missing.txt")), 5), 0xFFFF);
    EXPECT_EQ(Queue(rt), (Lines{"i1", "i2", "a", "b", "c"}));
    // LinesJoin removes that many lines from the front of the queue; asking for 10 with 3 left
    // takes those 3, and an empty queue gives "". A failed separator keeps its status.
    EXPECT_EQ(LinesJoin(rt, 2, T(", ")).view(), "i1, i2");
    EXPECT_EQ(LinesJoin(rt, 10, T("")).view(), "abc");
    EXPECT_EQ(SlotCount(rt, kLineQueue), 0);
    EXPECT_EQ(LinesJoin(rt, 1, T("-")).view(), "");
    EXPECT_EQ(TextStatus(LinesJoin(rt, 1, TextFail(ST_BADEXPRESION))), ST_BADEXPRESION);
}

TEST(LineParts, ShortLinesStayInBounds) {
    struct Case {
        const char* line;
        int kind;
        int code;
        const char* content;
    } cases[] = {
        {"", 1, 0, ""},      {"5", 1, 5, ""},        {"05", 2, 5, ""},  {"x05", 2, 5, ""},
        {"x05ab", 2, 5, "a"}, {"0003 t", 3, 3, "t"}, {" 3", 3, 3, ""}, {"12", 4, 12, ""},
        {"abc", 0, 0, "abc"}, {"abc", -1, 0, "abc"},
    };
    // These short lines must give a code and content without reading past the end. "x05" reads
    // kind 2's number after one leading character, "x05ab" keeps "a", and kinds 0 and -1 give code
    // 0 and the whole line.
    for (const Case& c : cases) {
        TextRef line = TextFromC(c.line);
        EXPECT_EQ(LineCode(line, c.kind), c.code) << c.line << " " << c.kind;
        EXPECT_EQ(LineContent(line, c.kind).view(), c.content) << c.line << " " << c.kind;
    }
    EXPECT_EQ(TextStatus(LineContent(TextFail(ST_BADEXPRESION), 1)), ST_BADEXPRESION);
    // A failed line gives code 0, and its content keeps the status.
    EXPECT_EQ(LineCode(TextFail(ST_BADEXPRESION), 1), 0);
}

TEST(Streams, BadNumbersAndNullTexts) {
    CoreRuntime rt;
    TextRef bad = TextFail(ST_BADEXPRESION);
    char buf[4];
    // Entries 39, 40 and 0xFFFF are all not open. Each call fails in its own fixed way:
    // kReadFailed, ST_DISKIO, size and position 0, at-end 1, write 0xFFFF, and a close with no
    // effect.
    for (std::uint16_t s : {std::uint16_t(40), std::uint16_t(0xFFFF), std::uint16_t(39)}) {
        EXPECT_EQ(StreamRead(rt, s, 0, 1, buf, sizeof buf), kReadFailed);
        EXPECT_EQ(TextStatus(StreamReadLine(rt, s)), ST_DISKIO);
        EXPECT_EQ(StreamSeek(rt, s, 0), ST_DISKIO);
        EXPECT_EQ(StreamSize(rt, s), 0u);
        EXPECT_EQ(StreamPos(rt, s), 0u);
        EXPECT_EQ(StreamAtEnd(rt, s), 1);
        EXPECT_EQ(StreamWrite(rt, s, 0, "x", 1), 0xFFFF);
        StreamClose(rt, s);
    }
    // A failed name passes its status through the readers. FileWriteCheck gives ST_FILEIO, delete
    // and rename give ST_UNDEFINED, and the loaders give 0xFFFF.
    EXPECT_EQ(TextStatus(FileReadPart(rt, bad, 0)), ST_BADEXPRESION);
    EXPECT_EQ(TextStatus(FileReadJoined(rt, bad, TextFromC(","))), ST_BADEXPRESION);
    EXPECT_EQ(FileWrite(rt, bad, 0, "x", 1), 0xFFFF);
    EXPECT_EQ(FileWriteCheck(rt, bad, 0, "x", 1), ST_FILEIO);
    EXPECT_EQ(FileSize(rt, bad), 0u);
    EXPECT_EQ(FileDelete(rt, bad), ST_UNDEFINED);
    EXPECT_EQ(FileRename(rt, bad, TextFromC("x")), ST_UNDEFINED);
    EXPECT_EQ(FileLoadLines(rt, bad), 0xFFFF);
    EXPECT_EQ(FileLoadLines(rt, TextFromC("x"), 0, 0, 45), 0xFFFF);
    EXPECT_EQ(SettingsPush(rt, bad), 0xFFFF);
    EXPECT_EQ(LinesInclude(rt, bad, 3), 0xFFFF);
}
