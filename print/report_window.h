// The report window: what a print run wrote to the screen device "CON" is
// kept in a temporary file and shown, when the run finishes, in a modal
// window of class "Report" titled "ReportWin" with a read-only, scrollable
// text area and a row of buttons along the top. Esc, closing the window or a
// button closes it; a button sets _CUREDFLD to its index (from 0).
#pragma once
#include <string_view>

#include "core/status.h"
#include "print/devices.h"

namespace tessera {

// The window kind the report window reports to front-ends and the dump.
constexpr int kReportWindowKind = 12;
// Button i has the identifier kReportButtonBase + i.
constexpr int kReportButtonBase = 3000;
// The largest report shown: 64 MB less one byte (146 beyond).
constexpr std::uint64_t kReportMaxBytes = 67108863;

// Appends bytes to the screen device's temporary file; 172 when the file
// takes fewer than given.
StatusCode ReportWindowWrite(PrintLayer& rt, PrintDevice& dev, std::string_view bytes);
// Shows the temporary file's text modally over the top window and waits until
// the window is closed; then closes the file (the device deletes it when it
// is closed). 179 without a window system.
StatusCode ReportWindowShow(PrintLayer& rt, PrintDevice& dev);

// The message pop-up shown while a long operation runs (a reorganisation):
// a plain window centred on the screen, as wide as the text's longest line
// and as high as its lines plus three, holding the text. At most one exists;
// showing again replaces its text. Nothing happens without a window system.
constexpr int kMessagePopupKind = 13;
void MessagePopupShow(PrintLayer& rt, TextRef text);
void MessagePopupClose(PrintLayer& rt);

}  // namespace tessera
