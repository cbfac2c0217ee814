// Screen layout and screen fonts: the settings that turn character cells into pixels.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/text.h"
#include "platform/window_system.h"

namespace tessera {

struct CoreLayer;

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

void AddScreenFont(CoreLayer& rt, std::uint16_t height, std::uint16_t width, std::uint16_t weight,
                   const char* face);
// The current screen font (the last one added), or null when none was added.
const ScreenFontDef* CurrentScreenFont(CoreLayer& rt);
ScreenLayout LayoutSet(CoreLayer& rt, std::uint16_t columns, std::uint16_t rows, bool isDefault);
ScreenLayout LayoutMargins(CoreLayer& rt, std::uint16_t h, std::uint16_t v, std::uint16_t extra,
                           std::uint16_t spacing);
ScreenLayout LayoutInForce(CoreLayer& rt);
void ScreenSizeSet(CoreLayer& rt, std::uint16_t width, std::uint16_t height);
// True when the entry point fixed the usable screen size.
bool ScreenSizeFixed(CoreLayer& rt);

// The size of a character cell in pixels: the current screen font's cell when
// one is defined with a height, otherwise the platform screen's text metrics
// (average character width + 1, character height + 3). A cell dimension of
// 0xFFFF takes the platform's value.
struct CellMetrics {
    int width = 0;
    int height = 0;
};
CellMetrics CellSize(CoreLayer& rt);
// The platform screen's text metrics (fixed values when there is no window system).
platform::TextMetrics PlatformTextMetrics(CoreLayer& rt);

// Cell to pixel conversions on the layout in force:
//   X      x of column c (from 1); 0xFFFF: the right edge of a full row
//   Y      y of row r (from 1); 0xFFFF: the bottom of a full screen
//   Width  width of n columns; 0xFFFF: columns + horizontal margin
//   Height height of n rows; 0xFFFF: rows + vertical margin + extra rows
enum class CellAxis : std::uint8_t { X, Y, Width, Height };
int CellToPixel(CoreLayer& rt, CellAxis axis, std::uint16_t value);

// Laying out a row or column of push buttons in an area.
enum : int { SPREAD_VERTICAL = 1, SPREAD_HORIZONTAL = 2 };
constexpr std::uint16_t kAutomatic = 0xFFFF;
struct ButtonGridRequest {
    int width = 0;   // the area in pixels
    int height = 0;
    int count = 0;   // buttons to place
    std::uint16_t columns = kAutomatic;
    std::uint16_t rows = kAutomatic;
    std::uint16_t buttonWidth = kAutomatic;   // 0xFFFF: 200
    std::uint16_t buttonHeight = kAutomatic;  // 0xFFFF: 50
    int spread = 0;                           // SPREAD_ flags
};
struct ButtonGridLayout {
    int columns = 0;
    int rows = 0;
    int buttonWidth = 0;
    int buttonHeight = 0;
    int hGap = 6;
    int vGap = 6;
    int left = 3;  // offset of the first button: half a gap
    int top = 3;
};
ButtonGridLayout ButtonGrid(const ButtonGridRequest& req);
// The rectangle of button i (from 0): left to right, then top to bottom.
platform::Rect ButtonGridCell(const ButtonGridLayout& g, int index);

// The platform font made from a screen font definition: character height =
// cell height - 3; character width = cell width - max(1, cell width / 16
// rounded).
platform::FontSpec ScreenFontSpec(const ScreenFontDef& def);
// mode 0: the platform's system font; mode 2: the current screen font (the
// fixed OEM font when none is defined); other modes: 163 and nothing changes.
StatusCode SetWindowFont(CoreLayer& rt, platform::WinHandle window, int mode);

// Adds the font described by the first line of the screen font file: a ';'
// list of cell height, cell width, a field holding "BOLD" for weight 700, and
// the face (trimmed of blanks and TABs).
void AddScreenFontFromLine(CoreLayer& rt, TextRef line);
// Reading "QXFONT.PPN" itself needs the settings-file reader; until it is
// there, the start-up calls AddScreenFontFromLine with the file's first line.

}  // namespace tessera
