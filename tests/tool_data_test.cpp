// tessera data, through its binary, on a copy of Rubrella's dictionary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <map>
#include <string>

#include "platform/files.h"
#include "tests/tempdir.h"

namespace {

struct ToolData : ::testing::Test {
    tessera::testing::TempDir dir;
    int rc = -1;
    std::string out, err;

    void SetUp() override {
        for (const char* name : {"QVDICC.DAT", "QVREL.DAT"})
            std::filesystem::copy_file(std::filesystem::path(TESSERA_SOURCE_DIR "/apps/rubrella") / name,
                                       dir.path() / name);
    }

    // Runs `tessera data` in the temporary folder with the arguments as
    // written for the shell.
    void Run(const std::string& args) {
        std::string cmd = "cd '" + dir.path().string() + "' && '" TESSERA_BINARY_DIR
                          "/tools/tessera/tessera' data " + args + " > out.txt 2> err.txt; echo $? > rc.txt";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        out = dir.Read("out.txt");
        err = dir.Read("err.txt");
        rc = std::atoi(dir.Read("rc.txt").c_str());
    }

    // Every file of the folder but the command's own output, with its bytes.
    std::map<std::string, std::string> Snapshot() {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            std::string f = e.path().filename().string();
            if (f != "out.txt" && f != "err.txt" && f != "rc.txt" && e.is_regular_file()) files[f] = dir.Read(f);
        }
        return files;
    }

    std::string IndexPath(const std::string& name) {
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            std::string f = e.path().filename().string();
            if (f == name + ".DIR" || f == name + ".NDX") return e.path().string();
        }
        return std::string();
    }
};

// A comma and quotes in a text, decimals in a price, a date, a non-ASCII
// letter; the columns in another order than the fields.
const char kArticles[] =
    "DESCRIPTION,CODE,PRICE,STOCK,LASTSALE,FAMILY\r\n"
    "\"Umbrella, \"\"classic\"\" black\",A001,24.95,120,2024-12-03,UMB\r\n"
    "Folding umbrella,A003,18.5,85,20250101,UMB\r\n"
    "Paraguas pequeño,A002,3.1234,7,,KID\r\n";

}  // namespace

TEST_F(ToolData, ImportExportRoundTripDumpAndList) {
    dir.Write("in.csv", kArticles);
    Run("import ARTICLES in.csv");
    ASSERT_EQ(rc, 0) << err;
    EXPECT_EQ(out, "3 stored, 0 refused\n");

    Run("export articles");
    ASSERT_EQ(rc, 0) << err;
    const std::string first = out;
    // Header in field order, records in the order of key 1, CRLF line ends,
    // the quoted text as it came in.
    EXPECT_EQ(first.substr(0, first.find("\r\n")), "CODE,DESCRIPTION,FAMILY,PRICE,VAT,STOCK,MINSTOCK,LASTSALE");
    EXPECT_NE(first.find("\r\nA001,\"Umbrella, \"\"classic\"\" black\",UMB,"), std::string::npos) << first;
    EXPECT_LT(first.find("A001,"), first.find("A002,"));
    EXPECT_LT(first.find("A002,"), first.find("A003,"));
    EXPECT_NE(first.find("pequeño"), std::string::npos);
    EXPECT_NE(first.find("24.95"), std::string::npos) << first;
    EXPECT_NE(first.find("3.1234"), std::string::npos) << first;
    EXPECT_NE(first.find(",20241203\r\n"), std::string::npos) << first;  // as stored

    // Export, import into an empty file, export: the same text.
    dir.Write("again.csv", first);
    for (const char* ext : {".FD", ".DIR", ".NDX", ".jnl"}) std::filesystem::remove(dir.path() / (std::string("articles") + ext));
    Run("import articles again.csv");
    ASSERT_EQ(rc, 0) << err;
    Run("export articles");
    EXPECT_EQ(out, first);

    // The dump: record number and raw fields; key 2 orders by description.
    Run("dump articles");
    ASSERT_EQ(rc, 0) << err;
    EXPECT_NE(out.find(" | A001     | Umbrella, \"classic\" black"), std::string::npos) << out;
    EXPECT_NE(out.find(" | 20241203\n"), std::string::npos) << out;
    Run("dump articles --key 2");
    EXPECT_LT(out.find("Folding"), out.find("Paraguas"));
    EXPECT_LT(out.find("Paraguas"), out.find("Umbrella"));
    Run("dump articles --key 9");
    EXPECT_EQ(rc, 2);

    Run("list");
    ASSERT_EQ(rc, 0) << err;
    EXPECT_NE(out.find("1 | articles | 97 | 3 | "), std::string::npos) << out;
    EXPECT_NE(out.find("2 | customers | "), std::string::npos) << out;
    EXPECT_NE(out.find("3 | invoices | "), std::string::npos) << out;
}

