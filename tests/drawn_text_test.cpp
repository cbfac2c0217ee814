// Text drawn on pages: the geometry of a page, the pen's lines and pages, and
// the fonts that the control codes at the start of a piece ask for, on pages
// that only record what they are asked to draw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "print/drawn_text.h"

namespace tessera {
namespace {

// One drawing call as RecordedPages saw it, with page holding the count of NewPage calls made so
// far, so 1 is the first page.
struct Drawn {
    int page, x, y;
    std::string text;
    platform::PageFont font;
};

// A page device that draws nothing: it counts NewPage calls, keeps every DrawText request in order
// and reports the advance as the font width times the byte count, so "ab" in the normal 56-wide
// font advances 112, which is where the pen puts the next piece on the same line. Setting failDraw
// makes each DrawText refuse.
class RecordedPages final : public platform::DrawnPages {
public:
    RecordedPages(int w, int h) : w_(w), h_(h) {}
    int Width() const override { return w_; }
    int Height() const override { return h_; }
    bool NewPage() override {
        ++pages;
        return true;
    }
    bool DrawText(int x, int y, std::string_view text, const platform::PageFont& f, int* advance) override {
        if (failDraw) return false;
        drawn.push_back({pages, x, y, std::string(text), f});
        *advance = f.width * static_cast<int>(text.size());
        return true;
    }
    bool Finish() override { return true; }
    int pages = 0;
    bool failDraw = false;
    std::vector<Drawn> drawn;

private:
    int w_, h_;
};

// The line height spreads the span from top to full over a line count: for portrait 6402 - 330 =
// 6072 over 64 lines, for landscape 4692 over 36. The landscape top of 255 and full of 4947 come
// from its comment below.
TEST(DrawnText, GeometryOfPortraitAndLandscapePages) {
    DrawnGeometry g = DrawnGeometryOf(5100, 6600);
    EXPECT_EQ(g.top, 330);
    EXPECT_EQ(g.left, 264);
    EXPECT_EQ(g.full, 6402);
    EXPECT_EQ(g.cell, 112);        // 5100 * 175 / 8000 = 111.56
    EXPECT_EQ(g.lineHeight, 95);   // 6072 / 64 = 94.875
    EXPECT_EQ(DrawnLinesPerPage(g), 64);
    platform::PageFont f = DrawnNormalFont(g);
    EXPECT_EQ(f.height, 84);
    EXPECT_EQ(f.width, 56);
    DrawnGeometry l = DrawnGeometryOf(6600, 5100);
    EXPECT_EQ(l.cell, 85);          // 6600 * 175 / 13600 = 84.93
    EXPECT_EQ(l.lineHeight, 130);   // 4692 / 36 = 130.33
    EXPECT_EQ(DrawnLinesPerPage(l), 37);  // 255 + 36 * 130 = 4935 has not passed 4947
}

TEST(DrawnText, LinesMoveDownAndANewPageBeginsOncePastTheFullLine) {
    RecordedPages pages(5100, 6600);
    DrawnPen pen = DrawnPenOn(pages);
    EXPECT_EQ(pages.pages, 0);  // nothing is begun before the first write
    // Each piece ends with a line end, so each one is drawn on its own line.
    for (int i = 0; i < 65; ++i) ASSERT_EQ(DrawnWrite(pen, pages, "L" + std::to_string(i) + "\r\n"), ST_OK);
    ASSERT_EQ(pages.drawn.size(), 65u);
    EXPECT_EQ(pages.drawn[0].y, 330);
    EXPECT_EQ(pages.drawn[0].x, 264);
    EXPECT_EQ(pages.drawn[63].y, 330 + 63 * 95);  // 6315: still on the first page
    EXPECT_EQ(pages.drawn[63].page, 1);
    EXPECT_EQ(pages.drawn[64].page, 2);
    EXPECT_EQ(pages.drawn[64].y, 330);
    // A piece without a line end goes on at the same line.
    ASSERT_EQ(DrawnWrite(pen, pages, "ab"), ST_OK);
    ASSERT_EQ(DrawnWrite(pen, pages, "cd"), ST_OK);
    EXPECT_EQ(pages.drawn.back().x, 264 + 2 * 56);
    // The 65th line opened page 2 at 330, so the pen now stands on the second line of page 2, and
    // "cd" starts 2 * 56 to the right of where "ab" began.
    EXPECT_EQ(pages.drawn.back().y, 330 + 95);
}

// With linesLimit 3, the seven lines fill pages of 3, 3 and 1, so drawn[3] is the first line of
// page 2, back at the top.
TEST(DrawnText, LinesPerPageAskedEndPagesSooner) {
    RecordedPages pages(5100, 6600);
    DrawnPen pen = DrawnPenOn(pages);
    pen.linesLimit = 3;
    for (int i = 0; i < 7; ++i) ASSERT_EQ(DrawnWrite(pen, pages, "x\r\n"), ST_OK);
    EXPECT_EQ(pages.pages, 3);
    EXPECT_EQ(pages.drawn[3].y, 330);
}

// Codes count only at the start of a piece: a font once chosen holds for the following lines until
// new codes come, and a code inside a piece is dropped without changing the font. Narrow and wide
// fonts are 32 and 104 against the normal 56, while the height stays 84.
TEST(DrawnText, CodesAtTheStartOfAPieceChooseTheFont) {
    RecordedPages pages(5100, 6600);
    DrawnPen pen = DrawnPenOn(pages);
    std::string text = "plain\r\n\x1C\x10" "bold underlined\r\nkeeps it\r\n\x0F" "narrow\r\n\x0E\x1E"
                       "wide italic\r\n\x12" "normal\r\n\x11\x1D" "no change\r\nin\x1C" "side\r\n";
    ASSERT_EQ(DrawnWrite(pen, pages, text), ST_OK);
    struct Want {
        const char* text;
        int width;
        bool bold, underline, italic;
    } want[] = {{"plain", 56, false, false, false},         {"bold underlined", 56, true, true, false},
                {"keeps it", 56, true, true, false},       {"narrow", 32, false, false, false},
                {"wide italic", 104, false, false, true}, {"normal", 56, false, false, false},
                {"no change", 56, false, false, false},    {"inside", 56, false, false, false}};
    ASSERT_EQ(pages.drawn.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(want[i].text);
        const Drawn& d = pages.drawn[i];
        EXPECT_EQ(d.text, want[i].text);  // codes are never drawn
        EXPECT_EQ(d.font.width, want[i].width);
        EXPECT_EQ(d.font.height, 84);
        EXPECT_EQ(d.font.bold, want[i].bold);
        EXPECT_EQ(d.font.underline, want[i].underline);
        EXPECT_EQ(d.font.italic, want[i].italic);
    }
}

// When the page refuses a drawing, DrawnWrite gives up with ST_DEVICEIOERROR rather than going on.
TEST(DrawnText, ARefusedDrawingIs172) {
    RecordedPages pages(5100, 6600);
    DrawnPen pen = DrawnPenOn(pages);
    pages.failDraw = true;
    EXPECT_EQ(DrawnWrite(pen, pages, "x\r\n"), ST_DEVICEIOERROR);
}

}  // namespace
}  // namespace tessera
