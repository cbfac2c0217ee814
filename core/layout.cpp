/*
 * Holds the screen layout state in rt.layout and turns character-cell positions into pixels.
 * Screen fonts are appended to a fixed array, and the last one added is in force. The default
 * layout def and the override over live side by side; over takes effect while its columns are
 * nonzero. CellSize derives a cell from the window system's text metrics or the current font, and
 * CellToPixel scales cells by margins and line spacing. ButtonGrid and ButtonGridCell size and
 * place a grid of buttons in a rectangle, using only their arguments.
 */
#include "core/layout.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/numbers.h"
#include "core/runtime.h"
#include "core/textops.h"

namespace tessera {

namespace {

// Integer division that gives 0 instead of failing on a divisor of 0.
int SafeDiv(int a, int b) { return b > 0 ? a / b : 0; }

}  // namespace

void AddScreenFont(CoreLayer& rt, std::uint16_t height, std::uint16_t width, std::uint16_t weight,
                   const char* face) {
    LayoutState& l = rt.layout;
    // Fonts beyond kMaxScreenFonts are dropped without any status.
    if (l.fontCount >= kMaxScreenFonts) return;
    ScreenFontDef& f = l.fonts[l.fontCount++];
    f = ScreenFontDef{};
    f.cellHeight = height;
    f.cellWidth = width;
    // 0 and 1 are shorthands for 400 and 700; any other weight is kept as given.
    f.weight = weight == 0 ? 400 : weight == 1 ? 700 : weight;
    // The face is copied only if it fits with its terminator; otherwise it stays empty from the
    // reset above.
    if (face && std::strlen(face) < sizeof f.face) std::strcpy(f.face, face);
}

const ScreenFontDef* CurrentScreenFont(CoreLayer& rt) {
    return rt.layout.fontCount ? &rt.layout.fonts[rt.layout.fontCount - 1] : nullptr;
}

ScreenLayout LayoutInForce(CoreLayer& rt) {
    return rt.layout.over.columns ? rt.layout.over : rt.layout.def;
}

ScreenLayout LayoutSet(CoreLayer& rt, std::uint16_t columns, std::uint16_t rows, bool isDefault) {
    ScreenLayout& l = isDefault ? rt.layout.def : rt.layout.over;
    // An override whose margins are all zero is first seeded from the default, so the default
    // margins carry over. Setting its columns to 0 ends the override, because LayoutInForce tests
    // columns.
    if (!isDefault && l.hMargin == 0 && l.vMargin == 0 && l.extraRows == 0 && l.spacing == 0)
        l = rt.layout.def;
    l.columns = columns;
    l.rows = rows;
    if (columns == 0) l.hMargin = 0;
    if (rows == 0) l.vMargin = l.extraRows = l.spacing = 0;
    return LayoutInForce(rt);
}

ScreenLayout LayoutMargins(CoreLayer& rt, std::uint16_t h, std::uint16_t v, std::uint16_t extra,
                           std::uint16_t spacing) {
    // Margins change whichever layout is in force; 0xFFFF leaves a margin as it is.
    ScreenLayout& l = rt.layout.over.columns ? rt.layout.over : rt.layout.def;
    if (h != 0xFFFF) l.hMargin = h;
    if (v != 0xFFFF) l.vMargin = v;
    if (extra != 0xFFFF) l.extraRows = extra;
    if (spacing != 0xFFFF) l.spacing = spacing;
    return LayoutInForce(rt);
}

void ScreenSizeSet(CoreLayer& rt, std::uint16_t width, std::uint16_t height) {
    rt.layout.screenWidth = width;
    rt.layout.screenHeight = height;
}

bool ScreenSizeFixed(CoreLayer& rt) { return rt.layout.screenWidth != 0 && rt.layout.screenHeight != 0; }

platform::TextMetrics PlatformTextMetrics(CoreLayer& rt) {
    if (rt.ws) {
        platform::TextMetrics m = rt.ws->ScreenTextMetrics();
        if (m.aveCharWidth > 0 && m.charHeight > 0) return m;
    }
    // The fallback is 8 by 16 when there is no window system or it reports a zero size.
    return platform::TextMetrics{8, 16};
}

CellMetrics CellSize(CoreLayer& rt) {
    platform::TextMetrics m = PlatformTextMetrics(rt);
    // A cell is one pixel wider and three taller than a character: 8x16 gives 9x19. A font's
    // 0xFFFF keeps the derived side, and a font with cellHeight 0 is ignored.
    CellMetrics c{m.aveCharWidth + 1, m.charHeight + 3};
    const ScreenFontDef* f = CurrentScreenFont(rt);
    if (f && f->cellHeight != 0) {
        if (f->cellWidth != 0xFFFF) c.width = f->cellWidth;
        if (f->cellHeight != 0xFFFF) c.height = f->cellHeight;
    }
    return c;
}

int CellToPixel(CoreLayer& rt, CellAxis axis, std::uint16_t value) {
    CellMetrics c = CellSize(rt);
    ScreenLayout l = LayoutInForce(rt);
    // spacing is extra line pitch in percent: 20 makes each row 120% of the cell height.
    std::int64_t cw = c.width, ch = c.height, pitch = 100 + l.spacing;
    switch (axis) {
        case CellAxis::X:
            // Columns are 1-based after hMargin, plus one pixel. With cw 9 and no margin, column 1
            // gives 1 and column 3 gives 19. 0xFFFF gives the right edge.
            if (value == 0xFFFF) return static_cast<int>(cw * l.columns + 1);
            return static_cast<int>(cw * (std::int64_t(l.hMargin) + value - 1) + 1);
        case CellAxis::Y:
            // With ch 19, no spacing and no margin, row 2 gives DivRound(1*100*19, 100)+1 = 20.
            if (value == 0xFFFF) return static_cast<int>(DivRound(std::int64_t(l.rows) * pitch * ch, 100) + 1);
            return static_cast<int>(
                DivRound((std::int64_t(value) + l.vMargin - 1) * pitch * ch, 100) + 1);
        case CellAxis::Width:
            if (value == 0xFFFF) return static_cast<int>((std::int64_t(l.columns) + l.hMargin) * cw);
            return static_cast<int>(std::int64_t(value) * cw);
        case CellAxis::Height: {
            std::int64_t n = value;
            // The full height counts the margin and the extra rows as well.
            if (value == 0xFFFF) n = std::int64_t(l.rows) + l.vMargin + l.extraRows;
            return static_cast<int>(DivRound(n * pitch * ch, 100));
        }
    }
    return 0;
}

ButtonGridLayout ButtonGrid(const ButtonGridRequest& req) {
    const int W = req.width, H = req.height, N = req.count;
    const bool colsAuto = req.columns == kAutomatic;
    const bool rowsAuto = req.rows == kAutomatic;
    int w = req.buttonWidth == kAutomatic ? 200 : req.buttonWidth;
    int h = req.buttonHeight == kAutomatic ? 50 : req.buttonHeight;
    int cols = colsAuto ? 0 : req.columns;
    int rows = rowsAuto ? 0 : req.rows;
    // 1. Requested counts that do not fit shrink the buttons.
    if (!colsAuto && cols > 0 && W < cols * w) w = (W - W / 16) / cols;
    if (!rowsAuto && rows > 0 && H < rows * h) h = (H - H / 64) / rows;
    // 2. Automatic counts.
    if (rowsAuto) rows = SafeDiv(H, h + h / 4);
    if (colsAuto) {
        cols = std::max(SafeDiv(W, w + w / 4), 1);
        // A single automatic column stretches to three quarters of the width.
        if (cols == 1) w = std::max(w, W - W / 4);
    }
    // 3. Shrink until the buttons fit; stop when a step no longer changes the
    // sizes (small sizes round back to themselves).
    while (cols * rows != 0 && cols * rows < N) {
        int ow = w, oh = h;
        if (colsAuto)
            w = static_cast<int>(DivRound(std::int64_t(w) * 90, 100));
        else if (!rowsAuto)
            break;
        if (rowsAuto) h = static_cast<int>(DivRound(std::int64_t(h) * 90, 100));
        // The loop stops once rounding gives back the same sizes, since no later step could change
        // them.
        if (w == ow && h == oh) break;
        cols = std::max(SafeDiv(W, w + w / 4), 1);
        rows = SafeDiv(H, h + h / 4);
    }
    // 4. Spreading drops rows or columns that are not needed.
    if ((req.spread & SPREAD_VERTICAL) && rowsAuto)
        while (rows > 0 && cols * (rows - 1) >= N) --rows;
    if ((req.spread & SPREAD_HORIZONTAL) && colsAuto && N != 0)
        while (cols > 0 && rows * (cols - 1) >= N) --cols;
    // 5. Gaps.
    ButtonGridLayout g;
    g.columns = cols;
    g.rows = rows;
    g.buttonWidth = w;
    g.buttonHeight = h;
    if (req.spread & SPREAD_HORIZONTAL)
        g.hGap = static_cast<int>(DivRound(W - std::min(W, cols * w), cols));
    if (req.spread & SPREAD_VERTICAL)
        g.vGap = static_cast<int>(DivRound(H - std::min(H, rows * h), rows));
    g.left = g.hGap / 2;
    g.top = g.vGap / 2;
    return g;
}

platform::Rect ButtonGridCell(const ButtonGridLayout& g, int index) {
    // Zero columns count as one, so the modulo below never divides by zero.
    int cols = g.columns > 0 ? g.columns : 1;
    platform::Rect r;
    r.x = g.left + (index % cols) * (g.buttonWidth + g.hGap);
    r.y = g.top + (index / cols) * (g.buttonHeight + g.vGap);
    r.width = g.buttonWidth;
    r.height = g.buttonHeight;
    return r;
}

platform::FontSpec ScreenFontSpec(const ScreenFontDef& def) {
    platform::FontSpec f;
    f.kind = platform::FontSpec::Kind::Defined;
    // This inverts CellSize. A cell of 26 high and 9 wide gives 23 and 9 - max(1, DivRound(9, 16))
    // = 8.
    f.charHeight = int(def.cellHeight) - 3;
    f.charWidth = int(def.cellWidth) - static_cast<int>(std::max<std::int64_t>(1, DivRound(def.cellWidth, 16)));
    f.weight = def.weight;
    f.face = def.face;
    return f;
}

StatusCode SetWindowFont(CoreLayer& rt, platform::WinHandle window, int mode) {
    platform::FontSpec f;
    // Mode 0 uses the system font. Mode 2 uses the current screen font, with missing sizes filled
    // from CellSize, or the fixed OEM font when no screen font is defined. Any other mode returns
    // ST_BADINPUTDATA.
    if (mode == 0) {
        f.kind = platform::FontSpec::Kind::System;
    } else if (mode == 2) {
        const ScreenFontDef* def = CurrentScreenFont(rt);
        if (def) {
            ScreenFontDef d = *def;
            CellMetrics c = CellSize(rt);
            if (d.cellWidth == 0xFFFF || d.cellWidth == 0) d.cellWidth = static_cast<std::uint16_t>(c.width);
            if (d.cellHeight == 0xFFFF || d.cellHeight == 0) d.cellHeight = static_cast<std::uint16_t>(c.height);
            f = ScreenFontSpec(d);
        } else {
            f.kind = platform::FontSpec::Kind::FixedOem;
        }
    } else {
        return ST_BADINPUTDATA;
    }
    // Having no window system and the window system refusing the font both give
    // ST_WINDOWSCONTROLERROR.
    if (!rt.ws || !rt.ws->SetFont(window, f)) return ST_WINDOWSCONTROLERROR;
    return ST_OK;
}

void AddScreenFontFromLine(CoreLayer& rt, TextRef line) {
    if (!line.ok()) return;
    // The line reads "height;width;bold;face". Weight is 700 when field 3 contains BOLD anywhere.
    auto height = static_cast<std::uint16_t>(ListFieldInt(rt, line, ';', 1));
    auto width = static_cast<std::uint16_t>(ListFieldInt(rt, line, ';', 2));
    TextRef bold = ListField(line, ';', 3);
    std::uint16_t weight = FindText(bold, TextView("BOLD")) != kNotFound ? 700 : 400;
    TextRef face = TrimText(ListField(line, ';', 4), TRIM_BOTH, TextView(" \t"));
    // This is a NUL-terminated copy for AddScreenFont.
    std::string faceText(face.view());
    AddScreenFont(rt, height, width, weight, faceText.c_str());
}

}  // namespace tessera