TEST_F(ToolData, VerifyDamageAndRebuild) {
    dir.Write("in.csv", kArticles);
    Run("import articles in.csv");
    ASSERT_EQ(rc, 0) << err;
    Run("verify articles");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, "ok\n");

    // A truncated index: verify tells it, changes nothing and fails;
    // rebuild repairs it.
    std::string index = IndexPath("articles");
    ASSERT_FALSE(index.empty());
    std::filesystem::resize_file(index, std::filesystem::file_size(index) / 2);
    const auto damaged = Snapshot();
    Run("verify articles");
    EXPECT_EQ(rc, 1) << out;
    EXPECT_EQ(out.rfind(index + ": ", 0), 0u) << out;
    EXPECT_TRUE(Snapshot() == damaged);
    Run("rebuild articles");
    EXPECT_EQ(rc, 0) << err;
    Run("verify articles");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, "ok\n");
    Run("export articles");
    EXPECT_NE(out.find("A003,"), std::string::npos);
}

TEST_F(ToolData, RefusedRowsAreReportedAndTheOthersStored) {
    dir.Write("in.csv",
              "CODE,PRICE,STOCK,LASTSALE\r\n"
              "A001,1.5,10,\r\n"
              "A002,123456789012345678901234,1,\r\n"   // no number fits
              "A003,2,3,2025-01-31\r\n"
              "A007,9,9,\r\n"
              "A004,1,\r\n"                // one value short
              "A005,4,4,\r\n"
              "A006,4,4,2025-31-01\r\n");   // no such date
    Run("import articles in.csv");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out, "4 stored, 3 refused\n");
    EXPECT_NE(err.find("in.csv, line 3, column 2: PRICE: '123456789012345678901234' is too large"), std::string::npos)
        << err;
    EXPECT_NE(err.find("in.csv, line 6: has 3 values for 4 columns"), std::string::npos) << err;
    EXPECT_NE(err.find("in.csv, line 8, column 4: LASTSALE: '2025-31-01' is not a date"), std::string::npos) << err;
    Run("dump articles");
    EXPECT_NE(out.find("A003"), std::string::npos);
    EXPECT_NE(out.find("A005"), std::string::npos);
    EXPECT_EQ(out.find("A002"), std::string::npos);
}

TEST_F(ToolData, UsageAndErrors) {
    struct Case {
        const char* args;
        int rc;
        const char* text;  // expected in standard output or error
    } cases[] = {
        {"--help", 0, "usage: tessera data"},
        {"import --help", 0, "usage: tessera data [-C DIR] import FILE CSV"},
        {"verify --help", 0, "verify FILE"},
        {"", 2, "no subcommand"},
        {"frobnicate", 2, "unknown subcommand"},
        {"dump", 2, "usage:"},
        {"dump nosuchfile", 1, "no file 'nosuchfile'"},
        {"import articles missing.csv", 1, "cannot read missing.csv"},
        {"-C nowhere list", 1, "!"},
    };
    for (const Case& c : cases) {
        Run(c.args);
        EXPECT_EQ(rc, c.rc) << c.args;
        EXPECT_NE((out + err).find(c.text), std::string::npos) << c.args << ": " << out << err;
    }
    dir.Write("bad.csv", "CODE,COLOUR\r\nA001,red\r\n");
    Run("import articles bad.csv");
    EXPECT_EQ(rc, 1);
    EXPECT_NE(err.find("'COLOUR' is no field"), std::string::npos) << err;
}

