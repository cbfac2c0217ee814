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
