// Rubrella's help on the desktop backend (offscreen): Utilities -> Help opens
// the help window with the application's page, the same text the headless
// dump shows; links within the help folder are followed, others are not.
// A picture of the window is saved beside the main menu's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/rubrella.h"
#include "platform/html_text.h"
#include "tests/qt/qt_support.h"

namespace tessera {
namespace {

TEST(QtHelp, UtilitiesHelpShowsThePageAndFollowsLinks) {
    Runtime rt;
    std::string problem;
    rt.ws = platform::CreateQtWindowSystem(&problem);
    ASSERT_NE(rt.ws, nullptr) << problem;
    auto player = platform::QtScriptPlayer::Attach(*rt.ws, "click \"Utilities\"\nclick \"Help\"\ndump\n");
    std::filesystem::path dir = std::filesystem::path(TESSERA_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    std::string path = (dir / "help_window.png").string();
    std::filesystem::remove(path);
    platform::QtHelpFacts first, followed, refused, back;
    bool saved = false;
    player->OnDump([&] {
        platform::QtHelpFactsOf(*rt.ws, &first);
        saved = platform::QtSaveHelpImage(*rt.ws, path);
        platform::QtClickHelpLink(*rt.ws, "QVutils.html");
        platform::QtHelpFactsOf(*rt.ws, &followed);
        platform::QtClickHelpLink(*rt.ws, "../../README.md");
        platform::QtHelpFactsOf(*rt.ws, &refused);
        platform::QtClickHelpLink(*rt.ws, "QVindex.html");
        platform::QtHelpFactsOf(*rt.ws, &back);
    });
    std::string folder = std::string(TESSERA_SOURCE_DIR) + "/apps/rubrella";
    std::string command = "rubrella /DPATH:'" + folder + "'";
    EXPECT_EQ(RubrellaMain(rt, TextView(command)), 0);
    EXPECT_EQ(player->StepsLeft(), 0u);
    EXPECT_EQ(player->Notes(), "");
    player.reset();

    EXPECT_TRUE(first.shown);
    EXPECT_EQ(first.title, "Help Pages - Rubrella help");
    EXPECT_EQ(first.page, "QVindex.html");
    // The browser shows the text the headless dump gives for the page.
    std::ifstream in(folder + "/QVindex.html", std::ios::binary);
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