// The commands the README shows, on a copy of Rubrella with its sample data.
TEST_F(ToolData, TheReadmeCommandsRun) {
    for (const char* file : {"articles", "customers", "invoices"}) {
        Run(std::string("import ") + file + " '" TESSERA_SOURCE_DIR "/apps/rubrella/data/" + file + ".csv'");
        ASSERT_EQ(rc, 0) << err;
    }
    dir.Write("new.csv", "CODE,DESCRIPTION,PRICE,LASTSALE\r\nA100,Pocket umbrella,9.95,2026-12-01\r\n");
    const std::string c = "-C '" + dir.path().string() + "' ";
    for (const char* args : {"list", "dump customers", "export articles", "import articles new.csv",
                             "verify invoices", "rebuild invoices"}) {
        Run(c + args);
        EXPECT_EQ(rc, 0) << args << ": " << err;
    }
    Run(c + "export articles");
    EXPECT_NE(out.find("\r\nA100,Pocket umbrella,,9.9500,,,,20261201\r\n"), std::string::npos) << out;
}

TEST_F(ToolData, SampleDataLoads) {
    struct Case {
        const char* file;
        const char* counts;
    } cases[] = {
        {"articles", "8 stored, 0 refused\n"},
        {"customers", "5 stored, 0 refused\n"},
        {"invoices", "7 stored, 0 refused\n"},
    };
    for (const Case& c : cases) {
        Run(std::string("import ") + c.file + " '" TESSERA_SOURCE_DIR "/apps/rubrella/data/" + c.file + ".csv'");
        EXPECT_EQ(rc, 0) << c.file << ": " << err;
        EXPECT_EQ(out, c.counts) << c.file;
    }
    Run("verify invoices");
    EXPECT_EQ(rc, 0);
}

// Export writes what is stored and import reads exactly that: years of four
// digits, every decimal, every byte of a text (escaped where CSV or UTF-8
// cannot carry it). Imported into an empty copy, the same bytes come back.
TEST_F(ToolData, ExportAndImportAreALosslessPair) {
    dir.Write("in.csv",
              "CODE,DESCRIPTION,PRICE,VAT,STOCK,LASTSALE\r\n"
              "A001,\"Nul\\x00, tab\\x09, back\\\\slash, \xE2\x82\xAC and \xC3\xB1\",1.2345,21,-3.125,1950-01-01\r\n"
              "A002,  indented,0.5,0.25,0,20991231\r\n"
              "A003,\\x81 unassigned,9999999.9999,,,\r\n");
    Run("import articles in.csv");
    ASSERT_EQ(rc, 0) << err;
    Run("export articles");
    ASSERT_EQ(rc, 0) << err;
    const std::string exported = out;
    EXPECT_EQ(exported,
              "CODE,DESCRIPTION,FAMILY,PRICE,VAT,STOCK,MINSTOCK,LASTSALE\r\n"
              "A001,\"Nul\\x00, tab\\x09, back\\\\slash, \xE2\x82\xAC and \xC3\xB1\",,1.2345,21.00,-3.125,,19500101\r\n"
              "A002,  indented,,0.5000,0.25,0.000,,20991231\r\n"
              "A003,\\x81 unassigned,,9999999.9999,,,,\r\n");
    Run("dump articles");
    const std::string dumped = out;
    const std::string data = dir.Read("articles.FD");

    // An empty copy of the application takes the export back.
    tessera::testing::TempDir copy;
    for (const char* name : {"QVDICC.DAT", "QVREL.DAT"})
        std::filesystem::copy_file(dir.path() / name, copy.path() / name);
    copy.Write("exported.csv", exported);
    Run("-C '" + copy.path().string() + "' import articles '" + (copy.path() / "exported.csv").string() + "'");
    ASSERT_EQ(rc, 0) << err;
    EXPECT_EQ(copy.Read("articles.FD"), data);
    Run("-C '" + copy.path().string() + "' dump articles");
    EXPECT_EQ(out, dumped);
    Run("-C '" + copy.path().string() + "' export articles");
    EXPECT_EQ(out, exported);
}

