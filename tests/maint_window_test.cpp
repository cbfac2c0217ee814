// Rubrella's maintenance windows on a copy of the sample data, driven by
// scripts on the headless window system: browsing, key search, saving,
// checks, new records, deleting, the unsaved-changes question, the search
// dialog, and two processes editing the same record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/rubrella_run.h"

using namespace tessera::testing;

namespace {

// Menu clicks that open the articles window; each test puts them before its own steps.
constexpr const char* kOpenArticles = "click \"Files\"\nclick \"Articles\"\n";

// The windows of kind 3 in a dump, in order: each from its title line to
// the next window or box.
std::vector<std::string> MaintWindows(const std::string& dump) {
    // Each slice runs from a "=== window 3 " header to just after the newline before the next "===
    // " header, or to the end of the dump. w[i] is then the window as the i-th dump showed it.
    std::vector<std::string> out;
    for (std::size_t at = dump.find("=== window 3 "); at != std::string::npos; at = dump.find("=== window 3 ", at + 1)) {
        std::size_t end = dump.find("\n=== ", at + 1);
        out.push_back(dump.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at));
    }
    return out;
}

bool Shows(const std::string& window, const std::string& text) { return window.find(text) != std::string::npos; }

// The stored articles, one line each, as the data tool dumps them.
std::string Articles(const TempDir& dir) { return Tool(dir, "data", "dump articles"); }

// The raw bytes of a data file; tests compare them before and after a run to prove nothing was
// written.
std::string DataBytes(const TempDir& dir, const char* file) { return dir.Read(file); }

// A01 = code: "[A001    ]" as the field shows it.
std::string CodeShown(const char* code) { return std::string("[") + code + "    ]"; }

}  // namespace

TEST(MaintWindow, BrowsesForwardAndBackInKeyOrder) {
    TempDir dir;
    CopyApplicationWithData(dir);
    // The dumps expected are: start, PgDn, PgUp, PgUp past the first record, PgDn, Bottom, PgDn
    // past the last, PgUp, Top.
    RunResult r = RunRubrella(dir,
                              std::string(kOpenArticles) +
                                  "dump\nkey PgDn\ndump\nkey PgUp\ndump\nkey PgUp\ndump\nkey PgDn\ndump\n"
                                  "click \"Bottom\"\ndump\nkey PgDn\ndump\nkey PgUp\ndump\nclick \"Top\"\ndump\n",
                              DirArg(dir));
    EXPECT_EQ(r.exit, 0) << r.dump;
    std::vector<std::string> w = MaintWindows(r.dump);
    ASSERT_EQ(w.size(), 9u) << r.dump;
    // A cleared record shows an empty code field marked with an asterisk.
    struct Step {
        const char* code;  // nullptr: a cleared record
        const char* status;
    } steps[] = {
        {"A001", "Index search"}, {"A002", "Editing"},           {"A001", "Editing"},
        {nullptr, "End of file"}, {"A001", "Editing"},           {"A008", "Editing"},
        {nullptr, "End of file"}, {"A008", "Editing"},           {"A001", "Editing"},
    };
    for (std::size_t i = 0; i < w.size(); ++i) {
        const Step& s = steps[i];
        EXPECT_TRUE(Shows(w[i], s.code ? CodeShown(s.code) : " Code:        *[        ]")) << i << "\n" << w[i];
        EXPECT_TRUE(Shows(w[i], s.status)) << i << "\n" << w[i];
    }
    EXPECT_TRUE(Shows(w[0], " Description: [Umbrella, classic black 8 ribs          ]\n")) << w[0];
    EXPECT_TRUE(Shows(w[0], " Stock value: [       2988.00]\n")) << w[0];  // computed: 24.90 x 120
    EXPECT_TRUE(Shows(w[5], "Replacement tips (pack of 8)")) << w[5];
    EXPECT_TRUE(Boxes(r.dump).empty()) << r.dump;
}

