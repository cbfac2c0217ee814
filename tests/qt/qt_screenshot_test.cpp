// A picture of rubrella's main menu, taken while rubrella itself runs on the
// desktop backend (offscreen), saved for people to look at.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/rubrella.h"
#include "tests/qt/qt_support.h"

namespace tessera {
namespace {

TEST(QtScreenshot, RubrellaMainMenu) {
    Runtime rt;
    std::string problem;
    rt.ws = platform::CreateQtWindowSystem(&problem);
    ASSERT_NE(rt.ws, nullptr) << problem;
    // The script looks at the menu once, then closes it.
    auto player = platform::QtScriptPlayer::Attach(*rt.ws, "dump\n");
    std::filesystem::path dir = std::filesystem::path(TESSERA_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    std::string path = (dir / "main_menu.png").string();
    std::filesystem::remove(path);
    std::vector<std::string> captions;
    bool fits = true;
    std::string title;
    player->OnDump([&] {
        WinHandle menu = TopWindow(rt);
        rt.ws->GetText(menu, &title);
        platform::Size client = rt.ws->ClientSize(menu);
        for (int id = ID_MENU_FIRST; WinHandle b = rt.ws->ControlById(menu, id); ++id) {
            std::string caption;
            rt.ws->GetText(b, &caption);
            captions.push_back(caption);
            // The caption fits its button, and the button the client area.
            platform::QtControlFacts facts;
            platform::QtControlFactsOf(*rt.ws, b, &facts);
            platform::Rect r = rt.ws->WindowRect(b);
            if (!facts.shown || facts.textWidth + 8 > facts.width || r.x < 0 || r.x + r.width > client.width ||
                r.y + r.height > client.height)
                fits = false;
        }
        platform::QtSaveImage(*rt.ws, menu, path);
    });
    std::string folder = std::string(TESSERA_SOURCE_DIR) + "/apps/rubrella";
    std::string command = "rubrella /DPATH:'" + folder + "'";
    EXPECT_EQ(RubrellaMain(rt, TextView(command)), 0);
    EXPECT_EQ(player->StepsLeft(), 0u);
    EXPECT_EQ(player->Notes(), "");
    player.reset();

    EXPECT_EQ(captions, (std::vector<std::string>{"Files", "Invoices", "Reports", "Utilities"}));
    EXPECT_TRUE(fits);
    EXPECT_EQ(title.rfind(" Rubrella  |  ", 0), 0u) << title;
    // The picture is not blank: several colours, and text on the buttons.
    platform::QtImageFacts img;
    ASSERT_TRUE(platform::QtReadImageFacts(path, &img)) << path;
    EXPECT_GT(img.width, 200);
    EXPECT_GT(img.height, 150);
    EXPECT_GT(img.colours, 2);
    std::size_t letters = 0;
    for (const std::string& c : captions) letters += c.size();
    EXPECT_GT(img.darkPixels, int(letters) * 10);
}

}  // namespace
}  // namespace tessera