// Each line holds one value that cannot be stored exactly as written; each
// is refused with its line, column and reason, and nothing of it is stored.
TEST_F(ToolData, ImportRefusesWhatItCannotStoreExactly) {
    struct Case {
        const char* row;     // CODE,DESCRIPTION,PRICE,VAT,STOCK,LASTSALE
        const char* refusal; // expected after "in.csv, line N, "
    } cases[] = {
        {"A002,12345678901234567890123456789012345678901,1,1,1,", "column 2: DESCRIPTION: '1234567890123456789012345678901234567890"
                                                                "1' is 41 characters long, the field holds 40"},
        {"A003,x,abc,1,1,", "column 3: PRICE: 'abc' is not a number"},
        {"A004,x,+5,1,1,", "column 3: PRICE: '+5' is not a number"},
        {"A005,x,0x10,1,1,", "column 3: PRICE: '0x10' is not a number"},
        {"A006,x,1e5,1,1,", "column 3: PRICE: '1e5' is not a number"},
        {"A007,x,\"12,5\",1,1,", "column 3: PRICE: '12,5' is not a number"},
        {"A008,x,1.23456,1,1,", "column 3: PRICE: '1.23456' has 5 decimals, the field keeps 4"},
        {"A009,x,1,21.005,1,", "column 4: VAT: '21.005' has 3 decimals, the field keeps 2"},
        {"A010,x,1,1,12345678901,", "column 5: STOCK: '12345678901' is too large for the field (10 characters)"},
        {"A011,bad \xFF byte,1,1,1,", "column 2: DESCRIPTION: is not UTF-8 with characters of Windows-1252 (byte 5)"},
        {"A012,\xC4\x81 no such letter,1,1,1,", "column 2: DESCRIPTION: is not UTF-8 with characters of Windows-1252"},
        {"A013,a \\q,1,1,1,", "column 2: DESCRIPTION: has a backslash that starts no escape"},
        {"A014,x,1,1,1,01/31/2025", "column 6: LASTSALE: '01/31/2025' is not a date"},
        {"A015,x,1,1,1,2025-02-29", "column 6: LASTSALE: '2025-02-29' is not a date"},
        {"A001,again,1,1,1,", "column 1: the key 'A001    ' is already stored"},
        {",no key,1,1,1,", "column 1: the key is empty"},
    };
    std::string csv = "CODE,DESCRIPTION,PRICE,VAT,STOCK,LASTSALE\r\nA001,good,1.5,21,10,2024-02-29\r\n";
    for (const Case& c : cases) csv += std::string(c.row) + "\r\n";
    dir.Write("in.csv", csv);
    Run("import articles in.csv");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out, "1 stored, " + std::to_string(std::size(cases)) + " refused\n");
    int line = 3;
    for (const Case& c : cases) {
        std::string expected = "in.csv, line " + std::to_string(line++) + ", " + c.refusal;
        EXPECT_NE(err.find(expected), std::string::npos) << expected << "\n" << err;
    }
    Run("dump articles");
    EXPECT_EQ(out.find("A002"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;

    // A legacy Windows-1252 file is read when asked for.
    dir.Write("legacy.csv", "CODE,DESCRIPTION\r\nA020,Paraguas peque\xF1o\r\n");
    Run("import articles legacy.csv");
    EXPECT_EQ(out, "0 stored, 1 refused\n");
    Run("import articles legacy.csv --cp1252");
    EXPECT_EQ(rc, 0) << err;
    Run("export articles");
    EXPECT_NE(out.find("A020,Paraguas peque\xC3\xB1o"), std::string::npos) << out;
}

// list, dump, export and verify change no byte of any file, even where an
// index is damaged; an index rebuilt at open is told on standard error.
TEST_F(ToolData, ReadingCommandsWriteNothing) {
    dir.Write("in.csv", kArticles);
    Run("import articles in.csv");
    ASSERT_EQ(rc, 0) << err;
    Run("import customers '" TESSERA_SOURCE_DIR "/apps/rubrella/data/customers.csv'");
    ASSERT_EQ(rc, 0) << err;
    for (const char* name : {"articles", "customers"}) {
        std::string index = IndexPath(name);
        std::filesystem::resize_file(index, std::filesystem::file_size(index) / 2);
    }
    const auto before = Snapshot();
    for (const char* args : {"list", "dump articles", "export articles", "verify articles", "dump customers",
                             "export customers --key 2", "verify customers"}) {
        Run(args);
        EXPECT_TRUE(Snapshot() == before) << args;
    }
    Run("dump articles");
    EXPECT_EQ(rc, 0);
    EXPECT_NE(err.find("tessera: " + IndexPath("articles") + ": index rebuilt in memory"), std::string::npos) << err;
    EXPECT_EQ(err.find("customers"), std::string::npos) << "only the file asked for is opened: " << err;
    // A command that writes rebuilds the index and says so.
    Run("rebuild articles");
    EXPECT_EQ(rc, 0) << err;
    EXPECT_NE(err.find("tessera: " + IndexPath("articles") + ": index rebuilt from the data file"),
              std::string::npos)
        << err;
}

// A dictionary widened under existing data: the import stores nothing and
// says why, naming the file, its size and the record length.
TEST_F(ToolData, ADictionaryThatNoLongerFitsRefusesEveryWrite) {
    dir.Write("in.csv", kArticles);
    Run("import articles in.csv");
    ASSERT_EQ(rc, 0) << err;
    std::string dicc = dir.Read("QVDICC.DAT");
    const std::string field = "01 002    40 ADESCRIPTION";
    ASSERT_NE(dicc.find(field), std::string::npos);
    dicc.replace(dicc.find(field), field.size(), "01 002    41 ADESCRIPTION");
    dir.Write("QVDICC.DAT", dicc);
    dir.Write("more.csv", "CODE,DESCRIPTION\r\nA009,another\r\n");
    const auto before = Snapshot();
    Run("import articles more.csv");
    EXPECT_EQ(rc, 1);
    const std::string data = (dir.path() / "articles.FD").string();
    EXPECT_NE(err.find("!163 "), std::string::npos) << err;
    EXPECT_NE(err.find(data + " (291 bytes) does not fit the data dictionary's records of 98 bytes"), std::string::npos)
        << err;
    Run("verify articles");
    EXPECT_EQ(rc, 1);
    EXPECT_NE(out.find("records of 98 bytes"), std::string::npos) << out;
    Run("rebuild articles");
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(Snapshot() == before);
}

// Failures name the Linux path and the reason; nothing aborts.
TEST_F(ToolData, FailuresNameTheFileAndNothingAborts) {
    std::filesystem::create_directory(dir.path() / "folder.csv");
    Run("import articles folder.csv");
    EXPECT_EQ(rc, 1);
    EXPECT_NE(err.find("cannot read folder.csv: it is a folder"), std::string::npos) << err;

    // A data file that cannot be opened: the path and the reason.
    std::filesystem::create_directory(dir.path() / "articles.FD");
    dir.Write("in.csv", kArticles);
    Run("import articles in.csv");
    EXPECT_EQ(rc, 1);
    const std::string data = (dir.path() / "articles.FD").string();
    EXPECT_NE(err.find("!65535 "), std::string::npos) << err;
    EXPECT_NE(err.find(data + ": the data file cannot be opened: Is a directory"), std::string::npos) << err;
    std::filesystem::remove(dir.path() / "articles.FD");

    // A journal that cannot be written.
    std::filesystem::create_directory(dir.path() / "articles.jnl");
    Run("import articles in.csv");
    EXPECT_EQ(rc, 1);
    EXPECT_NE(err.find((dir.path() / "articles.jnl").string() + ": the journal cannot be opened for writing: "),
              std::string::npos)
        << err;
}

// tessera data unlock: shows the lock file and its owner; clears one whose
// owner is gone at once, and asks before clearing one whose owner may run.
TEST_F(ToolData, UnlockShowsTheOwnerAndAsksWhenItMayStillRun) {
    Run("unlock articles");
    EXPECT_EQ(rc, 0);
    EXPECT_NE(out.find("articles.lock: no lock file"), std::string::npos) << out;

    const std::string me = tessera::platform::OsHostName();

    struct Case {
        std::string content;
        const char* input;  // the answer typed
        int rc;
        const char* shown;
        bool left;
    } cases[] = {
        {" 2147483646 " + me + "\r\n", "", 0, "which no longer runs", false},
        {" 1 " + me + "\r\n", "", 1, "held by process 1 on " , true},
        {" 1 " + me + "\r\n", "n", 1, "which is running", true},
        {" 1 " + me + "\r\n", "y", 0, "which is running", false},
        {" 77 far.example\r\n", "y", 0, "another machine", false},
        {"", "", 1, "names no owner", true},
    };
    for (const Case& c : cases) {
        dir.Write("articles.lock", c.content);
        dir.Write("answer.txt", c.input[0] ? std::string(c.input) + "\n" : std::string());
        Run("unlock articles < answer.txt");
        EXPECT_EQ(rc, c.rc) << c.content << out << err;
        EXPECT_NE(out.find(c.shown), std::string::npos) << out;
        EXPECT_EQ(std::filesystem::exists(dir.path() / "articles.lock"), c.left) << c.content;
    }
    dir.Write("articles.lock", " 1 " + me + "\r\n");
    Run("unlock articles --yes < /dev/null");
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "articles.lock"));
}

