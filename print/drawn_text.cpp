// Drawing text on pages (see drawn_text.h).
#include "print/drawn_text.h"

#include <string>

namespace tessera {

namespace {

// a * b / d rounded half away from zero, for non-negative values.
int Scaled(int a, int b, int d) {
    // The product is taken in 64 bits so that page sizes times the factors cannot overflow int.
    // For example, Scaled(7, 1, 2) is (7 + 1) / 2 = 4.
    long long n = static_cast<long long>(a) * b;
    return static_cast<int>((n + d / 2) / d);
}

int Rounded(int n, int d) { return (n + d / 2) / d; }

constexpr int kNarrowWidth = 32;
constexpr int kWideWidth = 104;

// Reads the font codes at the start of a piece; true when there was a width
// or style code, and *font is then the font they ask for.
bool FontCodes(std::string_view& piece, const DrawnGeometry& g, platform::PageFont* font) {
    platform::PageFont f = DrawnNormalFont(g);
    bool changed = false;
    std::size_t i = 0;
    // `i` advances only while `code` stays true. The skipped codes 0x11, 0x1D and 0x1F are stepped
    // over without counting as a change. Any other character ends the scan without being consumed.
    // Each piece starts again from the normal font, so codes do not add up across pieces.
    for (bool code = true; code && i < piece.size(); i += code) {
        switch (static_cast<unsigned char>(piece[i])) {
            case 0x0F: f.width = kNarrowWidth; break;
            case 0x0E: f.width = kWideWidth; break;
            case 0x12:
            case 0x14: f.width = DrawnNormalFont(g).width; break;
            case 0x10: f.underline = true; break;
            case 0x1C: f.bold = true; break;
            case 0x1E: f.italic = true; break;
            case 0x11:
            case 0x1D:
            case 0x1F: continue;
            default: code = false; continue;
        }
        changed = true;
    }
    piece.remove_prefix(i);
    if (changed) *font = f;
    return changed;
}

StatusCode DrawPiece(DrawnPen& pen, platform::DrawnPages& pages, std::string_view piece, bool lineEnd) {
    const DrawnGeometry& g = pen.geometry;
    // A page is begun before the first piece, after the pen passes `full`, or when `linesLimit`
    // lines have already been drawn.
    bool full = pen.y > g.full || (pen.linesLimit && pen.linesOnPage >= pen.linesLimit);
    if (!pen.pageOpen || full) {
        if (!pages.NewPage()) return ST_DEVICEIOERROR;
        pen.pageOpen = true;
        pen.y = g.top;
        pen.x = g.left;
        pen.linesOnPage = 0;
    }
    // Without width or style codes the font of the previous piece stays in use.
    FontCodes(piece, g, &pen.font);
    std::string drawn;
    for (char c : piece)
        if (static_cast<unsigned char>(c) >= 0x20) drawn += c;
    if (!drawn.empty()) {
        int advance = 0;
        if (!pages.DrawText(pen.x, pen.y, drawn, pen.font, &advance)) return ST_DEVICEIOERROR;
        pen.x += advance;
    }
    // Only a piece that ended in CR LF moves the pen down. Text with no final CR LF leaves the pen
    // where it is, so the next write continues on the same line.
    if (lineEnd) {
        pen.y += g.lineHeight;
        pen.x = g.left;
        ++pen.linesOnPage;
    }
    return ST_OK;
}

}  // namespace

DrawnGeometry DrawnGeometryOf(int w, int h) {
    DrawnGeometry g;
    bool landscape = w > h;
    // For a portrait page 4960 by 7016: cell 109, lineHeight (6455 + 32) / 64 = 101, top 351, left
    // 281 and full 6806. The left margin is taken from the height, not the width.
    g.cell = Scaled(w, 175, landscape ? 13600 : 8000);
    g.lineHeight = Rounded(Scaled(h, 92, 100), landscape ? 36 : 64);
    g.top = Scaled(h, 5, 100);
    g.left = Scaled(h, 4, 100);
    g.full = Scaled(h, 97, 100);
    return g;
}

std::uint16_t DrawnLinesPerPage(const DrawnGeometry& g) {
    // A geometry with no line height, or whose full line lies above the top, counts as one line.
    if (g.lineHeight <= 0 || g.full < g.top) return 1;
    // For the portrait example, (6806 - 351) / 101 + 1 = 64 lines.
    return static_cast<std::uint16_t>((g.full - g.top) / g.lineHeight + 1);
}

platform::PageFont DrawnNormalFont(const DrawnGeometry& g) {
    platform::PageFont f;
    // A cell of 109 gives a font 82 high and 55 wide.
    f.height = Scaled(g.cell, 3, 4);
    f.width = Rounded(g.cell, 2);
    return f;
}

DrawnPen DrawnPenOn(const platform::DrawnPages& pages) {
    DrawnPen pen;
    pen.geometry = DrawnGeometryOf(pages.Width(), pages.Height());
    pen.font = DrawnNormalFont(pen.geometry);
    return pen;
}

StatusCode DrawnWrite(DrawnPen& pen, platform::DrawnPages& pages, std::string_view text) {
    while (!text.empty()) {
        // Only the CR LF pair ends a line; a lone CR or LF is a control character and is not
        // drawn.
        std::size_t br = text.find("\r\n");
        bool lineEnd = br != std::string_view::npos;
        std::string_view piece = text.substr(0, lineEnd ? br : text.size());
        if (StatusCode st = DrawPiece(pen, pages, piece, lineEnd); st != ST_OK) return st;
        text.remove_prefix(lineEnd ? br + 2 : text.size());
    }
    return ST_OK;
}

}  // namespace tessera
