// Screen layout and screen fonts: the settings that turn character cells into pixels.
#pragma once
#include <cstdint>

namespace tessera {

struct Runtime;

struct ScreenFontDef {
    std::uint16_t cellHeight = 0;
    std::uint16_t cellWidth = 0;
    std::uint16_t weight = 0;
    char face[32] = {};
};

struct ScreenLayout {
    std::uint16_t columns = 80;
    std::uint16_t rows = 25;
    std::uint16_t hMargin = 0;
    std::uint16_t vMargin = 0;
    std::uint16_t extraRows = 0;
    std::uint16_t spacing = 0;
};

constexpr int kMaxScreenFonts = 7;

struct LayoutState {
    ScreenFontDef fonts[kMaxScreenFonts];
    int fontCount = 0;
    ScreenLayout def;
    ScreenLayout over{0, 0, 0, 0, 0, 0};
    // Usable screen size of the window code; 0 means the desktop's work area.
    std::uint16_t screenWidth = 0;
    std::uint16_t screenHeight = 0;
};

void AddScreenFont(Runtime& rt, std::uint16_t height, std::uint16_t width, std::uint16_t weight,
                   const char* face);
// The current screen font (the last one added), or null when none was added.
const ScreenFontDef* CurrentScreenFont(Runtime& rt);
ScreenLayout LayoutSet(Runtime& rt, std::uint16_t columns, std::uint16_t rows, bool isDefault);
ScreenLayout LayoutMargins(Runtime& rt, std::uint16_t h, std::uint16_t v, std::uint16_t extra,
                           std::uint16_t spacing);
ScreenLayout LayoutInForce(Runtime& rt);
void ScreenSizeSet(Runtime& rt, std::uint16_t width, std::uint16_t height);

}  // namespace tessera