// FILESEL with the exclusive mode: the lock file goes with the process.
TEST_F(ToolData, AnExclusiveFileSetLeavesNoLockFileAfterTheProcessEnds) {
    std::string cmd = "cd '" + dir.path().string() + "' && '" TESSERA_BINARY_DIR
                      "/tools/tessera/tessera' eval -C . \"FILESEL('articles;2')\" \"FILEFIND('A001';articles;1;0)\" > out.txt 2> err.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << dir.Read("err.txt");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "articles.lock"));
}

// reorg, backup and restore from the command line: what each did, and a
// refusal as the run-time's message with exit status 1, nothing changed.
TEST_F(ToolData, ReorgBackupAndRestore) {
    dir.Write("in.csv", kArticles);
    Run("import articles in.csv");
    ASSERT_EQ(rc, 0) << err;
    Run("reorg articles");
    EXPECT_EQ(rc, 0) << err;
    EXPECT_EQ(out, "articles: 3 records\n");
    Run("reorg");
    EXPECT_EQ(rc, 0) << err;
    EXPECT_EQ(out, "articles: 3 records\ncustomers: 0 records\ninvoices: 0 records\n");
    Run("backup");
    EXPECT_EQ(rc, 0) << err;
    EXPECT_EQ(out.rfind("backed up to ", 0), 0u) << out;
    const std::string saved = dir.Read("articles.FD");
    EXPECT_EQ(dir.Read("Backups/articles.FD"), saved);
    dir.Write("articles.TMP", "left over");
    Run("reorg articles");
    EXPECT_EQ(rc, 1);
    EXPECT_NE(err.find("\n!163 "), std::string::npos) << err;  // after the log line
    EXPECT_NE(err.find("articles.TMP"), std::string::npos) << err;
    EXPECT_EQ(dir.Read("articles.TMP"), "left over");
    Run("restore");
    EXPECT_EQ(rc, 0) << err;
    EXPECT_EQ(dir.Read("articles.FD"), saved);
    Run("reorg nothing");
    EXPECT_EQ(rc, 1);
}
