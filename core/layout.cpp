#include "core/layout.h"

#include <cstring>

#include "core/runtime.h"

namespace tessera {

void AddScreenFont(Runtime& rt, std::uint16_t height, std::uint16_t width, std::uint16_t weight,
                   const char* face) {
    LayoutState& l = rt.layout;
    if (l.fontCount >= kMaxScreenFonts) return;
    ScreenFontDef& f = l.fonts[l.fontCount++];
    f = ScreenFontDef{};
    f.cellHeight = height;
    f.cellWidth = width;
    f.weight = weight == 0 ? 400 : weight == 1 ? 700 : weight;
    if (face && std::strlen(face) < sizeof f.face) std::strcpy(f.face, face);
}

const ScreenFontDef* CurrentScreenFont(Runtime& rt) {
    return rt.layout.fontCount ? &rt.layout.fonts[rt.layout.fontCount - 1] : nullptr;
}

ScreenLayout LayoutInForce(Runtime& rt) {
    return rt.layout.over.columns ? rt.layout.over : rt.layout.def;
}

ScreenLayout LayoutSet(Runtime& rt, std::uint16_t columns, std::uint16_t rows, bool isDefault) {
    ScreenLayout& l = isDefault ? rt.layout.def : rt.layout.over;
    if (!isDefault && l.hMargin == 0 && l.vMargin == 0 && l.extraRows == 0 && l.spacing == 0)
        l = rt.layout.def;
    l.columns = columns;
    l.rows = rows;
    if (columns == 0) l.hMargin = 0;
    if (rows == 0) l.vMargin = l.extraRows = l.spacing = 0;
    return LayoutInForce(rt);
}

ScreenLayout LayoutMargins(Runtime& rt, std::uint16_t h, std::uint16_t v, std::uint16_t extra,
                           std::uint16_t spacing) {
    ScreenLayout& l = rt.layout.over.columns ? rt.layout.over : rt.layout.def;
    if (h != 0xFFFF) l.hMargin = h;
    if (v != 0xFFFF) l.vMargin = v;
    if (extra != 0xFFFF) l.extraRows = extra;
    if (spacing != 0xFFFF) l.spacing = spacing;
    return LayoutInForce(rt);
}

void ScreenSizeSet(Runtime& rt, std::uint16_t width, std::uint16_t height) {
    rt.layout.screenWidth = width;
    rt.layout.screenHeight = height;
}

}  // namespace tessera
