// Pages drawn with text and written as a PDF file: the surface of the drawn
// print jobs. The drawing is done by the desktop plugin (Qt's print
// support), loaded on first use; without a display it draws offscreen, so
// drawn jobs print from scripted and command-line runs too.
//
// Coordinates are device units of the page: the page at PageDpi() dots per
// inch, (0, 0) its top-left corner. Texts are Windows-1252.
#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace tessera::platform {

constexpr int kPageDpi = 600;

struct PageFont {
    int height = 0;  // device units
    int width = 0;   // of one character, device units
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

struct PageSetup {
    std::string path;    // the PDF file written (a Linux path)
    std::string title;   // the document's title
    int paperWidth = 21000;   // hundredths of a millimetre, portrait
    int paperLength = 29700;
    bool landscape = false;
};

class DrawnPages {
public:
    virtual ~DrawnPages() = default;
    // The page's width and height in device units.
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Ends the page being drawn (if any) and begins the next.
    virtual bool NewPage() = 0;
    // Draws text with its cell's top-left corner at (x, y), every character
    // font.width wide; *advance is the width drawn.
    virtual bool DrawText(int x, int y, std::string_view text, const PageFont& font, int* advance) = 0;
    // Ends the last page and writes the file; false when it could not be
    // written. A document that never began a page writes no file.
    virtual bool Finish() = 0;
};

// Opens the pages; null with *problem when the drawing cannot be set up.
std::unique_ptr<DrawnPages> OpenDrawnPages(const PageSetup& setup, std::string* problem);

// The plugin's entry point for the pages, found by this name.
using DrawnPagesEntryFn = DrawnPages* (*)(const PageSetup* setup, std::string* problem);
constexpr char kDrawnPagesEntryName[] = "tessera_qt_drawn_pages";

}  // namespace tessera::platform
