/*
 * Tests the path and file helpers, which work on Windows-style paths whatever separators the input
 * uses: joining, picking parts by flag bits, resolving relative parts, folders derived from
 * configuration slots, file search and existence, directory creation, temporary names, environment
 * values, file kinds, date stamps and %NAME% expansion. TempDir supplies scratch folders, and
 * ScopedCwd and ScopedEnv change the current folder or an environment variable for one scope.
 * Forward slashes in inputs come back as backslashes.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"
#include "core/paths.h"
#include "core/slots.h"
#include "core/textops.h"
#include "tests/support.h"
#include "tests/tempdir.h"

using namespace tessera;
using tessera::testing::ScopedCwd;
using tessera::testing::ScopedEnv;
using tessera::testing::TempDir;

namespace {

TextRef T(const std::string& s) { return TextView(s); }
TextRef T(const char* s) { return TextFromC(s); }

void SetSlot(Runtime& rt, int t, int i, const std::string& v) {
    ASSERT_EQ(SlotSet(rt, t, i, TextView(v)), 0);
}

}  // namespace

TEST(PathJoin, Table) {
    CoreRuntime rt;
    struct Case {
        const char* folder;
        const char* name;
        const char* out;
    } cases[] = {
        {"C:\\APP", "DATA\\X.DAT", "C:\\APP\\DATA\\X.DAT"},
        {"C:\\APP\\", "DATA\\X.DAT", "C:\\APP\\DATA\\X.DAT"},
        {"", "DATA\\X.DAT", "DATA\\X.DAT"},
        {"C:\\APP", "", "C:\\APP"},
        {"C:\\APP", "\\X", "C:\\APP\\X"},
        {"C:/APP/", "sub/x.txt", "C:\\APP\\sub\\x.txt"},
        {"C:", "X", "C:\\X"},
    };
    // Exactly one backslash separates the parts. An empty folder gives the name alone, an empty
    // name gives the folder, and a bare drive "C:" still gets a separator.
    for (const Case& c : cases) EXPECT_EQ(PathJoin(rt, T(c.folder), T(c.name)).view(), c.out) << c.folder;
}

TEST(PathParts, Table) {
    CoreRuntime rt;
    struct Case {
        const char* path;
        int flags;
        const char* out;
    } cases[] = {
        {"C:\\DIR.OLD\\FILE", PART_EXT, ""},
        {"C:\\DIR.OLD\\FILE", 7, "C:\\DIR.OLD\\FILE"},
        {"FILE.TXT", 3, ""},
        {"FILE.TXT", PART_NAME, "FILE"},
        {"FILE.TXT", PART_EXT, ".TXT"},
        {"C:\\A\\B\\FILE.TXT", 3, "C:\\A\\B"},
        {"C:\\A\\B\\FILE.TXT", PART_DRIVE, "C:"},
        {"C:\\A\\B\\FILE.TXT", PART_DIR, "\\A\\B"},
        {"C:\\A\\B\\FILE.TXT", 6, "\\A\\B\\FILE"},
        {"C:\\A\\B\\FILE.TXT", 15, "C:\\A\\B\\FILE.TXT"},
        {"C:FILE.TXT", 4, "FILE"},
        {"C:FILE.TXT", 5, "C:\\FILE"},
        {"C:\\FILE", 3, "C:"},
        {"A/B/C.D.E", 7, "A\\B\\C.D"},
        {"A/B/C.D.E", 8, ".E"},
        {"", 15, ""},
        {"'X:Y'\\Z.Q", PART_DRIVE, ""},  // the colon is searched outside quotes
    };
    // The numeric flags show the bits: 1 drive, 2 folder, 4 name, 8 extension. The extension
    // starts at the last dot after the last separator, so C.D.E has ".E" and the dot in DIR.OLD is
    // ignored. Joining a drive and a name adds a backslash.
    for (const Case& c : cases)
        EXPECT_EQ(PathParts(rt, T(c.path), c.flags).view(), c.out) << c.path << " " << c.flags;
}

TEST(PathResolve, Table) {
    CoreRuntime rt;
    struct Case {
        const char* base;
        const char* rel;
        const char* out;
    } cases[] = {
        {"C:\\A\\B", "..\\..\\X", "C:\\X"},
        {"C:\\A\\B", "..\\X", "C:\\A\\X"},
        {"C:\\A\\B", "X\\Y", "C:\\A\\B\\X\\Y"},
        {"C:\\A\\B", ".\\X", "C:\\A\\B\\X"},  // "." is not counted; "\.\" goes
        {"C:\\A\\B", ".\\..\\X", "C:\\A\\B\\..\\X"},
        {"C:\\A\\B", "..", "C:\\A"},
        {"C:\\A\\.\\.\\B", "X", "C:\\A\\B\\X"},
        {"C:\\APPS\\QV", "..\\data", "C:\\APPS\\data"},
    };
    // Each leading ".." drops one folder from the end of base, and "." steps in base are removed.
    // A leading "." stops the count, so a ".." after it stays as written.
    for (const Case& c : cases) EXPECT_EQ(PathResolve(rt, T(c.base), T(c.rel)).view(), c.out) << c.rel;
}

TEST(Folders, KindsFromSlots) {
    CoreRuntime rt;
    TempDir dir;
    ScopedCwd cwd(dir.path());
    std::string here = dir.inside();
    // Slot 1 holds the command line, and the run folder is its program's folder; slot 5 holds the
    // default folder and slot 6 the documents folder.
    SetSlot(rt, 0, 1, "G:\\APP\\RUN.EXE /APNAME:QV");
    SetSlot(rt, 0, 5, "G:\\APPS\\QV");
    SetSlot(rt, 0, 6, "C:\\DOCS\\MINE");
    SetSlot(rt, 0, 11, "'srv1',Sales,user,pw");
    EXPECT_EQ(FolderOf(rt, FOLDER_RUN).view(), "G:\\APP");
    EXPECT_EQ(FolderOf(rt, FOLDER_DEFAULT).view(), "G:\\APPS\\QV");
    EXPECT_EQ(FolderOf(rt, FOLDER_DATA).view(), "G:\\APPS\\data");  // drive G: beside the default
    EXPECT_EQ(FolderOf(rt, FOLDER_DOCS).view(), "C:\\DOCS\\MINE");
    EXPECT_EQ(FolderOf(rt, FOLDER_HELP).view(), "G:\\APPS\\QV\\Help");
    EXPECT_EQ(FolderOf(rt, FOLDER_BACKUP).view(), "C:\\DOCS\\MINE\\Backups");
    // The server field of slot 11 loses its quotes and the database is upper-cased under the
    // current folder's Backups.
    EXPECT_EQ(FolderOf(rt, FOLDER_BACKREL).view(), here + "\\Backups\\srv1\\SALES");
    EXPECT_EQ(FolderOf(rt, 0).view(), "");
    EXPECT_EQ(FolderOf(rt, 8).view(), "");
    EXPECT_EQ(PathInFolder(rt, T("X.HLP"), FOLDER_HELP).view(), "G:\\APPS\\QV\\Help\\X.HLP");

    // A drive before F places the data folder beside the documents folder.
    SetSlot(rt, 0, 1, "\"C:\\My App\\RUN.EXE\" /X");
    EXPECT_EQ(FolderOf(rt, FOLDER_RUN).view(), "C:\\My App");
    EXPECT_EQ(FolderOf(rt, FOLDER_DATA).view(), "C:\\DOCS\\data");
    // The drive letter is compared in any case, so g: counts as G:.
    SetSlot(rt, 0, 1, "g:\\app\\run.exe");
    EXPECT_EQ(FolderOf(rt, FOLDER_DATA).view(), "G:\\APPS\\data");
    // Without a documents slot the current folder stands in; the help slot wins.
    SetSlot(rt, 0, 6, "");
    SetSlot(rt, 0, 7, "H:\\HELP");
    EXPECT_EQ(FolderOf(rt, FOLDER_DOCS).view(), here);
    EXPECT_EQ(FolderOf(rt, FOLDER_HELP).view(), "H:\\HELP");
}

TEST(FileFind, NulSeparatedMatches) {
    CoreRuntime rt;
    TempDir dir;
    for (const char* n : {"QX_LANG_ES.MSJ", "qx_lang_fr.msj", "QX_LANG_DE.MSJ", "OTHER.MSJ"})
        dir.Write(n, "");
    // Matches ignore case, and the names come back sorted without regard to case and separated by
    // NUL bytes with none at the end: 3 names of 14 bytes plus 2 separators make 44.
    ASSERT_EQ(FileFind(rt, T(dir.inside("QX_LANG_*.MSJ"))), 0);
    std::string list(AreaLast(rt).view());
    EXPECT_EQ(list, std::string("QX_LANG_DE.MSJ\0QX_LANG_ES.MSJ\0qx_lang_fr.msj", 44));
    EXPECT_EQ(ListCount(AreaLast(rt), '\0'), 3);
    EXPECT_EQ(FileFind(rt, T(dir.inside("*.ZIP"))), ST_FILENOTFOUND);
    // A missing folder in the pattern reports ST_FILENOTFOUND like a pattern with no match.
    EXPECT_EQ(FileFind(rt, T(dir.inside("NOPE\\*"))), ST_FILENOTFOUND);
    EXPECT_EQ(FileExists(rt, T(dir.inside("qx_lang_es.MSJ"))), 0);
    // FileExists accepts wildcards and returns 0 when anything matches.
    EXPECT_EQ(FileExists(rt, T(dir.inside("*.msj"))), 0);
    EXPECT_EQ(FileExists(rt, T(dir.inside("X*.msj"))), ST_FILENOTFOUND);
    EXPECT_EQ(FileExists(rt, T("")), ST_FILENOTFOUND);
}

TEST(FileFind, DriveVariablesMapPaths) {
    CoreRuntime rt;
    TempDir dir;
    dir.Write("Apps/QV/QVDICC.DAT", "x");
    // The TESSERA_DRIVE_S variable maps drive S: onto the scratch folder, and each path component
    // matches in any case.
    ScopedEnv drive("TESSERA_DRIVE_S", dir.path().string().c_str());
    EXPECT_EQ(FileExists(rt, T("S:\\APPS\\QV\\QVDICC.DAT")), 0);
    EXPECT_EQ(FileExists(rt, T("s:/apps/qv/qvdicc.dat")), 0);
    ASSERT_EQ(FileFind(rt, T("S:\\apps\\qv\\*.dat")), 0);
    EXPECT_EQ(AreaLast(rt).view(), "QVDICC.DAT");
    // FindInFolders returns the first listed folder that holds the name, joined with the name as
    // given. It does not search subfolders, so S:\APPS misses.
    EXPECT_EQ(FindInFolders(rt, T("S:\\NONE,S:\\APPS\\QV"), T("qvdicc.dat")).view(),
              "S:\\APPS\\QV\\qvdicc.dat");
    EXPECT_EQ(FindInFolders(rt, T("S:\\NONE,S:\\APPS"), T("qvdicc.dat")).view(), "");
}

TEST(FindInFolders, NameItselfFirst) {
    CoreRuntime rt;
    TempDir dir;
    dir.Write("a/X.TXT", "");
    dir.Write("b/X.TXT", "");
    ScopedCwd cwd(dir.path());
    std::string folders = dir.inside("a") + "," + dir.inside("b");
    // The name itself is tried against the current folder before the list and is returned
    // unchanged when found.
    EXPECT_EQ(FindInFolders(rt, T(folders), T("X.TXT")).view(), dir.inside("a\\X.TXT"));
    EXPECT_EQ(FindInFolders(rt, T(folders), T("a\\X.TXT")).view(), "a\\X.TXT");
    EXPECT_EQ(FindInFolders(rt, T(folders), T("Y.TXT")).view(), "");
}

TEST(MakeDirs, MakesParentsAndReportsBareNames) {
    CoreRuntime rt;
    TempDir dir;
    ScopedCwd cwd(dir.path());
    EXPECT_EQ(MakeDirs(rt, T(dir.inside("one\\two\\three"))), 0);
    EXPECT_EQ(FolderExists(rt, T(dir.inside("ONE\\TWO\\THREE"))), 0);
    // MakeDirs creates missing parents and succeeds when the folder already exists; MakeDir on an
    // existing folder returns ST_UNDEFINED.
    EXPECT_EQ(MakeDirs(rt, T(dir.inside("one\\two"))), 0);  // already there
    EXPECT_EQ(MakeDir(rt, T(dir.inside("one"))), ST_UNDEFINED);
    dir.Write("plain", "");
    // An existing plain file blocks the folder; the error is ST_BADINPUTDATA and the name becomes
    // the error detail.
    EXPECT_EQ(MakeDirs(rt, T("plain")), ST_BADINPUTDATA);
    EXPECT_EQ(ErrorDetail(rt).view(), "plain");
}

TEST(TempNames, UniqueNamesInTheTemporaryFolder) {
    CoreRuntime rt;
    TempDir dir;
    ScopedEnv tmp("TMPDIR", dir.path().string().c_str());
    // Each call gives a distinct name with one dot, before the extension taken from the argument.
    // TempPath puts such a name under the TMPDIR folder.
    TextRef a = TempName(rt, T("TMP"));
    std::string first(a.view());
    TextRef b = TempName(rt, T("TMP"));
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(first, b.view());
    EXPECT_EQ(first.find('.'), first.size() - 4);
    EXPECT_EQ(first.substr(first.size() - 4), ".TMP");
    std::string path(TempPath(rt, T("DAT")).view());
    EXPECT_EQ(path.rfind(dir.inside() + "\\", 0), 0u);
    EXPECT_EQ(path.substr(path.size() - 4), ".DAT");
}

TEST(Environment, ValuesAndCurrentFolder) {
    CoreRuntime rt;
    TempDir dir;
    ScopedEnv set("TESSERA_TEST_X", "value");
    ScopedEnv unset("TESSERA_TEST_Y", nullptr);
    EXPECT_EQ(EnvValue(rt, T("TESSERA_TEST_X")).view(), "value");
    // An unset variable and an empty name both give empty text.
    EXPECT_EQ(EnvValue(rt, T("TESSERA_TEST_Y")).view(), "");
    EXPECT_EQ(EnvValue(rt, T("")).view(), "");
    ScopedCwd cwd(dir.path());
    EXPECT_EQ(CurrentDir(rt).view(), dir.inside());
}

TEST(FileKinds, WordsAndExtensions) {
    CoreRuntime rt;
    // Kinds 1 and 9 have no word. An unknown kind leaves the name unchanged, and an empty name
    // gives the bare extension.
    EXPECT_EQ(FileKindWord(rt, 1).view(), "");
    EXPECT_EQ(FileKindWord(rt, 3).view(), "DIR");
    EXPECT_EQ(FileKindWord(rt, 0x80 | 4).view(), "ndx");
    EXPECT_EQ(FileKindWord(rt, 9).view(), "");
    EXPECT_EQ(FileNameWithKind(rt, T("QVMENU"), KIND_MENU).view(), "QVMENU.PMT");
    EXPECT_EQ(FileNameWithKind(rt, T("QVHELP"), KIND_HELP).view(), "QVHELP.HLP");
    EXPECT_EQ(FileNameWithKind(rt, T("X"), 99).view(), "X");
    EXPECT_EQ(FileNameWithKind(rt, T(""), 1).view(), "PPN");
}

TEST(Stamps, DatesAndTimesOfDay) {
    // Negative inputs give 0. NowMillis is below a day's milliseconds and counts whole seconds
    // only.
    EXPECT_EQ(StampDate(-5), 0u);
    EXPECT_EQ(StampMillis(-5), 0u);
    std::uint32_t d = TodayDate();
    EXPECT_GE(d, 20240101u);
    EXPECT_LE(d % 100, 31u);
    std::uint32_t ms = NowMillis();
    EXPECT_LT(ms, 86400000u);
    EXPECT_EQ(ms % 1000, 0u);
    CoreRuntime rt;
    TempDir dir;
    dir.Write("f.txt", "x");
    std::uint32_t written = FileTime(rt, T(dir.inside("f.txt")), TIME_WRITTEN, STAMP_DATE);
    EXPECT_TRUE(written == TodayDate() || written + 1 >= d);
    // A missing file and an unknown time selector 7 both return ST_FILENOTFOUND.
    EXPECT_EQ(FileTime(rt, T(dir.inside("missing")), TIME_WRITTEN, STAMP_DATE), ST_FILENOTFOUND);
    EXPECT_EQ(FileTime(rt, T(dir.inside("f.txt")), 7, STAMP_DATE), ST_FILENOTFOUND);
}

TEST(ExpandPathMacros, FoldersEnvironmentAndConfiguration) {
    CoreRuntime rt;
    SetSlot(rt, 0, 2, "QV0001");
    SetSlot(rt, 0, 5, "C:\\APPS\\QV");
    SetSlot(rt, 0, 7, "C:\\HELP");
    ScopedEnv temp("TEMP", "/var/t");
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"%APPPATH_HELP%\\index.html", "C:\\HELP\\index.html"},
        {"%APPPATH_DEFAULT%\\%APNAME%report.ppn", "C:\\APPS\\QV\\QVreport.ppn"},
        {"%TEMP%\\x", "/var/t\\x"},
        {"%DATAPATH%\\x", "C:\\APPS\\QV\\x"},
        {"%UNKNOWN%x", "x"},
        {"100%", "100%"},
        {"no macros", "no macros"},
    };
    // Folder macros come from the slots, and with no data slot DATAPATH gives the default folder
    // of slot 5. Environment values are used as they are, and an unknown macro expands to nothing.
    for (const Case& c : cases) EXPECT_EQ(ExpandPathMacros(rt, T(c.in)).view(), c.out) << c.in;
}

TEST(ExpandPathMacros, LinuxStandInsForWindowsNames) {
    CoreRuntime rt;
    ScopedEnv temp("TEMP", nullptr);
    ScopedEnv lower("temp", nullptr);
    ScopedEnv tmpdir("TMPDIR", "/scratch");
    ScopedEnv home("HOME", "/home/ana");
    ScopedEnv profile("USERPROFILE", nullptr);
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv appdata("APPDATA", nullptr);
    // With the Windows names unset, TEMP in either case falls back to TMPDIR, USERPROFILE to HOME
    // and APPDATA to HOME's .config, with '/' turned into '\'. A set USERPROFILE is used as it is.
    EXPECT_EQ(ExpandPathMacros(rt, T("%TEMP%\\x")).view(), "\\scratch\\x");
    EXPECT_EQ(ExpandPathMacros(rt, T("%temp%\\x")).view(), "\\scratch\\x");
    EXPECT_EQ(ExpandPathMacros(rt, T("%USERPROFILE%\\x")).view(), "\\home\\ana\\x");
    EXPECT_EQ(ExpandPathMacros(rt, T("%APPDATA%")).view(), "\\home\\ana\\.config");
    ScopedEnv set("USERPROFILE", "C:\\Users\\ana");
    EXPECT_EQ(ExpandPathMacros(rt, T("%USERPROFILE%")).view(), "C:\\Users\\ana");
}

TEST(ExpandPathMacros, SelfNamingValuesEnd) {
    CoreRuntime rt;
    ScopedEnv temp("TEMP", "%TEMP%");
    TextRef r = ExpandPathMacros(rt, T("%TEMP%\\x"));
    // A value that names itself either ends or fails with ST_STRINGTOOLONG.
    EXPECT_TRUE(r.ok() || TextStatus(r) == ST_STRINGTOOLONG);
    ScopedEnv grow("TEMP", "a%TEMP%");
    r = ExpandPathMacros(rt, T("%TEMP%"));
    EXPECT_TRUE(r.ok() || TextStatus(r) == ST_STRINGTOOLONG);
}

TEST(Paths, FailedInputsPassThrough) {
    CoreRuntime rt;
    TextRef bad = TextFail(ST_BADEXPRESION);
    // Each helper passes a failed input's status through instead of working on it.
    EXPECT_EQ(TextStatus(PathJoin(rt, bad, T("x"))), ST_BADEXPRESION);
    EXPECT_EQ(TextStatus(PathJoin(rt, T("x"), bad)), ST_BADEXPRESION);
    EXPECT_EQ(TextStatus(PathParts(rt, bad, 7)), ST_BADEXPRESION);
    EXPECT_EQ(TextStatus(PathResolve(rt, bad, T("x"))), ST_BADEXPRESION);
    EXPECT_EQ(TextStatus(FindInFolders(rt, T("a"), bad)), ST_BADEXPRESION);
    EXPECT_EQ(FileFind(rt, bad), ST_BADEXPRESION);
    EXPECT_EQ(FileExists(rt, bad), ST_BADEXPRESION);
    EXPECT_EQ(MakeDirs(rt, bad), ST_BADEXPRESION);
    EXPECT_EQ(TextStatus(TempName(rt, bad)), ST_BADEXPRESION);
    EXPECT_EQ(TextStatus(ExpandPathMacros(rt, bad)), ST_BADEXPRESION);
    EXPECT_EQ(TextStatus(FileNameWithKind(rt, bad, 1)), ST_BADEXPRESION);
    EXPECT_EQ(FileTime(rt, bad, 0, 0), ST_BADEXPRESION);
}
