// tessera data, through its binary, on a copy of Rubrella's dictionary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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
    "\"Umbrella, \"\"classic\"\" black\",A001,24.95,120,12/03/2024,UMB\r\n"
    "Folding umbrella,A003,18.5,85,01/01/2025,UMB\r\n"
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
    EXPECT_NE(first.find(",12-03-24\r\n"), std::string::npos) << first;  // month first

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

    // A truncated index: the open finds that it disagrees with the data file
    // and rebuilds it from the data, so verify still finds it sound and no
    // record is lost.
    std::string index = IndexPath("articles");
    ASSERT_FALSE(index.empty());
    std::filesystem::resize_file(index, std::filesystem::file_size(index) / 2);
    Run("verify articles");
    EXPECT_EQ(rc, 0) << out;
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
              "A003,2,3,01/31/2025\r\n"
              "A007,9,9,\r\n"
              "A004,1,\r\n"                // one value short
              "A005,4,4,\r\n"
              "A006,4,4,31/01/2025\r\n");   // no such date (month first)
    Run("import articles in.csv");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out, "4 stored, 3 refused\n");
    EXPECT_NE(err.find("in.csv, line 3: field PRICE: !168 "), std::string::npos) << err;
    EXPECT_NE(err.find("in.csv, line 6: "), std::string::npos) << err;
    EXPECT_NE(err.find("in.csv, line 8: field LASTSALE: '31/01/2025' is not a date"), std::string::npos) << err;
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
