/*
 * Checks the platform layer that maps a Windows-style program onto a POSIX host: conversion
 * between the Windows-1252 code page and UTF-8 and its upper-case folding, drive-letter paths
 * turned into host paths through TESSERA_DRIVE_<letter> variables with a case-insensitive lookup
 * on disk, file opening, wildcard matching, sorted folder listing, environment access and the
 * temporary folder. Each test makes its own TempDir and sets environment variables only through
 * ScopedEnv objects that live for the test's block, so tests do not share files or settings.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cp1252.h"
#include "platform/files.h"
#include "tests/tempdir.h"

using namespace tessera;
using namespace tessera::platform;
using tessera::testing::ScopedEnv;
using tessera::testing::TempDir;

// Every byte value 0 to 255 appears once, NUL included, so an exact round trip proves the mapping
// is one-to-one over the whole code page, unassigned bytes too.
TEST(Cp1252, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string utf8 = Cp1252ToUtf8(all);
    EXPECT_EQ(Utf8ToCp1252(utf8), all);
}

// Each byte is checked in both directions; unassigned bytes fall back to the C1 control of the
// same value, which is what keeps the round trip above lossless.
TEST(Cp1252, HighControlsAreNotLatin1) {
    struct Case {
        unsigned char byte;
        const char* utf8;
    } cases[] = {
        {0x80, "\xE2\x82\xAC"},  // euro sign
        {0x8A, "\xC5\xA0"},      // S caron
        {0x92, "\xE2\x80\x99"},  // right single quote
        {0x9F, "\xC5\xB8"},      // Y diaeresis
        {0xBF, "\xC2\xBF"},      // inverted question mark
        {0xF1, "\xC3\xB1"},      // n tilde
        {0x81, "\xC2\x81"},      // unassigned: the C1 control of the same value
    };
    for (const Case& c : cases) {
        std::string one(1, static_cast<char>(c.byte));
        // The byte is streamed as an int so a failure names its number rather than printing a raw
        // byte.
        EXPECT_EQ(Cp1252ToUtf8(one), c.utf8) << int(c.byte);
        EXPECT_EQ(Utf8ToCp1252(c.utf8), one) << int(c.byte);
    }
}

// A well-formed character outside the code page becomes one '?', while malformed input gives one
// '?' per bad byte: "\xFF\xC3" and the overlong pair each give two, and a four-byte sequence
// counts as a single character.
TEST(Cp1252, UnmappableAndMalformedBecomeQuestionMarks) {
    EXPECT_EQ(Utf8ToCp1252("a\xE4\xB8\xAD" "b"), "a?b");  // a CJK character
    EXPECT_EQ(Utf8ToCp1252("a\xC2\x80" "b"), "a?b");      // U+0080 is not in the code page
    EXPECT_EQ(Utf8ToCp1252("\xFF\xC3"), "??");            // malformed bytes
    EXPECT_EQ(Utf8ToCp1252("\xC0\xAF"), "??");            // overlong slash
    EXPECT_EQ(Utf8ToCp1252("\xF0\x9F\x98\x80"), "?");     // outside the BMP
}

// Cp1252Upper works on byte values; letters beyond ASCII fold too, and 0x9A and 0xFF fold to bytes
// inside the 0x80 to 0x9F block, so a table copied from Latin-1 would fail here.
TEST(Cp1252, UpperCaseFolding) {
    EXPECT_EQ(Cp1252Upper('a'), 'A');
    EXPECT_EQ(Cp1252Upper(0xF1), 0xD1);  // n tilde
    EXPECT_EQ(Cp1252Upper(0xF7), 0xF7);  // division sign has no case
    EXPECT_EQ(Cp1252Upper(0x9A), 0x8A);
    EXPECT_EQ(Cp1252Upper(0xFF), 0x9F);
    EXPECT_EQ(Cp1252Upper('1'), '1');
}

// A mapping with or without a trailing slash yields one separator; Q is unset by passing nullptr,
// so its drive is dropped and the rest stays rooted or relative as written. "C:APP" without a
// separator still lands under the drive root; backslashes become slashes, forward slashes pass
// unchanged and a trailing separator is kept.
TEST(HostPath, DriveLettersAndSeparators) {
    ScopedEnv c("TESSERA_DRIVE_C", "/srv/apps");
    ScopedEnv d("TESSERA_DRIVE_D", "/srv/data/");
    ScopedEnv q("TESSERA_DRIVE_Q", nullptr);
    struct Case {
        const char* inside;
        const char* host;
    } cases[] = {
        {"C:\\APP\\X.DAT", "/srv/apps/APP/X.DAT"},
        {"c:\\APP", "/srv/apps/APP"},
        {"D:\\X", "/srv/data/X"},
        {"C:APP", "/srv/apps/APP"},
        {"Q:\\A\\B", "/A/B"},  // no mapping: the drive is dropped
        {"Q:A", "A"},
        {"A\\B\\C.TXT", "A/B/C.TXT"},
        {"..\\data", "../data"},
        {"\\tmp\\x", "/tmp/x"},
        {"A/B", "A/B"},
        {"A\\B\\", "A/B/"},
    };
    for (const Case& k : cases) EXPECT_EQ(HostPath(k.inside), k.host) << k.inside;
}

// Each level is matched against what exists on disk ignoring case, and the cp1252 name given
// inside matches the UTF-8 name on disk; the result carries the spelling found on disk, not the
// one asked for.
TEST(HostPath, CaseInsensitiveLookupLevelByLevel) {
    TempDir dir;
    dir.Write("Data/Sub/File.TXT", "x");
    dir.Write("Data/A\xC3\xB1o.txt", "y");  // a UTF-8 name on disk
    std::string root = dir.path().string();
    EXPECT_EQ(HostPath(dir.inside("DATA\\sub\\FILE.txt")), root + "/Data/Sub/File.TXT");
    EXPECT_EQ(HostPath(dir.inside("data\\A\xD1O.TXT")), root + "/Data/A\xC3\xB1o.txt");
    // Once a level is missing the rest stays as given, so new files can be made.
    EXPECT_EQ(HostPath(dir.inside("DATA\\New\\x.dat")), root + "/Data/New/x.dat");
    // An exact name wins over another that differs only in case.
    dir.Write("Data/file.txt", "z");
    // With both "File.TXT" and "file.txt" in Data, the exact spelling is chosen rather than
    // whichever case-insensitive match comes first.
    EXPECT_EQ(HostPath(dir.inside("Data\\file.txt")), root + "/Data/file.txt");
}

// PathExists, IsFolder and FileOpen resolve through the same drive mapping and case-insensitive
// lookup as HostPath.
TEST(HostPath, DriveMappingReachesRealFiles) {
    TempDir dir;
    dir.Write("Apps/QV/QVDICC.DAT", "dict");
    ScopedEnv c("TESSERA_DRIVE_C", dir.path().string().c_str());
    EXPECT_TRUE(PathExists("C:\\APPS\\qv\\qvdicc.dat"));
    EXPECT_TRUE(IsFolder("c:\\apps\\QV"));
    EXPECT_FALSE(PathExists("C:\\APPS\\QV\\OTHER.DAT"));
    FileHandle h = FileOpen("C:\\apps\\qv\\QVDICC.DAT", OpenKind::Read, false);
    ASSERT_NE(h, kNoFile);
    char buf[8];
    // The count actually read is returned: 4 for "dict", fewer than the 8-byte buffer.
    EXPECT_EQ(FileReadBytes(h, buf, sizeof buf), 4);
    FileClose(h);
}

TEST(FileOpen, RefusesFolders) {
    TempDir dir;
    // dir.inside() with no argument names the temp folder itself; a folder gives kNoFile just as a
    // missing file would.
    EXPECT_EQ(FileOpen(dir.inside(), OpenKind::Read, false), kNoFile);
}

// '?' takes exactly one character and '*' any run including empty and dots, so "*.*" accepts a
// name without a dot while "*.DAT" must end the name; case is ignored beyond ASCII too.
TEST(MatchPattern, WildcardsIgnoreCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.DAT", "a.dat", true},   {"*.DAT", "a.dat.bak", false}, {"?.txt", "A.TXT", true},
        {"?.txt", "AB.TXT", false}, {"QX_LANG_*.MSJ", "qx_lang_es.msj", true},
        {"*.*", "noext", true},     {"*", "", true},               {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbY", false},   {"\xD1*", "\xF1o", true},      {"FILE", "file", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchPattern(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

// Folders that match are listed like files ("sub.dat"), "." and ".." never appear, and the order
// ignores case, putting "A.dat" before "b.DAT".
TEST(ListFolder, SortedMatchesWithoutDotEntries) {
    TempDir dir;
    for (const char* n : {"b.DAT", "A.dat", "c.txt", "noext"}) dir.Write(n, "");
    dir.MakeDir("sub.dat");
    std::vector<std::string> names;
    ASSERT_TRUE(ListFolder(dir.inside("*.dat"), &names));
    EXPECT_EQ(names, (std::vector<std::string>{"A.dat", "b.DAT", "sub.dat"}));
    ASSERT_TRUE(ListFolder(dir.inside("*"), &names));
    // Five names: the four files and the folder.
    EXPECT_EQ(names.size(), 5u);
    // A pattern with no match is still success, and the names from the previous call are cleared;
    // only a missing folder makes the call fail.
    ASSERT_TRUE(ListFolder(dir.inside("*.zip"), &names));
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(ListFolder(dir.inside("missing\\*"), &names));
}

// ScopedEnv takes its value in cp1252 and the real environment holds it as UTF-8; EnvGet converts
// back and answers false for an unset variable instead of an empty value.
TEST(Environment, ValuesAreWindows1252) {
    ScopedEnv v("TESSERA_TEST_VALUE", "A\xF1o");
    EXPECT_STREQ(std::getenv("TESSERA_TEST_VALUE"), "A\xC3\xB1o");  // UTF-8 outside
    std::string out;
    ASSERT_TRUE(EnvGet("TESSERA_TEST_VALUE", &out));
    EXPECT_EQ(out, "A\xF1o");
    ScopedEnv gone("TESSERA_TEST_GONE", nullptr);
    EXPECT_FALSE(EnvGet("TESSERA_TEST_GONE", &out));
}

// TMPDIR is tried first, then TEMP, then "\tmp"; the result comes back in inside form, with
// backslashes.
TEST(TempFolder, FollowsTmpdirThenTemp) {
    {
        ScopedEnv a("TMPDIR", "/var/tmpx");
        EXPECT_EQ(TempFolder(), "\\var\\tmpx");
    }
    {
        ScopedEnv a("TMPDIR", nullptr);
        ScopedEnv b("TEMP", "/srv/t");
        EXPECT_EQ(TempFolder(), "\\srv\\t");
    }
    {
        ScopedEnv a("TMPDIR", nullptr);
        ScopedEnv b("TEMP", nullptr);
        EXPECT_EQ(TempFolder(), "\\tmp");
    }
}
