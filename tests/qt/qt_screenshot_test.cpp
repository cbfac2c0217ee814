// Pictures of rubrella's windows, taken while rubrella itself runs on the
// desktop backend (offscreen), saved for people to look at: the main menu,
// and the help window that Utilities -> Help opens.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/rubrella.h"
#include "platform/html_text.h"
#include "tests/qt/qt_support.h"

namespace tessera {
namespace {

const std::string kRubrella = std::string(TESSERA_SOURCE_DIR) + "/apps/rubrella";

// The path of a picture in the build folder's screenshots, the old one removed.
std::string ScreenshotPath(const char* name) {
    std::filesystem::path dir = std::filesystem::path(TESSERA_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    std::string path = (dir / name).string();
    std::filesystem::remove(path);
    return path;
}

// Runs rubrella on the desktop backend with a script; look runs at its dumps.
void RunRubrellaOnQt(const std::string& script, const std::function<void(Runtime&)>& look) {
    Runtime rt;
    std::string problem;
    rt.ws = platform::CreateQtWindowSystem(&problem);
    ASSERT_NE(rt.ws, nullptr) << problem;
    auto player = platform::QtScriptPlayer::Attach(*rt.ws, script);
    player->OnDump([&] { look(rt); });
    std::string command = "rubrella /DPATH:'" + kRubrella + "'";
    EXPECT_EQ(RubrellaMain(rt, TextView(command)), 0);
    EXPECT_EQ(player->StepsLeft(), 0u);
    EXPECT_EQ(player->Notes(), "");
}

TEST(QtScreenshot, RubrellaMainMenu) {
    std::string path = ScreenshotPath("main_menu.png");
    std::vector<std::string> captions;
    bool fits = true;
    std::string title;
    // The script looks at the menu once, then closes it.
    RunRubrellaOnQt("dump\n", [&](Runtime& rt) {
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

// Utilities -> Help opens the help window with the application's page, the
// text the headless dump shows for it; links within the help folder are
// followed, others are not.
TEST(QtScreenshot, RubrellaHelpWindow) {
    std::string path = ScreenshotPath("help_window.png");
    platform::QtHelpFacts first, followed, refused, back;
    bool saved = false;
    RunRubrellaOnQt("click \"Utilities\"\nclick \"Help\"\ndump\n", [&](Runtime& rt) {
        platform::QtHelpFactsOf(*rt.ws, &first);
        saved = platform::QtSaveHelpImage(*rt.ws, path);
        platform::QtClickHelpLink(*rt.ws, "QVutils.html");
        platform::QtHelpFactsOf(*rt.ws, &followed);
        platform::QtClickHelpLink(*rt.ws, "../../README.md");
        platform::QtHelpFactsOf(*rt.ws, &refused);
        platform::QtClickHelpLink(*rt.ws, "QVindex.html");
        platform::QtHelpFactsOf(*rt.ws, &back);
    });
    EXPECT_TRUE(first.shown);
    EXPECT_EQ(first.title, "Help Pages - Rubrella help");
    EXPECT_EQ(first.page, "QVindex.html");
    // The browser shows the text the headless dump gives for the page.
    std::ifstream in(kRubrella + "/QVindex.html", std::ios::binary);
    std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string text = platform::HtmlText(platform::HtmlPageUtf8(html));
    for (const char* line : {"Rubrella keeps articles, customers and invoices.", "The Utilities menu"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
        EXPECT_NE(first.text.find(line), std::string::npos) << line << "\n" << first.text;
    }
    EXPECT_EQ(followed.page, "QVutils.html");
    EXPECT_NE(followed.text.find("Recompute totals"), std::string::npos) << followed.text;
    EXPECT_EQ(followed.title, "Help Pages - The Utilities menu");
    EXPECT_EQ(refused.page, "QVutils.html");  // outside the help folder: not followed
    EXPECT_EQ(back.page, "QVindex.html");

    ASSERT_TRUE(saved) << path;
    platform::QtImageFacts img;
    ASSERT_TRUE(platform::QtReadImageFacts(path, &img)) << path;
    EXPECT_GT(img.width, 300);
    EXPECT_GT(img.height, 200);
    EXPECT_GT(img.darkPixels, 500);  // text on the page
}

}  // namespace
}  // namespace tessera
