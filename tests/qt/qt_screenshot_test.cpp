// A picture of a main menu built the way the run-time builds it, on the
// Rubrella entry point's screen settings, saved for people to look at.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/qt/qt_support.h"

namespace tessera {
namespace {

struct MenuLook {
    WinHandle window = 0;
    std::vector<WinHandle> buttons;
};

// The main menu: the menu margins, a window of the layout's size, one button
// a label in a column laid out by the button grid (each as wide as the
// longest label and five cells more, two rows high, spread both ways), the
// margins back, the screen font, shown.
MenuLook BuildMainMenu(Runtime& rt, const std::vector<std::string>& labels) {
    MenuLook m;
    LayoutMargins(rt, 0, 1, 1, 0);
    SysSlotSet(rt, 21, static_cast<std::int16_t>(SysSlotGet(rt, 21) | 2));
    m.window = OpenWindow(rt, 0, StatusLineText(rt, TextEmpty()), -1, -1, 0, MenuWindowProc);
    if (!m.window) return m;
    std::size_t longest = 0;
    for (const std::string& l : labels) longest = std::max(longest, l.size());
    platform::Size client = rt.ws->ClientSize(m.window);
    ButtonGridRequest req;
    req.width = client.width;
    req.height = client.height;
    req.count = int(labels.size());
    req.columns = 1;
    req.rows = static_cast<std::uint16_t>(labels.size());
    req.buttonWidth = static_cast<std::uint16_t>(CellToPixel(rt, CellAxis::Width, std::uint16_t(longest + 5)));
    req.buttonHeight = static_cast<std::uint16_t>(CellToPixel(rt, CellAxis::Height, 2));
    req.spread = SPREAD_VERTICAL | SPREAD_HORIZONTAL;
    ButtonGridLayout g = ButtonGrid(req);
    for (std::size_t i = 0; i < labels.size(); ++i)
        m.buttons.push_back(MakeButton(rt, m.window, ButtonGridCell(g, int(i)), TextView(labels[i]),
                                       ID_MENU_FIRST + int(i), -1, 0));
    LayoutMargins(rt, 0, 0, 0, 0);
    SetWindowFont(rt, m.window, 2);
    ShowTop(rt, -1);
    return m;
}

TEST(QtScreenshot, MainMenu) {
    QtRuntime rt;
    ASSERT_NE(rt.ws, nullptr);
    // The entry point's screen: a layout of 26 x 8 cells, a usable screen of
    // 294 x 240 pixels, cells of 9 x 26 in bold "Courier New".
    rt.layout.fontCount = 0;
    LayoutSet(rt, 26, 8, true);
    LayoutMargins(rt, 0, 0, 0, 0);
    ScreenSizeSet(rt, 294, 240);
    AddScreenFont(rt, 26, 9, 700, "Courier New");
    SlotSet(rt, 0, 3, TextView("Rubrella"));
    std::vector<std::string> labels = {"Articles", "Customers", "Sales documents", "Stock report",
                                       "Reorganise files", "About Rubrella"};
    MenuLook m = BuildMainMenu(rt, labels);
    ASSERT_NE(m.window, 0u);
    rt.Settle();
    // Every caption fits its button, and every button lies in the client area.
    platform::Size client = rt.ws->ClientSize(m.window);
    for (std::size_t i = 0; i < m.buttons.size(); ++i) {
        ASSERT_NE(m.buttons[i], 0u);
        std::string caption;
        rt.ws->GetText(m.buttons[i], &caption);
        EXPECT_EQ(caption, labels[i]);
        platform::QtControlFacts facts;
        ASSERT_TRUE(platform::QtControlFactsOf(*rt.ws, m.buttons[i], &facts));
        EXPECT_TRUE(facts.shown);
        EXPECT_LE(facts.textWidth + 8, facts.width) << labels[i];
        platform::Rect r = rt.ws->WindowRect(m.buttons[i]);
        EXPECT_GE(r.x, 0) << labels[i];
        EXPECT_LE(r.x + r.width, client.width) << labels[i];
        EXPECT_LE(r.y + r.height, client.height) << labels[i];
    }
    platform::QtFontFacts font;
    ASSERT_TRUE(platform::QtFontOf(*rt.ws, m.buttons[0], &font));
    EXPECT_EQ(font.family, "Liberation Mono");
    std::string title;
    rt.ws->GetText(m.window, &title);
    EXPECT_EQ(title.rfind(" Rubrella  |  ", 0), 0u) << title;

    std::filesystem::path dir = std::filesystem::path(TESSERA_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    std::string path = (dir / "main_menu.png").string();
    std::filesystem::remove(path);
    ASSERT_TRUE(platform::QtSaveImage(*rt.ws, m.window, path));
    platform::QtImageFacts img;
    ASSERT_TRUE(platform::QtReadImageFacts(path, &img));
    platform::Rect frame = rt.ws->WindowRect(m.window);
    EXPECT_GT(img.width, 200);
    EXPECT_LE(img.width, frame.width);
    EXPECT_GT(img.colours, 2);
    // Text: dark pixels on the light buttons, some for every caption at least.
    std::size_t letters = 0;
    for (const std::string& l : labels) letters += l.size();
    EXPECT_GT(img.darkPixels, int(letters) * 10);
}

}  // namespace
}  // namespace tessera