// A003 is found. Esc then a search for A999 finds nothing and clears the fields, so the following
// Save and New have no record to write.
TEST(MaintWindow, KeySearchFindsOrClearsAndAFailedSearchSavesNothing) {
    TempDir dir;
    CopyApplicationWithData(dir);
    std::string before = DataBytes(dir, "articles.FD");
    RunResult r = RunRubrella(dir,
                              std::string(kOpenArticles) +
                                  "type A003\nkey Tab\ndump\nkey Esc\ntype A999\nkey Tab\ndump\n"
                                  "click \"Save\"\ndump\nclick \"New\"\ndump\n",
                              DirArg(dir));
    EXPECT_EQ(r.exit, 0) << r.dump;
    std::vector<std::string> w = MaintWindows(r.dump);
    ASSERT_EQ(w.size(), 4u) << r.dump;
    EXPECT_TRUE(Shows(w[0], CodeShown("A003"))) << w[0];
    EXPECT_TRUE(Shows(w[0], "Golf umbrella 130 cm red/white")) << w[0];
    EXPECT_TRUE(Shows(w[0], "Editing")) << w[0];
    // Not found: the message, and no record at all is shown any more.
    EXPECT_TRUE(Shows(w[1], "Index search [PgDn/PgUp] Key not Found")) << w[1];
    EXPECT_TRUE(Shows(w[1], " Description: [                                        ]\n")) << w[1];
    EXPECT_TRUE(Shows(w[1], " Price:       [            ]\n")) << w[1];
    // Save and New after it write nothing: not the record shown before, not a copy of it.
    EXPECT_FALSE(Shows(w[2], "Data saved")) << w[2];
    EXPECT_FALSE(Shows(w[3], "Data saved")) << w[3];
    EXPECT_TRUE(Boxes(r.dump).empty()) << r.dump;
    // Equal bytes show the whole file untouched, not merely the shown fields unchanged.
    EXPECT_EQ(DataBytes(dir, "articles.FD"), before);
}

// Three tabs move from the code past two fields to the price. Saving must change the price of A002
// alone.
TEST(MaintWindow, SavingAChangedPriceRewritesOnlyThatRecord) {
    TempDir dir;
    CopyApplicationWithData(dir);
    std::string before = DataBytes(dir, "articles.FD");
    RunResult r = RunRubrella(dir,
                              std::string(kOpenArticles) +
                                  "type A002\nkey Tab\nkey Tab\nkey Tab\ntype 19.5\nclick \"Save\"\ndump\n",
                              DirArg(dir));
    EXPECT_EQ(r.exit, 0) << r.dump;
    std::vector<std::string> w = MaintWindows(r.dump);
    ASSERT_EQ(w.size(), 1u) << r.dump;
    EXPECT_TRUE(Shows(w[0], "Data saved")) << w[0];
    EXPECT_TRUE(Boxes(r.dump).empty()) << r.dump;
    std::string after = DataBytes(dir, "articles.FD");
    // The record is rewritten in place, so the file keeps its size.
    ASSERT_EQ(after.size(), before.size());
    // Records of 97 bytes: only the second one (A002) differs.
    for (std::size_t i = 0; i < after.size(); ++i)
        if (after[i] != before[i]) {
            // Any changed byte outside the second record fails the test, so a rewrite that spills
            // into a neighbouring record shows here.
            EXPECT_TRUE(i >= 97 && i < 2 * 97) << "byte " << i;
        }
    // Needed because the loop alone also passes when nothing was written.
    EXPECT_NE(after, before);
    // The dump tool shows prices with four decimals, so 19.5 appears as 19.5000.
    EXPECT_NE(Articles(dir).find("| A002     | Folding umbrella compact navy            | UMB  |      19.5000 |"),
              std::string::npos)
        << Articles(dir);
}

