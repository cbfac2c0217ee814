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
#include "tests/qt/qt_support.h"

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
    }
    return s;
}

struct Tour {
    std::uint16_t code = 0xFFFF;
    Log events;
    Log looks;
    std::string notes;
};

Tour RunTour(Backend backend, const std::string& script) {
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
    if (backend == Backend::Headless) {
        auto hs = std::make_unique<platform::HeadlessWindowSystem>(script, &out);
        hs->OnDump(look);
        rt.ws = std::move(hs);
    } else {
        std::string problem;
        rt.ws = platform::CreateQtWindowSystem(&problem);
        if (!rt.ws) {
            ADD_FAILURE() << problem;
            return t;
        }
        player = platform::QtScriptPlayer::Attach(*rt.ws, script);
        player->OnDump(look);
    }
    std::string command = "rubrella /DPATH:'" TESSERA_SOURCE_DIR "/apps/rubrella'";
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

    Tour h = RunTour(Backend::Headless, script.str());
    Tour q = RunTour(Backend::Qt, script.str());

    // What the tour shows, seen once on the reference backend: the main
    // menu, the Files submenu over it, the Utilities submenu, and the About
    // box over that.
    ASSERT_EQ(h.looks.size(), 4u);
    EXPECT_NE(h.looks[0].find("<Files> <Invoices> <Reports> <Utilities>"), std::string::npos) << h.looks[0];
    EXPECT_NE(h.looks[1].find("<Articles> <Customers>"), std::string::npos) << h.looks[1];
    EXPECT_NE(h.looks[2].find("<Reorganisation> <Recompute totals> <Help> <About>"), std::string::npos) << h.looks[2];
    EXPECT_EQ(h.looks[2].rfind("boxes 0", 0), 0u) << h.looks[2];
    EXPECT_EQ(h.looks[3].rfind("boxes 1", 0), 0u) << h.looks[3];
    EXPECT_EQ(h.code, 0);
    EXPECT_EQ(h.notes, "");

    EXPECT_GT(h.events.size(), 10u);

    EXPECT_EQ(q.looks, h.looks);
    EXPECT_EQ(q.events, h.events);
    EXPECT_EQ(q.notes, h.notes);
    EXPECT_EQ(q.code, h.code);
}

}  // namespace
}  // namespace tessera
