// Rubrella itself on both backends: its tour of the menus (main menu,
// submenus, the About box, Esc) gives the same events at the logic, the same
// windows at every look and the same end.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/rubrella.h"
#include "tests/tempdir.h"
#include "tests/qt/qt_support.h"
#include "tests/rubrella_run.h"

namespace tessera {
namespace {

using Log = std::vector<std::string>;

// The windows as the logic and the user see them: the stack from the bottom,
// each window's title and button captions, whether a box is open, the focus.
std::string WindowsState(Runtime& rt, EventRecorder& names) {
    std::string s = "boxes " + std::to_string(rt.windows.boxDepth) + names.State();
    const WindowStack& st = rt.windows.stack;
    for (int i = 0; i < st.depth; ++i) {
        WinHandle w = st.slots[st.order[i]].handle;
        std::string title;
        rt.ws->GetText(w, &title);
        s += "\n  [" + title + "]";
        for (int id = ID_MENU_FIRST; WinHandle b = rt.ws->ControlById(w, id); ++id) {
            std::string caption;
            rt.ws->GetText(b, &caption);
            s += " <" + caption + ">";
        }
        // A window of fields: each field's text and the lower bar.
        for (int id = ID_FIELD_FIRST; WinHandle f = rt.ws->ControlById(w, id); ++id) {
            std::string text;
            rt.ws->GetText(f, &text);
            s += " [" + text + "]";
        }
        if (WinHandle bar = rt.ws->ControlById(w, ID_TITLEBOX)) {
            std::string text;
            rt.ws->GetText(bar, &text);
            s += " {" + text + "}";
        }
    }
    return s;
}

struct Tour {
    std::uint16_t code = 0xFFFF;
    Log events;
    Log looks;
    std::string notes;
};

Tour RunTour(Backend backend, const std::string& script,
             const std::string& folder = TESSERA_SOURCE_DIR "/apps/rubrella") {
    Tour t;
    Runtime rt;
    EventRecorder recorder;
    recorder.rt = &rt;
    std::string out;
    std::unique_ptr<platform::QtScriptPlayer> player;
    // The recorder goes between the window system and the logic at the first
    // look, once the start-up has attached the logic.
    auto look = [&] {
        if (recorder.log.empty()) rt.ws->SetEventSink(&recorder);
        t.looks.push_back(WindowsState(rt, recorder));
    };
    if (!AttachScripted(rt.ws, backend, script, &out, look, player)) return t;
    std::string command = "rubrella /DPATH:'" + folder + "'";
    t.code = RubrellaMain(rt, TextView(command));
    t.events = recorder.log;
    if (player) {
        t.notes = player->Notes();
        EXPECT_EQ(player->StepsLeft(), 0u);
        player.reset();
    } else {
        std::istringstream lines(out);
        for (std::string l; std::getline(lines, l);)
            if (l.rfind("!!! ", 0) == 0) t.notes += l + "\n";
    }
    if (rt.ws) rt.ws->SetEventSink(&rt.windows.sink);
    return t;
}

TEST(QtAgainstHeadless, RubrellaTourOfTheMenus) {
    std::ifstream in(TESSERA_SOURCE_DIR "/apps/rubrella/tour.txt");
    std::stringstream script;
    script << in.rdbuf();
    ASSERT_FALSE(script.str().empty());

    // Each backend tours its own copy of the application with the sample data.
    testing::TempDir hd, qd;
    testing::CopyApplicationWithData(hd);
    testing::CopyApplicationWithData(qd);
    Tour h = RunTour(Backend::Headless, script.str(), hd.path().string());
    Tour q = RunTour(Backend::Qt, script.str(), qd.path().string());

    // What the tour shows, seen once on the reference backend: the main
    // menu, the Files submenu over it, the articles window on its first
    // and second record, the Utilities submenu, and the About box over that.
    ASSERT_EQ(h.looks.size(), 6u);
    EXPECT_NE(h.looks[0].find("<Files> <Invoices> <Reports> <Utilities>"), std::string::npos) << h.looks[0];
    EXPECT_NE(h.looks[1].find("<Articles> <Customers>"), std::string::npos) << h.looks[1];
    EXPECT_NE(h.looks[2].find("[A001] [Umbrella, classic black 8 ribs]"), std::string::npos) << h.looks[2];
    EXPECT_NE(h.looks[2].find("{ Index search [PgDn/PgUp]}"), std::string::npos) << h.looks[2];
    EXPECT_NE(h.looks[3].find("[A002] [Folding umbrella compact navy]"), std::string::npos) << h.looks[3];
    EXPECT_NE(h.looks[4].find("<Reorganisation> <Recompute totals> <Help> <About>"), std::string::npos) << h.looks[4];
    EXPECT_EQ(h.looks[4].rfind("boxes 0", 0), 0u) << h.looks[4];
    EXPECT_EQ(h.looks[5].rfind("boxes 1", 0), 0u) << h.looks[5];
    EXPECT_EQ(h.code, 0);
    EXPECT_EQ(h.notes, "");

    EXPECT_GT(h.events.size(), 10u);

    EXPECT_EQ(q.looks, h.looks);
    EXPECT_EQ(q.events, h.events);
    EXPECT_EQ(q.notes, h.notes);
    EXPECT_EQ(q.code, h.code);
}

// The maintenance windows' scenarios on both backends: the same events,
// the same windows at every look, and the same bytes in the data file.
TEST(QtAgainstHeadless, ArticleMaintenanceScenarios) {
    const char* scripts[] = {
        // A changed price saved, then the next record and a refused check.
        "click \"Files\"\nclick \"Articles\"\ntype A002\nkey Tab\nkey Tab\nkey Tab\ntype 19.5\nclick \"Save\"\ndump\n"
        "key PgDn\ndump\nkey Tab\nkey Tab\nkey Tab\ntype -1\nkey PgDn\ndump\nanswer Ok\nkey Esc\ndump\nanswer Yes\n"
        "key Esc\nkey Esc\n",
        // A new record, a delete answered no and then yes, the search dialog.
        "click \"Files\"\nclick \"Articles\"\nclick \"New\"\ntype A009\nkey Tab\ntype Beach umbrella\n"
        "click \"Save\"\ndump\nkey Esc\ntype A003\nkey Tab\nclick \"Delete\"\ndump\nanswer No\nclick \"Delete\"\n"
        "answer Yes\ndump\nkey F6\ndump\nkey Tab\ntype *poncho*\nclick \"Ok\"\ndump\nkey Esc\nkey Esc\nkey Esc\n",
    };
    testing::TempDir fresh;
    testing::CopyApplicationWithData(fresh);
    for (const char* script : scripts) {
        testing::TempDir hd, qd;
        testing::CopyApplicationWithData(hd);
        testing::CopyApplicationWithData(qd);
        Tour h = RunTour(Backend::Headless, script, hd.path().string());
        Tour q = RunTour(Backend::Qt, script, qd.path().string());
        ASSERT_GE(h.looks.size(), 3u) << script;
        EXPECT_EQ(h.notes, "") << script;
        EXPECT_EQ(q.looks, h.looks) << script;
        EXPECT_EQ(q.events, h.events) << script;
        EXPECT_EQ(q.notes, h.notes) << script;
        EXPECT_EQ(q.code, h.code) << script;
        EXPECT_EQ(qd.Read("articles.FD"), hd.Read("articles.FD")) << script;
        EXPECT_NE(hd.Read("articles.FD"), fresh.Read("articles.FD")) << script;
    }
}

// Utilities → Reorganisation on both backends, each on its own copy of the
// application: the same dialog, the same completion box, the same files.
TEST(QtAgainstHeadless, RubrellaReorganisation) {
    const std::string script =
        "click \"Utilities\"\nclick \"Reorganisation\"\ndump\nclick \"Ok\"\ndump\nanswer Ok\nkey Esc\nkey Esc\n";
    std::string data;
    for (const char* code : {"A001", "A002", "A003"}) {
        std::string r = code;
        r.resize(97, ' ');
        data += r;
    }
    data[97] = 27;  // the second article is deleted
    Tour tours[2];
    std::string files[2];
    for (int i = 0; i < 2; ++i) {
        testing::TempDir dir;
        for (const char* name : {"QVDICC.DAT", "QVREL.DAT", "QVMENU.PMT"})
            dir.Write(name, [&] {
                std::ifstream in(std::string(TESSERA_SOURCE_DIR "/apps/rubrella/") + name, std::ios::binary);
                std::stringstream ss;
                ss << in.rdbuf();
                return ss.str();
            }());
        dir.Write("articles.FD", data);
        tours[i] = RunTour(i == 0 ? Backend::Headless : Backend::Qt, script, dir.path().string());
        files[i] = dir.Read("articles.FD") + "|" + dir.Read("Backups/articles.FD");
    }
    const Tour& h = tours[0];
    const Tour& q = tours[1];
    ASSERT_EQ(h.looks.size(), 2u);
    EXPECT_NE(h.looks[0].find("[Reorg. Options]"), std::string::npos) << h.looks[0];
    EXPECT_EQ(h.looks[1].rfind("boxes 1", 0), 0u) << h.looks[1];
    EXPECT_EQ(h.code, 0);
    EXPECT_EQ(files[0].size(), 4u * 97 + 1) << files[0];
    EXPECT_EQ(q.looks, h.looks);
    EXPECT_EQ(q.events, h.events);
    EXPECT_EQ(q.notes, h.notes);
    EXPECT_EQ(q.code, h.code);
    EXPECT_EQ(files[1], files[0]);
}

}  // namespace
}  // namespace tessera