// A VAT of −1 is refused on Save and again on Page Down. Esc then asks, No keeps the edits, and a
// second Esc answered Yes drops them.
TEST(MaintWindow, RefusedCheckWritesNothingAndEscAsksBeforeDropping) {
    TempDir dir;
    CopyApplicationWithData(dir);
    std::string before = DataBytes(dir, "articles.FD");
    RunResult r = RunRubrella(dir,
                              std::string(kOpenArticles) +
                                  "type A002\nkey Tab\nkey Tab\nkey Tab\nkey Tab\ntype -1\nclick \"Save\"\ndump\nanswer Ok\n"
                                  "key PgDn\ndump\nanswer Ok\n"
                                  "key Esc\ndump\nanswer No\ndump\nkey Esc\nanswer Yes\ndump\n",
                              DirArg(dir));
    EXPECT_EQ(r.exit, 0) << r.dump;
    std::vector<std::string> boxes = Boxes(r.dump);
    // Three boxes were open at dumps. The last question is answered before the next dump, so it is
    // not among them.
    ASSERT_EQ(boxes.size(), 3u) << r.dump;
    // Save by button and by Page Down: the check refuses, the window stays.
    EXPECT_EQ(boxes[0], "=== box \"Information Message\": The VAT must lie between 0 and 100");
    EXPECT_EQ(boxes[1], "=== box \"Information Message\": The VAT must lie between 0 and 100");
    EXPECT_EQ(boxes[2], "=== box \"Information Request\": Posible loss of data. Please Confirm");
    std::vector<std::string> w = MaintWindows(r.dump);
    ASSERT_EQ(w.size(), 5u) << r.dump;
    // The first four dumps all keep A002 with the refused −1.00, marked with an asterisk, in
    // editing mode.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(Shows(w[i], CodeShown("A002"))) << i << w[i];
        EXPECT_TRUE(Shows(w[i], " VAT %:       *[-1.00]\n")) << i << w[i];
        EXPECT_TRUE(Shows(w[i], "Editing")) << i << w[i];
    }
    // Answered yes: the edits are gone and the window is back at the search.
    EXPECT_TRUE(Shows(w[4], "Index search")) << w[4];
    EXPECT_FALSE(Shows(w[4], "-1.00")) << w[4];
    // Neither the refused saves nor the dropped edits reach the file.
    EXPECT_EQ(DataBytes(dir, "articles.FD"), before);
}

// New opens an empty record. After A009 is saved, a second record reusing the key A001 is refused
// with a Bad Key box, and its fields stay for the user.
TEST(MaintWindow, NewRecordIsInsertedAndARepeatedKeyIsRefusedKeepingTheFields) {
    TempDir dir;
    CopyApplicationWithData(dir);
    RunResult r = RunRubrella(dir,
                              std::string(kOpenArticles) +
                                  "click \"New\"\ndump\ntype A009\nkey Tab\ntype Beach umbrella\nkey Tab\ntype UMB\n"
                                  "key Tab\ntype 29.5\nkey Tab\ntype 21\nkey Tab\ntype 7\nclick \"Save\"\ndump\n"
                                  "type A001\nkey Tab\ntype Copy of the first\nclick \"Save\"\ndump\nanswer Ok\ndump\n"
                                  "key Esc\nanswer Yes\nkey Esc\n",
                              DirArg(dir));
    EXPECT_EQ(r.exit, 0) << r.dump;
    std::vector<std::string> w = MaintWindows(r.dump);
    ASSERT_EQ(w.size(), 4u) << r.dump;
    // The dumps are taken after New, after the first Save, with the Bad Key box open, and after
    // answering it.
    EXPECT_TRUE(Shows(w[0], "Modify")) << w[0];  // the title of mode 8
    EXPECT_TRUE(Shows(w[1], "Data saved")) << w[1];
    std::vector<std::string> boxes = Boxes(r.dump);
    ASSERT_GE(boxes.size(), 1u) << r.dump;
    EXPECT_NE(boxes[0].find("Bad Key"), std::string::npos) << boxes[0];
    // The refused record stays in the fields.
    EXPECT_TRUE(Shows(w[3], CodeShown("A001"))) << w[3];
    EXPECT_TRUE(Shows(w[3], "Copy of the first")) << w[3];
    std::string data = Articles(dir);
    // All six columns of the inserted record are checked, so every typed field must have reached
    // the file.
    EXPECT_NE(data.find("| A009     | Beach umbrella                           | UMB  |      29.5000 | 21.00 |      7.000 |"),
              std::string::npos)
        << data;
    // A001 appears exactly once, so the refused copy added no second record.
    EXPECT_EQ(Count(data, "| A001 "), 1) << data;
    EXPECT_EQ(data.find("Copy of the first"), std::string::npos) << data;
}

// The first Delete is answered No and A003 stays. The second is answered Yes, after which the
// window returns to the key search and A003 is gone.
TEST(MaintWindow, DeleteAsksAndDeletesOnlyAfterYes) {
    TempDir dir;
    CopyApplicationWithData(dir);
    RunResult r = RunRubrella(dir,
                              std::string(kOpenArticles) +
                                  "type A003\nkey Tab\nclick \"Delete\"\ndump\nanswer No\ndump\n"
                                  "click \"Delete\"\nanswer Yes\ndump\n",
                              DirArg(dir));
    EXPECT_EQ(r.exit, 0) << r.dump;
    std::vector<std::string> boxes = Boxes(r.dump);
    ASSERT_EQ(boxes.size(), 1u) << r.dump;  // the second question was answered ahead
    EXPECT_NE(boxes[0].find("Delete Record(s)?"), std::string::npos) << boxes[0];
    std::vector<std::string> w = MaintWindows(r.dump);
    ASSERT_EQ(w.size(), 3u) << r.dump;
    EXPECT_TRUE(Shows(w[1], CodeShown("A003"))) << w[1];
    EXPECT_TRUE(Shows(w[2], "Index search")) << w[2];
    std::string data = Articles(dir);
    EXPECT_EQ(data.find("A003"), std::string::npos) << data;
    // A004 still being there shows that only the one record was deleted.
    EXPECT_NE(data.find("A004"), std::string::npos) << data;
}

