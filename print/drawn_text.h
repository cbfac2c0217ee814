// Text drawn on pages by a drawn print job: the page geometry taken from the
// page's size, the font asked for by the printer control codes at the start
// of each piece of text, and the pen that moves along the lines and begins
// the pages.
#pragma once
#include <cstdint>
#include <string_view>

#include "core/status.h"
#include "platform/drawn_pages.h"

namespace tessera {

// All in device units of the page.
struct DrawnGeometry {
    int cell = 0;        // a character cell's width
    int lineHeight = 0;
    int top = 0;         // of the first line
    int left = 0;        // the left margin
    int full = 0;        // the page is full when the pen has passed this line
};

// The geometry of a page W wide and H high (landscape when W > H).
DrawnGeometry DrawnGeometryOf(int width, int height);
// How many lines a page holds.
std::uint16_t DrawnLinesPerPage(const DrawnGeometry& g);
// The normal font of the geometry: height 3/4 of the cell, width 1/2.
platform::PageFont DrawnNormalFont(const DrawnGeometry& g);

struct DrawnPen {
    DrawnGeometry geometry;
    platform::PageFont font;
    int x = 0;
    int y = 0;
    bool pageOpen = false;
    std::uint16_t linesOnPage = 0;
    std::uint16_t linesLimit = 0;  // a page ends after this many lines too; 0: the geometry alone
};

// Starts a pen on pages: the normal font, no page begun.
DrawnPen DrawnPenOn(const platform::DrawnPages& pages);
// Draws text (pieces up to each CR LF): a page is begun before the first
// piece and whenever the last one is full; a piece that begins with width or
// style codes draws in a font of exactly those; other control characters are
// not drawn. 172 when the pages refuse.
StatusCode DrawnWrite(DrawnPen& pen, platform::DrawnPages& pages, std::string_view text);

}  // namespace tessera