// Text typed and not yet taken counts: Esc and the close box ask; No keeps it.
TEST(MaintWindow, EscAndCloseBoxAskAboutTypedEdits) {
    TempDir dir;
    CopyApplicationWithData(dir);
    std::string before = DataBytes(dir, "articles.FD");
    RunResult r = RunRubrella(dir,
                              std::string(kOpenArticles) +
                                  "type A002\nkey Tab\ntype Pocket umbrella\nkey Esc\nanswer No\ndump\n"
                                  "close\nanswer No\ndump\nclose\nanswer Yes\ndump\n",
                              DirArg(dir));
    EXPECT_EQ(r.exit, 0) << r.dump;
    std::vector<std::string> w = MaintWindows(r.dump);
    ASSERT_EQ(w.size(), 2u) << r.dump;  // the last dump: the window has gone
    // Both dumps, after Esc and after the first close, both answered No, still hold the typed
    // description.
    for (const std::string& win : w) EXPECT_TRUE(Shows(win, "Pocket umbrella")) << win;
    EXPECT_EQ(DataBytes(dir, "articles.FD"), before);
    // The final dump starts at its window 0 header. No kind-3 window after it shows that the close
    // answered Yes removed the window.
    std::string last = r.dump.substr(r.dump.rfind("=== window 0"));
    EXPECT_EQ(last.find("=== window 3"), std::string::npos) << r.dump;
}

TEST(MaintWindow, SearchDialogFindsByPattern) {
    TempDir dir;
    CopyApplicationWithData(dir);
    // F6 opens the search dialog. Tab moves to its second field, where Golf* matches by prefix;
    // the Search button reopens it, and *steel matches by suffix.
    RunResult r = RunRubrella(dir,
                              std::string(kOpenArticles) +
                                  "key F6\ndump\nkey Tab\ntype Golf*\nclick \"Ok\"\ndump\n"
                                  "click \"Search\"\nkey Tab\ntype *steel\nclick \"Ok\"\ndump\n",
                              DirArg(dir));
    EXPECT_EQ(r.exit, 0) << r.dump;
    // The dialog is a window of kind 5 with its own title, and it appears in the first dump.
    EXPECT_NE(r.dump.find("=== window 5 \"Fields Selection\"\n"), std::string::npos) << r.dump;
    std::vector<std::string> w = MaintWindows(r.dump);
    ASSERT_GE(w.size(), 3u) << r.dump;
    // w[1] is the window after the first Ok, showing the record that matches Golf*.
    EXPECT_TRUE(Shows(w[1], CodeShown("A003"))) << w[1];
    EXPECT_TRUE(Shows(w[1], "Editing")) << w[1];
    // The dialog offers the last answers again; a new pattern replaces them.
    EXPECT_TRUE(Shows(w[2], CodeShown("A007"))) << w[2];
}

TEST(MaintWindow, CustomersOpenFromTheMenu) {
    TempDir dir;
    CopyApplicationWithData(dir);
    // The customers window opens from the same menu, and one Page Down shows the customer checked
    // below with its Available amount.
    RunResult r = RunRubrella(dir, "click \"Files\"\nclick \"Customers\"\nkey PgDn\ndump\n", DirArg(dir));
    EXPECT_EQ(r.exit, 0) << r.dump;
    std::vector<std::string> w = MaintWindows(r.dump);
    ASSERT_EQ(w.size(), 1u) << r.dump;
    EXPECT_TRUE(Shows(w[0], "Rainy Days Ltd")) << w[0];
    EXPECT_TRUE(Shows(w[0], " Available: [     2000.00]")) << w[0];
}

// Two processes change the same record: the second save finds it changed
// since it was read and says so; the first save stays.
TEST(MaintWindow, SecondProcessSavingTheSameRecordIsRefusedWithStatus7) {
    TempDir dir;
    CopyApplicationWithData(dir);
    // The signal and wait steps order the two scripts: a reads A002 first, then holds until b has
    // saved, and only then changes and saves the price.
    std::string a = std::string(kOpenArticles) +
                    "type A002\nkey Tab\nsignal a_read\nwait b_saved\nkey Tab\nkey Tab\ntype 11\nclick \"Save\"\n"
                    "dump\nanswer Ok\ndump\nkey Esc\nanswer Yes\n";
    std::string b = std::string(kOpenArticles) +
                    "wait a_read\ntype A002\nkey Tab\nkey Tab\nkey Tab\ntype 22\nclick \"Save\"\ndump\nsignal b_saved\n";
    dir.Write("a.txt", a);
    dir.Write("b.txt", b);
    dir.Write("both.sh", "( " + RubrellaCommand(dir, "a.txt", "a.dump", DirArg(dir)) + " ) &\n( " +
                             RubrellaCommand(dir, "b.txt", "b.dump", DirArg(dir)) + " ) &\nwait\n");
    // Both runs start in the background and the script waits for both, so std::system returns 0
    // only once both have ended.
    ASSERT_EQ(std::system(("sh '" + (dir.path() / "both.sh").string() + "'").c_str()), 0);
    std::string da = dir.Read("a.dump"), db = dir.Read("b.dump");
    // b's last dump reports its save of 22, which a's later save must not overwrite.
    EXPECT_TRUE(Shows(MaintWindows(db).back(), "Data saved")) << db;
    std::vector<std::string> boxes = Boxes(da);
    ASSERT_EQ(boxes.size(), 1u) << da;
    EXPECT_NE(boxes[0].find("Concurrent Change. Update canceled"), std::string::npos) << boxes[0];
    // The window keeps the user's value; nothing is reported as saved.
    std::vector<std::string> wa = MaintWindows(da);
    ASSERT_GE(wa.size(), 2u) << da;
    // a's window keeps the 11 it typed although the save was refused.
    EXPECT_TRUE(Shows(wa[1], "11.0000")) << wa[1];
    EXPECT_FALSE(Shows(wa[1], "Data saved")) << wa[1];
    // The stored price is b's 22, so the refused save wrote nothing.
    std::string data = Articles(dir);
    EXPECT_NE(data.find("| A002     | Folding umbrella compact navy            | UMB  |      22.0000 |"), std::string::npos)
        << data;
}

// A window works on the file as it is now: a record another process added
// while the window was open is found by the next action.
TEST(MaintWindow, ActionsSeeRecordsAnotherProcessAdded) {
    TempDir dir;
    CopyApplicationWithData(dir);
    // a dumps first, then waits for b to add A010. After that, Bottom and a key search for A010
    // must both find the new record.
    dir.Write("a.txt", std::string(kOpenArticles) + "dump\nsignal a_open\nwait b_saved\nclick \"Bottom\"\ndump\n"
                       "key Esc\ntype A010\nkey Tab\ndump\n");
    dir.Write("b.txt", std::string(kOpenArticles) +
                           "wait a_open\nclick \"New\"\ntype A010\nkey Tab\ntype Storm umbrella\nclick \"Save\"\n"
                           "dump\nsignal b_saved\n");
    dir.Write("both.sh", "( " + RubrellaCommand(dir, "a.txt", "a.dump", DirArg(dir)) + " ) &\n( " +
                             RubrellaCommand(dir, "b.txt", "b.dump", DirArg(dir)) + " ) &\nwait\n");
    ASSERT_EQ(std::system(("sh '" + (dir.path() / "both.sh").string() + "'").c_str()), 0);
    std::string da = dir.Read("a.dump");
    std::vector<std::string> w = MaintWindows(da);
    // Three dumps of a: before b's save, after Bottom, and after the key search.
    ASSERT_EQ(w.size(), 3u) << da << dir.Read("b.dump");
    EXPECT_TRUE(Shows(w[0], CodeShown("A001"))) << w[0];
    // Bottom reaches A010, the record b added while a's window was open, as the last key.
    EXPECT_TRUE(Shows(w[1], CodeShown("A010"))) << w[1];
    EXPECT_TRUE(Shows(w[1], "Storm umbrella")) << w[1];
    EXPECT_TRUE(Shows(w[2], "Storm umbrella")) << w[2];
}
